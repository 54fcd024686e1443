// shell/qt/startup.cpp
#include "shell/qt/startup.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSystemTrayIcon>
#include <QTranslator>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "server/page_writers.h"
#include "shell/common/config.h"
#include "shell/common/port_access.h"
#include "shell/common/server_runner.h"
#include "shell/qt/cp1250.h"
#include "shell/qt/qt_status_target.h"
#include "shell/qt/status_dlg.h"
#include "shell/common/texts.h"
#include "shell/qt/texts.h"

namespace {

// Shows the window and runs events until it ends; returns its result.
int RunStatusWindow(CStatusDlg& window) {
  QEventLoop loop;
  bool ended = false;
  int result = 0;
  QObject::connect(&window, &QDialog::finished, &loop, [&](int windowResult) {
    ended = true;
    result = windowResult;
    loop.quit();
  });
  window.show();
  // A quit before exec() would be lost: the window may have ended while it was being shown.
  if (!ended) loop.exec();
  return result;
}

}  // namespace

QTranslator* InstallQtTranslation(const QString& directory) {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QStringLiteral("qtbase_cs"), directory) &&
      QCoreApplication::installTranslator(translator)) {
    return translator;
  }
  delete translator;
  return nullptr;
}

DesktopHooks RealDesktopHooks(CServerRunner& runner) {
  DesktopHooks hooks;
  hooks.showMessage = ShowMessageBox;
  hooks.chooseFile = ChooseTimetableFile;
  hooks.runSettings = [](CSettingsDlg& dialog) { return dialog.exec() == QDialog::Accepted; };
  hooks.startServer = [&runner](ServerParams params, CStatusTarget& status) {
    runner.Start(std::move(params), status);
  };
  hooks.stopServer = [&runner] {
    // The server's threads may be blocked in a notification, queued to this thread: it is run (on
    // no window by now) so that they can go on to their end.
    runner.StopAndWait([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
  };
  hooks.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
  hooks.configPath = DesktopConfigPath();
  hooks.firstStartPort = FirstStartPort(ReadPortAccess());
  hooks.listeningPort = [&runner] { return runner.Control().WaitForPort(std::chrono::milliseconds(0)); };
  return hooks;
}

int RunKavolsek(const DesktopHooks& hooks, CQtStatusTarget& status) {
  // Started from the menu it works in the home folder: the page is found beside its settings or
  // where the package put it.
  SetPageFolders(PageFolders(hooks.configPath));
  Settings settings;
  settings.port = hooks.firstStartPort;
  ReadConfig(hooks.configPath, settings);  // a file that cannot be read leaves the defaults

  for (;;) {
    CSettingsDlg settingsDlg(hooks.showMessage, hooks.chooseFile);
    settingsDlg.SetSettings(settings);
    if (!hooks.runSettings(settingsDlg)) return 0;
    settings = settingsDlg.GetSettings();

    CStatusDlg statusDlg(hooks.trayAvailable, hooks.showMessage, BrowserLink{hooks.listeningPort, hooks.openUrl});
    // Only settings that worked are kept: they are written once the server listens, so that a
    // port that could not be opened is not offered again at the next start.
    QObject::connect(&statusDlg, &CStatusDlg::serverListening, &statusDlg, [&hooks, &settings] {
      // The user's configuration folder may not exist yet; a failure here shows as the write's.
      std::error_code ignored;
      const std::filesystem::path folder = std::filesystem::path(hooks.configPath).parent_path();
      if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
      if (!WriteConfig(hooks.configPath, settings)) {
        hooks.showMessage(nullptr, MessageCaption(), DecodeCp1250(shell_texts::kCannotWriteConfig),
                          QMessageBox::Warning);
      }
    });
    status.SetWindow(&statusDlg);
    hooks.startServer(ServerParams{settings.port, settings.timetablePath}, status);
    const int result = RunStatusWindow(statusDlg);
    status.SetWindow(nullptr);
    if (hooks.stopServer) hooks.stopServer();
    if (result != CStatusDlg::kNotStarted) return result;
  }
}
