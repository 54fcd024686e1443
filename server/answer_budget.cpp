// server/answer_budget.cpp
#include "server/answer_budget.h"

#include <algorithm>

namespace {

// The room kept for small answers: this share of the limit.
constexpr size_t kSmallAnswerRoomShare = 4;
// What an answer is expected to need before any came back: the main page, and a search, for each
// connection asked (at most one per minute of the day is listed). A wrong estimate costs little:
// no more big answers are built at once than are allowed.
constexpr size_t kFirstMainPageBytes = 64 * 1024;
constexpr size_t kFirstBytesPerConnection = 16 * 1024;
constexpr size_t kLeastBytesPerConnection = 64;
constexpr size_t kSearchFrameBytes = 4 * 1024;
constexpr int kMostConnectionsListed = 24 * 60 + 1;

}  // namespace

CAnswerBudget::CAnswerBudget(size_t limitBytes, int mostBigBuilt)
    : m_limitBytes(limitBytes), m_mostBigBuilt(mostBigBuilt), m_mainPageBytes(kFirstMainPageBytes),
      m_bytesPerConnection(kFirstBytesPerConnection) {}

size_t CAnswerBudget::ExpectedBytes(const ParsedRequest& request) const {
  std::lock_guard lock(m_mutex);
  if (!SearchesConnections(request.target)) return m_mainPageBytes;
  const size_t connections = static_cast<size_t>(std::clamp(request.connections, 0, kMostConnectionsListed));
  return kSearchFrameBytes + connections * m_bytesPerConnection;
}

bool CAnswerBudget::HasRoomFor(size_t bytes, bool small) const {
  // One answer may always go, however big: a limit below one answer must not stop serving.
  const size_t room = m_limitBytes + (small ? m_limitBytes / kSmallAnswerRoomShare : 0);
  return m_pendingBytes == 0 || m_pendingBytes + bytes <= room;
}

bool CAnswerBudget::MayAdmit(size_t expectedBytes) const {
  std::lock_guard lock(m_mutex);
  return MayAdmitLocked(expectedBytes);
}

bool CAnswerBudget::TryAdmit(size_t expectedBytes) {
  std::lock_guard lock(m_mutex);
  if (!MayAdmitLocked(expectedBytes)) return false;
  m_pendingBytes += expectedBytes;
  if (!IsSmall(expectedBytes)) ++m_bigBeingBuilt;
  return true;
}

bool CAnswerBudget::MayAdmitLocked(size_t expectedBytes) const {
  if (IsSmall(expectedBytes)) return HasRoomFor(expectedBytes, true);
  return m_bigBeingBuilt < m_mostBigBuilt && HasRoomFor(expectedBytes, false);
}

bool CAnswerBudget::ShouldRefuse(size_t expectedBytes, Clock::time_point heldSince, Clock::time_point now) const {
  if (now - heldSince < kMaxMemoryWait) return false;
  std::lock_guard lock(m_mutex);
  return IsSmall(expectedBytes) || !HasRoomFor(expectedBytes, false);
}

void CAnswerBudget::Reserve(size_t expectedBytes) {
  std::lock_guard lock(m_mutex);
  m_pendingBytes += expectedBytes;
  if (!IsSmall(expectedBytes)) ++m_bigBeingBuilt;
}

void CAnswerBudget::Unreserve(size_t expectedBytes) {
  std::lock_guard lock(m_mutex);
  m_pendingBytes -= expectedBytes;
  if (!IsSmall(expectedBytes)) --m_bigBeingBuilt;
}

void CAnswerBudget::Learn(RequestPath target, int connections, size_t expectedBytes, size_t builtBytes) {
  std::lock_guard lock(m_mutex);
  if (SearchesConnections(target) && (builtBytes > expectedBytes || !IsSmall(expectedBytes))) {
    const size_t asked = static_cast<size_t>(std::clamp(connections, 1, kMostConnectionsListed));
    const size_t needed = builtBytes > kSearchFrameBytes ? (builtBytes - kSearchFrameBytes) / asked : 0;
    if (builtBytes > expectedBytes) {
      m_bytesPerConnection = std::max(m_bytesPerConnection, needed);
    } else if (needed < m_bytesPerConnection) {
      m_bytesPerConnection -= (m_bytesPerConnection - needed) / 4;
    }
    m_bytesPerConnection = std::max(kLeastBytesPerConnection, m_bytesPerConnection);
  } else if (target == RequestPath::kMainPage) {
    m_mainPageBytes = builtBytes;
  }
}

void CAnswerBudget::Hold(size_t bytes) {
  std::lock_guard lock(m_mutex);
  m_pendingBytes += bytes;
}

void CAnswerBudget::Release(size_t bytes) {
  std::lock_guard lock(m_mutex);
  m_pendingBytes -= bytes;
}

size_t CAnswerBudget::PendingBytes() const {
  std::lock_guard lock(m_mutex);
  return m_pendingBytes;
}
