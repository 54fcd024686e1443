// server/server_thread.h
#pragma once

#include <cstddef>
#include <string>

#include "server/server_control.h"
#include "server/status_target.h"
#include "server/timetable_slot.h"

// What start-up hands to the server thread: the configured port and timetable path.
struct ServerParams {
  int port = 80;
  std::string timetablePath;  // Windows-1250 bytes, handed to the file system unchanged
  // The pause before the first notification, which gives a front end time to show its window.
  int startDelayMilliseconds = 500;
  // Answers that slow readers have not taken yet may hold this much memory together. An answer
  // counts from the moment it goes to a worker, with the memory it is expected to need (learnt
  // from the answers before it), then with what it holds once built, until it is sent or given
  // up. A request whose answer finds no room waits, a few seconds at most, then gets 503. Small
  // answers (a few connections, the page) have room of their own beyond this, a quarter of it,
  // that big ones never take, and the station list and errors never wait. The limit is one for
  // the whole server, whichever event loop an answer is in; an answer being sent counts the bytes
  // the client has still to read (and what has been sent of a piece until it is let go of), and
  // no more big answers are built at once than there are workers. All memory
  // of answers is then at most this and the quarter, plus what the big answers being built (one
  // per worker) need beyond their estimates (bodies built once for all answers, such as the
  // station list, are not counted: they exist once).
  size_t pendingAnswerBytes = size_t{256} << 20;
  std::string bindAddress = "";  // an IPv4 address to listen on; empty: every local address
  // A request head must be complete this long after the connection was accepted.
  int requestMilliseconds = 20000;
  // An answer being sent is given up when the client takes no byte of it for this long: the
  // connection is then reset, so that the client never takes the cut answer for a whole one.
  int sendStallMilliseconds = 30000;
  // On a stop, answers already asked for are finished for this long at most (see
  // CServerControl::Stop); what is still being sent after it is reset.
  int stopDrainMilliseconds = 10000;
  // Told when a reload of the timetable starts and ends (a service manager may track reloads).
  ReloadHooks reloadHooks{};
  // How the stations of a GTFS timetable are joined by walks.
  GtfsOptions gtfs{};
  // JSON answers carry "Access-Control-Allow-Origin: *", so that a web page served from anywhere
  // may read them; false leaves it out, and browsers then keep them from pages of other origins.
  bool allowAnyOrigin = true;
};

// The server's life, on a thread of its own: waits params.startDelayMilliseconds, loads the
// timetable, listens on the port, hides the status window and serves connections until
// accepting fails for good or `control` stops it. Every stage is reported through `status`; a failed
// load or listen, event loops that cannot be made (before the start line is logged), a
// failure that ends serving and serving that ends without a stop end in NotifyFatal; a failure while serving one connection is only
// logged. Returns 0.
int ServerThreadProc(ServerParams params, CStatusTarget& status, CServerControl& control);
