// tests/shell/server_runner_test.cpp
#include "shell/common/server_runner.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/server_socket.h"
#include "tests/server/server_fixture.h"
#include "tests/test_files.h"

namespace {

using namespace std::chrono_literals;

// Notifications as the desktop has them: a sender waits until the owner's thread has carried its
// call out (Pump), the way a blocking call queued to the GUI thread waits for the event loop.
class CPumpedStatusTarget : public CStatusTarget {
 public:
  void NotifyLog(const std::string& text) override { Post("log " + text); }
  void NotifyBusy() override { Post("busy"); }
  void NotifyIdle() override { Post("idle"); }
  void NotifyFatal(const std::string& text) override { Post("fatal " + text); }
  void NotifyHide() override { Post("hide"); }

  // Carries out every call queued so far; the owner's thread only.
  void Pump() {
    std::lock_guard lock(m_mutex);
    for (; !m_queue.empty(); m_queue.pop_front()) {
      m_calls.push_back(std::move(m_queue.front()));
      ++m_done;
    }
    m_doneChanged.notify_all();
  }
  // Senders waiting for the owner's thread now.
  size_t Waiting() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
  }
  size_t CallCount() const {
    std::lock_guard lock(m_mutex);
    return m_calls.size();
  }

 private:
  void Post(std::string call) {
    std::unique_lock lock(m_mutex);
    const uint64_t ticket = m_posted++;
    m_queue.push_back(std::move(call));
    m_doneChanged.wait(lock, [&] { return m_done > ticket; });
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_doneChanged;
  std::deque<std::string> m_queue;
  std::vector<std::string> m_calls;
  uint64_t m_posted = 0;
  uint64_t m_done = 0;
};

// Ends the test program when `seconds` pass before it is destroyed: a stop that never returns is
// a deadlock, and a hung test would only tell it by the test driver's time limit.
class CWatchdog {
 public:
  CWatchdog(const char* what, std::chrono::seconds seconds)
      : m_thread([this, what, seconds] {
          std::unique_lock lock(m_mutex);
          if (!m_ended.wait_for(lock, seconds, [this] { return m_done; })) {
            std::fprintf(stderr, "%s did not return within %lld s\n", what, static_cast<long long>(seconds.count()));
            std::abort();
          }
        }) {}
  ~CWatchdog() {
    {
      std::lock_guard lock(m_mutex);
      m_done = true;
    }
    m_ended.notify_all();
    m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ended;
  bool m_done = false;
  std::thread m_thread;
};

ServerParams SampleServer() {
  ServerParams params;
  params.port = 0;
  params.bindAddress = "127.0.0.1";
  params.timetablePath = KAVOLSEK_SOURCE_DIR "/sample/Kavolsek.xml";
  params.startDelayMilliseconds = 0;
  return params;
}

// Pumps until `done` holds; false when `limit` passes first.
template <typename Done>
bool PumpUntil(CPumpedStatusTarget& status, std::chrono::seconds limit, const Done& done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    status.Pump();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(ServerRunnerConcurrent, StopsAndJoinsWhileRequestsWaitForTheOwnersThread) {
  auto status = std::make_unique<CPumpedStatusTarget>();
  CServerRunner runner;
  runner.Start(SampleServer(), *status);
  int port = -1;
  ASSERT_TRUE(PumpUntil(*status, 60s, [&] { return (port = runner.Control().WaitForPort(1ms)) > 0; }));

  // Clients ask over and over, a station list and the main page, until the server goes.
  constexpr int kClients = 4;
  constexpr int kRequestsPerClient = 200;
  std::atomic<bool> stopClients{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      const char* request = client % 2 == 0 ? "GET /SeznamStanic HTTP/1.0\r\n\r\n" : "GET / HTTP/1.0\r\n\r\n";
      for (int k = 0; k < kRequestsPerClient && !stopClients; ++k) {
        if (Exchange(port, request).rfind("HTTP/1.0 200 OK", 0) == 0) ++answered;
      }
    });
  }
  // Some answers go out while the owner runs the notifications; then it stops running them, and
  // the requests in flight block in theirs, as workers do in a call into a busy GUI thread.
  EXPECT_TRUE(PumpUntil(*status, 60s, [&] { return answered >= 8; }));
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (status->Waiting() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_LE(2u, status->Waiting());

  {
    CWatchdog watchdog("StopAndWait", 120s);
    runner.StopAndWait([&] { status->Pump(); });
  }
  EXPECT_TRUE(runner.Control().WaitForEnd(0ms));
  EXPECT_EQ(0u, status->Waiting());
  EXPECT_LT(0u, status->CallCount());
  // No thread of the server is left to call the target: under AddressSanitizer a late call would
  // land in freed memory.
  status.reset();
  stopClients = true;
  for (std::thread& client : clients) client.join();
  EXPECT_EQ("(no connection)", Exchange(port, "GET / HTTP/1.0\r\n\r\n"));
  runner.StopAndWait();  // a second time: nothing left to wait for
}

// The desktop's "Konec" stops the server as the console's SIGTERM does: an answer being sent is
// finished before StopAndWait returns, while the owner's thread goes on running the
// notifications.
TEST(ServerRunnerConcurrent, StopAndWaitLetsTheAnswerBeingSentFinish) {
  CTempDir dir;
  std::string text;  // a station list of about 10 MB, more than the socket buffers hold
  for (int line = 0; line < 200; ++line) {
    text += "<Linka cislo=\"" + std::to_string(line) + "\">\n";
    for (int stop = 0; stop < 100; ++stop) {
      text += "  <Stanice odjezd=\"6:" + std::to_string(stop % 60) + "\">S" + std::to_string(line * 100 + stop) +
              std::string(500, 'x') + "</Stanice>\n";
    }
  }
  ServerParams params = SampleServer();
  params.timetablePath = dir.Write("big.xml", text);
  CPumpedStatusTarget status;
  CServerRunner runner;
  runner.Start(params, status);
  int port = -1;
  ASSERT_TRUE(PumpUntil(status, 60s, [&] { return (port = runner.Control().WaitForPort(1ms)) > 0; }));

  const int client = ConnectTo(port);
  ASSERT_GE(client, 0);
  const std::string request = "GET /SeznamStanic HTTP/1.0\r\n\r\n";
  ASSERT_EQ(static_cast<ssize_t>(request.size()), send(client, request.data(), request.size(), MSG_NOSIGNAL));
  std::string received;
  bool closed = false, failed = false;
  std::string block(64 * 1024, '\0');
  // Reads what has come, without waiting.
  auto readSome = [&] {
    if (closed || failed) return;
    ssize_t got = recv(client, block.data(), block.size(), MSG_DONTWAIT);
    if (got > 0) received.append(block, 0, static_cast<size_t>(got));
    if (got == 0) closed = true;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) failed = true;
  };
  ASSERT_TRUE(PumpUntil(status, 30s, [&] {
    readSome();
    return !received.empty();
  }));
  {
    CWatchdog watchdog("StopAndWait", 120s);
    runner.StopAndWait([&] {
      status.Pump();
      readSome();
    });
  }
  // What is still on its way.
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (!closed && !failed && std::chrono::steady_clock::now() < giveUp) {
    pollfd readable{client, POLLIN, 0};
    poll(&readable, 1, 100);
    readSome();
  }
  close(client);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(failed) << "the answer was reset after " << received.size() << " bytes";
  const size_t blank = received.find("\r\n\r\n");
  ASSERT_NE(std::string::npos, blank);
  const std::string lengthLine = "Content-Length: ";
  const size_t length = received.find(lengthLine);
  ASSERT_LT(length, blank);
  EXPECT_EQ(std::stoul(received.substr(length + lengthLine.size())), received.size() - blank - 4);
  EXPECT_GT(received.size(), size_t{8} << 20);
}

TEST(ServerRunnerConcurrent, StopsAServerThatHasNotStartedListening) {
  struct Case {
    const char* name;
    int startDelayMilliseconds;
    bool pump;
  };
  // A server still in its start delay, and one stopped at once after its start.
  const Case cases[] = {{"in the start delay", 60000, false}, {"at once", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPumpedStatusTarget status;
    CServerRunner runner;
    ServerParams params = SampleServer();
    params.startDelayMilliseconds = c.startDelayMilliseconds;
    runner.Start(params, status);
    const auto started = std::chrono::steady_clock::now();
    {
      CWatchdog watchdog("StopAndWait", 120s);
      runner.StopAndWait([&] { status.Pump(); });
    }
    EXPECT_TRUE(runner.Control().WaitForEnd(0ms));
    EXPECT_EQ(-1, runner.Control().WaitForPort(0ms));
    if (!c.pump) {
      EXPECT_GT(10s, std::chrono::steady_clock::now() - started);
      EXPECT_EQ(0u, status.CallCount());
    }
  }
}

TEST(ServerRunnerConcurrent, StartsAgainAfterAFailedStartWithAControlOfItsOwn) {
  CServerSocket taken;
  ASSERT_TRUE(taken.Listen(0, "127.0.0.1"));
  CRecordingStatusTarget status;
  CServerRunner runner;
  ServerParams params = SampleServer();
  params.port = taken.BoundPort();
  runner.Start(params, status);
  ASSERT_TRUE(runner.Control().WaitForEnd(60s));
  EXPECT_EQ(-1, runner.Control().WaitForPort(0ms));
  runner.StopAndWait();

  runner.Start(SampleServer(), status);  // as the desktop does once the settings are changed
  const int port = runner.Control().WaitForPort(60s);
  ASSERT_LT(0, port);
  EXPECT_FALSE(runner.Control().WaitForEnd(0ms));
  EXPECT_EQ(0u, Exchange(port, "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK", 0));
}

TEST(ServerRunnerConcurrent, DestructorStopsAndJoins) {
  CRecordingStatusTarget status;
  {
    CServerRunner idle;  // never started: nothing to stop
  }
  int port = -1;
  {
    CServerRunner runner;
    runner.Start(SampleServer(), status);
    port = runner.Control().WaitForPort(60s);
    ASSERT_LT(0, port);
    EXPECT_EQ(0u, Exchange(port, "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK", 0));
  }
  EXPECT_EQ("(no connection)", Exchange(port, "GET / HTTP/1.0\r\n\r\n"));
}

}  // namespace
