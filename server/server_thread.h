// server/server_thread.h
#pragma once

#include <string>

#include "server/status_target.h"

// What start-up hands to the server thread: the configured port and timetable path.
struct ServerParams {
  int port = 80;
  std::string timetablePath;  // Windows-1250 bytes, handed to the file system unchanged
};

// The server's life, on a thread of its own: waits 500 ms, loads the timetable, listens on the
// port, hides the status window and serves connections until accepting fails. Every stage is
// reported through `status`; a failed load or listen ends in NotifyFatal. Returns 0.
int ServerThreadProc(ServerParams params, CStatusTarget& status);
