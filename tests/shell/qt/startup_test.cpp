// tests/shell/qt/startup_test.cpp
#include "shell/qt/startup.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/server_socket.h"
#include "shell/common/server_runner.h"
#include "shell/qt/qt_status_target.h"
#include "shell/qt/quit_on_signal.h"
#include "shell/qt/status_dlg.h"
#include "tests/server/server_fixture.h"
#include "tests/shell/qt/desktop_test_util.h"
#include "tests/test_files.h"

namespace {

// Start-up in a fresh current directory, with recorded message boxes, a settings dialog that
// a test drives, and a fake server thread. The fake fails its first m_failedStarts starts before
// it listens, as a server whose port is taken does; after that it logs, hides the window (it
// listens) and ends the program with a fatal notification, as a server that cannot go on does.
class StartupTest : public testing::Test {
 protected:
  StartupTest() : m_oldDirectory(std::filesystem::current_path()) {
    std::filesystem::current_path(m_dir.path());
    m_hooks.showMessage = m_messages.Fn();
    m_hooks.chooseFile = [](QWidget*, const QString&) { return std::optional<QString>(); };
    m_hooks.runSettings = [this](CSettingsDlg& dialog) {
      if (m_offeredPorts.empty()) m_offeredPath = dialog.PathEdit()->text();
      m_offeredPorts.push_back(dialog.PortEdit()->text());
      if (m_editSettings) m_editSettings(dialog);
      if (m_offeredPorts.size() > m_okAnswers) {
        dialog.CancelButton()->click();
        return false;
      }
      dialog.OkButton()->click();
      return dialog.result() == QDialog::Accepted;
    };
    m_hooks.startServer = [this](ServerParams params, CStatusTarget& status) {
      m_serverParams = params;
      m_startedParams.push_back(params);
      if (m_server.joinable()) m_server.join();  // ended with its fatal call
      const bool fails = m_startedParams.size() <= m_failedStarts;
      m_server = std::thread([&status, fails] {
        status.NotifyLog("Prob\xEDh\xE1 inicializace serveru.");
        if (fails) {
          status.NotifyFatal("Nemohu vytvo\xF8it s\xED\x9Dov\xFD socket na zadan\xE9m portu! Port 80 u\x9E pou\x9E\xEDv\xE1 jin\xFD program.");
          return;
        }
        status.NotifyHide();
        status.NotifyFatal("Nemohu vytvo\xF8it s\xED\x9Dov\xFD socket na zadan\xE9m portu!");
      });
    };
    m_hooks.trayAvailable = true;
  }
  ~StartupTest() override {
    if (m_server.joinable()) m_server.join();
    std::filesystem::current_path(m_oldDirectory);
  }

  int Run() {
    int result = RunKavolsek(m_hooks, m_status);
    if (m_server.joinable()) m_server.join();  // the fake server ends after its fatal call
    return result;
  }
  std::string IniPath() const { return (m_dir.path() / "Kavolsek.ini").string(); }

  CTempDir m_dir;
  std::filesystem::path m_oldDirectory;
  CMessageRecorder m_messages;
  DesktopHooks m_hooks;
  CQtStatusTarget m_status;
  std::thread m_server;
  size_t m_okAnswers = 100;  // the settings dialogs answered with OK; Storno after them
  size_t m_failedStarts = 0;
  std::function<void(CSettingsDlg&)> m_editSettings;
  QString m_offeredPath;                // at the first dialog
  std::vector<QString> m_offeredPorts;  // at each dialog
  std::optional<ServerParams> m_serverParams;  // of the last start
  std::vector<ServerParams> m_startedParams;
};

const QString kFatalText = QString::fromUtf8("Nemohu vytvořit síťový socket na zadaném portu!");

TEST_F(StartupTest, FirstStartOffersTheDefaultsWritesThemAndRunsUntilTheFatalEnd) {
  EXPECT_EQ(1, Run());
  EXPECT_EQ("Kavolsek.xml", m_offeredPath);
  EXPECT_EQ("80", m_offeredPorts.at(0));
  EXPECT_EQ("80 Kavolsek.xml", ReadWholeFile(IniPath()));  // 15 bytes, no line end
  ASSERT_TRUE(m_serverParams);
  EXPECT_EQ(80, m_serverParams->port);
  EXPECT_EQ("Kavolsek.xml", m_serverParams->timetablePath);
  ASSERT_EQ(1u, m_messages.shown().size());
  EXPECT_EQ("Kavolsek", m_messages.shown()[0].caption);
  EXPECT_EQ(kFatalText, m_messages.shown()[0].text);
}

TEST_F(StartupTest, FirstStartOffersThePortGivenAndWritesIntoANewSettingsFolder) {
  // As for a normal user started from the menu: ports below 1024 need privileges, and the
  // settings go to a configuration folder that does not exist yet.
  m_hooks.firstStartPort = 8080;
  m_hooks.configPath = (m_dir.path() / "config" / "kavolsek" / "Kavolsek.ini").string();
  EXPECT_EQ(1, Run());
  EXPECT_EQ(std::vector<QString>{"8080"}, m_offeredPorts);
  EXPECT_EQ("8080 Kavolsek.xml", ReadWholeFile(m_hooks.configPath));
  EXPECT_FALSE(std::filesystem::exists(IniPath()));  // the current folder stays as it was
  ASSERT_TRUE(m_serverParams);
  EXPECT_EQ(8080, m_serverParams->port);

  // The next start reads it back; the first-start port plays no part any more.
  m_offeredPorts.clear();
  m_hooks.firstStartPort = 1;
  EXPECT_EQ(1, Run());
  EXPECT_EQ(std::vector<QString>{"8080"}, m_offeredPorts);
}

TEST_F(StartupTest, AServerThatFailsBeforeListeningBringsTheSettingsBack) {
  struct Case {
    const char* name;
    size_t okAnswers;
    int result;
    size_t starts;
  };
  const Case cases[] = {{"changed port then serves", 2, 1, 2}, {"Storno at the second dialog", 1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(IniPath());
    m_offeredPorts.clear();
    m_startedParams.clear();
    m_messages = CMessageRecorder();
    m_failedStarts = 1;
    m_okAnswers = c.okAnswers;
    m_editSettings = [this](CSettingsDlg& dialog) {
      if (m_offeredPorts.size() == 2) dialog.PortEdit()->setText("8081");
    };
    EXPECT_EQ(c.result, Run());
    // The second dialog offers what was tried; the file keeps only settings that worked.
    EXPECT_EQ((std::vector<QString>{"80", "80"}), m_offeredPorts);
    ASSERT_EQ(c.starts, m_startedParams.size());
    EXPECT_EQ(80, m_startedParams[0].port);
    if (c.starts == 2) {
      EXPECT_EQ(8081, m_startedParams[1].port);
    }
    if (c.starts == 2) {
      EXPECT_EQ("8081 Kavolsek.xml", ReadWholeFile(IniPath()));
    } else {
      EXPECT_FALSE(std::filesystem::exists(IniPath()));  // port 80 never worked
    }
    ASSERT_LE(1u, m_messages.shown().size());
    EXPECT_EQ(QString::fromUtf8("Nemohu vytvořit síťový socket na zadaném portu! Port 80 už používá jiný program."),
              m_messages.shown()[0].text);
    EXPECT_EQ(c.starts, m_messages.shown().size());  // one box per failure, none for Storno
  }
}

TEST_F(StartupTest, ConfirmedChangesAreWrittenAndHandedToTheServer) {
  m_dir.Write("Kavolsek.ini", "81 D:\\Data\\Linka 12.xml\nsecond line");
  m_editSettings = [](CSettingsDlg& dialog) { dialog.PortEdit()->setText(" 8080 "); };
  EXPECT_EQ(1, Run());
  EXPECT_EQ("D:\\Data\\Linka 12.xml", m_offeredPath);
  EXPECT_EQ("81", m_offeredPorts.at(0));
  EXPECT_EQ("8080 D:\\Data\\Linka 12.xml", ReadWholeFile(IniPath()));
  ASSERT_TRUE(m_serverParams);
  EXPECT_EQ(8080, m_serverParams->port);
  EXPECT_EQ("D:\\Data\\Linka 12.xml", m_serverParams->timetablePath);
}

TEST_F(StartupTest, UnwritableIniIsReportedAndTheServerStartsAllTheSame) {
  // A folder in the file's place: unlike a read-only file it stops root too, who runs CI.
  std::filesystem::create_directory(IniPath());
  m_editSettings = [](CSettingsDlg& dialog) { dialog.PathEdit()->setText("jinde.xml"); };
  EXPECT_EQ(1, Run());
  EXPECT_EQ("Kavolsek.xml", m_offeredPath);  // could not be read either: the defaults
  ASSERT_EQ(2u, m_messages.shown().size());
  EXPECT_EQ("Kavolsek", m_messages.shown()[0].caption);
  EXPECT_EQ(QString::fromUtf8("Nelze otevřít soubor Kavolsek.ini pro zápis!"),
            m_messages.shown()[0].text);
  EXPECT_EQ(QMessageBox::Warning, m_messages.shown()[0].icon);
  EXPECT_EQ("Kavolsek", m_messages.shown()[1].caption);
  ASSERT_TRUE(m_serverParams);
  EXPECT_EQ(80, m_serverParams->port);
  EXPECT_EQ("jinde.xml", m_serverParams->timetablePath);
  EXPECT_TRUE(std::filesystem::is_directory(IniPath()));
}

TEST_F(StartupTest, StornoEndsAtOnceAndWritesNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> ini;
  };
  const Case cases[] = {{"first start: no file left behind", std::nullopt},
                        {"existing file untouched", "81 a.xml"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(IniPath());
    if (c.ini) m_dir.Write("Kavolsek.ini", *c.ini);
    m_okAnswers = 0;
    m_editSettings = [](CSettingsDlg& dialog) { dialog.PortEdit()->setText("9"); };
    EXPECT_EQ(0, Run());
    EXPECT_FALSE(m_serverParams);
    EXPECT_TRUE(m_messages.shown().empty());
    EXPECT_EQ(c.ini.has_value(), std::filesystem::exists(IniPath()));
    if (c.ini) {
      EXPECT_EQ(*c.ini, ReadWholeFile(IniPath()));
    }
  }
}

TEST_F(StartupTest, EndingTheWindowStopsTheServerAndWaitsForItsThreads) {
  // The program's own server, on loopback and a free port, with the sample timetable.
  CServerRunner runner;
  const DesktopHooks real = RealDesktopHooks(runner);
  m_hooks.startServer = [&](ServerParams params, CStatusTarget& status) {
    params.port = 0;
    params.bindAddress = "127.0.0.1";
    params.startDelayMilliseconds = 0;
    params.timetablePath = KAVOLSEK_SOURCE_DIR "/sample/Kavolsek.xml";
    real.startServer(params, status);
  };
  m_hooks.stopServer = real.stopServer;
  m_hooks.listeningPort = real.listeningPort;
  std::vector<QUrl> opened;
  m_hooks.openUrl = [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  };

  // Clients ask over and over while the window runs; once a few answers are in, the window is
  // ended (as "Konec" does) with requests still in flight, their workers calling into the GUI
  // thread to log.
  std::atomic<bool> stopClients{false};
  std::atomic<int> answered{0};
  std::atomic<int> listenedPort{-1};
  std::vector<std::thread> clients;
  std::thread driver([&] {
    const int port = runner.Control().WaitForPort(std::chrono::seconds(60));
    listenedPort = port;
    if (port <= 0) return;  // the window's run is then ended by the fatal notification
    for (int client = 0; client < 3; ++client) {
      clients.emplace_back([&, port] {
        for (int k = 0; k < 200 && !stopClients; ++k) {
          if (Exchange(port, "GET /SeznamStanic HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK", 0) == 0) ++answered;
        }
      });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answered < 5 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The tray menu's "Otevřít v prohlížeči" first, then "Konec".
    QMetaObject::invokeMethod(qApp, [] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<CStatusDlg*>(widget)) {
          emit window->TrayMenu().aboutToShow();
          window->BrowserAction()->trigger();
          window->done(1);
        }
      }
    }, Qt::QueuedConnection);
  });

  EXPECT_EQ(1, Run());
  // RunKavolsek has returned: the server has ended and its threads are gone.
  EXPECT_TRUE(runner.Control().WaitForEnd(std::chrono::milliseconds(0)));
  driver.join();
  stopClients = true;
  for (std::thread& client : clients) client.join();
  EXPECT_LE(5, answered);
  EXPECT_TRUE(m_messages.shown().empty());  // no fatal box: the window was ended, not the server
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ(QStringLiteral("http://127.0.0.1:%1/").arg(listenedPort.load()), opened[0].toString());
}

TEST_F(StartupTest, ThePortInUseIsNamedWithItsReasonAndTheSettingsComeBack) {
  CServerSocket taken;
  ASSERT_TRUE(taken.Listen(0, "127.0.0.1"));
  const int port = taken.BoundPort();
  CServerRunner runner;
  const DesktopHooks real = RealDesktopHooks(runner);
  m_hooks.startServer = [&](ServerParams params, CStatusTarget& status) {
    m_startedParams.push_back(params);
    params.bindAddress = "127.0.0.1";
    params.startDelayMilliseconds = 0;
    params.timetablePath = KAVOLSEK_SOURCE_DIR "/sample/Kavolsek.xml";
    real.startServer(params, status);
  };
  m_hooks.stopServer = real.stopServer;
  m_okAnswers = 1;
  m_editSettings = [port](CSettingsDlg& dialog) { dialog.PortEdit()->setText(QString::number(port)); };
  EXPECT_EQ(0, Run());  // Storno at the dialog that came back
  EXPECT_EQ((std::vector<QString>{"80", QString::number(port)}), m_offeredPorts);
  ASSERT_EQ(1u, m_messages.shown().size());
  EXPECT_EQ(QString::fromUtf8("Nemohu vytvořit síťový socket na zadaném portu! Port %1 už používá jiný program.").arg(port),
            m_messages.shown()[0].text);
  EXPECT_EQ(QMessageBox::Critical, m_messages.shown()[0].icon);
  EXPECT_TRUE(runner.Control().WaitForEnd(std::chrono::milliseconds(0)));
}

// SIGTERM, SIGINT or SIGHUP end the program as "Konec" does: the window in use ends, a server
// that runs is stopped (with its drain) before start-up returns 0, and the process lives on to
// do it. Without the handler the first signal would end this test's process.
TEST_F(StartupTest, ASignalEndsTheProgramAsKonecDoes) {
  const CQuitOnSignal quitOnSignal;
  struct Case {
    const char* name;
    int signal;
    bool serving;  // the status window is up; else the settings dialog waits
  };
  const Case cases[] = {{"SIGTERM while serving", SIGTERM, true},
                        {"SIGINT while serving", SIGINT, true},
                        {"SIGHUP in the settings", SIGHUP, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int stops = 0;
    int starts = 0;
    m_hooks.startServer = [&](ServerParams, CStatusTarget&) { ++starts; };
    m_hooks.stopServer = [&] { ++stops; };
    m_hooks.runSettings = [&](CSettingsDlg& dialog) {
      if (c.serving) return true;
      QTimer::singleShot(50, [&] { raise(c.signal); });
      return dialog.exec() == QDialog::Accepted;
    };
    if (c.serving) QTimer::singleShot(50, [&] { raise(c.signal); });
    EXPECT_EQ(0, Run());
    EXPECT_EQ(c.serving ? 1 : 0, starts);
    EXPECT_EQ(starts, stops);
  }
}

TEST(DesktopProgram, VersionAndHelpPrintTheirTextWithoutADisplay) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Without a display the program could not start its windows: the options must not need them.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(name);
  }
  struct Case {
    const char* option;
    std::string begins;
  };
  const Case cases[] = {{"--version", "kavolsek " KAVOLSEK_PROJECT_VERSION "\n"},
                        {"--help", "Pou\u017eit\u00ed: kavolsek [--help | --version]\n"},
                        {"-h", "Pou\u017eit\u00ed: kavolsek [--help | --version]\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    CTempDir dir;
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    program.start(KAVOLSEK_DESKTOP_PATH, {c.option});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(QProcess::NormalExit, program.exitStatus());
    EXPECT_EQ(0, program.exitCode());
    const std::string out = program.readAllStandardOutput().toStdString();
    EXPECT_EQ(0u, out.find(c.begins)) << out;
    if (std::string(c.option) == "--version") {
      EXPECT_EQ(c.begins, out);
    }
    EXPECT_EQ("", program.readAllStandardError().toStdString());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // no Kavolsek.ini written
  }
}

}  // namespace
