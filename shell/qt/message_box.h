// shell/qt/message_box.h
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// Shows `text` under `caption` with one OK button, over `owner` (none: centred on the screen),
// and returns once the operator has confirmed it. The windows take this as a parameter so that
// tests can put in a box that records what it was asked to show and returns at once.
using ShowMessageFn = std::function<void(QWidget* owner, const QString& caption,
                                         const QString& text, QMessageBox::Icon icon)>;

// The real box: modal, with the given icon.
void ShowMessageBox(QWidget* owner, const QString& caption, const QString& text,
                    QMessageBox::Icon icon);

// The caption of every message box of the program: its name, "Kavolsek".
QString MessageCaption();
