/*
 * Shows a failed command's exception text through the operator, after notDone.
 */
#include "forms/Command.h"

void ShowFailure(const std::exception& error, const QString& notDone)
{
    Operator::current().showFailure(FailureText(notDone, QString::fromUtf8(error.what())));
}
