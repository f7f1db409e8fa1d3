/*
 * Polls the event loop every 10 ms for a visible modal window that was not already the active one
 * when the wait began, then runs the action on it once; after the timeout the wait ends without
 * running it.
 */
#include "tests/support/ModalHelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace {

// The shared pointers keep the action and the clock alive across the copies that each rescheduled
// lambda captures.
void poll(std::shared_ptr<std::function<void(QWidget*)>> action, QWidget* before,
          std::shared_ptr<QElapsedTimer> clock, int timeoutMs)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != before && modal->isVisible()) {
        (*action)(modal);
        return;
    }
    if (clock->elapsed() > timeoutMs)
        return;
    QTimer::singleShot(10, [=] { poll(action, before, clock, timeoutMs); });
}

} // namespace

void WhenModalShows(std::function<void(QWidget*)> action, int timeoutMs)
{
    auto shared = std::make_shared<std::function<void(QWidget*)>>(std::move(action));
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QWidget* before = QApplication::activeModalWidget();
    QTimer::singleShot(0, [=] { poll(shared, before, clock, timeoutMs); });
}

// Clicks only the first visible button whose text matches exactly; nothing happens when none does.
void ClickButton(QWidget* window, const QString& caption)
{
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (b->isVisible() && b->text() == caption) {
            b->click();
            return;
        }
    }
}
