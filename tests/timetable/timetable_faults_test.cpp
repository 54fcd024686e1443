// tests/timetable/timetable_faults_test.cpp
//
// Files that misbehave: read errors after opening, files cut short or removed while they are
// read, binary bytes, one enormous line. Load must answer with a text or a sound store, never
// crash, and leave the store empty whenever it reports a failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_files.h"
#include "tests/timetable/timetable_invariants.h"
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

}  // namespace
