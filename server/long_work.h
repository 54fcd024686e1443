// server/long_work.h
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/request.h"

// Long work: a search whose cost, estimated from the request alone, is large. It is built in a
// lane of its own (a worker or two apart from those of ordinary requests), so that ordinary
// requests never wait behind it, and one client may have only a few of it going at once.
//
// The estimate: the connections asked (at most one for each minute of the day) times the
// transfers allowed, and one (each transfer allowed is roughly one more round of the search).
// The default search (five connections, no transfer) costs 5; a search costing more than
// kLongWorkCost (a list of more than 120 connections, or of 40 with two transfers) is long.
constexpr long kLongWorkCost = 120;
long WorkCost(const ParsedRequest& request);
inline bool IsLongWork(const ParsedRequest& request) { return WorkCost(request) > kLongWorkCost; }

class CPeerLongWork;

// One client's piece of long work, counted while the ticket lives (moved with the request to the
// worker, given back once the answer is built). An empty ticket counts nothing.
class CLongWorkTicket {
 public:
  CLongWorkTicket() = default;
  CLongWorkTicket(CLongWorkTicket&& other) noexcept : m_table(other.m_table), m_peer(std::move(other.m_peer)) {
    other.m_table = nullptr;
  }
  CLongWorkTicket& operator=(CLongWorkTicket&& other) noexcept;
  ~CLongWorkTicket() { Release(); }
  CLongWorkTicket(const CLongWorkTicket&) = delete;
  CLongWorkTicket& operator=(const CLongWorkTicket&) = delete;

  bool Holds() const { return m_table != nullptr; }
  void Release() noexcept;

 private:
  friend class CPeerLongWork;
  CLongWorkTicket(CPeerLongWork* table, std::string peer) : m_table(table), m_peer(std::move(peer)) {}

  CPeerLongWork* m_table = nullptr;
  std::string m_peer;
};

// The long work each client address has going (waiting for memory, queued or being built),
// shared by the event loops. Any thread.
class CPeerLongWork {
 public:
  explicit CPeerLongWork(int mostPerPeer) : m_mostPerPeer(mostPerPeer) {}
  // A ticket for one more piece of long work of `peer` (the address's bytes), or an empty one
  // when it has as many going as it may.
  CLongWorkTicket TryEnter(const std::string& peer);
  // The pieces `peer` has going.
  int Going(const std::string& peer) const;

 private:
  friend class CLongWorkTicket;
  void Leave(const std::string& peer) noexcept;

  const int m_mostPerPeer;
  mutable std::mutex m_mutex;
  std::unordered_map<std::string, int> m_going;
};

// The address bytes of the peer of a connected socket ("" when it cannot be had).
std::string PeerAddress(int socket);
