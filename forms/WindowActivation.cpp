#include "forms/WindowActivation.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

WindowActivation::WindowActivation(QWidget* window, std::function<void()> handler)
    : QObject(window), m_window(window), m_handler(std::move(handler))
{
    qApp->installEventFilter(this);
}

bool WindowActivation::claimMessage()
{
    if (m_messageShown)
        return false;
    m_messageShown = true;
    return true;
}

bool WindowActivation::eventFilter(QObject* watched, QEvent* event)
{
    // Spontaneous show and hide events come from the window system (minimising, restoring).
    if (event->spontaneous())
        return false;
    if (event->type() == QEvent::Show && watched == m_window) {
        m_messageShown = false;
        activateLater();
    } else if (event->type() == QEvent::Hide && watched != m_window && watched->isWidgetType()) {
        const auto* closing = static_cast<QWidget*>(watched);
        if (closing->isWindow() && closing->isModal() && m_window->isVisible())
            activateLater();
    }
    return false;
}

void WindowActivation::activateLater()
{
    // The closing window finishes its own work first; then the one on top is known.
    QTimer::singleShot(0, this, &WindowActivation::activateIfOnTop);
}

void WindowActivation::activateIfOnTop()
{
    if (!m_window->isVisible())
        return;
    const QWidget* top = QApplication::activeModalWidget();
    if (top && top != m_window)
        return;
    m_handler();
}
