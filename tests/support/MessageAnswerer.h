#pragma once
// Answers the program's message dialog whenever it shows, noting each text and button code;
// questions get the queued answers (the first button when none is queued). The error report of a
// failed command is answered too: its text is noted with the messages' (no button code). Qt's print dialog
// gets the queued PDF files: its file entry is chosen with the next path and the dialog
// accepted (cancelled when none is queued). Header only: it needs the dialogs' layer, which
// only the tests of forms and above link.

#include "forms/DialogOperator.h"
#include "forms/ErrorMess.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <deque>

class MessageAnswerer {
public:
    // Messages reach the program's own dialogs, as in the program, unless the test has an
    // operator of its own installed; InPlaceOfInstalled puts the program's dialogs in its place
    // for the answerer's lifetime.
    enum class Dialogs { UnlessInstalled, InPlaceOfInstalled };
    explicit MessageAnswerer(Dialogs dialogs = Dialogs::UnlessInstalled)
    {
        if (dialogs == Dialogs::InPlaceOfInstalled || !Operator::installed()) {
            m_previous = Operator::installed();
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
            Operator::install(m_previous);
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
        if (auto* failure = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (failure->isVisible())
                answerFailure(failure);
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
    void answerFailure(QMessageBox* failure)
    {
        texts << failure->text();
        if (journal)
            *journal << QStringLiteral("failure: ") + failure->text();
        failure->button(QMessageBox::Ok)->click();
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
    Operator* m_previous = nullptr;
    QTimer m_timer;
};

// For its scope the program's own dialogs and message boxes speak to the operator, in place of a
// test's scripted operator, so that an answerer sees them in the order the program shows them.
class ProgramDialogs {
public:
    ProgramDialogs() : m_before(Operator::installed()) { Operator::install(&m_dialogs); }
    ~ProgramDialogs() { Operator::install(m_before); }
    ProgramDialogs(const ProgramDialogs&) = delete;
    ProgramDialogs& operator=(const ProgramDialogs&) = delete;

private:
    DialogOperator m_dialogs;
    Operator* m_before;
};
