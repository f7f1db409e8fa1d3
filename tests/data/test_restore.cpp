// The restore: round trips through the backup, the choice of what to restore, and the cases
// of creating, extending and emptying tables.

#include "data/Backup.h"
#include "data/ConfigStore.h"
#include "tests/support/RestoreFixture.h"

#include <QDir>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// Each test gets its own configuration directory, and the configuration store is reset around it.
class RestoreTest : public RestoreFixture {
protected:
    void SetUp() override
    {
        RestoreFixture::SetUp();
        // The variable is set first, so the reset and probe that follow run with this test's
        // temporary directory.
        qputenv("KAVENOR_CONFIG_DIR", config.path().toLocal8Bit());
        ResetConfigurationStore();
        ProbeConfigurationStore();
    }
    void TearDown() override
    {
        RestoreFixture::TearDown();
        // The store is reset again after the fixture's teardown, so its state does not reach the
        // next test.
        ResetConfigurationStore();
    }
    // Fills the four program tables with awkward values, and adds a Values table with numeric,
    // boolean, date, integer and serial columns.
    void seedProgramData(PgConnection& c)
    {
        CreateProgramTables(c);
        // Values like O''Neill, E'Tab\there', Line\r\nBreak, 'Zoë 😀', the two identical Long rows,
        // '\N', 'a\b', the NULL group and 'Hall, North' test quoting, escapes, Unicode, duplicates
        // and delimiter characters; E'' strings interpret backslash escapes, while plain strings
        // keep '\N' and 'a\b' literal.
        c.execute(QStringLiteral(
            R"(INSERT INTO "Names" VALUES ('O''Neill', 'Ann', '10001', 'Red, Blue', ''),
                                          (E'Tab\there', E'Line\r\nBreak', '10002', NULL, 'Y'),
                                          ('Élise', 'Zoë 😀', '', 'Grün', NULL),
                                          ('Long', 'Abcdefghijklmnopqrstuvwxy', '10003', 'Red', ''),
                                          ('Long', 'Abcdefghijklmnopqrstuvwxy', '10003', 'Red', ''),
                                          ('"Quoted"', 'a\b', '\N', E'x\ny', '');
               INSERT INTO "Attendance" VALUES ('20240105', 'O''Neill', 'Ann', '10001', 'Ropes', 'Y', 'TA', NULL, 'Hall');
               INSERT INTO "Qualifications" ("Name", "Notes", "Competent") VALUES
                   ('Élise', E'first line\r\nsecond\tline\nthird', 'Y'), ('Empty', '', NULL);
               INSERT INTO "Combo Boxes" VALUES ('Group', 'Ropes'), ('Venue', 'Hall, North');
               CREATE TABLE "Values" (n numeric(30,10), b boolean, d date, i integer, serial serial);
               INSERT INTO "Values" (n, b, d, i) VALUES (12345678901234567890.1234567891, true, '2024-02-29', 7),
                                                        (-0.5, false, '2024-12-31', NULL),
                                                        (NULL, NULL, NULL, -3);)"));
    }
    // Queues "Backup All.bak" as the answer to the file dialog, so every table is backed up; any
    // message fails the test at once.
    void backupTo(PgConnection& c, const QLocale& locale)
    {
        PgQuery q(c);
        op.fileAnswers.push_back(file(QStringLiteral("Backup All.bak")));
        BackupTables(c, q, QLatin1Char('\t'), locale);
        ASSERT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    }
    // The four program tables; the Values table is added to this list where it is expected to be
    // restored.
    const QStringList programTables{"Attendance", "Combo Boxes", "Names", "Qualifications"};
    QTemporaryDir config;
};

TEST_F(RestoreTest, ABackupRestoresIntoANewDatabaseAndIntoTheExistingTables)
{
    // Runs once per locale, so the numbers and dates written by the backup are read back under the
    // same locale, including de_DE's decimal comma.
    for (const char* localeName : {"en_US", "de_DE"}) {
        SCOPED_TRACE(localeName);
        const QLocale locale{QString::fromLatin1(localeName)};
        // Each locale starts from an empty public schema.
        connection.execute(QStringLiteral("DROP SCHEMA public CASCADE; CREATE SCHEMA public"));
        seedProgramData(connection);
        std::map<QString, std::vector<PgRow>> before;
        for (const QString& t : programTables + QStringList{"Values"})
            before[t] = SortedRows(connection, t, true);
        backupTo(connection, locale);

        // (a) A database the program has just created, with its four empty tables.
        ScratchDatabase fresh(QStringLiteral("restore_fresh"));
        PgConnection freshConnection;
        fresh.connect(freshConnection);
        CreateProgramTables(freshConnection);
        PgQuery freshQuery(freshConnection);
        // Answers yes to the question and picks All.bak, which restores every program table at
        // once.
        op.answers.push_back(true);
        op.fileAnswers.push_back(file(QStringLiteral("All.bak")));
        EXPECT_TRUE(RestoreTables(freshConnection, freshQuery, locale));
        EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
        for (const QString& t : programTables)
            EXPECT_EQ(SortedRows(freshConnection, t), before[t]) << t.toStdString();
        // A table the database does not list is not restored in this mode.
        EXPECT_EQ(freshConnection.exec(QStringLiteral("SELECT to_regclass('\"Values\"')")).rows[0][0],
                  std::nullopt);

        // (b) The existing tables, changed since the backup.
        connection.execute(QStringLiteral(R"(DELETE FROM "Names" WHERE "Name" = 'Long';
                                             INSERT INTO "Combo Boxes" VALUES ('Group', 'Added later');
                                             UPDATE "Values" SET b = NOT b)"));
        // The deleted Long rows come back, the added combo row disappears and the flipped booleans
        // return, so restoring replaces the current contents.
        EXPECT_TRUE(restoreAll(locale));
        EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
        for (const QString& t : programTables + QStringList{"Values"})
            EXPECT_EQ(SortedRows(connection, t), before[t]) << t.toStdString();
        // Null text comes back as empty text, and only that differs.
        EXPECT_EQ(
            CountRows(connection, QStringLiteral("Names"), QStringLiteral("\"Training Group\" IS NULL")), 0);
        EXPECT_EQ(CountRows(connection, QStringLiteral("Names"), QStringLiteral("\"Training Group\" = ''")),
                  1);
        // An integer NULL stays NULL, so only text NULLs come back as empty text.
        EXPECT_EQ(CountRows(connection, QStringLiteral("Values"), QStringLiteral("i IS NULL")), 1);
        // The 30-digit numeric and the leap day survive exactly under both locales.
        EXPECT_EQ(Rows(connection, QStringLiteral("SELECT n::text, d::text FROM \"Values\" ORDER BY serial"))
                      .first(),
                  "12345678901234567890.1234567891|2024-02-29");

        // (c) Each file on its own into a database without tables creates its table.
        ScratchDatabase empty(QStringLiteral("restore_empty"));
        PgConnection emptyConnection;
        empty.connect(emptyConnection);
        PgQuery emptyQuery(emptyConnection);
        // Each table needs its own question answer and file answer, because each restore of a
        // single file asks both again.
        for (const QString& t : programTables + QStringList{"Values"}) {
            op.answers.push_back(true);
            op.fileAnswers.push_back(file(t + QStringLiteral(".bak")));
            EXPECT_TRUE(RestoreTables(emptyConnection, emptyQuery, locale)) << t.toStdString();
        }
        EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
        for (const QString& t : programTables) {
            EXPECT_EQ(ColumnNames(emptyConnection, t), ColumnNames(connection, t)) << t.toStdString();
            EXPECT_EQ(SortedRows(emptyConnection, t), before[t]) << t.toStdString();
        }
        // The integer column has an empty type code: it and every column after it are not created.
        EXPECT_EQ(ColumnNames(emptyConnection, QStringLiteral("Values")), QStringList({"n", "b", "d"}));
        // Ordered by n: -0.5, then the large value, then the all-NULL row last, since PostgreSQL
        // sorts NULLs last in ascending order.
        EXPECT_EQ(Rows(emptyConnection,
                       QStringLiteral("SELECT n::text, b::text, d::text FROM \"Values\" ORDER BY n")),
                  QStringList({"-0.5|false|2024-12-31", "12345678901234567890.1234567891|true|2024-02-29",
                               "NULL|NULL|NULL"}));
        // A login that may not act as postgres (the program's own) is refused the owner statement,
        // which is ignored: the table stays its own.
        const TestServer& server = TestServer::get();
        EXPECT_EQ(Rows(emptyConnection,
                       QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = 'Names'")),
                  QStringList({server.asRole() ? server.user : QStringLiteral("postgres")}));
        freshConnection.close();
        emptyConnection.close();
    }
}

TEST_F(RestoreTest, TheQuestionAndTheDialogComeFirstAndCancelEndsEverything)
{
    op.answers.push_back(false);
    // Declining the question returns false before any file dialog is shown.
    EXPECT_FALSE(RestoreTables(connection, query, QLocale::c()));
    ASSERT_EQ(op.questions.size(), 1);
    EXPECT_EQ(
        op.questions.front(),
        "This will Restore Data from a BAK backup file(s)\nData in the Selected Table(s) will be DELETED");
    EXPECT_EQ(op.codes.front(), "OC");
    EXPECT_TRUE(op.fileRequests.isEmpty());

    op.answers.push_back(true);
    // Answering yes but cancelling the dialog also returns false.
    op.fileAnswers.push_back(std::nullopt);
    EXPECT_FALSE(RestoreTables(connection, query, QLocale::c()));
    ASSERT_EQ(op.fileRequests.size(), 1);
    EXPECT_FALSE(op.fileRequestIsSave.front());
    EXPECT_EQ(op.fileRequests.front().proposedName, "All.bak");
    EXPECT_EQ(op.fileRequests.front().filter, "Backup Files (*.bak)");
    // The dialog opens files rather than saving them, proposes All.bak with the .bak filter, and
    // accepts a name with no file behind it.
    EXPECT_TRUE(op.fileRequests.front().acceptMissing);
    // Cancelling before any work means the busy state is never switched on.
    EXPECT_FALSE(op.busyCalls.contains(true));
    EXPECT_FALSE(op.busy);
}

TEST_F(RestoreTest, OnlyExactlyAllBakMeansEveryTable)
{
    connection.execute(QStringLiteral("CREATE TABLE t (a character varying(10))"));
    // A .bak file holds column names on the first line, a descriptor for each column on the
    // second, and one line per row; each value ends in a tab and each line in CRLF.
    write(QStringLiteral("t.bak"), "a\t\r\n10\r\nfrom t\t\r\n");
    write(QStringLiteral("all.bak"), "a\t\r\n5\r\nsmall\t\r\n");
    // Lowercase all.bak is a single-file restore, which goes into a table named "all" after the
    // file.
    EXPECT_TRUE(restore(file(QStringLiteral("all.bak"))));
    // Single-file mode: the table is named after the file.
    EXPECT_EQ(Rows(connection, QStringLiteral("SELECT a FROM \"all\"")), QStringList({"small"}));
    EXPECT_EQ(CountRows(connection, QStringLiteral("t")), 0);
    // Restoring with All.bak fills t from t.bak and leaves "all" holding "small".
    EXPECT_TRUE(restoreAll());
    EXPECT_EQ(Rows(connection, QStringLiteral("SELECT a FROM t")), QStringList({"from t"}));
    EXPECT_EQ(Rows(connection, QStringLiteral("SELECT a FROM \"all\"")), QStringList({"small"}));
    EXPECT_FALSE(op.busy);
    // The busy state is switched off at the end of the restore.
    EXPECT_EQ(op.busyCalls.last(), false);
}

TEST_F(RestoreTest, AMissingFileIsReportedAndEndsOnlyTheSingleFileRestore)
{
    connection.execute(
        QStringLiteral("CREATE TABLE a (x character varying(5)); CREATE TABLE b (x character varying(5)); "
                       "CREATE TABLE c (x character varying(5)); INSERT INTO b VALUES ('kept')"));
    write(QStringLiteral("a.bak"), "x\t\r\n5\r\nA\t\r\n");
    write(QStringLiteral("c.bak"), "x\t\r\n5\r\nC\t\r\n");
    // The missing b.bak only produces a message: a and c are restored, and b keeps its row.
    EXPECT_TRUE(restoreAll());
    EXPECT_EQ(op.messages, QStringList({file(QStringLiteral("b.bak")) + " Not Found"}));
    EXPECT_EQ(Rows(connection,
                   QStringLiteral("SELECT x FROM a UNION ALL SELECT x FROM b UNION ALL SELECT x FROM c")),
              QStringList({"A", "kept", "C"}));

    op.messages.clear();
    // In single-file mode, a missing file ends the restore and returns false.
    EXPECT_FALSE(restore(file(QStringLiteral("none.bak"))));
    EXPECT_EQ(op.messages, QStringList({file(QStringLiteral("none.bak")) + " Not Found"}));
}

// One row of the table-driven test below: SQL run first, the bytes of t.bak, a query, its expected
// rows, and the expected messages.
struct EdgeCase {
    const char* name;
    const char* setup;   // SQL run first
    QByteArray contents; // of t.bak
    const char* rows;    // SELECT whose rows are expected
    QStringList expected;
    QStringList messages;
};

TEST_F(RestoreTest, TheEdgeCasesOfTheFileAndTheTable)
{
    // Traces: comma-delimited turns the \x02 inside "y\x02z" into a newline; the gained-columns
    // case keeps z=1 with NULLs and adds the new row with z NULL, which sorts last; lowercase
    // "true" is not accepted as a boolean; "four", "abc", 31.02.2024 and 1.5 make the four unread
    // values, while "abc   " fits varchar(3) because PostgreSQL drops the trailing spaces; the
    // serial rows "x" and blank take the defaults 1 and 2 in file order.
    const EdgeCase cases[] = {
        {"two lines create an empty table",
         "",
         "a\tb\t\r\n3\tM\r\n",
         "SELECT count(*) || ' ' || "
         "(SELECT string_agg(attname, ',' ORDER BY attnum) FROM pg_attribute WHERE attrelid = 't'::regclass "
         "AND attnum > 0) FROM t",
         {"0 a,b"},
         {}},
        {"one column", "", "Only\t\r\n30\r\nx\t\r\n", "SELECT \"Only\" FROM t", {"x"}, {}},
        {"comma-delimited",
         "",
         "a,b,\r\n10,M\r\nx,y\x02z,\r\n",
         "SELECT a || '|' || b FROM t",
         {"x|y\nz"},
         {}},
        {"an existing table is emptied at its first column",
         "CREATE TABLE t (a character varying(5), b text); INSERT INTO t VALUES ('old', 'old')",
         "a\tb\t\r\n5\tM\r\nnew\tnew\t\r\n",
         "SELECT a || b FROM t",
         {"newnew"},
         {}},
        {"a table without the file's columns gains them and keeps its rows",
         "CREATE TABLE t (z integer); INSERT INTO t VALUES (1)",
         "a\tb\t\r\n5\tN\r\nnew\t2.5\t\r\n",
         "SELECT coalesce(z::text, '-') || coalesce(a, '-') || coalesce(b::text, '-') FROM t ORDER BY z",
         {"1--", "-new2.5"},
         {}},
        {"a later column missing is not added and its values are skipped",
         "CREATE TABLE t (a character varying(5)); INSERT INTO t VALUES ('old')",
         "a\tb\t\r\n5\tM\r\nnew\tlost\t\r\n",
         "SELECT a || (SELECT count(*) FROM pg_attribute WHERE attrelid = 't'::regclass AND attnum > 0) FROM "
         "t",
         {"new1"},
         {}},
        {"an empty data line adds no row",
         "",
         "a\t\r\n5\r\none\t\r\n\r\ntwo\t\r\n",
         "SELECT a FROM t ORDER BY a",
         {"one", "two"},
         {}},
        {"a boolean must be True or False",
         "",
         "a\tb\t\r\n5\tB\r\nx\ttrue\t\r\ny\tTrue\t\r\nz\tFalse\t\r\n",
         "SELECT a || coalesce(b::text, '-') FROM t ORDER BY a",
         {"x-", "ytrue", "zfalse"},
         {"1 value of t could not be read and was left unset"}},
        {"a Windows-1252 file", "", "Name\t\r\n30\r\nRen\xE9\t\r\n", "SELECT \"Name\" FROM t", {"René"}, {}},
        {"values the column cannot take are left unset",
         "CREATE TABLE t (v character varying(3), n numeric, d date, i integer, f real DEFAULT 9)",
         "v\tn\td\ti\tf\t\r\n3\tN\tD\t\tN\r\nfour\tabc\t31.02.2024\t1.5\t\t\r\nabc   \t\t\t\t2\t\r\n",
         "SELECT coalesce(v, '-') || coalesce(n::text, '-') || coalesce(d::text, '-') || coalesce(i::text, "
         "'-') || "
         "coalesce(f::text, '-') FROM t ORDER BY v",
         {"abc---2", "-----"},
         {"4 values of t could not be read and were left unset"}},
        {"a serial column takes whole numbers and its default otherwise",
         "",
         "serial\tname\t\r\n\t10\r\n7\tseven\t\r\nx\tdefault\t\r\n\tblank\t\r\n",
         "SELECT name || serial FROM t ORDER BY name",
         {"blank2", "default1", "seven7"},
         {"1 value of t could not be read and was left unset"}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without t, so a case's setup alone decides whether the table already
        // exists.
        connection.execute(QStringLiteral("DROP TABLE IF EXISTS t"));
        // Checks the first character, so setup runs only when it is not empty.
        if (*c.setup)
            connection.execute(QString::fromUtf8(c.setup));
        op.messages.clear();
        write(QStringLiteral("t.bak"), c.contents);
        EXPECT_TRUE(restore(file(QStringLiteral("t.bak"))));
        EXPECT_EQ(Rows(connection, QString::fromUtf8(c.rows)), c.expected);
        EXPECT_EQ(op.messages, c.messages);
    }
}

TEST_F(RestoreTest, DatesAndNumbersAreReadUnderTheLocale)
{
    write(QStringLiteral("t.bak"), "d\tn\t\r\nD\tN\r\n05.01.2024\t-1234,5\t\r\n05.01.24\t1e+3\t\r\n");
    // Under de_DE, 05.01.2024 and 05.01.24 are both read as 5 January 2024, -1234,5 uses the
    // decimal comma, and 1e+3 becomes 1000.
    EXPECT_TRUE(restore(file(QStringLiteral("t.bak")), QLocale(QStringLiteral("de_DE"))));
    EXPECT_EQ(Rows(connection, QStringLiteral("SELECT d::text || ' ' || n::text FROM t ORDER BY n")),
              QStringList({"2024-01-05 -1234.5", "2024-01-05 1000"}));
}

TEST_F(RestoreTest, TheStockTableGetsIdentifiersAndItsKey)
{
    connection.execute(
        QStringLiteral(R"(CREATE TABLE "Stock" ("ID" character varying(36), "Product" character varying(20),
                                                               CONSTRAINT "Product_Unique" UNIQUE ("Product"));)"));
    write(QStringLiteral("Stock.bak"),
          "ID\tProduct\t\r\n36\t20\r\n\tNails\t\r\n\tNails\t\r\nABC\tScrews\t\r\n");
    // Both Nails rows are restored, which the UNIQUE constraint on Product would refuse, so the
    // restore must have replaced it.
    EXPECT_TRUE(restore(file(QStringLiteral("Stock.bak"))));
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    const QStringList ids =
        Rows(connection, QStringLiteral(R"(SELECT "ID" FROM "Stock" ORDER BY "Product", "ID")"));
    ASSERT_EQ(ids.size(), 3);
    // Uppercase hex GUID text in 8-4-4-4-12 groups.
    const QRegularExpression guid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(guid.match(ids[0]).hasMatch()) << ids[0].toStdString();
    EXPECT_TRUE(guid.match(ids[1]).hasMatch()) << ids[1].toStdString();
    EXPECT_NE(ids[0], ids[1]);
    // Ordered by Product then ID, the two Nails rows come first, so ABC, taken from the file as
    // is, is last.
    EXPECT_EQ(ids[2], "ABC");
    EXPECT_EQ(
        Rows(connection,
             QStringLiteral("SELECT conname FROM pg_constraint WHERE conrelid = '\"Stock\"'::regclass")),
        QStringList({"Stock_KEY"}));
    EXPECT_TRUE(guid.match(NewGuidText()).hasMatch());
}

TEST_F(RestoreTest, ANewTableIsGivenToPostgresWhenTheLoginMayDoSo)
{
    // A random suffix keeps the role names from clashing with roles left by other runs.
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString member = QStringLiteral("restore_member_") + suffix;
    const QString stranger = QStringLiteral("restore_stranger_") + suffix;
    const TestServer& s = TestServer::get();
    for (const QString& role : {member, stranger}) {
        connection.execute(
            QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2").arg(role, SqlLiteral(s.password)));
        connection.execute(QStringLiteral("GRANT CREATE ON SCHEMA public TO %1").arg(role));
    }
    // Only member may act as postgres, so only its new table is given to postgres.
    connection.execute(QStringLiteral("GRANT postgres TO %1").arg(member));
    struct Case {
        QString role;
        QString owner;
    };
    // member's table should end up owned by postgres, and stranger's should stay its own.
    for (const Case& c : {Case{member, QStringLiteral("postgres")}, Case{stranger, stranger}}) {
        SCOPED_TRACE(c.role.toStdString());
        PgConnection login;
        login.setServer(s.host);
        login.setPort(s.port);
        login.setUserName(c.role);
        login.setPassword(s.password);
        login.setDatabase(db->name());
        login.open();
        PgQuery loginQuery(login);
        const QString table = QStringLiteral("owned_") + c.role;
        write(table + QStringLiteral(".bak"), "a\t\r\n5\r\nrow\t\r\n");
        op.messages.clear();
        op.answers.push_back(true);
        op.fileAnswers.push_back(file(table + QStringLiteral(".bak")));
        EXPECT_TRUE(RestoreTables(login, loginQuery, QLocale::c()));
        EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
        EXPECT_EQ(Rows(connection, QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = %1")
                                       .arg(SqlLiteral(table))),
                  QStringList({c.owner}));
        EXPECT_EQ(Rows(connection, QStringLiteral("SELECT a FROM ") + SqlIdentifier(table)),
                  QStringList({"row"}));
        login.close();
        // The table is dropped while connected as the test's own login, before its role is dropped
        // below, because a role that owns tables cannot be dropped.
        connection.execute(QStringLiteral("DROP TABLE ") + SqlIdentifier(table));
    }
    for (const QString& role : {member, stranger}) {
        // Revoked first because DROP ROLE fails while the role still holds privileges.
        connection.execute(QStringLiteral("REVOKE CREATE ON SCHEMA public FROM %1").arg(role));
        connection.execute(QStringLiteral("DROP ROLE %1").arg(role));
    }
}

} // namespace
