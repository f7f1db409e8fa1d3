// The backup on leaving: one file per table and view in the chosen folder, its lines and
// value forms, the failures that leave earlier files as they were.

#include "data/Backup.h"
#include "data/ConfigStore.h"
#include "data/PgQuery.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestHelpers.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test starts on an empty public schema with a configuration folder of its own. The base
// class's connection exists before the members, so query can be built on it and BackupTables reads
// through the same session.
class BackupTest : public SuiteDatabaseTest {
protected:
    static void SetUpTestSuite() { createDatabase(QStringLiteral("backup")); }
    void SetUp() override
    {
        SuiteDatabaseTest::SetUp();
        // The variable is set before the reset and the probe, so the store is probed at this
        // test's temporary folder and ReadConfigValue sees only what the backup writes there.
        qputenv("KAVENOR_CONFIG_DIR", config.path().toLocal8Bit());
        ResetConfigurationStore();
        ProbeConfigurationStore();
        // CASCADE removes every table and view that earlier tests left in public, so files() shows
        // only what the current test creates.
        connection.execute(QStringLiteral("DROP SCHEMA public CASCADE; CREATE SCHEMA public"));
    }
    // Resetting here keeps the next test from using a store probed at a folder that is removed
    // along with this fixture.
    void TearDown() override { ResetConfigurationStore(); }

    // Runs the backup with the save dialog answered by the file name (nothing: cancelled).
    void backup(const std::optional<QString>& chosen, const QLocale& locale = QLocale::c())
    {
        // The scripted operator answers the next file dialog from this queue, and std::nullopt
        // stands for cancel. Every backup in these tests uses tab as the delimiter.
        op.fileAnswers.push_back(chosen);
        BackupTables(connection, query, QLatin1Char('\t'), locale);
    }
    QString file(const QString& name) const { return folder.filePath(name); }
    // Hidden files are listed too, so a leftover dot or temporary file from a failed write would
    // show up in the comparisons.
    QStringList files() const
    {
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir config;
    QTemporaryDir folder;
    ScriptedOperator op;
    PgQuery query{connection};
};

TEST_F(BackupTest, EveryTableAndViewGoesToAFileOfItsOwnInTheChosenFolder)
{
    connection.execute(QStringLiteral(
        R"(CREATE TABLE "Combo Boxes"("Type" Character varying(25),"Data" character varying(200));
           INSERT INTO "Combo Boxes" VALUES ('Group', 'Ropes'), ('Venue', 'Hall');
           CREATE VIEW "Groups" AS SELECT "Data" FROM "Combo Boxes" WHERE "Type" = 'Group';
           CREATE TABLE parted (a integer, b character varying(5)) PARTITION BY RANGE (a);
           CREATE TABLE parted_low PARTITION OF parted FOR VALUES FROM (0) TO (10);
           INSERT INTO parted VALUES (1, 'one');
           CREATE SEQUENCE not_a_table;
           CREATE SCHEMA other; CREATE TABLE other.hidden (a integer);)"));
    // Only the tables and views of public become files. The sequence and other.hidden get none, as
    // the list checked below shows.
    backup(file(QStringLiteral("Backup All.bak")));

    ASSERT_EQ(op.fileRequests.size(), 1);
    EXPECT_TRUE(op.fileRequestIsSave.front());
    EXPECT_EQ(op.fileRequests.front().filter, "Backup Files (*.bak)");
    EXPECT_EQ(op.fileRequests.front().proposedName, "Backup All.bak");
    EXPECT_TRUE(op.fileRequests.front().promptOverwrite);
    EXPECT_EQ(ReadConfigValue(QStringLiteral("BackupDataPath")), file(QStringLiteral("Backup All.bak")));
    // The chosen file itself is not written; partitions count as tables.
    EXPECT_EQ(files(), QStringList({"Combo Boxes.bak", "Groups.bak", "parted.bak", "parted_low.bak"}));
    // A file has the column names, each followed by the delimiter, then the type codes joined by
    // the delimiter with none at the end, then one line per row ending in the delimiter. Every
    // line ends in CRLF, and the two varchar lengths give the codes 25 and 200.
    EXPECT_EQ(readBytes(file(QStringLiteral("Combo Boxes.bak"))),
              QByteArray("Type\tData\t\r\n25\t200\r\nGroup\tRopes\t\r\nVenue\tHall\t\r\n"));
    EXPECT_EQ(readBytes(file(QStringLiteral("Groups.bak"))), QByteArray("Data\t\r\n200\r\nRopes\t\r\n"));
    // parted's integer column has an empty code, so its codes line starts with the delimiter:
    // "\t5".
    EXPECT_EQ(readBytes(file(QStringLiteral("parted.bak"))), QByteArray("a\tb\t\r\n\t5\r\n1\tone\t\r\n"));
    EXPECT_TRUE(op.messages.isEmpty());
    // The busy state is switched on once and off once around the whole run. Progress is shown for
    // every table, the partition included, and is ended once.
    EXPECT_EQ(op.busyCalls, QList<bool>({true, false}));
    EXPECT_TRUE(op.progressSteps.contains("parted_low"));
    EXPECT_EQ(op.progressEnds, 1);
}

TEST_F(BackupTest, ValuesAreWrittenInTheirFormsWithMarksForTabsAndLineBreaks)
{
    connection.execute(QStringLiteral(
        R"(CREATE TABLE v (t character varying(40), m text, b boolean, n numeric(30,10), r double precision,
                           d date, i integer, s timestamp, u character varying);
           INSERT INTO v VALUES (E'a\tb\r\nc', E'line1\r\nline2\ttab', true, 1234.5000000000, 0.5, '2024-01-05',
                                 -7, '2024-01-05 10:30:00', 'ünï 😀');
           INSERT INTO v VALUES (NULL, '', false, -0.25, 1e300, NULL, NULL, NULL, NULL);)"));
    // text gives M, boolean B, numeric and double precision N, and date D. integer, timestamp and
    // a varchar with no length give empty codes, so the codes line holds nine codes and eight
    // delimiters.
    const QByteArray header("t\tm\tb\tn\tr\td\ti\ts\tu\t\r\n40\tM\tB\tN\tN\tD\t\t\t\r\n");
    struct Case {
        const char* locale;
        QByteArray row1;
        QByteArray row2;
    };
    // In each row a tab becomes \x01 and CRLF becomes \x03\x02. Numbers and dates take the
    // locale's separator and short date form with a four-digit year, while booleans and timestamps
    // are the same in both locales. NULL and the empty string both give an empty field.
    const Case cases[] = {
        {"en_US",
         "a\x01"
         "b\x03\x02"
         "c\tline1\x03\x02line2\x01tab\tTrue\t1234.5\t0.5\t1/5/2024\t-7\t2024-01-05 "
         "10:30:00\t\xC3\xBCn\xC3\xAF \xF0\x9F\x98\x80\t\r\n",
         "\t\tFalse\t-0.25\t1e+300\t\t\t\t\t\r\n"},
        {"de_DE",
         "a\x01"
         "b\x03\x02"
         "c\tline1\x03\x02line2\x01tab\tTrue\t1234,5\t0,5\t05.01.2024\t-7\t2024-01-05 "
         "10:30:00\t\xC3\xBCn\xC3\xAF \xF0\x9F\x98\x80\t\r\n",
         "\t\tFalse\t-0,25\t1e+300\t\t\t\t\t\r\n"},
    };
    for (const Case& c : cases) {
        // Each pass overwrites v.bak, so every comparison sees only the current locale's output.
        backup(file(QStringLiteral("x.bak")), QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(readBytes(file(QStringLiteral("v.bak"))), header + c.row1 + c.row2) << c.locale;
    }
}

TEST_F(BackupTest, AnEmptyTableGivesTwoLinesAndOneColumnOneDelimiter)
{
    connection.execute(
        QStringLiteral("CREATE TABLE empty (a character varying(3), b text); "
                       "CREATE TABLE one (\"Only\" character varying(30)); INSERT INTO one VALUES ('x')"));
    backup(file(QStringLiteral("anything.bak")));
    // With no rows the file still holds its names line and its codes line. The last code, M here,
    // ends the codes line with no delimiter after it.
    EXPECT_EQ(readBytes(file(QStringLiteral("empty.bak"))), QByteArray("a\tb\t\r\n3\tM\r\n"));
    EXPECT_EQ(readBytes(file(QStringLiteral("one.bak"))), QByteArray("Only\t\r\n30\r\nx\t\r\n"));
    // The file that was picked in the dialog is never created, even when no file of that name
    // existed before.
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("anything.bak"))));
}

TEST_F(BackupTest, ACancelledDialogWritesNothingNotEvenTheFileName)
{
    connection.execute(QStringLiteral("CREATE TABLE t (a integer)"));
    backup(std::nullopt);
    EXPECT_TRUE(files().isEmpty());
    // A cancelled dialog leaves BackupDataPath empty and never turns the busy state on, so
    // cancelling stops the run before any table is read.
    EXPECT_EQ(ReadConfigValue(QStringLiteral("BackupDataPath")), "");
    EXPECT_TRUE(op.busyCalls.isEmpty());
}

TEST_F(BackupTest, AFileNameThatCannotBeNotedStopsBeforeAnyTable)
{
    connection.execute(QStringLiteral("CREATE TABLE t (a integer)"));
    // With the store reset and not probed, noting the chosen path throws ConfigError. The empty
    // folder shows that the throw comes before any table is written.
    ResetConfigurationStore();
    EXPECT_THROW(backup(file(QStringLiteral("Backup All.bak"))), ConfigError);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(BackupTest, AnExistingBackupIsReplacedWithoutAQuestion)
{
    connection.execute(
        QStringLiteral("CREATE TABLE t (a character varying(3)); INSERT INTO t VALUES ('new')"));
    // The old content is longer than the new, so a write that did not truncate would keep its tail
    // and fail the byte comparison.
    writeBytes(file(QStringLiteral("t.bak")), "old content that is longer than the new one\r\n");
    backup(file(QStringLiteral("Backup All.bak")));
    EXPECT_EQ(readBytes(file(QStringLiteral("t.bak"))), QByteArray("a\t\r\n3\r\nnew\t\r\n"));
    EXPECT_TRUE(op.questions.isEmpty());
    EXPECT_EQ(files(), QStringList({"t.bak"}));
}

TEST_F(BackupTest, AFailingTableKeepsItsPreviousFileAndTheOthersAreWritten)
{
    connection.execute(QStringLiteral(
        R"(CREATE TABLE a (x integer); INSERT INTO a VALUES (1);
           CREATE TABLE "a/b" (x integer);
           CREATE TABLE "../x" (x integer);
           CREATE VIEW broken AS SELECT 1 / (x - 1) AS y FROM a;
           CREATE TABLE z (x integer); INSERT INTO z VALUES (2);)"));
    // This earlier file must survive. The view fails while it runs, because a's row x = 1 makes x
    // - 1 zero and the division fails.
    const QByteArray previous("x\t\r\n\r\nearlier\t\r\n");
    writeBytes(file(QStringLiteral("broken.bak")), previous);
    backup(file(QStringLiteral("Backup All.bak")));
    // Each failure is reported once, with the table's name as it stands. The names that hold a
    // slash fail too, and no file appears outside the folder, as the check on ../x.bak shows.
    EXPECT_EQ(op.messages, QStringList({"Failed to Backup Table: ../x", "Failed to Backup Table: a/b",
                                        "Failed to Backup Table: broken"}));
    EXPECT_EQ(readBytes(file(QStringLiteral("broken.bak"))), previous);
    EXPECT_EQ(files(), QStringList({"a.bak", "broken.bak", "z.bak"}));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("../x.bak"))));
    // z comes after the failing names and is still written, so one table's failure does not stop
    // the run.
    EXPECT_EQ(readBytes(file(QStringLiteral("z.bak"))), QByteArray("x\t\r\n\r\n2\t\r\n"));
}

// A child process that may write no more than limit bytes per file backs the table up; the
// parent then looks at what is left in the folder.
int BackupUnderFileSizeLimit(const QString& database, const QString& folder, rlim_t limit)
{
    // The limit and a possible failing exit stay in the child process. The child opens a
    // connection of its own instead of using the parent's session.
    const pid_t child = fork();
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child, so BackupTable sees the failure and throws.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{limit, limit};
        // The soft and hard limits are both set to limit; RLIM_INFINITY lifts the cap.
        setrlimit(RLIMIT_FSIZE, &small);
        int status = 0;
        try {
            PgConnection own;
            ConnectToTestServer(own, database);
            PgQuery q(own);
            BackupTable(own, q, SchemaTable{QStringLiteral("big")}, folder, QLatin1Char('\t'), QLocale::c());
        } catch (const std::exception&) {
            status = 3;
        }
        // Exit code 3 means an exception was thrown and 0 means the backup finished. _exit skips
        // the atexit handlers and static destructors that the child inherited from the parent.
        _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Returns -1 when the child did not exit normally, for example when a signal killed it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(BackupTest, ABackupThatCannotFinishItsFileLeavesThePreviousFileAsItWas)
{
    connection.execute(
        QStringLiteral("CREATE TABLE big (a integer, b text); "
                       "INSERT INTO big SELECT g, repeat('x', 100) FROM generate_series(1, 20000) g"));
    // The earlier file is 10 bytes of header plus 1000 rows of 12 bytes, about 12 KB, so it is
    // easy to tell apart from a new or partial file.
    const QByteArray previous = "a\tb\t\r\n\tM\r\n" + QByteArray("1\tearlier\t\r\n").repeated(1000);
    writeBytes(file(QStringLiteral("big.bak")), previous);
    // Each of the 20000 rows takes a little over 100 bytes, about 2 MB in all and far past 256
    // KiB. The child fails, and big.bak must stay byte for byte with nothing left beside it.
    EXPECT_EQ(BackupUnderFileSizeLimit(db->name(), folder.path(), 256 * 1024), 3);
    EXPECT_EQ(readBytes(file(QStringLiteral("big.bak"))), previous);
    EXPECT_EQ(files(), QStringList({"big.bak"}));
    // Without the limit the same child writes the whole file.
    EXPECT_EQ(BackupUnderFileSizeLimit(db->name(), folder.path(), RLIM_INFINITY), 0);
    EXPECT_GT(readBytes(file(QStringLiteral("big.bak"))).size(), 2'000'000);
    EXPECT_EQ(files(), QStringList({"big.bak"}));
}

} // namespace
