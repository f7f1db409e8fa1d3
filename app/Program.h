#pragma once
// Program entry: the application object, the splash screen, the start-up delay, the main
// window's creation and the event loop.

#include "forms/DialogOperator.h"

#include <QApplication>
#include <QWidget>

// The application object. An error that reaches the event loop from a handler is shown to
// the operator as the platform's error report would, and the program goes on. It owns the
// operator the program speaks through, installed for its lifetime.
class KavenorApplication : public QApplication {
public:
    KavenorApplication(int& argc, char** argv);
    ~KavenorApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;

private:
    DialogOperator m_dialogs;
};

int RunProgram(int argc, char** argv);
