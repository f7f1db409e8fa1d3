#pragma once
// Answers the program's message dialog whenever it shows, noting each text and button code;
// questions get the queued answers (the first button when none is queued). Header only: it
// needs the dialogs' layer, which only the tests of forms and above link.

#include "DialogOperator.h"
#include "ErrorMess.h"

#include <QApplication>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <deque>

class MessageAnswerer {
public:
    MessageAnswerer()
    {
        // Messages reach the program's own dialog, as in the program, unless the test has its
        // own operator.
        if (!Operator::installed()) {
            Operator::install(&m_dialogs);
            m_installed = true;
        }
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    ~MessageAnswerer()
    {
        if (m_installed)
            Operator::install(nullptr);
    }
    MessageAnswerer(const MessageAnswerer&) = delete;
    MessageAnswerer& operator=(const MessageAnswerer&) = delete;

    QStringList texts;
    QStringList buttonCodes;
    std::deque<bool> answers;
    // When set, each text is noted here too, in one order with other answerers' notes.
    QStringList* journal = nullptr;

private:
    void poll()
    {
        auto* dialog = qobject_cast<TfmErrorMess*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        texts << MessageText;
        if (journal)
            *journal << QStringLiteral("message: ") + MessageText;
        buttonCodes << MessageButtons;
        bool first = true;
        if (!answers.empty()) {
            first = answers.front();
            answers.pop_front();
        }
        (first ? dialog->btOK : dialog->btCancel)->click();
    }
    DialogOperator m_dialogs;
    bool m_installed = false;
    QTimer m_timer;
};
