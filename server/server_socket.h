// server/server_socket.h
#pragma once

#include <sys/socket.h>

#include <string>

#include "server/file_handle.h"

// The server's listening socket (IPv4). Either empty or the owner of one socket: Listen gives it
// one, destruction closes it. Accepted connections come out as handles of their own; their
// answers are built in a CAnswerChannel and sent by the event loop (server/answer.h).
class CServerSocket {
 public:
  // Not the 5 of old: while the one accepting thread waits for a CPU, a burst of connections
  // overflowed so short a queue, and each dropped SYN cost its client a retry of a second or more.
  static constexpr int kListenBacklog = SOMAXCONN;

  CServerSocket() = default;
  CServerSocket(const CServerSocket&) = delete;
  CServerSocket& operator=(const CServerSocket&) = delete;

  // Listens at `port` (0 picks a free port) on `address`, an IPv4 address in dotted form, or on
  // all local IPv4 addresses when it is empty. False when the port is outside 0..65535, the
  // address is not one, or creating, binding or listening fails; a socket already created stays
  // in the channel. The socket is non-blocking, so Accept returns at once when nobody waits.
  bool Listen(int port, const std::string& address = "");
  // The port actually bound, or -1.
  int BoundPort() const;
  // One waiting connection as a non-blocking socket, or an empty handle (errno tells why).
  CFileHandle Accept();
  int Handle() const { return m_socket.Get(); }
  // Stops listening while the handle stays open (so that it can stay in epoll sets until each
  // leaves it): new clients are refused at once, and those waiting in the backlog are reset,
  // instead of waiting there for a server that will not take them. Any thread; more than once
  // does no harm.
  void StopListening();

 private:
  CFileHandle m_socket;
};
