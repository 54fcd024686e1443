// tests/server/reload_test.cpp
// Loading the timetable again while the server runs: requests go on through the reload and each
// is answered wholly from the old or the new timetable; a failed load keeps the old one; the old
// one is freed once the last request that uses it has ended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/server_thread.h"
#include "server/timetable_slot.h"
#include "tests/held_file.h"
#include "tests/server/server_fixture.h"
#include "tests/test_files.h"
#include "timetable/timetable.h"

namespace {

using namespace std::chrono_literals;

const std::string kReloading = "Znovu na\xE8\xEDt\xE1m j\xEDzdn\xED \xF8\xE1" "dy ";
const std::string kReloaded = "Server odpov\xED" "d\xE1 podle nov\xFD" "ch j\xEDzdn\xED" "ch \xF8\xE1" "d\xF9.";
const std::string kReloadFailed =
    "Server odpov\xED" "d\xE1 d\xE1l podle dosavadn\xED" "ch j\xEDzdn\xED" "ch \xF8\xE1" "d\xF9.";
const std::string kCannotLoad = "Nelze na\xE8\xEDst j\xEDzdn\xED \xF8\xE1" "dy: ";
const std::string kLoaded = "Na\xE8\xEDt\xE1n\xED j\xEDzdn\xED" "ch \xF8\xE1" "d\xF9 dokon\xE8" "eno [";
// Soubor s řády <path> není obyčejný soubor, ale <kind>!
const std::string kNotARegularFile = "Soubor s \xF8\xE1" "dy ";
const std::string kNotARegularFileBut = " nen\xED oby\xE8" "ejn\xFD soubor, ale ";

const std::string kStationListRequest = "GET /SeznamStanic HTTP/1.0\r\n\r\n";
const std::string kSearchRequest = "GET /NajdiSpojeni?odkud=A&kam=B&odjezd=5:00 HTTP/1.0\r\n\r\n";
const std::string kSearchLog = " - Hled\xE1n\xED spojen\xED z A do B.";

// A timetable from A to B on `line`, through `via` unless empty, and enough other lines that
// the station list is long (it goes out from a file, as real lists do).
std::string Timetable(const std::string& line, const std::string& via, const std::string& padding) {
  std::string text = "<Linka cislo=\"" + line + "\">\n  <Stanice odjezd=\"6:00\">A</Stanice>\n";
  if (!via.empty()) text += "  <Stanice odjezd=\"6:20\">" + via + "</Stanice>\n";
  text += "  <Stanice prijezd=\"6:40\">B</Stanice>\n</Linka>\n";
  for (int k = 0; k < 1200; ++k) {
    text += "<Linka cislo=\"F" + std::to_string(k) + "\">\n  <Stanice odjezd=\"8:00\">" + padding +
            std::to_string(k) + "a</Stanice>\n  <Stanice prijezd=\"8:30\">" + padding + std::to_string(k) +
            "b</Stanice>\n</Linka>\n";
  }
  return text;
}
const std::string kOldTimetable = Timetable("1", "", "Filler station of the old timetable ");
const std::string kNewTimetable = Timetable("2", "C", "Filler station of the new timetable ");

// The whole answer, as a client receives it, to `request` on a server that loaded `text`.
std::string AnswerFrom(const std::string& text, const std::string& request) {
  CTimetable timetable;
  EXPECT_EQ("", timetable.LoadFromBytes(text.data(), text.size()));
  CCollectingChannel channel;
  CRecordingStatusTarget ignored;
  ServeRequestBytes(request, channel, timetable, ignored, 1);
  return channel.sent;
}

// Whole answers are long: a mismatch names the byte where they part and shows a little of each.
testing::AssertionResult SameAnswer(const std::string& expected, const std::string& actual) {
  if (expected == actual) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return testing::AssertionFailure() << "the answers (" << expected.size() << " and " << actual.size()
                                     << " bytes) part at byte " << at << ": expected \""
                                     << expected.substr(at, 60) << "\", got \"" << actual.substr(at, 60) << "\"";
}

// Records like CRecordingStatusTarget, and can hold the next thread that logs a line holding a
// given text until the test releases it: a request or a reload kept in progress.
class CGatedStatusTarget : public CRecordingStatusTarget {
 public:
  void NotifyLog(const std::string& text) override {
    CRecordingStatusTarget::NotifyLog(text);
    std::unique_lock lock(m_gateMutex);
    if (m_holdPart.empty() || text.find(m_holdPart) == std::string::npos) return;
    m_holdPart.clear();
    m_holding = true;
    m_gateChanged.notify_all();
    m_gateChanged.wait_for(lock, 10s, [this] { return !m_holding; });
    m_holding = false;
  }

  void HoldNext(const std::string& part) {
    std::lock_guard lock(m_gateMutex);
    m_holdPart = part;
  }
  // Waits until a thread is held; false when `limit` passes first.
  bool WaitUntilHolding(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(m_gateMutex);
    return m_gateChanged.wait_for(lock, limit, [this] { return m_holding; });
  }
  void Release() {
    {
      std::lock_guard lock(m_gateMutex);
      m_holdPart.clear();
      m_holding = false;
    }
    m_gateChanged.notify_all();
  }

 private:
  std::mutex m_gateMutex;
  std::condition_variable m_gateChanged;
  std::string m_holdPart;
  bool m_holding = false;
};

// A server on 127.0.0.1 that answers from the file t.xml in a folder of its own.
class CReloadingServer {
 public:
  explicit CReloadingServer(const std::string& text) : m_path(m_dir.Write("t.xml", text)) {
    ServerParams params;
    params.port = 0;
    params.timetablePath = m_path;
    params.startDelayMilliseconds = 0;
    m_thread = std::thread([this, params] { ServerThreadProc(params, m_status, m_control); });
    m_port = m_control.WaitForPort(10s);
  }
  ~CReloadingServer() { Stop(); }

  // Replaces the file at once, as an operator's tool does: a reader sees the old or the new file.
  void ReplaceFile(const std::string& text) {
    std::string next = m_dir.Write("t.xml.new", text);
    std::filesystem::rename(next, m_path);
  }
  void Stop() {
    m_status.Release();
    m_control.Stop();
    if (m_thread.joinable()) m_thread.join();
  }

  int Port() const { return m_port; }
  const std::string& Path() const { return m_path; }
  CGatedStatusTarget& Status() { return m_status; }
  CServerControl& Control() { return m_control; }

 private:
  CTempDir m_dir;
  std::string m_path;
  CGatedStatusTarget m_status;
  CServerControl m_control;
  std::thread m_thread;
  int m_port = -1;
};

size_t CountLogs(const std::vector<CRecordingStatusTarget::Call>& calls, const std::string& part) {
  size_t count = 0;
  for (const auto& call : calls) count += call.kind == "log" && call.text.find(part) != std::string::npos;
  return count;
}

// Waits until `done` holds, trying every millisecond; false when 10 s pass first.
template <typename Done>
bool WaitUntil(Done done) {
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(ServerConcurrentReload, RequestsWithoutPauseGetTheOldOrTheNewAnswerWhole) {
  struct Kind { const char* name; std::string request, oldAnswer, newAnswer; };
  const Kind kinds[] = {
      {"station list", kStationListRequest, AnswerFrom(kOldTimetable, kStationListRequest),
       AnswerFrom(kNewTimetable, kStationListRequest)},
      {"search", kSearchRequest, AnswerFrom(kOldTimetable, kSearchRequest), AnswerFrom(kNewTimetable, kSearchRequest)}};
  for (const Kind& kind : kinds) {
    ASSERT_TRUE(kind.oldAnswer != kind.newAnswer) << kind.name;
    ASSERT_GT(kind.oldAnswer.size(), 200u) << kind.name;
  }
  CReloadingServer server(kOldTimetable);
  ASSERT_GT(server.Port(), 0);

  // Each client asks again as soon as it has its answer, and notes for each answer whether it
  // was the old one, the new one or anything else (kept to show).
  struct Client {
    const Kind* kind;
    std::atomic<int> answers{0};
    int olds = 0, news = 0, oldAfterNew = 0;
    std::string other;
  };
  std::vector<std::unique_ptr<Client>> clients;
  for (int k = 0; k < 4; ++k) {
    clients.push_back(std::make_unique<Client>());
    clients.back()->kind = &kinds[k % 2];
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  for (auto& client : clients) {
    threads.emplace_back([&, c = client.get()] {
      for (int k = 0; k < 20000 && !stop && std::chrono::steady_clock::now() < giveUp; ++k) {
        std::string answer = Exchange(server.Port(), c->kind->request);
        if (answer == c->kind->oldAnswer) {
          ++c->olds;
          c->oldAfterNew += c->news > 0;
        } else if (answer == c->kind->newAnswer) {
          ++c->news;
        } else if (c->other.empty()) {
          c->other = answer.substr(0, 300) + "... (" + std::to_string(answer.size()) + " bytes)";
        }
        ++c->answers;
      }
    });
  }
  auto eachAnsweredMore = [&](const std::vector<int>& before, int more) {
    return WaitUntil([&] {
      for (size_t k = 0; k < clients.size(); ++k) {
        if (clients[k]->answers < before[k] + more) return false;
      }
      return true;
    });
  };
  const std::vector<int> none(clients.size(), 0);
  EXPECT_TRUE(eachAnsweredMore(none, 20));
  server.ReplaceFile(kNewTimetable);
  server.Control().Reload();
  EXPECT_TRUE(server.Status().WaitFor("log", kReloaded));
  std::vector<int> atReload;
  for (auto& client : clients) atReload.push_back(client->answers);
  EXPECT_TRUE(eachAnsweredMore(atReload, 20));
  stop = true;
  for (std::thread& thread : threads) thread.join();

  for (auto& client : clients) {
    SCOPED_TRACE(client->kind->name);
    EXPECT_EQ("", client->other);
    EXPECT_GT(client->olds, 0);
    EXPECT_GT(client->news, 0);
    // A request handed over after a newer answer was given is never answered from the old one.
    EXPECT_EQ(0, client->oldAfterNew);
  }
  std::vector<CRecordingStatusTarget::Call> calls = server.Status().Calls();
  EXPECT_EQ(1u, CountLogs(calls, kReloading + server.Path() + "."));
  EXPECT_EQ(2u, CountLogs(calls, kLoaded));
  EXPECT_EQ(0u, CountLogs(calls, kCannotLoad));
}

TEST(ServerConcurrentReload, AFailedLoadIsLoggedAndTheOldTimetableStays) {
  CReloadingServer server(kOldTimetable);
  ASSERT_GT(server.Port(), 0);
  const std::string& path = server.Path();
  const std::string oldList = AnswerFrom(kOldTimetable, kStationListRequest);
  const std::string oldSearch = AnswerFrom(kOldTimetable, kSearchRequest);
  // What stands at the path instead of a sound timetable, and the error expected (empty: the
  // one the timetable's own load gives for that file).
  struct Case { const char* name; std::function<bool()> make; std::string error; };
  const Case cases[] = {
      {"no file", [] { return true; }, ""},
      {"a stop before the first line",
       [&] { server.ReplaceFile("  <Stanice odjezd=\"6:00\">A</Stanice>\n<Linka cislo=\"1\">\n</Linka>\n"); return true; },
       ""},
      {"a time out of range",
       [&] { server.ReplaceFile("<Linka cislo=\"1\">\n  <Stanice odjezd=\"99999:00\">A</Stanice>\n</Linka>\n"); return true; }, ""},
      // Refused before it is opened: opening a pipe would wait for a writer.
      {"a named pipe nobody writes to", [&] { return mkfifo(path.c_str(), 0600) == 0; },
       kNotARegularFile + path + kNotARegularFileBut + "pojmenovan\xE1 roura!"},
      // A folder is read as GTFS feeds: one without any is refused as such.
      {"a folder", [&] { return std::filesystem::create_directory(path); }, ""}};
  size_t failures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path);
    ASSERT_TRUE(c.make());
    const std::string error = c.error.empty() ? CTimetable().Load(path) : c.error;
    ASSERT_NE("", error);
    const size_t before = server.Status().Calls().size();
    server.Control().Reload();
    ++failures;
    const bool failed = server.Status().WaitUntil([&](const auto& calls) { return CountLogs(calls, kReloadFailed) == failures; });
    // A load that waits in the pipe is let go, so that the test ends either way.
    if (const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0) close(writer);
    ASSERT_TRUE(failed);
    std::vector<CRecordingStatusTarget::Call> calls = server.Status().Calls();
    ASSERT_EQ(before + 3, calls.size());
    EXPECT_EQ(kReloading + path + ".", calls[before].text);
    EXPECT_EQ(kCannotLoad + error, calls[before + 1].text);
    EXPECT_EQ(kReloadFailed, calls[before + 2].text);
    EXPECT_TRUE(SameAnswer(oldList, Exchange(server.Port(), kStationListRequest)));
    EXPECT_TRUE(SameAnswer(oldSearch, Exchange(server.Port(), kSearchRequest)));
  }
  // The server still reloads once the file is sound again.
  std::filesystem::remove_all(path);
  server.ReplaceFile(kNewTimetable);
  server.Control().Reload();
  ASSERT_TRUE(server.Status().WaitFor("log", kReloaded));
  EXPECT_TRUE(SameAnswer(AnswerFrom(kNewTimetable, kStationListRequest), Exchange(server.Port(), kStationListRequest)));
  EXPECT_TRUE(SameAnswer(AnswerFrom(kNewTimetable, kSearchRequest), Exchange(server.Port(), kSearchRequest)));
}

TEST(ServerConcurrentReload, TheOldTimetableIsFreedWhenItsLastRequestEnds) {
  CReloadingServer server(kOldTimetable);
  ASSERT_GT(server.Port(), 0);
  std::weak_ptr<const LoadedTimetable> old = server.Control().Timetable().Current();
  ASSERT_FALSE(old.expired());

  // A search is held while it is being answered, with the old timetable in its hands.
  server.Status().HoldNext(kSearchLog);
  std::string heldAnswer;
  std::thread held([&] { heldAnswer = Exchange(server.Port(), kSearchRequest); });
  ASSERT_TRUE(server.Status().WaitUntilHolding());
  server.ReplaceFile(kNewTimetable);
  server.Control().Reload();
  EXPECT_TRUE(server.Status().WaitFor("log", kReloaded));
  std::weak_ptr<const LoadedTimetable> current = server.Control().Timetable().Current();
  EXPECT_NE(old.lock(), current.lock());
  // Others are answered from the new one meanwhile; the held one keeps the old alive.
  EXPECT_TRUE(SameAnswer(AnswerFrom(kNewTimetable, kSearchRequest), Exchange(server.Port(), kSearchRequest)));
  EXPECT_TRUE(SameAnswer(AnswerFrom(kNewTimetable, kStationListRequest), Exchange(server.Port(), kStationListRequest)));
  EXPECT_FALSE(old.expired());

  server.Status().Release();
  held.join();
  EXPECT_TRUE(SameAnswer(AnswerFrom(kOldTimetable, kSearchRequest), heldAnswer));
  // The worker drops its hold just after handing the answer over, so this may take a moment.
  EXPECT_TRUE(WaitUntil([&] { return old.expired(); }));
  EXPECT_FALSE(current.expired());

  // A stopped server holds no timetable.
  server.Stop();
  EXPECT_EQ(nullptr, server.Control().Timetable().Current());
  EXPECT_TRUE(current.expired());
}

// An ask that comes while a reload runs is not lost: it gives one more reload after it, which
// reads the file as it is then; asks that come meanwhile count as one.
TEST(ServerConcurrentReload, AsksDuringAReloadGiveOneMoreAfterIt) {
  CReloadingServer server(kOldTimetable);
  ASSERT_GT(server.Port(), 0);
  const std::string third = Timetable("3", "D", "Filler station of the third timetable ");
  server.ReplaceFile(kNewTimetable);
  server.Status().HoldNext(kLoaded);  // the first reload is held once it has read the file
  server.Control().Reload();
  ASSERT_TRUE(server.Status().WaitUntilHolding());
  server.ReplaceFile(third);
  server.Control().Reload();
  server.Control().Reload();
  server.Status().Release();
  ASSERT_TRUE(server.Status().WaitUntil([](const auto& calls) { return CountLogs(calls, kReloaded) == 2; }));
  EXPECT_TRUE(SameAnswer(AnswerFrom(third, kStationListRequest), Exchange(server.Port(), kStationListRequest)));
  EXPECT_TRUE(SameAnswer(AnswerFrom(third, kSearchRequest), Exchange(server.Port(), kSearchRequest)));
  server.Stop();
  EXPECT_EQ(2u, CountLogs(server.Status().Calls(), kReloading));
}

// At most two timetables exist at once: while a request still holds the old one, the next load
// does not start (it would make a third); it starts once that request lets go, and by the time
// it has its timetable in memory the old one is gone.
TEST(ServerConcurrentReload, NoLoadStartsWhileAnOldTimetableIsStillHeld) {
  CReloadingServer server(kOldTimetable);
  ASSERT_GT(server.Port(), 0);
  std::shared_ptr<const LoadedTimetable> inUse = server.Control().Timetable().Current();  // as a request holds it
  std::weak_ptr<const LoadedTimetable> old = inUse;
  server.ReplaceFile(kNewTimetable);
  server.Control().Reload();
  ASSERT_TRUE(server.Status().WaitFor("log", kReloaded));
  std::weak_ptr<const LoadedTimetable> second = server.Control().Timetable().Current();
  ASSERT_NE(old.lock(), second.lock());

  const std::string third = Timetable("3", "D", "Filler station of the third timetable ");
  server.ReplaceFile(third);
  server.Status().HoldNext(kLoaded);  // the next load, once its timetable is in memory
  server.Control().Reload();
  EXPECT_FALSE(server.Status().WaitUntilHolding(500ms)) << "a third timetable was loaded";
  EXPECT_EQ(1u, CountLogs(server.Status().Calls(), kReloading));
  EXPECT_EQ(2, server.Control().Timetable().Alive());
  EXPECT_TRUE(SameAnswer(AnswerFrom(kNewTimetable, kStationListRequest), Exchange(server.Port(), kStationListRequest)));

  inUse.reset();  // the request ends
  ASSERT_TRUE(server.Status().WaitUntilHolding());
  EXPECT_TRUE(old.expired());
  EXPECT_FALSE(second.expired());
  EXPECT_EQ(1, server.Control().Timetable().Alive());  // and the one being loaded
  server.Status().Release();
  ASSERT_TRUE(server.Status().WaitUntil([](const auto& calls) { return CountLogs(calls, kReloaded) == 2; }));
  EXPECT_TRUE(SameAnswer(AnswerFrom(third, kSearchRequest), Exchange(server.Port(), kSearchRequest)));
}

// A stop does not wait for a reload that waits for the file system (a network mount that does
// not answer): the server has stopped within two seconds, and the load is left to end by itself.
TEST(ServerConcurrentReload, AStopDoesNotWaitForALoadThatHangs) {
  CReloadingServer server(kOldTimetable);
  ASSERT_GT(server.Port(), 0);
  CHeldFile held(server.Path());
  if (!held.Held()) GTEST_SKIP() << "no lease on " << server.Path() << ": nothing to hold the load with";
  server.Control().Reload();
  ASSERT_TRUE(server.Status().WaitFor("log", kReloading + server.Path() + "."));
  std::this_thread::sleep_for(100ms);  // into the open
  const auto stopping = std::chrono::steady_clock::now();
  std::future<std::chrono::steady_clock::time_point> stopped = std::async(std::launch::async, [&] {
    server.Stop();
    return std::chrono::steady_clock::now();
  });
  const bool promptly = stopped.wait_for(5s) == std::future_status::ready;
  held.Release();  // bounds the test where the stop waits for the load
  const auto end = stopped.get();
  EXPECT_TRUE(promptly);
  EXPECT_LT(end - stopping, 2s);
  EXPECT_EQ(nullptr, server.Control().Timetable().Current());
  // The program is told not to wait for the load either.
  EXPECT_TRUE(server.Control().Timetable().LoadLeftBehind());
}

}  // namespace
