#include "forms/MessageBox.h"

#include "data/DrawnText.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScreen>

#include <algorithm>

namespace {

// Moves a box whose frame stands past the screen's edge back onto the screen, title bar and all,
// once the window manager has given it its frame. A box is centred on the window it belongs to and
// kept inside the screen before it is shown, when its frame is not known yet; a box over a window
// near the screen's top would otherwise show without its title bar.
class FrameOnScreen : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) && m_moves < 3) {
            auto* box = static_cast<QWidget*>(watched);
            const QRect frame = box->frameGeometry();
            const QScreen* screen = box->screen();
            // Until the frame is known it equals the window's own geometry.
            if (screen && box->isVisible() && frame != box->geometry()) {
                const QRect area = screen->availableGeometry();
                if (!area.contains(frame)) {
                    const int x =
                        std::clamp(frame.x(), area.x(), std::max(area.x(), area.right() + 1 - frame.width()));
                    const int y = std::clamp(frame.y(), area.y(),
                                             std::max(area.y(), area.bottom() + 1 - frame.height()));
                    if (QPoint(x, y) != frame.topLeft()) {
                        ++m_moves;
                        box->move(x, y);
                    }
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int m_moves = 0; // a window manager that insists has the last word
};

} // namespace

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
    FrameOnScreen keeper;
    box.installEventFilter(&keeper);
    box.exec();
}
