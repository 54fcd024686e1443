// server/server_thread.cpp
#include "server/server_thread.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "server/event_loop.h"
#include "server/request.h"
#include "server/server_socket.h"
#include "server/texts.h"
#include "timetable/timetable.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace server_texts;

// Event loops, each on a thread of its own with its own connections and workers, so that the
// work of accepting, reading and sending spreads over the cores as the answers' work does.
constexpr int kEventLoops = 2;

}  // namespace

namespace {

// Whether the texts of `timetable` read as UTF-8 with letters beyond ASCII: valid UTF-8 with at
// least one multi-byte sequence, which Czech text in Windows-1250 practically never is.
bool LooksLikeUtf8(const CTimetable& timetable) {
  bool multiByte = false;
  auto valid = [&](std::string_view text) {
    for (size_t k = 0; k < text.size();) {
      const unsigned char lead = static_cast<unsigned char>(text[k]);
      const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
      if (length == 0 || (length == 2 && lead < 0xC2) || k + length > text.size()) return false;
      for (size_t c = 1; c < length; ++c) {
        if ((static_cast<unsigned char>(text[k + c]) & 0xC0) != 0x80) return false;
      }
      multiByte = multiByte || length > 1;
      k += length;
    }
    return true;
  };
  for (const std::string& name : timetable.m_stationNames) {
    if (!valid(name)) return false;
  }
  for (const std::string& name : timetable.m_lineNames) {
    if (!valid(name)) return false;
  }
  for (const LineRecord& line : timetable.m_lines) {
    for (const std::string& note : line.notes) {
      if (!valid(note)) return false;
    }
  }
  return multiByte;
}

// What the timetable holds, and a warning where it cannot be what the operator meant.
void ReportWhatWasLoaded(const CTimetable& timetable, CStatusTarget& status) {
  size_t stops = 0;
  for (const LineRecord& line : timetable.m_lines) stops += line.stops.size();
  status.NotifyLog(kLoadedCounts + std::to_string(timetable.m_stations.size()) + kLoadedStations +
                   std::to_string(timetable.m_lines.size()) + kLoadedLines + std::to_string(stops) + kLoadedStops);
  if (timetable.m_stations.empty()) status.NotifyLog(kNoStation);
  if (LooksLikeUtf8(timetable)) status.NotifyLog(kLooksLikeUtf8);
}

int RunServer(const ServerParams& params, CStatusTarget& status, CServerControl& control) {
  if (control.WaitForStop(std::chrono::milliseconds(params.startDelayMilliseconds))) return 0;
  Clock::time_point start = Clock::now();
  status.NotifyLog(kInitialising);
  status.NotifyLog(kLoading + params.timetablePath + ".");
  // The timetable lives until the last worker has finished with it.
  std::unique_ptr<CTimetable> timetable;
  std::string error;
  try {
    timetable = std::make_unique<CTimetable>();
    error = timetable->Load(params.timetablePath);
  } catch (const std::exception& exception) {
    error = exception.what();  // out of memory while loading
  } catch (...) {
    error = kUnknownError;
  }
  if (!error.empty()) {
    status.NotifyFatal(kCannotLoad + error);
    return 0;
  }
  auto loadMilliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  status.NotifyLog(kLoaded + std::to_string(loadMilliseconds) + " ms].");
  ReportWhatWasLoaded(*timetable, status);

  CServerSocket listener;
  if (!listener.Listen(params.port, params.bindAddress)) {
    status.NotifyFatal(kCannotListen);
    return 0;
  }
  int port = listener.BoundPort();
  // Every thread exists before the server says it is started; the loops wait for that line.
  const PreparedBodies prepared = PrepareBodies(*timetable);
  // The loops share the limits: connections and the memory of answers waiting for slow readers.
  EventLoopLimits limits;
  limits.capacity = std::max(1, ConnectionCapacity() / kEventLoops);
  limits.pendingAnswerBytes = params.pendingAnswerBytes / kEventLoops;
  limits.requestTime = std::chrono::milliseconds(params.requestMilliseconds);
  limits.sendStallTime = std::chrono::milliseconds(params.sendStallMilliseconds);
  std::vector<std::unique_ptr<CEventLoop>> loops;
  for (int i = 0; i < kEventLoops; ++i) {
    auto loop = std::make_unique<CEventLoop>(listener, *timetable, prepared, status, control, limits);
    if (!loop->Start()) {
      // No epoll set or no eventfd (the process is out of file descriptors or memory).
      status.NotifyFatal(kCannotPrepare);
      return 0;
    }
    loops.push_back(std::move(loop));
  }
  // The server thread runs the first loop, a thread of its own each further one. When any loop
  // ends (a stop, accepting failed for good, or an exception), all end; an exception is raised
  // again here once every loop has ended, so no loop outlives the timetable.
  std::latch started(1);
  std::vector<std::thread> threads;
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto runLoop = [&](size_t index) {
    try {
      loops[index]->Run();
    } catch (...) {
      std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
    }
    for (auto& loop : loops) loop->Interrupt();
  };
  for (size_t index = 1; index < loops.size(); ++index) {
    try {
      threads.emplace_back([&, index] {
        started.wait();
        runLoop(index);
      });
    } catch (const std::system_error&) {
      break;  // serve with the loops that run
    }
  }
  try {
    status.NotifyLog(kStarted + std::to_string(port) + ".");
    status.NotifyHide();
    control.SetListening(port);
  } catch (...) {
    failure = std::current_exception();  // no loop runs yet: they wait for `started`
    for (auto& loop : loops) loop->Interrupt();
  }
  const bool startFailed = failure != nullptr;
  started.count_down();
  if (!loops.empty() && !startFailed) runLoop(0);
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  return 0;
}

}  // namespace

int ServerThreadProc(ServerParams params, CStatusTarget& status, CServerControl& control) {
  try {
    RunServer(params, status, control);
  } catch (...) {
    // Out of memory while starting, or a failure that ended serving: the server cannot go on,
    // and says so (a failed load has been reported as such already).
    try {
      std::string what = kUnknownError;
      try {
        throw;
      } catch (const std::exception& exception) {
        what = exception.what();
      } catch (...) {
      }
      status.NotifyFatal(kCannotGoOn + what);
    } catch (...) {
    }
  }
  control.SetEnded();
  return 0;
}

int ServerThreadProc(ServerParams params, CStatusTarget& status) {
  CServerControl control;
  return ServerThreadProc(std::move(params), status, control);
}
