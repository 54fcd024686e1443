// server/server_thread_placeholder.cpp
// TEMPORARY: stands in for the server thread until the real one is merged, so that the desktop
// program links and runs. Delete this file (and its line in server/CMakeLists.txt) at the merge.
#include <chrono>
#include <thread>

#include "server/server_thread.h"

int ServerThreadProc(ServerParams /*params*/, CStatusTarget& status) {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Probíhá inicializace serveru.
  status.NotifyLog("Prob\xEDh\xE1 inicializace serveru.");
  status.NotifyHide();
  return 0;
}
