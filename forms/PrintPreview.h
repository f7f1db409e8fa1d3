#pragma once
// Qt's print preview of exactly the pages a command would print: the command's drawing runs on
// the preview, its documents one after the other, and the operator can print from it.

#include <QString>

#include <functional>

class QWidget;

// Shows the preview modally; draw opens and ends the command's documents as printing would.
void ShowPrintPreview(QWidget* owner, const QString& title, const std::function<void()>& draw);
