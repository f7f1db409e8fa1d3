#include "forms/KavenorDialog.h"

#include "forms/ProgramColours.h"

#include <QKeyEvent>
#include <QWidget>

void PaintRole(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

KavenorDialog::KavenorDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

void KavenorDialog::setBackground(const QColor& colour)
{
    PaintRole(this, QPalette::Window, colour);
}

void KavenorDialog::keyPressEvent(QKeyEvent* event)
{
    // Qt closes a dialog on Escape; the program's dialogs close by their buttons or close box.
    if (event->key() == Qt::Key_Escape && !m_closesOnEscape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
