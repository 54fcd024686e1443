// shell/common/server_runner.cpp
#include "shell/common/server_runner.h"

#include <utility>

CServerRunner::~CServerRunner() { StopAndWait(); }

void CServerRunner::Start(ServerParams params, CStatusTarget& status) {
  m_thread = std::thread([this, params = std::move(params), &status] { ServerThreadProc(params, status, m_control); });
}

void CServerRunner::StopAndWait(const std::function<void()>& whileWaiting) {
  if (!m_thread.joinable()) return;
  m_control.Stop();
  // The server thread ends after its event loops and their workers have ended; it may need the
  // owner's thread for a notification on the way.
  while (!m_control.WaitForEnd(kWaitStep)) {
    if (whileWaiting) whileWaiting();
  }
  m_thread.join();
}
