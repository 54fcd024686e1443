// timetable/timetable.cpp
#include "timetable/timetable.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "timetable/minutes.h"
#include "timetable/piece_reader.h"
#include "timetable/run_together.h"
#include "timetable/texts.h"

namespace {

constexpr char kCtrlZ = 26;
// The file is read in pieces of about this size; only a line longer than a piece makes a buffer
// grow (to hold that line whole).
constexpr size_t kPieceBytes = size_t{1} << 20;
// Inputs from this size on are read two pieces at a time: one on the loading thread, one on a
// helper thread. (One helper: the machine has two cores, and every helper thread keeps a little
// of its heap after the load.)
constexpr size_t kParallelFromBytes = size_t{8} << 20;
constexpr int kHelperThreads = 1;
// From this many names (of the first reader) on, the station names are sorted on a helper thread.
constexpr size_t kParallelNamesFrom = 4096;
// From this many stops on, half the lines get theirs copied on a helper thread.
constexpr size_t kParallelStopsFrom = 100000;
// From this many departures on, half the stations get theirs on a helper thread.
constexpr size_t kParallelDeparturesFrom = 100000;
// Stations with this many departures or more are sorted by radix, fewer by insertion.
constexpr size_t kRadixSortFrom = 32;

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

// Reads the pieces handed to it, on a helper thread when it has one and the calling thread
// otherwise, and keeps their records in file order. It also lends out the buffers the file
// is read into: a buffer comes back once its piece is read.
class CPiecePool {
 public:
  CPiecePool(int helpers, int buffers) : m_capacity(buffers, kPieceBytes) {
    for (int buffer = 0; buffer < buffers; ++buffer) {
      m_buffers.emplace_back(new char[kPieceBytes + 1]);  // + 1: room for a last line's LF
      m_free.push_back(buffer);
    }
    m_readers.resize(static_cast<size_t>(helpers) + 1);  // before any helper reads them
    try {
      for (int helper = 1; helper <= helpers; ++helper) m_threads.emplace_back([this, helper] { Work(helper); });
    } catch (const std::system_error&) {
      // No more threads: those started do the work, or the calling thread alone.
    }
  }
  CPiecePool(const CPiecePool&) = delete;
  CPiecePool& operator=(const CPiecePool&) = delete;
  ~CPiecePool() { Finish(); }

  // Hands over the whole lines in [begin, end) (see CPieceReader::Read); `buffer` (or -1) holds
  // them and is given back once they are read.
  void Submit(const char* begin, const char* end, bool keepCr, int buffer) {
    std::unique_lock lock(m_mutex);
    m_pieces.push_back(std::make_unique<PieceRecords>());
    Task task{m_pieces.back().get(), begin, end, keepCr, buffer};
    // While a piece waits for a helper, the calling thread reads this one itself.
    if (m_threads.empty() || !m_tasks.empty()) {
      lock.unlock();
      Run(0, task);
      return;
    }
    m_tasks.push_back(task);
    m_changed.notify_all();
  }

  // A free buffer, waiting for one if need be.
  int AcquireBuffer() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_free.empty(); });
    int buffer = m_free.front();
    m_free.pop_front();
    return buffer;
  }
  void ReleaseBuffer(int buffer) {
    std::lock_guard lock(m_mutex);
    m_free.push_back(buffer);
    m_changed.notify_all();
  }
  char* Buffer(int buffer) { return m_buffers[buffer].get(); }
  size_t Capacity(int buffer) const { return m_capacity[buffer]; }
  // Grows `buffer` (held by the caller) to `capacity`, keeping its first `keep` bytes.
  void Grow(int buffer, size_t capacity, size_t keep) {
    std::unique_ptr<char[]> bigger(new char[capacity + 1]);
    std::memcpy(bigger.get(), m_buffers[buffer].get(), keep);
    m_buffers[buffer] = std::move(bigger);
    m_capacity[buffer] = capacity;
  }

  // True once a piece was malformed or ran out of memory: the pieces after it are not needed.
  bool Failed() {
    std::lock_guard lock(m_mutex);
    return m_failed;
  }

  // Waits until every piece handed over is read, and ends the helpers.
  void Finish() {
    {
      std::lock_guard lock(m_mutex);
      m_ending = true;
      m_changed.notify_all();
    }
    for (std::thread& thread : m_threads) thread.join();
    m_threads.clear();
  }

  void ReleaseBuffers() {
    m_buffers.clear();
    m_capacity.clear();
  }

  std::vector<std::unique_ptr<PieceRecords>> m_pieces;  // in file order
  std::vector<CPieceReader> m_readers;                  // [0] the calling thread's, then one per helper

 private:
  struct Task {
    PieceRecords* records;
    const char* begin;
    const char* end;
    bool keepCr;
    int buffer;
  };

  void Work(int reader) {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_changed.wait(lock, [&] { return !m_tasks.empty() || m_ending; });
      if (m_tasks.empty()) return;
      Task task = m_tasks.front();
      m_tasks.pop_front();
      lock.unlock();
      Run(reader, task);
      lock.lock();
    }
  }

  void Run(int reader, const Task& task) {
    task.records->reader = reader;
    try {
      m_readers[reader].Read(task.begin, task.end, task.keepCr, *task.records);
    } catch (...) {  // memory exhaustion: nothing else is thrown
      task.records->outOfMemory = true;
    }
    std::lock_guard lock(m_mutex);
    if (task.buffer >= 0) m_free.push_back(task.buffer);
    m_failed = m_failed || task.records->errorLine != 0 || task.records->outOfMemory;
    m_changed.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Task> m_tasks;
  std::deque<int> m_free;
  std::vector<std::unique_ptr<char[]>> m_buffers;
  std::vector<size_t> m_capacity;
  std::vector<std::thread> m_threads;
  bool m_ending = false;
  bool m_failed = false;
};

std::string LineError(const char* format, long lineNumber) {
  char text[256];
  std::snprintf(text, sizeof text, format, lineNumber);
  return text;
}

// The first failure of the file, in file order: a malformed line, a stop or note before the first
// line header, memory exhaustion (thrown). "" when every piece read well.
std::string FirstFailure(const std::vector<std::unique_ptr<PieceRecords>>& pieces) {
  long linesBefore = 0;
  bool headerSeen = false;
  for (const auto& piece : pieces) {
    if (piece->orphanLine != 0 && !headerSeen) return LineError(piece->orphanText, linesBefore + piece->orphanLine);
    if (piece->errorLine != 0) return LineError(piece->errorText, linesBefore + piece->errorLine);
    if (piece->outOfMemory) throw std::bad_alloc();
    headerSeen = headerSeen || !piece->runs.empty();
    linesBefore += piece->lines;
  }
  return "";
}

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
    sorted[i] = names[order[i].second];  // a copy: the piece readers' heaps are left empty
  }
  names = std::move(sorted);
  index.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) index.emplace(names[i], static_cast<int32_t>(i));
  return newPosition;
}

// Sorts one station's departures by minute, keeping the order of equal minutes (line order,
// then stop order, as they were made): by insertion when they are few, else by the low and then
// the high six bits of the minute, each pass stable.
// `scratch` holds at least as many departures.
void SortByMinute(std::vector<Departure>& departures, std::vector<Departure>& scratch) {
  if (departures.size() < kRadixSortFrom) {
    for (size_t i = 1; i < departures.size(); ++i) {
      const Departure moving = departures[i];
      size_t at = i;
      for (; at > 0 && departures[at - 1].minute > moving.minute; --at) departures[at] = departures[at - 1];
      departures[at] = moving;
    }
    return;
  }
  // Both digits' counts in one look at the departures.
  uint32_t low[65] = {}, high[65] = {};
  for (const Departure& departure : departures) {
    ++low[(departure.minute & 63) + 1];
    ++high[(departure.minute >> 6) + 1];
  }
  for (int digit = 0; digit < 64; ++digit) {
    low[digit + 1] += low[digit];
    high[digit + 1] += high[digit];
  }
  static_assert(kMinutesPerDay <= 64 * 64);
  for (const Departure& departure : departures) scratch[low[departure.minute & 63]++] = departure;
  for (size_t k = 0; k < departures.size(); ++k) departures[high[scratch[k].minute >> 6]++] = scratch[k];
}

// Makes the departures of the lines from `firstLine` to before `lastLine` in line order and stop
// order, writing each station's at `next[station]` onward in its (already sized) record.
// `seenInLine` and `firstStopInLine` are the caller's, sized by station, so that a helper thread
// allocates next to nothing.
void MakeDepartures(CTimetable& timetable, size_t firstLine, size_t lastLine, std::vector<uint32_t>& next,
                    std::vector<uint32_t>& seenInLine, std::vector<uint32_t>& firstStopInLine) {
  // The boarding stop is the first stop of the line at the same station leaving at the same
  // minute of day. A station met for the first time in a line is its own boarding stop; only a
  // station that a line calls at again needs the map of (station, minute) to first stop.
  std::unordered_map<uint64_t, uint32_t> firstStopAtMinute;
  for (size_t lineIndex = firstLine; lineIndex < lastLine; ++lineIndex) {
    const std::vector<Stop>& stops = timetable.m_lines[lineIndex].stops;
    if (!firstStopAtMinute.empty()) firstStopAtMinute.clear();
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
        const uint32_t firstStop = firstStopInLine[stop.station];
        firstStopAtMinute.emplace(key(firstStop), firstStop);
        boarding = firstStopAtMinute.emplace(key(boarding), boarding).first->second;
      }
      timetable.m_stations[stop.station].departures[next[stop.station]++] = {static_cast<int32_t>(lineIndex), minute,
                                                                               static_cast<uint16_t>(boarding)};
    }
  }
}

// Runs `work(first, last)` for [0, split) here and for [split, count) on a helper thread when
// `parallel` (and a thread can be had), else for all of [0, count) here.
template <typename Work>
void RunInTwo(bool parallel, size_t split, size_t count, Work&& work) {
  if (!parallel || split >= count) {
    work(size_t{0}, count);
    return;
  }
  RunTogether(true, [&] { work(split, count); }, [&] { work(size_t{0}, split); });
}

// The first position at which `weight` summed from the start reaches half its total.
template <typename Weight>
size_t HalfWay(size_t count, size_t total, Weight&& weight) {
  size_t before = 0;
  for (size_t at = 0; at < count; ++at) {
    if (before * 2 >= total) return at;
    before += weight(at);
  }
  return count;
}

// One departure per stop that has a departure time, in the record of its station, sorted by
// minute. Every record gets its exact size first; the departures of the first half of the lines
// are made here and those of the second half on a helper, each at its own place in the records;
// then the stations are sorted, half of them on a helper.
void BuildDepartures(CTimetable& timetable) {
  const size_t stationCount = timetable.m_stationNames.size();
  const size_t lineCount = timetable.m_lines.size();
  size_t totalStops = 0;
  for (const LineRecord& line : timetable.m_lines) totalStops += line.stops.size();
  const size_t lineSplit = HalfWay(lineCount, totalStops, [&](size_t line) { return timetable.m_lines[line].stops.size(); });
  // Departures of each station from the first half of the lines, then from all of them.
  std::vector<uint32_t> firstHalf(stationCount), departureCount(stationCount);
  for (size_t line = 0; line < lineCount; ++line) {
    if (line == lineSplit) firstHalf = departureCount;
    for (const Stop& stop : timetable.m_lines[line].stops) departureCount[stop.station] += stop.departure >= 0;
  }
  if (lineSplit == lineCount) firstHalf = departureCount;
  timetable.m_stations.resize(stationCount);
  size_t total = 0;
  uint32_t most = 0;
  for (size_t station = 0; station < stationCount; ++station) {
    timetable.m_stations[station].departures.resize(departureCount[station]);
    total += departureCount[station];
    most = std::max(most, departureCount[station]);
  }
  const bool parallel = total >= kParallelDeparturesFrom;
  {
    std::vector<uint32_t> next(stationCount);  // the first half writes from the start
    std::vector<uint32_t> seen(stationCount, UINT32_MAX), helperSeen(stationCount, UINT32_MAX);
    std::vector<uint32_t> firstStop(stationCount), helperFirstStop(stationCount);
    RunInTwo(parallel, lineSplit, lineCount, [&](size_t first, size_t last) {
      if (first == 0) {
        MakeDepartures(timetable, first, last, next, seen, firstStop);
      } else {
        MakeDepartures(timetable, first, last, firstHalf, helperSeen, helperFirstStop);
      }
    });
  }
  const size_t stationSplit = HalfWay(stationCount, total, [&](size_t station) { return departureCount[station]; });
  std::vector<Departure> scratch(most), helperScratch(most);
  RunInTwo(parallel, stationSplit, stationCount, [&](size_t first, size_t last) {
    std::vector<Departure>& mine = first == 0 ? scratch : helperScratch;
    for (size_t station = first; station < last; ++station) SortByMinute(timetable.m_stations[station].departures, mine);
  });
}

// Makes the store from the records of every piece. The names of all readers go into the first
// reader's tables, are sorted, and every record moves once to its final place.
// Returns "" or the text for a line that has more stops than the store has room for.
std::string BuildStore(CPiecePool& pool, CTimetable& timetable) {
  std::vector<CPieceReader>& readers = pool.m_readers;
  // Each reader's name positions in the store. The station names and the line names are settled
  // at once, the station names on a helper thread.
  std::vector<std::vector<int32_t>> stationOf(readers.size()), lineOf(readers.size());
  auto settle = [&](CNameTable CPieceReader::*table, std::vector<std::string>& names, CNameIndex& index,
                    std::vector<std::vector<int32_t>>& positionOf) {
    // The names of every reader go into the first reader's table, then are sorted.
    CNameTable& all = readers[0].*table;
    positionOf[0].resize(all.names().size());
    std::iota(positionOf[0].begin(), positionOf[0].end(), 0);
    for (size_t reader = 1; reader < readers.size(); ++reader) {
      for (const std::string& name : (readers[reader].*table).names()) positionOf[reader].push_back(all.Enter(name));
    }
    std::vector<int32_t> position = SortNames(all.names(), index);
    names = std::move(all.names());
    for (auto& positions : positionOf) {
      for (int32_t& at : positions) at = position[at];
    }
  };
  auto settleStations = [&] {
    settle(&CPieceReader::m_stations, timetable.m_stationNames, timetable.m_stationIndex, stationOf);
  };
  const bool parallel = readers[0].m_lines.names().size() + readers[0].m_stations.names().size() >= kParallelNamesFrom;
  RunTogether(parallel, settleStations, [&] {
    settle(&CPieceReader::m_lines, timetable.m_lineNames, timetable.m_lineIndex, lineOf);
  });
  readers.clear();

  // Every line's stops and notes, each array of its exact size: counted, then filled.
  const size_t lineCount = timetable.m_lineNames.size();
  std::vector<uint32_t> stopCount(lineCount), noteCount(lineCount);
  // Stops before a piece's first header continue the line current at the piece's start.
  auto forEachRun = [&](auto&& visit) {
    int32_t line = -1;
    for (const auto& piece : pool.m_pieces) {
      uint32_t from = 0;
      for (const RunRecord& run : piece->runs) {
        if (run.firstStop > from) visit(line, *piece, from, run.firstStop);
        line = lineOf[piece->reader][run.line];
        from = run.firstStop;
      }
      if (piece->stops.size() > from) visit(line, *piece, from, static_cast<uint32_t>(piece->stops.size()));
    }
  };
  // Notes likewise.
  auto forEachNote = [&](auto&& visit) {
    int32_t line = -1;
    for (const auto& piece : pool.m_pieces) {
      for (const NoteRecord& note : piece->notes) visit(note.line >= 0 ? lineOf[piece->reader][note.line] : line, note);
      if (!piece->runs.empty()) line = lineOf[piece->reader][piece->runs.back().line];
    }
  };
  size_t totalStops = 0;
  forEachRun([&](int32_t line, const PieceRecords&, uint32_t from, uint32_t to) {
    stopCount[line] += to - from;
    totalStops += to - from;
  });
  if (std::any_of(stopCount.begin(), stopCount.end(), [](uint32_t count) { return count > kMaxStopsPerLine; })) {
    return timetable_texts::kOutOfMemory;
  }
  forEachNote([&](int32_t line, const NoteRecord&) { ++noteCount[line]; });
  timetable.m_lines.resize(lineCount);
  for (size_t line = 0; line < lineCount; ++line) {
    timetable.m_lines[line].stops.reserve(stopCount[line]);
    timetable.m_lines[line].notes.reserve(noteCount[line]);
  }
  stopCount = std::vector<uint32_t>();
  noteCount = std::vector<uint32_t>();
  // The stops of the first half of the lines are copied here, the others on a helper thread when
  // there are many (the arrays are reserved already, so the helper allocates nothing).
  auto copyStops = [&](int32_t firstLine, int32_t lastLine) {
    forEachRun([&](int32_t line, const PieceRecords& piece, uint32_t from, uint32_t to) {
      if (line < firstLine || line >= lastLine) return;
      const std::vector<int32_t>& stationIndex = stationOf[piece.reader];
      std::vector<Stop>& stops = timetable.m_lines[line].stops;
      for (uint32_t at = from; at < to; ++at) {
        Stop stop = piece.stops[at];
        stop.station = stationIndex[stop.station];
        stops.push_back(stop);
      }
    });
  };
  const size_t split = HalfWay(lineCount, totalStops, [&](size_t line) { return timetable.m_lines[line].stops.capacity(); });
  RunInTwo(totalStops >= kParallelStopsFrom, split, lineCount, [&](size_t first, size_t last) {
    copyStops(static_cast<int32_t>(first), static_cast<int32_t>(last));
  });
  forEachNote([&](int32_t line, const NoteRecord& note) { timetable.m_lines[line].notes.push_back(note.text); });  // copied, as names are
  pool.m_pieces.clear();
  BuildDepartures(timetable);
  return "";
}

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

void CTimetable::FinishLoad() {
  if (m_calendar.Dated()) {
    m_datedPatterns.Build(*this);
  } else {
    m_patterns.Build(*this);
  }
}

// The file is read in pieces into a few buffers: a piece's whole lines are read where they lie,
// the unfinished line at its end moves to the next buffer to be completed there. A buffer grows
// only while a single line fills it. Reading (not mapping) keeps a file that another program
// cuts short harmless: it only gives fewer bytes.
std::string CTimetable::Load(const std::string& path) {
  std::string error;
  try {
    CFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
      return timetable_texts::kCannotOpen + path + "!";
    }
    const bool parallel = S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) >= kParallelFromBytes;
    CPiecePool pool(parallel ? kHelperThreads : 0, parallel ? 4 : 2);
    bool readError = false;
    int buffer = pool.AcquireBuffer();
    size_t held = 0;  // bytes of `buffer` not yet handed over: whole lines and an unfinished one
    size_t lines = 0;  // of them, the whole lines
    for (bool ended = false; !ended && !pool.Failed();) {
      if (held == pool.Capacity(buffer)) pool.Grow(buffer, held * 2, held);
      char* const fresh = pool.Buffer(buffer) + held;
      ssize_t got = read(file.get(), fresh, pool.Capacity(buffer) - held);
      if (got < 0) {
        if (errno == EINTR) continue;
        readError = true;
        break;
      }
      auto count = static_cast<size_t>(got);
      if (const void* ctrlZ = std::memchr(fresh, kCtrlZ, count)) {
        count = static_cast<size_t>(static_cast<const char*>(ctrlZ) - fresh);
        ended = true;
      }
      ended = ended || got == 0;
      if (const void* lastLf = memrchr(fresh, '\n', count)) lines = static_cast<size_t>(static_cast<const char*>(lastLf) + 1 - pool.Buffer(buffer));
      held += count;
      // Small reads (a pipe) gather until the buffer is half full.
      if (lines == 0 || (!ended && held < pool.Capacity(buffer) / 2)) continue;
      const int next = pool.AcquireBuffer();
      if (pool.Capacity(next) < held - lines) pool.Grow(next, pool.Capacity(buffer), 0);
      std::memcpy(pool.Buffer(next), pool.Buffer(buffer) + lines, held - lines);
      pool.Submit(pool.Buffer(buffer), pool.Buffer(buffer) + lines, false, buffer);
      buffer = next;
      held -= lines;
      lines = 0;
    }
    if (held > 0 && !readError && !pool.Failed()) {
      pool.Buffer(buffer)[held] = '\n';
      pool.Submit(pool.Buffer(buffer), pool.Buffer(buffer) + held + 1, true, buffer);
    } else {
      pool.ReleaseBuffer(buffer);
    }
    pool.Finish();
    pool.ReleaseBuffers();
    if (readError) {
      error = timetable_texts::kCannotRead + path + "!";
    } else {
      error = FirstFailure(pool.m_pieces);
    }
    if (error.empty()) {
      error = BuildStore(pool, *this);
      if (error.empty()) FinishLoad();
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
    const void* lastLf = size > 0 ? memrchr(data, '\n', size) : nullptr;
    const char* const linesEnd = lastLf != nullptr ? static_cast<const char*>(lastLf) + 1 : data;
    const std::string lastLine = std::string(linesEnd, data + size) + '\n';  // outlives the pool's readers
    CPiecePool pool(size >= kParallelFromBytes ? kHelperThreads : 0, 0);
    for (const char* piece = data; piece < linesEnd && !pool.Failed();) {
      const char* pieceEnd = linesEnd;
      if (static_cast<size_t>(linesEnd - piece) > kPieceBytes) {
        pieceEnd = static_cast<const char*>(std::memchr(piece + kPieceBytes - 1, '\n', static_cast<size_t>(linesEnd - piece) - kPieceBytes + 1)) + 1;
      }
      pool.Submit(piece, pieceEnd, false, -1);
      piece = pieceEnd;
    }
    if (linesEnd < data + size && !pool.Failed()) pool.Submit(lastLine.data(), lastLine.data() + lastLine.size(), true, -1);
    pool.Finish();
    error = FirstFailure(pool.m_pieces);
    if (error.empty()) {
      error = BuildStore(pool, *this);
      if (error.empty()) FinishLoad();
    }
  } catch (const std::bad_alloc&) {
    error = timetable_texts::kOutOfMemory;
  }
  if (!error.empty()) Clear();
  ReleaseFreeMemory();
  return error;
}
