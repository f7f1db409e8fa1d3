#pragma once
// How code below the windows speaks to the operator: a message, a yes/no question and the
// busy pointer. The program wires this to its own dialogs at start; tests wire it to
// scripted answers. Until something is wired, messages go to standard error and
// questions are answered no.

#include <QString>

class Operator {
public:
    virtual ~Operator() = default;
    virtual void showMessage(const QString& text) = 0;
    // True for the first button. The code is the two-letter button code ("YN", "OC", ...).
    virtual bool ask(const QString& text, const QString& buttonCode) = 0;
    virtual void setBusy(bool busy) = 0;

    static Operator& current();
    // Installs the operator for the program (not owned); nullptr restores the default.
    static void install(Operator* op);
};
