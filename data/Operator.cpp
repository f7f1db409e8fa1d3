#include "Operator.h"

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
        return false;
    }
    void setBusy(bool) override {}
};

ConsoleOperator consoleOperator;
Operator* installed = nullptr;

} // namespace

Operator& Operator::current()
{
    return installed ? *installed : static_cast<Operator&>(consoleOperator);
}

void Operator::install(Operator* op)
{
    installed = op;
}
