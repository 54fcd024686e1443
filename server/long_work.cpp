// server/long_work.cpp
#include "server/long_work.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "search/find_connection.h"

namespace {

constexpr long kMostConnectionsCounted = 24 * 60 + 1;

}  // namespace

// A request that takes no query (its path row says so) or that already carries an error costs
// nothing. Otherwise both factors are clamped first, so a huge or negative count cannot overflow
// the product or turn it negative. For example, 50 connections with 2 transfers cost 50 × (2 + 1)
// = 150, which is above kLongWorkCost and so counts as long.
long WorkCost(const ParsedRequest& request) {
  if (!SearchesConnections(request.target) || !request.errorLog.empty()) return 0;
  const long connections = std::clamp<long>(request.connections, 0, kMostConnectionsCounted);
  const long transfers = std::clamp<long>(request.query.transfers, 0, kMaxTransfers);
  return connections * (transfers + 1);
}

// The ticket being overwritten gives back its own count before it takes over the other's. Clearing
// the source's table pointer means the moved-from ticket's destructor releases nothing.
// Self-assignment is a no-op.
CLongWorkTicket& CLongWorkTicket::operator=(CLongWorkTicket&& other) noexcept {
  if (this != &other) {
    Release();
    m_table = other.m_table;
    m_peer = std::move(other.m_peer);
    other.m_table = nullptr;
  }
  return *this;
}

// Clearing m_table makes a second Release, or the destructor after an explicit Release, leave the
// table only once.
void CLongWorkTicket::Release() noexcept {
  if (m_table) m_table->Leave(m_peer);
  m_table = nullptr;
}

// The check and the increment happen under one lock, so two threads cannot both take the last free
// place of the same peer.
CLongWorkTicket CPeerLongWork::TryEnter(const std::string& peer) {
  std::lock_guard lock(m_mutex);
  int& going = m_going[peer];
  if (going >= m_mostPerPeer) return {};
  ++going;
  return CLongWorkTicket(this, peer);
}

int CPeerLongWork::Going(const std::string& peer) const {
  std::lock_guard lock(m_mutex);
  auto found = m_going.find(peer);
  return found == m_going.end() ? 0 : found->second;
}

void CPeerLongWork::Leave(const std::string& peer) noexcept {
  std::lock_guard lock(m_mutex);
  auto found = m_going.find(peer);
  if (found == m_going.end()) return;
  // A peer absent from the table is ignored.
  if (--found->second <= 0) m_going.erase(found);  // the table holds only clients with work going
}

// The key is the raw address bytes, 4 for IPv4 and 16 for IPv6, without the port, so every
// connection from one host shares one count. A failure or another address family yields an empty
// string.
std::string PeerAddress(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  if (address.ss_family == AF_INET) {
    const auto& ip = reinterpret_cast<const sockaddr_in&>(address).sin_addr;
    return std::string(reinterpret_cast<const char*>(&ip), sizeof ip);
  }
  if (address.ss_family == AF_INET6) {
    const auto& ip = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    return std::string(reinterpret_cast<const char*>(&ip), sizeof ip);
  }
  return {};
}
