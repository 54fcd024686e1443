// tests/gtfs/program_test.cpp: kavolsek-gtfs as a command, its exit status and its output file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/gtfs/gtfs_fixture.h"
#include "tests/test_files.h"
#include "timetable/timetable.h"

// Passed to posix_spawn so that the child gets the test's own environment.
extern char** environ;

namespace {

// The exit code is -1 when the spawn failed or the child did not exit normally. The two strings
// hold all the text from standard output and standard error.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program with `args`; its standard output and error go to files in `dir`.
Outcome RunProgram(const CTempDir& dir, const std::vector<std::string>& args) {
  // These are fixed names in `dir`. Each run truncates them, and they are removed again before
  // returning, so a test that lists `dir` afterwards sees only its own files.
  const std::string outPath = (dir.path() / "stdout.txt").string();
  const std::string errPath = (dir.path() / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These opens happen in the child before the program starts. Descriptors 1 and 2 then point at
  // the files, while standard input stays inherited from the test.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // argv[0] is the program path itself. The pointers taken below point into `all`, which must stay
  // alive and must not be resized until posix_spawn has run.
  std::vector<std::string> all = {KAVOLSEK_GTFS_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  // posix_spawn needs the argument list ended by a null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome outcome;
  // When the spawn fails, no child is waited for and status stays -1. The output files are still
  // read as they stand.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // Blocks until the child ends, with no time limit.
    waitpid(pid, &status, 0);
    // Anything but a normal exit, such as death by a signal, leaves -1.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  outcome.out = ReadWholeFile(outPath);
  outcome.err = ReadWholeFile(errPath);
  // Removed so that later runs and FilesIn see only the files the test made.
  // ADashWritesToStandardOutput expects exactly feed.zip and t.xml in `dir`.
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return outcome;
}

// Lists the names of the entries directly in `folder`. They are sorted so that comparisons with
// expected lists do not depend on directory order.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The zipped default feed must give exit 0 and print its summary. It must leave only t.xml in the
// output folder, in a file that CTimetable loads without error into two lines.
TEST(GtfsProgram, WritesTheTimetableTheServerLoads) {
  CTempDir dir;
  const std::string feed = CFeed().WriteZip(dir);
  std::filesystem::create_directory(dir.path() / "out");
  const std::string output = (dir.path() / "out" / "t.xml").string();
  // Each option takes its value as the next argument here, and the date is in YYYY-MM-DD form.
  const Outcome outcome = RunProgram(dir, {feed, "--date", "2026-10-14", "-o", output});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.out.find("stanice 3, j\xC3\xADzdy 2, \xC5\x99\xC3\xA1" "dky zast\xC3\xA1vek 6")) << outcome.out;
  EXPECT_EQ(std::vector<std::string>{"t.xml"}, FilesIn(dir.path() / "out"));  // no temporary left
  CTimetable timetable;
  // An empty string from Load means the load succeeded.
  EXPECT_EQ("", timetable.Load(output));
  EXPECT_EQ(2u, timetable.m_lines.size());
  // Readable by others like any new file, not private like a temporary one.
  EXPECT_NE(0, static_cast<int>(std::filesystem::status(output).permissions() & std::filesystem::perms::others_read));
}

// Runs twice with the same feed and date, once to a file and once with -o -, and compares the
// bytes.
TEST(GtfsProgram, ADashWritesToStandardOutput) {
  CTempDir dir;
  const std::string feed = CFeed().WriteZip(dir);
  const std::string output = (dir.path() / "t.xml").string();
  const Outcome toFile = RunProgram(dir, {feed, "--date", "2026-10-14", "-o", output});
  ASSERT_EQ(0, toFile.status) << toFile.err;
  const Outcome toStandardOutput = RunProgram(dir, {feed, "--date", "2026-10-14", "-o", "-"});
  EXPECT_EQ(0, toStandardOutput.status) << toStandardOutput.err;
  EXPECT_EQ(ReadWholeFile(output), toStandardOutput.out);
  // The summary goes to standard error, and no file named "-" is made.
  EXPECT_NE(std::string::npos, toStandardOutput.err.find("stanice 3")) << toStandardOutput.err;
  // This path is relative to the test's current folder, which the child inherits because
  // RunProgram does not change it. A file literally named - would land there.
  EXPECT_FALSE(std::filesystem::exists("-"));
  // Only the feed and the first run's file remain, because RunProgram removed its captured stdout
  // and stderr files.
  EXPECT_EQ((std::vector<std::string>{"feed.zip", "t.xml"}), FilesIn(dir.path()));
}

// The calendar exception of type 2 takes service WD off the first day asked for, so no run
// remains. On the other day, the 2500-byte headsign is over the 2000-byte bound that the warning
// names, so the expected count is 1.
TEST(GtfsProgram, AnEmptyDayAndCutNamesAreWarnings) {
  CTempDir dir;
  const std::string feed = CFeed()
                               .Set("calendar_dates.txt", "service_id,date,exception_type\nWD,20261014,2\n")
                               .Set("trips.txt", "route_id,service_id,trip_id,trip_headsign\nR1,WD,T1," +
                                                     std::string(2500, 'h') + "\nR1,WD,T2,Alfa\n")
                               .WriteFolder(dir);
  const std::string output = (dir.path() / "t.xml").string();
  const Outcome empty = RunProgram(dir, {feed, "--date", "2026-10-14", "-o", output});
  EXPECT_EQ(0, empty.status) << empty.err;
  // "varování: v den 2026-10-14 nejede žádný spoj: zapsán prázdný jízdní řád"
  EXPECT_NE(std::string::npos, empty.err.find("v den 2026-10-14 nejede \xC5\xBE\xC3\xA1" "dn\xC3\xBD spoj")) << empty.err;
  // The file is still written, but with no line record in it.
  EXPECT_EQ(std::string::npos, ReadWholeFile(output).find("<Linka"));
  const Outcome cut = RunProgram(dir, {feed, "--date", "2026-10-13", "-o", output});
  EXPECT_EQ(0, cut.status) << cut.err;
  // "varování: zkrácené názvy delší než 2000 bajtů: 1 (například "hhh…")"
  EXPECT_NE(std::string::npos, cut.err.find("ne\xC5\xBE 2000 bajt\xC5\xAF: 1 (")) << cut.err;
  // The empty-day warning must not appear on a day that has runs.
  EXPECT_EQ(std::string::npos, cut.err.find("nejede")) << cut.err;
}

// Each case must exit 2, name the fault on standard error and leave the output folder as it was.
// In the first pass the folder stays empty; in the second it keeps the old file unchanged.
TEST(GtfsProgram, BadInputExitsWithTwoAndLeavesTheOutputAlone) {
  CTempDir dir;
  std::filesystem::create_directory(dir.path() / "out");
  const std::string output = (dir.path() / "out" / "t.xml").string();
  const std::string feed = CFeed()
                               .Set("stop_times.txt",
                                    "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                                    "T1,06:00:00,06:00:00,A1,1\nT1,06:1O:00,06:10:00,B,2\n")
                               .WriteFolder(dir);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  // Each expected message is only a substring of standard error. For two feeds it is the feed path
  // itself, and for a missing feed it is the word GTFS.
  const Case cases[] = {
      {"a fault of the feed", {feed, "--date", "2026-10-14", "-o", output}, "stop_times.txt:3:2 (arrival_time): "},
      {"no date", {feed, "-o", output}, "--date"},
      {"an impossible date", {feed, "--date=2026-02-29", "-o", output}, "2026-02-29"},
      {"no output", {feed, "--date", "2026-10-14"}, "-o"},
      {"an option without its value", {feed, "-o", output, "--date"}, "--date"},
      {"an unknown option", {feed, "--date", "2026-10-14", "-o", output, "--fast"}, "--fast"},
      {"two feeds", {feed, feed, "--date", "2026-10-14", "-o", output}, feed},
      {"no feed", {"--date", "2026-10-14", "-o", output}, "GTFS"},
  };
  // The old file is written once, at the start of the second pass, and every case of that pass
  // must leave it byte for byte.
  for (const bool existing : {false, true}) {
    if (existing) dir.Write("out/t.xml", "old timetable");
    for (const Case& c : cases) {
      // Labels any failure with the case name and the pass.
      SCOPED_TRACE(std::string(c.name) + (existing ? ", over an existing file" : ""));
      const Outcome outcome = RunProgram(dir, c.args);
      EXPECT_EQ(2, outcome.status);
      EXPECT_NE(std::string::npos, outcome.err.find(c.message)) << outcome.err;
      EXPECT_EQ(existing ? std::vector<std::string>{"t.xml"} : std::vector<std::string>{},
                FilesIn(dir.path() / "out"));
      if (existing) {
        EXPECT_EQ("old timetable", ReadWholeFile(output));
      }
    }
  }
}

// The parent folder of the output does not exist, so writing fails. This gives exit 1, kept apart
// from the exit 2 of bad input; the date is given without dashes here.
TEST(GtfsProgram, AnUnwritableOutputExitsWithOne) {
  CTempDir dir;
  const std::string feed = CFeed().WriteFolder(dir);
  const Outcome outcome =
      RunProgram(dir, {feed, "--date", "20261014", "-o", (dir.path() / "absent" / "t.xml").string()});
  EXPECT_EQ(1, outcome.status);
  EXPECT_NE(std::string::npos, outcome.err.find("absent")) << outcome.err;
}

// A route_type of 42 must be warned of with a count and a first example. Two of the three stop
// names are expected to lose letters in Windows-1250, hence the count of 2; Gama is plain ASCII.
TEST(GtfsProgram, WarningsAreCountedOnStandardError) {
  CTempDir dir;
  const std::string feed = CFeed()
                               .Set("routes.txt", "route_id,route_short_name,route_type\nR1,10,42\n")
                               .Set("stops.txt", "stop_id,stop_name\nA1,Mañana\nB,Genève\nC,Gama\n")
                               .WriteFolder(dir);
  const Outcome outcome = RunProgram(dir, {feed, "--date", "2026-10-14", "-o", (dir.path() / "t.xml").string()});
  EXPECT_EQ(0, outcome.status);
  // In UTF-8 on the terminal: "varování: názvy, které ztratily znaky ...: 2 (například \"Mañana\")".
  EXPECT_NE(std::string::npos, outcome.err.find("varov\xC3\xA1n\xC3\xAD: n\xC3\xA1zvy")) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("Windows-1250: 2 (")) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("Mañana")) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("(route_type): 1 (")) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("\"42\"")) << outcome.err;
}

// Help must exit 0, print to standard output and mention each long option.
TEST(GtfsProgram, HelpNamesEveryOption) {
  CTempDir dir;
  const Outcome outcome = RunProgram(dir, {"--help"});
  EXPECT_EQ(0, outcome.status);
  for (const char* option : {"--date", "--output", "--join-transfers", "--keep-passing", "--help"}) {
    EXPECT_NE(std::string::npos, outcome.out.find(option)) << option;
  }
  EXPECT_NE(std::string::npos, outcome.out.find("n\xC3\xA1pov\xC4\x9B" "da"));  // "nápověda" in UTF-8
}

}  // namespace
