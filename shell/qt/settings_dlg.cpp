// shell/qt/settings_dlg.cpp
#include "shell/qt/settings_dlg.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QToolTip>
#include <QVBoxLayout>

#include <utility>

#include "shell/qt/cp1250.h"
#include "shell/qt/icons.h"
#include "shell/common/texts.h"
#include "shell/qt/texts.h"

namespace {

// A field that takes typed digits only, and says so at the field when something else is typed
// (a sign, a letter), so that "-1" does not silently become 1. Pasted text goes in unchecked and
// is judged by the integer rule when the fields are read, as the operator may paste a sign or
// blanks.
class CDigitsEdit : public QLineEdit {
 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const QString typed = event->text();
    bool refused = false;
    for (QChar ch : typed) {
      if (ch.isPrint() && !ch.isDigit()) refused = true;
    }
    if (refused && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      event->ignore();
      QToolTip::showText(mapToGlobal(rect().bottomLeft()), DecodeCp1250(desktop_texts::kDigitsOnly), this);
      return;
    }
    QToolTip::hideText();
    QLineEdit::keyPressEvent(event);
  }
};

QString ShowPath(const std::string& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return utf8.hasError() ? DecodeCp1250(bytes) : text;
}

}  // namespace

void SetUpTimetableChooser(QFileDialog& dialog, const QString& startPath) {
  // The system's own chooser would speak the desktop's language, not the program's.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({DecodeCp1250(desktop_texts::kTimetableFilter),
                         DecodeCp1250(desktop_texts::kAllFilesFilter)});
  dialog.setDefaultSuffix(QStringLiteral("xml"));
  if (!startPath.isEmpty()) dialog.selectFile(startPath);
  dialog.resize(760, 480);  // the names, sizes and dates whole
}

std::optional<QString> ChooseTimetableFile(QWidget* owner, const QString& startPath) {
  QFileDialog dialog(owner);
  SetUpTimetableChooser(dialog, startPath);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

CSettingsDlg::CSettingsDlg(ShowMessageFn showMessage, ChooseFileFn chooseFile)
    : m_showMessage(std::move(showMessage)),
      m_chooseFile(std::move(chooseFile)),
      m_pathEdit(new QLineEdit(this)),
      m_portEdit(new CDigitsEdit),
      m_browseButton(new QPushButton(DecodeCp1250(desktop_texts::kBrowse), this)),
      m_okButton(new QPushButton(DecodeCp1250(desktop_texts::kOk), this)),
      m_cancelButton(new QPushButton(DecodeCp1250(desktop_texts::kCancel), this)),
      m_buttonBox(new QDialogButtonBox(Qt::Horizontal, this)) {
  setWindowTitle(DecodeCp1250(desktop_texts::kSettingsCaption));
  setWindowIcon(IdleIcon());

  auto* pathLabel = new QLabel(DecodeCp1250(desktop_texts::kPathLabel), this);
  auto* portLabel = new QLabel(DecodeCp1250(desktop_texts::kPortLabel), this);
  pathLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  portLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  pathLabel->setBuddy(m_pathEdit);
  portLabel->setBuddy(m_portEdit);
  m_portEdit->setParent(this);

  auto* fields = new QGridLayout;
  fields->addWidget(pathLabel, 0, 0);
  fields->addWidget(m_pathEdit, 0, 1);
  fields->addWidget(m_browseButton, 0, 2);
  fields->addWidget(portLabel, 1, 0);
  fields->addWidget(m_portEdit, 1, 1);
  fields->setColumnStretch(1, 1);

  // The buttons at the bottom right, in the order of the platform's dialogs.
  m_buttonBox->addButton(m_okButton, QDialogButtonBox::AcceptRole);
  m_buttonBox->addButton(m_cancelButton, QDialogButtonBox::RejectRole);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(m_buttonBox);
  // As high as its contents, no higher: only the width follows the operator's resizing.
  layout->setSizeConstraint(QLayout::SetMinAndMaxSize);

  m_okButton->setDefault(true);
  m_browseButton->setAutoDefault(false);
  m_cancelButton->setAutoDefault(false);
  setTabOrder(m_pathEdit, m_browseButton);
  setTabOrder(m_browseButton, m_portEdit);
  setTabOrder(m_portEdit, m_okButton);
  setTabOrder(m_okButton, m_cancelButton);
  m_pathEdit->setFocus();
  resize(520, sizeHint().height());

  connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CSettingsDlg::accept);
  connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CSettingsDlg::reject);
  connect(m_browseButton, &QPushButton::clicked, this, &CSettingsDlg::OnBrowse);
  WriteFields();
}

void CSettingsDlg::SetSettings(const Settings& settings) {
  m_settings = settings;
  WriteFields();
}

void CSettingsDlg::accept() {
  if (ReadFields()) QDialog::accept();
}

bool CSettingsDlg::ReadFields() {
  const QString pathText = m_pathEdit->text();
  if (pathText != m_shownPath) {
    m_settings.timetablePath = QFile::encodeName(pathText).toStdString();
    m_shownPath = pathText;
  }
  // Of a text with any other character than ASCII, at least one of its first 31 UTF-8 bytes is
  // not ASCII, so the rule judges the UTF-8 form as it would the characters.
  int port = 0;
  const bool integer = ParsePortText(m_portEdit->text().toUtf8().toStdString(), port);
  if (integer && port >= 0 && port <= kMaxPort) {
    m_settings.port = port;
    return true;
  }
  m_showMessage(this, MessageCaption(),
                DecodeCp1250(integer ? desktop_texts::kPortRange : shell_texts::kEnterInteger),
                QMessageBox::Warning);
  m_portEdit->setFocus();
  m_portEdit->selectAll();
  return false;
}

void CSettingsDlg::WriteFields() {
  m_shownPath = ShowPath(m_settings.timetablePath);
  m_pathEdit->setText(m_shownPath);
  m_portEdit->setText(QString::number(m_settings.port));
}

void CSettingsDlg::OnBrowse() {
  ReadFields();  // a refused port has been shown; the file dialog opens all the same
  if (std::optional<QString> chosen = m_chooseFile(this, m_shownPath)) {
    m_settings.timetablePath = QFile::encodeName(*chosen).toStdString();
  }
  WriteFields();
}
