// tests/shell/port_access_test.cpp
#include "shell/common/port_access.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "server/server_socket.h"

namespace {

// Unreadable or non-numeric text falls back to 1024, the same value as the kernel-default case,
// while 0 is kept as a real bound under which every port is open.
TEST(PortAccess, ReadsTheFirstUnprivilegedPortAndTheCapability) {
  struct PortCase { const char* name; std::string text; int port; };
  const PortCase ports[] = {{"kernel default", "1024\n", 1024},
                            {"lowered to 80", "80\n", 80},
                            {"every port open", "0\n", 0},
                            {"unreadable: the default", "", 1024},
                            {"not a number", "x\n", 1024}};
  for (const PortCase& c : ports) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.port, ParseUnprivilegedPortStart(c.text));
  }

  // CAP_NET_BIND_SERVICE is bit 10 (0x400) of the effective set.
  struct CapabilityCase { const char* name; std::string status; bool has; };
  // Only the CapEff line decides, so a set bit in CapPrm alone gives false; 0xC00 is 0x800 |
  // 0x400, so bit 10 is set whatever the case of the hex digits.
  const CapabilityCase capabilities[] = {
      {"root's full set", "Name:\tx\nCapInh:\t0000000000000000\nCapEff:\t000001ffffffffff\n", true},
      {"just the capability", "\nCapEff:\t0000000000000400\n", true},
      {"everything but it", "\nCapEff:\t000001fffffffbff\n", false},
      {"a normal user", "\nCapPrm:\t0000000000000400\nCapEff:\t0000000000000000\n", false},
      {"upper-case digits", "\nCapEff:\t0000000000000C00\n", true},
      {"no CapEff line", "\nCapPrm:\t0000000000000400\n", false}};
  for (const CapabilityCase& c : capabilities) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.has, HasBindServiceCapability(c.status));
  }
}

TEST(PortAccess, OffersTheWebPortOnlyWhereItCanBeOpened) {
  struct Case { const char* name; PortAccess access; bool may80, may1023, may1024; int offered; };
  // A port may be opened when it is at or above the bound or the capability is held, and
  // FirstStartPort offers 80 if that may be opened, else 8080, else 0: with a bound of 81, 80 is
  // refused but 8080 is not, so 8080; with 8081 both are refused, so 0.
  const Case cases[] = {
      {"normal user", {1024, false}, false, false, true, 8080},
      {"with the capability", {1024, true}, true, true, true, 80},
      {"system lowered the bound to 80", {80, false}, true, true, true, 80},
      {"bound just past 80", {81, false}, false, true, true, 8080},
      {"bound above 8080", {8081, false}, false, false, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.may80, MayOpenPort(80, c.access));
    EXPECT_EQ(c.may1023, MayOpenPort(1023, c.access));
    EXPECT_EQ(c.may1024, MayOpenPort(1024, c.access));
    EXPECT_TRUE(MayOpenPort(0, c.access));  // the system picks a free port
    EXPECT_EQ(c.offered, FirstStartPort(c.access));
  }
}

TEST(PortAccess, AgreesWithTheKernelOnAPrivilegedPort) {
  const PortAccess access = ReadPortAccess();
  // A bound of 1 leaves only port 0 below it, which the loop never tries.
  if (access.firstUnprivilegedPort <= 1) GTEST_SKIP() << "every port is open to everyone here";
  // The first free port below the bound answers whether this process may open it.
  for (int port = access.firstUnprivilegedPort - 1; port > 0 && port >= access.firstUnprivilegedPort - 20; --port) {
    // Ports are tried from one below the bound down to 20 below it, never below 1, so for a bound
    // of 1024 the test tries 1023 to 1004.
    CServerSocket socket;
    // errno is cleared so that an EACCES left from an earlier call cannot be read as this port's
    // refusal.
    errno = 0;
    if (socket.Listen(port, "127.0.0.1")) {
      EXPECT_TRUE(access.mayOpenAnyPort) << "opened port " << port;
      return;
    }
    // Any other failure, such as a port already in use, says nothing about privilege, so the next
    // port is tried.
    if (errno == EACCES) {
      EXPECT_FALSE(access.mayOpenAnyPort) << "refused port " << port;
      return;
    }
  }
  // Reached only when every port tried failed without EACCES.
  GTEST_SKIP() << "no free port below " << access.firstUnprivilegedPort;
}

}  // namespace
