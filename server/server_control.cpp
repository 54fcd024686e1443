// server/server_control.cpp
#include "server/server_control.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "server/timetable_slot.h"

// The eventfd is non-blocking, so the write in Stop never blocks.
CServerControl::CServerControl()
    : m_wakeHandle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_timetable(std::make_unique<CTimetableSlot>()) {}

CServerControl::~CServerControl() = default;

void CServerControl::Stop() {
  {
    // The flag is set under the lock, and waiters are notified after it is released, so
    // WaitForStop's predicate sees it.
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  uint64_t one = 1;
  if (write(m_wakeHandle.Get(), &one, sizeof one) < 0) {
    // The counter is full: the server is woken anyway.
  }
}

void CServerControl::Reload() { m_timetable->RequestReload(); }

CTimetableSlot& CServerControl::Timetable() { return *m_timetable; }

bool CServerControl::StopRequested() const {
  std::lock_guard lock(m_mutex);
  return m_stop;
}

int CServerControl::WaitForPort(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  // On a timeout m_port is still -1. SetEnded also puts -1 back, so callers that wait after the
  // end get -1 even if the server listened.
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
    // Clearing the port makes any wait for it finish with -1 once the server has ended.
    m_port = -1;
  }
  m_changed.notify_all();
}

std::vector<long> CServerControl::ConnectionsPerLoop() const {
  std::lock_guard lock(m_mutex);
  // Returns a copy taken under the lock, which the caller may read while loops go on counting.
  return m_connectionsPerLoop;
}

void CServerControl::NoteConnection(size_t loop) {
  std::lock_guard lock(m_mutex);
  // Grows on demand, with new counters at zero, so loops may report their first connection in any
  // order.
  if (m_connectionsPerLoop.size() <= loop) m_connectionsPerLoop.resize(loop + 1);
  ++m_connectionsPerLoop[loop];
}
