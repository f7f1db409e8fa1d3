#pragma once
// Runs one command of a window; a failure it does not handle itself (the server, the printer)
// is shown to the operator and ends the command.

#include "data/Operator.h"

#include <QString>

#include <exception>

template <typename Work> void ShowFailures(Work work)
{
    try {
        work();
    } catch (const std::exception& error) {
        Operator::current().showMessage(QString::fromUtf8(error.what()));
    }
}
