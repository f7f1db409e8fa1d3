#pragma once
// An operator for tests: records every message and question and answers from a script.

#include "data/Operator.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ScriptedOperator : public Operator {
public:
    ScriptedOperator() { Operator::install(this); }
    ~ScriptedOperator() override { Operator::install(nullptr); }

    // Every kind of message is noted in messages; failures and notices also on their own.
    void showMessage(const QString& text) override { messages << text; }
    void showFailure(const QString& text) override
    {
        messages << text;
        failures << text;
    }
    void showNotice(const QString& title, const QString& text, NoticeKind kind) override
    {
        messages << text;
        notices.push_back({title, text, kind});
    }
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

    std::optional<QString> chooseOpenFile(const FileRequest& request) override
    {
        return chooseFile(request, false);
    }
    std::optional<QString> chooseSaveFile(const FileRequest& request) override
    {
        return chooseFile(request, true);
    }
    void beginProgress(const QString& title) override { progressTitles << title; }
    void progress(const QString& text, long long done, long long total) override
    {
        progressSteps << text;
        if (onProgress)
            onProgress(text, done, total);
    }
    void endProgress() override { ++progressEnds; }
    void beginServerWait() override { ++serverWaits; }
    bool serverWaitTick() override { return cancelServerWait; }
    void endServerWait() override { ++serverWaitEnds; }
    std::shared_ptr<PrintTarget> choosePrinter() override
    {
        ++printerRequests;
        if (printerAnswers.empty())
            return nullptr;
        auto a = printerAnswers.front();
        printerAnswers.pop_front();
        return a;
    }

    struct Notice {
        QString title;
        QString text;
        NoticeKind kind;
    };
    QStringList messages;
    QStringList failures;
    std::vector<Notice> notices;
    QStringList questions;
    QStringList codes;
    std::deque<bool> answers;
    bool busy = false;
    QList<bool> busyCalls;

    // File choices: each request is noted; the answers are taken in turn (nullopt: cancelled).
    QList<FileRequest> fileRequests;
    QList<bool> fileRequestIsSave;
    std::deque<std::optional<QString>> fileAnswers;

    QStringList progressTitles;
    QStringList progressSteps;
    int progressEnds = 0;
    std::function<void(const QString&, long long, long long)> onProgress;

    int serverWaits = 0;
    int serverWaitEnds = 0;
    bool cancelServerWait = false; // the operator presses Cancel as soon as the wait shows
    // Printer choices: each is counted; the answers are taken in turn (nullptr: cancelled).
    int printerRequests = 0;
    std::deque<std::shared_ptr<PrintTarget>> printerAnswers;

private:
    std::optional<QString> chooseFile(const FileRequest& request, bool save)
    {
        fileRequests << request;
        fileRequestIsSave << save;
        if (fileAnswers.empty())
            return std::nullopt;
        auto a = fileAnswers.front();
        fileAnswers.pop_front();
        return a;
    }
};
