// shell/console/main.cpp
// The server for machines without a desktop: asks for the two settings on the terminal, writes
// Kavolsek.ini back, serves, and prints the activity log on standard output as it happens.
#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "server/page_writers.h"
#include "server/server_thread.h"
#include "server/status_target.h"
#include "shell/common/config.h"
#include "shell/common/texts.h"
#include "shell/console/service_notify.h"
#include "shell/console/texts.h"
#include "text/cp1250.h"
#include "timetable/gtfs_loader.h"

namespace {

using namespace console_texts;

void Print(std::FILE* stream, const std::string& cp1250Text) {
  std::string shown = Cp1250ToUtf8(cp1250Text);
  std::fwrite(shown.data(), 1, shown.size(), stream);
  std::fflush(stream);
}

// Shows a prompt and reads one answer line. False at the end of input.
bool Ask(const std::string& prompt, std::string& answer) {
  Print(stdout, prompt);
  bool got = static_cast<bool>(std::getline(std::cin, answer));
  if (got && !answer.empty() && answer.back() == '\r') answer.pop_back();
  // A terminal echoes the Enter; from a pipe or file, end the prompt's line ourselves.
  if (!isatty(STDIN_FILENO)) Print(stdout, "\n");
  return got;
}

// The settings dialog on the terminal: an empty answer keeps the value shown, the end of input
// confirms what there is. Ctrl-C here ends the program (default action): no ini is written.
void ConfirmSettings(Settings& settings) {
  std::string answer;
  if (!Ask(kPathPrompt + settings.timetablePath + kPromptEnd, answer)) return;
  if (!answer.empty()) settings.timetablePath = answer;
  for (;;) {
    if (!Ask(kPortPrompt + std::to_string(settings.port) + kPromptEnd, answer)) return;
    if (answer.empty() || ParsePortText(answer, settings.port)) return;
    Print(stdout, std::string(shell_texts::kEnterInteger) + "\n");
  }
}

// The status target of the console: log lines on standard output, one at a time, flushed at
// once; a fatal error on standard error, after which the main thread ends the program.
class CConsoleStatusTarget : public CStatusTarget {
 public:
  CConsoleStatusTarget(pthread_t mainThread, const CServiceNotifier& service)
      : m_mainThread(mainThread), m_service(service) {}

  // Everything but the write itself happens outside the lock, and the date and time are
  // formatted once a second, so that workers logging at once hold each other up only for the
  // one write of a whole line (the time is read under the lock: lines stay in time order).
  void NotifyLog(const std::string& text) override {
    std::string shown = Cp1250ToUtf8(text, true);
    shown += '\n';
    std::lock_guard lock(m_mutex);
    std::time_t now = std::time(nullptr);
    if (now != m_prefixTime || m_prefixLength == 0) {
      std::tm local{};
      localtime_r(&now, &local);
      m_prefixLength = std::strftime(m_prefix, sizeof m_prefix, "%Y-%m-%d %H:%M:%S: ", &local);
      m_prefixTime = now;
    }
    iovec parts[2] = {{m_prefix, m_prefixLength}, {shown.data(), shown.size()}};
    WriteAll(parts, 2);
  }
  void NotifyBusy() override {}
  void NotifyIdle() override {}
  void NotifyFatal(const std::string& text) override {
    {
      std::lock_guard lock(m_mutex);
      Print(stderr, kFatalPrefix + text + "\n");
    }
    pthread_kill(m_mainThread, SIGUSR1);  // the main thread ends the program with status 1
  }
  // The server has loaded its timetable and listens: what a service manager waits for.
  void NotifyHide() override { m_service.Ready(); }

 private:
  // Writes the parts to standard output, going on after a partial write; a failed write drops
  // the rest of the line (a closed output must not stop the server).
  static void WriteAll(iovec* part, int count) {
    while (count > 0) {
      ssize_t written = writev(STDOUT_FILENO, part, count);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;
      size_t left = static_cast<size_t>(written);
      for (; count > 0 && left >= part->iov_len; ++part, --count) left -= part->iov_len;
      if (count > 0) {
        part->iov_base = static_cast<char*>(part->iov_base) + left;
        part->iov_len -= left;
      }
    }
  }

  std::mutex m_mutex;
  pthread_t m_mainThread;
  const CServiceNotifier& m_service;
  std::time_t m_prefixTime = 0;  // under m_mutex: the second that m_prefix shows
  char m_prefix[32] = {};
  size_t m_prefixLength = 0;
};

// The command line: `--bind ADDRESS` (or `--bind=ADDRESS`) listens on that IPv4 address only;
// `--drain SECONDS` (or `--drain=SECONDS`, 0 to 600) is how long a stop lets the answers being
// sent finish; `--walk METERS` (or `--walk=METERS`, 0 to 2000) joins the stops of a GTFS
// timetable that are closer than that by walks (0: none); `--feed-limit MB` (1 to 1000000) is
// the most that the files of one zipped GTFS feed may unpack to; `--no-cors` leaves the header
// that lets pages of other origins read JSON answers out; `--help` (`-h`) and `--version` print
// their text on standard output. Returns -1 to serve, or the exit status: 0 after --help or
// --version, 2 with a message on standard error for anything else.
int ReadArguments(int argc, char** argv, std::string& bindAddress, int& stopDrainSeconds, int& walkMeters,
                  int& feedMegabytes, bool& allowAnyOrigin) {
  for (int k = 1; k < argc; ++k) {
    const std::string argument = argv[k];
    if (argument == "--help" || argument == "-h") {
      Print(stdout, kHelp);
      return 0;
    }
    if (argument == "--version") {
      Print(stdout, std::string("kavolsek-console ") + KAVOLSEK_VERSION + "\n");
      return 0;
    }
    if (argument == "--no-cors") {
      allowAnyOrigin = false;
      continue;
    }
    std::string name = argument.substr(0, argument.find('='));
    if (name != "--bind" && name != "--drain" && name != "--walk" && name != "--feed-limit") {
      Print(stderr, kUnknownOption + argument + "\n" + kUsage + "\n");
      return 2;
    }
    std::string value;
    if (name == argument && k + 1 < argc) {
      value = argv[++k];
    } else if (name != argument) {
      value = argument.substr(name.size() + 1);
    } else {
      Print(stderr, kMissingValue + name + "\n" + kUsage + "\n");
      return 2;
    }
    // A count of `digits` digits at most, up to `most`; -1 for anything else.
    const auto count = [&](size_t digits, int most) {
      if (value.empty() || value.size() > digits || value.find_first_not_of("0123456789") != std::string::npos) return -1;
      const int number = std::stoi(value);
      return number > most ? -1 : number;
    };
    if (name == "--drain") {
      if ((stopDrainSeconds = count(3, 600)) < 0) {
        Print(stderr, kBadSeconds + value + "\n");
        return 2;
      }
      continue;
    }
    if (name == "--walk") {
      if ((walkMeters = count(4, 2000)) < 0) {
        Print(stderr, kBadMeters + value + "\n");
        return 2;
      }
      continue;
    }
    if (name == "--feed-limit") {
      if ((feedMegabytes = count(7, 1000000)) < 1) {
        Print(stderr, kBadMegabytes + value + "\n");
        return 2;
      }
      continue;
    }
    in_addr parsed{};
    if (inet_pton(AF_INET, value.c_str(), &parsed) != 1) {
      Print(stderr, kBadAddress + value + "\n");
      return 2;
    }
    bindAddress = value;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  // A reload asked for (SIGHUP) from the very start must not end the program: it is held until
  // the server runs, and then the first load, or one more after it, reads the file. Only a signal
  // that comes while the system is still loading the program, before this line, finds it
  // unprotected; a service manager that waits for READY (see CServiceNotifier) sends none then.
  sigset_t reload;
  sigemptyset(&reload);
  sigaddset(&reload, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &reload, nullptr);
  std::string bindAddress;
  int stopDrainSeconds = ServerParams{}.stopDrainMilliseconds / 1000;
  int walkMeters = static_cast<int>(GtfsOptions{}.walkMeters);
  int feedMegabytes = static_cast<int>(GtfsOptions{}.unpackMegabytes);
  bool allowAnyOrigin = ServerParams{}.allowAnyOrigin;
  if (const int exitStatus =
          ReadArguments(argc, argv, bindAddress, stopDrainSeconds, walkMeters, feedMegabytes, allowAnyOrigin);
      exitStatus >= 0) {
    return exitStatus;
  }
  Settings settings;
  ReadConfig(kConfigFileName, settings);
  SetPageFolders(PageFolders(kConfigFileName));
  ConfirmSettings(settings);
  if (!WriteConfig(kConfigFileName, settings)) Print(stderr, std::string(shell_texts::kCannotWriteConfig) + "\n");

  // From here on the signals are taken by sigwait below, never by an arbitrary thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a closed standard output must not kill the server

  const CServiceNotifier service;
  CConsoleStatusTarget status(pthread_self(), service);
  CServerControl control;
  ServerParams params;
  params.port = settings.port;
  params.timetablePath = settings.timetablePath;
  params.bindAddress = bindAddress;
  params.stopDrainMilliseconds = stopDrainSeconds * 1000;
  params.gtfs.walkMeters = walkMeters;
  params.gtfs.unpackMegabytes = feedMegabytes;
  params.allowAnyOrigin = allowAnyOrigin;
  params.reloadHooks.started = [&service] { service.Reloading(); };
  params.reloadHooks.ended = [&service] { service.Ready(); };
  std::thread server([&] { ServerThreadProc(params, status, control); });

  // SIGHUP: load the timetable again (asks during a reload give one more after it); anything
  // else ends the program.
  int received = 0;
  while (sigwait(&signals, &received) != 0 || received == SIGHUP) {
    if (received == SIGHUP) control.Reload();
    received = 0;
  }
  const int result = received == SIGUSR1 ? 1 : 0;
  service.Stopping();
  const bool listening = control.WaitForPort(std::chrono::milliseconds(0)) >= 0;
  control.Stop();
  // A load cannot be cut short, and a stop during it would wait for all of it: before the server
  // listens, the program ends at once (nothing of a load needs to be kept).
  if (!listening && !control.WaitForEnd(std::chrono::milliseconds(100))) {
    std::fflush(stdout);
    std::_Exit(result);
  }
  server.join();
  // A reload that did not end when the server stopped still has its thread: the program ends
  // without waiting for it (or for anything else it might still touch).
  if (control.Timetable().LoadLeftBehind()) {
    std::fflush(stdout);
    std::_Exit(result);
  }
  return result;
}
