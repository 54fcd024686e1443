// server/server_socket.cpp
#include "server/server_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

bool CServerSocket::Listen(int port, const std::string& address) {
  // Checked here because the port is narrowed to uint16_t when the address is built.
  if (port < 0 || port > 65535) return false;
  in_addr host{};
  host.s_addr = htonl(INADDR_ANY);
  // inet_pton returns 1 only for a valid dotted IPv4 address; otherwise the INADDR_ANY set just
  // before is kept.
  if (!address.empty() && inet_pton(AF_INET, address.c_str(), &host) != 1) return false;
  m_socket = CFileHandle(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!m_socket.IsOpen()) return false;
  // A restarted server may bind again while old connections linger in TIME_WAIT; a port that
  // another socket listens on still fails.
  int on = 1;
  // The result is ignored; if the option is missing, bind decides.
  setsockopt(m_socket.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr = host;
  bound.sin_port = htons(static_cast<uint16_t>(port));
  // A failed bind or listen returns false with the new socket still held in m_socket.
  if (bind(m_socket.Get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) return false;
  return listen(m_socket.Get(), kListenBacklog) == 0;
}

int CServerSocket::BoundPort() const {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (!m_socket.IsOpen() ||
      getsockname(m_socket.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return -1;
  }
  // After Listen(0), getsockname reports the port the kernel chose, converted back from network
  // order.
  return ntohs(address.sin_port);
}

CFileHandle CServerSocket::Accept() {
  if (!m_socket.IsOpen()) {
    // Sets errno like a failed accept would, so callers can read a reason in either case.
    errno = EBADF;
    return CFileHandle();
  }
  // The flags make the accepted socket non-blocking and close-on-exec in the same call. The peer's
  // address is not asked for.
  return CFileHandle(accept4(m_socket.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
}

void CServerSocket::StopListening() {
  if (m_socket.IsOpen()) shutdown(m_socket.Get(), SHUT_RD);
}
