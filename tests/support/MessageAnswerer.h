#pragma once
// Answers the program's message dialog whenever it shows, noting each text and button code;
// questions get the queued answers (the first button when none is queued). Qt's print dialog
// gets the queued PDF files: its file entry is chosen with the next path and the dialog
// accepted (cancelled when none is queued). Header only: it needs the dialogs' layer, which
// only the tests of forms and above link.

#include "DialogOperator.h"
#include "ErrorMess.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPrintDialog>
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
    std::deque<QString> printFiles;
    int printDialogs = 0;
    // When set, each text is noted here too, in one order with other answerers' notes.
    QStringList* journal = nullptr;

private:
    void poll()
    {
        if (auto* print = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
            if (print->isVisible())
                answerPrintDialog(print);
            return;
        }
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
    void answerPrintDialog(QPrintDialog* print)
    {
        ++printDialogs;
        auto* printers = print->findChild<QComboBox*>(QStringLiteral("printers"));
        auto* file = print->findChild<QLineEdit*>(QStringLiteral("filename"));
        if (printFiles.empty() || !printers || !file) {
            print->reject();
            return;
        }
        for (int i = 0; i < printers->count(); ++i) {
            if (printers->itemText(i).startsWith(QStringLiteral("Print to File")))
                printers->setCurrentIndex(i);
        }
        file->setText(printFiles.front());
        printFiles.pop_front();
        print->accept();
    }

    DialogOperator m_dialogs;
    bool m_installed = false;
    QTimer m_timer;
};
