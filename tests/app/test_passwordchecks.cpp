// The password checks of the main window (before supervisor mode, and at start-up above the
// splash screen before any connection is made) and the main menu's "Setup": the printer scale
// for the next schedule and a restore that refreshes the window. The start-up cases use the
// fixed database name, so this program never runs beside the others that do.

#include "app/MemberList.h"
#include "app/Splash.h"
#include "data/Bootstrap.h"
#include "data/ConfigStore.h"
#include "data/PasswordHash.h"
#include "forms/Setup.h"
#include "reports/ReportEngine.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/PasswordAnswerer.h"
#include "tests/support/PrintTargets.h"
#include "tests/support/TestHelpers.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <optional>

namespace {

// The text shown for each rejected password answer; the tests count how often it appears among the
// recorded messages.
const QString InvalidPassword = QStringLiteral("Invalid Password");

// A configuration store of the test's own.
class OwnStore {
public:
    // The variable is set before the reset and the probe, so the store works in a new temporary
    // folder for this test's lifetime.
    OwnStore()
    {
        qputenv("KAVENOR_CONFIG_DIR", folder.path().toUtf8());
        ResetConfigurationStore();
        ProbeConfigurationStore();
    }
    // The store is reset while the variable still names the temporary folder, then the variable is
    // removed; the folder itself is deleted only after this body, when the member is destroyed.
    ~OwnStore()
    {
        ResetConfigurationStore();
        qunsetenv("KAVENOR_CONFIG_DIR");
    }
    QTemporaryDir folder;
};

// Only the hash of the password is written, under the value name for the given kind; the tests use
// the kinds "Supervisor" and "User".
void StorePassword(const QString& kind, const QString& password)
{
    WriteConfigValue(PasswordValueName(kind), HashPassword(password));
}

class PasswordChecksTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        // The scale is put back to 1.0 before the window opens, so the Setup test can expect the
        // text "1".
        PrinterScaleFactor = 1.0;
        openDatabase(QStringLiteral("kavenor_passwordchecks"));
        openWindow();
        start();
    }
    void TearDown() override
    {
        // The scale and the report engine are restored before the base teardown, so the next test
        // does not see a scale of 2 or a report left over from this one.
        PrinterScaleFactor = 1.0;
        ResetReportEngine();
        MainWindowFixture::TearDown();
    }
    // An unsaved member in panel 1: a reload of the day takes it away.
    void placeUnsaved()
    {
        // The entry goes only into the list widget, not into the database, so a reload of the day
        // empties panel 1 again.
        window->GroupLists[1]->addEntries({new MemberItem("Brown, Alice", "Brown", "Alice")});
    }
    // This is meaningful only when panel 1 held nothing but the entry from placeUnsaved, which is
    // why every case clears the panel afterwards.
    bool reloaded() const { return window->GroupLists[1]->count() == 0; }

    // As a member of the derived fixture, the store is built before gtest calls SetUp, so opening
    // the database and the window already uses the test's own configuration.
    OwnStore store;
    MessageAnswerer messages;
    PasswordAnswerer answerer;
};

// Take "wrong then right": "BOSS" is refused with one "Invalid Password", then "Boss" is accepted.
// That makes two questions, one message, and supervisor mode with a reload.
TEST_F(PasswordChecksTest, SupervisorModeAsksForTheSupervisorPasswordOnlyFromUserMode)
{
    const struct {
        const char* name;
        const char* stored; // nullptr: none set
        std::deque<std::optional<QString>> answers;
        bool supervisor;
        // The number of "Invalid Password" messages the case must produce, one for each refused
        // answer.
        int invalid;
    } cases[] = {
        {"right", "Boss", {QStringLiteral("Boss")}, true, 0},
        {"wrong then right", "Boss", {QStringLiteral("BOSS"), QStringLiteral("Boss")}, true, 1},
        {"cancel", "Boss", {std::nullopt}, false, 0},
        {"wrong then cancel", "Boss", {QStringLiteral("x"), std::nullopt}, false, 1},
        {"none set", nullptr, {}, true, 0},
        {"NIL set", "NIL", {}, true, 0},
    };
    for (const auto& c : cases) {
        // Each case starts in user mode, so the press below has to decide whether to ask for a
        // password.
        window->xpButton9Click();
        // An empty value is written first, so "none set" finds no password and no case sees the
        // value of the case before it.
        WriteConfigValue(QStringLiteral("SupervisorPassword"), QString());
        if (c.stored)
            StorePassword(QStringLiteral("Supervisor"), QString::fromUtf8(c.stored));
        answerer.answers = c.answers;
        answerer.captions.clear();
        messages.texts.clear();
        placeUnsaved();

        // "none set" and "NIL set" queue no answers; the checks below then require zero questions,
        // so both enter supervisor mode without asking.
        window->xpButton8->click();

        EXPECT_EQ(CurrentMode, c.supervisor ? ProgramMode::Supervisor : ProgramMode::User) << c.name;
        EXPECT_EQ(window->palette().color(QPalette::Window),
                  c.supervisor ? QColor(166, 202, 240) : QColor(192, 220, 192))
            << c.name;
        // Only a successful entry reloads the day. After a cancel, the unsaved entry is still in
        // panel 1.
        EXPECT_EQ(reloaded(), c.supervisor) << c.name << ": Cancel reloads nothing";
        // Each queued answer must be taken by exactly one question: the number of captions equals
        // the number of queued answers, and the queue ends empty.
        EXPECT_EQ(answerer.captions.size(), static_cast<qsizetype>(c.answers.size())) << c.name;
        EXPECT_TRUE(answerer.answers.empty()) << c.name;
        for (const QString& caption : answerer.captions)
            EXPECT_EQ(caption, QStringLiteral("Enter Supervisor Password")) << c.name;
        EXPECT_EQ(messages.texts.count(InvalidPassword), c.invalid) << c.name;
        // Together with the count above, this requires that every message shown is an "Invalid
        // Password" message.
        EXPECT_EQ(messages.texts.size(), c.invalid) << c.name;
        // The panel is emptied so the next case's reloaded() check starts from zero entries.
        window->GroupLists[1]->clear();
    }

    // In supervisor mode a press reloads without asking.
    StorePassword(QStringLiteral("Supervisor"), QStringLiteral("Boss"));
    // One right answer is queued so this first press enters supervisor mode; the assertion stops
    // the test if it does not.
    answerer.answers = {QStringLiteral("Boss")};
    window->xpButton8->click();
    ASSERT_EQ(CurrentMode, ProgramMode::Supervisor);
    answerer.captions.clear();
    placeUnsaved();
    window->xpButton8->click();
    EXPECT_TRUE(answerer.captions.isEmpty());
    EXPECT_TRUE(reloaded());
    EXPECT_EQ(CurrentMode, ProgramMode::Supervisor);
    // "User Mode" never asks.
    window->xpButton9->click();
    EXPECT_EQ(CurrentMode, ProgramMode::User);
    EXPECT_TRUE(answerer.captions.isEmpty());
}

TEST_F(PasswordChecksTest, ASupervisorPasswordThatCannotBeReadIsSaidOnceAndKeepsUserMode)
{
    // A stored value the program reports it cannot read; the journal below expects the failure
    // message first.
    WriteConfigValue(QStringLiteral("SupervisorPassword"),
                     QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$cut"));
    // Both answerers write to one shared list, so the order of failures, questions and messages
    // across the two can be checked, each entry prefixed with its kind.
    QStringList journal;
    messages.journal = &journal;
    answerer.journal = &journal;
    const QString told =
        QStringLiteral(
            "failure: The stored supervisor password cannot be read.\nTo set a new one, remove the "
            "line SupervisorPassword from %1 and start Kavenor again.")
            .arg(ConfigurationFilePath());
    const QString question = QStringLiteral("question: Enter Supervisor Password");
    const QString invalid = QStringLiteral("message: ") + InvalidPassword;
    // The reason is the program's own words, shown whole in the error report.
    const ProgramDialogs dialogs;
    // Every press is a request of its own, which says it again.
    for (int press = 0; press < 2; ++press) {
        journal.clear();
        // Three answers are queued: "Boss", an empty string and a cancel. With the stored value
        // unreadable, the first two are both refused, so the journal shows two question and
        // invalid pairs before the cancelled third question.
        answerer.answers = {QStringLiteral("Boss"), QString(), std::nullopt};
        placeUnsaved();
        window->xpButton8->click();
        // The journal was cleared at the start of this press, so the failure at its front was
        // shown again by this press.
        EXPECT_EQ(journal, QStringList({told, question, invalid, question, invalid, question}));
        EXPECT_EQ(CurrentMode, ProgramMode::User);
        EXPECT_FALSE(reloaded());
        window->GroupLists[1]->clear();
    }
}

TEST_F(PasswordChecksTest, SetupStandsBetweenReportAndExit)
{
    QStringList captions;
    for (QAction* a : window->menuBar()->actions())
        captions << a->text();
    const qsizetype setup = captions.indexOf(QStringLiteral("Setup"));
    // An index of at least 1 also rules out -1 for "not found", and it makes setup - 1 a valid
    // index.
    ASSERT_GE(setup, 1);
    EXPECT_EQ(captions[setup - 1], QStringLiteral("Report"));
    EXPECT_EQ(captions[setup + 1], QStringLiteral("Exit"));
    EXPECT_EQ(window->Restore1->objectName(), QStringLiteral("Restore1"));
}

TEST_F(PasswordChecksTest, AScaleSetInSetupTakesEffectForTheNextSchedule)
{
    // Panel 1 is given a group name, so the printed schedule has a group to show.
    window->GroupBoxes[1]->setEditText("Rescue");
    // Setup opens modally in either mode.
    window->xpButton8Click();
    // The handler is registered before the trigger, because the modal Setup form runs inside the
    // trigger call.
    WhenModalShows([](QWidget* w) {
        auto* setup = qobject_cast<TfmSetup*>(w);
        ASSERT_NE(setup, nullptr);
        // The "1" shown comes from the scale of 1.0 set in SetUp.
        EXPECT_EQ(setup->ebPrinterScale->text(), QStringLiteral("1"));
        setup->ebPrinterScale->setText(QStringLiteral("2"));
        setup->close();
    });
    window->Restore1->trigger();
    // Closing the form with "2" changes both the global factor and the stored "PrinterScale"
    // value.
    EXPECT_EQ(PrinterScaleFactor, 2.0);
    EXPECT_EQ(ReadConfigValue(QStringLiteral("PrinterScale")), QStringLiteral("2"));

    auto target = std::make_shared<RecordingPrintTarget>();
    // The queued target answers the print request, so the output is recorded instead of being sent
    // to a printer.
    op.printerAnswers.push_back(target);
    window->Print1Click();
    ASSERT_EQ(target->documents.size(), 1U);
    const RecordedText* title = target->documents[0]->find("Schedule for: 14/06/2025");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->baseline.x(), 4800) << "the position of scale 2";
}

TEST_F(PasswordChecksTest, ARestoreFromSetupRefreshesTheWindowsLists)
{
    QTemporaryDir backups;
    const QString file = backups.filePath(QStringLiteral("Combo Boxes.bak"));
    // A tab-separated backup with a header line and two rows, one of them a "Venue" row for "North
    // Field".
    writeBytes(file, "Type\tData\t\r\n25\t200\r\nVenue\tNorth Field\t\r\n");
    // The table is emptied, so the row count checked afterwards can only come from the restore.
    admin.execute("TRUNCATE \"Combo Boxes\"");
    // The true answers the confirmation question, and the file answer is handed to the file dialog
    // that picks the backup.
    op.answers.push_back(true);
    op.fileAnswers.push_back(file);
    WhenModalShows([](QWidget* w) {
        auto* setup = qobject_cast<TfmSetup*>(w);
        ASSERT_NE(setup, nullptr);
        setup->xpButton1->click();
        setup->close();
    });
    window->Restore1Click();
    EXPECT_EQ(CountRows(admin, QStringLiteral("Combo Boxes"), QStringLiteral("\"Data\" = 'North Field'")), 1);
    // The venue box of panel 1 now lists the restored value, which shows the window's lists were
    // refreshed after the restore.
    EXPECT_TRUE(Entries(window->VenueBoxes[1]).contains(QStringLiteral("North Field")));
}

// The start-up: the main window's creation with the splash screen on the screen.
class StartupCheckTest : public ::testing::Test {
protected:
    // Font substitutes are installed once for the whole suite, before the first splash screen is
    // drawn.
    static void SetUpTestSuite() { InstallFontSubstitutes(); }
    void SetUp() override
    {
        // The program database is dropped, so each test starts as on a new server; TearDown drops
        // it again.
        DropDatabaseIfExists(ProgramDatabaseName);
        // The "TEST" argument is the one test_program.cpp runs with to start without the splash
        // delay.
        SetProgramArguments({QStringLiteral("TEST")});
        const TestServer& s = TestServer::get();
        // The server's address goes into the test's own store, which exists before SetUp because
        // it is a member.
        WriteConfigValue("SQLConnection", s.host);
        WriteConfigValue("SQLPort", QString::number(s.port));
        // The right user password for these tests is "Door5".
        StorePassword(QStringLiteral("User"), QStringLiteral("Door5"));
        SplashScreen = new TSplashScreen;
        SplashScreen->show();
        // Pending events are processed, so the splash is really on screen before the main window
        // is created.
        Settle();
    }
    void TearDown() override
    {
        // Failed start-ups leave the splash in place, so it is released here.
        ReleaseSplashScreen();
        DropDatabaseIfExists(ProgramDatabaseName);
        // CurrentMode is global and is put back to user mode for the next test.
        CurrentMode = ProgramMode::User;
    }
    static bool programDatabaseExists()
    {
        // The query goes through the server connection, because the program database may not exist
        // and could not be connected to.
        PgConnection c;
        ConnectToTestServer(c);
        return !c.exec("SELECT 1 FROM pg_database WHERE datname = 'Kavenor'").rows.empty();
    }

    OwnStore store;
    ScriptedOperator op;
    MessageAnswerer messages;
    PasswordAnswerer answerer;
};

TEST_F(StartupCheckTest, TheRightUserPasswordLetsTheProgramConnect)
{
    answerer.answers = {QStringLiteral("Door5")};
    // The pointer is kept before creation, because a successful creation sets SplashScreen to
    // null.
    TSplashScreen* splash = SplashScreen;
    TfmMain main;
    ASSERT_TRUE(main.FormCreate());
    EXPECT_TRUE(main.PgConnection1.isOpen());
    EXPECT_EQ(main.PgConnection1.database(), ProgramDatabaseName);
    ASSERT_EQ(answerer.captions, QStringList{QStringLiteral("Enter User Password")});
    EXPECT_EQ(answerer.titles, QStringList{QStringLiteral("Password Entry")});
    EXPECT_EQ(answerer.owners, QList<QWidget*>{splash}) << "asked above the splash screen";
    EXPECT_FALSE(answerer.staysOnTop[0]) << "kept above every other program's windows";
    EXPECT_EQ(SplashScreen, nullptr) << "the creation went on to its end";
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST_F(StartupCheckTest, CancelOrAThirdWrongPasswordEndsTheProgramBeforeAnyConnection)
{
    const struct {
        const char* name;
        std::deque<std::optional<QString>> answers;
        int invalid;
    } cases[] = {
        {"cancel", {std::nullopt}, 0},
        {"three wrong", {QStringLiteral("door5"), QStringLiteral("DOOR5"), QString()}, 3},
        {"wrong then cancel", {QStringLiteral("x"), std::nullopt}, 1},
    };
    for (const auto& c : cases) {
        answerer.answers = c.answers;
        messages.texts.clear();
        // Each case creates a new main window, while the splash from SetUp stays shared across all
        // cases.
        TfmMain main;
        EXPECT_FALSE(main.FormCreate()) << c.name;
        EXPECT_TRUE(answerer.answers.empty()) << c.name;
        EXPECT_EQ(messages.texts, QStringList(c.invalid, InvalidPassword)) << c.name;
        EXPECT_FALSE(main.PgConnection1.isOpen()) << c.name;
        EXPECT_FALSE(programDatabaseExists()) << c.name;
        // The stored database name is still "postgres", so start-up never switched to the
        // program's database.
        EXPECT_EQ(ReadConfigValue(QStringLiteral("SQLDatabaseName")), QStringLiteral("postgres")) << c.name;
        // A failed creation leaves the splash alive and visible.
        ASSERT_NE(SplashScreen, nullptr) << c.name;
        EXPECT_TRUE(SplashScreen->isVisible()) << c.name << ": the splash stays until the program ends";
    }
}

TEST_F(StartupCheckTest, AStoredUserPasswordThatCannotBeReadIsSaidAndNoEntryLetsTheProgramOn)
{
    WriteConfigValue(QStringLiteral("UserPassword"), QStringLiteral("$2y$10$notAnArgon2String"));
    QStringList journal;
    messages.journal = &journal;
    answerer.journal = &journal;
    answerer.answers = {QStringLiteral("Door5"), QString(), QStringLiteral("NIL")};
    const ProgramDialogs dialogs;
    TfmMain main;
    EXPECT_FALSE(main.FormCreate());
    const QString question = QStringLiteral("question: Enter User Password");
    const QString invalid = QStringLiteral("message: ") + InvalidPassword;
    EXPECT_EQ(journal, QStringList({QStringLiteral(
                                        "failure: The stored user password cannot be read.\nTo set a new "
                                        "one, remove the line UserPassword from %1 and start Kavenor again.")
                                        .arg(ConfigurationFilePath()),
                                    question, invalid, question, invalid, question, invalid}));
    EXPECT_FALSE(main.PgConnection1.isOpen());
    EXPECT_FALSE(programDatabaseExists());
    // The unreadable value is left as it was, not overwritten.
    EXPECT_EQ(ReadConfigValue(QStringLiteral("UserPassword")), QStringLiteral("$2y$10$notAnArgon2String"));
}

} // namespace
