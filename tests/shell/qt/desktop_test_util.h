// tests/shell/qt/desktop_test_util.h
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <vector>

#include "shell/qt/message_box.h"

// Stands in for the message boxes: records each and returns at once, as if OK was pressed.
class CMessageRecorder {
 public:
  struct Shown {
    QWidget* owner;
    QString caption;
    QString text;
    QMessageBox::Icon icon;
  };

  ShowMessageFn Fn() {
    return [this](QWidget* owner, const QString& caption, const QString& text,
                  QMessageBox::Icon icon) { m_shown.push_back({owner, caption, text, icon}); };
  }
  const std::vector<Shown>& shown() const { return m_shown; }

 private:
  std::vector<Shown> m_shown;
};

// Runs the GUI thread's events until `done` holds or 10 seconds have passed; returns `done()`.
inline bool ProcessEventsUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(10000);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}
