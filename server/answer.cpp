// server/answer.cpp
#include "server/answer.h"

#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "server/timetable_slot.h"

bool SendWithoutWaiting(int socket, AnswerRest& rest) {
  for (;;) {
    while (rest.piece < rest.pieces.size() && rest.sent >= rest.pieces[rest.piece].Bytes().size()) {
      ++rest.piece;
      rest.sent = 0;
    }
    if (rest.piece >= rest.pieces.size()) return true;
    const AnswerPiece& current = rest.pieces[rest.piece];
    ssize_t sent;
    if (current.prepared && current.prepared->File() >= 0) {
      // Straight from the body's file: the socket takes the pages without a copy.
      off_t offset = static_cast<off_t>(rest.sent);
      sent = sendfile(socket, current.prepared->File(), &offset, current.Bytes().size() - rest.sent);
    } else {
      iovec parts[8];
      size_t count = 0;
      bool more = false;  // a piece from a file follows: the stack may hold these bytes for it
      for (size_t i = rest.piece; i < rest.pieces.size() && count < std::size(parts); ++i) {
        if (rest.pieces[i].prepared && rest.pieces[i].prepared->File() >= 0) {
          more = true;
          break;
        }
        std::string_view bytes = rest.pieces[i].Bytes();
        size_t skip = i == rest.piece ? rest.sent : 0;
        if (bytes.size() > skip) {
          parts[count++] = {const_cast<char*>(bytes.data()) + skip, bytes.size() - skip};
        }
      }
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = count;
      sent = sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0));
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    for (size_t left = static_cast<size_t>(sent); left > 0;) {
      size_t here = std::min(left, rest.pieces[rest.piece].Bytes().size() - rest.sent);
      rest.sent += here;
      left -= here;
      if (rest.sent >= rest.pieces[rest.piece].Bytes().size()) {
        ++rest.piece;
        rest.sent = 0;
      }
    }
  }
}

size_t AnswerRest::ReleaseSent() {
  // Below this the copy of the rest costs more than the memory is worth.
  constexpr size_t kLeastFront = 64 * 1024;
  size_t freed = 0;
  for (size_t i = 0; i < piece && i < pieces.size(); ++i) {
    if (pieces[i].prepared || pieces[i].owned.empty()) continue;
    freed += pieces[i].owned.size();
    released += pieces[i].owned.size();
    std::string().swap(pieces[i].owned);
  }
  if (piece < pieces.size() && !pieces[piece].prepared) {
    std::string& current = pieces[piece].owned;
    if (sent >= kLeastFront && sent <= current.size() && 4 * sent >= current.size() - sent) {
      current = current.substr(sent);  // a string of its own size: the old buffer goes
      freed += sent;
      released += sent;
      sent = 0;
    }
  }
  return freed;
}

namespace {

// Gives the socket what it takes of the answer now; once all is sent, shuts the sending side.
void SendFirstPart(AnswerRest& rest, CAnswerChannel& answer) {
  rest.pieces = answer.TakePieces();
  rest.built = rest.Memory();
  if (!SendWithoutWaiting(rest.socket.Get(), rest)) rest.piece = rest.pieces.size();  // gone
}

void ShutIfDone(AnswerRest& rest) {
  if (rest.Done()) {
    rest.pieces.clear();
    shutdown(rest.socket.Get(), SHUT_WR);
  }
}

}  // namespace

AnswerRest AnswerConnection(ConnectionParams& params) {
  AnswerRest rest;
  rest.socket = std::move(params.socket);
  rest.reserved = params.reserved;
  rest.target = params.request.target;
  rest.connections = params.request.connections;
  CAnswerChannel answer;
  try {
    ServeConnection(params.request, answer, params.timetable->timetable, *params.status, rest.socket.Get(),
                    params.opened,
                    [&] {
                      // Built: the client may ask for more long work before it has read this.
                      params.longWork.Release();
                      SendFirstPart(rest, answer);
                    },
                    &params.timetable->prepared);
  } catch (...) {
    // Only from the first log line or NotifyIdle (ServeConnection handles the rest): an answer
    // not yet handed over is dropped, the server goes on.
  }
  ShutIfDone(rest);
  return rest;
}

AnswerRest RefuseConnection(CFileHandle socket, CStatusTarget& status, AnswerFormat format, bool allowAnyOrigin) {
  AnswerRest rest;
  rest.socket = std::move(socket);
  CAnswerChannel answer;
  RefuseRequest(answer, status, rest.socket.Get(), format, allowAnyOrigin);
  SendFirstPart(rest, answer);
  ShutIfDone(rest);
  return rest;
}

CSigpipeBlock::CSigpipeBlock() {
  sigemptyset(&m_pipe);
  sigaddset(&m_pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
}

CSigpipeBlock::~CSigpipeBlock() {
  if (sigismember(&m_previous, SIGPIPE)) return;
  timespec none{};
  while (sigtimedwait(&m_pipe, nullptr, &none) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}
