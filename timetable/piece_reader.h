// timetable/piece_reader.h
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "timetable/timetable.h"

// Reading the lines of a timetable file, a piece of whole lines at a time, into plain records.
// Several readers may read the pieces of one file at once, each on its own thread: a reader's
// names get positions of its own (in the order it first meets them), and the records of a piece
// keep the positions of the reader that read it until the store is built.

// The names met by one reader, each once.
class CNameTable {
 public:
  // The position of `name`, entered now if it is new.
  int32_t Enter(std::string_view name);
  std::vector<std::string>& names() { return m_names; }

 private:
  void Place(uint64_t hash, uint32_t position);
  void Rehash();

  std::vector<std::string> m_names;  // by position
  std::vector<uint64_t> m_slots;     // tag << 32 | position + 1; 0 is free
};

// A line header: the stops that follow it, up to the next header, belong to its line.
struct RunRecord {
  int32_t line;  // the reader's position of the line name
  uint32_t firstStop;
};

struct NoteRecord {
  int32_t line;  // the reader's position of the line name; -1: the line of the run before the piece
  std::string text;
};

// What one piece of whole lines holds, in file order. Line numbers count from 1 at the piece's
// first line.
struct PieceRecords {
  int reader = 0;  // which reader read it: its name tables give the positions below
  std::vector<RunRecord> runs;
  std::vector<Stop> stops;  // stations by the reader's position; those before runs[0] continue
                            // the run before the piece
  std::vector<NoteRecord> notes;
  long lines = 0;                      // lines read
  long orphanLine = 0;                 // the first stop or note line before any header of the piece
  const char* orphanText = nullptr;    // its text, should no header come before the piece
  long errorLine = 0;                  // the first malformed line (reading stopped there), 0: none
  const char* errorText = nullptr;
  bool outOfMemory = false;
};

class CPieceReader {
 public:
  // Reads the whole lines in [begin, end) into `records`; end[-1] is an LF. `keepCr`: the piece
  // is the file's last line, which has no LF of its own (the one after it was put there), so a CR
  // at its end belongs to the line. Stops at the first malformed line.
  void Read(const char* begin, const char* end, bool keepCr, PieceRecords& records);

  CNameTable stations;
  CNameTable lines;

 private:
  int32_t EnterStation(std::string_view name);

  std::vector<int32_t> m_nextStation = std::vector<int32_t>(1, -1);  // by previous station + 1
  int32_t m_previousStation = -1;
};
