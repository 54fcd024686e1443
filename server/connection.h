// server/connection.h
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "server/status_target.h"

class CTimetable;

// One accepted connection whose request head has been read, handed to a worker. The worker owns
// the record and the socket from then on.
struct ConnectionParams {
  int socket = -1;
  const CTimetable* timetable = nullptr;
  CStatusTarget* status = nullptr;
  std::string requestLine;
  std::chrono::steady_clock::time_point opened;  // when the connection was accepted
  const std::atomic<bool>* abort = nullptr;      // set when the server stops: sends end early
};

// No answer takes longer than this to send, however slowly the client reads.
inline constexpr int kSendDeadlineSeconds = 30;

// Answers the request and shuts the sending side of the socket down. Returns the socket, still
// open, so that the caller can drain what the client sent unread before closing it: closing
// with unread input makes the stack send a reset, which can destroy the answer in flight.
int ConnectionThreadProc(ConnectionParams& params);
