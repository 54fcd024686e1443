// bench/http_load.cpp
// A load client for bench/http_bench.sh: keeps CONNECTIONS requests in flight against
// 127.0.0.1:PORT, one TCP connection per request ("Connection: close"), the request targets of
// TARGETS_FILE (one path with its query per line) in turn, for SECONDS, and prints the answers per
// second. An answer is complete when the server closes the connection, which is how both this
// server and a static file server end an answer to such a request, so both are timed alike.
//
//   http_load PORT TARGETS_FILE SECONDS [CONNECTIONS] [THREADS]
//
// An answer that does not begin with "HTTP/1.1 200 OK" (an error answer says HTTP/1.0), or a
// connection that fails, counts as an error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Only an answer whose first bytes equal this exactly counts, so an answer beginning "HTTP/1.0"
// counts as an error.
constexpr char kGoodStatus[] = "HTTP/1.1 200 OK";
// The status without the terminating null, 15 bytes: the most of any answer that is kept and
// compared.
constexpr size_t kStatusBytes = sizeof kGoodStatus - 1;

// Shared by every load thread, hence atomic; answers and bytes grow only for good answers
// completed before the end.
struct Totals {
  std::atomic<long long> answers{0};
  std::atomic<long long> errors{0};
  std::atomic<long long> bytes{0};
};

// One request in flight: socket -1 marks an idle slot, `sent` counts request bytes written,
// `received` counts every answer byte, and `status` keeps just the first kStatusBytes of them.
struct Slot {
  int socket = -1;
  size_t request = 0;  // index into the requests
  size_t sent = 0;
  size_t received = 0;
  char status[kStatusBytes] = {};
};

// Drives its slots through connect, send, and receive-until-close, then reopens each slot on the
// next target, all on one epoll set.
class CLoadThread {
 public:
  // Targets are interleaved across threads: thread t starts at t and steps by the thread count
  // modulo the targets, so with 2 threads and 5 targets thread 0 sends 0, 2, 4, 1, 3, ...
  CLoadThread(const std::vector<std::string>& requests, sockaddr_in address, int connections,
              size_t firstRequest, size_t requestStep, Clock::time_point end, Totals& totals)
      : m_requests(requests), m_address(address), m_slots(static_cast<size_t>(connections)),
        m_nextRequest(firstRequest), m_requestStep(requestStep), m_end(end), m_totals(totals) {}

  void Run() {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    // Without an epoll set the thread sends nothing and adds nothing to the totals.
    if (m_epoll < 0) return;
    for (size_t i = 0; i < m_slots.size(); ++i) Open(i);
    std::vector<char> buffer(1 << 16);
    epoll_event events[64];
    while (Clock::now() < m_end) {
      // The 10 ms timeout lets the loop see the end time even when no socket is ready.
      int count = epoll_wait(m_epoll, events, 64, 10);
      for (int e = 0; e < count; ++e) OnEvent(events[e].data.u64, events[e].events, buffer);
    }
    // Requests still open at the end are dropped without being counted.
    for (Slot& slot : m_slots) {
      if (slot.socket >= 0) close(slot.socket);
    }
    close(m_epoll);
  }

 private:
  void Open(size_t index) {
    Slot& slot = m_slots[index];
    // Resetting the slot clears the previous answer's counts and status.
    slot = Slot{};
    slot.request = m_nextRequest;
    // The request is claimed before the socket exists, so a failed socket skips that target.
    m_nextRequest = (m_nextRequest + m_requestStep) % m_requests.size();
    slot.socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (slot.socket < 0) {
      ++m_totals.errors;
      return;
    }
    int on = 1;
    setsockopt(slot.socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A nonblocking connect normally reports EINPROGRESS; its completion shows up as EPOLLOUT.
    if (connect(slot.socket, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address) != 0 &&
        errno != EINPROGRESS) {
      Fail(index);
      return;
    }
    // The slot index travels as the event's data, which is how OnEvent finds its slot.
    epoll_event event{EPOLLOUT, {.u64 = index}};
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, slot.socket, &event) != 0) Fail(index);
  }

  // Counts an error whatever the time, and reopens the slot only while the run lasts.
  void Fail(size_t index) {
    ++m_totals.errors;
    close(m_slots[index].socket);
    m_slots[index].socket = -1;
    if (Clock::now() < m_end) Open(index);
  }

  void OnEvent(size_t index, uint32_t events, std::vector<char>& buffer) {
    Slot& slot = m_slots[index];
    // An event for a slot that is already idle is ignored.
    if (slot.socket < 0) return;
    const std::string& request = m_requests[slot.request];
    // Which phase the slot is in follows from `sent`: short of the whole request it is still
    // sending.
    if (slot.sent < request.size()) {
      if (events & (EPOLLERR | EPOLLHUP)) return Fail(index);
      ssize_t sent = send(slot.socket, request.data() + slot.sent, request.size() - slot.sent, MSG_NOSIGNAL);
      if (sent < 0) {
        // The socket is not writable yet; the next EPOLLOUT resumes at `sent`.
        if (errno == EAGAIN || errno == EINTR) return;
        return Fail(index);
      }
      slot.sent += static_cast<size_t>(sent);
      if (slot.sent == request.size()) {
        // With the request fully written, the slot waits only for input.
        epoll_event event{EPOLLIN, {.u64 = index}};
        if (epoll_ctl(m_epoll, EPOLL_CTL_MOD, slot.socket, &event) != 0) return Fail(index);
      }
      return;
    }
    // Reads until the socket would block; a zero return (the server closed) or a hard error ends
    // the answer.
    for (;;) {
      ssize_t got = recv(slot.socket, buffer.data(), buffer.size(), 0);
      if (got > 0) {
        if (slot.received < kStatusBytes) {
          // The status bytes come only from the start of the answer, at offset `received`, until
          // 15 are kept.
          size_t take = std::min(kStatusBytes - slot.received, static_cast<size_t>(got));
          std::memcpy(slot.status + slot.received, buffer.data(), take);
        }
        slot.received += static_cast<size_t>(got);
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
      break;
    }
    // The server closed (or the connection broke): the answer is complete.
    bool good = slot.received >= kStatusBytes && std::memcmp(slot.status, kGoodStatus, kStatusBytes) == 0;
    // Answers that finish after the end are counted neither as answers nor as errors.
    if (Clock::now() < m_end) {
      if (good) {
        ++m_totals.answers;
        m_totals.bytes += static_cast<long long>(slot.received);
      } else {
        ++m_totals.errors;
      }
    }
    close(slot.socket);
    slot.socket = -1;
    if (Clock::now() < m_end) Open(index);
  }

  const std::vector<std::string>& m_requests;
  const sockaddr_in m_address;
  std::vector<Slot> m_slots;
  size_t m_nextRequest;
  const size_t m_requestStep;
  const Clock::time_point m_end;
  Totals& m_totals;
  int m_epoll = -1;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s PORT TARGETS_FILE SECONDS [CONNECTIONS=32] [THREADS=2]\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const double seconds = std::atof(argv[3]);
  const int connections = argc > 4 ? std::atoi(argv[4]) : 32;
  const int threads = argc > 5 ? std::atoi(argv[5]) : 2;
  // At most one thread per connection, so each thread gets at least one slot.
  if (port <= 0 || port > 65535 || seconds <= 0 || connections <= 0 || threads <= 0 || threads > connections) {
    std::fprintf(stderr, "bad arguments\n");
    return 2;
  }
  std::vector<std::string> requests;
  std::ifstream file(argv[2], std::ios::binary);
  for (std::string target; std::getline(file, target);) {
    if (target.empty()) continue;
    // "Connection: close" makes the server end each answer by closing, which is how completion is
    // detected.
    requests.push_back("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  }
  if (requests.empty()) {
    std::fprintf(stderr, "no request targets in %s\n", argv[2]);
    return 2;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  Totals totals;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    // Connections are split as evenly as possible: 32 over 3 threads gives 11, 11 and 10.
    int share = connections / threads + (t < connections % threads ? 1 : 0);
    // The reference captures stay valid because every thread is joined before main returns.
    running.emplace_back([&, t, share] {
      CLoadThread(requests, address, share, static_cast<size_t>(t) % requests.size(),
                  static_cast<size_t>(threads), end, totals)
          .Run();
    });
  }
  for (std::thread& thread : running) thread.join();
  // The planned duration, not a measured one, is the divisor for answers per second.
  const double elapsed = std::chrono::duration<double>(end - start).count();
  const long long answers = totals.answers.load();
  // Bytes per answer include the headers, since `received` counts every byte read.
  std::printf("answers %lld errors %lld seconds %.2f answers/s %.0f bytes/answer %.0f\n", answers,
              totals.errors.load(), elapsed, answers / elapsed,
              answers > 0 ? static_cast<double>(totals.bytes.load()) / answers : 0.0);
  return 0;
}
