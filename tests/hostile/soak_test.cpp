// tests/hostile/soak_test.cpp
//
// A long run against one console server: 200,000 mixed requests (station lists, searches, faulty
// requests) from several clients, one connection each. Every answer must be whole and the same
// as the first answer to the same request; the server's memory must settle after the first
// tenth, and the last tenth must go about as fast as the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/hostile/console_server.h"
#include "timetable/timetable.h"

namespace {

constexpr long kRequests = 200000;
constexpr int kClients = 4;
constexpr long kMaxGrowthKilobytes = 20 * 1024;
constexpr double kMinSpeedRatio = 0.8;  // last tenth against the first

struct CSoakRequest {
  std::string bytes;
  enum Kind { kStationList, kSearch, kError } kind;
  std::once_flag first;
  std::string expected;  // the first answer; every later one must be identical
};

std::vector<std::unique_ptr<CSoakRequest>> MixedRequests(const std::string& timetableBytes) {
  CTimetable timetable;
  timetable.LoadFromBytes(timetableBytes.data(), timetableBytes.size());
  std::vector<std::unique_ptr<CSoakRequest>> requests;
  auto add = [&](std::string bytes, CSoakRequest::Kind kind) {
    requests.push_back(std::make_unique<CSoakRequest>());
    requests.back()->bytes = std::move(bytes);
    requests.back()->kind = kind;
  };
  const char* const departures[] = {"5:00", "7%3A30", "12h00", "2350"};
  int searches = 0;
  for (size_t line = 0; line < timetable.m_lines.size() && searches < 24; line += 3) {
    const std::vector<Stop>& stops = timetable.m_lines[line].stops;
    if (stops.size() < 3) continue;
    const std::string from = PercentEncode(timetable.m_stationNames[stops.front().station]);
    const std::string via = PercentEncode(timetable.m_stationNames[stops[1].station]);
    const std::string to = PercentEncode(timetable.m_stationNames[stops.back().station]);
    const std::string query = "odkud=" + from + "&kam=" + to + "&odjezd=" + departures[searches % 4] +
                              "&prestupy=" + std::to_string(searches % 4) + "&spojeni=" + std::to_string(1 + searches % 5);
    add("GET /NajdiSpojeni?" + query + " HTTP/1.0\r\n\r\n", CSoakRequest::kSearch);
    add("GET /NajdiSpojeni?" + query + "&pres=" + via + " HTTP/1.1\r\nHost: x\r\n\r\n", CSoakRequest::kSearch);
    ++searches;
  }
  for (int i = 0; i < searches / 2; ++i) add("GET /SeznamStanic HTTP/1.0\r\n\r\n", CSoakRequest::kStationList);
  const char* const faulty[] = {
      "GET /NajdiSpojeni?odkud=Nowhere&kam=Elsewhere HTTP/1.0\r\n\r\n",
      "GET /NajdiSpojeni?odkud=A&kam=B&odjezd=730 HTTP/1.0\r\n\r\n",
      "GET /NajdiSpojeni?odkud=A&kam=B&zzz=1 HTTP/1.0\r\n\r\n",
      "GET /NajdiSpojeni HTTP/1.0\r\n\r\n",
      "GET /Nothing HTTP/1.0\r\n\r\n",
      "get / HTTP/1.0\r\n\r\n",
      "GET / FTP/1.0\r\n\r\n",
  };
  for (int round = 0; round < 2; ++round) {
    for (const char* request : faulty) add(request, CSoakRequest::kError);
  }
  return requests;
}

// "" when `answer` is a whole answer of the request's kind.
std::string Check(const CSoakRequest& request, const CAnswer& answer, const std::string& stationList) {
  if (!answer.closed) return answer.Describe();
  switch (request.kind) {
    case CSoakRequest::kStationList:
      if (answer.Body() != stationList) return "station list differs: " + answer.Describe();
      break;
    case CSoakRequest::kSearch:
      if (answer.bytes.find(" 200 OK\r\n") == std::string::npos || answer.Body().rfind("<Spojeni>", 0) != 0) {
        return "not a connection list: " + answer.Describe();
      }
      break;
    case CSoakRequest::kError:
      if (!answer.IsError()) return "not an error answer: " + answer.Describe();
      break;
  }
  return "";
}

TEST(Soak, TwoHundredThousandMixedRequests) {
  const std::string timetable = SampleTimetable();
  CConsoleServer server(timetable);
  ASSERT_EQ("", server.StartError()) << ConsolePath();
  const std::string stationList = StationListBody(timetable);
  std::vector<std::unique_ptr<CSoakRequest>> requests = MixedRequests(timetable);
  ASSERT_GT(requests.size(), 30u);

  std::atomic<long> next{0};
  std::atomic<long> done{0};
  std::atomic<long> failed{0};
  std::mutex failureMutex;
  std::vector<std::string> failures;
  const long tenth = kRequests / 10;
  const auto start = Clock::now();
  Clock::time_point tenthDone[11];  // when each tenth of the requests was complete (and a confirming one)
  std::atomic<long> limit{kRequests};
  std::atomic<long> residentAfterFirstTenth{-1};

  auto client = [&] {
    for (long i; (i = next++) < limit;) {
      CSoakRequest& request = *requests[static_cast<size_t>(i) % requests.size()];
      CAnswer answer = Request(server.Port(), request.bytes, milliseconds(10000));
      std::string failure = Check(request, answer, stationList);
      if (failure.empty()) {
        std::call_once(request.first, [&] { request.expected = answer.bytes; });
        if (answer.bytes != request.expected) failure = "answer differs from the first one to the same request: " + answer.Describe();
      }
      if (!failure.empty()) {
        ++failed;
        std::lock_guard<std::mutex> lock(failureMutex);
        if (failures.size() < 5) failures.push_back("request " + std::to_string(i) + ": " + failure);
      }
      long count = ++done;
      if (count % tenth == 0) tenthDone[count / tenth - 1] = Clock::now();
      if (count == tenth) residentAfterFirstTenth = server.ResidentKilobytes();
    }
  };
  long peakResident = 0;
  std::vector<std::thread> clients;
  for (int t = 0; t < kClients; ++t) clients.emplace_back(client);
  // Sample the server's memory while the clients run (bounded by their end).
  while (done < kRequests && server.Running()) {
    if (residentAfterFirstTenth >= 0) peakResident = std::max(peakResident, server.ResidentKilobytes());
    std::this_thread::sleep_for(milliseconds(200));
  }
  for (std::thread& thread : clients) thread.join();
  const auto end = Clock::now();
  peakResident = std::max(peakResident, server.ResidentKilobytes());

  const double total = std::chrono::duration<double>(end - start).count();
  std::string tenths;
  double seconds[10];
  for (int i = 0; i < 10; ++i) {
    seconds[i] = std::chrono::duration<double>(tenthDone[i] - (i == 0 ? start : tenthDone[i - 1])).count();
    char figure[32];
    std::snprintf(figure, sizeof figure, " %.2f", seconds[i]);
    tenths += figure;
  }
  const double firstSeconds = seconds[0];
  double lastSeconds = seconds[9];
  std::printf("soak: %ld requests in %.1f s (%.0f/s); seconds per tenth:%s; resident %ld kB after the first tenth, "
              "peak %ld kB\n",
              kRequests, total, kRequests / total, tenths.c_str(), residentAfterFirstTenth.load(), peakResident);
  if (firstSeconds / lastSeconds < kMinSpeedRatio) {
    // A slow last tenth on a busy machine may be someone else's doing: a slowdown of the server
    // lasts, so one more tenth must show it again.
    next = kRequests;
    limit = kRequests + tenth;
    const auto confirmStart = Clock::now();
    std::vector<std::thread> confirming;
    for (int t = 0; t < kClients; ++t) confirming.emplace_back(client);
    for (std::thread& thread : confirming) thread.join();
    const double confirmSeconds = std::chrono::duration<double>(Clock::now() - confirmStart).count();
    std::printf("soak: one more tenth to confirm a slow last tenth: %.2f s\n", confirmSeconds);
    lastSeconds = std::min(lastSeconds, confirmSeconds);
  }
  EXPECT_EQ(0, failed.load());
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  EXPECT_LT(peakResident - residentAfterFirstTenth, kMaxGrowthKilobytes) << "kilobytes of growth";
  EXPECT_GE(firstSeconds / lastSeconds, kMinSpeedRatio) << "the last tenth ran slower than the first";
  EXPECT_TRUE(server.Running()) << server.LastLines();
  EXPECT_EQ("exit 0", server.Stop());
}

}  // namespace
