// shell/console/service_notify.h
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string>

// Tells the service manager that started the program (systemd, for a unit of Type=notify) how
// the service stands: one datagram per state, "READY=1" and the like, to the socket that the
// variable NOTIFY_SOCKET names (a path, or "@name" for an abstract one). Without the variable,
// or where it names no such socket, every call does nothing: the program runs as it would
// without a manager.
//
// Threads: made once by main; the calls may then come from any thread at once (each is one
// datagram). Not from a signal handler.
class CServiceNotifier {
 public:
  CServiceNotifier();
  ~CServiceNotifier();
  CServiceNotifier(const CServiceNotifier&) = delete;
  CServiceNotifier& operator=(const CServiceNotifier&) = delete;

  // The timetable is loaded and the port listens (again, after a reload).
  void Ready() const;
  // A reload of the timetable has started; Ready() follows once it has ended, loaded or not.
  void Reloading() const;
  // The program is ending.
  void Stopping() const;

 private:
  void Send(const std::string& message) const;

  int m_socket = -1;
  sockaddr_un m_address{};
  socklen_t m_addressLength = 0;
};
