// shell/qt/main.cpp: the desktop program. It keeps its settings in Kavolsek.ini in the current
// directory when there is one, else in the user's configuration folder (DesktopConfigPath); its
// one option, --version, prints the version and ends.
#include <QApplication>
#include <QLibraryInfo>

#include <cstdio>
#include <cstring>

#include "shell/common/server_runner.h"
#include "shell/qt/qt_status_target.h"
#include "shell/qt/quit_on_signal.h"
#include "shell/qt/startup.h"

int main(int argc, char* argv[]) {
  // Answered before Qt starts, so that it needs no display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("kavolsek %s\n", KAVOLSEK_VERSION);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kavolsek"));
  QApplication::setApplicationVersion(QStringLiteral(KAVOLSEK_VERSION));
  // Qt's own texts in Czech where the translation is installed; English otherwise.
  InstallQtTranslation(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  // The window hides into the tray; only "Konec" or a fatal error ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  // The server is stopped and its threads have ended before RunKavolsek returns; the status target
  // and the runner outlive them.
  CQtStatusTarget status;
  CServerRunner runner;
  // SIGTERM (a service manager, a session's end), SIGINT and SIGHUP end it as "Konec" does: the
  // server stops with its drain instead of the process vanishing mid-answer.
  const CQuitOnSignal quitOnSignal;
  RunKavolsek(RealDesktopHooks(runner), status);
  return 0;
}
