// server/server_thread.cpp
#include "server/server_thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <exception>
#include <iterator>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/answer_channel.h"
#include "server/connection.h"
#include "server/request.h"
#include "server/request_head.h"
#include "server/server_socket.h"
#include "server/texts.h"
#include "server/timetable_slot.h"
#include "timetable/timetable.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace server_texts;

// A request head must be complete this long after the connection was accepted.
constexpr auto kRequestDeadline = std::chrono::seconds(20);
// After the answer, unread input is drained this long at most, and this much at most (the
// input read while the answer is still being sent counts too).
constexpr auto kDrainTime = std::chrono::milliseconds(2000);
constexpr size_t kMaxDrainBytes = 1 << 20;
constexpr auto kSendDeadline = std::chrono::seconds(kSendDeadlineSeconds);
// Event loops, each on a thread of its own with its own connections and workers, so that the
// work of accepting, reading and sending spreads over the cores as the answers' work does.
constexpr int kEventLoops = 2;
// Workers of each loop that answer complete requests; slow or idle clients never hold one while
// reading.
constexpr int kWorkerThreads = 4;
// Open connections at most (less when the process may not open that many files); when full,
// accepting pauses and new clients wait in the listen backlog.
constexpr int kMaxConnections = 20000;
constexpr int kSpareFileHandles = 64;
// After the system refused an accept for want of resources, accepting rests this long.
constexpr auto kAcceptRest = std::chrono::milliseconds(100);

constexpr uint64_t kListenToken = ~0ULL;
constexpr uint64_t kWakeToken = ~1ULL;
constexpr uint64_t kReturnToken = ~2ULL;

// The most connections this process can hold open; raises the soft limit on open files.
int ConnectionCapacity() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, kMaxConnections + 2 * kSpareFileHandles);
    if (raised.rlim_cur > limit.rlim_cur && setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  long long usable = static_cast<long long>(limit.rlim_cur) - kSpareFileHandles;
  return static_cast<int>(std::clamp<long long>(usable, 16, kMaxConnections));
}

// An accept that failed for a reason that passes: the next one may succeed.
bool IsPassingAcceptError(int error) {
  switch (error) {
    case EINTR: case ECONNABORTED: case EPROTO: case EPERM: case ENETDOWN: case ENOPROTOOPT:
    case EHOSTDOWN: case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

// sendfile has no MSG_NOSIGNAL: sending to a peer that has gone raises SIGPIPE at the sending
// thread. The threads that send keep it blocked while they serve; one raised meanwhile is taken
// before the mask is restored, so it never reaches the process.
class CSigpipeBlock {
 public:
  CSigpipeBlock() {
    sigemptyset(&m_pipe);
    sigaddset(&m_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
  }
  ~CSigpipeBlock() {
    if (sigismember(&m_previous, SIGPIPE)) return;
    timespec none{};
    while (sigtimedwait(&m_pipe, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
  }
  CSigpipeBlock(const CSigpipeBlock&) = delete;
  CSigpipeBlock& operator=(const CSigpipeBlock&) = delete;

 private:
  sigset_t m_pipe;
  sigset_t m_previous;
};

bool IsResourceAcceptError(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Serves connections: one reader thread (an event loop) accepts connections and collects their
// request heads; an answer that is ready in memory it gives at once, every other one a fixed
// pool of workers answers in memory and gives the socket what it takes at once; the reader sends
// the rest as each client reads, then drains the connection. No worker ever waits on a client.
// The connection table and the epoll set belong to the reader alone; the work queue and the
// returned answers are shared under m_mutex. Several pumps may share one listening socket, each
// with its own reader and workers.
class CConnectionPump {
 public:
  CConnectionPump(CServerSocket& listener, const CTimetableSlot& timetable, CStatusTarget& status,
                  CServerControl& control, int capacity, size_t pendingAnswerBytes)
      : m_listener(listener), m_timetable(timetable), m_status(status),
        m_control(control), m_capacity(capacity), m_maxPendingBytes(pendingAnswerBytes),
        m_returnWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~CConnectionPump() {
    Shutdown();
    if (m_returnWake >= 0) close(m_returnWake);
  }

  // Prepares the epoll set and starts the workers. False when the pump cannot serve.
  bool Start();
  // Serves, once Start succeeded, until the control asks to stop, accepting fails for good or
  // Interrupt is called.
  void Run();
  // Ends Run soon; from any thread.
  void Interrupt() {
    m_interrupted = true;
    Wake();
  }

 private:
  enum class Stage {
    kReading,   // collecting the request head
    kHeld,      // head complete, waiting until pending answers take less memory
    kSending,   // the rest of the answer goes out as the client reads
    kDraining,  // answer sent, sending side shut: unread input is read and dropped
  };
  struct Connection {
    CRequestHead head;
    Clock::time_point opened;
    uint64_t serial = 0;
    Stage stage = Stage::kReading;
    AnswerRest rest;            // while sending
    size_t restMemory = 0;      // counted in m_pendingBytes while sending
    size_t drainedBytes = 0;    // while sending or draining
  };
  struct Deadline {
    Clock::time_point when;
    int socket;
    uint64_t serial;
  };

  void Wake();
  void WorkerLoop();
  bool AcceptWaiting();
  void OnEvent(int socket, uint32_t events);
  void OnReadable(int socket);
  void SendMore(int socket);
  void HandOff(int socket);
  void Dispatch(int socket);
  void ReleaseHeld();
  void FinishSending(int socket, Connection& connection, Clock::time_point now);
  void StartDraining(int socket, Connection& connection, Clock::time_point now, bool watched);
  void CloseConnection(int socket);
  void TakeReturned(Clock::time_point now);
  // Takes an answered connection back for the rest of its answer and the drain; `watched`: the
  // socket is still in the epoll set.
  void TakeBack(AnswerRest rest, Clock::time_point now, bool watched);
  // Takes a connection with a complete head out of the table, as the record that answers it.
  ConnectionParams TakeConnection(int socket);
  void ExpireDeadlines(Clock::time_point now);
  void UpdateAccepting(Clock::time_point now);
  int NextWaitMilliseconds(Clock::time_point now) const;
  void Shutdown();

  CServerSocket& m_listener;
  const CTimetableSlot& m_timetable;  // each request answers from the one current when handed over
  CStatusTarget& m_status;
  CServerControl& m_control;
  const int m_capacity;
  const size_t m_maxPendingBytes;  // see ServerParams::pendingAnswerBytes
  const int m_returnWake;          // readable when workers have returned answers
  std::atomic<bool> m_interrupted{false};

  int m_epoll = -1;
  std::unordered_map<int, Connection> m_open;  // not with a worker; in the epoll set unless held
  std::deque<Deadline> m_readDeadlines;        // in accept order, which is deadline order
  std::deque<Deadline> m_sendDeadlines;        // in the order answers came back
  std::deque<Deadline> m_drainDeadlines;
  std::deque<Deadline> m_held;                 // complete heads in arrival order (no `when`)
  size_t m_pendingBytes = 0;                   // memory of the answers being sent
  uint64_t m_nextSerial = 0;
  int m_handedOut = 0;  // with workers, counted until they come back for draining
  bool m_accepting = true;
  Clock::time_point m_acceptRestUntil;

  std::mutex m_mutex;
  std::condition_variable m_workAvailable;
  std::deque<std::unique_ptr<ConnectionParams>> m_work;
  std::vector<AnswerRest> m_returned;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
  bool m_shutDown = false;
};

bool CConnectionPump::Start() {
  m_epoll = epoll_create1(EPOLL_CLOEXEC);
  if (m_epoll < 0 || m_returnWake < 0) {
    if (m_epoll >= 0) close(m_epoll);
    m_epoll = -1;
    return false;
  }
  // Each new connection wakes one of the pumps that share the listening socket, not all.
  epoll_event listenEvent{EPOLLIN | EPOLLEXCLUSIVE, {.u64 = kListenToken}};
  // The control's counter is never read here: once Stop has made it readable, it stays so, and
  // every pump sees it.
  epoll_event wakeEvent{EPOLLIN, {.u64 = kWakeToken}};
  epoll_event returnEvent{EPOLLIN, {.u64 = kReturnToken}};
  if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listener.Handle(), &listenEvent) != 0 ||
      epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_control.WakeHandle(), &wakeEvent) != 0 ||
      epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_returnWake, &returnEvent) != 0) {
    close(m_epoll);
    m_epoll = -1;
    return false;
  }
  for (int i = 0; i < kWorkerThreads; ++i) {
    try {
      m_workers.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
      break;  // serve with the workers we have; without any, HandOff closes each connection
    }
  }
  return true;
}

void CConnectionPump::Run() {
  CSigpipeBlock sigpipeBlocked;
  if (m_epoll < 0) return;
  epoll_event events[256];
  while (!m_control.StopRequested() && !m_interrupted) {
    int count = epoll_wait(m_epoll, events, 256, NextWaitMilliseconds(Clock::now()));
    if (count < 0 && errno != EINTR) break;
    bool acceptFailed = false;
    for (int i = 0; i < count; ++i) {
      uint64_t token = events[i].data.u64;
      if (token == kListenToken) {
        acceptFailed = !AcceptWaiting();
      } else if (token == kReturnToken) {
        uint64_t ignored;
        if (read(m_returnWake, &ignored, sizeof ignored) < 0) {
          // Nothing was pending: an earlier read took the count.
        }
      } else if (token != kWakeToken) {
        OnEvent(static_cast<int>(token), events[i].events);
      }
    }
    if (acceptFailed) break;
    Clock::time_point now = Clock::now();
    TakeReturned(now);
    ExpireDeadlines(now);
    ReleaseHeld();
    UpdateAccepting(now);
  }
}

bool CConnectionPump::AcceptWaiting() {
  while (m_accepting) {
    int socket = m_listener.Accept();
    if (socket == CServerSocket::kNoSocket) {
      int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) return true;
      if (IsPassingAcceptError(error)) continue;
      if (IsResourceAcceptError(error)) {
        m_acceptRestUntil = Clock::now() + kAcceptRest;
        UpdateAccepting(Clock::now());
        return true;
      }
      return false;  // the listening socket itself failed: serving ends
    }
    Connection& connection = m_open[socket];
    connection = Connection{};
    connection.opened = Clock::now();
    connection.serial = ++m_nextSerial;
    epoll_event event{EPOLLIN, {.u64 = static_cast<uint64_t>(socket)}};
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, socket, &event) != 0) {
      m_open.erase(socket);
      close(socket);
      continue;
    }
    m_readDeadlines.push_back({connection.opened + kRequestDeadline, socket, connection.serial});
    UpdateAccepting(connection.opened);
  }
  return true;
}

void CConnectionPump::OnEvent(int socket, uint32_t events) {
  auto found = m_open.find(socket);
  if (found == m_open.end()) return;
  if (found->second.stage == Stage::kSending && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
    SendMore(socket);
  }
  if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) OnReadable(socket);
}

void CConnectionPump::OnReadable(int socket) {
  auto found = m_open.find(socket);
  if (found == m_open.end() || found->second.stage == Stage::kHeld) return;
  Connection& connection = found->second;
  char block[4096];
  ssize_t got = recv(socket, block, sizeof block, 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (connection.stage == Stage::kSending) {
    // Whatever the client sends now is dropped, so that a client that writes before it reads
    // is not stuck; at its end, or beyond the bound, reading rests until the answer is out.
    if (got > 0 && (connection.drainedBytes += static_cast<size_t>(got)) <= kMaxDrainBytes) return;
    if (got < 0) {
      CloseConnection(socket);
      return;
    }
    epoll_event event{EPOLLOUT, {.u64 = static_cast<uint64_t>(socket)}};
    if (epoll_ctl(m_epoll, EPOLL_CTL_MOD, socket, &event) != 0) CloseConnection(socket);
    return;
  }
  if (connection.stage == Stage::kDraining) {
    if (got > 0 && (connection.drainedBytes += static_cast<size_t>(got)) <= kMaxDrainBytes) return;
    CloseConnection(socket);
    return;
  }
  if (got > 0) {
    connection.head.Feed(std::string_view(block, static_cast<size_t>(got)));
  } else {
    connection.head.Finish();  // the peer closed or the connection broke: answer what was read
  }
  if (connection.head.IsComplete()) HandOff(socket);
}

void CConnectionPump::SendMore(int socket) {
  Connection& connection = m_open.at(socket);
  if (!SendWithoutWaiting(connection.rest)) {
    CloseConnection(socket);  // the client has gone: nobody waits for the rest
    return;
  }
  if (connection.rest.Done()) FinishSending(socket, connection, Clock::now());
}

void CConnectionPump::HandOff(int socket) {
  Connection& connection = m_open.at(socket);
  const bool held = m_pendingBytes > m_maxPendingBytes || !m_held.empty();
  if (!held && AnswersFromMemory(connection.head.RequestLine())) {
    // Cheaper here than the hand-off to a worker and back: the answer is ready in memory.
    ConnectionParams params = TakeConnection(socket);
    TakeBack(ConnectionThreadProc(params), Clock::now(), true);
    return;
  }
  epoll_ctl(m_epoll, EPOLL_CTL_DEL, socket, nullptr);
  if (held) {
    connection.stage = Stage::kHeld;
    m_held.push_back({Clock::time_point{}, socket, connection.serial});
    return;
  }
  Dispatch(socket);
}

ConnectionParams CConnectionPump::TakeConnection(int socket) {
  auto found = m_open.find(socket);
  ConnectionParams params;
  params.socket = socket;
  params.timetable = m_timetable.Current();
  params.status = &m_status;
  params.requestLine = found->second.head.RequestLine();
  params.opened = found->second.opened;
  m_open.erase(found);
  return params;
}

void CConnectionPump::Dispatch(int socket) {
  auto params = std::make_unique<ConnectionParams>(TakeConnection(socket));
  if (m_workers.empty()) {
    close(socket);  // nobody could answer it: the socket and its record go at once
    return;
  }
  ++m_handedOut;
  std::lock_guard lock(m_mutex);
  m_work.push_back(std::move(params));
  m_workAvailable.notify_one();
}

void CConnectionPump::ReleaseHeld() {
  while (!m_held.empty() && m_pendingBytes <= m_maxPendingBytes) {
    Deadline held = m_held.front();
    m_held.pop_front();
    auto found = m_open.find(held.socket);
    if (found != m_open.end() && found->second.serial == held.serial &&
        found->second.stage == Stage::kHeld) {
      Dispatch(held.socket);
    }
  }
}

void CConnectionPump::FinishSending(int socket, Connection& connection, Clock::time_point now) {
  m_pendingBytes -= connection.restMemory;
  connection.restMemory = 0;
  connection.rest = AnswerRest{};
  shutdown(socket, SHUT_WR);
  StartDraining(socket, connection, now, true);
}

void CConnectionPump::StartDraining(int socket, Connection& connection, Clock::time_point now,
                                    bool watched) {
  connection.stage = Stage::kDraining;
  connection.serial = ++m_nextSerial;
  epoll_event event{EPOLLIN, {.u64 = static_cast<uint64_t>(socket)}};
  if (epoll_ctl(m_epoll, watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) != 0) {
    CloseConnection(socket);
    return;
  }
  m_drainDeadlines.push_back({now + kDrainTime, socket, connection.serial});
}

void CConnectionPump::CloseConnection(int socket) {
  auto found = m_open.find(socket);
  if (found != m_open.end()) {
    if (found->second.stage == Stage::kSending) {
      m_pendingBytes -= found->second.restMemory;
    }
    m_open.erase(found);
  }
  close(socket);  // also leaves the epoll set
}

void CConnectionPump::TakeReturned(Clock::time_point now) {
  std::vector<AnswerRest> returned;
  {
    std::lock_guard lock(m_mutex);
    returned.swap(m_returned);
  }
  for (AnswerRest& rest : returned) {
    --m_handedOut;
    TakeBack(std::move(rest), now, false);
  }
}

void CConnectionPump::TakeBack(AnswerRest rest, Clock::time_point now, bool watched) {
  int socket = rest.socket;
  Connection& connection = m_open[socket];
  connection = Connection{};
  if (rest.Done()) {
    StartDraining(socket, connection, now, watched);
    return;
  }
  connection.stage = Stage::kSending;
  connection.serial = ++m_nextSerial;
  connection.rest = std::move(rest);
  connection.restMemory = connection.rest.Memory();
  m_pendingBytes += connection.restMemory;
  epoll_event event{EPOLLIN | EPOLLOUT, {.u64 = static_cast<uint64_t>(socket)}};
  if (epoll_ctl(m_epoll, watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) != 0) {
    CloseConnection(socket);
    return;
  }
  m_sendDeadlines.push_back({now + kSendDeadline, socket, connection.serial});
}

void CConnectionPump::ExpireDeadlines(Clock::time_point now) {
  while (!m_readDeadlines.empty() && m_readDeadlines.front().when <= now) {
    Deadline deadline = m_readDeadlines.front();
    m_readDeadlines.pop_front();
    auto found = m_open.find(deadline.socket);
    if (found == m_open.end() || found->second.serial != deadline.serial ||
        found->second.stage != Stage::kReading) {
      continue;
    }
    found->second.head.Finish();  // too slow: answer what arrived in time
    HandOff(deadline.socket);
  }
  while (!m_sendDeadlines.empty() && m_sendDeadlines.front().when <= now) {
    Deadline deadline = m_sendDeadlines.front();
    m_sendDeadlines.pop_front();
    auto found = m_open.find(deadline.socket);
    if (found != m_open.end() && found->second.serial == deadline.serial &&
        found->second.stage == Stage::kSending) {
      FinishSending(deadline.socket, found->second, now);  // too slow a reader: the rest is dropped
    }
  }
  while (!m_drainDeadlines.empty() && m_drainDeadlines.front().when <= now) {
    Deadline deadline = m_drainDeadlines.front();
    m_drainDeadlines.pop_front();
    auto found = m_open.find(deadline.socket);
    if (found != m_open.end() && found->second.serial == deadline.serial) {
      CloseConnection(deadline.socket);
    }
  }
}

void CConnectionPump::UpdateAccepting(Clock::time_point now) {
  bool accepting = now >= m_acceptRestUntil &&
                   static_cast<int>(m_open.size()) + m_handedOut < m_capacity;
  if (accepting == m_accepting) return;
  m_accepting = accepting;
  // An exclusive watch cannot be modified: it is removed and added again.
  if (accepting) {
    epoll_event event{EPOLLIN | EPOLLEXCLUSIVE, {.u64 = kListenToken}};
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listener.Handle(), &event);
  } else {
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_listener.Handle(), nullptr);
  }
}

int CConnectionPump::NextWaitMilliseconds(Clock::time_point now) const {
  Clock::time_point next = now + std::chrono::seconds(1);
  if (!m_readDeadlines.empty()) next = std::min(next, m_readDeadlines.front().when);
  if (!m_sendDeadlines.empty()) next = std::min(next, m_sendDeadlines.front().when);
  if (!m_drainDeadlines.empty()) next = std::min(next, m_drainDeadlines.front().when);
  if (!m_accepting && m_acceptRestUntil > now) next = std::min(next, m_acceptRestUntil);
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
  return static_cast<int>(std::max<long long>(wait + 1, 0));
}

void CConnectionPump::WorkerLoop() {
  CSigpipeBlock sigpipeBlocked;
  for (;;) {
    std::unique_ptr<ConnectionParams> params;
    {
      std::unique_lock lock(m_mutex);
      m_workAvailable.wait(lock, [this] { return m_stopping || !m_work.empty(); });
      if (m_stopping) return;
      params = std::move(m_work.front());
      m_work.pop_front();
    }
    AnswerRest rest = ConnectionThreadProc(*params);
    params.reset();
    std::lock_guard lock(m_mutex);
    if (m_stopping) {
      close(rest.socket);
      continue;
    }
    m_returned.push_back(std::move(rest));
    Wake();
  }
}

void CConnectionPump::Wake() {
  uint64_t one = 1;
  if (write(m_returnWake, &one, sizeof one) < 0) {
    // The counter is full, so the reader is woken anyway.
  }
}

void CConnectionPump::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_workAvailable.notify_all();
  for (std::thread& worker : m_workers) worker.join();
  for (auto& params : m_work) close(params->socket);
  for (const AnswerRest& rest : m_returned) close(rest.socket);
  for (auto& [socket, connection] : m_open) close(socket);
  m_work.clear();
  m_returned.clear();
  m_open.clear();
  if (m_epoll >= 0) close(m_epoll);
}

}  // namespace

bool SendWithoutWaiting(AnswerRest& rest) {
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
      sent = sendfile(rest.socket, current.prepared->File(), &offset, current.Bytes().size() - rest.sent);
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
      sent = sendmsg(rest.socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0));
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

AnswerRest ConnectionThreadProc(ConnectionParams& params) {
  AnswerRest rest;
  rest.socket = params.socket;
  CAnswerChannel answer;
  try {
    ServeConnection(params.requestLine, answer, params.timetable->timetable, *params.status,
                    params.socket, params.opened, [&] {
                      rest.pieces = answer.TakePieces();
                      if (!SendWithoutWaiting(rest)) rest.piece = rest.pieces.size();  // gone
                    },
                    &params.timetable->prepared);
  } catch (...) {
    // Out of memory or the like: an answer not yet handed over is dropped, the server goes on.
  }
  if (rest.Done()) {
    rest.pieces.clear();
    shutdown(rest.socket, SHUT_WR);
  }
  return rest;
}

CServerControl::CServerControl() : m_wakeHandle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CServerControl::~CServerControl() {
  if (m_wakeHandle >= 0) close(m_wakeHandle);
}

void CServerControl::Stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  uint64_t one = 1;
  if (write(m_wakeHandle, &one, sizeof one) < 0) {
    // The counter is full: the server is woken anyway.
  }
}

bool CServerControl::StopRequested() const {
  std::lock_guard lock(m_mutex);
  return m_stop;
}

int CServerControl::WaitForPort(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, timeout, [this] { return m_port >= 0 || m_ended; });
  return m_port;
}

bool CServerControl::WaitForEnd(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [this] { return m_ended; });
}

bool CServerControl::WaitForStop(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [this] { return m_stop; });
}

void CServerControl::SetListening(int port) {
  {
    std::lock_guard lock(m_mutex);
    m_port = port;
  }
  m_changed.notify_all();
}

void CServerControl::SetEnded() {
  {
    std::lock_guard lock(m_mutex);
    m_ended = true;
    m_port = -1;
  }
  m_changed.notify_all();
}

namespace {

int RunServer(const ServerParams& params, CStatusTarget& status, CServerControl& control) {
  if (control.WaitForStop(std::chrono::milliseconds(params.startDelayMilliseconds))) return 0;
  status.NotifyLog(kInitialising);
  status.NotifyLog(kLoading + params.timetablePath + ".");
  // Asks for a reload made until now are answered by this load, which reads the file anyway.
  CTimetableSlot& timetable = control.Timetable();
  timetable.ForgetReloadRequests();
  std::string error;
  std::shared_ptr<const LoadedTimetable> loaded = LoadTimetable(params.timetablePath, status, error);
  if (!loaded) {
    status.NotifyFatal(kCannotLoad + error);
    return 0;
  }
  timetable.Publish(std::move(loaded));
  // Declared before the loops and the reloader, so it runs after they have ended: the server
  // lets go of its timetable when it stops serving.
  struct CUnpublish {
    CTimetableSlot& slot;
    ~CUnpublish() { slot.Publish(nullptr); }
  } unpublish{timetable};

  CServerSocket listener;
  if (!listener.Listen(params.port, params.bindAddress)) {
    status.NotifyFatal(kCannotListen);
    return 0;
  }
  int port = listener.BoundPort();
  // Every thread exists before the server says it is started; the loops wait for that line.
  // The pumps share the limits: connections and the memory of answers waiting for slow readers.
  const int capacity = std::max(1, ConnectionCapacity() / kEventLoops);
  std::vector<std::unique_ptr<CConnectionPump>> pumps;
  for (int i = 0; i < kEventLoops; ++i) {
    auto pump = std::make_unique<CConnectionPump>(listener, timetable, status, control, capacity,
                                                  params.pendingAnswerBytes / kEventLoops);
    if (pump->Start()) pumps.push_back(std::move(pump));
  }
  // The server thread runs the first pump, a thread of its own each further one. When any pump
  // ends (a stop, accepting failed for good, or an exception), all end; an exception is raised
  // again here once every loop has ended, so no loop outlives the timetable.
  std::latch started(1);
  std::vector<std::thread> loops;
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto runPump = [&](size_t index) {
    try {
      pumps[index]->Run();
    } catch (...) {
      std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
    }
    for (auto& pump : pumps) pump->Interrupt();
  };
  for (size_t index = 1; index < pumps.size(); ++index) {
    try {
      loops.emplace_back([&, index] {
        started.wait();
        runPump(index);
      });
    } catch (const std::system_error&) {
      break;  // serve with the loops that run
    }
  }
  // Reloads start once the server has said that it serves; a load in progress when serving ends
  // is waited for before the pumps go.
  std::optional<CTimetableReloader> reloader;
  try {
    status.NotifyLog(kStarted + std::to_string(port) + ".");
    status.NotifyHide();
    control.SetListening(port);
    reloader.emplace(params.timetablePath, timetable, status);
  } catch (...) {
    failure = std::current_exception();  // no loop runs yet: they wait for `started`
    for (auto& pump : pumps) pump->Interrupt();
  }
  const bool startFailed = failure != nullptr;
  started.count_down();
  if (!pumps.empty() && !startFailed) runPump(0);
  for (std::thread& loop : loops) loop.join();
  if (failure) std::rethrow_exception(failure);
  return 0;
}

}  // namespace

int ServerThreadProc(ServerParams params, CStatusTarget& status, CServerControl& control) {
  try {
    RunServer(params, status, control);
  } catch (const std::exception& exception) {
    // Out of memory while loading or starting: the server cannot go on, and says so.
    status.NotifyFatal(kCannotLoad + std::string(exception.what()));
  }
  control.SetEnded();
  return 0;
}

int ServerThreadProc(ServerParams params, CStatusTarget& status) {
  CServerControl control;
  return ServerThreadProc(std::move(params), status, control);
}
