#pragma once
// The operator the program installs at start: the message dialog's texts and the questions go to
// that dialog, other messages to message boxes that show them whole, files are chosen in Qt's file
// dialogs, the printer in Qt's print dialog, long work shows a progress window (never over a window
// that asks the operator something), and the busy pointer is the application-wide hourglass.

#include "data/Operator.h"

#include <QPointer>

#include <memory>

class ProgressWindow;
class QDialog;
class QPrinter;
class QWidget;

class DialogOperator final : public Operator {
public:
    DialogOperator();
    ~DialogOperator() override;
    // The window file dialogs and the progress window belong to.
    void setOwner(QWidget* owner) { m_owner = owner; }

    void showMessage(const QString& text) override;
    // Qt's critical message box with the whole text, over the normal pointer.
    void showFailure(const QString& text) override;
    // Qt's information or warning box with the whole text.
    void showNotice(const QString& title, const QString& text, NoticeKind kind) override;
    bool ask(const QString& text, const QString& buttonCode) override;
    // Busy pointers do not nest: busy replaces any override cursor, not busy removes all.
    void setBusy(bool busy) override;
    std::optional<QString> chooseOpenFile(const FileRequest& request) override;
    std::optional<QString> chooseSaveFile(const FileRequest& request) override;
    // The print dialog, starting from the last choice: a printer, or PDF files written whole or
    // not at all.
    std::shared_ptr<PrintTarget> choosePrinter() override;
    void beginProgress(const QString& title) override;
    void progress(const QString& text, long long done, long long total) override;
    void endProgress() override;
    void beginServerWait() override;
    bool serverWaitTick() override;
    void endServerWait() override;

    static QString serverWaitText() { return QStringLiteral("Waiting for the database server"); }

private:
    QPointer<QWidget> m_owner;
    std::unique_ptr<ProgressWindow> m_progress;
    std::unique_ptr<QDialog> m_serverWait;
    bool m_serverWaitCancelled = false;
    std::shared_ptr<QPrinter> m_printer;
};
