// shell/common/server_runner.h
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "server/server_thread.h"
#include "server/status_target.h"

// The server of a front end on a thread of its own, owned: StopAndWait ends it, and once it has
// returned no thread of the server (the server thread, its event loops, its workers) is left, so
// nothing calls the status target any more (a reload that the stop left behind, see
// CTimetableReloader, goes on alone and calls nothing). After StopAndWait a runner may start a new
// server (the desktop does after a failed start). Start, StopAndWait and the destructor belong to
// one thread, the front end's own; another thread may use Control() up to the runner's second
// start.
class CServerRunner {
 public:
  // How often StopAndWait runs its `whileWaiting`.
  static constexpr std::chrono::milliseconds kWaitStep{5};

  CServerRunner() = default;
  // Stops the server and waits for it, without running anything meanwhile: call StopAndWait first
  // where the server's notifications need the owner's thread.
  ~CServerRunner();
  CServerRunner(const CServerRunner&) = delete;
  CServerRunner& operator=(const CServerRunner&) = delete;

  // Starts ServerThreadProc with `params`, reporting through `status`, which must outlive the
  // server. A server started before is stopped and waited for first, and the new one gets a
  // control of its own.
  void Start(ServerParams params, CStatusTarget& status);

  // Asks the server to stop and returns once its threads have ended. Runs `whileWaiting` every
  // kWaitStep meanwhile: a front end whose notifications block until its own thread has carried
  // them out (the desktop's do) runs them there, so that a server thread blocked in one can end.
  // Returns at once when the server never started or has been waited for already.
  void StopAndWait(const std::function<void()>& whileWaiting = nullptr);

  // The control of the server started last (before any start: of the first one): the port it
  // listens on, whether it has ended.
  const CServerControl& Control() const { return *m_control; }

 private:
  std::unique_ptr<CServerControl> m_control = std::make_unique<CServerControl>();
  std::thread m_thread;
  bool m_started = false;
};
