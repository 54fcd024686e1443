// shell/qt/quit_on_signal.h
#pragma once

#include <QObject>

class QSocketNotifier;

// Ends every event loop of the GUI thread on SIGTERM, SIGINT or SIGHUP, as "Konec" does: the
// window in use closes, the server is stopped with its drain (the answers being sent may finish)
// and the program ends with status 0. A signal only writes a byte into a pipe; the loop reads it
// as any other event, so nothing unsafe runs in the handler. One at a time; the destructor puts
// the signals' earlier handling back.
class CQuitOnSignal : public QObject {
  Q_OBJECT
 public:
  CQuitOnSignal();
  ~CQuitOnSignal() override;
  CQuitOnSignal(const CQuitOnSignal&) = delete;
  CQuitOnSignal& operator=(const CQuitOnSignal&) = delete;

 private:
  void Quit();

  int m_pipe[2] = {-1, -1};
  QSocketNotifier* m_notifier = nullptr;
};
