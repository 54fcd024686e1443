// shell/common/server_runner.cpp
#include "shell/common/server_runner.h"

#include <utility>

CServerRunner::~CServerRunner() { StopAndWait(); }

void CServerRunner::Start(ServerParams params, CStatusTarget& status) {
  // The first start uses the control made with the runner, which another thread may be waiting
  // on already; each further start gets a fresh one.
  if (m_started) {
    StopAndWait();
    m_control = std::make_unique<CServerControl>();
  }
  m_started = true;
  m_thread = std::thread([control = m_control.get(), params = std::move(params), &status] {
    ServerThreadProc(params, status, *control);
  });
}

void CServerRunner::StopAndWait(const std::function<void()>& whileWaiting) {
  if (!m_thread.joinable()) return;
  m_control->Stop();
  // The server thread ends after its event loops and their workers have ended; it may need the
  // owner's thread for a notification on the way.
  while (!m_control->WaitForEnd(kWaitStep)) {
    if (whileWaiting) whileWaiting();
  }
  m_thread.join();
}
