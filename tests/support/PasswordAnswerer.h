#pragma once
// Answers the password dialog whenever it stands as the active modal window: each queued
// answer is put into the current-password box and OK is pressed; an empty optional presses
// Cancel. What the dialog showed at each answer is noted. Header only: it needs the dialogs'
// layer, which only the tests of forms and above link.

#include "forms/Password.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <optional>

class PasswordAnswerer {
public:
    PasswordAnswerer()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    std::deque<std::optional<QString>> answers;
    // When set, each question answered is noted here too, in one order with other answerers' notes.
    QStringList* journal = nullptr;

    // One entry per answer given.
    QStringList titles;
    QStringList captions;
    QList<bool> newRowsShown;
    QList<bool> staysOnTop;
    QList<QWidget*> owners;

private:
    void poll()
    {
        auto* dialog = qobject_cast<TfmPassword*>(QApplication::activeModalWidget());
        if (m_pending || !dialog || !dialog->isVisible() || answers.empty())
            return;
        // The dialog's activation was queued when it opened or when a message closed back onto
        // it; what is queued now runs after it.
        m_pending = true;
        QTimer::singleShot(0, [this, target = QPointer<TfmPassword>(dialog)] {
            m_pending = false;
            if (target && target->isVisible() && QApplication::activeModalWidget() == target)
                answer(target);
        });
    }
    void answer(TfmPassword* dialog)
    {
        titles << dialog->windowTitle();
        captions << dialog->laPasswordCaption->text();
        newRowsShown << dialog->meNewPassword->isVisible();
        staysOnTop << dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        owners << dialog->parentWidget();
        if (journal)
            *journal << QStringLiteral("question: ") + dialog->laPasswordCaption->text();
        const std::optional<QString> next = answers.front();
        answers.pop_front();
        if (!next) {
            dialog->xpButton51->click();
            return;
        }
        dialog->mePassword->setText(*next);
        dialog->xpButton50->click();
    }
    QTimer m_timer;
    bool m_pending = false;
};
