// shell/console/main.cpp
// The server for machines without a desktop: asks for the two settings on the terminal, writes
// Kavolsek.ini back, serves, and prints the activity log on standard output as it happens.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "server/server_thread.h"
#include "server/status_target.h"
#include "server/text_convert.h"
#include "shell/common/config.h"
#include "shell/common/texts.h"
#include "shell/console/texts.h"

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
  explicit CConsoleStatusTarget(pthread_t mainThread) : m_mainThread(mainThread) {}

  void NotifyLog(const std::string& text) override {
    std::lock_guard lock(m_mutex);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char prefix[32];
    std::strftime(prefix, sizeof prefix, "%Y-%m-%d %H:%M:%S: ", &local);
    std::string line = prefix + Cp1250ToUtf8(text, true) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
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
  void NotifyHide() override {}

 private:
  std::mutex m_mutex;
  pthread_t m_mainThread;
};

}  // namespace

int main() {
  Settings settings;
  ReadConfig(kConfigFileName, settings);
  ConfirmSettings(settings);
  if (!WriteConfig(kConfigFileName, settings)) Print(stderr, std::string(shell_texts::kCannotWriteConfig) + "\n");

  // From here on the signals are taken by sigwait below, never by an arbitrary thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a closed standard output must not kill the server

  CConsoleStatusTarget status(pthread_self());
  CServerControl control;
  ServerParams params;
  params.port = settings.port;
  params.timetablePath = settings.timetablePath;
  std::thread server([&] { ServerThreadProc(params, status, control); });

  int received = 0;
  while (sigwait(&signals, &received) != 0) {
  }
  control.Stop();
  server.join();
  return received == SIGUSR1 ? 1 : 0;
}
