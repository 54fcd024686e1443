// tests/hostile/hostile_test.cpp
//
// Hostile and faulty clients against the real console server on loopback: idle and slow
// connections by the thousand, malformed requests, clients that vanish mid-request or
// mid-answer, that never read, or that send more than one request. The server must go on
// answering everyone else, promptly and correctly, and end cleanly on SIGTERM.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/hostile/console_server.h"

namespace {

const std::string kStationList = "GET /SeznamStanic HTTP/1.0\r\n\r\n";

// A literal with its NUL bytes.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

std::string SearchRequest(const std::pair<std::string, std::string>& stations, const std::string& rest = "") {
  return "GET /NajdiSpojeni?odkud=" + PercentEncode(stations.first) + "&kam=" + PercentEncode(stations.second) +
         "&odjezd=7:30&prestupy=2&spojeni=3" + rest + " HTTP/1.0\r\n\r\n";
}

bool IsSearchAnswer(const CAnswer& answer) {
  return answer.closed && answer.bytes.rfind("HTTP/1.0 200 OK\r\n", 0) == 0 && answer.Body().rfind("<Spojeni>", 0) == 0;
}

// What ordinary requests to a timetable must get back, worked out once.
struct CExpected {
  std::string stationList;
  std::string search;
  explicit CExpected(const std::string& timetable)
      : stationList(StationListBody(timetable)), search(SearchRequest(ConnectedStations(timetable))) {}
};

// One ordinary request of each kind, answered correctly within `limit`; "" or what went wrong.
// Where the station list is megabytes long, a faulty request stands in for it: its time says
// more about the sanitizers than about the server.
std::string CheckOrdinary(int port, const CExpected& expected, int round, milliseconds limit = milliseconds(1000)) {
  if (round % 2 == 0 && expected.stationList.size() > (1 << 20)) {
    CAnswer answer = Request(port, "GET /NajdiSpojeni HTTP/1.0\r\n\r\n", limit);
    if (!answer.IsError() || answer.seconds > limit.count() / 1000.0) return "faulty request: " + answer.Describe();
  } else if (round % 2 == 0) {
    CAnswer answer = Request(port, kStationList, limit);
    if (answer.timedOut || !answer.closed || answer.seconds > limit.count() / 1000.0) return "station list: " + answer.Describe();
    if (answer.Body() != expected.stationList) return "station list differs: " + answer.Describe();
    if (answer.Head().rfind("HTTP/1.0 200 OK\r\nContent-type: text/xml", 0) != 0) return "station list head: " + answer.Describe();
  } else {
    CAnswer answer = Request(port, expected.search, limit);
    if (!IsSearchAnswer(answer) || answer.seconds > limit.count() / 1000.0) return "search: " + answer.Describe();
  }
  return "";
}

// Starts the server or fails the test.
#define START_SERVER(server, timetable)               \
  CConsoleServer server(timetable);                   \
  ASSERT_EQ("", server.StartError()) << ConsolePath(); \
  ASSERT_GT(server.Port(), 0)

void ExpectStillServing(CConsoleServer& server, const CExpected& expected) {
  EXPECT_TRUE(server.Running()) << server.LastLines();
  EXPECT_EQ("", CheckOrdinary(server.Port(), expected, 0, milliseconds(5000)));
  EXPECT_EQ("", CheckOrdinary(server.Port(), expected, 1, milliseconds(5000)));
  CAnswer list = Request(server.Port(), kStationList, milliseconds(30000));
  EXPECT_TRUE(list.closed && list.Body() == expected.stationList) << list.Describe();
}

// A connection whose request arrives in pieces, or not at all, and whose end we wait for.
struct CIdleClient {
  int fd = -1;
  bool slow = false;  // sends the request one byte per second
  size_t sent = 0;
  Clock::time_point connected;
  Clock::time_point ended;
  bool over = false;
};

TEST(HostileIdle, ThousandsOfSilentOrSlowClientsDelayNobody) {
  constexpr int kIdle = 2000;
  constexpr int kOrdinary = 200;
  constexpr auto kRequestLimit = seconds(20);
  // The slow clients' request takes 31 s at one byte per second: longer than the limit.
  const std::string slowRequest = kStationList;
  if (!RaiseOpenFileLimit(kIdle + 1000)) GTEST_SKIP() << "the open-file limit cannot be raised to " << kIdle + 1000;
  const std::string timetable = SampleTimetable();
  START_SERVER(server, timetable);
  const CExpected expected(timetable);
  const long baseThreads = server.Threads();
  const long baseResident = server.ResidentKilobytes();
  ASSERT_GT(baseThreads, 0);

  // Every other one sends nothing at all.
  std::vector<CIdleClient> idle(kIdle);
  for (int i = 0; i < kIdle; ++i) {
    idle[i].fd = ConnectLoopback(server.Port());
    ASSERT_GE(idle[i].fd, 0) << "connection " << i;
    idle[i].connected = Clock::now();
    idle[i].slow = i % 2 == 1;
  }

  // The ordinary client, while the idle ones are held.
  std::vector<std::string> failures;
  std::atomic<bool> ordinaryDone{false};
  std::thread ordinary([&] {
    for (int round = 0; round < kOrdinary; ++round) {
      std::string failure = CheckOrdinary(server.Port(), expected, round);
      if (!failure.empty()) failures.push_back("request " + std::to_string(round) + ": " + failure);
    }
    ordinaryDone = true;
  });

  // Drive the slow clients, watch every idle connection for its end, sample threads and memory.
  long peakThreads = baseThreads;
  long peakResident = baseResident;
  auto nextByte = Clock::now();
  const auto deadline = Clock::now() + kRequestLimit + seconds(30);
  int open = kIdle;
  std::vector<pollfd> watch(kIdle);
  char sink[4096];
  while (Clock::now() < deadline && (open > 0 || !ordinaryDone)) {
    if (Clock::now() >= nextByte) {
      nextByte += seconds(1);
      for (CIdleClient& client : idle) {
        if (client.slow && !client.over && client.sent < slowRequest.size() &&
            send(client.fd, slowRequest.data() + client.sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
          ++client.sent;
        }
      }
      peakThreads = std::max(peakThreads, server.Threads());
      peakResident = std::max(peakResident, server.ResidentKilobytes());
    }
    for (int i = 0; i < kIdle; ++i) watch[i] = {idle[i].over ? -1 : idle[i].fd, POLLIN, 0};
    poll(watch.data(), watch.size(), 100);
    for (int i = 0; i < kIdle; ++i) {
      if (watch[i].revents == 0) continue;
      ssize_t got = recv(idle[i].fd, sink, sizeof sink, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        idle[i].over = true;
        idle[i].ended = Clock::now();
        close(idle[i].fd);
        --open;
      }
    }
  }
  ordinary.join();

  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  int early = 0, late = 0, never = 0;
  for (CIdleClient& client : idle) {
    if (!client.over) {
      ++never;
      close(client.fd);
    } else if (client.ended - client.connected < kRequestLimit - seconds(5)) {
      ++early;
    } else if (client.ended - client.connected > kRequestLimit + seconds(8)) {
      ++late;
    }
  }
  EXPECT_EQ(0, never) << "idle connections the server never dropped";
  EXPECT_EQ(0, early) << "idle connections dropped well before the request limit";
  EXPECT_EQ(0, late) << "idle connections dropped well after the request limit";
  // No more than one thread per connection, and a bounded cost of each.
  EXPECT_LE(peakThreads, baseThreads + kIdle + 64);
  EXPECT_LE(peakResident - baseResident, kIdle * 256L) << "kilobytes";
  // Once they are gone, so are their threads.
  const auto settle = Clock::now() + seconds(10);
  while (server.Threads() > baseThreads + 8 && Clock::now() < settle) std::this_thread::sleep_for(milliseconds(50));
  EXPECT_LE(server.Threads(), baseThreads + 8);
  ExpectStillServing(server, expected);
  EXPECT_EQ("exit 0", server.Stop());
}

// More clients at once than the server has room for, each sending its whole request at once:
// every one gets its whole answer (those beyond the room wait in the listen backlog until a
// place frees), none is thrown out to make room for the others.
TEST(HostileIdle, ABurstOfClientsBeyondTheTableIsAnsweredWhole) {
  const std::string timetable = SampleTimetable();
  const std::string body = StationListBody(timetable);
  struct Case { long openFiles; int clients; };
  for (const Case& c : {Case{128, 100}, Case{1024, 1500}}) {
    SCOPED_TRACE(std::to_string(c.clients) + " clients, " + std::to_string(c.openFiles) + " open files");
    if (!RaiseOpenFileLimit(c.clients + 200)) GTEST_SKIP() << "the open-file limit cannot be raised to " << c.clients + 200;
    CConsoleServer server(timetable, c.openFiles);
    ASSERT_EQ("", server.StartError()) << ConsolePath();
    std::vector<int> clients;
    for (int i = 0; i < c.clients; ++i) {
      int fd = ConnectLoopback(server.Port());
      if (fd >= 0 && !SendAll(fd, kStationList, milliseconds(10000))) {
        close(fd);
        fd = -1;
      }
      clients.push_back(fd);
    }
    int answered = 0, reset = 0, other = 0;
    std::string firstOther;
    for (const CAnswer& answer : ReadAll(clients, milliseconds(60000))) {
      if (answer.closed && answer.Body() == body) {
        ++answered;
      } else {
        ++(answer.reset ? reset : other);
        if (firstOther.empty()) firstOther = answer.Describe();
      }
    }
    EXPECT_EQ(c.clients, answered) << reset << " reset, " << other << " otherwise; the first: " << firstOther;
    EXPECT_EQ("exit 0", server.Stop());
  }
}

TEST(HostileIdle, WithTheTableFullOfSilentClientsANewClientGetsInAtOnce) {
  // 100 open files: room for 36 connections, 18 in each event loop.
  constexpr long kOpenFiles = 100;
  const std::string timetable = SampleTimetable();
  CConsoleServer server(timetable, kOpenFiles);
  ASSERT_EQ("", server.StartError()) << ConsolePath();
  const CExpected expected(timetable);
  std::vector<int> silent;
  // Wave after wave of clients that send nothing: however many there are, once they have been
  // silent for a while an ordinary client is answered within a second, long before any silent
  // one would run out of time.
  for (int wave = 0; wave < 3; ++wave) {
    for (int i = 0; i < 40; ++i) {
      int fd = ConnectLoopback(server.Port());
      ASSERT_GE(fd, 0) << "wave " << wave << ", client " << i;
      silent.push_back(fd);
    }
    std::this_thread::sleep_for(milliseconds(2000));  // the server takes them in, and they idle
    for (int round = 0; round < 4; ++round) {
      EXPECT_EQ("", CheckOrdinary(server.Port(), expected, round, milliseconds(1000))) << "wave " << wave;
    }
  }
  // The oldest silent clients were dropped to make room; the newest still wait.
  int dropped = 0;
  for (int fd : silent) {
    char byte;
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, 0) == 1 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) ++dropped;
    close(fd);
  }
  EXPECT_GE(dropped, 120 - 36);
  EXPECT_EQ("exit 0", server.Stop());
}

TEST(HostileRequests, MalformedRequestsGetAnErrorOrAClose) {
  const std::string timetable = SampleTimetable();
  START_SERVER(server, timetable);
  const CExpected expected(timetable);
  const auto [from, to] = ConnectedStations(timetable);
  const std::string route = "odkud=" + PercentEncode(from) + "&kam=" + PercentEncode(to);
  const std::string end = " HTTP/1.0\r\n\r\n";
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919 + 13) & 0xFF);
  std::string manyHeaders = "GET /SeznamStanic HTTP/1.0\r\n";
  for (int i = 0; i < 5000; ++i) manyHeaders += "X-Header-" + std::to_string(i) + ": value\r\n";
  manyHeaders += "\r\n";

  enum Allowed { kErrorOrClose, kAnyAnswer };  // kAnyAnswer: a well-formed request with odd values
  struct Case {
    const char* name;
    std::string request;
    Allowed allowed;
  };
  const Case cases[] = {
      {"binary bytes", binary + "\r\n\r\n", kErrorOrClose},
      {"NUL bytes in the request line", Bytes("GET /Seznam\0Stanic HTTP/1.0\r\n\r\n"), kErrorOrClose},
      {"NUL byte as the whole line", Bytes("\0\r\n\r\n"), kErrorOrClose},
      {"%00 in a station name", "GET /NajdiSpojeni?odkud=A%00B&kam=" + PercentEncode(to) + end, kErrorOrClose},
      {"%00 alone", "GET /NajdiSpojeni?odkud=%00&kam=%00" + end, kErrorOrClose},
      {"broken percent escapes", "GET /NajdiSpojeni?odkud=%&kam=%G1%4" + end, kErrorOrClose},
      {"request line over 8192 bytes", "GET /" + std::string(10000, 'a') + end, kErrorOrClose},
      {"query over 8192 bytes", "GET /NajdiSpojeni?odkud=" + std::string(9000, 'b') + end, kErrorOrClose},
      // Header lines are never interpreted: past a limit the server may stop reading them and
      // answer the request line, or refuse the request.
      {"header line over 8192 bytes", "GET / HTTP/1.0\r\nX: " + std::string(10000, 'c') + "\r\n\r\n", kAnyAnswer},
      {"thousands of header lines", manyHeaders, kAnyAnswer},
      {"query of 1 MB", "GET /NajdiSpojeni?" + route + "&pres=" + std::string(1 << 20, 'd') + end, kErrorOrClose},
      {"prestupy 99999999999", "GET /NajdiSpojeni?" + route + "&prestupy=99999999999" + end, kAnyAnswer},
      {"prestupy -99999999999", "GET /NajdiSpojeni?" + route + "&prestupy=-99999999999" + end, kAnyAnswer},
      {"spojeni 99999999999", "GET /NajdiSpojeni?" + route + "&spojeni=99999999999" + end, kAnyAnswer},
      {"spojeni -99999999999", "GET /NajdiSpojeni?" + route + "&spojeni=-99999999999" + end, kAnyAnswer},
      {"spojeni 2147483647", "GET /NajdiSpojeni?" + route + "&spojeni=2147483647" + end, kAnyAnswer},
      {"odjezd 24:00", "GET /NajdiSpojeni?" + route + "&odjezd=24:00" + end, kAnyAnswer},
      {"odjezd 24:01", "GET /NajdiSpojeni?" + route + "&odjezd=24:01" + end, kAnyAnswer},
      {"odjezd -1:90", "GET /NajdiSpojeni?" + route + "&odjezd=-1:90" + end, kAnyAnswer},
      {"odjezd 0:00", "GET /NajdiSpojeni?" + route + "&odjezd=0:00" + end, kAnyAnswer},
      {"odjezd 99999999999:00", "GET /NajdiSpojeni?" + route + "&odjezd=99999999999:00" + end, kAnyAnswer},
      {"odjezd 35791394:59", "GET /NajdiSpojeni?" + route + "&odjezd=35791394:59" + end, kAnyAnswer},
      {"odjezd -35791395:0", "GET /NajdiSpojeni?" + route + "&odjezd=-35791395:0" + end, kAnyAnswer},
      {"odjezd 0:2147483647", "GET /NajdiSpojeni?" + route + "&odjezd=0:2147483647" + end, kAnyAnswer},
      {"odjezd 9999", "GET /NajdiSpojeni?" + route + "&odjezd=9999" + end, kAnyAnswer},
      {"odjezd %3A only", "GET /NajdiSpojeni?" + route + "&odjezd=%3A" + end, kAnyAnswer},
      {"parameter without value at the end", "GET /NajdiSpojeni?" + route + "&odjezd" + end, kAnyAnswer},
      {"thousands of parameters", "GET /NajdiSpojeni?" + [] {
         std::string query;
         for (int i = 0; i < 2000; ++i) query += "&&==";
         return query;
       }() + end, kErrorOrClose},
      {"no protocol", "GET /SeznamStanic\r\n\r\n", kErrorOrClose},
      {"only CR LF", "\r\n\r\n", kErrorOrClose},
      {"bare LF line ends", "GET /SeznamStanic HTTP/1.0\n\n", kAnyAnswer},
      {"high bytes in the path", "GET /\xFF\xFE\x80 HTTP/1.0\r\n\r\n", kErrorOrClose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAnswer answer = Request(server.Port(), c.request, milliseconds(15000));
    EXPECT_FALSE(answer.timedOut) << answer.Describe();
    if (!answer.bytes.empty()) {
      const bool ok = answer.IsError() ||
                      (c.allowed == kAnyAnswer && answer.closed && answer.bytes.rfind("HTTP/1.0 200 OK\r\n", 0) == 0);
      EXPECT_TRUE(ok) << answer.Describe();
    }
    ASSERT_TRUE(server.Running()) << server.LastLines();
  }
  ExpectStillServing(server, expected);
  EXPECT_EQ("exit 0", server.Stop());
}

// Runs `ordinaryRounds` ordinary requests, each within `limit`, while `disturb` runs on
// `threads` threads; every ordinary failure fails the test.
template <typename Disturb>
void ServeOthersWhile(CConsoleServer& server, const CExpected& expected, int ordinaryRounds, milliseconds limit,
                      int threads, Disturb disturb) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> disturbers;
  for (int t = 0; t < threads; ++t) disturbers.emplace_back([&, t] { disturb(t, stop); });
  std::vector<std::string> failures;
  for (int round = 0; round < ordinaryRounds; ++round) {
    std::string failure = CheckOrdinary(server.Port(), expected, round, limit);
    if (!failure.empty()) failures.push_back("request " + std::to_string(round) + ": " + failure);
  }
  stop = true;
  for (std::thread& thread : disturbers) thread.join();
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

TEST(HostileConcurrentClients, ClientsThatVanishMidRequestOrMidAnswer) {
  const std::string timetable = BigTimetable();
  START_SERVER(server, timetable);
  const CExpected expected(timetable);
  ServeOthersWhile(server, expected, 40, milliseconds(2000), 4, [&](int t, std::atomic<bool>& stop) {
    for (int round = 0; round < 40 && !stop; ++round) {
      int fd = ConnectLoopback(server.Port());
      if (fd < 0) continue;
      if ((round + t) % 3 == 0) {
        // Mid-request: half a request line, then a close.
        send(fd, expected.search.data(), expected.search.size() / 2, MSG_NOSIGNAL);
      } else {
        // Mid-answer: the first bytes of a multi-megabyte answer, then a close.
        send(fd, kStationList.data(), kStationList.size(), MSG_NOSIGNAL);
        char buffer[1000];
        pollfd watch{fd, POLLIN, 0};
        if (poll(&watch, 1, 5000) > 0) recv(fd, buffer, sizeof buffer, 0);
      }
      if (round % 2 == 0) {
        linger abort{1, 0};  // close with a reset instead of an orderly end
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      }
      close(fd);
    }
  });
  ExpectStillServing(server, expected);
  EXPECT_EQ("exit 0", server.Stop());
}

TEST(HostileConcurrentClients, ClientsThatNeverReadDelayNobody) {
  const std::string timetable = BigTimetable();
  START_SERVER(server, timetable);
  const CExpected expected(timetable);
  std::vector<int> stuck;
  for (int i = 0; i < 8; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(static_cast<ssize_t>(kStationList.size()), send(fd, kStationList.data(), kStationList.size(), MSG_NOSIGNAL));
    stuck.push_back(fd);  // never read: the server's send of several megabytes cannot finish
  }
  ServeOthersWhile(server, expected, 60, milliseconds(1000), 0, [](int, std::atomic<bool>&) {});
  for (int fd : stuck) close(fd);
  ExpectStillServing(server, expected);
  EXPECT_EQ("exit 0", server.Stop());
}

TEST(HostileConcurrentClients, MoreBytesAfterTheRequestDoNotCutTheAnswer) {
  const std::string sample = SampleTimetable();
  const std::string big = BigTimetable();
  struct Case {
    const char* name;
    const std::string* timetable;
    std::string extra;  // sent right after the request, in the same write
    bool readAtOnce;    // else wait until the server has closed before reading anything
  };
  const std::string body(64 * 1024, 'b');
  const Case cases[] = {
      {"a body, read after the server closed", &sample, "x=" + std::string(2000, 'y'), false},
      {"a second request, read after the server closed", &sample, kStationList, false},
      {"a large body, read after the server closed", &sample, body, false},
      {"a large body before a multi-megabyte answer", &big, body, true},
      {"a second request before a multi-megabyte answer", &big, kStationList + kStationList, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CConsoleServer server(*c.timetable);
    ASSERT_EQ("", server.StartError());
    int fd = ConnectLoopback(server.Port());
    ASSERT_GE(fd, 0);
    const std::string request = "GET /SeznamStanic HTTP/1.0\r\nContent-Length: " + std::to_string(c.extra.size()) + "\r\n\r\n";
    if (!c.readAtOnce) {
      // Send all, then wait until the server's end of the connection arrives (FIN or reset);
      // a reset would throw away the answer waiting unread in our buffer.
      ASSERT_TRUE(SendAll(fd, request + c.extra, milliseconds(10000)));
      pollfd watch{fd, POLLRDHUP, 0};
      ASSERT_EQ(1, poll(&watch, 1, 10000)) << "the server did not close";
      CAnswer answer = Exchange(fd, "", milliseconds(10000));
      EXPECT_TRUE(answer.closed) << answer.Describe();
      EXPECT_EQ(StationListBody(*c.timetable), answer.Body());
    } else {
      CAnswer answer = Exchange(fd, request + c.extra, milliseconds(20000));
      EXPECT_TRUE(answer.closed) << answer.Describe();
      EXPECT_EQ(StationListBody(*c.timetable).size(), answer.Body().size());
      EXPECT_TRUE(answer.Body() == StationListBody(*c.timetable));
    }
    EXPECT_EQ("exit 0", server.Stop());
  }
}

}  // namespace

namespace {

// A connection with a small receive buffer that has sent `request` and reads nothing yet.
int AskWithSmallBuffer(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int small = 16 * 1024;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !SendAll(fd, request, milliseconds(5000))) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// SIGTERM while answers are being sent: the server stops taking clients at once, a reader that
// goes on reading gets its whole answer and an orderly end, one that reads nothing is reset
// once the drain time (10 s) has passed, and the program then ends.
TEST(HostileStop, AStopFinishesTheAnswersBeingSentWithinTheDrainTime) {
  const std::string timetable = BigTimetable();
  START_SERVER(server, timetable);
  const std::string body = StationListBody(timetable);
  ASSERT_GT(body.size(), size_t{4} << 20);
  const int reader = AskWithSmallBuffer(server.Port(), kStationList);
  const int stalled = AskWithSmallBuffer(server.Port(), kStationList);
  ASSERT_GE(reader, 0);
  ASSERT_GE(stalled, 0);
  // The reader has its first bytes: its answer is being sent.
  std::string received;
  char block[16 * 1024];
  pollfd first{reader, POLLIN, 0};
  ASSERT_EQ(1, poll(&first, 1, 10000));
  ssize_t got = recv(reader, block, sizeof block, 0);
  ASSERT_GT(got, 0);
  received.append(block, static_cast<size_t>(got));

  const auto stopped = Clock::now();
  ASSERT_EQ(0, kill(server.Pid(), SIGTERM));
  // Slowly, about 2 MB a second: the answer takes a few seconds more, within the drain time.
  bool closed = false, reset = false, refusedNewClient = false;
  while (Clock::now() - stopped < seconds(20)) {
    if (!refusedNewClient && Clock::now() - stopped > milliseconds(500)) {
      const int late = ConnectLoopback(server.Port());
      refusedNewClient = late < 0;
      if (late >= 0) close(late);
    }
    pollfd watch{reader, POLLIN, 0};
    if (poll(&watch, 1, 100) <= 0) continue;
    got = recv(reader, block, sizeof block, 0);
    if (got > 0) {
      received.append(block, static_cast<size_t>(got));
      std::this_thread::sleep_for(milliseconds(8));
      continue;
    }
    (got == 0 ? closed : reset) = true;
    break;
  }
  close(reader);
  EXPECT_TRUE(closed) << (reset ? "reset" : "neither end") << " after " << received.size() << " bytes";
  EXPECT_EQ(body.size(), CAnswer{received}.Body().size());
  EXPECT_TRUE(CAnswer{received}.Body() == body);
  EXPECT_TRUE(refusedNewClient) << "a new client was let in after the stop";
  // The server ends when the drain time is over, and the stalled reader, reading only now,
  // finds its answer reset.
  while (server.Running() && Clock::now() - stopped < seconds(20)) std::this_thread::sleep_for(milliseconds(50));
  const double ended = std::chrono::duration<double>(Clock::now() - stopped).count();
  EXPECT_GT(ended, 8.0) << server.LastLines();
  EXPECT_LT(ended, 18.0);
  CAnswer rest = Exchange(stalled, "", milliseconds(10000));
  EXPECT_TRUE(rest.reset) << rest.Describe();
  EXPECT_EQ("exit 0", server.Stop(milliseconds(10000)));
}
