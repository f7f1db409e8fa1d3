// The progress window of long work under a real window manager: a message shown during a restore
// or a backup takes the keyboard whether it comes before the progress window is due or after it
// shows, the progress window stays away while the message is up, and an operator who takes three
// seconds to answer with Enter sees the work go on and end.

#include "data/Backup.h"
#include "data/ConfigStore.h"
#include "data/PgQuery.h"
#include "data/Restore.h"
#include "forms/DialogOperator.h"
#include "forms/ErrorMess.h"
#include "forms/Fonts.h"
#include "tests/support/RealDisplay.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The program's own dialogs for messages and progress; the question and the file choice, which
// come before the work, are answered here.
class TestOperator final : public Operator {
public:
    explicit TestOperator(QString file) : m_file(std::move(file)) { Operator::install(this); }
    ~TestOperator() override { Operator::install(nullptr); }
    TestOperator(const TestOperator&) = delete;
    TestOperator& operator=(const TestOperator&) = delete;

    void showMessage(const QString& text) override
    {
        messages << text;
        m_dialogs.showMessage(text);
    }
    bool ask(const QString&, const QString&) override { return true; }
    void setBusy(bool busy) override { m_dialogs.setBusy(busy); }
    std::optional<QString> chooseOpenFile(const FileRequest&) override { return m_file; }
    std::optional<QString> chooseSaveFile(const FileRequest&) override { return m_file; }
    void beginProgress(const QString& title) override { m_dialogs.beginProgress(title); }
    void progress(const QString& text, long long done, long long total) override
    {
        // The table named slowly takes long enough for the progress window to be due.
        if (text == slowTable && done == 0)
            QThread::msleep(1500);
        m_dialogs.progress(text, done, total);
    }
    void endProgress() override { m_dialogs.endProgress(); }

    QString slowTable;
    QStringList messages;

private:
    DialogOperator m_dialogs;
    QString m_file;
};

template <typename Window> Window* Visible()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(w); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// The progress windows and messages shown and hidden, in order, and whether a progress window
// was shown while a message was up.
class WindowJournal final : public QObject {
public:
    WindowJournal() { qApp->installEventFilter(this); }
    ~WindowJournal() override { qApp->removeEventFilter(this); }
    WindowJournal(const WindowJournal&) = delete;
    WindowJournal& operator=(const WindowJournal&) = delete;

    QStringList events;
    bool progressOverMessage = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool show = event->type() == QEvent::Show;
        if ((!show && event->type() != QEvent::Hide) || event->spontaneous())
            return false;
        const bool progress = qobject_cast<QProgressDialog*>(watched) != nullptr;
        if (!progress && !qobject_cast<TfmErrorMess*>(watched))
            return false;
        events << QString::fromLatin1(progress ? "progress" : "message") +
                      (show ? QStringLiteral(" shown") : QStringLiteral(" hidden"));
        if (progress && show && Visible<TfmErrorMess>())
            progressOverMessage = true;
        return false;
    }
};

// What the operator saw while the message was up, and how it went away.
struct Answered {
    bool messageShown = false;
    bool progressVisibleWithMessage = false;
    bool messageOnScreen = false;
    bool messageActive = false;
    bool closedByEnter = false;
    QStringList events;
    bool progressOverMessage = false;
};

// Runs work; the first message it shows is answered as an operator who reads it for three
// seconds would, with Enter on whatever has the keyboard.
Answered AnswerWithEnterAfterThreeSeconds(const std::function<void()>& work)
{
    Answered answered;
    WindowJournal journal;
    bool pressed = false;
    QElapsedTimer shownFor;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TfmErrorMess* message = Visible<TfmErrorMess>();
        if (!message || pressed) {
            if (message && shownFor.elapsed() > 6000) {
                // Stuck under the progress window: freed here so that the test can end.
                message->btOK->click();
            }
            return;
        }
        if (!answered.messageShown) {
            answered.messageShown = true;
            shownFor.start();
        }
        answered.progressVisibleWithMessage =
            answered.progressVisibleWithMessage || Visible<QProgressDialog>();
        if (shownFor.elapsed() < 3000)
            return;
        answered.messageOnScreen = ShownOnScreen(message);
        answered.messageActive = QApplication::activeWindow() == message;
        pressed = true;
        EXPECT_TRUE(Drive({QStringLiteral("key"), QStringLiteral("Return")}));
        QTest::qWait(500);
        answered.closedByEnter = !message->isVisible();
    });
    poll.start();
    work();
    answered.events = journal.events;
    answered.progressOverMessage = journal.progressOverMessage;
    return answered;
}

void ExpectAnsweredAndTheWorkWentOn(const Answered& answered, bool progressBeforeMessage)
{
    const std::string events = answered.events.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(answered.messageShown);
    EXPECT_FALSE(answered.progressVisibleWithMessage) << "the progress window stands over the message";
    EXPECT_FALSE(answered.progressOverMessage) << events;
    EXPECT_TRUE(answered.messageOnScreen) << "the message is covered or not drawn";
    EXPECT_TRUE(answered.messageActive) << "the message does not have the keyboard";
    EXPECT_TRUE(answered.closedByEnter) << "Enter did not answer the message";
    // Before the message, the progress window shows once the work has lasted a second.
    const qsizetype progress = answered.events.indexOf(QStringLiteral("progress shown"));
    EXPECT_EQ(progress >= 0 && progress < answered.events.indexOf(QStringLiteral("message shown")),
              progressBeforeMessage)
        << events;
    EXPECT_EQ(Visible<QProgressDialog>(), nullptr) << "the progress window stays after the work";
}

class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallFontSubstitutes();
        db = std::make_unique<ScratchDatabase>(QStringLiteral("progresswindow"));
        db->connect(connection);
    }
    void TearDown() override
    {
        query.close();
        connection.close();
        db.reset();
    }

    std::unique_ptr<ScratchDatabase> db;
    PgConnection connection;
    PgQuery query{connection};
    QTemporaryDir folder;
};

// One table's file is missing, said at once or after the other table's long first step.
const struct {
    const char* name;
    const char* failing; // the table that gives the message
    const char* done;    // the table the work goes on with
    const char* slow;    // the table whose first step lasts long enough for the progress window
} MessageCases[] = {
    {"a message before the progress window is due", "a", "b", ""},
    {"a message after the progress window showed", "b", "a", "a"},
};

TEST_F(ProgressWindowTest, AMessageDuringARestoreIsAnsweredWithEnterAfterThreeSeconds)
{
    if (!OnRealDisplay(
            QStringLiteral("ProgressWindowTest.AMessageDuringARestoreIsAnsweredWithEnterAfterThreeSeconds")))
        return;
    connection.execute(QStringLiteral("CREATE TABLE a (x character varying(10)); CREATE TABLE b (x character "
                                      "varying(10))"));
    for (const auto& c : MessageCases) {
        SCOPED_TRACE(c.name);
        const QString failing = QString::fromLatin1(c.failing);
        const QString done = QString::fromLatin1(c.done);
        QFile::remove(folder.filePath(failing + QStringLiteral(".bak")));
        writeBytes(folder.filePath(done + QStringLiteral(".bak")), "x\t\r\n10\r\nrestored\t\r\n");
        connection.execute(QStringLiteral("DELETE FROM a; DELETE FROM b"));
        TestOperator op(folder.filePath(QStringLiteral("All.bak")));
        op.slowTable = QString::fromLatin1(c.slow);

        const Answered answered = AnswerWithEnterAfterThreeSeconds(
            [&] { EXPECT_TRUE(RestoreTables(connection, query, QLocale::c())); });

        ExpectAnsweredAndTheWorkWentOn(answered, *c.slow != '\0');
        EXPECT_EQ(op.messages, QStringList{folder.filePath(failing + QStringLiteral(".bak Not Found"))});
        EXPECT_EQ(Rows(connection, QStringLiteral("SELECT x FROM ") + done), QStringList{"restored"});
    }
}

TEST_F(ProgressWindowTest, AMessageDuringABackupIsAnsweredWithEnterAfterThreeSeconds)
{
    if (!OnRealDisplay(
            QStringLiteral("ProgressWindowTest.AMessageDuringABackupIsAnsweredWithEnterAfterThreeSeconds")))
        return;
    QTemporaryDir config;
    qputenv("KAVENOR_CONFIG_DIR", config.path().toUtf8());
    ResetConfigurationStore();
    ProbeConfigurationStore();
    for (const auto& c : MessageCases) {
        SCOPED_TRACE(c.name);
        // A name that cannot name a file fails its table.
        const QString failing = QString::fromLatin1(c.failing) + QStringLiteral("/x");
        const QString done = QString::fromLatin1(c.done);
        connection.execute(QStringLiteral("DROP TABLE IF EXISTS a, b, \"a/x\", \"b/x\"; CREATE TABLE ") +
                           SqlIdentifier(failing) + QStringLiteral(" (x text); CREATE TABLE ") +
                           SqlIdentifier(done) + QStringLiteral(" (x text); INSERT INTO ") +
                           SqlIdentifier(done) + QStringLiteral(" VALUES ('backed up')"));
        QFile::remove(folder.filePath(done + QStringLiteral(".bak")));
        TestOperator op(folder.filePath(QStringLiteral("Backup All.bak")));
        op.slowTable = QString::fromLatin1(c.slow);

        const Answered answered = AnswerWithEnterAfterThreeSeconds(
            [&] { BackupTables(connection, query, QLatin1Char('\t'), QLocale::c()); });

        ExpectAnsweredAndTheWorkWentOn(answered, *c.slow != '\0');
        EXPECT_EQ(op.messages, QStringList{QStringLiteral("Failed to Backup Table: ") + failing});
        EXPECT_EQ(readBytes(folder.filePath(done + QStringLiteral(".bak"))), "x\t\r\nM\r\nbacked up\t\r\n");
    }
    ResetConfigurationStore();
    qunsetenv("KAVENOR_CONFIG_DIR");
}

} // namespace
