#pragma once
// Program entry: the application object, the splash screen, the start-up delay, the main
// window's creation and the event loop.

#include <QApplication>

// The application object. An error that reaches the event loop from a handler is shown to
// the operator as the platform's error report would, and the program goes on.
class KavenorApplication : public QApplication {
public:
    KavenorApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

int RunProgram(int argc, char** argv);
