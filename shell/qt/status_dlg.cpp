// shell/qt/status_dlg.cpp
#include "shell/qt/status_dlg.h"

#include <QAction>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <utility>

#include "shell/qt/cp1250.h"
#include "shell/qt/icons.h"
#include "shell/qt/texts.h"

// The log as one column of unwrapped lines, as wide as the widest line shown so far (or the view,
// if wider): the horizontal scroll bar reaches the end of every line. The widest line is measured
// as each comes in, so a long log costs nothing more to lay out; lines that later fall off the
// log's bound leave the width as it was.
class CLogView : public QTreeView {
 public:
  explicit CLogView(QWidget* parent) : QTreeView(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(false);
  }

  void NoteLine(const QString& line) {
    // The item's text margins, as the style lays an item's text out, and a pixel to spare.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    m_widest = std::max(m_widest, fontMetrics().horizontalAdvance(line) + 2 * margin + 1);
    FitColumn();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QTreeView::resizeEvent(event);
    FitColumn();
  }

 private:
  void FitColumn() {
    const int width = std::max(m_widest, viewport()->width());
    if (header()->count() > 0 && header()->sectionSize(0) != width) header()->resizeSection(0, width);
  }

  int m_widest = 0;
};

CStatusDlg::CStatusDlg(bool trayAvailable, ShowMessageFn showMessage, BrowserLink browserLink)
    : m_trayAvailable(trayAvailable),
      m_showMessage(std::move(showMessage)),
      m_browserLink(std::move(browserLink)),
      m_idleIcon(IdleIcon()),
      m_busyIcon(BusyIcon()),
      m_logView(new CLogView(this)),
      m_hideButton(new QPushButton(DecodeCp1250(desktop_texts::kHide), this)),
      m_endButton(new QPushButton(DecodeCp1250(desktop_texts::kEnd), this)) {
  setWindowTitle(DecodeCp1250(desktop_texts::kProgramName));
  setWindowIcon(m_idleIcon);
  if (!m_trayAvailable) {
    // Without a tray the task bar is the way back, so the window needs a minimise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  }

  m_logView->setModel(&m_logModel);

  // The buttons together at the bottom right, as in the settings dialog.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_hideButton);
  buttons->addWidget(m_endButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_logView, 1);
  layout->addLayout(buttons);

  m_hideButton->setDefault(true);
  m_endButton->setAutoDefault(false);
  setTabOrder(m_hideButton, m_endButton);
  setTabOrder(m_endButton, m_logView);
  m_hideButton->setFocus();
  resize(480, 325);
  connect(m_hideButton, &QPushButton::clicked, this, &CStatusDlg::reject);
  connect(m_endButton, &QPushButton::clicked, this, &CStatusDlg::accept);

  connect(m_trayMenu.addAction(DecodeCp1250(desktop_texts::kShow)), &QAction::triggered, this,
          &CStatusDlg::ShowFromTray);
  m_browserAction = m_trayMenu.addAction(DecodeCp1250(desktop_texts::kOpenInBrowser));
  connect(m_browserAction, &QAction::triggered, this, &CStatusDlg::OpenInBrowser);
  m_trayMenu.addSeparator();
  connect(m_trayMenu.addAction(DecodeCp1250(desktop_texts::kEnd)), &QAction::triggered, this,
          &CStatusDlg::accept);
  connect(&m_trayMenu, &QMenu::aboutToShow, this, &CStatusDlg::UpdateBrowserAction);
  UpdateBrowserAction();
  m_trayIcon.setContextMenu(&m_trayMenu);
  // One click is enough: the tray icon has nothing else to do on a click.
  connect(&m_trayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) ShowFromTray();
          });
  SetBusy(false);
  if (m_trayAvailable) m_trayIcon.show();
}

void CStatusDlg::AddLogLine(const std::string& text) {
  m_logModel.AddLine(FormatLogPrefix(std::time(nullptr)) + text);
  m_logView->NoteLine(m_logModel.data(m_logModel.index(0)).toString());
  m_logView->scrollToTop();  // the newest line, also when the operator had scrolled down
}

QTreeView* CStatusDlg::LogView() const { return m_logView; }

void CStatusDlg::SetBusy(bool busy) {
  // Nothing counts the open connections: the latest of busy and idle wins.
  m_busy = busy;
  m_trayIcon.setIcon(busy ? m_busyIcon : m_idleIcon);
  QString tip = DecodeCp1250(busy ? desktop_texts::kBusyTip : desktop_texts::kIdleTip);
  // Two programs on one desktop are told apart by their ports.
  const int port = m_browserLink.listeningPort ? m_browserLink.listeningPort() : -1;
  if (port >= 0) tip += QStringLiteral(" (port %1)").arg(port);
  m_trayIcon.setToolTip(tip);
}

void CStatusDlg::HideForServer() {
  m_serverStarted = true;
  SetBusy(m_busy);  // the tip names the port now
  if (m_trayAvailable) hide();
  emit serverListening();
}

void CStatusDlg::ShowFatal(const std::string& text) {
  QPointer<CStatusDlg> self(this);
  m_showMessage(this, MessageCaption(), DecodeCp1250(text),
                QMessageBox::Critical);
  if (self) done(m_serverStarted ? kEnded : kNotStarted);
}

void CStatusDlg::UpdateBrowserAction() {
  m_browserAction->setEnabled(m_browserLink.listeningPort && m_browserLink.listeningPort() >= 0);
}

void CStatusDlg::OpenInBrowser() {
  const int port = m_browserLink.listeningPort ? m_browserLink.listeningPort() : -1;
  if (port < 0) return;
  // The desktop's server listens on every IPv4 address, loopback among them; "localhost" might
  // be tried as ::1 first.
  const QUrl page(QStringLiteral("http://127.0.0.1:%1/").arg(port));
  const bool opened = m_browserLink.openUrl ? m_browserLink.openUrl(page) : QDesktopServices::openUrl(page);
  // No browser, or none that starts for this user (root, say): the address, to open by hand.
  if (!opened) {
    m_showMessage(this, MessageCaption(), DecodeCp1250(desktop_texts::kBrowserFailed).arg(page.toString()),
                  QMessageBox::Warning);
  }
}

void CStatusDlg::ShowFromTray() {
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
  raise();
  activateWindow();
}

void CStatusDlg::reject() {
  if (m_trayAvailable) {
    hide();
  } else {
    showMinimized();
  }
}

void CStatusDlg::done(int result) {
  m_trayIcon.setToolTip(DecodeCp1250(desktop_texts::kEndingTip));
  m_trayIcon.hide();
  QDialog::done(result);
}
