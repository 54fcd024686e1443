// tests/hostile/soak_test.cpp
//
// A long run against one console server: 200,000 mixed requests (station lists, searches, faulty
// requests) from several clients, one connection each. Every answer must be whole and the same
// as the first answer to the same request; the server's memory must settle after the first
// tenth, and nothing may grow slower with time: the last requests must cost the server about as
// much processor time as the early ones. The server's own processor time (from /proc) is the
// measure, not the time on the clock, which a machine busy with other work moves. Even the
// processor time per request moves with what else runs (how many events one wake-up of the
// server finds, caches shared with other work): on a busy machine with two cores one tenth
// cost up to 40% more than another, and three tenths together up to 30% more than three
// others, with no growth at all over 600,000 requests. So three tenths at each end are
// compared, with room for that; what a soak is for, a cost that grows with the requests served
// (a table that is never emptied, a list searched on each request), goes far beyond it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/hostile/console_server.h"
#include "timetable/timetable.h"

namespace {

constexpr long kRequests = 200000;
constexpr int kClients = 4;
constexpr long kMaxGrowthKilobytes = 20 * 1024;
// The processor time of the early tenths against that of the last ones: below this (the late
// ones cost half as much again), the server has grown slower. The first tenth, which warms up,
// is not among the early ones.
constexpr double kMinCostRatio = 1 / 1.5;
constexpr int kEarlyTenths[] = {1, 2, 3};
constexpr int kLateTenths[] = {7, 8, 9};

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

// The processor time that process `pid` has used so far, in user and system mode, in seconds;
// -1 when /proc does not tell.
double ProcessorSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return -1;
  // The program's name, in parentheses, may hold blanks: the fields are counted after it.
  const size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos) return -1;
  std::istringstream fields(line.substr(nameEnd + 1));
  std::string field;
  long long ticks = 0;
  for (int k = 3; k <= 15 && fields >> field; ++k) {
    if (k >= 14) ticks += std::stoll(field);  // utime, stime
  }
  if (!fields) return -1;
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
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
  const double startProcessor = ProcessorSeconds(server.Pid());
  ASSERT_GE(startProcessor, 0) << "no processor time of the server in /proc";
  // When each tenth of the requests was complete, and the server's processor time then.
  Clock::time_point tenthDone[10];
  double tenthProcessor[10] = {};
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
      if (count % tenth == 0 && count <= kRequests) {
        tenthDone[count / tenth - 1] = Clock::now();
        tenthProcessor[count / tenth - 1] = ProcessorSeconds(server.Pid());
      }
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
  double cost[10];
  for (int i = 0; i < 10; ++i) {
    const double seconds = std::chrono::duration<double>(tenthDone[i] - (i == 0 ? start : tenthDone[i - 1])).count();
    cost[i] = tenthProcessor[i] - (i == 0 ? startProcessor : tenthProcessor[i - 1]);
    char figure[48];
    std::snprintf(figure, sizeof figure, " %.2f/%.2f", seconds, cost[i]);
    tenths += figure;
  }
  double earlyCost = 0, lateCost = 0;  // per tenth
  for (int i : kEarlyTenths) earlyCost += cost[i] / std::size(kEarlyTenths);
  for (int i : kLateTenths) lateCost += cost[i] / std::size(kLateTenths);
  std::printf("soak: %ld requests in %.1f s (%.0f/s); per tenth, seconds on the clock/of the server's processor "
              "time:%s; resident %ld kB after the first tenth, peak %ld kB\n",
              kRequests, total, kRequests / total, tenths.c_str(), residentAfterFirstTenth.load(), peakResident);
  if (lateCost <= 0 || earlyCost / lateCost < kMinCostRatio) {
    // A server that has grown slower stays slow: two more tenths must show it again.
    next = kRequests;
    limit = kRequests + 2 * tenth;
    const double confirmStart = ProcessorSeconds(server.Pid());
    std::vector<std::thread> confirming;
    for (int t = 0; t < kClients; ++t) confirming.emplace_back(client);
    for (std::thread& thread : confirming) thread.join();
    const double confirmCost = (ProcessorSeconds(server.Pid()) - confirmStart) / 2;
    std::printf("soak: two more tenths to confirm costly late tenths: %.2f s of processor time each\n", confirmCost);
    lateCost = std::min(lateCost, confirmCost);
  }
  EXPECT_EQ(0, failed.load());
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  EXPECT_LT(peakResident - residentAfterFirstTenth, kMaxGrowthKilobytes) << "kilobytes of growth";
  EXPECT_GE(earlyCost / lateCost, kMinCostRatio) << "the late tenths cost the server more processor time than the early ones";
  EXPECT_TRUE(server.Running()) << server.LastLines();
  EXPECT_EQ("exit 0", server.Stop());
}

}  // namespace
