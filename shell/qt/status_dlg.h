// shell/qt/status_dlg.h
#pragma once

#include <QDialog>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <string>

#include "shell/qt/log_model.h"
#include "shell/qt/message_box.h"

class QPushButton;
class QTreeView;
class CLogView;

// The status window: the activity log, newest line first, each line whole (a horizontal scroll
// bar when the window is narrower, and the line as its tooltip), "&Skrýt" and "&Konec", and the tray
// icon whose icon and tip tell whether a request is being served. "&Konec" (button or tray menu)
// and a fatal error end the window with result 1 (finished(1)); "&Skrýt", Escape and the close
// box only hide it. Where the desktop has no notification area the window must stay reachable:
// it stays shown when the server listens, and "&Skrýt" minimises it instead.
// GUI thread only; worker threads reach it through CQtStatusTarget.
class CStatusDlg : public QDialog {
  Q_OBJECT

 public:
  CStatusDlg(bool trayAvailable, ShowMessageFn showMessage);

  // The effects of the status notifications.
  void AddLogLine(const std::string& text);  // the time prefix is taken now
  void SetBusy(bool busy);
  void HideForServer();
  void ShowFatal(const std::string& text);  // returns once the box is confirmed and the run ended

  void ShowFromTray();  // the tray icon's double click and "&Zobrazit"
  void reject() override;
  void done(int result) override;  // also takes the tray icon away

  const CLogModel& LogModel() const { return m_logModel; }
  QTreeView* LogView() const;
  QPushButton* HideButton() const { return m_hideButton; }
  QPushButton* EndButton() const { return m_endButton; }
  const QSystemTrayIcon& TrayIcon() const { return m_trayIcon; }
  QMenu& TrayMenu() { return m_trayMenu; }
  bool IsBusy() const { return m_busy; }

 private:
  const bool m_trayAvailable;
  ShowMessageFn m_showMessage;
  bool m_busy = false;
  QIcon m_idleIcon;
  QIcon m_busyIcon;
  CLogModel m_logModel;
  CLogView* m_logView;
  QPushButton* m_hideButton;
  QPushButton* m_endButton;
  QMenu m_trayMenu;
  QSystemTrayIcon m_trayIcon;
};
