// server/connection.h
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "server/answer_channel.h"
#include "server/request.h"
#include "server/status_target.h"

struct LoadedTimetable;

// One accepted connection whose request head has been read, handed to a worker. The worker owns
// the record and the socket from then on.
struct ConnectionParams {
  int socket = -1;
  // The timetable and prepared bodies this request is answered from, taken when it was handed
  // over; held until the answer is built, so a reload meanwhile frees it only afterwards.
  std::shared_ptr<const LoadedTimetable> timetable;
  CStatusTarget* status = nullptr;
  std::string requestLine;
  std::chrono::steady_clock::time_point opened;  // when the connection was accepted
};

// What a worker hands back with the socket: the part of the answer that the socket did not
// take at once, from byte `sent` of piece `piece` on. When nothing is left, the sending side is
// already shut down.
struct AnswerRest {
  int socket = -1;
  std::vector<AnswerPiece> pieces;
  size_t piece = 0;
  size_t sent = 0;

  bool Done() const {
    for (size_t i = piece; i < pieces.size(); ++i) {
      if (pieces[i].Bytes().size() > (i == piece ? sent : 0)) return false;
    }
    return true;
  }
  // The memory that the answer holds of its own (prepared bodies exist once, whoever sends them).
  size_t Memory() const {
    size_t bytes = 0;
    for (const AnswerPiece& text : pieces) bytes += text.owned.capacity();
    return bytes;
  }
};

// Once the worker has handed an answer over, the rest of it must be sent within this time,
// however slowly the client reads; then the connection gives up on it.
inline constexpr int kSendDeadlineSeconds = 30;

// Sends from `rest.sent` on without waiting and advances it; false when the connection failed.
bool SendWithoutWaiting(AnswerRest& rest);

// Answers the request: builds the whole answer in memory (so a slow reader never holds the
// worker), gives the socket what it takes at once, then logs the end and sends NotifyIdle.
// Returns the socket, still open, with what is left of the answer, so that the caller can send
// the rest as the client reads and then drain what the client sent unread before closing it:
// closing with unread input makes the stack send a reset, which can destroy the answer in flight.
AnswerRest ConnectionThreadProc(ConnectionParams& params);
