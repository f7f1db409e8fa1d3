#pragma once
// An operator for tests: records every message and question and answers from a script.

#include "Operator.h"

#include <QString>
#include <QStringList>

#include <deque>

class ScriptedOperator : public Operator {
public:
    ScriptedOperator() { Operator::install(this); }
    ~ScriptedOperator() override { Operator::install(nullptr); }

    void showMessage(const QString& text) override { messages << text; }
    bool ask(const QString& text, const QString& code) override
    {
        questions << text;
        codes << code;
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void setBusy(bool busy) override
    {
        this->busy = busy;
        busyCalls << busy;
    }

    QStringList messages;
    QStringList questions;
    QStringList codes;
    std::deque<bool> answers;
    bool busy = false;
    QList<bool> busyCalls;
};
