#include "forms/MessageBox.h"

#include "data/DrawnText.h"

#include <QApplication>
#include <QLabel>

void ShowMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text, const QString& details)
{
    QMessageBox box(icon, title, DrawnLines(text), QMessageBox::Ok, QApplication::activeWindow());
    // A file name or a server's words are never read as markup.
    box.setTextFormat(Qt::PlainText);
    if (!details.isEmpty()) {
        box.setInformativeText(DrawnLines(details));
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    box.exec();
}
