// shell/qt/quit_on_signal.cpp
#include "shell/qt/quit_on_signal.h"

#include <fcntl.h>
#include <cerrno>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_writeEnd = -1;
struct sigaction g_before[sizeof kSignals / sizeof kSignals[0]];

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(g_writeEnd, &byte, 1);  // full: one is there already
  errno = saved;
}

}  // namespace

CQuitOnSignal::CQuitOnSignal() {
  if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // then the signals keep their defaults
  g_writeEnd = m_pipe[1];
  m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &CQuitOnSignal::Quit);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t k = 0; k < sizeof kSignals / sizeof kSignals[0]; ++k) sigaction(kSignals[k], &action, &g_before[k]);
}

CQuitOnSignal::~CQuitOnSignal() {
  if (m_pipe[0] < 0) return;
  for (size_t k = 0; k < sizeof kSignals / sizeof kSignals[0]; ++k) sigaction(kSignals[k], &g_before[k], nullptr);
  g_writeEnd = -1;
  delete m_notifier;
  close(m_pipe[0]);
  close(m_pipe[1]);
}

void CQuitOnSignal::Quit() {
  char bytes[16];
  while (read(m_pipe[0], bytes, sizeof bytes) > 0) {
  }
  // Every loop of this thread ends: the settings dialog as if cancelled, the status window's loop
  // as if the window had ended; start-up then stops the server, which drains, and returns.
  QCoreApplication::exit(0);
}
