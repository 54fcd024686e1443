// shell/common/port_access.h
#pragma once

#include <string_view>

// Whether this process may open a listening port: ports below the system's first unprivileged
// port (net.ipv4.ip_unprivileged_port_start, 1024 unless changed) need the capability
// CAP_NET_BIND_SERVICE, which root has unless it was taken away.
struct PortAccess {
  int firstUnprivilegedPort = 1024;
  bool mayOpenAnyPort = false;  // CAP_NET_BIND_SERVICE in the effective set
};

// The access of this process, read from /proc; where /proc cannot be read, the kernel's
// default (1024), and effective uid 0 counts as having the capability.
PortAccess ReadPortAccess();

// The first unprivileged port as /proc/sys/net/ipv4/ip_unprivileged_port_start gives it; 1024
// when the text holds no number.
int ParseUnprivilegedPortStart(std::string_view text);
// Whether the "CapEff:" line of /proc/self/status has CAP_NET_BIND_SERVICE; false without one.
bool HasBindServiceCapability(std::string_view procStatus);

// Whether a listen on `port` can pass the privilege check (0 always can: the system picks a
// free port above it). Says nothing of ports in use.
bool MayOpenPort(int port, const PortAccess& access);

// The port offered where no settings exist yet: 80, the web's own port, when it may be opened;
// else 8080; else 0.
int FirstStartPort(const PortAccess& access);
