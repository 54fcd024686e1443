// shell/common/port_access.cpp
#include "shell/common/port_access.h"

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The capability's bit number in the kernel's sets.
constexpr int kCapNetBindService = 10;
constexpr int kWebPort = 80;
constexpr int kAlternativeWebPort = 8080;

std::string ReadWholeFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int ParseUnprivilegedPortStart(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  if (pos == text.size() || !IsDigit(text[pos])) return 1024;
  int value = 0;
  for (; pos < text.size() && IsDigit(text[pos]) && value <= 65536; ++pos) {
    value = value * 10 + (text[pos] - '0');
  }
  return value;
}

bool HasBindServiceCapability(std::string_view procStatus) {
  constexpr std::string_view kKey = "\nCapEff:";
  size_t pos = procStatus.find(kKey);
  if (pos == std::string_view::npos) return false;
  pos += kKey.size();
  while (pos < procStatus.size() && (procStatus[pos] == ' ' || procStatus[pos] == '\t')) ++pos;
  uint64_t set = 0;
  size_t digits = 0;
  for (; pos < procStatus.size() && digits < 16; ++pos, ++digits) {
    const char c = procStatus[pos];
    int nibble = -1;
    if (IsDigit(c)) {
      nibble = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      nibble = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      nibble = c - 'A' + 10;
    } else {
      break;
    }
    set = set << 4 | static_cast<uint64_t>(nibble);
  }
  return digits > 0 && (set >> kCapNetBindService & 1) != 0;
}

PortAccess ReadPortAccess() {
  PortAccess access;
  access.firstUnprivilegedPort =
      ParseUnprivilegedPortStart(ReadWholeFile("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
  // The kernel asks for the capability, not for uid 0: root without it (a container that
  // dropped it) is refused too. The uid decides only where the status cannot be read.
  std::string status = "\n";  // so that the first line, too, is found after a line end
  status += ReadWholeFile("/proc/self/status");
  access.mayOpenAnyPort = status.find("\nCapEff:") != std::string::npos ? HasBindServiceCapability(status)
                                                                        : geteuid() == 0;
  return access;
}

bool MayOpenPort(int port, const PortAccess& access) {
  return port == 0 || access.mayOpenAnyPort || port >= access.firstUnprivilegedPort;
}

int FirstStartPort(const PortAccess& access) {
  if (MayOpenPort(kWebPort, access)) return kWebPort;
  if (MayOpenPort(kAlternativeWebPort, access)) return kAlternativeWebPort;
  return 0;
}
