// server/server_socket.cpp
#include "server/server_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr size_t kReceiveBlockBytes = 4096;

}  // namespace

CServerSocket::~CServerSocket() { Close(); }

bool CServerSocket::Listen(int port, const std::string& address) {
  if (port < 0 || port > 65535) return false;
  in_addr host{};
  host.s_addr = htonl(INADDR_ANY);
  if (!address.empty() && inet_pton(AF_INET, address.c_str(), &host) != 1) return false;
  m_socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_socket == kNoSocket) return false;
  // A restarted server may bind again while old connections linger in TIME_WAIT; a port that
  // another socket listens on still fails.
  int on = 1;
  setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr = host;
  bound.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(m_socket, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) return false;
  return listen(m_socket, kListenBacklog) == 0;
}

int CServerSocket::BoundPort() const {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (m_socket == kNoSocket ||
      getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return -1;
  }
  return ntohs(address.sin_port);
}

int CServerSocket::Accept() {
  if (m_socket == kNoSocket) {
    errno = EBADF;
    return kNoSocket;
  }
  int accepted = accept4(m_socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  return accepted < 0 ? kNoSocket : accepted;
}

bool CServerSocket::ReceiveLine(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (m_receivedPos == m_received.size()) {
      if (m_receiveEnded || m_socket == kNoSocket) return any;
      m_received.resize(kReceiveBlockBytes);
      m_receivedPos = 0;
      ssize_t got = recv(m_socket, m_received.data(), m_received.size(), 0);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd waiting{m_socket, POLLIN, 0};
        m_received.clear();
        if (poll(&waiting, 1, -1) >= 0) continue;
      }
      if (got <= 0) {
        m_received.clear();
        m_receiveEnded = true;
        return any;
      }
      m_received.resize(static_cast<size_t>(got));
    }
    char byte = m_received[m_receivedPos++];
    if (byte == '\n') return true;
    if (byte == '\r') continue;
    line.push_back(byte);
    any = true;
  }
}

bool CServerSocket::SendAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t sent = send(m_socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data += sent;
      size -= static_cast<size_t>(sent);
      continue;
    }
    if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
    // The peer reads slowly: wait until it takes more.
    pollfd waiting{m_socket, POLLOUT, 0};
    if (poll(&waiting, 1, -1) < 0 && errno != EINTR) return false;
  }
  return true;
}

void CServerSocket::Send(std::string_view text) {
  if (m_socket == kNoSocket) return;
  text = text.substr(0, std::min(text.size(), text.find('\0')));
  SendAll(text.data(), text.size());
  SendAll("\r\n", 2);
}

void CServerSocket::Close() {
  if (m_socket == kNoSocket) return;
  shutdown(m_socket, SHUT_WR);
  close(m_socket);
  m_socket = kNoSocket;
}

int CServerSocket::Release() {
  int socket = m_socket;
  m_socket = kNoSocket;
  return socket;
}
