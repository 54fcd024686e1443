// shell/qt/qt_status_target.h
#pragma once

#include <QObject>
#include <QPointer>

#include <string>

#include "server/status_target.h"

class CStatusDlg;

// The status notifications of the desktop program. Every effect runs on the GUI thread, one at
// a time, and the sender waits until it is done: a call from another thread is queued to the
// GUI thread and blocks; a call on the GUI thread runs at once (queueing it there would wait for
// itself). With no window set, or once it is gone, a notification has no effect.
// Build it on the GUI thread. It must outlive every thread that may still call it: the program
// stops its server and waits for its threads before the target goes.
class CQtStatusTarget : public QObject, public CStatusTarget {
 public:
  void SetWindow(CStatusDlg* window);  // GUI thread only

  void NotifyLog(const std::string& text) override;
  void NotifyBusy() override;
  void NotifyIdle() override;
  void NotifyFatal(const std::string& text) override;
  void NotifyHide() override;

 private:
  template <typename Effect>
  void RunOnGuiThread(const Effect& effect);

  QPointer<CStatusDlg> m_window;  // read and written on the GUI thread only
};
