// tests/shell/qt/settings_dlg_test.cpp
#include "shell/qt/settings_dlg.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "shell/qt/startup.h"
#include "tests/shell/qt/desktop_test_util.h"
#include "tests/test_files.h"

namespace {

// The two refusals that OK and Browse can give: text that is no plain integer, and an integer
// outside 0 to 65535.
const QString kEnterInteger = QStringLiteral("Please enter an integer.");
const QString kPortRange = QString::fromUtf8("Zadejte číslo portu od 0 do 65535 (0: volný port vybere systém).");

// A file chooser that records where it started and answers as told.
struct FakeChooser {
  // Unset stands for a chooser that was cancelled.
  std::optional<QString> answer;
  // One entry per call, so a test can also check that the chooser was opened exactly once.
  std::vector<QString> startPaths;
  ChooseFileFn Fn() {
    return [this](QWidget*, const QString& startPath) {
      startPaths.push_back(startPath);
      return answer;
    };
  }
};

// The recorder and the chooser are declared before the dialog, so they exist when the dialog takes
// their functions and are destroyed after it.
struct SettingsFixture {
  CMessageRecorder messages;
  FakeChooser chooser;
  CSettingsDlg dialog{messages.Fn(), chooser.Fn()};
  SettingsFixture() {
    // 8080 and old.xml are the values that a refused OK must leave in place, as the OK test
    // checks.
    dialog.SetSettings(Settings{8080, "old.xml"});
    dialog.show();
  }
};

TEST(SettingsDlg, ShowsTheSettingsItWasGiven) {
  SettingsFixture f;
  EXPECT_EQ(QString::fromUtf8("Nastavení Kavolseku"), f.dialog.windowTitle());
  EXPECT_EQ("old.xml", f.dialog.PathEdit()->text());
  EXPECT_EQ("8080", f.dialog.PortEdit()->text());
  EXPECT_EQ(f.dialog.PathEdit(), f.dialog.focusWidget());  // the first field has the focus
  // Being the default button is what lets Enter in the path field press OK in the modal test.
  EXPECT_TRUE(f.dialog.OkButton()->isDefault());
  EXPECT_EQ(QString::fromUtf8("Procházet"), f.dialog.BrowseButton()->text());
  EXPECT_EQ("Storno", f.dialog.CancelButton()->text());
}

TEST(SettingsDlg, ButtonsSitTogetherAtTheBottomRightBelowTheFields) {
  SettingsFixture f;
  // Lets the shown dialog lay itself out before any geometry is read.
  QCoreApplication::processEvents();
  // The buttons sit in a parent of their own, so their geometry is moved into the dialog's
  // coordinates before it is compared with the fields.
  const QRect ok = f.dialog.OkButton()->geometry().translated(
      f.dialog.OkButton()->parentWidget()->mapTo(&f.dialog, QPoint(0, 0)));
  const QRect storno = f.dialog.CancelButton()->geometry().translated(
      f.dialog.CancelButton()->parentWidget()->mapTo(&f.dialog, QPoint(0, 0)));
  const QRect port = f.dialog.PortEdit()->geometry();
  const int spacing = f.dialog.style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing);
  const int margin = f.dialog.style()->pixelMetric(QStyle::PM_LayoutRightMargin);

  EXPECT_EQ(ok.top(), storno.top());  // one row
  EXPECT_GT(ok.top(), port.bottom());
  // No empty band between the fields and the buttons, nor below the buttons.
  EXPECT_LE(ok.top() - port.bottom(), 2 * std::max(spacing, 6) + 1);
  // Likewise for the band below the buttons: with a margin of 11 it may be at most 23 pixels.
  EXPECT_LE(f.dialog.height() - ok.bottom(), 2 * std::max(margin, 11) + 1);
  // Side by side at the right edge, in the order the platform's dialogs use.
  const QRect& first = ok.left() < storno.left() ? ok : storno;
  const QRect& second = ok.left() < storno.left() ? storno : ok;
  EXPECT_LE(second.left() - first.right(), 2 * std::max(spacing, 6) + 1);
  EXPECT_LE(f.dialog.width() - second.right(), 2 * std::max(margin, 11) + 1);
  // Under the GNOME and macOS layouts Storno must stand left of OK; under every other layout OK
  // comes first.
  const int layout = f.dialog.style()->styleHint(QStyle::SH_DialogButtonLayout);
  const bool cancelFirst =
      layout == QDialogButtonBox::GnomeLayout || layout == QDialogButtonBox::MacLayout;
  EXPECT_EQ(cancelFirst, storno.left() < ok.left());

  // Taller is refused (the band would come back); wider is taken.
  const int height = f.dialog.height();
  // Both sides grow by 200; only the width is expected to take it, and the path field must then be
  // more than 150 pixels wider than the port field was.
  f.dialog.resize(f.dialog.width() + 200, height + 200);
  QCoreApplication::processEvents();
  EXPECT_EQ(height, f.dialog.height());
  EXPECT_GT(f.dialog.PathEdit()->width(), port.width() + 150);
}

TEST(SettingsDlg, OkTakesAnIntegerFromZeroTo65535) {
  struct Case {
    const char* name;
    std::string text;  // as pasted: the field takes any text that way
    int port;          // the port taken, or -1: refused
    QString message;   // why it was refused
  };
  // The 28 blanks make both long inputs 40 characters and put the junk on either side of the 31st:
  // "81 " plus 28 blanks fills 31 characters, so the junk starts at the 32nd and is ignored, while
  // "81" plus 28 blanks fills 30, so the junk starts at the 31st and is read.
  const std::string blanks28(28, ' ');
  // A minus before a nonzero number counts as an integer out of range, but a sign before zero is
  // refused as no integer at all.
  const Case cases[] = {
      {"blanks around", " 81 ", 81, ""},
      {"zero: the system picks a free port", "0", 0, ""},
      {"the last port", "65535", 65535, ""},
      {"just past the last port", "65536", -1, kPortRange},
      {"above 65535", "70000", -1, kPortRange},
      {"beyond 32 bits", "99999999999", -1, kPortRange},
      {"negative", "-1", -1, kPortRange},
      {"40 characters, junk after the first 31", "81 " + blanks28 + "xxxxxxxxx", 81, ""},
      {"40 characters, junk within the first 31", "81" + blanks28 + "xxxxxxxxxx", -1, kEnterInteger},
      {"letter after the number", "81x", -1, kEnterInteger},
      {"blanks only", "   ", -1, kEnterInteger},
      {"empty", "", -1, kEnterInteger},
      {"minus zero", "-0", -1, kEnterInteger},
      {"plus zero", "+0", -1, kEnterInteger},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case, so each case starts with no recorded message and with port 8080.
    SettingsFixture f;
    f.dialog.PathEdit()->setText("typed.xml");
    f.dialog.PortEdit()->setText(QString::fromStdString(c.text));
    f.dialog.OkButton()->click();

    // The path is taken over first, whatever becomes of the port.
    EXPECT_EQ("typed.xml", f.dialog.GetSettings().timetablePath);
    if (c.port >= 0) {
      EXPECT_EQ(QDialog::Accepted, f.dialog.result());
      EXPECT_FALSE(f.dialog.isVisible());
      EXPECT_EQ(c.port, f.dialog.GetSettings().port);
      EXPECT_TRUE(f.messages.shown().empty());
    } else {
      EXPECT_NE(QDialog::Accepted, f.dialog.result());
      EXPECT_TRUE(f.dialog.isVisible());
      // A refused OK leaves the port last set, 8080, in the settings.
      EXPECT_EQ(8080, f.dialog.GetSettings().port);
      ASSERT_EQ(1u, f.messages.shown().size());
      EXPECT_EQ(c.message, f.messages.shown()[0].text);
      EXPECT_EQ("Kavolsek", f.messages.shown()[0].caption);
      EXPECT_EQ(&f.dialog, f.messages.shown()[0].owner);
      EXPECT_EQ(f.dialog.PortEdit(), f.dialog.focusWidget());
      // The refused text is selected whole in the focused field, so the next keys typed replace
      // it.
      EXPECT_EQ(QString::fromStdString(c.text), f.dialog.PortEdit()->selectedText());
      EXPECT_EQ(QString::fromStdString(c.text), f.dialog.PortEdit()->text());
    }
  }
}

// A typed sign or letter is not taken, and the field says why, so that "-1" never quietly
// becomes 1; a digit typed after it takes the note away.
TEST(SettingsDlg, PortFieldTakesTypedDigitsOnlyButAnyPastedText) {
  SettingsFixture f;
  f.dialog.show();
  QLineEdit* port = f.dialog.PortEdit();
  // Cleared so that only the keys typed below make up the text.
  port->clear();
  port->setFocus();
  // Only the digits get through, 8, 0 and 8, so the text becomes 808.
  QTest::keyClicks(port, "8a0- x8");
  EXPECT_EQ("808", port->text());
  // The tooltip may be hidden after a delay, so the check waits up to 5 seconds instead of reading
  // it at once.
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));  // a digit came last
  QTest::keyClicks(port, "-");
  EXPECT_EQ("808", port->text());
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QString::fromUtf8("Port je číslo: sem lze psát jen číslice."), QToolTip::text());
  QTest::keyClicks(port, "1");
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
  // Removes the 1 again, leaving 808 before the paste.
  QTest::keyClick(port, Qt::Key_Backspace);

  // Pasted text skips the per-key filter: both the blank and the minus arrive, and only OK judges
  // them.
  QApplication::clipboard()->setText(" -1");
  QTest::keyClick(port, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ("808 -1", port->text());
}

TEST(SettingsDlg, ModalRunEndsWithOkOrStorno) {
  struct Case {
    const char* name;
    std::function<void(CSettingsDlg&)> press;
    int result;
    Settings settings;
  };
  const Case cases[] = {
      {"OK", [](CSettingsDlg& d) { d.OkButton()->click(); }, QDialog::Accepted, {81, "new.xml"}},
      {"Enter: OK is the default button",
       [](CSettingsDlg& d) { QTest::keyClick(d.PathEdit(), Qt::Key_Return); }, QDialog::Accepted,
       {81, "new.xml"}},
      // Storno reads nothing back: the settings stay as given.
      {"Storno", [](CSettingsDlg& d) { d.CancelButton()->click(); }, QDialog::Rejected,
       {8080, "old.xml"}},
      {"Escape", [](CSettingsDlg& d) { QTest::keyClick(d.PathEdit(), Qt::Key_Escape); },
       QDialog::Rejected, {8080, "old.xml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMessageRecorder messages;
    FakeChooser chooser;
    CSettingsDlg dialog(messages.Fn(), chooser.Fn());
    dialog.SetSettings(Settings{8080, "old.xml"});
    // A zero-delay timer fires only once exec's own event loop runs, so the fields are filled and
    // the button pressed while the dialog is modal.
    QTimer::singleShot(0, &dialog, [&] {
      dialog.PathEdit()->setText("new.xml");
      dialog.PortEdit()->setText("81");
      c.press(dialog);
    });
    // If nothing ends the dialog, this ends it with -1 after 10 seconds, which fails the result
    // check instead of hanging; with the dialog as context, the timer is dropped when the dialog
    // is destroyed at the end of the case.
    QTimer::singleShot(10000, &dialog, [&] { dialog.done(-1); });  // bounds a test gone wrong
    EXPECT_EQ(c.result, dialog.exec());
    EXPECT_EQ(c.settings.port, dialog.GetSettings().port);
    EXPECT_EQ(c.settings.timetablePath, dialog.GetSettings().timetablePath);
  }
}

TEST(SettingsDlg, BrowseStartsFromTheTypedPathAndTakesTheChosenFile) {
  SettingsFixture f;
  f.chooser.answer = QStringLiteral("/data/Linka 12.xml");
  f.dialog.PathEdit()->setText("typed.xml");
  f.dialog.PortEdit()->setText("81");
  f.dialog.BrowseButton()->click();
  // The chooser opens at the path as typed, not at old.xml, which the dialog was given.
  EXPECT_EQ(std::vector<QString>{"typed.xml"}, f.chooser.startPaths);
  EXPECT_EQ("/data/Linka 12.xml", f.dialog.PathEdit()->text());
  EXPECT_EQ("81", f.dialog.PortEdit()->text());
  EXPECT_TRUE(f.messages.shown().empty());
  EXPECT_TRUE(f.dialog.isVisible());  // Browse does not end the dialog
  // The chosen path and the typed port both reach the settings through OK.
  f.dialog.OkButton()->click();
  EXPECT_EQ("/data/Linka 12.xml", f.dialog.GetSettings().timetablePath);
  EXPECT_EQ(81, f.dialog.GetSettings().port);
}

TEST(SettingsDlg, BrowseWithABadPortWarnsOpensTheChooserAndShowsTheLastGoodPort) {
  struct Case {
    const char* name;
    std::optional<QString> answer;
    QString path;
  };
  const Case cases[] = {{"file chosen", QStringLiteral("/data/b.xml"), "/data/b.xml"},
                        {"chooser cancelled: the typed path stays", std::nullopt, "typed.xml"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFixture f;
    f.chooser.answer = c.answer;
    f.dialog.PathEdit()->setText("typed.xml");
    // 81x is refused as no integer, so Browse first warns with the same message that OK would
    // show.
    f.dialog.PortEdit()->setText("81x");
    f.dialog.BrowseButton()->click();
    ASSERT_EQ(1u, f.messages.shown().size());
    EXPECT_EQ(kEnterInteger, f.messages.shown()[0].text);
    EXPECT_EQ(std::vector<QString>{"typed.xml"}, f.chooser.startPaths);
    EXPECT_EQ(c.path, f.dialog.PathEdit()->text());
    // The port field is put back to 8080, the port last given, whether or not a file was chosen.
    EXPECT_EQ("8080", f.dialog.PortEdit()->text());
  }
}

TEST(SettingsDlg, PathKeepsItsBytesUnlessTheFieldIsEdited) {
  // C:\\Jízdní řády.xml in Windows-1250: not UTF-8, so shown as Windows-1250.
  const std::string cp1250Path = "C:\\J\xEDzdn\xED \xF8\xE1" "dy.xml";
  SettingsFixture f;
  // SetSettings on a dialog that already holds old.xml replaces the path in the field.
  f.dialog.SetSettings(Settings{80, cp1250Path});
  EXPECT_EQ(QString::fromUtf8("C:\\Jízdní řády.xml"), f.dialog.PathEdit()->text());
  f.dialog.OkButton()->click();
  // The field was not edited, so OK returns the original bytes, not the text shown.
  EXPECT_EQ(cp1250Path, f.dialog.GetSettings().timetablePath);

  // A path typed or chosen here names a file of this system: its bytes are the file system's.
  SettingsFixture g;
  g.dialog.PathEdit()->setText(QString::fromUtf8("/data/řády.xml"));
  g.dialog.OkButton()->click();
  // Edited text is returned in the file system's encoding and is not converted back to
  // Windows-1250.
  EXPECT_EQ("/data/\xC5\x99\xC3\xA1" "dy.xml", g.dialog.GetSettings().timetablePath);
}

}  // namespace

namespace {

// findChildren searches all descendants, so labels and buttons nested inside the file dialog's
// inner widgets are collected too.
QStringList TextsOf(const QWidget& widget) {
  QStringList texts;
  for (const QLabel* label : widget.findChildren<QLabel*>()) texts << label->text();
  for (const QPushButton* button : widget.findChildren<QPushButton*>()) texts << button->text();
  return texts;
}

TEST(TimetableChooser, OffersTimetablesAndAllFilesAndSpeaksCzechWithQtsTranslation) {
  // Without the translation Qt's texts stay English and nothing fails.
  CTempDir empty;
  // A folder without qtbase_cs.qm yields no translator, and nothing is installed.
  EXPECT_EQ(nullptr, InstallQtTranslation(QString::fromStdString(empty.path().string())));
  EXPECT_EQ("Look in:", QCoreApplication::translate("QFileDialog", "Look in:"));

  // Qt's own translation folder, where the Czech catalogue is looked for.
  const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  QTranslator* translator = InstallQtTranslation(directory);
  if (translator == nullptr) {
    GTEST_SKIP() << "no qtbase_cs.qm in " << directory.toStdString()
                 << " (tools/install-deps.sh installs it)";
  }
  const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
  // The Czech text for Look in: that is found here is what the dialog's labels must show below.
  EXPECT_NE("Look in:", lookIn);
  QFileDialog chooser;
  SetUpTimetableChooser(chooser, "/data/old.xml");
  delete translator;  // the texts were taken when the dialog was built

  EXPECT_EQ((QStringList{QString::fromUtf8("Jízdní řády (*.xml *.zip)"),
                         QString::fromUtf8("Všechny soubory (*)")}),
            chooser.nameFilters());
  // The timetable filter is selected first, and a name typed without an extension gets .xml.
  EXPECT_EQ(QString::fromUtf8("Jízdní řády (*.xml *.zip)"), chooser.selectedNameFilter());
  EXPECT_EQ("xml", chooser.defaultSuffix());
  // The widget-based dialog is used, so its labels and buttons are child widgets that TextsOf can
  // read.
  EXPECT_TRUE(chooser.testOption(QFileDialog::DontUseNativeDialog));
  const QStringList texts = TextsOf(chooser);
  ASSERT_FALSE(texts.isEmpty());
  // None of the English labels and buttons may remain once Qt's Czech translation was in place.
  for (const char* english : {"Look in:", "File &name:", "Files of type:", "&Open", "Cancel"}) {
    EXPECT_FALSE(texts.contains(english)) << english;
  }
  // On failure, every collected text is printed, joined by bars.
  EXPECT_TRUE(texts.contains(lookIn))
      << texts.join(" | ").toStdString();
}

}  // namespace
