// tests/shell/console_test.cpp
// The console front end end to end: build/kavolsek-console run in a temporary folder, driven
// through its standard input, watched on its standard output and error.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "server/server_socket.h"
#include "shell/common/port_access.h"
#include "tests/held_file.h"
#include "tests/server/server_fixture.h"
#include "tests/test_files.h"
#include "text/cp1250.h"

namespace {

// The terminal's form of a Windows-1250 text.
std::string Shown(const std::string& cp1250) { return Cp1250ToUtf8(cp1250); }

const std::string kTimetable = "<Linka cislo=\"1\">\n  <Stanice odjezd=\"6:00\">Lipov\xE1</Stanice>\n"
                               "  <Stanice prijezd=\"6:10\">Dubov\xE1</Stanice>\n</Linka>\n";
const std::string kPathPrompt = Shown("J\xEDzdn\xED \xF8\xE1" "dy [");
const std::string kStarted = Shown("Server spu\x9At\xECn na portu ");
const std::string kCannotLoad = Shown("CHYBA: Nelze na\xE8\xEDst j\xEDzdn\xED \xF8\xE1" "dy: ");
// The fatal line of a failed listen, with the reason after the fixed text.
std::string CannotListen(const std::string& reason) {
  return Shown("CHYBA: Nemohu vytvo\xF8it s\xED\x9Dov\xFD socket na zadan\xE9m portu! " + reason + "\n");
}
const std::string kLoaded = Shown("Na\xE8\xEDt\xE1n\xED j\xEDzdn\xED" "ch \xF8\xE1" "d\xF9 dokon\xE8" "eno [");
const std::string kLoading = Shown("Na\xE8\xEDt\xE1m j\xEDzdn\xED \xF8\xE1" "dy t.xml");
const std::string kReloading = Shown("Znovu na\xE8\xEDt\xE1m j\xEDzdn\xED \xF8\xE1" "dy t.xml.\n");

// One run of the console program, its three standard streams on pipes.
class CConsoleRun {
 public:
  // `environment`: "NAME=value" entries added to the test's own environment. With
  // `withoutBindPrivilege` the program runs without CAP_NET_BIND_SERVICE, as a normal user would;
  // it ends with status 125 where that cannot be taken away.
  explicit CConsoleRun(const std::filesystem::path& folder, const std::vector<std::string>& arguments = {},
                       const std::vector<std::string>& environment = {}, bool withoutBindPrivilege = false) {
    std::vector<char*> argv{const_cast<char*>("kavolsek-console")};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const bool dropBindPrivilege = withoutBindPrivilege && ReadPortAccess().mayOpenAnyPort;
    int input[2], output[2], errors[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) std::abort();
    m_pid = fork();
    if (m_pid == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      dup2(input[0], 0);
      dup2(output[1], 1);
      dup2(errors[1], 2);
      if (chdir(folder.c_str()) != 0) _exit(126);
      // Out of the bounding set, the capability is gone from what root has after the exec.
      if (dropBindPrivilege && prctl(PR_CAPBSET_DROP, CAP_NET_BIND_SERVICE, 0, 0, 0) != 0) {
        _exit(125);
      }
      execve(KAVOLSEK_CONSOLE_PATH, argv.data(), envp.data());
      _exit(127);
    }
    close(input[0]);
    close(output[1]);
    close(errors[1]);
    m_input = input[1];
    m_output = output[0];
    m_errors = errors[0];
  }
  ~CConsoleRun() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    for (int handle : {m_input, m_output, m_errors}) {
      if (handle >= 0) close(handle);
    }
  }

  void Write(const std::string& text) {
    if (write(m_input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE();
  }
  void CloseInput() {
    close(m_input);
    m_input = -1;
  }
  void Signal(int number) { kill(m_pid, number); }

  // Reads both streams until standard output holds `part` (at byte `from` or later); false when
  // `limit` passes first or the program closes them.
  bool WaitForOutput(const std::string& part, size_t from = 0,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_out.find(part, from) == std::string::npos) {
      if (!ReadSome(deadline)) return false;
    }
    return true;
  }
  // Reads both streams to their end and returns the exit status, 128 + the signal number when
  // a signal ended the program, or -1 when it did not end within 10 s.
  int WaitForExit() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadSome(deadline)) {
    }
    if (m_output >= 0 || m_errors >= 0) return -1;
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const std::string& Out() const { return m_out; }
  const std::string& Err() const { return m_err; }

 private:
  // One read from whichever stream has data; false at the deadline or when both are closed.
  bool ReadSome(std::chrono::steady_clock::time_point deadline) {
    pollfd streams[2] = {{m_output, POLLIN, 0}, {m_errors, POLLIN, 0}};
    if (m_output < 0 && m_errors < 0) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(streams, 2, static_cast<int>(left.count())) <= 0) return false;
    for (int i = 0; i < 2; ++i) {
      if (streams[i].revents == 0) continue;
      int& handle = i == 0 ? m_output : m_errors;
      char block[4096];
      ssize_t got = read(handle, block, sizeof block);
      if (got <= 0) {
        close(handle);
        handle = -1;
      } else {
        (i == 0 ? m_out : m_err).append(block, static_cast<size_t>(got));
      }
    }
    return true;
  }

  pid_t m_pid = -1;
  int m_input = -1, m_output = -1, m_errors = -1;
  std::string m_out, m_err;
};

int PortIn(const std::string& out) {
  size_t at = out.find(kStarted);
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + kStarted.size());
}

TEST(Console, PromptsServesLogsAndEndsOnSignal) {
  CTempDir folder;
  folder.Write("t.xml", kTimetable);
  folder.Write("Kavolsek.ini", "0 t.xml");
  CConsoleRun run(folder.path());
  run.Write("\nabc\n\n");  // keep the path; a refused port; keep the port
  ASSERT_TRUE(run.WaitForOutput(kStarted)) << run.Out() << run.Err();
  ASSERT_TRUE(run.WaitForOutput(".\n"));
  EXPECT_EQ(0u, run.Out().find(kPathPrompt + "t.xml]: \nPort serveru [0]: \nPlease enter an integer.\n"
                               "Port serveru [0]: \n"))
      << run.Out();
  EXPECT_EQ("0 t.xml", ReadWholeFile((folder.path() / "Kavolsek.ini").string()));

  int port = PortIn(run.Out());
  ASSERT_GT(port, 0);
  EXPECT_EQ(0u, Exchange(port, "GET /SeznamStanic HTTP/1.0\r\n\r\n").find("HTTP/1.0 200 OK\r\n"));
  Exchange(port, std::string("GET /a\x01\x9A HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(run.WaitForOutput(Shown(" - Zas\xEDl\xE1n\xED seznamu v\x9A" "ech stanic.\n")));
  ASSERT_TRUE(run.WaitForOutput("Nepodporovane url /a\\x01" + Shown("\x9A") + "!\n"));

  // Every line after the prompts: local time, colon, blank, the text.
  std::string log = run.Out().substr(run.Out().rfind("Port serveru [0]: \n") + 19);
  const std::regex line("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: .+");
  int lines = 0;
  for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_TRUE(std::regex_match(log.substr(start, end - start), line)) << log.substr(start, end - start);
    ++lines;
  }
  EXPECT_GE(lines, 10);
  run.Signal(SIGTERM);
  EXPECT_EQ(0, run.WaitForExit());
  EXPECT_EQ("", run.Err());
}

TEST(Console, EndsPromptlyOnCtrlCDuringTheLoad) {
  CTempDir folder;
  // A timetable that cannot be opened for now, as on a network mount that does not answer.
  const std::string path = folder.Write("t.xml", kTimetable);
  folder.Write("Kavolsek.ini", "0 t.xml");
  CHeldFile held(path);
  if (!held.Held()) GTEST_SKIP() << "no lease on " << path << ": nothing to hold the load with";
  CConsoleRun run(folder.path());
  run.CloseInput();
  ASSERT_TRUE(run.WaitForOutput(kLoading)) << run.Out();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // into the load
  const auto signalled = std::chrono::steady_clock::now();
  run.Signal(SIGINT);
  EXPECT_EQ(0, run.WaitForExit());
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(2));
  EXPECT_EQ(std::string::npos, run.Out().find(kStarted));
}

// SIGTERM ends the program within two seconds whatever a reload is doing: here it waits in the
// open of a file nobody can open for now.
TEST(Console, EndsPromptlyOnSigtermWhileAReloadHangs) {
  CTempDir folder;
  const std::string path = folder.Write("t.xml", kTimetable);
  folder.Write("Kavolsek.ini", "0 t.xml");
  CConsoleRun run(folder.path());
  run.CloseInput();
  ASSERT_TRUE(run.WaitForOutput(kStarted)) << run.Out() << run.Err();
  CHeldFile held(path);
  if (!held.Held()) GTEST_SKIP() << "no lease on " << path << ": nothing to hold the load with";
  const size_t before = run.Out().size();
  run.Signal(SIGHUP);
  ASSERT_TRUE(run.WaitForOutput(kReloading, before)) << run.Out();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // into the open
  const auto signalled = std::chrono::steady_clock::now();
  run.Signal(SIGTERM);
  EXPECT_EQ(0, run.WaitForExit());
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(2));
  EXPECT_EQ("", run.Err());
}

// A timetable path that names no regular file is refused at once, with what it names: opening a
// named pipe would wait for a writer for ever.
TEST(Console, RefusesATimetableThatIsNotARegularFile) {
  struct Case { const char* name; std::function<bool(const std::filesystem::path&)> make; std::string error; };
  const Case cases[] = {
      {"a named pipe", [](const std::filesystem::path& path) { return mkfifo(path.c_str(), 0600) == 0; },
       "Soubor s \xF8\xE1" "dy t.xml nen\xED oby\xE8" "ejn\xFD soubor, ale pojmenovan\xE1 roura!\n"},
      // A folder is read as GTFS: one without a feed is refused as such.
      {"a folder", [](const std::filesystem::path& path) { return std::filesystem::create_directory(path); },
       "Slo\x9Eka t.xml neobsahuje j\xEDzdn\xED \xF8\xE1" "dy GTFS (stops.txt ani soubory .zip)!\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTempDir folder;
    ASSERT_TRUE(c.make(folder.path() / "t.xml"));
    folder.Write("Kavolsek.ini", "0 t.xml");
    CConsoleRun run(folder.path());
    run.CloseInput();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(1, run.WaitForExit());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(kCannotLoad + Shown(c.error), run.Err());
    // The pipe's reader, should the program wait there, gets its end: the test ends either way.
    if (const int writer = open((folder.path() / "t.xml").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0) close(writer);
  }
}

// Under a service manager (NOTIFY_SOCKET names its socket), the program says READY=1 once the
// timetable is loaded and the port listens, RELOADING=1 and READY=1 again around a reload, and
// STOPPING=1 as it ends.
TEST(Console, TellsTheServiceManagerWhenItIsReady) {
  CTempDir folder;
  folder.Write("t.xml", kTimetable);
  folder.Write("Kavolsek.ini", "0 t.xml");
  const std::string socketPath = (folder.path() / "notify").string();
  const int manager = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(manager, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(0, bind(manager, reinterpret_cast<const sockaddr*>(&address), sizeof address));
  // The next message, or "" when none comes within `limit`.
  auto nextMessage = [&](int limit = 10000) {
    pollfd ready{manager, POLLIN, 0};
    char message[256];
    if (poll(&ready, 1, limit) != 1) return std::string();
    const ssize_t got = recv(manager, message, sizeof message, 0);
    return std::string(message, got > 0 ? static_cast<size_t>(got) : 0);
  };

  // The first load is kept waiting where the system allows it: no READY meanwhile.
  CHeldFile held((folder.path() / "t.xml").string());
  CConsoleRun run(folder.path(), {}, {"NOTIFY_SOCKET=" + socketPath});
  run.CloseInput();
  if (held.Held()) {
    ASSERT_TRUE(run.WaitForOutput(kLoading)) << run.Out();
    EXPECT_EQ("", nextMessage(500));
    held.Release();
  }
  EXPECT_EQ("READY=1", nextMessage());
  // By then the server has said that it listens (the line is in the pipe already), and it does.
  ASSERT_TRUE(run.WaitForOutput(kStarted, 0, std::chrono::milliseconds(200))) << run.Out();
  ASSERT_TRUE(run.WaitForOutput(".\n", run.Out().find(kStarted)));
  const int port = PortIn(run.Out());
  ASSERT_GT(port, 0);
  EXPECT_EQ(0u, Exchange(port, "GET /SeznamStanic HTTP/1.0\r\n\r\n").find("HTTP/1.0 200 OK\r\n"));

  run.Signal(SIGHUP);
  const std::string reloading = nextMessage();
  EXPECT_EQ(0u, reloading.find("RELOADING=1\nMONOTONIC_USEC=")) << reloading;
  EXPECT_EQ("READY=1", nextMessage());
  EXPECT_TRUE(run.WaitForOutput(Shown("Server odpov\xED" "d\xE1 podle nov\xFD" "ch j\xEDzdn\xED" "ch \xF8\xE1" "d\xF9.\n")));

  run.Signal(SIGTERM);
  EXPECT_EQ("STOPPING=1", nextMessage());
  EXPECT_EQ(0, run.WaitForExit());
  close(manager);
}

TEST(Console, EndsWithStatusOneOnAFatalError) {
  CServerSocket taken;
  ASSERT_TRUE(taken.Listen(0));
  const std::string busyPort = std::to_string(taken.BoundPort());
  const bool privilegedPortsExist = ReadPortAccess().firstUnprivilegedPort > 1;
  struct Case {
    const char* name;
    const char* ini;
    std::string input, writtenIni, prompts, error;
    bool loaded;
    bool withoutBindPrivilege = false;
  };
  const Case cases[] = {
      {"no ini, no timetable", nullptr, "", "80 Kavolsek.xml", kPathPrompt + "Kavolsek.xml]: \n", kCannotLoad, false},
      {"answers replace both", "0 t.xml", "missing.xml\n 5 \n", "5 missing.xml",
       kPathPrompt + "t.xml]: \nPort serveru [0]: \n", kCannotLoad, false},
      {"port in use", "0 t.xml", "\n" + busyPort + "\n", busyPort + " t.xml",
       kPathPrompt + "t.xml]: \nPort serveru [0]: \n",
       CannotListen("Port " + busyPort + " u\x9E pou\x9E\xEDv\xE1 jin\xFD program."), true},
      {"port out of range", "70000 t.xml", "", "70000 t.xml", kPathPrompt + "t.xml]: \n",
       CannotListen("Port 70000 le\x9E\xED mimo rozsah 0 a\x9E 65535."), true},
      {"port needs privileges", "1 t.xml", "", "1 t.xml", kPathPrompt + "t.xml]: \n",
       CannotListen("Port 1 sm\xED otev\xF8\xEDt jen spr\xE1vce syst\xE9mu nebo program s opr\xE1vn\xECn\xEDm "
                    "CAP_NET_BIND_SERVICE; jinak zvolte vy\x9A\x9A\xED port, nap\xF8. 8080."),
       true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.withoutBindPrivilege && !privilegedPortsExist) continue;  // every port is open to all here
    CTempDir folder;
    folder.Write("t.xml", kTimetable);
    if (c.ini != nullptr) folder.Write("Kavolsek.ini", c.ini);
    CConsoleRun run(folder.path(), {}, {}, c.withoutBindPrivilege);
    run.Write(c.input);
    run.CloseInput();  // the end of input confirms what was answered so far
    const int status = run.WaitForExit();
    if (status == 125) continue;  // the capability could not be taken away here
    EXPECT_EQ(1, status);
    EXPECT_EQ(0u, run.Out().find(c.prompts)) << run.Out();
    EXPECT_EQ(0u, run.Err().find(c.error)) << run.Err();
    EXPECT_EQ(c.loaded, run.Out().find(kLoaded) != std::string::npos) << run.Out();
    EXPECT_EQ(std::string::npos, run.Out().find(kStarted));
    EXPECT_EQ(c.writtenIni, ReadWholeFile((folder.path() / "Kavolsek.ini").string()));
  }
}

TEST(Console, InterruptDuringPromptsWritesNoIni) {
  CTempDir folder;
  CConsoleRun run(folder.path());
  ASSERT_TRUE(run.WaitForOutput(kPathPrompt + "Kavolsek.xml]: "));
  run.Signal(SIGINT);
  EXPECT_EQ(128 + SIGINT, run.WaitForExit());
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "Kavolsek.ini"));
}

TEST(Console, ListensOnTheAddressOfBind) {
  CTempDir folder;
  folder.Write("t.xml", kTimetable);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--bind", "127.0.0.1"}, std::vector<std::string>{"--bind=127.0.0.1"}}) {
    CConsoleRun run(folder.path(), arguments);
    run.Write("t.xml\n0\n");
    ASSERT_TRUE(run.WaitForOutput(kStarted)) << run.Out() << run.Err();
    int client = ConnectTo(PortIn(run.Out()));
    EXPECT_GE(client, 0);
    if (client >= 0) close(client);
    run.Signal(SIGINT);
    EXPECT_EQ(0, run.WaitForExit());
  }
}

// A command line it does not understand ends the program before it asks or writes anything.
TEST(Console, RefusesACommandLineItDoesNotUnderstand) {
  struct Case { std::vector<std::string> arguments; std::string error; };
  const std::string usage = Shown("Pou\x9Eit\xED: kavolsek-console [--bind ADRESA] [--drain SEKUNDY] [--walk METRY] [--feed-limit MB] [--no-cors]\n");
  const std::string seconds = "Neplatn\xFD po\xE8" "et sekund (0 a\x9E 600): ";
  const Case cases[] = {
      {{"--bind", "example.org"}, Shown("Neplatn\xE1 adresa IPv4: example.org\n")},
      {{"--bind=::1"}, Shown("Neplatn\xE1 adresa IPv4: ::1\n")},
      {{"--bind"}, Shown("Chyb\xED hodnota volby: --bind\n") + usage},
      {{"--port", "80"}, Shown("Nezn\xE1m\xE1 volba: --port\n") + usage},
      {{"--bogus=1"}, Shown("Nezn\xE1m\xE1 volba: --bogus=1\n") + usage},
      {{"--drain", "601"}, Shown(seconds + "601\n")},
      {{"--drain=-1"}, Shown(seconds + "-1\n")},
      {{"--drain=1.5"}, Shown(seconds + "1.5\n")},
      {{"--drain="}, Shown(seconds + "\n")},
      {{"--drain"}, Shown("Chyb\xED hodnota volby: --drain\n") + usage},
      {{"--walk", "2001"}, Shown("Neplatn\xFD po\xE8" "et metr\xF9 (0 a\x9E 2000): 2001\n")},
      {{"--walk=1e3"}, Shown("Neplatn\xFD po\xE8" "et metr\xF9 (0 a\x9E 2000): 1e3\n")},
      {{"--walker", "5"}, Shown("Nezn\xE1m\xE1 volba: --walker\n") + usage},
      {{"--feed-limit", "0"}, Shown("Neplatn\xFD po\xE8" "et MB (1 a\x9E 1000000): 0\n")},
      {{"--no-cors=1"}, Shown("Nezn\xE1m\xE1 volba: --no-cors=1\n") + usage},
      {{"--feed-limit=1000001"}, Shown("Neplatn\xFD po\xE8" "et MB (1 a\x9E 1000000): 1000001\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    CTempDir folder;
    CConsoleRun run(folder.path(), c.arguments);
    EXPECT_EQ(2, run.WaitForExit());
    EXPECT_EQ(c.error, run.Err());
    EXPECT_EQ("", run.Out());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Kavolsek.ini"));
  }
}

TEST(Console, HelpAndVersionPrintTheirTextAndEnd) {
  struct Case { std::vector<std::string> arguments; std::vector<std::string> parts; };
  const Case cases[] = {
      {{"--version"}, {"kavolsek-console " KAVOLSEK_PROJECT_VERSION "\n"}},
      // The help tells where the settings are, what is asked, what SIGHUP does and --bind.
      {{"--help"}, {Shown("Pou\x9Eit\xED: kavolsek-console [--bind ADRESA] [--drain SEKUNDY] [--walk METRY] [--feed-limit MB] [--no-cors]\n"), "Kavolsek.ini",
                    Shown("\x84J\xEDzdn\xED \xF8\xE1" "dy [cesta]:\x93"), Shown("\x84Port serveru\n[port]:\x93"),
                    Shown("SIGHUP (kill -HUP) znovu na\xE8te soubor j\xEDzdn\xED" "ch \xF8\xE1" "d\xF9"),
                    Shown("--bind ADRESA   naslouch\xE1 jen na t\xE9to adrese IPv4"), "--drain SEKUNDY", "--walk METRY", "--feed-limit MB", "--no-cors", "GTFS", "--version"}},
      {{"-h"}, {"Kavolsek.ini"}},
      {{"--bind", "127.0.0.1", "--help"}, {"Kavolsek.ini"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    CTempDir folder;
    CConsoleRun run(folder.path(), c.arguments);
    EXPECT_EQ(0, run.WaitForExit());
    for (const std::string& part : c.parts) EXPECT_NE(std::string::npos, run.Out().find(part)) << part;
    if (c.arguments[0] == "--version") {
      EXPECT_EQ(c.parts[0], run.Out());
    }
    EXPECT_EQ("", run.Err());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));  // no prompt answered, no ini written
  }
}

// --drain sets how long a stop lets an answer being sent go on: a reader that takes nothing
// holds the stop that long, and no longer.
TEST(Console, TheDrainTimeOfAStopIsASetting) {
  CTempDir folder;
  // A station list of several megabytes, more than the socket buffers hold.
  std::string text;
  for (int line = 0; line < 60; ++line) {
    text += "<Linka cislo=\"" + std::to_string(line) + "\">\n";
    for (int stop = 0; stop < 100; ++stop) {
      text += "  <Stanice odjezd=\"6:" + std::to_string(stop % 60) + "\">S" + std::to_string(line * 100 + stop) +
              std::string(500, 'x') + "</Stanice>\n";
    }
  }
  folder.Write("t.xml", text);
  folder.Write("Kavolsek.ini", "0 t.xml");
  CConsoleRun run(folder.path(), {"--drain", "2"});
  run.Write("\n\n");
  ASSERT_TRUE(run.WaitForOutput(kStarted)) << run.Out() << run.Err();
  ASSERT_TRUE(run.WaitForOutput(".\n"));
  const int port = PortIn(run.Out());
  ASSERT_GT(port, 0);
  const int stalled = ConnectTo(port);
  ASSERT_GE(stalled, 0);
  const std::string request = "GET /SeznamStanic HTTP/1.0\r\n\r\n";
  ASSERT_EQ(static_cast<ssize_t>(request.size()), send(stalled, request.data(), request.size(), MSG_NOSIGNAL));
  pollfd answering{stalled, POLLIN, 0};
  ASSERT_EQ(1, poll(&answering, 1, 10000));  // the answer is being sent
  const auto stopped = std::chrono::steady_clock::now();
  run.Signal(SIGTERM);
  EXPECT_EQ(0, run.WaitForExit());
  const auto took = std::chrono::steady_clock::now() - stopped;
  close(stalled);
  EXPECT_GE(took, std::chrono::milliseconds(1800));
  EXPECT_LT(took, std::chrono::milliseconds(8000));  // the 10 s of the default would be more
}

// SIGHUP loads the timetable file again and the program goes on serving from the new one; one
// that comes before the server runs is held, not the end of the program.
TEST(Console, ReloadsTheTimetableOnSighup) {
  const std::string reloading = Shown("Znovu na\xE8\xEDt\xE1m j\xEDzdn\xED \xF8\xE1" "dy t.xml.\n");
  const std::string reloaded = Shown("Server odpov\xED" "d\xE1 podle nov\xFD" "ch j\xEDzdn\xED" "ch \xF8\xE1" "d\xF9.\n");
  CTempDir folder;
  folder.Write("t.xml", kTimetable);
  folder.Write("Kavolsek.ini", "0 t.xml");
  CConsoleRun run(folder.path());
  ASSERT_TRUE(run.WaitForOutput(kPathPrompt));
  run.Signal(SIGHUP);
  run.CloseInput();
  ASSERT_TRUE(run.WaitForOutput(kStarted)) << run.Out() << run.Err();
  int port = PortIn(run.Out());
  ASSERT_GT(port, 0);
  EXPECT_NE(std::string::npos, Exchange(port, "GET /SeznamStanic HTTP/1.0\r\n\r\n").find("Lipov\xE1"));

  folder.Write("t.xml", "<Linka cislo=\"2\">\n  <Stanice odjezd=\"7:00\">Jasanov\xE1</Stanice>\n</Linka>\n");
  const size_t before = run.Out().size();
  run.Signal(SIGHUP);
  ASSERT_TRUE(run.WaitForOutput(reloading, before)) << run.Out();
  ASSERT_TRUE(run.WaitForOutput(reloaded, run.Out().find(reloading, before))) << run.Out();
  std::string list = Exchange(port, "GET /SeznamStanic HTTP/1.0\r\n\r\n");
  EXPECT_NE(std::string::npos, list.find("<Stanice>Jasanov\xE1</Stanice>")) << list;
  EXPECT_EQ(std::string::npos, list.find("Lipov\xE1")) << list;
  run.Signal(SIGTERM);
  EXPECT_EQ(0, run.WaitForExit());
  EXPECT_EQ("", run.Err());
}

TEST(Console, GoesOnWhenTheIniCannotBeWritten) {
  CTempDir folder;
  folder.Write("t.xml", kTimetable);
  std::filesystem::create_directory(folder.path() / "Kavolsek.ini");  // neither readable nor writable as a file
  CConsoleRun run(folder.path());
  run.Write("t.xml\n0\n");
  ASSERT_TRUE(run.WaitForOutput(kStarted)) << run.Out() << run.Err();
  EXPECT_EQ(Shown("Nelze otev\xF8\xEDt soubor Kavolsek.ini pro z\xE1pis!\n"), run.Err());
  run.Signal(SIGINT);
  EXPECT_EQ(0, run.WaitForExit());
}

}  // namespace
