// server/server_thread.cpp
#include "server/server_thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "server/event_loop.h"
#include "server/failure_text.h"
#include "server/request.h"
#include "server/server_socket.h"
#include "server/texts.h"
#include "server/timetable_slot.h"
#include "server/validity_watch.h"
#include "timetable/timetable.h"

namespace {

using namespace server_texts;

// Event loops, each on a thread of its own with its own connections and workers, so that the
// work of accepting, reading and sending spreads over the cores as the answers' work does.
constexpr int kEventLoops = 2;

// The fatal text of a failed listen: which port and why, from the errno of the failed call
// (0 when Listen refused the port or the address itself).
std::string CannotListenText(const ServerParams& params, int error) {
  const std::string port = kPort + std::to_string(params.port);
  std::string reason;
  if (params.port < 0 || params.port > 65535) {
    reason = port + kPortOutOfRange;
  } else if (error == EADDRINUSE) {
    reason = port + kPortInUse;
  } else if (error == EACCES || error == EPERM) {
    reason = port + kPortNeedsPrivileges;
  } else if (error == EADDRNOTAVAIL) {
    reason = kAddress + params.bindAddress + kAddressNotHere;
  } else if (error != 0) {
    reason = port + ": " + std::generic_category().message(error);
  } else {
    reason = port + ".";
  }
  return std::string(kCannotListen) + " " + reason;
}

int RunServer(const ServerParams& params, CStatusTarget& status, CServerControl& control) {
  if (control.WaitForStop(std::chrono::milliseconds(params.startDelayMilliseconds))) return 0;
  status.NotifyLog(kInitialising);
  status.NotifyLog(kLoading + params.timetablePath + ".");
  // Asks for a reload made until now are answered by this load, which reads the file anyway.
  CTimetableSlot& timetable = control.Timetable();
  timetable.ForgetReloadRequests();
  std::unique_ptr<LoadedTimetable> loaded;
  std::string error;
  try {
    loaded = LoadTimetableFile(params.timetablePath, params.gtfs, status, error);
  } catch (...) {
    error = CurrentFailureText();  // out of memory while loading
  }
  if (!loaded) {
    status.NotifyFatal(kCannotLoad + error);
    return 0;
  }
  timetable.Publish(std::move(loaded));
  // Declared before the loops and the reloader, so it runs after they have ended: the server
  // lets go of its timetable when it stops serving.
  struct CUnpublish {
    CTimetableSlot& slot;
    ~CUnpublish() { slot.Publish(nullptr); }
  } unpublish{timetable};

  CServerSocket listener;
  errno = 0;
  if (!listener.Listen(params.port, params.bindAddress)) {
    status.NotifyFatal(CannotListenText(params, errno));
    return 0;
  }
  int port = listener.BoundPort();
  // Every thread exists before the server says it is started; the loops wait for that line.
  // The loops share the connections allowed, an equal part each, and the memory of answers
  // waiting for slow readers, as one budget.
  EventLoopLimits limits;
  limits.capacity = std::max(1, ConnectionCapacity() / kEventLoops);
  limits.requestTime = std::chrono::milliseconds(params.requestMilliseconds);
  limits.sendStallTime = std::chrono::milliseconds(params.sendStallMilliseconds);
  limits.stopDrainTime = std::chrono::milliseconds(std::max(0, params.stopDrainMilliseconds));
  limits.allowAnyOrigin = params.allowAnyOrigin;
  // One limit of the memory of answers for the whole server, whichever loop an answer is in.
  EventLoopShared shared(params.pendingAnswerBytes, kEventLoops);
  std::vector<std::unique_ptr<CEventLoop>> loops;
  for (int i = 0; i < kEventLoops; ++i) {
    auto loop = std::make_unique<CEventLoop>(listener, timetable, status, control, limits, shared,
                                             static_cast<size_t>(i));
    if (!loop->Start()) {
      // No epoll set or no eventfd (the process is out of file descriptors or memory).
      status.NotifyFatal(kCannotPrepare);
      return 0;
    }
    loops.push_back(std::move(loop));
  }
  for (auto& loop : loops) shared.loops.push_back(loop.get());
  // The server thread runs the first loop, a thread of its own each further one. When any loop
  // ends for another reason than a stop (accepting failed for good, or an exception), all end
  // at once; on a stop each finishes its own answers. An exception is raised again here once
  // every loop has ended, so no loop outlives the timetable.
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
    bool failed;
    {
      std::lock_guard lock(failureMutex);
      failed = failure != nullptr;
    }
    if (failed || !control.StopRequested()) {
      for (auto& loop : loops) loop->Interrupt();
    }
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
  // Reloads start once the server has said that it serves. When serving ends, a load in
  // progress is waited for only briefly, then left to end by itself (see CTimetableReloader):
  // a stop never waits for a file system that does not answer.
  std::optional<CTimetableReloader> reloader;
  try {
    status.NotifyLog(kStarted + std::to_string(port) + ".");
    status.NotifyHide();
    control.SetListening(port);
    reloader.emplace(params.timetablePath, params.gtfs, timetable, status, params.reloadHooks);
  } catch (...) {
    failure = std::current_exception();  // no loop runs yet: they wait for `started`
    for (auto& loop : loops) loop->Interrupt();
  }
  const bool startFailed = failure != nullptr;
  // While serving, each minute: has a new day begun where the timetable runs, outside its days?
  std::mutex watchMutex;
  std::condition_variable watchWake;
  bool serving = true;
  std::thread watchThread;
  if (!startFailed) {
    try {
      watchThread = std::thread([&] {
        CValidityWatch watch(timetable, status);
        std::unique_lock lock(watchMutex);
        do {
          lock.unlock();
          watch.Check(static_cast<int64_t>(std::time(nullptr)) / 60);
          lock.lock();
        } while (!watchWake.wait_for(lock, std::chrono::minutes(1), [&] { return !serving; }));
      });
    } catch (const std::system_error&) {
      // no thread to spare: the load's report has said it once
    }
  }
  started.count_down();
  if (!loops.empty() && !startFailed) runLoop(0);
  for (std::thread& thread : threads) thread.join();
  if (watchThread.joinable()) {
    {
      std::lock_guard lock(watchMutex);
      serving = false;
    }
    watchWake.notify_all();
    watchThread.join();
  }
  if (failure) std::rethrow_exception(failure);
  // Serving ends by itself only when the listening socket or the wait for events failed for
  // good: the server can do nothing more, and says so rather than stand there silent.
  if (!startFailed && !control.StopRequested()) status.NotifyFatal(kCannotGoOn + std::string(kSocketFailed));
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
      status.NotifyFatal(kCannotGoOn + CurrentFailureText());
    } catch (...) {
    }
  }
  control.SetEnded();
  return 0;
}
