// shell/qt/qt_status_target.cpp
#include "shell/qt/qt_status_target.h"

#include <QThread>

#include "shell/qt/status_dlg.h"

template <typename Effect>
void CQtStatusTarget::RunOnGuiThread(const Effect& effect) {
  // The window pointer is looked at inside the effect, on the GUI thread, where the window is
  // created and destroyed; this object itself outlives the senders.
  auto onWindow = [this, &effect] {
    if (m_window) effect(*m_window);
  };
  if (QThread::currentThread() == thread()) {
    onWindow();
  } else {
    QMetaObject::invokeMethod(this, onWindow, Qt::BlockingQueuedConnection);
  }
}

void CQtStatusTarget::SetWindow(CStatusDlg* window) { m_window = window; }

void CQtStatusTarget::NotifyLog(const std::string& text) {
  RunOnGuiThread([&text](CStatusDlg& window) { window.AddLogLine(text); });
}

void CQtStatusTarget::NotifyBusy() {
  RunOnGuiThread([](CStatusDlg& window) { window.SetBusy(true); });
}

void CQtStatusTarget::NotifyIdle() {
  RunOnGuiThread([](CStatusDlg& window) { window.SetBusy(false); });
}

void CQtStatusTarget::NotifyFatal(const std::string& text) {
  // Blocks the sender until the operator has confirmed the box and the window's run has ended.
  RunOnGuiThread([&text](CStatusDlg& window) { window.ShowFatal(text); });
}

void CQtStatusTarget::NotifyHide() {
  RunOnGuiThread([](CStatusDlg& window) { window.HideForServer(); });
}
