// server/deadline_queue.h
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

// Connections of the event loop that are due at a time, earliest first. An entry names its
// connection by socket and serial: a connection that has moved on since (closed, or into another
// stage with a new serial) no longer matches, and the caller skips the entry. Entries are nearly
// always pushed in time order, so a push goes to the back; one pushed earlier than the last is
// put in its place. Used by one thread.
class CDeadlineQueue {
 public:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Clock::time_point when;
    int socket = -1;
    uint64_t serial = 0;
  };

  void Push(const Entry& entry) {
    if (m_entries.empty() || m_entries.back().when <= entry.when) {
      m_entries.push_back(entry);
      return;
    }
    auto place = std::upper_bound(m_entries.begin(), m_entries.end(), entry.when,
                                  [](Clock::time_point when, const Entry& other) { return when < other.when; });
    m_entries.insert(place, entry);
  }
  bool Empty() const { return m_entries.empty(); }
  const Entry& Front() const { return m_entries.front(); }
  void PopFront() { m_entries.pop_front(); }
  // The earliest entry when it is due at `now`, taken out of the queue.
  std::optional<Entry> TakeDue(Clock::time_point now) {
    if (m_entries.empty() || m_entries.front().when > now) return std::nullopt;
    Entry entry = m_entries.front();
    m_entries.pop_front();
    return entry;
  }
  // `next`, or the earliest time in the queue when that comes first.
  Clock::time_point Earliest(Clock::time_point next) const {
    return m_entries.empty() ? next : std::min(next, m_entries.front().when);
  }
  void Clear() { m_entries.clear(); }

 private:
  std::deque<Entry> m_entries;
};
