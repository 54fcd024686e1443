// shell/qt/startup.h
#pragma once

#include <functional>
#include <string>

#include "server/server_thread.h"
#include "shell/common/config.h"
#include "shell/qt/message_box.h"
#include "shell/qt/settings_dlg.h"

class CQtStatusTarget;
class CServerRunner;
class QTranslator;
class QUrl;

// Puts Qt's Czech translation (qtbase_cs.qm in `directory`) in front of Qt's own texts: the
// buttons of the message boxes, the file chooser, the fields' context menus. Returns the installed
// translator, owned by the application object, or nothing when the file is missing or
// unreadable: Qt's texts then stay English. Call once the application object exists.
QTranslator* InstallQtTranslation(const QString& directory);

// What start-up takes from outside, so that tests can run it without real boxes, dialogs or
// server: RealDesktopHooks(runner) gives the program's own.
struct DesktopHooks {
  ShowMessageFn showMessage;
  ChooseFileFn chooseFile;
  // Runs the settings dialog; true when it ended with OK.
  std::function<bool(CSettingsDlg&)> runSettings;
  // Starts the server on its own thread with `params`; it reports through `status`.
  std::function<void(ServerParams params, CStatusTarget& status)> startServer;
  // Stops the server that startServer started and returns once its threads have ended; runs the
  // GUI thread's events meanwhile, as the server's notifications wait for them. Unset: nothing
  // to stop.
  std::function<void()> stopServer;
  bool trayAvailable = false;
  // The settings file (DesktopConfigPath() for the program's own) and the port offered when it
  // cannot be read (FirstStartPort of this process's access for the program's own).
  std::string configPath = kConfigFileName;
  int firstStartPort = 80;
  // For the tray menu's "Otevřít v prohlížeči": the port the server started last listens on, or
  // -1; and how a page is opened (unset: QDesktopServices::openUrl).
  std::function<int()> listeningPort;
  std::function<bool(const QUrl&)> openUrl;
};

// The program's own hooks; the server runs on `runner`, which must outlive them.
DesktopHooks RealDesktopHooks(CServerRunner& runner);

// The program's run: reads hooks.configPath, runs the settings dialog, writes the file back after
// OK (creating its folder; a failure is shown, and the run goes on), shows the status window
// with `status` pointed at it, starts the server and runs until the window ends, then stops the
// server and waits for its threads. When the server failed before it served (the box has told
// why: the timetable could not be loaded, the port is in use or needs privileges), the settings
// dialog comes back with the values just tried, and the run starts over. Returns the window's
// result (1), or 0 when the settings dialog was cancelled: then nothing more is written and
// nothing more started. GUI thread only.
int RunKavolsek(const DesktopHooks& hooks, CQtStatusTarget& status);
