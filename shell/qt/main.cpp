// shell/qt/main.cpp: the desktop program. It keeps its settings in Kavolsek.ini in the current
// directory when there is one, else in the user's configuration folder (DesktopConfigPath); its
// options, --version and --help, print their text and end without a display.
#include <QApplication>
#include <QLibraryInfo>

#include <cstdio>
#include <cstring>

#include "shell/common/server_runner.h"
#include "shell/qt/qt_status_target.h"
#include "shell/qt/quit_on_signal.h"
#include "shell/qt/startup.h"
#include "shell/qt/texts.h"
#include "text/cp1250.h"

int main(int argc, char* argv[]) {
  // Answered before Qt starts, so that it needs no display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("kavolsek %s\n", KAVOLSEK_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(Cp1250ToUtf8(desktop_texts::kHelp).c_str(), stdout);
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
