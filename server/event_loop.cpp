// server/event_loop.cpp
#include "server/event_loop.h"

#include <linux/sockios.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "server/failure_text.h"
#include "server/server_control.h"
#include "server/server_socket.h"
#include "server/texts.h"
#include "server/timetable_slot.h"

namespace {

using Clock = std::chrono::steady_clock;

// After the answer, unread input is drained this long at most, and this much at most (the
// input read while the answer is still being sent counts too).
constexpr auto kInputDrainTime = std::chrono::milliseconds(2000);
constexpr size_t kMaxInputDrainBytes = 1 << 20;
// How often, per stall time, a sending connection is looked at for progress: it is given up at
// most a quarter of the stall time late.
constexpr int kStallLooks = 4;
// Workers of each loop that answer complete requests; slow or idle clients never hold one while
// reading.
constexpr int kWorkerThreads = 4;
// Workers of each loop for long work alone: however much of it is asked for, ordinary requests
// find their workers free, and share the cores with no more than these.
constexpr int kLongWorkerThreads = 1;
// Long work one client address may have going at once (held, queued or being built); beyond it
// the client is told that the server is busy.
constexpr int kMostLongWorkPerPeer = 2;
// Open connections at most (less when the process may not open that many files); when full, a
// new connection takes the place of the oldest idle one, and with none of those accepting
// pauses and new clients wait in the listen backlog until a place frees.
constexpr int kMaxConnections = 20000;
// A connection still without its whole request head this long after it was accepted is idle (it
// has been silent, or trickling): only such a one makes room for a new client. A burst of clients
// that send their requests at once is never thrown out to make room for itself.
constexpr auto kIdleAfter = std::chrono::milliseconds(1000);
constexpr int kSpareFileHandles = 64;
// After the system refused an accept for want of resources, accepting rests this long.
constexpr auto kAcceptRest = std::chrono::milliseconds(100);

constexpr uint64_t kListenToken = ~0ULL;
constexpr uint64_t kWakeToken = ~1ULL;
constexpr uint64_t kReturnToken = ~2ULL;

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

bool IsResourceAcceptError(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// What an answer being sent holds: the bytes its client has not taken yet, those of its own
// still to be given to the socket and those waiting in the socket's send queue (unsent or
// unacknowledged). A sent front not yet let go of (AnswerRest::ReleaseSent) is left out: it is
// small beside them.
size_t UntakenBytes(int socket, const AnswerRest& rest) {
  int queued = 0;
  if (ioctl(socket, SIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
  return rest.UnsentMemory() + static_cast<size_t>(queued);
}

}  // namespace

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

EventLoopShared::EventLoopShared(size_t pendingAnswerBytes, int loops)
    : budget(pendingAnswerBytes, std::max(1, loops) * (kWorkerThreads + kLongWorkerThreads)),
      longWork(kMostLongWorkPerPeer) {}

CEventLoop::CEventLoop(CServerSocket& listener, const CTimetableSlot& timetable, CStatusTarget& status,
                       CServerControl& control, const EventLoopLimits& limits, EventLoopShared& shared,
                       size_t index)
    : m_listener(listener), m_timetable(timetable), m_status(status),
      m_control(control), m_limits(limits),
      m_returnWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_shared(shared), m_index(index),
      m_budget(shared.budget), m_workers([this] { Wake(); }), m_longWorkers([this] { Wake(); }) {}

CEventLoop::~CEventLoop() {
  // The workers end first: they hold answers for this loop and wake it.
  m_longWorkers.Stop();
  m_workers.Stop();
  // Answers cut short by the stop end in a reset, never in an end that passes for a whole answer.
  for (auto& [socket, connection] : m_open) {
    if (connection.stage == Stage::kSending) connection.socket.Abort();
  }
}

bool CEventLoop::Start() {
  m_epoll = CFileHandle(epoll_create1(EPOLL_CLOEXEC));
  if (!m_epoll.IsOpen() || !m_returnWake.IsOpen()) {
    m_epoll.Close();
    return false;
  }
  // Each new connection wakes one of the loops that share the listening socket, not all.
  epoll_event listenEvent{EPOLLIN | EPOLLEXCLUSIVE, {.u64 = kListenToken}};
  // The control's counter is never read here: once Stop has made it readable, it stays so, and
  // every loop sees it.
  epoll_event wakeEvent{EPOLLIN, {.u64 = kWakeToken}};
  epoll_event returnEvent{EPOLLIN, {.u64 = kReturnToken}};
  if (epoll_ctl(m_epoll.Get(), EPOLL_CTL_ADD, m_listener.Handle(), &listenEvent) != 0 ||
      epoll_ctl(m_epoll.Get(), EPOLL_CTL_ADD, m_control.WakeHandle(), &wakeEvent) != 0 ||
      epoll_ctl(m_epoll.Get(), EPOLL_CTL_ADD, m_returnWake.Get(), &returnEvent) != 0) {
    m_epoll.Close();
    return false;
  }
  // Serves with the workers it gets; without any, Dispatch closes each connection (long work
  // without workers of its own goes to the others).
  m_workers.Start(kWorkerThreads);
  m_longWorkers.Start(kLongWorkerThreads);
  return true;
}

void CEventLoop::Run() {
  CSigpipeBlock sigpipeBlocked;
  if (!m_epoll.IsOpen()) return;
  epoll_event events[256];
  while (!m_interrupted) {
    if (!m_stopping && m_control.StopRequested()) {
      try {
        BeginStop(Clock::now());
      } catch (...) {
        ReportFailure();
        break;
      }
    }
    if (m_stopping && ((m_open.empty() && m_handedOut == 0) || Clock::now() >= m_stopBy)) break;
    int count = epoll_wait(m_epoll.Get(), events, 256, NextWaitMilliseconds(Clock::now()));
    if (count < 0 && errno != EINTR) break;
    bool acceptFailed = false;
    for (int i = 0; i < count; ++i) {
      uint64_t token = events[i].data.u64;
      try {
        if (token == kListenToken) {
          // Once a stop was asked for, the socket may have stopped listening: nothing to take.
          if (!m_control.StopRequested()) acceptFailed = !AcceptWaiting();
        } else if (token == kReturnToken) {
          uint64_t ignored;
          if (read(m_returnWake.Get(), &ignored, sizeof ignored) < 0) {
            // Nothing was pending: an earlier read took the count.
          }
        } else if (token != kWakeToken) {
          OnEvent(static_cast<int>(token), events[i].events);
        }
      } catch (...) {
        ReportFailure();
        if (token < kReturnToken) AbortConnection(static_cast<int>(token));
      }
    }
    if (acceptFailed) break;
    const Clock::time_point now = Clock::now();
    // Each step on its own: a failure in one keeps none of the others from its work.
    auto guarded = [this](auto&& step) {
      try {
        step();
      } catch (...) {
        ReportFailure();
      }
    };
    guarded([&] { TakeDelivered(now); });
    guarded([&] { TakeReturned(now); });
    guarded([&] { ExpireDeadlines(now); });
    guarded([&] { ReleaseHeld(); });
    guarded([&] { RefuseHeld(now); });
    guarded([&] { UpdateAccepting(now); });
    m_holding = !m_held.Empty() || !m_heldSmall.Empty();
    if (std::exchange(m_freed, false)) WakeHolders();
  }
}

bool CEventLoop::AcceptWaiting() {
  while (m_accepting) {
    CFileHandle accepted = m_listener.Accept();
    if (!accepted.IsOpen()) {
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
    const Clock::time_point now = Clock::now();
    // Connections go to the loops in turn. A shared listening socket alone would not spread
    // them: each wakes one loop that waits for it, and on an idle server that is the same loop
    // nearly every time, so one loop would read, send and hold the memory of everything while
    // the others idled. A loop without a free place takes no turn; the one that accepted keeps
    // those (it has a place, or an idle connection to make room).
    CEventLoop* target = m_shared.loops.empty() ? this
                                                : m_shared.loops[m_shared.nextTurn++ % m_shared.loops.size()];
    if (target != this && target->ReserveDelivery()) {
      target->Deliver(std::move(accepted));
      continue;
    }
    Adopt(std::move(accepted), now, false);
    UpdateAccepting(now);
  }
  return true;
}

void CEventLoop::Adopt(CFileHandle accepted, Clock::time_point now, bool delivered) {
  if (!AddConnection(std::move(accepted), now)) return;
  m_control.NoteConnection(m_index);
  // Over the limit (the places other loops have taken here for their deliveries count, and a
  // delivery has its own place among them): the oldest idle connections make room (there is
  // one, or accepting would have paused; never the new connection, which has just come). A
  // loop that took a place here just as this one accepted may leave it one over until an
  // idle connection makes room.
  const int pending = delivered ? 0 : m_deliveriesPending.load();
  while (ConnectionCount() + pending > m_limits.capacity) {
    int idle = OldestIdle(now);
    if (idle < 0) break;
    CloseConnection(idle);
  }
}

bool CEventLoop::ReserveDelivery() {
  int pending = m_deliveriesPending.load();
  do {
    if (!m_acceptingShared || m_openShared.load() + pending >= m_limits.capacity) return false;
  } while (!m_deliveriesPending.compare_exchange_weak(pending, pending + 1));
  return true;
}

void CEventLoop::Deliver(CFileHandle accepted) {
  try {
    std::lock_guard lock(m_deliveredMutex);
    m_delivered.push_back(std::move(accepted));
  } catch (...) {
    --m_deliveriesPending;
    throw;
  }
  Wake();
}

void CEventLoop::TakeDelivered(Clock::time_point now) {
  std::vector<CFileHandle> delivered;
  {
    std::lock_guard lock(m_deliveredMutex);
    delivered.swap(m_delivered);
  }
  if (delivered.empty()) return;
  // However the adoption ends, the places taken for these are counted as open (or free) again.
  struct CPending {
    CEventLoop& loop;
    int count;
    ~CPending() {
      loop.m_openShared = loop.ConnectionCount();
      loop.m_deliveriesPending -= count;
    }
  } pending{*this, static_cast<int>(delivered.size())};
  for (CFileHandle& accepted : delivered) {
    const int socket = accepted.Get();
    Adopt(std::move(accepted), now, true);
    if (!m_stopping) continue;
    // Accepted before the stop: as with those taken in from the backlog then, one that has
    // sent nothing is closed.
    OnReadable(socket);
    auto found = m_open.find(socket);
    if (found != m_open.end() && found->second.stage == Stage::kReading && !found->second.heard) {
      CloseConnection(socket);
    }
  }
  // Accepting is looked at again once the places taken for these are no longer pending.
}

void CEventLoop::WakeHolders() {
  for (CEventLoop* loop : m_shared.loops) {
    if (loop != this && loop->m_holding) loop->Wake();
  }
}

bool CEventLoop::AddConnection(CFileHandle accepted, Clock::time_point now) {
  const int socket = accepted.Get();
  Connection& connection = m_open[socket];
  connection = Connection{};
  connection.socket = std::move(accepted);
  connection.opened = now;
  connection.serial = ++m_nextSerial;
  epoll_event event{EPOLLIN, {.u64 = static_cast<uint64_t>(socket)}};
  if (epoll_ctl(m_epoll.Get(), EPOLL_CTL_ADD, socket, &event) != 0) {
    m_open.erase(socket);
    return false;
  }
  try {
    m_readDeadlines.Push({connection.opened + m_limits.requestTime, socket, connection.serial});
  } catch (...) {
    m_open.erase(socket);  // without a deadline it could stay for ever
    throw;
  }
  return true;
}

void CEventLoop::BeginStop(Clock::time_point now) {
  m_stopping = true;
  m_stopBy = now + m_limits.stopDrainTime;
  // Clients waiting in the backlog came before the stop: they are taken in while there is room
  // (whatever another loop has not taken first), then the socket stops listening.
  for (int tries = 0; ConnectionCount() < m_limits.capacity && tries < m_limits.capacity; ++tries) {
    CFileHandle accepted = m_listener.Accept();
    if (accepted.IsOpen()) {
      AddConnection(std::move(accepted), now);
    } else if (!IsPassingAcceptError(errno)) {
      break;
    }
  }
  m_listener.StopListening();
  if (m_accepting) epoll_ctl(m_epoll.Get(), EPOLL_CTL_DEL, m_listener.Handle(), nullptr);
  m_accepting = false;
  m_acceptingShared = false;
  // The control's counter stays readable from now on: it would wake the loop without end.
  epoll_ctl(m_epoll.Get(), EPOLL_CTL_DEL, m_control.WakeHandle(), nullptr);
  // A connection that has sent nothing has asked nothing: it is closed now (its client sees a
  // plain close before any answer, which an HTTP client may retry elsewhere). What has arrived
  // unread is read first.
  std::vector<int> silent;
  for (const auto& [socket, connection] : m_open) {
    if (connection.stage == Stage::kReading && !connection.heard) silent.push_back(socket);
  }
  for (int socket : silent) {
    OnReadable(socket);
    auto found = m_open.find(socket);
    if (found != m_open.end() && found->second.stage == Stage::kReading && !found->second.heard) {
      CloseConnection(socket);
    }
  }
}

void CEventLoop::OnEvent(int socket, uint32_t events) {
  auto found = m_open.find(socket);
  if (found == m_open.end()) return;
  if (found->second.stage == Stage::kSending && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
    SendMore(socket);
  }
  if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) OnReadable(socket);
}

void CEventLoop::OnReadable(int socket) {
  auto found = m_open.find(socket);
  if (found == m_open.end() || found->second.stage == Stage::kHeld) return;
  Connection& connection = found->second;
  char block[4096];
  ssize_t got = recv(socket, block, sizeof block, 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (connection.stage == Stage::kSending) {
    // Whatever the client sends now is dropped, so that a client that writes before it reads
    // is not stuck; at its end, or beyond the bound, reading rests until the answer is out.
    if (got > 0 && (connection.drainedBytes += static_cast<size_t>(got)) <= kMaxInputDrainBytes) return;
    if (got < 0) {
      CloseConnection(socket);
      return;
    }
    epoll_event event{EPOLLOUT, {.u64 = static_cast<uint64_t>(socket)}};
    if (epoll_ctl(m_epoll.Get(), EPOLL_CTL_MOD, socket, &event) != 0) CloseConnection(socket);
    return;
  }
  if (connection.stage == Stage::kDraining) {
    if (got > 0 && (connection.drainedBytes += static_cast<size_t>(got)) <= kMaxInputDrainBytes) return;
    CloseConnection(socket);
    return;
  }
  if (got > 0) {
    connection.heard = true;
    connection.head.Feed(std::string_view(block, static_cast<size_t>(got)));
  } else {
    connection.head.Finish();  // the peer closed or the connection broke: answer what was read
  }
  if (connection.head.IsComplete()) HandOff(socket);
}

void CEventLoop::SendMore(int socket) {
  Connection& connection = m_open.at(socket);
  if (!SendWithoutWaiting(socket, connection.rest)) {
    CloseConnection(socket);  // the client has gone: nobody waits for the rest
    return;
  }
  if (connection.rest.Done()) {
    FinishSending(socket, connection, Clock::now());
    return;
  }
  connection.rest.ReleaseSent();
  UpdateHeld(socket, connection);
}

void CEventLoop::UpdateHeld(int socket, Connection& connection) {
  // A client that reads slowly holds only what it has still to read.
  const size_t held = UntakenBytes(socket, connection.rest);
  if (held < connection.restMemory) {
    m_budget.Release(connection.restMemory - held);
    m_freed = true;
  } else if (held > connection.restMemory) {
    m_budget.Hold(held - connection.restMemory);
  }
  connection.restMemory = held;
}

void CEventLoop::HandOff(int socket) {
  Connection& connection = m_open.at(socket);
  // Parsed once, here, against the timetable the answer will come from.
  connection.timetable = m_timetable.Current();
  connection.request = ParseRequest(connection.head.RequestLine(), connection.timetable->timetable,
                                    CurrentMinuteOfDay(), connection.head.Accept());
  connection.request.allowAnyOrigin = m_limits.allowAnyOrigin;
  if (AnswersFromMemory(connection.request)) {
    // Cheaper here than the hand-off to a worker and back: the answer is ready in memory.
    ConnectionParams params = TakeConnection(socket);
    AnswerRest rest = AnswerConnection(params);
    try {
      TakeBack(std::move(rest), Clock::now(), true);
    } catch (...) {
      if (rest.socket.IsOpen() && !rest.Done()) rest.socket.Abort();
      throw;  // the caller resets the connection if the table has it
    }
    return;
  }
  connection.longLane = IsLongWork(connection.request);
  if (connection.longLane) {
    connection.longWork = m_shared.longWork.TryEnter(PeerAddress(socket));
    if (!connection.longWork.Holds()) {
      // The client has as much long work going as it may: it is told the server is busy.
      CFileHandle refused = std::move(connection.socket);
      const AnswerFormat format = connection.request.format;
      m_open.erase(socket);
      AnswerRest rest = RefuseConnection(std::move(refused), m_status, format);
      try {
        TakeBack(std::move(rest), Clock::now(), true);
      } catch (...) {
        if (rest.socket.IsOpen() && !rest.Done()) rest.socket.Abort();
        throw;
      }
      return;
    }
  }
  connection.reserve = m_budget.ExpectedBytes(connection.request);
  epoll_ctl(m_epoll.Get(), EPOLL_CTL_DEL, socket, nullptr);
  // Each waits its turn behind those of its own size that came before it.
  CDeadlineQueue& held = CAnswerBudget::IsSmall(connection.reserve) ? m_heldSmall : m_held;
  if (held.Empty() && m_budget.TryAdmit(connection.reserve)) {
    Dispatch(socket);
    return;
  }
  connection.stage = Stage::kHeld;
  held.Push({Clock::now(), socket, connection.serial});
}

ConnectionParams CEventLoop::TakeConnection(int socket) {
  auto found = m_open.find(socket);
  ConnectionParams params;
  params.socket = std::move(found->second.socket);
  params.timetable = std::move(found->second.timetable);
  params.status = &m_status;
  params.request = std::move(found->second.request);
  params.opened = found->second.opened;
  params.reserved = found->second.reserve;
  params.longWork = std::move(found->second.longWork);
  m_open.erase(found);
  return params;
}

void CEventLoop::Dispatch(int socket) {
  // Its memory is reserved (TryAdmit) from now on, before it is built: a burst is not built
  // whole before any counts.
  const bool longLane = m_open.at(socket).longLane;
  ConnectionParams params = TakeConnection(socket);
  const size_t reserved = params.reserved;
  CWorkerPool& workers = longLane && !m_longWorkers.Empty() ? m_longWorkers : m_workers;
  if (workers.Empty()) {
    // Nobody could answer it: the socket closes with its record.
    m_budget.Unreserve(reserved);
    m_freed = true;
    return;
  }
  ++m_handedOut;
  try {
    workers.Push(std::move(params));
  } catch (...) {
    m_budget.Unreserve(reserved);
    m_freed = true;
    --m_handedOut;
    throw;
  }
}

void CEventLoop::ReleaseHeld() {
  for (bool small : {true, false}) {
    CDeadlineQueue& held = small ? m_heldSmall : m_held;
    while (!held.Empty()) {
      const CDeadlineQueue::Entry entry = held.Front();
      auto found = m_open.find(entry.socket);
      if (found == m_open.end() || found->second.serial != entry.serial || found->second.stage != Stage::kHeld) {
        held.PopFront();
        continue;
      }
      if (!m_budget.TryAdmit(found->second.reserve)) break;
      held.PopFront();
      Dispatch(entry.socket);
    }
  }
}

void CEventLoop::RefuseHeld(Clock::time_point now) {
  for (bool small : {true, false}) {
    CDeadlineQueue* held = small ? &m_heldSmall : &m_held;
    while (!held->Empty() && now >= CAnswerBudget::RefusalDue(held->Front().when)) {
      const CDeadlineQueue::Entry entry = held->Front();
      auto found = m_open.find(entry.socket);
      if (found == m_open.end() || found->second.serial != entry.serial || found->second.stage != Stage::kHeld) {
        held->PopFront();
        continue;
      }
      // A big answer that has room but waits for one of those being built to be done waits on:
      // it waits for a worker, not for memory.
      if (!m_budget.ShouldRefuse(found->second.reserve, entry.when, now)) break;
      held->PopFront();
      CFileHandle socket = std::move(found->second.socket);
      const AnswerFormat format = found->second.request.format;
      m_open.erase(found);
      AnswerRest rest = RefuseConnection(std::move(socket), m_status, format, m_limits.allowAnyOrigin);
      try {
        TakeBack(std::move(rest), now, false);
      } catch (...) {
        if (rest.socket.IsOpen() && !rest.Done()) rest.socket.Abort();
        throw;
      }
    }
  }
}

void CEventLoop::FinishSending(int socket, Connection& connection, Clock::time_point now) {
  m_budget.Release(connection.restMemory);
  m_freed = true;
  connection.restMemory = 0;
  connection.rest = AnswerRest{};
  shutdown(socket, SHUT_WR);
  StartDraining(socket, connection, now, true);
}

void CEventLoop::StartDraining(int socket, Connection& connection, Clock::time_point now,
                               bool watched) {
  connection.stage = Stage::kDraining;
  connection.serial = ++m_nextSerial;
  epoll_event event{EPOLLIN, {.u64 = static_cast<uint64_t>(socket)}};
  if (epoll_ctl(m_epoll.Get(), watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) != 0) {
    CloseConnection(socket);
    return;
  }
  m_inputDrainDeadlines.Push({now + kInputDrainTime, socket, connection.serial});
}

void CEventLoop::CloseConnection(int socket) {
  auto found = m_open.find(socket);
  if (found == m_open.end()) return;
  if (found->second.stage == Stage::kSending) {
    m_budget.Release(found->second.restMemory);
    m_freed = true;
  }
  m_open.erase(found);  // closes the socket, which also leaves the epoll set
}

void CEventLoop::AbortConnection(int socket) {
  auto found = m_open.find(socket);
  if (found == m_open.end()) return;
  found->second.socket.Abort();
  CloseConnection(socket);
}

bool CEventLoop::SeeProgress(int socket, Connection& connection, Clock::time_point now) {
  // What the client has taken is what the socket took from us less what still waits in its send
  // queue (unsent or unacknowledged): a client that reads nothing acknowledges nothing.
  int queued = 0;
  if (ioctl(socket, SIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
  const size_t sent = connection.rest.SentBytes();
  const size_t taken = sent - std::min(sent, static_cast<size_t>(queued));
  if (taken <= connection.taken) return false;
  connection.taken = taken;
  connection.progress = now;
  return true;
}

void CEventLoop::TakeReturned(Clock::time_point now) {
  for (CWorkerPool* workers : {&m_workers, &m_longWorkers}) {
    int dropped = 0;
    std::vector<size_t> droppedReserves;
    std::vector<AnswerRest> returned = workers->TakeReturned(dropped, droppedReserves);
    m_handedOut -= dropped;
    for (size_t reserved : droppedReserves) m_budget.Unreserve(reserved);
    if (!returned.empty() || !droppedReserves.empty()) m_freed = true;
    for (AnswerRest& rest : returned) {
      --m_handedOut;
      // The reservation gives way to what the answer holds (TakeBack counts it); an answer that
      // needed more than expected raises the estimate for those after it in the same measure.
      m_budget.Unreserve(rest.reserved);
      m_budget.Learn(rest.target, rest.connections, rest.reserved, rest.built);
      const int socket = rest.socket.Get();
      try {
        TakeBack(std::move(rest), now, false);
      } catch (...) {
        ReportFailure();
        if (rest.socket.IsOpen()) {
          rest.socket.Abort();
        } else {
          AbortConnection(socket);
        }
      }
    }
  }
}

void CEventLoop::TakeBack(AnswerRest&& rest, Clock::time_point now, bool watched) {
  const int socket = rest.socket.Get();
  Connection& connection = m_open[socket];
  connection = Connection{};
  connection.socket = std::move(rest.socket);
  if (rest.Done()) {
    StartDraining(socket, connection, now, watched);
    return;
  }
  connection.stage = Stage::kSending;
  connection.serial = ++m_nextSerial;
  connection.rest = std::move(rest);
  connection.progress = now;
  connection.taken = 0;
  connection.rest.ReleaseSent();
  connection.restMemory = UntakenBytes(socket, connection.rest);
  m_budget.Hold(connection.restMemory);
  epoll_event event{EPOLLIN | EPOLLOUT, {.u64 = static_cast<uint64_t>(socket)}};
  if (epoll_ctl(m_epoll.Get(), watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) != 0) {
    CloseConnection(socket);
    return;
  }
  m_sendDeadlines.Push({now + m_limits.sendStallTime / kStallLooks, socket, connection.serial});
}

void CEventLoop::ExpireDeadlines(Clock::time_point now) {
  while (auto deadline = m_readDeadlines.TakeDue(now)) {
    auto found = m_open.find(deadline->socket);
    if (found == m_open.end() || found->second.serial != deadline->serial ||
        found->second.stage != Stage::kReading) {
      continue;
    }
    // Not a byte in all that time: a connection a browser opened early, in case it needed one.
    // It gets no answer (an error page would stand in for the one it later asks for); the
    // client sees an orderly close and opens another.
    if (!found->second.heard) {
      m_status.NotifyLog(server_texts::kSilentClosed);
      CloseConnection(deadline->socket);
      continue;
    }
    found->second.head.Finish();  // too slow: answer what arrived in time
    HandOff(deadline->socket);
  }
  // A sending connection is looked at a few times per stall time: the answer is given up only
  // when the client has taken no byte for the whole stall time.
  while (auto deadline = m_sendDeadlines.TakeDue(now)) {
    auto found = m_open.find(deadline->socket);
    if (found == m_open.end() || found->second.serial != deadline->serial ||
        found->second.stage != Stage::kSending) {
      continue;
    }
    SeeProgress(deadline->socket, found->second, now);
    UpdateHeld(deadline->socket, found->second);
    if (now - found->second.progress < m_limits.sendStallTime) {
      m_sendDeadlines.Push({now + m_limits.sendStallTime / kStallLooks, deadline->socket, deadline->serial});
    } else {
      AbortConnection(deadline->socket);  // the client took nothing for so long: it gets a reset
    }
  }
  while (auto deadline = m_inputDrainDeadlines.TakeDue(now)) {
    auto found = m_open.find(deadline->socket);
    if (found != m_open.end() && found->second.serial == deadline->serial) {
      CloseConnection(deadline->socket);
    }
  }
}

int CEventLoop::OldestReading() {
  // The read deadlines are in accept order: the first that still names a reading connection.
  while (!m_readDeadlines.Empty()) {
    const CDeadlineQueue::Entry& entry = m_readDeadlines.Front();
    auto found = m_open.find(entry.socket);
    if (found != m_open.end() && found->second.serial == entry.serial &&
        found->second.stage == Stage::kReading) {
      return entry.socket;
    }
    m_readDeadlines.PopFront();
  }
  return -1;
}

int CEventLoop::OldestIdle(Clock::time_point now) {
  int oldest = OldestReading();
  if (oldest < 0 || now - m_open.at(oldest).opened < kIdleAfter) return -1;
  return oldest;
}

void CEventLoop::UpdateAccepting(Clock::time_point now) {
  m_openShared = ConnectionCount();
  bool accepting = !m_stopping && now >= m_acceptRestUntil &&
                   (ConnectionCount() + m_deliveriesPending < m_limits.capacity || OldestIdle(now) >= 0);
  if (accepting == m_accepting) return;
  m_accepting = accepting;
  m_acceptingShared = accepting;
  // An exclusive watch cannot be modified: it is removed and added again.
  if (accepting) {
    epoll_event event{EPOLLIN | EPOLLEXCLUSIVE, {.u64 = kListenToken}};
    epoll_ctl(m_epoll.Get(), EPOLL_CTL_ADD, m_listener.Handle(), &event);
  } else {
    epoll_ctl(m_epoll.Get(), EPOLL_CTL_DEL, m_listener.Handle(), nullptr);
  }
}

int CEventLoop::NextWaitMilliseconds(Clock::time_point now) const {
  Clock::time_point next = now + std::chrono::seconds(1);
  next = m_readDeadlines.Earliest(next);
  next = m_sendDeadlines.Earliest(next);
  next = m_inputDrainDeadlines.Earliest(next);
  // A held request is refused when it has waited too long, looked at no sooner (one whose time is
  // past waits for a worker, whose return wakes the loop).
  for (const CDeadlineQueue* held : {&m_held, &m_heldSmall}) {
    if (held->Empty()) continue;
    const Clock::time_point due = CAnswerBudget::RefusalDue(held->Front().when);
    if (due > now) next = std::min(next, due);
  }
  if (m_stopping) next = std::min(next, m_stopBy);
  if (!m_accepting && m_acceptRestUntil > now) next = std::min(next, m_acceptRestUntil);
  if (!m_accepting && !m_readDeadlines.Empty()) {
    // Full: a place may come free when the oldest connection still reading becomes idle (the
    // entry may name one that has moved on since; waking for it costs one look).
    next = std::min(next, m_readDeadlines.Front().when - m_limits.requestTime + kIdleAfter);
  }
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
  return static_cast<int>(std::max<long long>(wait + 1, 0));
}

void CEventLoop::ReportFailure() noexcept {
  try {
    m_status.NotifyLog(server_texts::kServingFailed + CurrentFailureText());
  } catch (...) {
    // Not even the log line: the loop goes on regardless.
  }
}

void CEventLoop::Wake() {
  uint64_t one = 1;
  if (write(m_returnWake.Get(), &one, sizeof one) < 0) {
    // The counter is full, so the loop is woken anyway.
  }
}
