// tests/server/server_fixture.h
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/channel.h"
#include "server/server_thread.h"
#include "server/status_target.h"

// Records every notification in order, for tests that check what the operator sees.
class CRecordingStatusTarget : public CStatusTarget {
 public:
  struct Call {
    std::string kind;  // "log", "busy", "idle", "fatal", "hide"
    std::string text;
  };

  void NotifyLog(const std::string& text) override {
    Add("log", text);
    {
      // A worker that logs a held line waits here, as one busy with a long search would.
      std::unique_lock lock(m_gateMutex);
      if (!m_holdOn.empty() && text.find(m_holdOn) != std::string::npos) {
        m_gateOpened.wait_for(lock, std::chrono::seconds(20), [this] { return m_holdOn.empty(); });
      }
    }
    std::function<void()> raise;
    {
      std::lock_guard lock(m_mutex);
      if (m_raise && text.find(m_raiseOn) != std::string::npos) raise.swap(m_raise);
    }
    if (raise) raise();
  }
  // The first log line after this that contains `part` is recorded, then `raise` is called (it
  // throws, as a status target that runs out of memory would).
  void RaiseOnce(const std::string& part, std::function<void()> raise) {
    std::lock_guard lock(m_mutex);
    m_raiseOn = part;
    m_raise = std::move(raise);
  }
  // From now until Release, each thread that logs a line containing `part` waits after recording
  // it (20 s at most).
  void HoldOn(const std::string& part) {
    std::lock_guard lock(m_gateMutex);
    m_holdOn = part;
  }
  void Release() {
    {
      std::lock_guard lock(m_gateMutex);
      m_holdOn.clear();
    }
    m_gateOpened.notify_all();
  }
  void NotifyBusy() override { Add("busy", ""); }
  void NotifyIdle() override { Add("idle", ""); }
  void NotifyFatal(const std::string& text) override { Add("fatal", text); }
  void NotifyHide() override { Add("hide", ""); }

  std::vector<Call> Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  // Waits until `done` holds for the calls so far; false when 10 s pass first.
  bool WaitUntil(const std::function<bool(const std::vector<Call>&)>& done) const {
    std::unique_lock lock(m_mutex);
    return m_added.wait_for(lock, std::chrono::seconds(10), [&] { return done(m_calls); });
  }
  // Waits for a call of `kind` whose text contains `part`.
  bool WaitFor(const std::string& kind, std::string_view part) const {
    return WaitUntil([&](const std::vector<Call>& calls) {
      for (const Call& call : calls) {
        if (call.kind == kind && call.text.find(part) != std::string::npos) return true;
      }
      return false;
    });
  }

 private:
  void Add(const char* kind, const std::string& text) {
    {
      std::lock_guard lock(m_mutex);
      m_calls.push_back({kind, text});
    }
    m_added.notify_all();
  }

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_added;
  std::vector<Call> m_calls;
  std::string m_raiseOn;
  std::function<void()> m_raise;
  std::mutex m_gateMutex;
  std::condition_variable m_gateOpened;
  std::string m_holdOn;
};

// A Send target that keeps what it is given, CR LF included, as a socket would put it on the wire.
class CCollectingChannel : public CChannel {
 public:
  void Send(std::string_view text) override {
    sent.append(text.substr(0, text.find('\0'))).append("\r\n");
  }
  std::string sent;
};

// The process's local time zone set to `zone` (a TZ value) while it lives, for answers that date
// a timetable file's times in the server's zone. Make it while no other thread reads the zone.
class CScopedTimeZone {
 public:
  explicit CScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    m_hadZone = old != nullptr;
    if (m_hadZone) m_oldZone = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~CScopedTimeZone() {
    if (m_hadZone) {
      setenv("TZ", m_oldZone.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  CScopedTimeZone(const CScopedTimeZone&) = delete;
  CScopedTimeZone& operator=(const CScopedTimeZone&) = delete;

 private:
  bool m_hadZone = false;
  std::string m_oldZone;
};

// A server on 127.0.0.1, a port of the system's choice, run on a thread of the test.
class CTestServer {
 public:
  explicit CTestServer(const std::string& timetablePath, int port = 0,
                       size_t pendingAnswerBytes = ServerParams{}.pendingAnswerBytes)
      : CTestServer(Params(timetablePath, port, pendingAnswerBytes)) {}
  // With every parameter given (the start delay is always 0).
  explicit CTestServer(ServerParams params) {
    params.startDelayMilliseconds = 0;
    m_thread = std::thread([this, params] { ServerThreadProc(params, m_status, m_control); });
    m_port = m_control.WaitForPort(std::chrono::seconds(10));
  }
  static ServerParams Params(const std::string& timetablePath, int port = 0,
                             size_t pendingAnswerBytes = ServerParams{}.pendingAnswerBytes) {
    ServerParams params;
    params.port = port;
    params.pendingAnswerBytes = pendingAnswerBytes;
    params.timetablePath = timetablePath;
    return params;
  }
  ~CTestServer() {
    m_control.Stop();
    m_thread.join();
  }

  int Port() const { return m_port; }
  CRecordingStatusTarget& Status() { return m_status; }
  CServerControl& Control() { return m_control; }

 private:
  CRecordingStatusTarget m_status;
  CServerControl m_control;
  std::thread m_thread;
  int m_port = -1;
};

// A client socket connected to 127.0.0.1:`port`, or -1.
inline int ConnectTo(int port) {
  int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(client);
    return -1;
  }
  return client;
}

// Reads until the peer closes or 10 s pass; `closed` tells which.
inline std::string ReadToEnd(int client, bool* closed = nullptr) {
  std::string received;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd waiting{client, POLLIN, 0};
    if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
    char block[65536];
    ssize_t got = recv(client, block, sizeof block, 0);
    if (got <= 0) {
      if (closed != nullptr) *closed = true;
      return received;
    }
    received.append(block, static_cast<size_t>(got));
  }
  if (closed != nullptr) *closed = false;
  return received;
}

// Sends `request` as one client would and returns everything answered up to the close. With
// `endInput` the client also shuts its sending side, as a client that closes after the request.
inline std::string Exchange(int port, std::string_view request, bool endInput = false) {
  int client = ConnectTo(port);
  if (client < 0) return "(no connection)";
  if (!request.empty()) send(client, request.data(), request.size(), MSG_NOSIGNAL);
  if (endInput) shutdown(client, SHUT_WR);
  bool closed = false;
  std::string answer = ReadToEnd(client, &closed);
  close(client);
  return closed ? answer : answer + "(not closed)";
}
