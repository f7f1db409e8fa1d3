#pragma once
// The operator the program installs at start: messages and questions go to the message
// dialog, and the busy pointer is the application-wide hourglass.

#include "Operator.h"

class DialogOperator final : public Operator {
public:
    void showMessage(const QString& text) override;
    bool ask(const QString& text, const QString& buttonCode) override;
    // Busy pointers do not nest: busy replaces any override cursor, not busy removes all.
    void setBusy(bool busy) override;
};
