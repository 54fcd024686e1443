// server/server_socket.h
#pragma once

#include <sys/socket.h>

#include <string>
#include <string_view>

#include "server/channel.h"

// A thin channel over one POSIX stream socket (IPv4). Either empty or the owner of one socket:
// Listen and construction from a handle give it one, Close, Release and destruction take it
// away, so a socket is shut down and closed exactly once. One thread uses a channel at a time.
class CServerSocket : public CChannel {
 public:
  static constexpr int kNoSocket = -1;
  // Not the 5 of old: while the one accepting thread waits for a CPU, a burst of connections
  // overflowed so short a queue, and each dropped SYN cost its client a retry of a second or more.
  static constexpr int kListenBacklog = SOMAXCONN;

  CServerSocket() = default;
  explicit CServerSocket(int socket) : m_socket(socket) {}
  ~CServerSocket() override;
  CServerSocket(const CServerSocket&) = delete;
  CServerSocket& operator=(const CServerSocket&) = delete;

  // Listens at `port` (0 picks a free port) on `address`, an IPv4 address in dotted form, or on
  // all local IPv4 addresses when it is empty. False when the port is outside 0..65535, the
  // address is not one, or creating, binding or listening fails; a socket already created stays
  // in the channel. The socket is non-blocking, so Accept returns at once when nobody waits.
  bool Listen(int port, const std::string& address = "");
  // The port actually bound, or -1.
  int BoundPort() const;
  // One waiting connection as a non-blocking socket, or kNoSocket (errno tells why).
  int Accept();

  // Reads one line: up to LF, CR bytes dropped, any other byte kept. At the end of input or on
  // an error the line ends there; true when a line (also an empty one ended by LF) or a partial
  // line was read. Receives in blocks; bytes after the line wait for the next call.
  bool ReceiveLine(std::string& line);

  // Sends `text` up to its first NUL byte, then CR LF, waiting for a slow reader; a failed send
  // is not reported. Never raises SIGPIPE. (The server's workers never wait on a reader: they
  // hand answers to the event loop instead.)
  void Send(std::string_view text) override;

  // Shuts the sending direction down, then closes the socket.
  void Close();
  // Gives the socket up without closing it.
  int Release();
  int Handle() const { return m_socket; }

 private:
  bool SendAll(const char* data, size_t size);

  int m_socket = kNoSocket;
  std::string m_received;  // bytes received but not yet returned by ReceiveLine
  size_t m_receivedPos = 0;
  bool m_receiveEnded = false;
};
