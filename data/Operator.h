#pragma once
// How code below the windows speaks to the operator: messages, questions, file choices, the
// progress of long work and the busy pointer. The program wires this to its own dialogs at
// start; tests wire it to scripted answers. Until something is wired, messages go to standard
// error, questions are answered no and no file is chosen.

#include <QString>

#include <memory>
#include <optional>

class QPagedPaintDevice;

// What a file chooser offers.
struct FileRequest {
    QString title;
    QString filter;       // "Backup Files (*.bak)"
    QString proposedName; // a name, or a path whose folder the chooser starts in
    // Save: ask before a chosen file that exists is replaced. Open: a name of a file that does
    // not exist may be chosen.
    bool promptOverwrite = true;
    bool acceptMissing = false;
};

// Where printed documents go: a printer, a PDF file or a preview. The report engine asks it for
// a device for each document, draws the document and then has it finished or abandoned.
class PrintTarget {
public:
    virtual ~PrintTarget() = default;
    // The device for the next document, named title (print job, PDF title). number counts the
    // documents drawn since the target was chosen, from 1. nullptr when none can be had.
    virtual QPagedPaintDevice* documentDevice(const QString& title, int number) = 0;
    // The file the current document is written to; empty for a printer.
    virtual QString documentFile() const { return {}; }
    // After the painter has ended the document: false when it did not reach its destination.
    virtual bool documentDone() { return true; }
    // Why the last document could not be had or did not reach its destination, in the system's
    // words ("No space left on device"); empty when not known.
    virtual QString documentFailure() const { return {}; }
    // A begun document that must not reach its destination: abortDocument while the painter is
    // still drawing (a print job is cancelled), discardDocument once it has ended (a written
    // file is removed).
    virtual void abortDocument() {}
    virtual void discardDocument() {}
    // A preview shows the documents one after the other in one output: each later document
    // starts on a new page of the same device.
    virtual bool joinsDocuments() const { return false; }
};

// The file a later document of one printer choice goes to: the chosen name with " (2)" and so
// on before its extension. The first document takes the chosen name itself.
QString NumberedDocumentFile(const QString& chosen, int number);

// What a message beyond the message dialog's own texts tells: an outcome, or something the
// operator should heed.
enum class NoticeKind { Information, Warning };

class Operator {
public:
    virtual ~Operator() = default;
    // The message dialog's own texts (it shows three lines and shortens a line too wide for the
    // screen).
    virtual void showMessage(const QString& text) = 0;
    // A command that failed or was refused, in words of its own (FailureText gives a failure's):
    // the program shows it as the platform's error report, titled "Error", whole, long lines
    // wrapped. Until an operator says otherwise it is a message.
    virtual void showFailure(const QString& text) { showMessage(text); }
    // Any other message in words of its own (a check's result, a file written, what the operator
    // should know at start): shown whole, long lines wrapped, titled title, the name of the window
    // it belongs to (empty: the window the operator works in). Until an operator says otherwise it
    // is a message.
    virtual void showNotice(const QString& title, const QString& text,
                            NoticeKind kind = NoticeKind::Information)
    {
        (void)title;
        (void)kind;
        showMessage(text);
    }
    // True for the first button. The code is the two-letter button code ("YN", "OC", ...).
    virtual bool ask(const QString& text, const QString& buttonCode) = 0;
    virtual void setBusy(bool busy) = 0;

    // The chosen file's full path; nothing when the operator cancelled.
    virtual std::optional<QString> chooseOpenFile(const FileRequest&) { return std::nullopt; }
    virtual std::optional<QString> chooseSaveFile(const FileRequest&) { return std::nullopt; }

    // The printer for the reports, kept by the caller for later documents; nothing when the
    // operator cancelled.
    virtual std::shared_ptr<PrintTarget> choosePrinter() { return nullptr; }

    // Long work: begin, any number of steps, end. The program shows a progress window once the
    // work has lasted about a second. total is -1 when unknown.
    virtual void beginProgress(const QString& title) { (void)title; }
    virtual void progress(const QString& text, long long done, long long total)
    {
        (void)text;
        (void)done;
        (void)total;
    }
    virtual void endProgress() {}

    // A statement has run for a while: the program shows "Waiting for the database server"
    // with Cancel until endServerWait. serverWaitTick is called about every 100 ms meanwhile,
    // keeps that window alive and returns true once the operator has pressed Cancel.
    virtual void beginServerWait() {}
    virtual bool serverWaitTick() { return false; }
    virtual void endServerWait() {}

    static Operator& current();
    // Installs the operator for the program (not owned); nullptr restores the default.
    static void install(Operator* op);
    // The operator installed; nullptr while the default answers.
    static Operator* installed();
};

// What a failed command says: what was not done, when known, and on the next line the reason
// in the server's or the system's words.
QString FailureText(const QString& notDone, const QString& reason);

// The busy pointer for a scope. Busy pointers do not nest: the end of any guard shows the
// normal pointer again. A routine whose pointer turns busy only part of the way through (one
// ShowBusyCursor per table of a restore) holds a guard made with FromLaterOn: the pointer stays
// as it is until the routine makes it busy, and is normal again when the scope ends.
class BusyPointer {
public:
    enum Start { Now, FromLaterOn };
    explicit BusyPointer(Start start = Now)
    {
        if (start == Now)
            Operator::current().setBusy(true);
    }
    ~BusyPointer() { Operator::current().setBusy(false); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

// A progress report for a scope; it ends however the scope is left.
class ProgressScope {
public:
    explicit ProgressScope(const QString& title) { Operator::current().beginProgress(title); }
    ~ProgressScope() { Operator::current().endProgress(); }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
    void step(const QString& text, long long done, long long total = -1)
    {
        Operator::current().progress(text, done, total);
    }
};
