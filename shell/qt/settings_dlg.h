// shell/qt/settings_dlg.h
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "shell/common/config.h"
#include "shell/qt/message_box.h"

class QDialogButtonBox;
class QFileDialog;
class QLineEdit;
class QPushButton;

// Picks the timetable file: a file-open dialog over `owner` that starts on `startPath`. Returns
// the chosen full path, or nothing when the operator cancels. Tests put in a fake.
using ChooseFileFn =
    std::function<std::optional<QString>(QWidget* owner, const QString& startPath)>;

// The real chooser: Qt's own file dialog (so that it speaks the program's language), offering
// "Jízdní řády (*.xml *.zip)" (a timetable file or a GTFS feed) and "Všechny soubory (*)"; a name
// typed without an extension gets ".xml", the file need not exist (the timetable load reports it
// later). A folder of GTFS feeds is typed into the dialog's field.
std::optional<QString> ChooseTimetableFile(QWidget* owner, const QString& startPath);
// Sets `dialog` up as ChooseTimetableFile shows it, starting on `startPath`.
void SetUpTimetableChooser(QFileDialog& dialog, const QString& startPath);

// The settings dialog shown at every start: the timetable path and the server port, "Procházet"
// to pick the file, "OK" and "Storno". OK ends with QDialog::Accepted only when the port field
// passes the integer rule (ParsePortText) and holds a port, 0 to 65535; otherwise the operator is
// told which of the two failed and the dialog stays.
// GUI thread only.
class CSettingsDlg : public QDialog {
  Q_OBJECT

 public:
  CSettingsDlg(ShowMessageFn showMessage, ChooseFileFn chooseFile);

  // Puts the settings into the fields. The path is bytes for the file system: it shows as UTF-8
  // when it is valid UTF-8, else as Windows-1250, and keeps its bytes unless the field is edited.
  void SetSettings(const Settings& settings);
  // The values last taken over from the fields (by OK or Browse).
  Settings GetSettings() const { return m_settings; }

  void accept() override;

  QLineEdit* PathEdit() const { return m_pathEdit; }
  QLineEdit* PortEdit() const { return m_portEdit; }
  QPushButton* BrowseButton() const { return m_browseButton; }
  QPushButton* OkButton() const { return m_okButton; }
  QPushButton* CancelButton() const { return m_cancelButton; }

 private:
  // Takes the path, then the port over from the fields. A refused port (not an integer, or
  // outside 0 to 65535) is shown to the operator, leaves the port as it was and returns false;
  // the path is taken over all the same.
  bool ReadFields();
  void WriteFields();
  void OnBrowse();

  ShowMessageFn m_showMessage;
  ChooseFileFn m_chooseFile;
  Settings m_settings;
  QString m_shownPath;  // the field's text for m_settings.timetablePath, to tell an edit
  QLineEdit* m_pathEdit;
  QLineEdit* m_portEdit;
  QPushButton* m_browseButton;
  QPushButton* m_okButton;
  QPushButton* m_cancelButton;
  QDialogButtonBox* m_buttonBox;
};
