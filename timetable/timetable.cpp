// timetable/timetable.cpp
#include "timetable/timetable.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "timetable/texts.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// A minute count must fit the 16-bit range of the file format's times.
constexpr int64_t kMaxMinuteCount = 32767;
constexpr int kMinutesPerDay = 1440;
constexpr char kCtrlZ = 26;
// The file is read in pieces of this size into one reused buffer; only a line longer than a
// piece makes the buffer grow (to hold that line whole).
constexpr size_t kPieceBytes = size_t{1} << 20;
// Stations with more departures than this are sorted by counting, fewer by insertion.
constexpr size_t kCountingSortFrom = 64;

// Closes a descriptor once, however the reading ends.
class CFileDescriptor {
 public:
  explicit CFileDescriptor(int fd) : m_fd(fd) {}
  CFileDescriptor(const CFileDescriptor&) = delete;
  CFileDescriptor& operator=(const CFileDescriptor&) = delete;
  ~CFileDescriptor() {
    if (m_fd >= 0) close(m_fd);
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// The first byte from `p` on that is `stop`, a NUL or an LF. One of them stands before `limit`.
const char* FindNameEnd(const char* p, const char* limit, char stop) {
#ifdef __SSE2__
  const __m128i stops = _mm_set1_epi8(stop);
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  for (; limit - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, stops), _mm_cmpeq_epi8(bytes, lf)),
                                      _mm_cmpeq_epi8(bytes, zero));
    if (const int mask = _mm_movemask_epi8(hits)) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (*p != stop && *p != '\0' && *p != '\n') ++p;
  return p;
}

// The LF that ends the line at `p`; one stands before `limit`.
const char* FindLineEnd(const char* p, const char* limit) {
#ifdef __SSE2__
  // Most lines end a few bytes after their name: one look at 16 bytes before a call.
  if (limit - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')))) {
      return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
  }
#endif
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(limit - p)));
}

// A cursor over one line of the file. Every line handed to it ends in an LF, which no step reads
// past: the LF equals no literal, is no digit, ends every name and stops the skipping of white
// space (as the end of the line does for sscanf). A NUL byte equals no literal and ends every
// name. A CR right before the line's LF belongs to no name; `keepCr` is set for a last line that
// has no LF of its own (the LF after it is only a sentinel). `limit` is the end of the bytes that
// may be read, at or after the LF.
struct CLineCursor {
  const char* p;
  const char* limit;
  bool keepCr;

  // The white space of sscanf (space, tab, VT, FF, CR) except the line's LF.
  void SkipSpace() {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r' && *p != '\n')) ++p;
  }
  // Compares byte by byte, so a mismatch at the LF stops the comparison there.
  template <size_t N>
  bool Literal(const char (&text)[N]) {
    for (size_t i = 0; i + 1 < N; ++i) {
      if (p[i] != text[i]) return false;
    }
    p += N - 1;
    return true;
  }
  // %d: white space, an optional sign, one or more digits. Values far beyond any minute count
  // saturate instead of overflowing; the caller rejects them.
  bool Integer(int64_t& value) {
    SkipSpace();
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (*q < '0' || *q > '9') return false;
    int64_t magnitude = 0;
    for (; *q >= '0' && *q <= '9'; ++q) magnitude = std::min<int64_t>(magnitude * 10 + (*q - '0'), 1 << 30);
    value = negative ? -magnitude : magnitude;
    p = q;
    return true;
  }
  // %[^stop]: one or more bytes up to `stop`, a NUL or the end of the line.
  bool Name(char stop, std::string_view& name) {
    const char* q = FindNameEnd(p, limit, stop);
    const char* end = q;
    if (*q == '\n' && !keepCr && end > p && end[-1] == '\r') --end;
    if (end == p) return false;
    name = std::string_view(p, static_cast<size_t>(end - p));
    p = q;
    return true;
  }
};

enum class TimeResult { kAbsent, kRead, kOutOfRange };

// `attribute="H:MM"`; on anything short of the whole attribute the cursor stays where it was.
template <size_t N>
TimeResult ReadTime(CLineCursor& cursor, const char (&attribute)[N], int16_t& minutes) {
  CLineCursor probe = cursor;
  int64_t hours = 0;
  int64_t mins = 0;
  if (!probe.Literal(attribute) || !probe.Integer(hours) || !probe.Literal(":") || !probe.Integer(mins) ||
      !probe.Literal("\"")) {
    return TimeResult::kAbsent;
  }
  cursor = probe;
  int64_t count = hours * 60 + mins;
  if (hours < 0 || mins < 0 || count > kMaxMinuteCount) return TimeResult::kOutOfRange;
  minutes = static_cast<int16_t>(count);
  return TimeResult::kRead;
}

std::string LineError(const char* format, long lineNumber) {
  char text[256];
  std::snprintf(text, sizeof text, format, lineNumber);
  return text;
}

uint64_t Load64(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// A quick hash for short names; only the load's own table uses it.
uint64_t HashName(std::string_view name) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  uint64_t hash = name.size() * kMultiplier;
  const char* p = name.data();
  size_t left = name.size();
  for (; left >= 8; left -= 8, p += 8) hash = (hash ^ Load64(p)) * kMultiplier, hash ^= hash >> 29;
  uint64_t tail = 0;
  for (size_t i = 0; i < left; ++i) tail |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  hash = (hash ^ tail) * kMultiplier;
  return hash ^ (hash >> 32);
}

// The names met so far, each once, by provisional position (the order of first appearance).
class CNameTable {
 public:
  int32_t Enter(std::string_view name) {
    if (m_names.size() * 2 >= m_slots.size()) Rehash();
    const uint64_t hash = HashName(name);
    const uint32_t tag = static_cast<uint32_t>(hash >> 32);
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const uint64_t entry = m_slots[slot];
      if (entry == 0) break;
      if (static_cast<uint32_t>(entry >> 32) == tag) {
        const auto position = static_cast<uint32_t>(entry) - 1;
        if (m_names[position] == name) return static_cast<int32_t>(position);
      }
    }
    const auto position = static_cast<int32_t>(m_names.size());
    m_names.emplace_back(name);
    Place(tag, hash, static_cast<uint32_t>(position));
    return position;
  }

  std::vector<std::string>& names() { return m_names; }

 private:
  void Place(uint32_t tag, uint64_t hash, uint32_t position) {
    const size_t mask = m_slots.size() - 1;
    size_t slot = hash & mask;
    while (m_slots[slot] != 0) slot = (slot + 1) & mask;
    m_slots[slot] = uint64_t{tag} << 32 | (position + 1);
  }
  void Rehash() {
    m_slots.assign(std::max<size_t>(1024, m_slots.size() * 2), 0);
    for (size_t position = 0; position < m_names.size(); ++position) {
      const uint64_t hash = HashName(m_names[position]);
      Place(static_cast<uint32_t>(hash >> 32), hash, static_cast<uint32_t>(position));
    }
  }

  std::vector<std::string> m_names;
  std::vector<uint64_t> m_slots;  // tag << 32 | position + 1; 0 is free
};

// The first eight bytes of a name as a number that orders as the bytes do. Names hold no NUL,
// so the zeros after a short name order it before every longer name it begins.
uint64_t OrderPrefix(const std::string& name) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, name.data(), std::min<size_t>(name.size(), 8));
  uint64_t prefix = 0;
  for (unsigned char byte : bytes) prefix = prefix << 8 | byte;
  return prefix;
}

// Sorts `names` (strcmp order), fills `index` to match and returns the new position of each
// provisional one.
std::vector<int32_t> SortNames(std::vector<std::string>& names, CNameIndex& index) {
  std::vector<std::pair<uint64_t, int32_t>> order(names.size());
  for (size_t i = 0; i < names.size(); ++i) order[i] = {OrderPrefix(names[i]), static_cast<int32_t>(i)};
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return names[a.second] < names[b.second];
  });
  std::vector<int32_t> newPosition(names.size());
  std::vector<std::string> sorted(names.size());
  for (size_t i = 0; i < order.size(); ++i) {
    newPosition[order[i].second] = static_cast<int32_t>(i);
    sorted[i] = std::move(names[order[i].second]);
  }
  names = std::move(sorted);
  index.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) index.emplace(names[i], static_cast<int32_t>(i));
  return newPosition;
}

// Sorts one station's departures by minute, keeping the order of equal minutes.
void SortByMinute(std::vector<Departure>& departures, std::vector<Departure>& scratch, std::vector<uint32_t>& counts) {
  if (departures.size() < kCountingSortFrom) {
    for (size_t i = 1; i < departures.size(); ++i) {
      const Departure moving = departures[i];
      size_t at = i;
      for (; at > 0 && departures[at - 1].minute > moving.minute; --at) departures[at] = departures[at - 1];
      departures[at] = moving;
    }
    return;
  }
  counts.assign(kMinutesPerDay + 1, 0);
  for (const Departure& departure : departures) ++counts[departure.minute + 1];
  for (int minute = 0; minute < kMinutesPerDay; ++minute) counts[minute + 1] += counts[minute];
  scratch.resize(departures.size());
  for (const Departure& departure : departures) scratch[counts[departure.minute]++] = departure;
  std::copy(scratch.begin(), scratch.end(), departures.begin());
}

// Reads the lines of a timetable file, handed over in any number of pieces of whole lines, and
// then builds the store. The records collected keep provisional name positions until the names
// are sorted; every record is then moved once to its final place.
class CTimetableReader {
 public:
  // Reads the whole lines in [begin, end); end[-1] is an LF. False, with error() set, on the first
  // malformed line.
  bool ReadLines(const char* begin, const char* end) {
    const char* line = begin;
    while (line < end) {
      CLineCursor cursor{line, end, false};
      if (!ReadLine(cursor)) return false;
      line = FindLineEnd(cursor.p, end) + 1;
    }
    return true;
  }

  // Reads a last line of `size` bytes that has no LF of its own; the caller has put one after it.
  bool ReadLastLine(const char* text, size_t size) {
    CLineCursor cursor{text, text + size + 1, true};
    return ReadLine(cursor);
  }

  const std::string& error() const { return m_error; }

  // Moves what was read into `timetable`, which is empty.
  void Build(CTimetable& timetable) {
    std::vector<int32_t> stationPosition = SortNames(m_stations.names(), timetable.m_stationIndex);
    timetable.m_stationNames = std::move(m_stations.names());
    std::vector<int32_t> linePosition = SortNames(m_lines.names(), timetable.m_lineIndex);
    timetable.m_lineNames = std::move(m_lines.names());
    m_stations = CNameTable();
    m_lines = CNameTable();
    BuildLines(timetable, stationPosition, linePosition);
    BuildDepartures(timetable);
  }

 private:
  // Stops and notes in file order; each header opens a run that belongs to its line.
  struct Run {
    int32_t line;  // provisional position
    uint32_t firstStop;
  };
  struct Note {
    int32_t line;  // provisional position
    std::string text;
  };

  bool ReadLine(CLineCursor& cursor) {
    ++m_lineNumber;
    cursor.SkipSpace();
    std::string_view name;
    if (cursor.Literal("<Linka")) {
      cursor.SkipSpace();
      if (!cursor.Literal("cislo=\"") || !cursor.Name('"', name)) return Fail(timetable_texts::kBadHeader);
      m_runs.push_back({m_lines.Enter(name), static_cast<uint32_t>(m_stops.size())});
      m_previousStation = -1;
    } else if (cursor.Literal("<Stanice")) {
      cursor.SkipSpace();
      Stop stop{-1, -1, -1};
      TimeResult arrival = ReadTime(cursor, "prijezd=\"", stop.arrival);
      if (arrival != TimeResult::kAbsent) cursor.SkipSpace();
      TimeResult departure = ReadTime(cursor, "odjezd=\"", stop.departure);
      if (!cursor.Literal(">") || !cursor.Name('<', name)) return Fail(timetable_texts::kBadStop);
      if (arrival == TimeResult::kOutOfRange || departure == TimeResult::kOutOfRange) {
        return Fail(timetable_texts::kTimeOutOfRange);
      }
      if (m_runs.empty()) return Fail(timetable_texts::kStopBeforeLine);
      if (m_stops.size() >= UINT32_MAX) throw std::bad_alloc();
      stop.station = EnterStation(name);
      m_stops.push_back(stop);
    } else if (cursor.Literal("<Poznamka>") && cursor.Name('<', name)) {
      if (m_runs.empty()) return Fail(timetable_texts::kNoteBeforeLine);
      m_notes.push_back({m_runs.back().line, std::string(name)});
    }
    return true;
  }

  // A run mostly calls at the stations of the run before it, in the same order: the station that
  // followed the previous stop's station last time is tried before the table.
  int32_t EnterStation(std::string_view name) {
    const auto after = static_cast<size_t>(m_previousStation + 1);  // 0: the first stop of a run
    const int32_t guess = m_nextStation[after];
    if (guess >= 0 && m_stations.names()[guess] == name) return m_previousStation = guess;
    const int32_t station = m_stations.Enter(name);
    if (m_nextStation.size() <= m_stations.names().size()) m_nextStation.resize(m_stations.names().size() * 2 + 1, -1);
    m_nextStation[after] = station;
    return m_previousStation = station;
  }

  bool Fail(const char* format) {
    m_error = LineError(format, m_lineNumber);
    return false;
  }

  // Gives every line its stops (stations renumbered) and notes, each array of its exact size.
  void BuildLines(CTimetable& timetable, const std::vector<int32_t>& stationPosition,
                  const std::vector<int32_t>& linePosition) {
    const size_t lineCount = timetable.m_lineNames.size();
    std::vector<uint32_t> stopCount(lineCount);
    for (size_t run = 0; run < m_runs.size(); ++run) {
      stopCount[linePosition[m_runs[run].line]] += RunEnd(run) - m_runs[run].firstStop;
    }
    std::vector<uint32_t> noteCount(lineCount);
    for (const Note& note : m_notes) ++noteCount[linePosition[note.line]];
    timetable.m_lines.resize(lineCount);
    for (size_t line = 0; line < lineCount; ++line) {
      timetable.m_lines[line].stops.reserve(stopCount[line]);
      timetable.m_lines[line].notes.reserve(noteCount[line]);
    }
    for (size_t run = 0; run < m_runs.size(); ++run) {
      std::vector<Stop>& stops = timetable.m_lines[linePosition[m_runs[run].line]].stops;
      for (uint32_t at = m_runs[run].firstStop; at < RunEnd(run); ++at) {
        Stop stop = m_stops[at];
        stop.station = stationPosition[stop.station];
        stops.push_back(stop);
      }
    }
    for (Note& note : m_notes) timetable.m_lines[linePosition[note.line]].notes.push_back(std::move(note.text));
    m_stops = std::vector<Stop>();
    m_runs = std::vector<Run>();
    m_notes = std::vector<Note>();
  }

  uint32_t RunEnd(size_t run) const {
    return run + 1 < m_runs.size() ? m_runs[run + 1].firstStop : static_cast<uint32_t>(m_stops.size());
  }

  // One departure per stop that has a departure time, in the record of its station; made in line
  // order and stop order, then sorted by minute with equal minutes kept in that order.
  static void BuildDepartures(CTimetable& timetable) {
    const size_t stationCount = timetable.m_stationNames.size();
    std::vector<uint32_t> departureCount(stationCount);
    for (const LineRecord& line : timetable.m_lines) {
      for (const Stop& stop : line.stops) departureCount[stop.station] += stop.departure >= 0;
    }
    timetable.m_stations.resize(stationCount);
    for (size_t station = 0; station < stationCount; ++station) {
      timetable.m_stations[station].departures.reserve(departureCount[station]);
    }
    departureCount = std::vector<uint32_t>();

    // The boarding stop is the first stop of the line at the same station leaving at the same
    // minute of day. A station met for the first time in a line is its own boarding stop; only a
    // station that a line calls at again needs the map of (station, minute) to first stop.
    std::vector<uint32_t> seenInLine(stationCount, UINT32_MAX);  // line index that last called there
    std::vector<uint32_t> firstStopInLine(stationCount);
    std::unordered_map<uint64_t, uint32_t> firstStopAtMinute;
    for (size_t lineIndex = 0; lineIndex < timetable.m_lines.size(); ++lineIndex) {
      const std::vector<Stop>& stops = timetable.m_lines[lineIndex].stops;
      firstStopAtMinute.clear();
      for (size_t position = 0; position < stops.size(); ++position) {
        const Stop& stop = stops[position];
        if (stop.departure < 0) continue;
        const auto minute = static_cast<int16_t>(stop.departure % kMinutesPerDay);
        auto boarding = static_cast<uint32_t>(position);
        if (seenInLine[stop.station] != lineIndex) {
          seenInLine[stop.station] = static_cast<uint32_t>(lineIndex);
          firstStopInLine[stop.station] = boarding;
        } else {
          auto key = [&](uint32_t at) { return uint64_t(stop.station) << 16 | uint64_t(stops[at].departure % kMinutesPerDay); };
          const uint32_t first = firstStopInLine[stop.station];
          firstStopAtMinute.emplace(key(first), first);
          boarding = firstStopAtMinute.emplace(key(boarding), boarding).first->second;
        }
        timetable.m_stations[stop.station].departures.push_back(
            {static_cast<int32_t>(lineIndex), minute, static_cast<Departure::StopPosition>(boarding)});
      }
    }
    std::vector<Departure> scratch;
    std::vector<uint32_t> counts;
    for (StationRecord& station : timetable.m_stations) SortByMinute(station.departures, scratch, counts);
  }

  CNameTable m_stations;
  CNameTable m_lines;
  std::vector<int32_t> m_nextStation = std::vector<int32_t>(1, -1);  // by previous station + 1
  int32_t m_previousStation = -1;
  std::vector<Stop> m_stops;  // station by provisional position
  std::vector<Run> m_runs;
  std::vector<Note> m_notes;
  long m_lineNumber = 0;
  std::string m_error;
};

// Hands the heap's free pages back to the system, so that what stays resident is the store.
void ReleaseFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace

size_t CNameHash::operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }

int32_t CTimetable::FindStation(std::string_view name) const {
  auto found = m_stationIndex.find(name);
  return found == m_stationIndex.end() ? -1 : found->second;
}

void CTimetable::Clear() { *this = CTimetable(); }

void CTimetable::FinishLoad() {}

// The file is read in pieces into one buffer: a piece's whole lines are read where they lie, the
// unfinished line at its end moves to the front to be completed by the next piece. The buffer
// grows only while a single line fills it. Reading (not mapping) keeps a file that another
// program cuts short harmless: it only gives fewer bytes.
std::string CTimetable::Load(const std::string& path) {
  std::string error;
  try {
    CFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
      return timetable_texts::kCannotOpen + path + "!";
    }
    CTimetableReader reader;
    size_t capacity = kPieceBytes;
    std::unique_ptr<char[]> buffer(new char[capacity + 1]);  // + 1: room for the last line's sentinel LF
    size_t held = 0;  // bytes of an unfinished line at the front
    for (bool ended = false; !ended;) {
      if (held == capacity) {
        std::unique_ptr<char[]> bigger(new char[capacity * 2 + 1]);
        std::memcpy(bigger.get(), buffer.get(), held);
        buffer = std::move(bigger);
        capacity *= 2;
      }
      char* const fresh = buffer.get() + held;
      ssize_t got = read(file.get(), fresh, capacity - held);
      if (got < 0) {
        if (errno == EINTR) continue;
        return timetable_texts::kCannotRead + path + "!";
      }
      auto count = static_cast<size_t>(got);
      if (const void* ctrlZ = std::memchr(fresh, kCtrlZ, count)) {
        count = static_cast<size_t>(static_cast<const char*>(ctrlZ) - fresh);
        ended = true;
      }
      ended = ended || got == 0;
      const void* lastLf = memrchr(fresh, '\n', count);
      if (lastLf == nullptr) {
        held += count;
        continue;
      }
      const char* linesEnd = static_cast<const char*>(lastLf) + 1;
      if (!reader.ReadLines(buffer.get(), linesEnd)) {
        error = reader.error();
        break;
      }
      const size_t rest = static_cast<size_t>(fresh + count - linesEnd);
      std::memmove(buffer.get(), linesEnd, rest);
      held = rest;
    }
    if (error.empty() && held > 0) {
      buffer[held] = '\n';
      if (!reader.ReadLastLine(buffer.get(), held)) error = reader.error();
    }
    buffer.reset();
    if (error.empty()) {
      reader.Build(*this);
      FinishLoad();
    }
  } catch (const std::bad_alloc&) {
    // A file too large for memory is the operator's to read about, not a crash.
    error = timetable_texts::kOutOfMemory;
  }
  if (!error.empty()) Clear();
  ReleaseFreeMemory();
  return error;
}

std::string CTimetable::LoadFromBytes(const char* data, size_t size) {
  std::string error;
  try {
    if (const void* ctrlZ = size > 0 ? std::memchr(data, kCtrlZ, size) : nullptr) {
      size = static_cast<size_t>(static_cast<const char*>(ctrlZ) - data);
    }
    CTimetableReader reader;
    const void* lastLf = size > 0 ? memrchr(data, '\n', size) : nullptr;
    const char* linesEnd = lastLf != nullptr ? static_cast<const char*>(lastLf) + 1 : data;
    if (!reader.ReadLines(data, linesEnd)) {
      error = reader.error();
    } else if (linesEnd < data + size) {
      const std::string lastLine = std::string(linesEnd, data + size) + '\n';
      if (!reader.ReadLastLine(lastLine.data(), lastLine.size() - 1)) error = reader.error();
    }
    if (error.empty()) {
      reader.Build(*this);
      FinishLoad();
    }
  } catch (const std::bad_alloc&) {
    error = timetable_texts::kOutOfMemory;
  }
  if (!error.empty()) Clear();
  ReleaseFreeMemory();
  return error;
}
