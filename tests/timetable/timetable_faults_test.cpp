// tests/timetable/timetable_faults_test.cpp
//
// Files that misbehave: read errors after opening, files cut short or removed while they are
// read, binary bytes, one enormous line. Load must answer with a text or a sound store, never
// crash, and leave the store empty whenever it reports a failure.
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/test_files.h"
#include "tests/timetable/memory_limit.h"
#include "tests/timetable/timetable_invariants.h"
#include "timetable/helper_thread.h"
#include "timetable/timetable.h"

namespace {

// "řádek N: nelze přečíst zastávku" in Windows-1250.
std::string BadStopAt(int row) { return "\xF8\xE1" "dek " + std::to_string(row) + ": nelze p\xF8" "e\xE8\xEDst zast\xE1vku"; }

void ExpectEmpty(const CTimetable& t) {
  EXPECT_TRUE(t.m_stationNames.empty());
  EXPECT_TRUE(t.m_stationIndex.empty());
  EXPECT_TRUE(t.m_stations.empty());
  EXPECT_TRUE(t.m_lineNames.empty());
  EXPECT_TRUE(t.m_lineIndex.empty());
  EXPECT_TRUE(t.m_lines.empty());
}

// Either a failure with an empty store, or a store that keeps every invariant.
void ExpectErrorOrSoundStore(const CTimetable& t, const std::string& error) {
  if (error.empty()) {
    EXPECT_EQ("", CheckTimetableInvariants(t));
  } else {
    ExpectEmpty(t);
  }
}

// Opens the writing end of the FIFO at `path` once a reader has opened it (bounded wait), then
// removes the FIFO's name, so the file vanishes while it is being read. -1 on failure.
int OpenWriterThenRemove(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);  // blocking writes from here on
      unlink(path.c_str());
      return fd;
    }
    if (errno != ENXIO) return -1;  // ENXIO: no reader yet
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

// Loads through a FIFO whose writer sends `bytes` in pieces of `piece` bytes, removes the name
// once the reader is in, and closes: the reader sees the file end wherever the writer stopped.
std::string LoadThroughPipe(CTimetable& timetable, const std::string& bytes, size_t piece) {
  // The reader stops at the first bad line and closes its end: the writer is told by EPIPE.
  signal(SIGPIPE, SIG_IGN);
  CTempDir dir;
  const std::string path = (dir.path() / "cut.xml").string();
  if (mkfifo(path.c_str(), 0600) != 0) return "mkfifo failed";
  std::thread writer([&] {
    int fd = OpenWriterThenRemove(path);
    if (fd < 0) return;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      size_t count = std::min(piece, bytes.size() - at);
      if (write(fd, bytes.data() + at, count) != static_cast<ssize_t>(count)) break;
    }
    close(fd);
  });
  std::string error = timetable.Load(path);
  writer.join();
  return error;
}

// Every member of two stores, compared in full.
void ExpectSameStore(const CTimetable& a, const CTimetable& b) {
  ASSERT_EQ(a.m_stationNames, b.m_stationNames);
  ASSERT_EQ(a.m_lineNames, b.m_lineNames);
  ASSERT_EQ(a.m_stations.size(), b.m_stations.size());
  ASSERT_EQ(a.m_lines.size(), b.m_lines.size());
  EXPECT_EQ(a.m_stationIndex, b.m_stationIndex);
  EXPECT_EQ(a.m_lineIndex, b.m_lineIndex);
  for (size_t station = 0; station < a.m_stations.size(); ++station) {
    const auto& x = a.m_stations[station].departures;
    const auto& y = b.m_stations[station].departures;
    ASSERT_EQ(x.size(), y.size()) << "station " << station;
    for (size_t k = 0; k < x.size(); ++k) {
      ASSERT_TRUE(x[k].line == y[k].line && x[k].minute == y[k].minute && x[k].stop == y[k].stop)
          << "station " << station << " departure " << k;
    }
  }
  for (size_t line = 0; line < a.m_lines.size(); ++line) {
    const auto& x = a.m_lines[line].stops;
    const auto& y = b.m_lines[line].stops;
    ASSERT_EQ(x.size(), y.size()) << "line " << line;
    for (size_t k = 0; k < x.size(); ++k) {
      ASSERT_TRUE(x[k].station == y[k].station && x[k].arrival == y[k].arrival && x[k].departure == y[k].departure)
          << "line " << line << " stop " << k;
    }
    EXPECT_EQ(a.m_lines[line].notes, b.m_lines[line].notes) << "line " << line;
  }
}

// About 12 MB of timetable: line names that recur all over the file (so one line collects stops
// from pieces far apart), one run of 60,000 stops across several pieces, stations met twice in a
// run at the same minute of day, long names, notes, CR LF, skipped lines.
std::string LargeTimetable() {
  std::mt19937 random(7);
  std::string text = "<?xml version=\"1.0\"?>\n<JizdniRady>\n";
  auto station = [&] {
    const unsigned k = random() % 3000;
    return (k % 7 == 0 ? "Station with a name longer than sixteen bytes " : "S") + std::to_string(k);
  };
  auto time = [&](int minutes) { return std::to_string(minutes / 60) + ":" + std::to_string(minutes % 60); };
  auto run = [&](const std::string& line, int stops) {
    text += "  <Linka cislo=\"" + line + "\">\n";
    if (random() % 50 == 0) text += "    <Poznamka>note " + std::to_string(random() % 100) + "</Poznamka>\n";
    int minute = static_cast<int>(random() % 2000);
    std::string previous;
    for (int stop = 0; stop < stops; ++stop) {
      const std::string name = (random() % 20 == 0 && !previous.empty()) ? previous : station();
      const bool last = stop + 1 == stops;
      text += "    <Stanice";
      if (stop > 0) text += " prijezd=\"" + time(minute) + "\"";
      if (!last) text += " odjezd=\"" + time(minute + 1440 * (random() % 30 == 0)) + "\"";
      text += (stop == 0 && last) ? " >" : ">";
      text += name + (random() % 10 == 0 ? "\r\n" : "</Stanice>\n");
      if (random() % 100 == 0) text += "\n";
      previous = name;
      minute = (minute + static_cast<int>(random() % 5)) % 30000;
    }
    text += "  </Linka>\n";
  };
  for (int k = 0; text.size() < (size_t{12} << 20); ++k) {
    std::string line = "L";
    line += std::to_string(random() % 5000);
    run(line, 1 + static_cast<int>(random() % 40));
    if (k == 3000) run("Long", 60000);
  }
  return text + "</JizdniRady>\n";
}

TEST(TimetableFaults, ReadErrorAfterOpeningIsReported) {
  // This kernel file opens, and every read of it at offset 0 fails with EIO.
  const std::string path = "/proc/self/mem";
  CTimetable timetable;
  EXPECT_EQ("Nelze p\xF8" "e\xE8\xEDst soubor s \xF8\xE1" "dy " + path + "!", timetable.Load(path));
  ExpectEmpty(timetable);
}

TEST(TimetableFaults, FileCutShortWhileReadLoadsWhatArrivedOrNamesTheLine) {
  const std::string whole = "<Linka cislo=\"A\">\n<Stanice odjezd=\"1:00\">P\n<Stanice prijezd=\"1:10\">Q\n";
  struct Case {
    const char* name;
    size_t cut;  // bytes the writer sends before it closes
    std::string error;
    size_t stops;
  };
  const Case cases[] = {
      {"nothing sent", 0, "", 0},
      {"cut after a whole line", whole.find("<Stanice prijezd"), "", 1},
      {"cut inside a time", whole.find("1:10") + 2, BadStopAt(3), 0},
      {"cut before the name", whole.find(">Q"), BadStopAt(3), 0},
      {"cut before the last line end", whole.size() - 1, "", 2},
      {"all of it", whole.size(), "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTimetable timetable;
    EXPECT_EQ(c.error, LoadThroughPipe(timetable, whole.substr(0, c.cut), 7));
    ExpectErrorOrSoundStore(timetable, c.error);
    if (c.error.empty() && c.stops > 0) {
      ASSERT_EQ(1u, timetable.m_lines.size());
      EXPECT_EQ(c.stops, timetable.m_lines[0].stops.size());
    }
  }
}

TEST(TimetableFaults, FileOfUnknownSizeIsReadWhole) {
  // A pipe has no size to read up front; several hundred kilobytes arrive in small pieces.
  std::string text;
  const int lines = 3000;
  for (int line = 0; line < lines; ++line) {
    text += "<Linka cislo=\"L" + std::to_string(line) + "\">\n";
    for (int stop = 0; stop < 5; ++stop) {
      text += "  <Stanice prijezd=\"" + std::to_string(stop) + ":0" + std::to_string(stop) + "\" odjezd=\"" +
              std::to_string(stop) + ":1" + std::to_string(stop) + "\">S" + std::to_string((line + stop) % 400) + "</Stanice>\n";
    }
  }
  ASSERT_GT(text.size(), 3u * 65536);
  CTimetable timetable;
  ASSERT_EQ("", LoadThroughPipe(timetable, text, 4093));
  EXPECT_EQ(static_cast<size_t>(lines), timetable.m_lines.size());
  EXPECT_EQ(400u, timetable.m_stations.size());
  EXPECT_EQ("", CheckTimetableInvariants(timetable));
}

TEST(TimetableFaults, LargeFileReadInPiecesGivesTheStoreOfOnePass) {
  // A large file is read on helper threads, piece by piece; a pipe, of unknown size, on one.
  const std::string text = LargeTimetable();
  CTempDir dir;
  CTimetable fromFile, fromPipe, fromBytes;
  ASSERT_EQ("", fromFile.Load(dir.Write("large.xml", text)));
  ASSERT_EQ("", LoadThroughPipe(fromPipe, text, 1 << 16));
  ASSERT_EQ("", fromBytes.LoadFromBytes(text.data(), text.size()));
  EXPECT_EQ("", CheckTimetableInvariants(fromFile));
  ExpectSameStore(fromPipe, fromFile);
  ExpectSameStore(fromPipe, fromBytes);
  EXPECT_EQ(60000u, fromFile.m_lines[fromFile.m_lineIndex.at("Long")].stops.size());
}

// Where no thread can be started, a large load does the steps it shares with helper threads on
// the loading thread alone, and gives the store, route patterns included, of a load with them.
TEST(TimetableFaults, LargeFileLoadsWhereNoThreadCanBeStarted) {
  auto loadWithoutThreads = [] {
    // 30,000 runs of 10 stops over 2,000 stations: enough stops for every parallel step.
    std::string text = "<JizdniRady>\n";
    char line[96];
    for (int run = 0; run < 30000; ++run) {
      text.append(line, static_cast<size_t>(std::snprintf(line, sizeof line, "<Linka cislo=\"R%d\">\n", run % 7000)));
      for (int stop = 0; stop < 10; ++stop) {
        const int minute = (run * 7 + stop * 4) % 1440;
        text.append(line, static_cast<size_t>(std::snprintf(line, sizeof line,
                                                            "<Stanice prijezd=\"%d:%02d\" odjezd=\"%d:%02d\">S%d</Stanice>\n",
                                                            minute / 60, minute % 60, minute / 60, minute % 60,
                                                            (run % 200) * 10 + stop)));
      }
      text += "</Linka>\n";
    }
    text += "</JizdniRady>\n";
    CTempDir dir;
    const std::string path = dir.Write("large.xml", text);
    CTimetable withThreads;
    if (withThreads.Load(path) != "") _exit(10);
    // Every thread started from here on asks for a stack larger than the address space.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, size_t{1} << 52) != 0 ||
        pthread_setattr_default_np(&attributes) != 0) {
      _exit(11);
    }
    try {
      std::thread([] {}).join();
      _exit(12);
    } catch (const std::system_error&) {
    }
    CTimetable alone;
    if (alone.Load(path) != "") _exit(1);
    const CDatedPatterns& a = withThreads.m_datedPatterns;
    const CDatedPatterns& b = alone.m_datedPatterns;
    const bool samePatterns = a.patterns.size() == b.patterns.size() && a.stops == b.stops && a.runLines == b.runLines &&
                              a.departures == b.departures && a.boardStart == b.boardStart && a.arrivals == b.arrivals;
    if (alone.m_stationNames != withThreads.m_stationNames || alone.m_lineNames != withThreads.m_lineNames ||
        alone.m_stations.size() != withThreads.m_stations.size() || !samePatterns || a.patterns.empty()) {
      _exit(2);
    }
    _exit(0);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(loadWithoutThreads(), testing::ExitedWithCode(0), "")
      << "1: the load without threads failed, 2: its store differs, 10-12: the test's own steps failed";
}

TEST(TimetableFaults, LargeFileNamesTheFirstBadLineWhereverItStands) {
  const std::string good = LargeTimetable();
  auto rowOf = [](const std::string& text, size_t at) { return std::to_string(1 + std::count(text.begin(), text.begin() + at, '\n')); };
  const std::string row = "\xF8\xE1" "dek ";
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  std::vector<Case> cases;
  for (size_t at : {good.size() / 3, good.size() - 100}) {
    const size_t lineStart = good.find('\n', at) + 1;
    std::string text = good;
    text.insert(lineStart, "<Stanice odjezd=\"1:60\" >S\n<Stanice prijezd=\"x\">T\n");
    cases.push_back({"bad stop", text, row + rowOf(text, lineStart) + ": nelze p\xF8" "e\xE8\xEDst zast\xE1vku"});
  }
  // 3 MB of lines that fit no pattern before the first stop: the header comes too late.
  std::string late(3 << 20, ' ');
  for (size_t at = 70; at < late.size(); at += 71) late[at] = '\n';
  late += "<Stanice odjezd=\"1:00\">S\n" + good;
  cases.push_back({"stop before the first header", late, row + rowOf(late, late.size() - good.size() - 1) + ": zast\xE1vka p\xF8" "ed prvn\xED linkou"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTempDir dir;
    CTimetable fromFile, fromPipe, fromBytes;
    EXPECT_EQ(c.error, fromFile.Load(dir.Write("bad.xml", c.text)));
    EXPECT_EQ(c.error, LoadThroughPipe(fromPipe, c.text, 1 << 16));
    EXPECT_EQ(c.error, fromBytes.LoadFromBytes(c.text.data(), c.text.size()));
    ExpectEmpty(fromFile);
    ExpectEmpty(fromBytes);
  }
}

TEST(TimetableFaults, LineOfMoreStopsThanTheStoreHoldsIsReported) {
  // The stops of both headers of L count together.
  auto file = [](int stops) {
    std::string text = "<Linka cislo=\"L\">\n";
    for (int stop = 0; stop < stops; ++stop) {
      if (stop == stops / 2) text += "<Linka cislo=\"M\">\n<Stanice odjezd=\"0:01\">B\n<Linka cislo=\"L\">\n";
      text += "<Stanice odjezd=\"0:00\">A" + std::to_string(stop % 3) + "\n";
    }
    return text;
  };
  CTempDir dir;
  CTimetable most;
  ASSERT_EQ("", most.Load(dir.Write("most.xml", file(static_cast<int>(kMaxStopsPerLine)))));
  EXPECT_EQ(kMaxStopsPerLine, most.m_lines[0].stops.size());
  EXPECT_EQ("", CheckTimetableInvariants(most));
  CTimetable tooMany;
  EXPECT_EQ("Nedostatek pam\xECti pro j\xEDzdn\xED \xF8\xE1" "dy!", tooMany.Load(dir.Write("more.xml", file(static_cast<int>(kMaxStopsPerLine) + 1))));
  ExpectEmpty(tooMany);
}

TEST(TimetableFaults, BinaryBytesGiveAnErrorOrASoundStore) {
  // Pure noise, and noise built of the reader's own tokens, which gets much further into it.
  const std::vector<std::string> tokens = {
      "<Linka cislo=\"", "<Stanice", " ", "prijezd=\"", "odjezd=\"", "\"", ":", ">", "<", "</Stanice>",
      "<Poznamka>", "\n", "\r\n", "\r", std::string(1, '\0'), "\x1A", "-", "+", "7", "59", "99999999999", "\t",
      "A", "\xC8" "ern\xE1", "\xFF", "\x80"};
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::string bytes;
    if (seed % 3 == 0) {
      bytes.resize(1 << 20);
      for (char& c : bytes) c = static_cast<char>(random());
    } else {
      while (bytes.size() < 200000) bytes += tokens[random() % tokens.size()];
    }
    CTempDir dir;
    CTimetable timetable;
    std::string error = timetable.Load(dir.Write("noise.xml", bytes));
    ExpectErrorOrSoundStore(timetable, error);
    CTimetable fromBytes;
    EXPECT_EQ(error, fromBytes.LoadFromBytes(bytes.data(), bytes.size()));
  }
}

TEST(TimetableFaults, OneLineOf200Megabytes) {
  // A header followed by 200 MB without a line end: the line loads, the rest of it is ignored.
  CTempDir dir;
  const std::string path = (dir.path() / "huge.xml").string();
  {
    std::ofstream file(path, std::ios::binary);
    file << "<Linka cislo=\"A\">";
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 200; ++i) file << chunk;
    ASSERT_TRUE(file.good());
  }
  CTimetable timetable;
  ASSERT_EQ("", timetable.Load(path));
  EXPECT_EQ((std::vector<std::string>{"A"}), timetable.m_lineNames);
  EXPECT_TRUE(timetable.m_stationNames.empty());
  EXPECT_TRUE(timetable.m_lines[0].stops.empty());
}

TEST(TimetableFaults, MemoryExhaustionIsReportedNotThrown) {
#ifdef KAVOLSEK_SANITIZED
  GTEST_SKIP() << "the sanitizers' own address space does not fit under a limit";
#else
  CTempDir dir;
  // A sparse file of 64 GB: its bytes cannot all be held at once.
  const std::string sparse = (dir.path() / "sparse.xml").string();
  int fd = open(sparse.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ftruncate(fd, off_t{64} << 30));
  close(fd);
  // 100 MB of six million distinct stations: the file fits, the store built from it does not.
  const std::string crowded = (dir.path() / "crowded.xml").string();
  {
    std::ofstream file(crowded, std::ios::binary);
    file << "<Linka cislo=\"A\">\n";
    char line[32];
    for (int station = 0; station < 6000000; ++station) {
      file.write(line, std::snprintf(line, sizeof line, "<Stanice>%07d\n", station));
    }
    ASSERT_TRUE(file.good());
  }
  ExpectOutOfMemoryUnderLimit({sparse, crowded}, "1: the sparse file, 2: the crowded file, 10: no limit");
#endif
}

}  // namespace

// The parallel steps of a load: memory running out on the helper thread reaches the loader as
// an exception of its own thread (and so the out-of-memory text), and one on the calling thread
// waits for the helper to end instead of ending the program.
TEST(CHelperThread, AFailureOnEitherThreadReachesTheCaller) {
  bool ownRan = false;
  EXPECT_THROW(
      {
        CHelperThread helper([] { throw std::bad_alloc(); });
        ownRan = true;
        helper.Join();
      },
      std::bad_alloc);
  EXPECT_TRUE(ownRan);
  std::atomic<bool> helperEnded{false};
  EXPECT_THROW(
      {
        CHelperThread helper([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          helperEnded = true;
        });
        throw std::bad_alloc();
      },
      std::bad_alloc);
  EXPECT_TRUE(helperEnded);
}
