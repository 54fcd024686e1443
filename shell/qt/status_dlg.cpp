// shell/qt/status_dlg.cpp
#include "shell/qt/status_dlg.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <ctime>
#include <utility>

#include "shell/qt/cp1250.h"
#include "shell/qt/icons.h"
#include "shell/qt/texts.h"

CStatusDlg::CStatusDlg(bool trayAvailable, ShowMessageFn showMessage)
    : m_trayAvailable(trayAvailable),
      m_showMessage(std::move(showMessage)),
      m_idleIcon(IdleIcon()),
      m_busyIcon(BusyIcon()),
      m_logView(new QListView(this)),
      m_hideButton(new QPushButton(DecodeCp1250(desktop_texts::kHide), this)),
      m_endButton(new QPushButton(DecodeCp1250(desktop_texts::kEnd), this)) {
  setWindowTitle(DecodeCp1250(desktop_texts::kStatusCaption));
  setWindowIcon(m_idleIcon);
  if (!m_trayAvailable) {
    // Without a tray the task bar is the way back, so the window needs a minimise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  }

  m_logView->setModel(&m_logModel);
  m_logView->setUniformItemSizes(true);  // keeps the layout of a long log cheap
  m_logView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_logView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_hideButton);
  buttons->addStretch(2);
  buttons->addWidget(m_endButton);
  buttons->addStretch(1);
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
  m_trayMenu.addSeparator();
  connect(m_trayMenu.addAction(DecodeCp1250(desktop_texts::kEnd)), &QAction::triggered, this,
          &CStatusDlg::accept);
  m_trayIcon.setContextMenu(&m_trayMenu);
  connect(&m_trayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) ShowFromTray();
          });
  SetBusy(false);
  if (m_trayAvailable) m_trayIcon.show();
}

void CStatusDlg::AddLogLine(const std::string& text) {
  m_logModel.AddLine(FormatLogPrefix(std::time(nullptr)) + text);
  m_logView->scrollToTop();  // the newest line, also when the operator had scrolled down
}

void CStatusDlg::SetBusy(bool busy) {
  // Nothing counts the open connections: the latest of busy and idle wins.
  m_busy = busy;
  m_trayIcon.setIcon(busy ? m_busyIcon : m_idleIcon);
  m_trayIcon.setToolTip(DecodeCp1250(busy ? desktop_texts::kBusyTip : desktop_texts::kIdleTip));
}

void CStatusDlg::HideForServer() {
  if (m_trayAvailable) hide();
}

void CStatusDlg::ShowFatal(const std::string& text) {
  QPointer<CStatusDlg> self(this);
  m_showMessage(this, DecodeCp1250(desktop_texts::kFatalCaption), DecodeCp1250(text),
                QMessageBox::Critical);
  if (self) done(1);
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
