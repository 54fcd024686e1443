// timetable/timetable.cpp
#include "timetable/timetable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <numeric>

#include "timetable/texts.h"

namespace {

// A minute count must fit the 16-bit range of the file format's times.
constexpr int64_t kMaxMinuteCount = 32767;
constexpr int kMinutesPerDay = 1440;
constexpr char kCtrlZ = 26;

// The file's bytes, read whole into memory. Not mapped: a file cut short by another program
// while it is mapped would kill the process with SIGBUS, where reading only gets fewer bytes.
class CFileBytes {
 public:
  // false: could not be opened; `readError` tells a failure after opening.
  bool Open(const std::string& path, bool& readError) {
    readError = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
      close(fd);
      return false;
    }
    size_t capacity = S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) + 1 : kChunkBytes;
    for (;;) {
      if (m_size == capacity) capacity *= 2;
      if (capacity > m_capacity) Grow(capacity);
      ssize_t got = read(fd, m_bytes.get() + m_size, m_capacity - m_size);
      if (got > 0) {
        m_size += static_cast<size_t>(got);
      } else if (got == 0) {
        break;
      } else if (errno != EINTR) {
        readError = true;
        break;
      }
    }
    close(fd);
    return true;
  }

  const char* data() const { return m_bytes.get(); }
  size_t size() const { return m_size; }

 private:
  static constexpr size_t kChunkBytes = 1 << 16;

  void Grow(size_t capacity) {
    std::unique_ptr<char[]> bigger(new char[capacity]);  // left uninitialised: read() fills it
    if (m_size > 0) std::memcpy(bigger.get(), m_bytes.get(), m_size);
    m_bytes = std::move(bigger);
    m_capacity = capacity;
  }

  std::unique_ptr<char[]> m_bytes;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// The white space of sscanf: space, tab, LF, VT, FF, CR.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A cursor over one line of the file. The line ends at `end` or, as for sscanf, at a NUL byte:
// a NUL equals no literal and ends every name.
struct CLineCursor {
  const char* p;
  const char* end;

  void SkipSpace() {
    while (p < end && IsSpace(*p)) ++p;
  }
  bool Literal(std::string_view text) {
    if (static_cast<size_t>(end - p) < text.size() || std::memcmp(p, text.data(), text.size()) != 0) return false;
    p += text.size();
    return true;
  }
  // %d: white space, an optional sign, one or more digits. Values far beyond any minute count
  // saturate instead of overflowing; the caller rejects them.
  bool Integer(int64_t& value) {
    SkipSpace();
    const char* q = p;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
    if (q >= end || *q < '0' || *q > '9') return false;
    int64_t magnitude = 0;
    for (; q < end && *q >= '0' && *q <= '9'; ++q) magnitude = std::min<int64_t>(magnitude * 10 + (*q - '0'), 1 << 30);
    value = negative ? -magnitude : magnitude;
    p = q;
    return true;
  }
  // %[^stop]: one or more bytes up to `stop`, a NUL or the end of the line.
  bool Name(char stop, std::string_view& name) {
    const char* q = p;
    while (q < end && *q != stop && *q != '\0') ++q;
    if (q == p) return false;
    name = std::string_view(p, static_cast<size_t>(q - p));
    p = q;
    return true;
  }
};

enum class TimeResult { kAbsent, kRead, kOutOfRange };

// `attribute="H:MM"`; on anything short of the whole attribute the cursor stays where it was.
TimeResult ReadTime(CLineCursor& cursor, std::string_view attribute, int32_t& minutes) {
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
  minutes = static_cast<int32_t>(count);
  return TimeResult::kRead;
}

std::string LineError(const char* format, long lineNumber) {
  char text[256];
  std::snprintf(text, sizeof text, format, lineNumber);
  return text;
}

// Enters `name` and returns its provisional position.
int32_t EnterName(std::string_view name, std::vector<std::string>& names, CNameIndex& index) {
  auto found = index.find(name);
  if (found != index.end()) return found->second;
  int32_t position = static_cast<int32_t>(names.size());
  names.emplace_back(name);
  index.emplace(names.back(), position);
  return position;
}

// Sorts `names` and renumbers `index` to match; returns the new position of each old one.
std::vector<int32_t> SortNames(std::vector<std::string>& names, CNameIndex& index) {
  std::vector<int32_t> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return names[a] < names[b]; });
  std::vector<int32_t> newPosition(names.size());
  std::vector<std::string> sorted(names.size());
  for (size_t i = 0; i < order.size(); ++i) {
    newPosition[order[i]] = static_cast<int32_t>(i);
    sorted[i] = std::move(names[order[i]]);
  }
  names = std::move(sorted);
  for (auto& entry : index) entry.second = newPosition[entry.second];
  return newPosition;
}

}  // namespace

size_t CNameHash::operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }

int32_t CTimetable::FindStation(std::string_view name) const {
  auto found = m_stationIndex.find(name);
  return found == m_stationIndex.end() ? -1 : found->second;
}

void CTimetable::Clear() { *this = CTimetable(); }

std::string CTimetable::Load(const std::string& path) {
  try {
    CFileBytes file;
    bool readError = false;
    if (!file.Open(path, readError)) return timetable_texts::kCannotOpen + path + "!";
    if (readError) return timetable_texts::kCannotRead + path + "!";
    return LoadFromBytes(file.data(), file.size());
  } catch (const std::bad_alloc&) {
    // A file too large for memory (or whose size lies) is the operator's to read about, not a crash.
    return timetable_texts::kOutOfMemory;
  }
}

std::string CTimetable::LoadFromBytes(const char* data, size_t size) {
  std::string error;
  try {
    error = Parse(data, size);
  } catch (const std::bad_alloc&) {
    error = timetable_texts::kOutOfMemory;
  }
  if (!error.empty()) Clear();
  return error;
}

// One pass over the file collects names with provisional positions and the stops under them;
// then the names are sorted and every record moves to its final index. No record is stored
// twice and the file is read once.
std::string CTimetable::Parse(const char* data, size_t size) {
  if (size == 0) return "";  // also spares memchr a null pointer
  if (const void* ctrlZ = std::memchr(data, kCtrlZ, size)) size = static_cast<size_t>(static_cast<const char*>(ctrlZ) - data);

  std::vector<LineRecord> lines;  // by provisional line position
  int32_t currentLine = -1;
  long lineNumber = 0;
  const char* next = data;
  const char* const fileEnd = data + size;
  while (next < fileEnd) {
    ++lineNumber;
    const char* lineEnd = static_cast<const char*>(std::memchr(next, '\n', static_cast<size_t>(fileEnd - next)));
    CLineCursor cursor{next, lineEnd != nullptr ? lineEnd : fileEnd};
    next = lineEnd != nullptr ? lineEnd + 1 : fileEnd;
    if (lineEnd != nullptr && cursor.end > cursor.p && cursor.end[-1] == '\r') --cursor.end;

    cursor.SkipSpace();
    std::string_view name;
    if (cursor.Literal("<Linka")) {
      cursor.SkipSpace();
      if (!cursor.Literal("cislo=\"") || !cursor.Name('"', name)) return LineError(timetable_texts::kBadHeader, lineNumber);
      currentLine = EnterName(name, m_lineNames, m_lineIndex);
      if (static_cast<size_t>(currentLine) == lines.size()) lines.emplace_back();
    } else if (cursor.Literal("<Stanice")) {
      cursor.SkipSpace();
      Stop stop{-1, -1, -1};
      TimeResult arrival = ReadTime(cursor, "prijezd=\"", stop.arrival);
      if (arrival == TimeResult::kRead) cursor.SkipSpace();
      TimeResult departure = ReadTime(cursor, "odjezd=\"", stop.departure);
      if (!cursor.Literal(">") || !cursor.Name('<', name)) return LineError(timetable_texts::kBadStop, lineNumber);
      if (arrival == TimeResult::kOutOfRange || departure == TimeResult::kOutOfRange) {
        return LineError(timetable_texts::kTimeOutOfRange, lineNumber);
      }
      if (currentLine < 0) return LineError(timetable_texts::kStopBeforeLine, lineNumber);
      stop.station = EnterName(name, m_stationNames, m_stationIndex);
      lines[currentLine].stops.push_back(stop);
    } else if (cursor.Literal("<Poznamka>") && cursor.Name('<', name)) {
      if (currentLine < 0) return LineError(timetable_texts::kNoteBeforeLine, lineNumber);
      lines[currentLine].notes.emplace_back(name);
    }
  }

  std::vector<int32_t> stationPosition = SortNames(m_stationNames, m_stationIndex);
  std::vector<int32_t> linePosition = SortNames(m_lineNames, m_lineIndex);
  m_lines.resize(lines.size());
  for (size_t provisional = 0; provisional < lines.size(); ++provisional) {
    for (Stop& stop : lines[provisional].stops) stop.station = stationPosition[stop.station];
    m_lines[linePosition[provisional]] = std::move(lines[provisional]);
  }

  m_stations.resize(m_stationNames.size());
  std::vector<size_t> departureCount(m_stations.size());
  for (const LineRecord& line : m_lines) {
    for (const Stop& stop : line.stops) departureCount[stop.station] += stop.departure >= 0;
  }
  for (size_t station = 0; station < m_stations.size(); ++station) m_stations[station].departures.reserve(departureCount[station]);
  for (size_t lineIndex = 0; lineIndex < m_lines.size(); ++lineIndex) {
    const std::vector<Stop>& stops = m_lines[lineIndex].stops;
    for (size_t position = 0; position < stops.size(); ++position) {
      const Stop& stop = stops[position];
      if (stop.departure < 0) continue;
      const int32_t minute = stop.departure % kMinutesPerDay;
      // The boarding stop: the first stop of the line here that leaves at this minute of day.
      size_t boarding = 0;
      while (stops[boarding].station != stop.station || stops[boarding].departure < 0 ||
             stops[boarding].departure % kMinutesPerDay != minute) {
        ++boarding;
      }
      m_stations[stop.station].departures.push_back(
          {static_cast<int32_t>(lineIndex), minute, static_cast<int32_t>(boarding)});
    }
  }
  // Equal minutes keep line order, then stop order: the same file always gives the same store.
  for (StationRecord& station : m_stations) {
    std::stable_sort(station.departures.begin(), station.departures.end(),
                     [](const Departure& a, const Departure& b) { return a.minute < b.minute; });
  }
  m_patterns.Build(*this);
  return "";
}
