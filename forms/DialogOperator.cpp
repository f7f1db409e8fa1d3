#include "DialogOperator.h"

#include "ErrorMess.h"

#include <QApplication>

void DialogOperator::showMessage(const QString& text)
{
    ShowMessageDialog(text);
}

bool DialogOperator::ask(const QString& text, const QString& buttonCode)
{
    return AskMessageDialog(text, buttonCode);
}

void DialogOperator::setBusy(bool busy)
{
    // Qt stacks override cursors; the program's pointer has one level only.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}
