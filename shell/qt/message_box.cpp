// shell/qt/message_box.cpp
#include "shell/qt/message_box.h"

#include "shell/qt/cp1250.h"
#include "shell/qt/texts.h"

void ShowMessageBox(QWidget* owner, const QString& caption, const QString& text,
                    QMessageBox::Icon icon) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
  // exec runs a modal loop and returns only once the box is closed.
  box.exec();
}

// Decoded anew from the Windows-1250 bytes on each call.
QString MessageCaption() { return DecodeCp1250(desktop_texts::kProgramName); }
