// server/answer.h
#pragma once

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "server/answer_channel.h"
#include "server/file_handle.h"
#include "server/long_work.h"
#include "server/request.h"
#include "server/status_target.h"

struct LoadedTimetable;

// The answer path of one connection, once its request head has been read: the answer is built
// whole in memory, the socket gets at once what it takes, and the rest goes back to the event
// loop, which sends it as the client reads.

// One accepted connection whose request head has been read, handed to a worker (or answered on
// the event loop's thread). The record owns the socket.
struct ConnectionParams {
  CFileHandle socket;
  // The timetable and prepared bodies this request is answered from, taken when it was handed
  // over; held until the answer is built, so a reload meanwhile frees it only afterwards.
  std::shared_ptr<const LoadedTimetable> timetable;
  CStatusTarget* status = nullptr;
  ParsedRequest request;  // parsed from the request line against `timetable`
  std::chrono::steady_clock::time_point opened;  // when the connection was accepted
  size_t reserved = 0;    // memory the event loop counted for the answer before it was built
  // For long work: its client's count of it, given back once the answer is built.
  CLongWorkTicket longWork;
};

// What the answer path hands back with the socket: the part of the answer that the socket did
// not take at once, from byte `sent` of piece `piece` on. When nothing is left, the sending side
// is already shut down; an answer given up before its end is closed with Abort.
struct AnswerRest {
  CFileHandle socket;
  std::vector<AnswerPiece> pieces;
  size_t piece = 0;
  size_t sent = 0;
  // For the event loop's estimates: what was asked, the memory counted for the answer before
  // it was built (ConnectionParams::reserved), and the memory of the whole answer when built.
  RequestPath target = RequestPath::kUnknown;
  int connections = 0;
  size_t reserved = 0;
  size_t built = 0;

  bool Done() const {
    for (size_t i = piece; i < pieces.size(); ++i) {
      if (pieces[i].Bytes().size() > (i == piece ? sent : 0)) return false;
    }
    return true;
  }
  // The bytes that the socket has taken so far.
  size_t SentBytes() const {
    size_t bytes = released + sent;
    for (size_t i = 0; i < piece && i < pieces.size(); ++i) bytes += pieces[i].Bytes().size();
    return bytes;
  }
  // The bytes of its own that the answer holds (prepared bodies exist once, whoever sends them):
  // what is still to be sent of them and what has been sent but not yet let go of (ReleaseSent).
  // The bytes, not the strings' capacity: a slack of up to a half is left to the allocator, and
  // estimates learnt from it would overstate every answer after it.
  size_t Memory() const {
    size_t bytes = 0;
    for (const AnswerPiece& text : pieces) bytes += text.owned.size();
    return bytes;
  }
  // The bytes of its own that the answer has still to give the socket.
  size_t UnsentMemory() const {
    size_t bytes = 0;
    for (size_t i = piece; i < pieces.size(); ++i) {
      if (!pieces[i].prepared) bytes += pieces[i].owned.size() - (i == piece ? std::min(sent, pieces[i].owned.size()) : 0);
    }
    return bytes;
  }
  // Lets go of the bytes the socket has taken: pieces sent whole, and the sent front of the piece
  // being sent once it is 64 KB and a quarter of the rest of it (so what is kept of it beyond
  // UnsentMemory is at most that, and each byte is copied four times at most on average, however
  // slowly the client reads). Returns the bytes let go of.
  size_t ReleaseSent();

  // Bytes of the answer sent and let go of (ReleaseSent).
  size_t released = 0;
};

// Sends from `rest.sent` on to `socket` (the rest's own, or the one that its owner took over)
// without waiting, and advances it; false when the connection failed.
bool SendWithoutWaiting(int socket, AnswerRest& rest);

// Answers the request: builds the whole answer in memory (so a slow reader never holds the
// worker), gives the socket what it takes at once, then logs the end and sends NotifyIdle.
// Returns the socket, still open, with what is left of the answer, so that the caller can send
// the rest as the client reads and then drain what the client sent unread before closing it:
// closing with unread input makes the stack send a reset, which can destroy the answer in flight.
// Runs on a worker, or on the event loop's thread for an answer ready in memory.
AnswerRest AnswerConnection(ConnectionParams& params);
// The same for a request refused for want of room (RefuseRequest, in the request's format); on
// the event loop's thread.
AnswerRest RefuseConnection(CFileHandle socket, CStatusTarget& status, AnswerFormat format = AnswerFormat::kXml,
                            bool allowAnyOrigin = true);

// sendfile has no MSG_NOSIGNAL: sending to a peer that has gone raises SIGPIPE at the sending
// thread. The threads that send keep it blocked while they serve; one raised meanwhile is taken
// before the mask is restored, so it never reaches the process.
class CSigpipeBlock {
 public:
  CSigpipeBlock();
  ~CSigpipeBlock();
  CSigpipeBlock(const CSigpipeBlock&) = delete;
  CSigpipeBlock& operator=(const CSigpipeBlock&) = delete;

 private:
  sigset_t m_pipe;
  sigset_t m_previous;
};
