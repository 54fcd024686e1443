// shell/qt/status_dlg.h
#pragma once

#include <QDialog>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <functional>
#include <string>

#include "shell/qt/log_model.h"
#include "shell/qt/message_box.h"

class QAction;
class QPushButton;
class QUrl;
class QTreeView;
class CLogView;

// What "Otevřít v prohlížeči" needs: the port the server listens on (-1 while it does not), and
// how a page is opened. Unset: the item stays disabled; the page opens with
// QDesktopServices::openUrl.
struct BrowserLink {
  std::function<int()> listeningPort;
  std::function<bool(const QUrl&)> openUrl;
};

// The status window: the activity log, newest line first, each line whole (a horizontal scroll
// bar when the window is narrower, and the line as its tooltip), "&Skrýt" and "&Konec", and the tray
// icon whose icon and tip tell whether a request is being served. A click on the tray icon shows
// the window; its menu has "&Zobrazit", "Otevřít v &prohlížeči" (the server's page at
// http://127.0.0.1:PORT/, enabled while the server listens) and "&Konec". "&Konec" (button or
// tray menu) ends the window with kEnded (finished(1)), and so does a fatal error once the server
// has hidden the window (it served); a fatal error before that (the load or the listen failed)
// ends it with kNotStarted, so that start-up can offer the settings again. "&Skrýt", Escape and
// the close box only hide it. Where the desktop has no notification area the window must stay
// reachable: it stays shown when the server listens, and "&Skrýt" minimises it instead.
// GUI thread only; worker threads reach it through CQtStatusTarget.
class CStatusDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kEnded = 1;
  static constexpr int kNotStarted = 2;

  CStatusDlg(bool trayAvailable, ShowMessageFn showMessage, BrowserLink browserLink = {});

  // The effects of the status notifications.
  void AddLogLine(const std::string& text);  // the time prefix is taken now
  void SetBusy(bool busy);
  void HideForServer();  // the server listens: hides the window where a tray icon can bring it back
  void ShowFatal(const std::string& text);  // returns once the box is confirmed and the run ended

  void ShowFromTray();  // the tray icon's click and "&Zobrazit"
  void OpenInBrowser();  // "Otevřít v &prohlížeči": nothing while the server does not listen
  void reject() override;
  void done(int result) override;  // also takes the tray icon away

  const CLogModel& LogModel() const { return m_logModel; }
  QTreeView* LogView() const;
  QPushButton* HideButton() const { return m_hideButton; }
  QPushButton* EndButton() const { return m_endButton; }
  const QSystemTrayIcon& TrayIcon() const { return m_trayIcon; }
  QMenu& TrayMenu() { return m_trayMenu; }
  QAction* BrowserAction() const { return m_browserAction; }
  bool IsBusy() const { return m_busy; }

 signals:
  void serverListening();  // from HideForServer: the settings in use have worked

 private:
  // Enables "Otevřít v &prohlížeči" while the server listens; run as the menu opens.
  void UpdateBrowserAction();

  const bool m_trayAvailable;
  ShowMessageFn m_showMessage;
  BrowserLink m_browserLink;
  bool m_busy = false;
  bool m_serverStarted = false;  // the server has hidden the window: it listened
  QIcon m_idleIcon;
  QIcon m_busyIcon;
  CLogModel m_logModel;
  CLogView* m_logView;
  QPushButton* m_hideButton;
  QPushButton* m_endButton;
  QMenu m_trayMenu;
  QAction* m_browserAction;
  QSystemTrayIcon m_trayIcon;
};
