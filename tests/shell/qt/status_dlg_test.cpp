// tests/shell/qt/status_dlg_test.cpp
#include "shell/qt/status_dlg.h"

#include <QAction>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "shell/qt/qt_status_target.h"
#include "tests/shell/qt/desktop_test_util.h"

namespace {

const QString kIdleTip = QString::fromUtf8("Kavolsek čeká na dotaz...");
const QString kBusyTip = QString::fromUtf8("Kavolsek zpracovává dotaz...");

QAction* FindMenuAction(QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

// A status window on the offscreen platform, as start-up builds it, with the target that the
// worker threads would be given.
struct StatusFixture {
  explicit StatusFixture(bool trayAvailable = true) : window(trayAvailable, messages.Fn()) {
    target.SetWindow(&window);
    window.show();
  }
  CMessageRecorder messages;
  CStatusDlg window;
  CQtStatusTarget target;
};

TEST(FormatLogPrefix, IsLocalDateAndTimeThenColonAndBlank) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 7;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 4;
  local.tm_isdst = -1;
  EXPECT_EQ("2026-03-07 09:05:04: ", FormatLogPrefix(std::mktime(&local)));
}

TEST(StatusDlg, LogShowsTheNewestLineFirstWithTheTimeItWasAdded) {
  StatusFixture f;
  EXPECT_EQ("Kavolsek", f.window.windowTitle());
  EXPECT_EQ(0, f.window.LogModel().rowCount());
  const std::string before = FormatLogPrefix(std::time(nullptr));
  f.window.AddLogLine("first");
  f.window.AddLogLine("Prob\xEDh\xE1 inicializace serveru.");  // Windows-1250, as sent
  f.window.AddLogLine("");
  const std::string after = FormatLogPrefix(std::time(nullptr));

  const CLogModel& log = f.window.LogModel();
  ASSERT_EQ(3, log.rowCount());
  const QRegularExpression prefix("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}: ");
  const char* texts[] = {"", "Prob\xEDh\xE1 inicializace serveru.", "first"};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const std::string& line = log.Line(row);
    ASSERT_EQ(21u + std::string(texts[row]).size(), line.size());
    EXPECT_EQ(texts[row], line.substr(21));  // the bytes as sent
    EXPECT_TRUE(prefix.match(QString::fromStdString(line)).hasMatch()) << line;
    // The prefix format sorts as time does: the line got a time between the two readings.
    EXPECT_LE(before, line.substr(0, 21));
    EXPECT_GE(after, line.substr(0, 21));
  }
  EXPECT_TRUE(log.data(log.index(1)).toString().endsWith(
      QString::fromUtf8(": Probíhá inicializace serveru.")));
}

TEST(StatusDlg, NewLineScrollsTheLogBackToTheTop) {
  StatusFixture f;
  for (int line = 0; line < 200; ++line) f.window.AddLogLine("line " + std::to_string(line));
  QScrollBar* scroll = f.window.LogView()->verticalScrollBar();
  ProcessEventsUntil([&] { return scroll->maximum() > 0; });
  ASSERT_GT(scroll->maximum(), 0);
  scroll->setValue(scroll->maximum());
  f.window.AddLogLine("newest");
  QCoreApplication::processEvents();  // the view lays the new row out
  EXPECT_EQ(0, scroll->value());
}

TEST(StatusDlg, EveryLineCanBeReadWholeAtTheFirstSize) {
  StatusFixture f;
  // Při parsování došlo k chybě: Chybí parametr... : far wider than the window at its first size.
  const std::string longText =
      "3 - P\xF8i parsov\xE1n\xED do\x9Alo k chyb\xEC: Chyb\xED parametr 'kam' v dotazu "
      "/NajdiSpojeni?odkud=Kavolsek%2C+n%E1dra%9E%ED&odjezd=300&prestupy=3&spojeni=5";
  f.window.AddLogLine(longText);
  for (int line = 0; line < 12; ++line) f.window.AddLogLine(std::to_string(line) + " - short");
  QTreeView* view = f.window.LogView();
  QCoreApplication::processEvents();

  const QModelIndex longLine = f.window.LogModel().index(12);
  const QString whole = f.window.LogModel().data(longLine).toString();
  ASSERT_TRUE(whole.endsWith("spojeni=5"));
  const int textWidth = view->fontMetrics().horizontalAdvance(whole);
  ASSERT_GT(textWidth, view->viewport()->width());  // the case of the complaint: it does not fit

  // Not cut: the line's cell holds the whole text, and the scroll bar reaches its end.
  EXPECT_EQ(Qt::ElideNone, view->textElideMode());
  EXPECT_GE(view->visualRect(longLine).width(), textWidth);
  QScrollBar* across = view->horizontalScrollBar();
  ASSERT_GT(across->maximum(), 0);
  across->setValue(across->maximum());
  EXPECT_LE(view->visualRect(longLine).right(), view->viewport()->width());
  EXPECT_EQ(0, view->verticalScrollBar()->value());  // the newest line still at the top

  // Its tooltip is the whole line.
  across->setValue(0);
  view->scrollTo(longLine);
  QCoreApplication::processEvents();
  const QPoint at = view->visualRect(longLine).center();
  QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(view->viewport(), &help);
  EXPECT_EQ(whole, QToolTip::text());
  QToolTip::hideText();

  // Wider than every line, the column fills the view; narrower again, the scroll bar returns.
  f.window.resize(textWidth + 200, f.window.height());
  QCoreApplication::processEvents();
  EXPECT_EQ(0, across->maximum());
  EXPECT_GE(view->header()->sectionSize(0), view->viewport()->width());
  f.window.resize(300, f.window.height());
  QCoreApplication::processEvents();
  EXPECT_GT(across->maximum(), 0);
  EXPECT_GE(view->visualRect(view->model()->index(12, 0)).width(), textWidth);
}

TEST(CLogModel, KeepsTheNewestLinesUpToTheBound) {
  CLogModel log;
  for (int line = 0; line < kMaxLogLines; ++line) log.AddLine("line " + std::to_string(line));
  ASSERT_EQ(kMaxLogLines, log.rowCount());
  EXPECT_EQ("line 0", log.Line(kMaxLogLines - 1));  // at the bound nothing is dropped yet

  QSignalSpy removed(&log, &QAbstractItemModel::rowsRemoved);
  log.AddLine("line " + std::to_string(kMaxLogLines));
  log.AddLine("line " + std::to_string(kMaxLogLines + 1));
  EXPECT_EQ(kMaxLogLines, log.rowCount());
  EXPECT_EQ(2, removed.count());  // views learn of each dropped line
  EXPECT_EQ("line " + std::to_string(kMaxLogLines + 1), log.Line(0));
  EXPECT_EQ("line 2", log.Line(kMaxLogLines - 1));
}

TEST(StatusDlg, TrayFollowsTheLatestOfBusyAndIdleUnderOverlappingConnections) {
  StatusFixture f;
  const qint64 idleIcon = f.window.TrayIcon().icon().cacheKey();
  EXPECT_EQ(kIdleTip, f.window.TrayIcon().toolTip());
  EXPECT_FALSE(f.window.IsBusy());

  // Connection A goes busy, B goes busy, A ends while B is still served.
  std::promise<void> aBusy, bBusy, bMayEnd;
  std::atomic<bool> aDone{false}, bDone{false};
  std::thread a([&] {
    f.target.NotifyBusy();
    aBusy.set_value();
    bBusy.get_future().wait();
    f.target.NotifyIdle();
    aDone = true;
  });
  std::thread b([&] {
    aBusy.get_future().wait();
    f.target.NotifyBusy();
    bBusy.set_value();
    bMayEnd.get_future().wait();
    f.target.NotifyIdle();
    bDone = true;
  });
  ASSERT_TRUE(ProcessEventsUntil([&] { return aDone.load(); }));
  EXPECT_FALSE(f.window.IsBusy());  // nothing counts connections: B's request no longer shows
  EXPECT_EQ(kIdleTip, f.window.TrayIcon().toolTip());
  EXPECT_EQ(idleIcon, f.window.TrayIcon().icon().cacheKey());
  bMayEnd.set_value();
  ASSERT_TRUE(ProcessEventsUntil([&] { return bDone.load(); }));
  EXPECT_EQ(kIdleTip, f.window.TrayIcon().toolTip());
  a.join();
  b.join();

  f.window.SetBusy(true);
  EXPECT_EQ(kBusyTip, f.window.TrayIcon().toolTip());
  EXPECT_NE(idleIcon, f.window.TrayIcon().icon().cacheKey());
}

TEST(QtStatusTarget, LogCallFromAWorkerReturnsOnceTheLineIsIn) {
  StatusFixture f;
  std::atomic<int> linesIn{0};
  QObject::connect(&f.window.LogModel(), &QAbstractItemModel::rowsInserted,
                   [&] { ++linesIn; });
  std::atomic<int> seenAfterReturn{-1};
  std::thread worker([&] {
    f.target.NotifyLog("from a worker");
    seenAfterReturn = linesIn.load();
  });
  ASSERT_TRUE(ProcessEventsUntil([&] { return seenAfterReturn.load() != -1; }));
  worker.join();
  EXPECT_EQ(1, seenAfterReturn.load());
  EXPECT_EQ("from a worker", f.window.LogModel().Line(0).substr(21));

  // On the GUI thread itself the call runs at once instead of waiting for itself.
  f.target.NotifyLog("from the GUI thread");
  EXPECT_EQ(2, f.window.LogModel().rowCount());

  // Without a window nothing happens and nothing waits.
  f.target.SetWindow(nullptr);
  f.target.NotifyLog("nowhere");
  f.target.NotifyHide();
  EXPECT_EQ(2, f.window.LogModel().rowCount());
  EXPECT_TRUE(f.window.isVisible());
}

TEST(StatusDlg, EveryEndPathEndsTheRunWithOneAndTakesTheTrayIconAway) {
  struct Case {
    const char* name;
    std::function<void(StatusFixture&)> end;
    bool fatal;
  };
  const Case cases[] = {
      {"Konec button", [](StatusFixture& f) { f.window.EndButton()->click(); }, false},
      {"tray menu Konec while hidden",
       [](StatusFixture& f) {
         f.window.HideButton()->click();
         ASSERT_FALSE(f.window.isVisible());
         QAction* end = FindMenuAction(f.window.TrayMenu(), "&Konec");
         ASSERT_NE(nullptr, end);
         end->trigger();
       },
       false},
      {"fatal notification from the server thread once it served",
       [](StatusFixture& f) {
         std::atomic<bool> returned{false};
         std::thread server([&] {
           f.target.NotifyHide();
           f.target.NotifyFatal("Nemohu vytvo\xF8it s\xED\x9Dov\xFD socket na zadan\xE9m portu!");
           returned = true;
         });
         ASSERT_TRUE(ProcessEventsUntil([&] { return returned.load(); }));
         server.join();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusFixture f;
    ASSERT_TRUE(f.window.TrayIcon().isVisible());
    QSignalSpy finished(&f.window, &QDialog::finished);
    c.end(f);
    ASSERT_EQ(1, finished.count());
    EXPECT_EQ(1, finished.at(0).at(0).toInt());
    EXPECT_FALSE(f.window.isVisible());
    EXPECT_FALSE(f.window.TrayIcon().isVisible());
    if (c.fatal) {
      ASSERT_EQ(1u, f.messages.shown().size());
      EXPECT_EQ("Kavolsek", f.messages.shown()[0].caption);
      EXPECT_EQ(QString::fromUtf8("Nemohu vytvořit síťový socket na zadaném portu!"),
                f.messages.shown()[0].text);
      EXPECT_EQ(QMessageBox::Critical, f.messages.shown()[0].icon);
      EXPECT_EQ(&f.window, f.messages.shown()[0].owner);
    } else {
      EXPECT_TRUE(f.messages.shown().empty());
    }
  }
}

TEST(StatusDlg, FatalErrorBeforeTheServerListenedEndsTheRunAsNotStarted) {
  StatusFixture f;
  QSignalSpy finished(&f.window, &QDialog::finished);
  std::atomic<bool> returned{false};
  std::thread server([&] {
    f.target.NotifyLog("Prob\xEDh\xE1 inicializace serveru.");
    f.target.NotifyFatal("Nemohu vytvo\xF8it s\xED\x9Dov\xFD socket na zadan\xE9m portu! Port 80 u\x9E pou\x9E\xEDv\xE1 jin\xFD program.");
    returned = true;
  });
  ASSERT_TRUE(ProcessEventsUntil([&] { return returned.load(); }));
  server.join();
  ASSERT_EQ(1, finished.count());
  EXPECT_EQ(CStatusDlg::kNotStarted, finished.at(0).at(0).toInt());
  EXPECT_FALSE(f.window.TrayIcon().isVisible());
  ASSERT_EQ(1u, f.messages.shown().size());
  EXPECT_EQ(QString::fromUtf8("Nemohu vytvořit síťový socket na zadaném portu! Port 80 už používá jiný program."),
            f.messages.shown()[0].text);
}

TEST(StatusDlg, TrayMenuOpensTheServersPageOnceItListens) {
  CMessageRecorder messages;
  int port = -1;
  std::vector<QUrl> opened;
  CStatusDlg window(true, messages.Fn(), BrowserLink{[&] { return port; }, [&](const QUrl& url) {
                                                       opened.push_back(url);
                                                       return true;
                                                     }});
  std::vector<QString> items;
  for (QAction* action : window.TrayMenu().actions()) items.push_back(action->text());
  EXPECT_EQ((std::vector<QString>{"&Zobrazit", QString::fromUtf8("Otevřít v &prohlížeči"), "", "&Konec"}), items);
  QAction* browser = FindMenuAction(window.TrayMenu(), QString::fromUtf8("Otevřít v &prohlížeči"));
  ASSERT_EQ(window.BrowserAction(), browser);

  // Loading: nothing to open yet.
  emit window.TrayMenu().aboutToShow();
  EXPECT_FALSE(browser->isEnabled());
  window.OpenInBrowser();
  EXPECT_TRUE(opened.empty());

  // Listening, also on a port the system picked: the page at that port, on loopback.
  port = 41234;
  emit window.TrayMenu().aboutToShow();
  EXPECT_TRUE(browser->isEnabled());
  browser->trigger();
  EXPECT_EQ(std::vector<QUrl>{QUrl("http://127.0.0.1:41234/")}, opened);
  EXPECT_TRUE(messages.shown().empty());
  // The tip names the port once the server listens, so that two programs are told apart.
  window.HideForServer();
  EXPECT_EQ(QString::fromUtf8("Kavolsek čeká na dotaz... (port 41234)"), window.TrayIcon().toolTip());
  window.SetBusy(true);
  EXPECT_EQ(QString::fromUtf8("Kavolsek zpracovává dotaz... (port 41234)"), window.TrayIcon().toolTip());

  // A browser that does not start (none for root, say) is not passed over in silence.
  CStatusDlg refusing(true, messages.Fn(), BrowserLink{[&] { return port; }, [](const QUrl&) { return false; }});
  refusing.OpenInBrowser();
  ASSERT_EQ(1u, messages.shown().size());
  EXPECT_EQ(QString::fromUtf8("Prohlížeč se nepodařilo spustit. Otevřete v něm adresu http://127.0.0.1:41234/ sami."),
            messages.shown()[0].text);
  EXPECT_EQ(QMessageBox::Warning, messages.shown()[0].icon);

  // A window given no way to learn the port keeps the item disabled.
  CStatusDlg unlinked(true, messages.Fn());
  emit unlinked.TrayMenu().aboutToShow();
  EXPECT_FALSE(unlinked.BrowserAction()->isEnabled());
}

TEST(StatusDlg, HidingAndShowingKeepTheWindowReachable) {
  struct Case {
    const char* name;
    bool trayAvailable;
  };
  const Case cases[] = {{"with a tray: hidden into it", true},
                        {"without a tray: stays on the task bar", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusFixture f(c.trayAvailable);
    f.window.AddLogLine("kept");
    QSignalSpy finished(&f.window, &QDialog::finished);

    f.target.NotifyHide();  // the server listens
    EXPECT_EQ(!c.trayAvailable, f.window.isVisible());
    f.window.ShowFromTray();
    EXPECT_TRUE(f.window.isVisible());

    // The tray icon as the desktop reports it: a single click is enough, a double click works too.
    auto& tray = const_cast<QSystemTrayIcon&>(f.window.TrayIcon());
    for (auto hide : {+[](CStatusDlg& w) { w.HideButton()->click(); },
                      +[](CStatusDlg& w) { QTest::keyClick(&w, Qt::Key_Escape); },
                      +[](CStatusDlg& w) { w.close(); }}) {
      const std::function<void()> shows[] = {
          [&] {
            QAction* show = FindMenuAction(f.window.TrayMenu(), "&Zobrazit");
            ASSERT_NE(nullptr, show);
            show->trigger();
          },
          [&] { emit tray.activated(QSystemTrayIcon::Trigger); },
          [&] { emit tray.activated(QSystemTrayIcon::DoubleClick); }};
      for (const auto& show : shows) {
        hide(f.window);
        if (c.trayAvailable) {
          EXPECT_FALSE(f.window.isVisible());
        } else {
          EXPECT_TRUE(f.window.isVisible());
          EXPECT_TRUE(f.window.isMinimized());
        }
        show();
        EXPECT_TRUE(f.window.isVisible());
        EXPECT_FALSE(f.window.isMinimized());
      }
    }
    // The context menu's own click leaves the window as it is.
    f.window.HideButton()->click();
    emit tray.activated(QSystemTrayIcon::Context);
    EXPECT_EQ(!c.trayAvailable, f.window.isVisible());
    f.window.ShowFromTray();
    EXPECT_EQ(0, finished.count());  // hiding never ends the program
    EXPECT_EQ(1, f.window.LogModel().rowCount());
  }
}

}  // namespace
