#pragma once
// The box for messages in words beyond the message dialog's own texts: the whole text with its
// long lines wrapped (never cut), read as plain text, with characters that could disguise text
// shown as their codes, and one OK button.

#include <QMessageBox>
#include <QString>

// Shows text (and below it details, when given) modally over the active window.
void ShowMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                    const QString& details = QString());
