// tests/shell/config_test.cpp
#include "shell/common/config.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_files.h"

namespace {

// The port is the leading number of the first line, skipping blanks before it and clamped to the
// int range, and the path is the rest after the line's first blank. So " 80 a.xml" gives port 80,
// but its path "80 a.xml" starts after the blank at the front, and "abc def" gives port 0 with
// path "def".
TEST(ReadConfig, TakesPortAndPathFromTheFirstLine) {
  struct Case {
    const char* name;
    std::string content;
    int port;
    std::string path;
  };
  const Case cases[] = {
      {"plain", "8080 sample/Kavolsek.xml", 8080, "sample/Kavolsek.xml"},
      {"blanks belong to the path", "81 D:\\Data\\Linka 12.xml", 81, "D:\\Data\\Linka 12.xml"},
      {"no blank: the path is the whole line", "81", 81, "81"},
      {"leading blank", " 80 a.xml", 80, "80 a.xml"},
      {"no number", "abc def", 0, "def"},
      {"empty file", "", 0, ""},
      {"empty path", "80 ", 80, ""},
      {"only the first line counts", "82 a.xml\n83 b.xml", 82, "a.xml"},
      {"CR LF line end", "82 a.xml\r\n", 82, "a.xml"},
      {"signed and beyond 32 bits", "-99999999999 x", INT_MIN, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTempDir dir;
    Settings settings;
    // ReadConfig succeeds even on an empty file, and dir.Write returns the path of the file it
    // wrote.
    ASSERT_TRUE(ReadConfig(dir.Write("Kavolsek.ini", c.content), settings));
    EXPECT_EQ(c.port, settings.port);
    EXPECT_EQ(c.path, settings.timetablePath);
  }
}

// A file that cannot be read makes ReadConfig return false and leaves the Settings defaults of
// port 80 and "Kavolsek.xml" untouched.
TEST(ReadConfig, MissingFileKeepsTheDefaults) {
  CTempDir dir;
  Settings settings;
  EXPECT_FALSE(ReadConfig((dir.path() / "Kavolsek.ini").string(), settings));
  EXPECT_EQ(80, settings.port);
  EXPECT_EQ("Kavolsek.xml", settings.timetablePath);

  // A folder in the file's place cannot be read as the file either.
  std::filesystem::create_directory(dir.path() / "Kavolsek.ini");
  EXPECT_FALSE(ReadConfig((dir.path() / "Kavolsek.ini").string(), settings));
  EXPECT_EQ(80, settings.port);
  EXPECT_EQ("Kavolsek.xml", settings.timetablePath);
}

// WriteConfig replaces the whole file, so the old second line is gone, and it writes "port blank
// path" with no line end.
TEST(WriteConfig, WritesPortBlankPathWithoutLineEnd) {
  CTempDir dir;
  const std::string file = (dir.path() / "Kavolsek.ini").string();
  dir.Write("Kavolsek.ini", "1 old\nsecond line that is lost");
  ASSERT_TRUE(WriteConfig(file, Settings{}));
  EXPECT_EQ("80 Kavolsek.xml", ReadWholeFile(file));  // 15 bytes
  // A negative port is written as it is, and an empty path leaves a trailing blank, "-3 ", which
  // reads back as port -3 and an empty path.
  ASSERT_TRUE(WriteConfig(file, Settings{-3, ""}));
  EXPECT_EQ("-3 ", ReadWholeFile(file));
  Settings back;
  ASSERT_TRUE(ReadConfig(file, back));
  EXPECT_EQ(-3, back.port);
  EXPECT_EQ("", back.timetablePath);
  // A missing parent folder is not created, so the write fails.
  EXPECT_FALSE(WriteConfig((dir.path() / "no-such-folder" / "Kavolsek.ini").string(), Settings{}));
}

// An optional sign, surrounding blanks or tabs and leading zeros are accepted, and out-of-range
// values clamp to INT_MAX or INT_MIN.
TEST(ParsePortText, AcceptsASignedNumberBetweenBlanks) {
  struct Case {
    const char* text;
    int port;
  };
  const Case cases[] = {{"8080", 8080},  {" 81 ", 81},        {"\t81\t", 81},         {"0", 0},
                        {"00", 0},       {"-5", -5},          {"70000", 70000},       {"+7", 7},
                        {"99999999999", INT_MAX},             {"-99999999999", INT_MIN},
                        // 40 characters: only the first 31 are judged.
                        {"81                             xxxxxxxxx", 81}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The port starts at 1, so a parse that failed to store a value of 0 or 1 could still pass;
    // only the other cases catch a missing store.
    int port = 1;
    EXPECT_TRUE(ParsePortText(c.text, port));
    EXPECT_EQ(c.port, port);
  }
}

// "0" and "00" pass, but a signed zero fails. In the last text "81", 28 blanks and "x" make 31
// characters, so the x falls inside the judged part, unlike the 40-character case above.
TEST(ParsePortText, RefusesAnythingElse) {
  const char* const texts[] = {"", "   ", "81x", "x81", "-0", "+0", "-", "8 1", "0x10", "81                            x"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // A refused text must leave the port as it was.
    int port = 1234;
    EXPECT_FALSE(ParsePortText(text, port));
    EXPECT_EQ(1234, port);
  }
}

}  // namespace

namespace {

// A null, empty or relative variable counts as unset, and each fallback keeps the
// kavolsek/Kavolsek.ini tail.
TEST(DesktopConfigPath, PrefersTheCurrentFolderThenTheUsersConfigurationFolder) {
  struct Case {
    const char* name;
    bool currentFolderHasIni;
    const char* xdgConfigHome;
    const char* home;
    std::string path;
  };
  const Case cases[] = {
      {"the current folder's file wins", true, "/x/cfg", "/home/eva", "Kavolsek.ini"},
      {"XDG_CONFIG_HOME", false, "/x/cfg", "/home/eva", "/x/cfg/kavolsek/Kavolsek.ini"},
      {"unset: HOME/.config", false, nullptr, "/home/eva", "/home/eva/.config/kavolsek/Kavolsek.ini"},
      {"empty: HOME/.config", false, "", "/home/eva", "/home/eva/.config/kavolsek/Kavolsek.ini"},
      {"relative XDG_CONFIG_HOME is ignored", false, "cfg", "/home/eva", "/home/eva/.config/kavolsek/Kavolsek.ini"},
      {"neither: the current folder", false, nullptr, nullptr, "Kavolsek.ini"},
      {"relative HOME: the current folder", false, nullptr, "home", "Kavolsek.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.path, DesktopConfigPath(c.currentFolderHasIni, c.xdgConfigHome, c.home));
  }
}

}  // namespace

namespace {

// The page is looked for beside the settings in use, then where the package puts it, beside the
// program's bin folder; settings in the current directory add no folder of their own.
TEST(PageFolders, BesideTheSettingsThenThePackagesFolder) {
  // /proc/self/exe names the running test program, so this check holds only on Linux. The package
  // folder is share/kavolsek beside the program's parent folder.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  const std::string package = (program.parent_path().parent_path() / "share" / "kavolsek").string();
  EXPECT_EQ(std::vector<std::string>{package}, PageFolders("Kavolsek.ini"));
  // An absolute settings path puts its own folder ahead of the package folder.
  EXPECT_EQ((std::vector<std::string>{"/home/x/.config/kavolsek", package}),
            PageFolders("/home/x/.config/kavolsek/Kavolsek.ini"));
}

}  // namespace
