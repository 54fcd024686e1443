#include "shell/console/service_notify.h"

#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

CServiceNotifier::CServiceNotifier() {
  const char* name = std::getenv("NOTIFY_SOCKET");
  if (name == nullptr) return;
  const size_t length = std::strlen(name);
  // A path, or an abstract name with '@' for its leading zero byte; nothing else is a socket.
  if (length < 2 || length >= sizeof m_address.sun_path || (name[0] != '/' && name[0] != '@')) return;
  m_address.sun_family = AF_UNIX;
  std::memcpy(m_address.sun_path, name, length);
  if (name[0] == '@') m_address.sun_path[0] = '\0';
  m_addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (name[0] == '/' ? 1 : 0));
  m_socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

CServiceNotifier::~CServiceNotifier() {
  if (m_socket >= 0) close(m_socket);
}

void CServiceNotifier::Ready() const { Send("READY=1"); }

void CServiceNotifier::Reloading() const {
  // The time tells a manager that tracks reloads which ask this one answers.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long microseconds = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  Send("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(microseconds));
}

void CServiceNotifier::Stopping() const { Send("STOPPING=1"); }

void CServiceNotifier::Send(const std::string& message) const {
  if (m_socket < 0) return;
  // A manager that is gone or slow loses the message; the service goes on all the same.
  sendto(m_socket, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
         reinterpret_cast<const sockaddr*>(&m_address), m_addressLength);
}
