// tests/server/server_test.cpp
// The server over real loopback connections: framing, answers, the page file, limits, load,
// and the stages of the server thread.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/answer.h"
#include "server/page_writers.h"
#include "server/server_socket.h"
#include "timetable/timetable.h"
#include "tests/server/server_fixture.h"
#include "tests/test_files.h"

namespace {

const std::string kLipova = "Lipov\xE1";
// Whole answers: the status line, the content type, the length of `body` (every byte after the
// blank line), the blank line, then `body`.
std::string HtmlAnswer(const std::string& protocol, const std::string& body) {
  return protocol + " 200 OK\r\nContent-type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}
std::string XmlAnswer(const std::string& protocol, const std::string& body) {
  return protocol + " 200 OK\r\nContent-type: text/xml; charset=windows-1250\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string JsonAnswer(const std::string& protocol, const std::string& body, const std::string& status = " 200 OK") {
  return protocol + status + "\r\nContent-type: application/json; charset=utf-8\r\nAccess-Control-Allow-Origin: *\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string ErrorAnswer(const std::string& text) { return XmlAnswer("HTTP/1.0", "<Chyba>" + text + "</Chyba>\r\n"); }
const std::string kXmlHead = " 200 OK\r\nContent-type: text/xml; charset=windows-1250\r\nContent-Length: ";
const std::string kStationList =
    "<SeznamStanic>\r\n  <Stanice>A & B</Stanice>\r\n  <Stanice>" + kLipova +
    "</Stanice>\r\n</SeznamStanic>\r\n";

// A server on a two-station timetable, run in a temporary folder that is also the current
// directory (where the page file is looked for).
class ServerTest : public ::testing::Test {
 protected:
  ServerTest() : m_oldDirectory(std::filesystem::current_path()) {
    std::filesystem::current_path(m_dir.path());
    std::string path = m_dir.Write("t.xml",
                                   "<Linka cislo=\"1\">\n"
                                   "  <Stanice odjezd=\"6:00\">" + kLipova + "</Stanice>\n"
                                   "  <Stanice prijezd=\"6:10\">A & B</Stanice>\n"
                                   "</Linka>\n");
    m_server = std::make_unique<CTestServer>(path);
  }
  ~ServerTest() override {
    m_server.reset();
    std::filesystem::current_path(m_oldDirectory);
  }
  int Port() const { return m_server->Port(); }

  std::filesystem::path m_oldDirectory;
  CScopedTimeZone m_zone{"Europe/Prague"};  // before the server's threads, after them
  CTempDir m_dir;
  std::unique_ptr<CTestServer> m_server;
};

TEST_F(ServerTest, FramesRequestsAndAnswers) {
  ASSERT_GT(Port(), 0);
  const std::string page(BuiltInMainPage());
  std::string headers;
  for (int i = 0; i < 100; ++i) headers += "X-Header: value\r\n";
  const std::string longQuery(8192 - std::string("GET /? HTTP/1.0").size(), 'q');
  struct Case { const char* name; std::string request; bool endInput; std::string answer; };
  const Case cases[] = {
      {"CR LF", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false, HtmlAnswer("HTTP/1.1", page + "\r\n")},
      {"bare LF", "GET /SeznamStanic HTTP/1.0\nHost: x\n\n", false, XmlAnswer("HTTP/1.0", kStationList)},
      {"CR inside a line", "GET /Sez\rnamStanic HTTP/1.0\r\n\r\n", false, XmlAnswer("HTTP/1.0", kStationList)},
      {"blank line of white space", "GET /SeznamStanic HTTP/1.0\r\n \t \r\n", false, XmlAnswer("HTTP/1.0", kStationList)},
      {"partial last line", "GET /SeznamStanic HTTP/2", true, XmlAnswer("HTTP/2", kStationList)},
      {"head not ended, client done", "GET /SeznamStanic HTTP/\r\nHost: x", true, XmlAnswer("HTTP/", kStationList)},
      {"empty request", "", true, ErrorAnswer("Nepodporovane url !")},
      {"query on the list ignored", "GET /SeznamStanic?x=1 HTTP/1.0\r\n\r\n", false, XmlAnswer("HTTP/1.0", kStationList)},
      {"error", "GET /x<y HTTP/1.1\r\n\r\n", false, ErrorAnswer("Nepodporovane url /x&lt;y!")},
      {"search error", "GET /NajdiSpojeni?odkud=Lipov%E1&kam=Nikde HTTP/1.1\r\n\r\n", false, ErrorAnswer("Parametr kam \"Nikde\" neodpovida zadne stanici!")},
      {"100 header lines", "GET /SeznamStanic HTTP/1.0\r\n" + headers + "\r\n", false, XmlAnswer("HTTP/1.0", kStationList)},
      // The limits end the reading as a broken connection would, though the client waits.
      {"101 header lines", "GET /SeznamStanic HTTP/1.0\r\n" + headers + "X: y\r\n", false, XmlAnswer("HTTP/1.0", kStationList)},
      {"header line too long", "GET /SeznamStanic HTTP/1.0\r\nX: " + std::string(8200, 'x'), false, XmlAnswer("HTTP/1.0", kStationList)},
      {"request line at the limit", "GET /?" + longQuery + " HTTP/1.0\r\n\r\n", false, HtmlAnswer("HTTP/1.0", page + "\r\n")},
      {"request line one past", "GET /?q" + longQuery + " HTTP/1.0", false, HtmlAnswer("HTTP/1.", page + "\r\n")},
      // JSON only for a client that prefers it; the page stays the page.
      {"accepting anything", "GET /SeznamStanic HTTP/1.0\r\nAccept: */*\r\n\r\n", false, XmlAnswer("HTTP/1.0", kStationList)},
      {"a browser's Accept", "GET /SeznamStanic HTTP/1.0\r\nAccept: text/html,application/xml;q=0.9,*/*;q=0.8\r\n\r\n",
       false, XmlAnswer("HTTP/1.0", kStationList)},
      {"JSON list", "GET /SeznamStanic HTTP/1.1\r\nHost: x\r\naccept: application/json\r\n\r\n", false,
       JsonAnswer("HTTP/1.1", "{\"stanice\": [\r\n  \"A & B\",\r\n  \"Lipov\xC3\xA1\"\r\n]}\r\n")},
      {"JSON search", "GET /NajdiSpojeni?odkud=Lipov%E1&kam=A+%26+B&odjezd=5:00&datum=2026-10-24 HTTP/1.1\r\nAccept: application/json\r\n\r\n",
       false,
       JsonAnswer("HTTP/1.1", "{\"spojeni\": [\r\n  {\"odjezd_cas\": \"2026-10-24T06:00:00+02:00\", "
                              "\"prijezd_cas\": \"2026-10-24T06:10:00+02:00\", \"trvani_min\": 10, \"prestupy\": 0, \"useky\": [\r\n"
                              "    {\"typ\": \"linka\", \"cislo\": \"1\", \"stanice\": [\r\n"
                              "      {\"nazev\": \"Lipov\xC3\xA1\", \"odjezd\": \"06:00\", \"odjezd_cas\": \"2026-10-24T06:00:00+02:00\"},\r\n"
                              "      {\"nazev\": \"A & B\", \"prijezd\": \"06:10\", \"prijezd_cas\": \"2026-10-24T06:10:00+02:00\"}\r\n"
                              "    ], \"poznamky\": []}\r\n  ]}\r\n]}\r\n")},
      {"JSON error", "GET /x HTTP/1.1\r\nAccept: application/json\r\n\r\n", false,
       JsonAnswer("HTTP/1.0", "{\"chyba\": {\"kod\": \"unknown-path\", \"text\": \"Adresu \xE2\x80\x9E/x\xE2\x80\x9C server nezn\xC3\xA1.\"}}\r\n",
                  " 404 Not Found")},
      {"page with JSON asked", "GET / HTTP/1.1\r\nAccept: application/json\r\n\r\n", false, HtmlAnswer("HTTP/1.1", page + "\r\n")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.answer, Exchange(Port(), c.request, c.endInput));
  }
}

TEST_F(ServerTest, AnswersSearchesThroughWriteConnections) {
  struct Case { const char* name; std::string query, protocol; };
  const Case cases[] = {{"plain", "odkud=Lipov%E1&kam=A+%26+B", "HTTP/1.1"},
                        {"browser form", "odkud=Lipov%E1&odjezd=7%3A30&kam=Lipov%E1&prestupy=&pres=&spojeni=", "HTTP/1.0"},
                        {"via and numbers", "odkud=Lipov%E1&kam=A%20%26%20B&pres=Lipov%E1&odjezd=0730&prestupy=2&spojeni=0", "HTTP/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer = Exchange(Port(), "GET /NajdiSpojeni?" + c.query + " " + c.protocol + "\r\n\r\n");
    // The length names every byte after the blank line.
    const std::string head = c.protocol + kXmlHead;
    ASSERT_EQ(head, answer.substr(0, head.size()));
    const size_t blank = answer.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, blank);
    const std::string body = answer.substr(blank + 4);
    EXPECT_EQ(std::to_string(body.size()), answer.substr(head.size(), blank - head.size()));
    EXPECT_EQ(0u, body.find("<Spojeni>"));
    EXPECT_EQ("</Spojeni>\r\n", body.substr(body.size() - 12));
  }
  EXPECT_TRUE(m_server->Status().WaitFor("log", " - Hled\xE1n\xED spojen\xED z " + kLipova + " do A & B."));
}

TEST_F(ServerTest, TellsWhatTimetableItServesAndWhenItWasLoaded) {
  const std::string answer = Exchange(Port(), "GET /JizdniRad HTTP/1.0\r\n\r\n");
  EXPECT_EQ(0u, answer.find("HTTP/1.0" + kXmlHead)) << answer;
  for (const char* part : {"<JizdniRad>\r\n  <Nazev>t.xml</Nazev>\r\n  <Druh>soubor</Druh>\r\n",
                           "<Pocty stanic=\"2\" linek=\"1\" zastaveni=\"2\"/>", "\" trvani_ms=\""}) {
    EXPECT_NE(std::string::npos, answer.find(part)) << part << "\n" << answer;
  }
  EXPECT_TRUE(m_server->Status().WaitFor("log", " - Zas\xEDl\xE1n\xED \xFA" "daj\xF9 o j\xEDzdn\xEDm \xF8\xE1" "du."));
}

TEST_F(ServerTest, ReportsEachConnectionAndLogsRawErrorText) {
  int client = ConnectTo(Port());
  ASSERT_GE(client, 0);
  close(client);  // a client that closes at once still gets its course through the log
  EXPECT_TRUE(m_server->Status().WaitFor("log", "Nepodporovane url !"));
  // The first connection must be done before the second begins, or their lines interleave.
  ASSERT_TRUE(m_server->Status().WaitUntil([](const auto& calls) {
    for (const auto& call : calls) {
      if (call.kind == "idle") return true;
    }
    return false;
  }));
  EXPECT_EQ(ErrorAnswer("Protokol &lt;x&gt; neni podporovan!"),
            Exchange(Port(), "GET / <x>\r\n\r\n"));
  EXPECT_TRUE(m_server->Status().WaitFor("log", " - P\xF8i parsov\xE1n\xED do\x9Alo k chyb\xEC: Protokol <x> neni podporovan!"));
  ASSERT_TRUE(m_server->Status().WaitUntil([](const auto& calls) {
    int idle = 0;
    for (const auto& call : calls) idle += call.kind == "idle";
    return idle == 2;
  }));
  // Per connection: opened, busy, the request, closed with its duration, idle.
  std::vector<std::string> kinds;
  for (const auto& call : m_server->Status().Calls()) {
    if (call.text.find(" - ") != std::string::npos || call.kind == "busy" || call.kind == "idle") {
      kinds.push_back(call.kind + (call.text.find(" - Nav\xE1z") != std::string::npos ? " opened"
                                   : call.text.find(" - Ukon\xE8") != std::string::npos ? " closed"
                                   : ""));
    }
  }
  const std::vector<std::string> once = {"log opened", "busy", "log", "log closed", "idle"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(twice, kinds);
}

TEST_F(ServerTest, ServesThePageFileWhileItExists) {
  const std::string page(BuiltInMainPage());
  struct Case { const char* name; bool exists; std::string file, body; };
  const Case cases[] = {{"page file", true, "<p>Vlastn\xED</p>\r\n", "<p>Vlastn\xED</p>\r\n"},
                        {"changed page file", true, "<p>Jin\xE1</p>", "<p>Jin\xE1</p>"},
                        {"empty page file", true, "", ""},
                        {"page file with NUL", true, std::string("a\0b", 3), "a"},
                        {"no page file", false, "", page}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(m_dir.path() / kPageFileName);
    if (c.exists) m_dir.Write(kPageFileName, c.file);
    EXPECT_EQ(HtmlAnswer("HTTP/1.0", c.body + "\r\n"), Exchange(Port(), "GET / HTTP/1.0\r\n\r\n"));
  }
}

// Without a page file in the current directory, the first page folder that has one gives it
// (a desktop started from the menu, in the home folder); the current directory's comes first.
TEST_F(ServerTest, LooksForThePageFileInThePageFoldersToo) {
  const std::string page(BuiltInMainPage());
  std::filesystem::create_directories(m_dir.path() / "settings");
  std::filesystem::create_directories(m_dir.path() / "package");
  m_dir.Write("package/" + std::string(kPageFileName), "<p>Bal\xED\xE8" "ek</p>");
  struct Case { const char* name; const char* settingsPage; const char* currentPage; std::string body; };
  const Case cases[] = {{"the package's", nullptr, nullptr, "<p>Bal\xED\xE8" "ek</p>"},
                        {"beside the settings first", "<p>Nastaven\xED</p>", nullptr, "<p>Nastaven\xED</p>"},
                        {"the current directory's first of all", "<p>Nastaven\xED</p>", "<p>Tady</p>", "<p>Tady</p>"}};
  SetPageFolders({(m_dir.path() / "settings").string(), (m_dir.path() / "missing").string(),
                  (m_dir.path() / "package").string()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.settingsPage != nullptr) m_dir.Write("settings/" + std::string(kPageFileName), c.settingsPage);
    if (c.currentPage != nullptr) m_dir.Write(kPageFileName, c.currentPage);
    EXPECT_EQ(HtmlAnswer("HTTP/1.0", c.body + "\r\n"), Exchange(Port(), "GET / HTTP/1.0\r\n\r\n"));
  }
  SetPageFolders({});
  std::filesystem::remove(m_dir.path() / kPageFileName);
  EXPECT_EQ(HtmlAnswer("HTTP/1.0", page + "\r\n"), Exchange(Port(), "GET / HTTP/1.0\r\n\r\n"));
}

TEST_F(ServerTest, ServesThePageFileOnlyWhenItIsARegularFile) {
  const std::string page(BuiltInMainPage());
  const std::filesystem::path pageFile = m_dir.path() / kPageFileName;
  m_dir.Write("elsewhere.html", "<p>Jinde</p>");
  struct Case { const char* name; std::function<bool()> make; std::string body; };
  const Case cases[] = {
      {"a folder", [&] { return std::filesystem::create_directory(pageFile); }, page},
      {"a named pipe nobody writes to", [&] { return mkfifo(pageFile.c_str(), 0600) == 0; }, page},
      {"a link to a regular file", [&] { return symlink("elsewhere.html", pageFile.c_str()) == 0; }, "<p>Jinde</p>"},
      {"a link to nothing", [&] { return symlink("missing.html", pageFile.c_str()) == 0; }, page}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(pageFile);
    ASSERT_TRUE(c.make());
    EXPECT_EQ(HtmlAnswer("HTTP/1.0", c.body + "\r\n"), Exchange(Port(), "GET / HTTP/1.0\r\n\r\n"));
  }
  std::filesystem::remove(pageFile);
}

TEST_F(ServerTest, ConcurrentRequestsAllGetThePageFile) {
  const std::string file(200000, 'x');  // long enough that readers overlap
  m_dir.Write(kPageFileName, file);
  std::vector<std::string> answers(8);
  std::vector<std::thread> clients;
  for (std::string& answer : answers) {
    clients.emplace_back([&answer, this] { answer = Exchange(Port(), "GET / HTTP/1.0\r\n\r\n"); });
  }
  for (std::thread& client : clients) client.join();
  for (const std::string& answer : answers) {
    EXPECT_TRUE(answer == HtmlAnswer("HTTP/1.0", file + "\r\n")) << answer.substr(0, 80);
  }
}

TEST_F(ServerTest, ClientThatSendsMoreThanTheHeadGetsItsWholeAnswer) {
  // Unread input at close would make the stack reset the connection and destroy the answer.
  std::string request = "GET /SeznamStanic HTTP/1.0\r\n\r\n" + std::string(300000, 'b');
  int client = ConnectTo(Port());
  ASSERT_GE(client, 0);
  std::thread sender([&] { send(client, request.data(), request.size(), MSG_NOSIGNAL); });
  bool closed = false;
  std::string answer = ReadToEnd(client, &closed);
  shutdown(client, SHUT_RDWR);
  sender.join();
  close(client);
  EXPECT_TRUE(closed);
  EXPECT_EQ(XmlAnswer("HTTP/1.0", kStationList), answer);
}

TEST_F(ServerTest, IdleAndTricklingClientsDoNotHoldOthersUp) {
  // More silent clients than any sensible thread cap, plus some sending a byte at a time.
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    int client = ConnectTo(Port());
    ASSERT_GE(client, 0);
    idle.push_back(client);
  }
  for (int i = 0; i < 20; ++i) send(idle[i], "G", 1, MSG_NOSIGNAL);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(XmlAnswer("HTTP/1.0", kStationList),
              Exchange(Port(), "GET /SeznamStanic HTTP/1.0\r\n\r\n"));
  }
  for (int client : idle) close(client);
}

// A connection on which nothing arrives in the request time is closed without an answer (a
// browser's early connection must not show an error in place of the page); one that sent part of
// a request is answered from what came, as before.
TEST(ServerThread, ASilentConnectionIsClosedWithoutAnAnswer) {
  CTempDir dir;
  ServerParams params = CTestServer::Params(
      dir.Write("t.xml", "<Linka cislo=\"1\">\n  <Stanice odjezd=\"6:00\">A</Stanice>\n</Linka>\n"));
  params.requestMilliseconds = 300;
  CTestServer server(params);
  ASSERT_GT(server.Port(), 0);
  int silent = ConnectTo(server.Port());
  int partial = ConnectTo(server.Port());
  ASSERT_GE(silent, 0);
  ASSERT_GE(partial, 0);
  send(partial, "GET /x", 6, MSG_NOSIGNAL);
  bool closed = false;
  EXPECT_EQ("", ReadToEnd(silent, &closed));
  EXPECT_TRUE(closed);
  EXPECT_EQ(ErrorAnswer("Nepodporovane url /x!"), ReadToEnd(partial, &closed));
  EXPECT_TRUE(closed);
  close(silent);
  close(partial);
  EXPECT_TRUE(server.Status().WaitFor("log", "Spojen\xED zav\xF8" "eno bez odpov\xEC" "di: po\x9E" "adavek nep\xF8i\x9A" "el v\xE8" "as."));
}

TEST_F(ServerTest, StopEndsTheServerWithConnectionsOpen) {
  int client = ConnectTo(Port());
  ASSERT_GE(client, 0);
  m_server->Control().Stop();
  EXPECT_TRUE(m_server->Control().WaitForEnd(std::chrono::seconds(10)));
  bool closed = false;
  ReadToEnd(client, &closed);
  EXPECT_TRUE(closed);
  close(client);
  EXPECT_LT(ConnectTo(Port()), 0);
}

TEST(ServerThread, ReportsItsStagesAndNamesTheBoundPort) {
  CTempDir dir;
  std::string path = dir.Write("t.xml", "<Linka cislo=\"1\">\n  <Stanice odjezd=\"6:00\">A</Stanice>\n</Linka>\n");
  CTestServer server(path);
  ASSERT_GT(server.Port(), 0);
  ASSERT_TRUE(server.Status().WaitFor("hide", ""));
  std::vector<CRecordingStatusTarget::Call> calls = server.Status().Calls();
  ASSERT_EQ(6u, calls.size());
  EXPECT_EQ("Prob\xEDh\xE1 inicializace serveru.", calls[0].text);
  EXPECT_EQ("Na\xE8\xEDt\xE1m j\xEDzdn\xED \xF8\xE1" "dy " + path + ".", calls[1].text);
  EXPECT_EQ(0u, calls[2].text.find("Na\xE8\xEDt\xE1n\xED j\xEDzdn\xED" "ch \xF8\xE1" "d\xF9 dokon\xE8" "eno ["));
  EXPECT_EQ("Na\xE8teno 1 stanic, 1 linek a 1 zast\xE1vek.", calls[3].text);
  EXPECT_EQ("Server spu\x9At\xECn na portu " + std::to_string(server.Port()) + ".", calls[4].text);
  EXPECT_EQ("hide", calls[5].kind);
}

// A timetable that loads but cannot be what the operator meant is named in the log; the server
// starts all the same.
TEST(ServerThread, WarnsOfATimetableWithoutStationsOrInUtf8) {
  const std::string noStation = "Upozorn\xECn\xED: j\xEDzdn\xED \xF8\xE1" "dy neobsahuj\xED \x9E\xE1" "dnou stanici.";
  const std::string utf8 = "Upozorn\xECn\xED: j\xEDzdn\xED \xF8\xE1" "dy vypadaj\xED jako text v UTF-8, server je \xE8te jako Windows-1250.";
  struct Case { const char* name; std::string text; std::string counts; std::string warning; };
  const Case cases[] = {
      {"one line, no station", "<Linka cislo=\"1\"> <Stanice odjezd=\"6:00\">A</Stanice> </Linka>",
       "Na\xE8teno 0 stanic, 1 linek a 0 zast\xE1vek.", noStation},
      {"UTF-8", "<Linka cislo=\"1\">\n  <Stanice odjezd=\"6:00\">Kavolsek, n\xC3\xA1" "dra\xC5\xBE\xC3\xAD</Stanice>\n</Linka>\n",
       "Na\xE8teno 1 stanic, 1 linek a 1 zast\xE1vek.", utf8},
      {"Windows-1250", "<Linka cislo=\"1\">\n  <Stanice odjezd=\"6:00\">Kavolsek, n\xE1" "dra\x9E\xED</Stanice>\n</Linka>\n",
       "Na\xE8teno 1 stanic, 1 linek a 1 zast\xE1vek.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTempDir dir;
    CTestServer server(dir.Write("t.xml", c.text));
    ASSERT_GT(server.Port(), 0);
    ASSERT_TRUE(server.Status().WaitFor("hide", ""));
    std::vector<CRecordingStatusTarget::Call> calls = server.Status().Calls();
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(c.counts, calls[3].text);
    if (c.warning.empty()) {
      EXPECT_EQ(0u, calls[4].text.find("Server spu\x9At\xECn na portu "));
    } else {
      EXPECT_EQ(c.warning, calls[4].text);
      EXPECT_EQ(0u, calls[5].text.find("Server spu\x9At\xECn na portu "));
    }
  }
}

TEST(ServerThread, FailsFatallyWhenItCannotLoadOrListen) {
  CTempDir dir;
  std::string path = dir.Write("t.xml", "<Linka cislo=\"1\">\n  <Stanice odjezd=\"6:00\">A</Stanice>\n</Linka>\n");
  CServerSocket taken;
  ASSERT_TRUE(taken.Listen(0));
  const std::string cannotListen = "Nemohu vytvo\xF8it s\xED\x9Dov\xFD socket na zadan\xE9m portu!";
  struct Case { const char* name; std::string path; int port; std::string fatal; size_t logs; };
  const Case cases[] = {
      {"no timetable", (dir.path() / "missing.xml").string(), 0, "Nelze na\xE8\xEDst j\xEDzdn\xED \xF8\xE1" "dy: ", 2},
      {"port in use", path, taken.BoundPort(), cannotListen, 4},
      {"port above 65535", path, 65536 + taken.BoundPort(), cannotListen, 4},
      {"negative port", path, -1, cannotListen, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTestServer server(c.path, c.port);
    EXPECT_EQ(-1, server.Port());
    EXPECT_TRUE(server.Control().WaitForEnd(std::chrono::seconds(10)));
    std::vector<CRecordingStatusTarget::Call> calls = server.Status().Calls();
    ASSERT_EQ(c.logs + 1, calls.size());
    for (size_t i = 0; i < c.logs; ++i) EXPECT_EQ("log", calls[i].kind);
    EXPECT_EQ("fatal", calls.back().kind);
    EXPECT_EQ(0u, calls.back().text.find(c.fatal)) << calls.back().text;
  }
}

// Runs the server on `path` with every file descriptor but two taken, so the timetable loads,
// the listening socket opens and the first event loop gets its eventfd, but not its epoll set.
// For a child process: reports on standard error and returns 0 when the end was a NotifyFatal
// with the right text and the server never said it had started.
int ServeWithoutSpareDescriptors(const std::string& path) {
  {
    // The undefined-behaviour sanitizer checks an object's type at the first virtual call of
    // each kind, with a pipe: one whole run first, while descriptors are still free.
    CTestServer warm(path);
    if (warm.Port() <= 0) return 4;
  }
  CRecordingStatusTarget status;
  CServerControl control;
  rlimit limit{64, 64};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
  std::vector<int> taken;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  if (taken.size() < 2) return 3;
  close(taken.back());
  close(taken[taken.size() - 2]);
  ServerParams params;
  params.port = 0;
  params.timetablePath = path;
  params.startDelayMilliseconds = 0;
  ServerThreadProc(params, status, control);
  const std::vector<CRecordingStatusTarget::Call> calls = status.Calls();
  bool started = false;
  for (const auto& call : calls) started = started || call.text.find("Server spu\x9At\xECn") != std::string::npos;
  const bool fatal = !calls.empty() && calls.back().kind == "fatal" &&
                     calls.back().text == "Nemohu p\xF8ipravit obsluhu s\xED\x9Dov\xFD" "ch spojen\xED!";
  std::fprintf(stderr, "started %d, fatal %d\n", started, fatal);
  return !started && fatal ? 0 : 1;
}

TEST(ServerThread, FailsFatallyWhenTheEventLoopCannotBeMade) {
  CTempDir dir;
  const std::string path = dir.Write("t.xml", "<Linka cislo=\"1\">\n  <Stanice odjezd=\"6:00\">A</Stanice>\n</Linka>\n");
  EXPECT_EXIT(std::_Exit(ServeWithoutSpareDescriptors(path)), ::testing::ExitedWithCode(0), "started 0, fatal 1");
}

// The listening socket of this process bound to `port`, or -1.
int FindListeningSocket(int port) {
  for (int fd = 3; fd < 4096; ++fd) {
    int accepting = 0;
    socklen_t size = sizeof accepting;
    sockaddr_in address{};
    socklen_t addressSize = sizeof address;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) == 0 && accepting == 1 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressSize) == 0 &&
        address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
      return fd;
    }
  }
  return -1;
}

TEST(ServerThread, FailsFatallyWhenTheListeningSocketFailsForGood) {
  CTempDir dir;
  const std::string path = dir.Write("t.xml", "<Linka cislo=\"1\">\n  <Stanice odjezd=\"6:00\">A</Stanice>\n</Linka>\n");
  CTestServer server(path);
  ASSERT_GT(server.Port(), 0);
  const int listening = FindListeningSocket(server.Port());
  ASSERT_GE(listening, 0);
  // A listening socket shut down accepts nothing more, ever: serving ends, and says why.
  ASSERT_EQ(0, shutdown(listening, SHUT_RDWR));
  ASSERT_TRUE(server.Status().WaitFor("fatal", "Server nem\xF9\x9E" "e pokra\xE8ovat: selhal s\xED\x9Dov\xFD socket"));
  EXPECT_TRUE(server.Control().WaitForEnd(std::chrono::seconds(10)));
}

TEST(ServerThread, AFailureWhileServingIsLoggedAndTheServerGoesOn) {
  CTempDir dir;
  const std::string path = dir.Write("t.xml", "<Linka cislo=\"1\">\n  <Stanice odjezd=\"6:00\">A</Stanice>\n</Linka>\n");
  struct Case { const char* name; std::function<void()> raise; std::string logged; };
  const Case cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
      {"not a std::exception", [] { throw 7; }, "nezn\xE1m\xE1 chyba"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTestServer server(path);
    ASSERT_GT(server.Port(), 0);
    // The answer to "/" fails while it is being made.
    server.Status().RaiseOnce(" - Zobrazuji hlavn\xED nab\xED" "dku.", c.raise);
    EXPECT_EQ("", Exchange(server.Port(), "GET / HTTP/1.0\r\n\r\n"));
    ASSERT_TRUE(server.Status().WaitFor("idle", ""));
    std::vector<CRecordingStatusTarget::Call> calls = server.Status().Calls();
    auto busy = std::find_if(calls.begin(), calls.end(), [](const auto& call) { return call.kind == "busy"; });
    ASSERT_EQ(5, calls.end() - busy);
    EXPECT_NE(std::string::npos, busy[1].text.find(" - Zobrazuji"));
    EXPECT_NE(std::string::npos, busy[2].text.find(" - Chyba p\xF8i obsluze spojen\xED: " + c.logged)) << busy[2].text;
    EXPECT_NE(std::string::npos, busy[3].text.find(" - Ukon\xE8" "eno spojen\xED ["));
    EXPECT_EQ("idle", busy[4].kind);
    // The server goes on.
    EXPECT_EQ(HtmlAnswer("HTTP/1.0", std::string(BuiltInMainPage()) + "\r\n"), Exchange(server.Port(), "GET / HTTP/1.0\r\n\r\n"));
    for (const auto& call : server.Status().Calls()) EXPECT_NE("fatal", call.kind);
  }
}

TEST(ServerThread, TheOriginSettingReachesTheJsonAnswers) {
  CTempDir dir;
  const std::string path = dir.Write("t.xml", "<Linka cislo=\"1\">\n  <Stanice odjezd=\"6:00\">A</Stanice>\n"
                                               "  <Stanice prijezd=\"6:10\">B</Stanice>\n</Linka>\n");
  for (const bool allow : {true, false}) {
    SCOPED_TRACE(allow);
    ServerParams params = CTestServer::Params(path);
    params.allowAnyOrigin = allow;
    CTestServer server(params);
    for (const char* line : {"GET /SeznamStanic HTTP/1.0", "GET /NajdiSpojeni?odkud=X&kam=B HTTP/1.0"}) {
      const std::string answer = Exchange(server.Port(), std::string(line) + "\r\nAccept: application/json\r\n\r\n");
      EXPECT_NE(std::string::npos, answer.find("Content-type: application/json")) << answer;
      EXPECT_EQ(allow, answer.find("\r\nAccess-Control-Allow-Origin: *\r\n") != std::string::npos) << answer;
    }
  }
}

TEST(ServerSocket, ListensOnTheAddressGiven) {
  CServerSocket loopback;
  ASSERT_TRUE(loopback.Listen(0, "127.0.0.1"));
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ASSERT_EQ(0, getsockname(loopback.Handle(), reinterpret_cast<sockaddr*>(&bound), &size));
  EXPECT_EQ(htonl(INADDR_LOOPBACK), bound.sin_addr.s_addr);
  int client = ConnectTo(loopback.BoundPort());
  EXPECT_GE(client, 0);
  if (client >= 0) close(client);
  for (const char* address : {"localhost", "127.0.0", "::1", "256.1.1.1", " 127.0.0.1"}) {
    SCOPED_TRACE(address);
    CServerSocket refused;
    EXPECT_FALSE(refused.Listen(0, address));
  }
}

// The accepted connection from `listener` that `client` opened, or an empty handle after 10 s.
CFileHandle AcceptFrom(CServerSocket& listener) {
  for (int i = 0; i < 1000; ++i) {
    CFileHandle accepted = listener.Accept();
    if (accepted.IsOpen()) return accepted;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return CFileHandle();
}

// The bytes of an answer reach the client through the path every answer takes: the channel that
// builds it in memory, then sending without waiting whenever the socket takes more.
TEST(AnswerPath, SendsEachTextWithCrLfAsTheClientReads) {
  CServerSocket listener;
  ASSERT_TRUE(listener.Listen(0, "127.0.0.1"));
  int client = ConnectTo(listener.BoundPort());
  ASSERT_GE(client, 0);
  AnswerRest rest;
  rest.socket = AcceptFrom(listener);
  ASSERT_TRUE(rest.socket.IsOpen());

  CAnswerChannel answer;
  answer.Send("");
  answer.Send("x\r\n");
  answer.Send(std::string("a\0b", 3));
  const std::string large(size_t{3} << 20, 'y');  // more than the socket buffers hold, from a file
  answer.SendPrepared(std::make_shared<const CPreparedBody>(large));
  answer.SendOwned(std::string("end\0cut", 7));
  rest.pieces = answer.TakePieces();
  const std::string expected = "\r\nx\r\n\r\na\r\n" + large + "\r\nend\r\n";

  bool closed = false;
  std::string received;
  std::thread reader([&] { received = ReadToEnd(client, &closed); });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool sending = true;
  while (sending && !rest.Done() && std::chrono::steady_clock::now() < giveUp) {
    sending = SendWithoutWaiting(rest.socket.Get(), rest);
    pollfd writable{rest.socket.Get(), POLLOUT, 0};
    poll(&writable, 1, 100);
  }
  EXPECT_TRUE(sending);
  EXPECT_TRUE(rest.Done());
  shutdown(rest.socket.Get(), SHUT_WR);
  reader.join();
  close(client);
  EXPECT_TRUE(closed);
  EXPECT_EQ(expected.size(), received.size());
  EXPECT_TRUE(expected == received);
}

// A timetable whose station list is megabytes long, more than the socket buffers hold, and the
// exact answer to "GET /SeznamStanic HTTP/1.0" for it.
struct CBigStationList {
  CTempDir dir;
  std::string path;
  std::string answer;

  CBigStationList() {
    std::string text;
    const std::string padding(500, 'x');
    for (int line = 0; line < 200; ++line) {
      text += "<Linka cislo=\"" + std::to_string(line) + "\">\n";
      for (int stop = 0; stop < 100; ++stop) {
        text += "  <Stanice odjezd=\"6:" + std::to_string(stop % 60) + "\">S" +
                std::to_string(line * 100 + stop) + padding + "</Stanice>\n";
      }
      text += "</Linka>\n";
    }
    path = dir.Write("big.xml", text);
    CTimetable timetable;
    EXPECT_EQ("", timetable.Load(path));
    CCollectingChannel list;
    WriteStationList(list, timetable);
    answer = XmlAnswer("HTTP/1.0", list.sent);
  }
};

// A client that asks for the big station list with a small receive buffer and reads nothing yet.
int AskAndDoNotRead(int port, int receiveBuffer = 4096) {
  int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = receiveBuffer;
  setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const std::string request = "GET /SeznamStanic HTTP/1.0\r\n\r\n";
  if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      send(client, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    close(client);
    return -1;
  }
  return client;
}

size_t CountCalls(const std::vector<CRecordingStatusTarget::Call>& calls, const std::string& kind) {
  return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const auto& call) { return call.kind == kind; }));
}

TEST(ServerConcurrentSlowReaders, TheWorkerHandsTheAnswerOverAndTheReaderGetsAllOfIt) {
  CBigStationList big;
  ASSERT_GT(big.answer.size(), size_t{4} << 20);
  CTestServer server(big.path);
  ASSERT_GT(server.Port(), 0);
  int client = AskAndDoNotRead(server.Port());
  ASSERT_GE(client, 0);
  // The end is logged and the status goes idle while nearly all of the answer is still unread.
  const std::string closedLog = " - Ukon\xE8" "eno spojen\xED [";
  ASSERT_TRUE(server.Status().WaitUntil([](const auto& calls) { return CountCalls(calls, "idle") == 1; }));
  std::vector<CRecordingStatusTarget::Call> calls = server.Status().Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_NE(std::string::npos, calls[calls.size() - 2].text.find(closedLog));
  EXPECT_EQ("idle", calls.back().kind);
  // Others are served meanwhile, and the slow reader still gets every byte, then the close.
  EXPECT_EQ(HtmlAnswer("HTTP/1.0", std::string(BuiltInMainPage()) + "\r\n"), Exchange(server.Port(), "GET / HTTP/1.0\r\n\r\n"));
  bool closed = false;
  std::string received = ReadToEnd(client, &closed);
  close(client);
  EXPECT_TRUE(closed);
  EXPECT_EQ(big.answer.size(), received.size());
  EXPECT_TRUE(big.answer == received);
}

// A timetable whose search from "A" to "B" answers megabytes: 300 runs a minute apart, each of
// 40 stops with long names (`paddingBytes` more than their numbers).
struct CBigSearch {
  CTempDir dir;
  std::string path;
  const std::string request = "GET /NajdiSpojeni?odkud=A&kam=B&odjezd=0:00&spojeni=300 HTTP/1.0\r\n\r\n";

  explicit CBigSearch(size_t paddingBytes = 200) {
    std::string text;
    const std::string padding(paddingBytes, 'x');
    for (int run = 0; run < 300; ++run) {
      text += "<Linka cislo=\"" + std::to_string(run) + "\">\n";
      const int start = run;  // a minute apart
      text += "  <Stanice odjezd=\"" + std::to_string(start / 60) + ":" + std::to_string(start % 60) + "\">A</Stanice>\n";
      for (int stop = 1; stop < 39; ++stop) {
        const int at = start + stop;
        text += "  <Stanice prijezd=\"" + std::to_string(at / 60) + ":" + std::to_string(at % 60) + "\">S" +
                std::to_string(stop) + padding + "</Stanice>\n";
      }
      text += "  <Stanice prijezd=\"" + std::to_string((start + 39) / 60) + ":" + std::to_string((start + 39) % 60) +
              "\">B</Stanice>\n</Linka>\n";
    }
    path = dir.Write("big.xml", text);
  }
};

// A client that sends `request` with a small receive buffer and reads nothing yet; with `from`,
// from that loopback address (127.0.0.`from`), as another client would.
int SendAndDoNotRead(int port, const std::string& request, int from = 0) {
  int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  if (from > 0) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<uint32_t>(from));
    if (bind(client, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
      close(client);
      return -1;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      send(client, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    close(client);
    return -1;
  }
  return client;
}

size_t CountLogs(const std::vector<CRecordingStatusTarget::Call>& calls, const std::string& part) {
  return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const auto& call) {
    return call.kind == "log" && call.text.find(part) != std::string::npos;
  }));
}

const std::string kSearchLog = " - Hled\xE1n\xED spojen\xED z A do B.";
const std::string kRefusedLog = " - Server je p\xF8" "et\xED\x9E" "en, po\x9E" "adavek odm\xEDtnut.";
const std::string kRefusedBody = "Server je p\xF8" "et\xED\x9E" "en, zkuste to pros\xEDm za chv\xEDli znovu.\r\n";
const std::string kRefusal = "HTTP/1.0 503 Service Unavailable\r\nContent-type: text/plain; charset=windows-1250\r\n"
                             "Content-Length: " + std::to_string(kRefusedBody.size()) + "\r\nRetry-After: 5\r\n\r\n" +
                             kRefusedBody;

// Big answers that readers do not take fill the memory for pending answers: a burst of big
// requests is counted as it goes to the workers, not once built, so only as many are built as
// fit; the others wait a few seconds at most and are then refused, while small answers never
// wait at all.
TEST(ServerConcurrentSlowReaders, BigAnswersWaitForMemoryBrieflySmallOnesNever) {
  CBigSearch big;
  // Room for two or three big answers, not for four.
  CTestServer server(big.path, 0, size_t{2} * 5 << 20);
  ASSERT_GT(server.Port(), 0);
  // The size of one answer, read whole.
  const std::string whole = Exchange(server.Port(), big.request);
  ASSERT_GT(whole.size(), size_t{2} << 20) << whole.substr(0, 200);
  ASSERT_LT(whole.size(), size_t{5} << 20);

  // A burst of big requests whose readers read nothing, each from a client of its own (one
  // client would be refused its third at once: they are long work too).
  constexpr int kBurst = 12;
  std::vector<int> stuck;
  for (int i = 0; i < kBurst; ++i) {
    int client = SendAndDoNotRead(server.Port(), big.request, 2 + i);
    ASSERT_GE(client, 0);
    stuck.push_back(client);
  }
  // Meanwhile small answers go out at once.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const auto start = std::chrono::steady_clock::now();
    std::string list = Exchange(server.Port(), "GET /SeznamStanic HTTP/1.0\r\n\r\n");
    EXPECT_EQ(0u, list.find("HTTP/1.0 200 OK\r\n")) << list.substr(0, 100);
    EXPECT_EQ(HtmlAnswer("HTTP/1.0", std::string(BuiltInMainPage()) + "\r\n"), Exchange(server.Port(), "GET / HTTP/1.0\r\n\r\n"));
    std::string small = Exchange(server.Port(), "GET /NajdiSpojeni?odkud=A&kam=B&odjezd=1:00&spojeni=1 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(0u, small.find("HTTP/1.0 200 OK\r\n")) << small.substr(0, 100);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  }
  // Every stuck request has been built and sent in part, or refused, within a few seconds.
  size_t refused = 0;
  for (int client : stuck) {
    pollfd watch{client, POLLIN, 0};
    EXPECT_EQ(1, poll(&watch, 1, 10000)) << "a request still waits";
    char start[512];
    ssize_t got = recv(client, start, sizeof start, MSG_PEEK);
    if (got > 0 && std::string(start, static_cast<size_t>(got)).rfind("HTTP/1.0 503", 0) == 0) {
      ++refused;
      EXPECT_EQ(kRefusal, ReadToEnd(client));
    }
  }
  const std::vector<CRecordingStatusTarget::Call> calls = server.Status().Calls();
  const size_t built = CountLogs(calls, kSearchLog) - 1 - 6;  // less the whole one and the small ones
  EXPECT_EQ(kBurst - built, refused);
  EXPECT_EQ(refused, CountLogs(calls, kRefusedLog));
  // What fits, and one more that came back when nothing was pending at worst.
  EXPECT_LE(built, 4u);
  for (int client : stuck) close(client);
}

// The limit is one for the server, counting the bytes each answer holds: as many big answers as
// fit in it are built for readers that take only their first bytes, whichever event loop each
// connection is on, and none is refused.
TEST(ServerConcurrentSlowReaders, BigAnswersAreBuiltWhileTheirBytesFitTheLimit) {
  // Answers far bigger than what a socket's send queue takes.
  CBigSearch big(1000);
  constexpr int kReaders = 5;
  // The size of one answer, from a server of its own.
  size_t answerBytes = 0;
  {
    CTestServer probe(big.path);
    ASSERT_GT(probe.Port(), 0);
    answerBytes = Exchange(probe.Port(), big.request).size();
    ASSERT_GT(answerBytes, size_t{10} << 20);
  }
  // Room for the readers' answers and a little more, not for one more beside them.
  CTestServer server(big.path, 0, (kReaders + 1) * answerBytes);
  ASSERT_GT(server.Port(), 0);
  std::vector<int> readers;
  for (int i = 0; i < kReaders; ++i) {
    SCOPED_TRACE(i);
    int client = SendAndDoNotRead(server.Port(), big.request);
    ASSERT_GE(client, 0);
    readers.push_back(client);
    // Each reader gets the head of its answer before the next asks.
    pollfd watch{client, POLLIN, 0};
    ASSERT_EQ(1, poll(&watch, 1, 10000));
    char start[64];
    ssize_t got = recv(client, start, sizeof start, MSG_PEEK);
    ASSERT_GT(got, 0);
    EXPECT_EQ(0u, std::string(start, static_cast<size_t>(got)).find("HTTP/1.0 200 OK")) << std::string(start, static_cast<size_t>(got));
  }
  EXPECT_EQ(0u, CountLogs(server.Status().Calls(), kRefusedLog));
  for (int client : readers) close(client);
}

// Long work (a list of 300 connections) is built apart from ordinary requests: with every
// worker for it held (the status target holds each thread that logs a long search), an ordinary
// search is answered at once, and a client with two pieces of long work going is refused a third.
// Once the long work goes on, every answer is whole.
TEST(ServerLongWork, OrdinaryRequestsDoNotWaitBehindItAndOneClientHasOnlyAFewOfIt) {
  CBigSearch big;
  CTestServer server(big.path);
  ASSERT_GT(server.Port(), 0);
  const std::string whole = Exchange(server.Port(), big.request);
  ASSERT_EQ(0u, whole.find("HTTP/1.0 200 OK")) << whole.substr(0, 100);
  server.Status().HoldOn(" do B.");
  // More long work from other clients than the server has workers of any kind.
  constexpr int kOthers = 10;
  std::vector<int> waiting;
  for (int i = 0; i < kOthers; ++i) {
    int client = SendAndDoNotRead(server.Port(), big.request, 2 + i);
    ASSERT_GE(client, 0);
    waiting.push_back(client);
  }
  ASSERT_TRUE(server.Status().WaitUntil([](const auto& calls) { return CountLogs(calls, kSearchLog) >= 3; }));
  // An ordinary search (to another station: it is not held) goes out meanwhile.
  const std::string ordinary = "GET /NajdiSpojeni?odkud=A&kam=S1" + std::string(200, 'x') + "&odjezd=0:00 HTTP/1.0\r\n\r\n";
  const std::string answer = Exchange(server.Port(), ordinary);
  EXPECT_EQ(0u, answer.find("HTTP/1.0 200 OK")) << answer.substr(0, 200);
  EXPECT_EQ(std::string::npos, answer.find("(not closed)"));
  // One client asks for three pieces: two wait their turn, the third is refused now.
  std::vector<int> mine;
  for (int i = 0; i < 3; ++i) {
    int client = SendAndDoNotRead(server.Port(), big.request);
    ASSERT_GE(client, 0);
    mine.push_back(client);
  }
  size_t refused = 0;
  for (int& client : mine) {
    pollfd watch{client, POLLIN, 0};
    if (poll(&watch, 1, 2000) != 1) continue;
    ++refused;
    EXPECT_EQ(kRefusal, ReadToEnd(client));
    close(client);
    client = -1;
  }
  EXPECT_EQ(1u, refused);
  server.Status().Release();
  for (int client : waiting) mine.push_back(client);
  for (int client : mine) {
    if (client < 0) continue;
    bool closed = false;
    const std::string got = ReadToEnd(client, &closed);
    close(client);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(got == whole) << got.size() << " bytes of " << whole.size();
  }
}

// Connections spread over the event loops even when the server is idle: each is taken in while
// every loop waits for one.
TEST(ServerLongWork, ConnectionsOfAnIdleServerSpreadOverTheLoops) {
  CBigSearch big;
  CTestServer server(big.path);
  ASSERT_GT(server.Port(), 0);
  auto taken = [&] {
    long all = 0;
    for (long count : server.Control().ConnectionsPerLoop()) all += count;
    return all;
  };
  constexpr long kConnections = 10;
  std::vector<int> open;
  for (long i = 0; i < kConnections; ++i) {
    int client = ConnectTo(server.Port());
    ASSERT_GE(client, 0);
    open.push_back(client);
    for (int look = 0; look < 1000 && taken() <= i; ++look) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(i + 1, taken());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // every loop waits again
  }
  const std::vector<long> perLoop = server.Control().ConnectionsPerLoop();
  EXPECT_GT(std::count_if(perLoop.begin(), perLoop.end(), [](long count) { return count > 0; }), 1);
  for (int client : open) close(client);
}

// How a client's reading of an answer ended.
struct CPacedRead {
  std::string received;
  bool closed = false;  // an orderly end
  bool reset = false;   // ECONNRESET
  std::chrono::milliseconds took{0};
};

// Reads at most `block` bytes, then pauses `pause`, until the connection ends or 20 s pass.
CPacedRead ReadPaced(int client, size_t block, std::chrono::milliseconds pause) {
  CPacedRead read;
  const auto start = std::chrono::steady_clock::now();
  const auto giveUp = start + std::chrono::seconds(20);
  std::string buffer(block, '\0');
  while (std::chrono::steady_clock::now() < giveUp) {
    pollfd readable{client, POLLIN, 0};
    if (poll(&readable, 1, 100) <= 0) continue;
    ssize_t got = recv(client, buffer.data(), buffer.size(), 0);
    if (got == 0) read.closed = true;
    if (got < 0) read.reset = errno == ECONNRESET;
    if (got <= 0) break;
    read.received.append(buffer, 0, static_cast<size_t>(got));
    std::this_thread::sleep_for(pause);
  }
  read.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return read;
}

TEST(ServerConcurrentSlowReaders, ASlowSteadyReaderGetsTheWholeAnswerHoweverLongItTakes) {
  CBigStationList big;
  ServerParams params = CTestServer::Params(big.path);
  params.sendStallMilliseconds = 2000;
  CTestServer server(params);
  ASSERT_GT(server.Port(), 0);
  int client = AskAndDoNotRead(server.Port(), 64 * 1024);
  ASSERT_GE(client, 0);
  // At most 1.6 MB a second: far longer than the stall limit in all, never a pause near it.
  CPacedRead read = ReadPaced(client, 16 * 1024, std::chrono::milliseconds(10));
  close(client);
  EXPECT_GT(read.took, std::chrono::milliseconds(2 * params.sendStallMilliseconds));
  EXPECT_TRUE(read.closed);
  EXPECT_EQ(big.answer.size(), read.received.size());
  EXPECT_TRUE(big.answer == read.received);
}

TEST(ServerConcurrentSlowReaders, AReaderThatStopsTakingBytesGetsAResetNotAnEnd) {
  CBigStationList big;
  ServerParams params = CTestServer::Params(big.path);
  params.sendStallMilliseconds = 1000;
  CTestServer server(params);
  ASSERT_GT(server.Port(), 0);
  int client = AskAndDoNotRead(server.Port());
  ASSERT_GE(client, 0);
  // It reads a little at first, then stops for longer than the limit.
  char some[4096];
  const auto firstByte = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  ssize_t first = 0;
  while (first <= 0 && std::chrono::steady_clock::now() < firstByte) first = recv(client, some, sizeof some, MSG_DONTWAIT);
  ASSERT_GT(first, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * params.sendStallMilliseconds));
  CPacedRead read = ReadPaced(client, 64 * 1024, std::chrono::milliseconds(0));
  close(client);
  EXPECT_TRUE(read.reset);
  EXPECT_FALSE(read.closed);
  EXPECT_LT(static_cast<size_t>(first) + read.received.size(), big.answer.size());
  // The server goes on.
  EXPECT_EQ(HtmlAnswer("HTTP/1.0", std::string(BuiltInMainPage()) + "\r\n"), Exchange(server.Port(), "GET / HTTP/1.0\r\n\r\n"));
}

}  // namespace
