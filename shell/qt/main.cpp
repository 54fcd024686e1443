// shell/qt/main.cpp: the desktop program. No options; it works in its current directory.
#include <QApplication>

#include "shell/qt/qt_status_target.h"
#include "shell/qt/startup.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The window hides into the tray; only "Konec" or a fatal error ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  // Never deleted: the detached server and connection threads hold it until the process ends.
  static CQtStatusTarget* status = new CQtStatusTarget;
  RunKavolsek(RealDesktopHooks(), *status);
  return 0;
}
