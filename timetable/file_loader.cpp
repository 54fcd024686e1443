// timetable/file_loader.cpp
//
// The timetable file format into the store. The file is read in pieces of whole lines, two at
// once for a large file (piece_reader.h), into plain records; then the names of every reader are
// merged and sorted, each line's stops and notes move once to their place, and the store is
// finished (departures and route patterns).
#include "timetable/file_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>

#include "timetable/piece_reader.h"
#include "timetable/helper_thread.h"
#include "timetable/store_builder.h"
#include "timetable/texts.h"
#include "timetable/timetable.h"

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
    readers.resize(static_cast<size_t>(helpers) + 1);  // before any helper reads them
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
    pieces.push_back(std::make_unique<PieceRecords>());
    Task task{pieces.back().get(), begin, end, keepCr, buffer};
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

  std::vector<std::unique_ptr<PieceRecords>> pieces;  // in file order
  std::vector<CPieceReader> readers;                  // [0] the calling thread's, then one per helper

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
      readers[reader].Read(task.begin, task.end, task.keepCr, *task.records);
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

// Hands the records of every piece to `builder`. The names of all readers go into the first
// reader's tables, are sorted, and every record moves once to its final place.
// Returns "" or the text for a line that has more stops than the store has room for.
std::string FillBuilder(CPiecePool& pool, CStoreBuilder& builder) {
  std::vector<CPieceReader>& readers = pool.readers;
  // Each reader's name positions in the store. The station names and the line names are settled
  // at once, the station names on a helper thread.
  std::vector<std::vector<int32_t>> stationOf(readers.size()), lineOf(readers.size());
  auto settle = [&](CNameTable CPieceReader::*table, std::vector<std::vector<int32_t>>& positionOf, auto&& add) {
    // The names of every reader go into the first reader's table, then are sorted.
    CNameTable& all = readers[0].*table;
    positionOf[0].resize(all.names().size());
    std::iota(positionOf[0].begin(), positionOf[0].end(), 0);
    for (size_t reader = 1; reader < readers.size(); ++reader) {
      for (const std::string& name : (readers[reader].*table).names()) positionOf[reader].push_back(all.Enter(name));
    }
    const std::vector<int32_t> position = add(std::move(all.names()));
    for (auto& positions : positionOf) {
      for (int32_t& at : positions) at = position[at];
    }
    return position.size();
  };
  auto settleStations = [&] {
    settle(&CPieceReader::stations, stationOf, [&](std::vector<std::string> names) { return builder.AddStations(std::move(names)); });
  };
  size_t lineCount = 0;
  auto settleLines = [&] {
    lineCount = settle(&CPieceReader::lines, lineOf, [&](std::vector<std::string> names) { return builder.AddLines(std::move(names)); });
  };
  if (readers[0].lines.names().size() + readers[0].stations.names().size() >= kParallelNamesFrom) {
    CHelperThread helper(settleStations);
    try {
      settleLines();
    } catch (...) {
      helper.Join();
      throw;
    }
    helper.Join();
  } else {
    settleStations();
    settleLines();
  }
  readers.clear();

  // Every line's stops and notes, each array of its exact size: counted, then filled.
  std::vector<uint32_t> stopCount(lineCount), noteCount(lineCount);
  // Stops before a piece's first header continue the line current at the piece's start.
  auto forEachRun = [&](auto&& visit) {
    int32_t line = -1;
    for (const auto& piece : pool.pieces) {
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
    for (const auto& piece : pool.pieces) {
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
  for (size_t line = 0; line < lineCount; ++line) {
    builder.Line(line).stops.reserve(stopCount[line]);
    builder.Line(line).notes.reserve(noteCount[line]);
  }
  stopCount = std::vector<uint32_t>();
  noteCount = std::vector<uint32_t>();
  // The stops of the first half of the lines are copied here, the others on a helper thread when
  // there are many (the arrays are reserved already, so the helper allocates nothing).
  auto copyStops = [&](int32_t firstLine, int32_t lastLine) {
    forEachRun([&](int32_t line, const PieceRecords& piece, uint32_t from, uint32_t to) {
      if (line < firstLine || line >= lastLine) return;
      const std::vector<int32_t>& stationIndex = stationOf[piece.reader];
      std::vector<Stop>& stops = builder.Line(static_cast<size_t>(line)).stops;
      for (uint32_t at = from; at < to; ++at) {
        Stop stop = piece.stops[at];
        stop.station = stationIndex[stop.station];
        stops.push_back(stop);
      }
    });
  };
  const size_t split = HalfWay(lineCount, totalStops, [&](size_t line) { return builder.Line(line).stops.capacity(); });
  RunInTwo(totalStops >= kParallelStopsFrom, split, lineCount, [&](size_t first, size_t last) {
    copyStops(static_cast<int32_t>(first), static_cast<int32_t>(last));
  });
  forEachNote([&](int32_t line, const NoteRecord& note) { builder.Line(static_cast<size_t>(line)).notes.push_back(note.text); });  // copied, as names are
  pool.pieces.clear();
  return "";
}

// The store made from the records of the pieces read, into `timetable`: "" or the text of the
// file's first failure.
std::string MakeStore(CPiecePool& pool, CTimetable& timetable) {
  std::string error = FirstFailure(pool.pieces);
  if (!error.empty()) return error;
  CStoreBuilder builder;
  error = FillBuilder(pool, builder);
  if (error.empty()) timetable = builder.Finish();
  return error;
}

}  // namespace

// The file is read in pieces into a few buffers: a piece's whole lines are read where they lie,
// the unfinished line at its end moves to the next buffer to be completed there. A buffer grows
// only while a single line fills it. Reading (not mapping) keeps a file that another program
// cuts short harmless: it only gives fewer bytes.
std::string LoadFileFormat(const std::string& path, CTimetable& timetable) {
  CFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (file.get() < 0 || fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
    // A name without its folder says nothing to whoever started the program from a menu: the
    // message names the folder it was looked for in.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return timetable_texts::kCannotOpen + (error ? path : absolute.lexically_normal().string()) + "!";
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
  if (readError) return timetable_texts::kCannotRead + path + "!";
  return MakeStore(pool, timetable);
}

std::string LoadFileFormatBytes(const char* data, size_t size, CTimetable& timetable) {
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
  return MakeStore(pool, timetable);
}
