// tests/timetable/timetable_test.cpp
#include "timetable/timetable.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <utility>
#include <vector>

#include "tests/test_files.h"

namespace {

// Windows-1250 names used below.
const std::string kLipova = "Lipov\xE1";
const std::string kDubova = "Dubov\xE1";
const std::string kBorova = "Borov\xE1";

// Owns a temporary folder and the store loaded from a t.xml written into it. error holds what Load
// returned, "" when loading succeeded. The folder is declared first, so it outlives the store.
struct CLoaded {
  CTempDir dir;
  CTimetable timetable;
  std::string error;
  explicit CLoaded(const std::string& text) { error = timetable.Load(dir.Write("t.xml", text)); }
};

// Maps a line's stops to their station names in run order, so tests can compare routes without
// station indexes.
std::vector<std::string> StopNames(const CTimetable& timetable, int line) {
  std::vector<std::string> names;
  for (const Stop& stop : timetable.m_lines[line].stops) names.push_back(timetable.m_stationNames[stop.station]);
  return names;
}

// A time of -1 stands for a missing arrival or departure.
void ExpectStop(const Stop& stop, int station, int arrival, int departure) {
  EXPECT_EQ(station, stop.station);
  EXPECT_EQ(arrival, stop.arrival);
  EXPECT_EQ(departure, stop.departure);
}

// Both names and stations sort bytewise, so line "10" is index 0 before "2" and the stations
// become Borová 0, Dubová 1, Lipová 2. The run that leaves at 23:50 arrives at 0:15, which is
// stored as 15, not carried into the next day.
TEST(TimetableLoad, TenLineExampleGivesTheWholeStore) {
  CLoaded loaded("<Linka cislo=\"2\">\n"
                 "  <Stanice odjezd=\"6:00\">" + kLipova + "</Stanice>\n"
                 "  <Stanice prijezd=\"6:10\" odjezd=\"6:12\">" + kDubova + "</Stanice>\n"
                 "  <Stanice prijezd=\"6:20\">" + kBorova + "</Stanice>\n"
                 "</Linka>\n"
                 "<Linka cislo=\"10\">\n"
                 "  <Poznamka>Jede jen v sobotu.</Poznamka>\n"
                 "  <Stanice odjezd=\"23:50\">" + kBorova + "</Stanice>\n"
                 "  <Stanice prijezd=\"0:15\">" + kLipova + "</Stanice>\n"
                 "</Linka>\n");
  const CTimetable& t = loaded.timetable;
  ASSERT_EQ("", loaded.error);
  EXPECT_EQ((std::vector<std::string>{"10", "2"}), t.m_lineNames);
  EXPECT_EQ((std::vector<std::string>{kBorova, kDubova, kLipova}), t.m_stationNames);
  ASSERT_EQ(2u, t.m_lines.size());
  ASSERT_EQ(3u, t.m_stations.size());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(i, t.m_stationIndex.at(t.m_stationNames[i]));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(i, t.m_lineIndex.at(t.m_lineNames[i]));

  ASSERT_EQ(2u, t.m_lines[0].stops.size());
  ExpectStop(t.m_lines[0].stops[0], 0, -1, 1430);
  ExpectStop(t.m_lines[0].stops[1], 2, 15, -1);
  EXPECT_EQ((std::vector<std::string>{"Jede jen v sobotu."}), t.m_lines[0].notes);
  ASSERT_EQ(3u, t.m_lines[1].stops.size());
  ExpectStop(t.m_lines[1].stops[0], 2, -1, 360);
  ExpectStop(t.m_lines[1].stops[1], 1, 370, 372);
  ExpectStop(t.m_lines[1].stops[2], 0, 380, -1);
  EXPECT_TRUE(t.m_lines[1].notes.empty());

  const int expectedLine[] = {0, 1, 1};
  const int expectedMinute[] = {1430, 372, 360};
  for (int station = 0; station < 3; ++station) {
    ASSERT_EQ(1u, t.m_stations[station].departures.size());
    EXPECT_EQ(expectedLine[station], t.m_stations[station].departures[0].line);
    EXPECT_EQ(expectedMinute[station], t.m_stations[station].departures[0].minute);
  }
}

TEST(TimetableLoad, NamesSortAsUnsignedBytes) {
  // Zlín, brod, Šumperk, Černá: first bytes 90, 98, 138, 200.
  const std::string zlin = "Zl\xEDn", sumperk = "\x8Aumperk", cerna = "\xC8" "ern\xE1";
  // No closing tags and no closing Linka lines are written: each new header ends the line before
  // it.
  CLoaded loaded("<Linka cislo=\"9\">\n <Stanice odjezd=\"1:00\">" + cerna + "\n <Stanice prijezd=\"1:05\">" + sumperk +
                 "\n<Linka cislo=\"10\">\n <Stanice odjezd=\"2:00\">brod\n <Stanice prijezd=\"2:05\">" + zlin + "\n");
  ASSERT_EQ("", loaded.error);
  // 'Z' is 90 and 'b' is 98, so the capital sorts first; the bytes above 127 sort last, which puts
  // Černá at index 3.
  EXPECT_EQ((std::vector<std::string>{zlin, "brod", sumperk, cerna}), loaded.timetable.m_stationNames);
  EXPECT_EQ((std::vector<std::string>{"10", "9"}), loaded.timetable.m_lineNames);
  EXPECT_EQ(3, loaded.timetable.FindStation(cerna));
  // Lookup is exact and case-sensitive: only "brod" is stored.
  EXPECT_EQ(-1, loaded.timetable.FindStation("Brod"));
}

TEST(TimetableLoad, RepeatedHeaderCollectsIntoOneLine) {
  CLoaded loaded("<Linka cislo=\"A\">\n <Poznamka>first</Poznamka>\n <Stanice odjezd=\"1:00\">X</Stanice>\n</Linka>\n"
                 "<Linka cislo=\"B\">\n <Stanice odjezd=\"1:30\">Y</Stanice>\n</Linka>\n"
                 "<Linka cislo=\"A\">\n <Poznamka>second</Poznamka>\n <Stanice prijezd=\"2:00\">Y</Stanice>\n</Linka>\n");
  ASSERT_EQ("", loaded.error);
  ASSERT_EQ(2u, loaded.timetable.m_lines.size());
  EXPECT_EQ((std::vector<std::string>{"X", "Y"}), StopNames(loaded.timetable, 0));
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), loaded.timetable.m_lines[0].notes);
}

TEST(TimetableLoad, DeparturesOfAllLinesSortByMinuteOfDay) {
  // 24:10 stays 1450 in the stop and is minute 10 among the station's departures.
  CLoaded loaded("<Linka cislo=\"L1\">\n <Stanice odjezd=\"0:11\">S</Stanice>\n <Stanice prijezd=\"0:30\">T</Stanice>\n"
                 "<Linka cislo=\"L2\">\n <Stanice odjezd=\"24:10\">S</Stanice>\n <Stanice prijezd=\"24:30\">T</Stanice>\n"
                 "<Linka cislo=\"L3\">\n <Stanice odjezd=\"0:09\">S</Stanice>\n <Stanice prijezd=\"6:75\">T</Stanice>\n");
  ASSERT_EQ("", loaded.error);
  const CTimetable& t = loaded.timetable;
  // Lines L1, L2, L3 are indexes 0, 1, 2. L2 leaves at 24:10 = 1450 and sorts at 1450 % 1440 = 10,
  // between L3 at 9 and L1 at 11.
  EXPECT_EQ(1450, t.m_lines[1].stops[0].departure);
  // 6 × 60 + 75 = 435: minutes of 60 or more are added as they stand.
  EXPECT_EQ(435, t.m_lines[2].stops[1].arrival);  // 6:75
  const std::vector<Departure>& departures = t.m_stations[t.FindStation("S")].departures;
  ASSERT_EQ(3u, departures.size());
  const int expectedLine[] = {2, 1, 0};
  const int expectedMinute[] = {9, 10, 11};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(expectedLine[i], departures[i].line);
    EXPECT_EQ(expectedMinute[i], departures[i].minute);
  }
  EXPECT_TRUE(t.m_stations[t.FindStation("T")].departures.empty());
}

TEST(TimetableLoad, DepartureBoardsAtTheFirstStopLeavingAtItsMinute) {
  // S is served three times: at 8:00, at 32:00 (8:00 the next day) and at 9:00.
  CLoaded loaded("<Linka cislo=\"L\">\n <Stanice odjezd=\"8:00\">S</Stanice>\n"
                 " <Stanice prijezd=\"8:30\" odjezd=\"8:31\">T</Stanice>\n"
                 " <Stanice prijezd=\"31:59\" odjezd=\"32:00\">S</Stanice>\n"
                 " <Stanice prijezd=\"8:50\" odjezd=\"9:00\">S</Stanice>\n <Stanice prijezd=\"9:30\">T</Stanice>\n");
  ASSERT_EQ("", loaded.error);
  const CTimetable& t = loaded.timetable;
  const std::vector<Departure>& departures = t.m_stations[t.FindStation("S")].departures;
  ASSERT_EQ(3u, departures.size());
  const int expectedMinute[] = {480, 480, 540};
  const int expectedStop[] = {0, 0, 3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(expectedMinute[i], departures[i].minute);
    EXPECT_EQ(expectedStop[i], departures[i].stop);
  }
  EXPECT_EQ(1, t.m_stations[t.FindStation("T")].departures[0].stop);
}

TEST(TimetableLoad, ReadsStopLineVariants) {
  struct Case {
    const char* name;
    std::string line;
    std::string station;
    int arrival, departure;
  };
  // Blanks inside the name element are kept as part of the name. Blanks inside a time are read
  // through, so " 6: 05" is 365. 546:07 = 546 × 60 + 7 = 32767 is the largest accepted count; one
  // minute more is rejected further down.
  const Case cases[] = {
      {"both times", "  <Stanice prijezd=\"6:10\" odjezd=\"6:12\">S</Stanice>", "S", 370, 372},
      {"no closing tag", "<Stanice odjezd=\"6:12\">S", "S", -1, 372},
      {"text after the name", "<Stanice odjezd=\"6:12\">S</Stanice> <!-- x -->", "S", -1, 372},
      {"blank before closing tag", "<Stanice odjezd=\"6:12\">S </Stanice>", "S ", -1, 372},
      {"blank after >", "<Stanice odjezd=\"6:12\"> S</Stanice>", " S", -1, 372},
      {"tab and blanks around attributes", "\t<Stanice\t prijezd=\"6:10\"  odjezd=\"6:12\">S", "S", 370, 372},
      {"white space after prijezd", "<Stanice prijezd=\"6:10\" >S", "S", 370, -1},
      {"attributes without blanks", "<Stanice prijezd=\"6:10\"odjezd=\"6:12\">S", "S", 370, 372},
      {"no times", "<Stanice >S</Stanice>", "S", -1, -1},
      {"no times, > right after the tag", "<Stanice>S</Stanice>", "S", -1, -1},
      {"leading zeros and a sign", "<Stanice odjezd=\"+06:05\">S", "S", -1, 365},
      {"blank inside the time", "<Stanice odjezd=\" 6: 05\">S", "S", -1, 365},
      {"largest minute count", "<Stanice prijezd=\"546:07\">S", "S", 32767, -1},
      {"Czech name", "<Stanice odjezd=\"1:00\">\x8A" "umperk, n\xE1m\xECst\xED</Stanice>", "\x8A" "umperk, n\xE1m\xECst\xED", -1, 60},
      {"ampersand kept", "<Stanice odjezd=\"1:00\">80 ST &amp; MYRTLE</Stanice>", "80 ST &amp; MYRTLE", -1, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLoaded loaded("<Linka cislo=\"L\">\n" + c.line + "\n");
    ASSERT_EQ("", loaded.error);
    ASSERT_EQ(1u, loaded.timetable.m_lines[0].stops.size());
    EXPECT_EQ((std::vector<std::string>{c.station}), loaded.timetable.m_stationNames);
    ExpectStop(loaded.timetable.m_lines[0].stops[0], 0, c.arrival, c.departure);
    // A station gets a departure entry only when the stop has a departure.
    EXPECT_EQ(c.departure >= 0 ? 1u : 0u, loaded.timetable.m_stations[0].departures.size());
  }
}

TEST(TimetableLoad, SkipsLinesThatFitNoPattern) {
  // Each of these stands between two stops of line A and must change nothing.
  const char* const lines[] = {
      "",
      "   \t ",
      "<?xml version=\"1.0\" encoding=\"windows-1250\"?>",
      "<JizdniRady>",
      "</Linka>",
      "<linka cislo=\"B\">",
      "<Poznamka></Poznamka>",
      "<Poznamka typ=\"x\">text</Poznamka>",
      "<!-- <Stanice odjezd=\"1:00\">X -->",
      "Stanice odjezd=\"1:00\">X",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    CLoaded loaded(std::string("<Linka cislo=\"A\">\n<Stanice odjezd=\"1:00\">P\n") + line +
                   "\n<Stanice prijezd=\"1:10\">Q\n</Linka>\n");
    ASSERT_EQ("", loaded.error);
    EXPECT_EQ((std::vector<std::string>{"A"}), loaded.timetable.m_lineNames);
    EXPECT_EQ((std::vector<std::string>{"P", "Q"}), StopNames(loaded.timetable, 0));
    EXPECT_TRUE(loaded.timetable.m_lines[0].notes.empty());
  }
}

TEST(TimetableLoad, KeepsNameAndNoteBytesAsWritten) {
  // The header's cislo keeps its blanks. A note that runs past its line keeps only its first line,
  // and the second line fits no pattern.
  CLoaded loaded("<Linka cislo=\" 7 \">\n <Poznamka>Jede jen v sobotu.</Poznamka>\n"
                 " <Poznamka>first line of a long note\nsecond line</Poznamka>\n <Stanice odjezd=\"1:00\">S\n");
  ASSERT_EQ("", loaded.error);
  EXPECT_EQ((std::vector<std::string>{" 7 "}), loaded.timetable.m_lineNames);
  EXPECT_EQ((std::vector<std::string>{"Jede jen v sobotu.", "first line of a long note"}), loaded.timetable.m_lines[0].notes);
}

TEST(TimetableLoad, ReadsWindowsLineEndsAndFileEnds) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> stations;
  };
  // Only a CR right before LF is dropped, and a CR elsewhere stays in the name. Ctrl-Z stops
  // reading, so Q is never seen, and a NUL cuts the name at P.
  const Case cases[] = {
      {"CR LF", "<Linka cislo=\"A\">\r\n<Stanice odjezd=\"1:00\">P\r\n<Stanice prijezd=\"1:10\">Q\r\n", {"P", "Q"}},
      {"last line without LF", "<Linka cislo=\"A\">\n<Stanice odjezd=\"1:00\">P\n<Stanice prijezd=\"1:10\">Q", {"P", "Q"}},
      {"CR inside a name is a byte", "<Linka cislo=\"A\">\n<Stanice odjezd=\"1:00\">P\rX\n", {"P\rX"}},
      {"Ctrl-Z ends the file", "<Linka cislo=\"A\">\r\n<Stanice odjezd=\"1:00\">P\r\n\x1A<Stanice prijezd=\"1:10\">Q\r\n", {"P"}},
      {"NUL ends a name", std::string("<Linka cislo=\"A\">\n<Stanice odjezd=\"1:00\">P") + '\0' + "X\n", {"P"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLoaded loaded(c.text);
    ASSERT_EQ("", loaded.error);
    EXPECT_EQ(c.stations, StopNames(loaded.timetable, 0));
  }
}

TEST(TimetableLoad, EmptyFileGivesEmptyStore) {
  CLoaded loaded("");
  EXPECT_EQ("", loaded.error);
  EXPECT_TRUE(loaded.timetable.m_stationNames.empty());
  EXPECT_TRUE(loaded.timetable.m_lines.empty());
}

TEST(TimetableLoad, RejectsMalformedLinesNamingTheLine) {
  // "řádek N: ..." in Windows-1250.
  const std::string row = "\xF8\xE1" "dek ";
  const std::string badStop = ": nelze p\xF8" "e\xE8\xEDst zast\xE1vku";
  const std::string badHeader = ": nelze p\xF8" "e\xE8\xEDst z\xE1hlav\xED linky";
  const std::string outOfRange = ": \xE8" "as mimo rozsah";
  struct Case {
    const char* name;
    std::string line;
    std::string error;
  };
  const Case cases[] = {
      {"attributes swapped", "<Stanice odjezd=\"1:00\" prijezd=\"0:59\">S", row + "3" + badStop},
      {"unknown attribute", "<Stanice nastupiste=\"2\">S", row + "3" + badStop},
      {"time without colon", "<Stanice odjezd=\"100\">S", row + "3" + badStop},
      {"time not a number", "<Stanice odjezd=\"x:00\">S", row + "3" + badStop},
      {"blank before > after odjezd", "<Stanice odjezd=\"1:00\" >S", row + "3" + badStop},
      {"empty name", "<Stanice odjezd=\"1:00\"></Stanice>", row + "3" + badStop},
      {"name on the next line", "<Stanice odjezd=\"1:00\">", row + "3" + badStop},
      {"tag glued to more letters", "<StaniceX odjezd=\"1:00\">S", row + "3" + badStop},
      {"empty cislo", "<Linka cislo=\"\">", row + "3" + badHeader},
      {"blanks around =", "<Linka cislo = \"B\">", row + "3" + badHeader},
      {"header without cislo", "<Linka>", row + "3" + badHeader},
      {"negative hour", "<Stanice odjezd=\"-1:00\">S", row + "3" + outOfRange},
      {"negative minute", "<Stanice odjezd=\"1:-5\">S", row + "3" + outOfRange},
      {"negative arrival before a departure", "<Stanice prijezd=\"-1:00\" odjezd=\"1:00\">S", row + "3" + outOfRange},
      {"one minute past 32767", "<Stanice prijezd=\"546:08\">S", row + "3" + outOfRange},
      {"huge hour", "<Stanice prijezd=\"99999999999999:00\">S", row + "3" + outOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLoaded loaded("<Linka cislo=\"A\">\n<Stanice odjezd=\"1:00\">P\n" + c.line + "\n<Stanice prijezd=\"1:10\">Q\n");
    EXPECT_EQ(c.error, loaded.error);
    EXPECT_TRUE(loaded.timetable.m_stationNames.empty());
    EXPECT_TRUE(loaded.timetable.m_lines.empty());
    EXPECT_TRUE(loaded.timetable.m_stationIndex.empty());
  }
}

TEST(TimetableLoad, RejectsStopsAndNotesBeforeTheFirstLine) {
  const std::string row2 = "\xF8\xE1" "dek 2: ";
  // A line that precedes the first header is an error, not a skipped line; row 2 is the Stanice
  // line.
  CLoaded stop("<?xml version=\"1.0\"?>\n  <Stanice odjezd=\"1:00\">P\n<Linka cislo=\"A\">\n");
  EXPECT_EQ(row2 + "zast\xE1vka p\xF8" "ed prvn\xED linkou", stop.error);
  CLoaded note("\n<Poznamka>text</Poznamka>\n<Linka cislo=\"A\">\n");
  EXPECT_EQ(row2 + "pozn\xE1mka p\xF8" "ed prvn\xED linkou", note.error);
}

TEST(TimetableLoad, FileThatCannotBeOpenedNamesThePath) {
  CTempDir dir;
  const std::string missing = (dir.path() / "missing.xml").string();
  const std::string folder = dir.path().string();
  // A folder is read as GTFS feeds; one that holds none is named as such.
  const std::pair<std::string, std::string> cases[] = {
      {missing, "Nemohu otev\xF8\xEDt soubor s \xF8\xE1" "dy " + missing + "!"},
      {folder, "Slo\x9Eka " + folder + " neobsahuje j\xEDzdn\xED \xF8\xE1" "dy GTFS (stops.txt ani soubory .zip)!"}};
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path);
    CTimetable timetable;
    EXPECT_EQ(error, timetable.Load(path));
    EXPECT_TRUE(timetable.m_stationNames.empty());
  }
  // A name without a folder (the desktop's default, started from a menu in the home folder) is
  // named with the folder it was looked for in.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  CTimetable timetable;
  const std::string error = timetable.Load("Kavolsek.xml");
  std::filesystem::current_path(before);
  EXPECT_EQ("Nemohu otev\xF8\xEDt soubor s \xF8\xE1" "dy " + (std::filesystem::canonical(dir.path()) / "Kavolsek.xml").string() + "!",
            error);
}

}  // namespace
