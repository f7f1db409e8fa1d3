/*
 * Keeps the installed Operator and falls back to a console operator that prints to standard error.
 * Also builds failure texts and numbered document file names.
 */
#include "data/Operator.h"

#include <cstdio>

namespace {

class ConsoleOperator final : public Operator {
public:
    void showMessage(const QString& text) override
    {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
    bool ask(const QString& text, const QString&) override
    {
        showMessage(text);
        // With no one to answer, every question gets the second button.
        return false;
    }
    void setBusy(bool) override {}
};

ConsoleOperator consoleOperator;
Operator* installedOperator = nullptr;

} // namespace

QString FailureText(const QString& notDone, const QString& reason)
{
    return notDone.isEmpty() ? reason : notDone + QLatin1Char('\n') + reason;
}

QString NumberedDocumentFile(const QString& chosen, int number)
{
    if (number <= 1)
        return chosen;
    const qsizetype slash = chosen.lastIndexOf(QLatin1Char('/'));
    qsizetype dot = chosen.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the file's name ("/tmp/.pdf") or lies in a folder name is no extension.
    if (dot <= slash + 1)
        dot = chosen.size();
    return chosen.left(dot) + QStringLiteral(" (%1)").arg(number) + chosen.mid(dot);
}

Operator& Operator::current()
{
    return installedOperator ? *installedOperator : static_cast<Operator&>(consoleOperator);
}

Operator* Operator::installed()
{
    return installedOperator;
}

void Operator::install(Operator* op)
{
    installedOperator = op;
}
