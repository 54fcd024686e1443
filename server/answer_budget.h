// server/answer_budget.h
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

#include "server/request.h"

// The memory the server lets its answers hold: those being sent, counted by the bytes they still
// hold, and those handed to workers, counted by what they are expected to need before they are
// built. One for the whole server, shared by its event loops: an answer finds room wherever the
// others are, whichever loop its connection landed on.
// A request whose answer finds no room is held; one held too long is refused ("503").
// Answers expected to need no more than kSmallAnswerBytes (the page, a search for a few
// connections) are small: they have room of their own beyond the limit, a quarter of it, that big
// ones never take, so they never wait behind big ones. No more big answers are built at once than
// the budget allows, so however wrong their estimates, no more than that many are built beyond
// the limit. Any thread: each call takes the budget's lock.
class CAnswerBudget {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr size_t kSmallAnswerBytes = 256 * 1024;
  // A request whose answer needs more memory than is free waits this long at most; then it is
  // refused rather than left waiting while slow readers hold the memory.
  static constexpr auto kMaxMemoryWait = std::chrono::milliseconds(3000);

  // `limitBytes`: see ServerParams::pendingAnswerBytes. `mostBigBuilt`: big answers built at
  // once at most (the workers).
  CAnswerBudget(size_t limitBytes, int mostBigBuilt);

  // What the answer to `request` (one a worker builds) is expected to need before it is built.
  size_t ExpectedBytes(const ParsedRequest& request) const;
  static bool IsSmall(size_t expectedBytes) { return expectedBytes <= kSmallAnswerBytes; }

  // Whether an answer expected to need `expectedBytes` may go to a worker now.
  bool MayAdmit(size_t expectedBytes) const;
  // MayAdmit and, when it may, Reserve, at once: no other loop takes the room in between.
  bool TryAdmit(size_t expectedBytes);
  // Whether an answer held since `heldSince` is refused at `now`: it has waited kMaxMemoryWait and
  // still finds no memory (a big one with room waits for a worker, not for memory, and waits on).
  bool ShouldRefuse(size_t expectedBytes, Clock::time_point heldSince, Clock::time_point now) const;
  // When an answer held since `heldSince` is looked at again for refusal.
  static Clock::time_point RefusalDue(Clock::time_point heldSince) { return heldSince + kMaxMemoryWait; }

  // Counts an answer handed to a worker, from then on, before it is built: a burst is not built
  // whole before any of it counts.
  void Reserve(size_t expectedBytes);
  // Takes a reservation back: the answer came back, or was dropped.
  void Unreserve(size_t expectedBytes);
  // Learns from an answer that came back: it needed `builtBytes` where `expectedBytes` were
  // reserved, for `connections` asked (a search). What a search's connection is expected to need
  // rises at once to what this answer's needed, and falls by a quarter of the difference after a
  // big answer that needed less (small ones say little about big ones). It is set from what the
  // answer needed, not scaled by it: answers reserved at one estimate and back together teach it
  // once, not once each.
  void Learn(RequestPath target, int connections, size_t expectedBytes, size_t builtBytes);

  // The memory an answer being sent holds, counted while it is sent.
  void Hold(size_t bytes);
  void Release(size_t bytes);

  size_t PendingBytes() const;

 private:
  // Whether an answer of `bytes` may be counted now without going over the limit (for a small
  // answer, the limit and the room kept for small answers). The lock is held.
  bool HasRoomFor(size_t bytes, bool small) const;
  bool MayAdmitLocked(size_t expectedBytes) const;

  mutable std::mutex m_mutex;

  const size_t m_limitBytes;
  const int m_mostBigBuilt;
  size_t m_pendingBytes = 0;
  size_t m_mainPageBytes;
  size_t m_bytesPerConnection;
  int m_bigBeingBuilt = 0;
};
