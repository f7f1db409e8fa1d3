// Reaching the program's database on first and later starts: the ladder of attempts, the
// creation of "Kavenor" and its tables, what is noted in the configuration store, and an
// unreachable server. Uses the fixed database name, so it never runs beside the other
// programs that do.

#include "app/Main.h"
#include "data/Bootstrap.h"
#include "data/ConfigStore.h"
#include "forms/SQLDatabaseSettings.h"
#include "tests/support/LossyProxy.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestServer.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test starts with no "Kavenor" database and a temporary configuration directory set up for
// the test server; every role made through createRole is dropped again in TearDown.
class BootstrapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Dropping first means a database left by an earlier run cannot turn a first start into a
        // later one.
        DropDatabaseIfExists(ProgramDatabaseName);
        ASSERT_TRUE(configDir.isValid());
        // "TEST" alone holds no argument beginning "IP", so ServerOverride leaves the test
        // server's address in place.
        SetProgramArguments({QStringLiteral("TEST")});
        UseConfigurationForTestServer(configDir.path());
    }
    void TearDown() override
    {
        DropDatabaseIfExists(ProgramDatabaseName);
        // Roles go after the database because PostgreSQL refuses to drop a role that still owns a
        // database, which the cases below set up.
        for (const QString& role : roles)
            ExecOnServer("DROP ROLE IF EXISTS " + SqlIdentifier(role));
        ResetConfigurationStore();
    }
    // Records the name for TearDown and drops any role of that name left behind, so a failed run
    // does not make CREATE ROLE fail. kind is placed as written between LOGIN and PASSWORD. The
    // password goes through SqlLiteral, so quotes and backslashes survive.
    void createRole(const QString& name, const QString& password, const QString& kind = "SUPERUSER")
    {
        roles << name;
        ExecOnServer("DROP ROLE IF EXISTS " + SqlIdentifier(name));
        ExecOnServer("CREATE ROLE " + SqlIdentifier(name) + " LOGIN " + kind + " PASSWORD " +
                     SqlLiteral(password));
    }
    // One start of the program's creation step; the attempt that connected, 0 when none did.
    int start(TfmMain& main)
    {
        // Resetting the store and reading it again before each call lets one test act out separate
        // starts. Each start then sees only what earlier starts left in the configuration
        // directory.
        ResetConfigurationStore();
        ProbeConfigurationStore();
        ReadStartupConfiguration();
        int attempt = 0;
        // ConnectDatabase fills attempt with the rung of the ladder that connected. On failure the
        // database is not prepared and 0 is returned.
        if (ConnectDatabase(main.PgConnection1, ProgramDatabaseName, &attempt) != ConnectOutcome::OK)
            return 0;
        // The attempt number is passed on: the fourth-attempt test shows that it decides what is
        // written back as the password.
        PrepareProgramDatabase(main.PgConnection1, attempt);
        return attempt;
    }

    QTemporaryDir configDir;
    QStringList roles;
    ScriptedOperator op;
};

// One row of information_schema.columns. length is empty for columns that have no character
// maximum, such as text, integer and jsonb.
struct ColumnRow {
    QString table, column, type;
    QString length;
    bool operator==(const ColumnRow&) const = default;
};

// Opens a connection of its own to the program database. The ORDER BY makes the comparison check
// column order within each table, not only which columns exist.
std::vector<ColumnRow> programColumns()
{
    PgConnection c;
    ConnectToTestServer(c, ProgramDatabaseName);
    const PgResultSet r = c.exec(
        "SELECT table_name, column_name, data_type, character_maximum_length FROM information_schema.columns "
        "WHERE table_schema = 'public' ORDER BY table_name, ordinal_position");
    std::vector<ColumnRow> out;
    for (const PgRow& row : r.rows)
        out.push_back({*row[0], *row[1], *row[2], row[3].value_or(QString())});
    return out;
}

TEST_F(BootstrapTest, FirstStartCreatesTheDatabaseItsFourTablesAndTheTrainingRequirements)
{
    TfmMain main;
    ASSERT_TRUE(main.FormCreate());
    EXPECT_EQ(main.PgConnection1.database(), ProgramDatabaseName);
    EXPECT_EQ(ReadConfigValue("SQLDatabaseName"), ProgramDatabaseName);
    // Even the first start, which finds no database, leaves FallbackPassword1 in the store rather
    // than the test server's configured password.
    EXPECT_EQ(ReadConfigValue("SQLPassword"), FallbackPassword1());
    EXPECT_EQ(
        main.tbNames.sql(),
        R"(SELECT * from "Names" WHERE ("Name" >= '') AND ("Name" <= 'zzzzzzzzzzzzzzzzz') ORDER BY "Name")");
    EXPECT_EQ(CurrentMode, ProgramMode::User);

    const QString v = QStringLiteral("character varying");
    // Listed in the same order as programColumns' ORDER BY: table name, then ordinal position.
    // Lengths are text because the query returns them as strings.
    const std::vector<ColumnRow> expected = {
        {"Attendance", "Date", v, "8"},
        {"Attendance", "Name", v, "30"},
        {"Attendance", "Given Name", v, "25"},
        {"Attendance", "Member No", v, "10"},
        {"Attendance", "Group", v, "200"},
        {"Attendance", "Competent", v, "1"},
        {"Attendance", "Role", v, "5"},
        {"Attendance", "Non Scheduled", v, "1"},
        {"Attendance", "Venue", v, "50"},
        {"Change History", "Entry", "bigint", ""},
        {"Change History", "When", "timestamp with time zone", ""},
        {"Change History", "Login", "text", ""},
        {"Change History", "Operator", "text", ""},
        {"Change History", "Table", "text", ""},
        {"Change History", "Kind", "text", ""},
        {"Change History", "Note", "text", ""},
        {"Change History", "Rows Before", "bigint", ""},
        {"Change History", "Rows After", "bigint", ""},
        {"Change History", "Removed", "jsonb", ""},
        {"Change History", "Added", "jsonb", ""},
        {"Change History", "Hash", "text", ""},
        {"Combo Boxes", "Type", v, "25"},
        {"Combo Boxes", "Data", v, "200"},
        {"Names", "Name", v, "30"},
        {"Names", "Given Name", v, "25"},
        {"Names", "Member No", v, "10"},
        {"Names", "Training Group", v, "25"},
        {"Names", "On Leave", v, "1"},
        {"Names", "Status", v, "10"},
        {"Qualifications", "Name", v, "30"},
        {"Qualifications", "Given Name", v, "25"},
        {"Qualifications", "Member No", v, "10"},
        {"Qualifications", "Qualification", v, "100"},
        {"Qualifications", "Assessor", v, "30"},
        {"Qualifications", "Date Assessed", v, "8"},
        {"Qualifications", "Competent", v, "1"},
        {"Qualifications", "Notes", "text", ""},
        {"Qualifications", "Attended", v, "1"},
        {"Qualifications", "Certificate Received", v, "8"},
        {"Qualifications", "Confirmed in RMS", v, "1"},
        {"Training Requirements", "Group", v, "200"},
        {"Training Requirements", "Times", "integer", ""},
        {"Training Requirements", "Months", "integer", ""},
        {"Training Requirements", "Training Group", v, "25"},
    };
    EXPECT_EQ(programColumns(), expected);
    // Both indexes on "Attendance" are checked by their full definitions, so a change in column
    // order within "Attendance Member" fails here.
    EXPECT_EQ(
        Rows(main.PgConnection1,
             "SELECT indexdef FROM pg_indexes WHERE tablename = 'Attendance' ORDER BY indexname"),
        (QStringList{
            R"(CREATE INDEX "Attendance Date" ON public."Attendance" USING btree ("Date"))",
            R"(CREATE INDEX "Attendance Member" ON public."Attendance" USING btree ("Member No", "Date"))"}));
    // The five tables' changes are recorded from the first.
    EXPECT_EQ(Rows(main.PgConnection1,
                   "SELECT tgrelid::regclass::text, count(*) FROM pg_trigger WHERE tgname LIKE "
                   "'kavenor_history%' GROUP BY 1 ORDER BY 1"),
              QStringList({"\"Attendance\"|4", "\"Combo Boxes\"|4", "\"Names\"|4", "\"Qualifications\"|4",
                           "\"Training Requirements\"|4"}));
    // The scripted operator collects every message the program shows; a first start must show
    // none.
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
}

TEST_F(BootstrapTest, LaterStartsOpenTheProgramDatabaseAtOnceAndAStoreResetFindsItAgain)
{
    {
        TfmMain first;
        // Each TfmMain sits in its own scope, so its connection is closed before the next start.
        ASSERT_EQ(start(first), 1);
    }
    {
        TfmMain second;
        EXPECT_EQ(start(second), 1);
        EXPECT_EQ(second.PgConnection1.database(), ProgramDatabaseName);
    }
    // The store loses its values: the defaults name "postgres", and the program moves on.
    WriteConfigValue("SQLDatabaseName", QString());
    TfmMain third;
    // Connecting with the defaults still counts as the first attempt. The program then switches to
    // "Kavenor" and writes that name back to the store.
    EXPECT_EQ(start(third), 1);
    EXPECT_EQ(third.PgConnection1.database(), ProgramDatabaseName);
    EXPECT_EQ(ReadConfigValue("SQLDatabaseName"), ProgramDatabaseName);
}

TEST_F(BootstrapTest, ALaterStartCreatesTheTrainingRequirementsWhereTheyAreMissing)
{
    {
        TfmMain first;
        ASSERT_EQ(start(first), 1);
        // The table is dropped through the program's own connection while the first start is still
        // alive.
        first.PgConnection1.execute(R"(DROP TABLE "Training Requirements")");
    }
    TfmMain second;
    EXPECT_EQ(start(second), 1);
    EXPECT_EQ(Rows(second.PgConnection1, R"(SELECT to_regclass('"Training Requirements"') IS NOT NULL)"),
              QStringList{"t"});
    // Its rows went with the table, which the change history does not record: the operator is
    // told so once, and the new table's changes are recorded again.
    ASSERT_EQ(op.messages.size(), 1) << op.messages.join('|').toStdString();
    EXPECT_TRUE(op.messages[0].startsWith("The change history was not kept for \"Training Requirements\""))
        << op.messages[0].toStdString();
    // 'O' is PostgreSQL's tgenabled mark for an enabled trigger; all four on the new table must be
    // enabled.
    EXPECT_EQ(Rows(second.PgConnection1,
                   "SELECT count(*) FROM pg_trigger WHERE tgname LIKE 'kavenor_history%' "
                   "AND tgrelid = '\"Training Requirements\"'::regclass AND tgenabled = 'O'"),
              QStringList{"4"});
}

// A start asks whether "Kavenor" exists (by its exact name) and sends CREATE DATABASE only when it
// does not: a login that may not create databases leaves no error in the server's log at every
// start. What the program sent passes through a relay that keeps it.
TEST_F(BootstrapTest, CreateDatabaseIsSentOnlyWhenTheExactNameIsMissing)
{
    // existing is the database present before the start and configured is the stored name.
    // superuser picks the kind of login, and createSent says whether CREATE DATABASE must appear
    // in the relayed traffic.
    const struct {
        const char* what;
        const char* existing;   // the database on the server before the start
        const char* configured; // SQLDatabaseName
        bool superuser;
        bool createSent;
    } cases[] = {
        {"a later start as a login that may not create databases", "Kavenor", "Kavenor", false, false},
        {"a reset store as that login", "Kavenor", "postgres", false, false},
        {"a later start as a superuser", "Kavenor", "Kavenor", true, false},
        {"a database of another letter case only", "kavenor", "postgres", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both names are dropped at the top of every case, so no case inherits another's database.
        DropDatabaseIfExists(ProgramDatabaseName);
        DropDatabaseIfExists("kavenor");
        const QString login = c.superuser ? "kv_creator" : "kv_owner";
        // NOCREATEDB makes the server refuse CREATE DATABASE from this login. The test therefore
        // shows that the start succeeds without ever asking.
        createRole(login, "owner's secret", c.superuser ? "SUPERUSER" : "NOCREATEDB NOCREATEROLE");
        ExecOnServer(QStringLiteral("CREATE DATABASE %1 OWNER %2")
                         .arg(SqlIdentifier(c.existing), SqlIdentifier(login)));
        LossyProxy relay;
        WriteConfigValue("SQLConnection", "127.0.0.1");
        WriteConfigValue("SQLPort", QString::number(relay.port()));
        WriteConfigValue("SQLUserName", login);
        WriteConfigValue("SQLPassword", "owner's secret");
        WriteConfigValue("SQLDatabaseName", c.configured);
        {
            TfmMain main;
            EXPECT_EQ(start(main), 1);
            EXPECT_EQ(main.PgConnection1.database(), ProgramDatabaseName);
            EXPECT_EQ(Rows(main.PgConnection1, R"(SELECT to_regclass('"Names"') IS NOT NULL)"),
                      QStringList{"t"});
        }
        // Checked after main's scope has closed, so everything the start sent is already in the
        // relay's record.
        EXPECT_EQ(relay.sent().contains("CREATE DATABASE"), c.createSent);
        EXPECT_EQ(ReadConfigValue("SQLDatabaseName"), ProgramDatabaseName);
        DropDatabaseIfExists("kavenor");
    }
}

// The configured password is wrong and the second rung, SQLFallbackPassword1, connects. Reaching
// the database that way does not overwrite the stored password.
TEST_F(BootstrapTest, WrongConfiguredPasswordReachesTheDatabaseThroughTheFallbackSetting)
{
    createRole("kv_fallback_user", "fallback secret");
    ExecOnServer("CREATE DATABASE \"Kavenor\"");
    WriteConfigValue("SQLUserName", "kv_fallback_user");
    WriteConfigValue("SQLPassword", "wrong");
    WriteConfigValue("SQLFallbackPassword1", "fallback secret");
    TfmMain main;
    EXPECT_EQ(start(main), 2);
    EXPECT_EQ(main.PgConnection1.database(), ProgramDatabaseName);
    EXPECT_EQ(ReadConfigValue("SQLPassword"), QStringLiteral("wrong")); // nothing written
}

TEST_F(BootstrapTest, CustomPasswordThatWorksIsKept)
{
    // Quotes, a comma and a backslash test that the stored password reaches the server unaltered.
    createRole("kv_custom_user", "my own pass, with 'quotes' \\ too");
    WriteConfigValue("SQLUserName", "kv_custom_user");
    WriteConfigValue("SQLPassword", "my own pass, with 'quotes' \\ too");
    TfmMain main;
    EXPECT_EQ(start(main), 1);
    EXPECT_EQ(ReadConfigValue("SQLPassword"), QStringLiteral("my own pass, with 'quotes' \\ too"));
    TfmMain again;
    // The kept password still connects on the first attempt of a later start.
    EXPECT_EQ(start(again), 1);
}

// The role accepts only FallbackPassword2, so the ladder connects on its fourth attempt.
// FallbackPassword1 is then stored, and the next start connects on its third attempt.
TEST_F(BootstrapTest, DatabaseCreatedByTheFourthAttemptLeavesTheDefaultPassword)
{
    createRole("kv_second_user", FallbackPassword2());
    WriteConfigValue("SQLUserName", "kv_second_user");
    WriteConfigValue("SQLPassword", "wrong");
    TfmMain main;
    EXPECT_EQ(start(main), 4);
    EXPECT_EQ(ReadConfigValue("SQLPassword"), FallbackPassword1());
    TfmMain next;
    EXPECT_EQ(start(next), 3);
}

TEST_F(BootstrapTest, UnreachableServerShowsTheMessageAndTheSettingsDialogAndEnds)
{
    // Listening and closing again yields a local port that nothing listens on, so the connection
    // is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    WriteConfigValue("SQLConnection", "127.0.0.1");
    WriteConfigValue("SQLPort", QString::number(closedPort));

    QString shownText;
    QString shownTitle;
    bool settingsShown = false;
    // The handler for the settings dialog is installed before OK is clicked, because that click
    // leads straight into the next modal window.
    WhenModalShows([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        shownText = box->text();
        shownTitle = box->windowTitle();
        // The error box offers OK only.
        EXPECT_EQ(box->buttons().size(), 1);
        WhenModalShows([&](QWidget* s) {
            settingsShown = qobject_cast<TfmSQLDatabaseSettings*>(s) != nullptr;
            s->close();
        });
        box->button(QMessageBox::Ok)->click();
    });
    TfmMain main;
    // FormCreate returns false and leaves the connection closed once the settings dialog is
    // dismissed.
    EXPECT_FALSE(main.FormCreate());
    EXPECT_FALSE(main.PgConnection1.isOpen());
    EXPECT_TRUE(settingsShown);
    EXPECT_EQ(shownText, ConnectionErrorMessage());
    EXPECT_EQ(shownTitle, QStringLiteral("Error"));

    // The message is checked line by line: eighteen lines, the help reference and the contact
    // line, and an indent of exactly two spaces on five of the lines.
    const QStringList lines = shownText.split('\n');
    ASSERT_EQ(lines.size(), 18);
    EXPECT_EQ(lines[2],
              QStringLiteral("- For detailed information refer to PostgreSQL Help.html (desktop icon or "
                             "in C:\\program Files\\Zelvar Systems\\.....)"));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("lowest level. ")));
    for (int i : {7, 8, 9, 10, 14})
        EXPECT_TRUE(lines[i].startsWith("  ") && !lines[i].startsWith("   ")) << i;
    EXPECT_TRUE(lines[17].startsWith("If you continue to get this message email Zelvar Systems "));
    EXPECT_TRUE(lines[17].endsWith(" for assistance."));

    // A separate connection confirms that the failed start created no "Kavenor" database.
    PgConnection check;
    ConnectToTestServer(check);
    EXPECT_TRUE(check.exec("SELECT 1 FROM pg_database WHERE datname = 'Kavenor'").rows.empty());
}

TEST(ServerOverride, ArgumentsOneToThreeThatContainIP)
{
    // Each case checks that only the first three arguments are looked at and that the "IP" match
    // is case-sensitive. The result is the argument from its third character on, at most 18
    // characters ("SKIPX1" gives "IPX1"), and a later match wins ({"IPA", "x", "IPB"} gives "B").
    const struct {
        QStringList args;
        std::optional<QString> server;
    } cases[] = {
        {{"IP192.168.1.20"}, "192.168.1.20"},
        {{"TEST", "IP10.0.0.5"}, "10.0.0.5"},
        {{"TEST", "IP10.1.2.3"}, "10.1.2.3"},
        {{"SKIPX1"}, "IPX1"},
        {{"IPA", "x", "IPB"}, "B"},
        {{"a", "b", "c", "IP10.9.9.9"}, std::nullopt},
        {{"ip10.0.0.1"}, std::nullopt},
        {{"IP1234567890123456789012"}, "123456789012345678"},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServerOverride(c.args), c.server) << c.args.join(' ').toStdString();
}

TEST(ServerOverride, AppliedToTheSettingsForThisRunOnly)
{
    QTemporaryDir dir;
    // KAVENOR_CONFIG_DIR points the store at a temporary directory, so the stored "localhost" is
    // the default.
    qputenv("KAVENOR_CONFIG_DIR", dir.path().toLocal8Bit());
    ResetConfigurationStore();
    ProbeConfigurationStore();
    ReadStartupConfiguration();
    SetProgramArguments({"TEST", "IP10.0.0.5"});
    // The override changes ConnectionSettings for this run only; SQLConnection in the store stays
    // as it was.
    ApplyServerOverride();
    EXPECT_EQ(ConnectionSettings.server, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(ReadConfigValue("SQLConnection"), QStringLiteral("localhost"));
    // Clearing the arguments and the store keeps the override from reaching later tests.
    SetProgramArguments({});
    ResetConfigurationStore();
}

TEST(ServerOverride, PortTextThatIsNoWholeNumberGivesTheDefaultPort)
{
    // Text that is not wholly digits, including a decimal or an empty string, falls back to 5432.
    EXPECT_EQ(PortFromText("54x2"), 5432);
    EXPECT_EQ(PortFromText(""), 5432);
    EXPECT_EQ(PortFromText("6543"), 6543);
    EXPECT_EQ(PortFromText("5.5"), 5432);
}

} // namespace
