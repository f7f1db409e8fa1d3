// The table of training requirements below the windows: created when the catalogue shows it
// missing and left alone when present, a failure told once and never fatal (a table that another
// session is creating, no right to create), a second start that creates it meanwhile, and the
// round trip through the backup and the restore with its whole numbers, into the table as it is
// and into a database that lacks it.

#include "data/Backup.h"
#include "data/PgQuery.h"
#include "data/TrainingRequirementsTable.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/RestoreFixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Checks EnsureTrainingRequirementsTable on a real server: against another session holding or
// creating the same table, and under a role that may not create tables. It also checks the round
// trip through BackupTable and the restore. RequirementsTableTest drops the table before each test
// and reads failures from op.messages. RequirementsRoundTripTest fills the table with three rows,
// keeps them sorted in rows and backs the table up to folder before each test. Table is the one
// name shared by the queries, SqlIdentifier and the .bak file name.
const QString Table = QStringLiteral("Training Requirements");

class RequirementsTableTest : public SuiteDatabaseTest {
protected:
    // The database is created once for the whole suite, and every test shares it.
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kv_requirementstable")); }
    void SetUp() override
    {
        SuiteDatabaseTest::SetUp();
        connection.execute("DROP TABLE IF EXISTS " + SqlIdentifier(Table));
    }
    bool exists()
    {
        // to_regclass gives null for a missing name, so the single row reads t exactly when the
        // table exists.
        return Rows(connection, "SELECT to_regclass('\"Training Requirements\"') IS NOT NULL") ==
               QStringList{"t"};
    }

    ScriptedOperator op;
};

TEST_F(RequirementsTableTest, MissingTableIsCreatedAndAPresentOneLeftAlone)
{
    EXPECT_TRUE(EnsureTrainingRequirementsTable(connection));
    ASSERT_TRUE(exists());
    // This pins the created layout. Group is varchar(200), Times and Months are integers, all
    // three are required, and Training Group is an optional varchar(25). coalesce turns the
    // missing length of the integer columns into 0.
    EXPECT_EQ(Rows(connection,
                   "SELECT column_name || ' ' || data_type || ' ' || coalesce(character_maximum_length, 0) "
                   "|| ' ' || is_nullable FROM information_schema.columns WHERE table_name = "
                   "'Training Requirements' ORDER BY ordinal_position"),
              (QStringList{"Group character varying 200 NO", "Times integer 0 NO", "Months integer 0 NO",
                           "Training Group character varying 25 YES"}));
    connection.execute(R"(INSERT INTO "Training Requirements" VALUES ('Rescue', 4, 3, NULL))");
    // A second call on a table that already exists succeeds and leaves the inserted row in place.
    EXPECT_TRUE(EnsureTrainingRequirementsTable(connection));
    EXPECT_EQ(CountRows(connection, Table), 1);
    EXPECT_TRUE(op.messages.isEmpty());
    EXPECT_FALSE(connection.inTransaction());
}

TEST_F(RequirementsTableTest, ATableAnotherSessionIsCreatingIsWaitedForBrieflyAndToldOnce)
{
    PgConnection other;
    db->connect(other);
    other.begin();
    // other holds an uncommitted CREATE TABLE with the same name, so this session's create is
    // blocked behind it.
    other.execute(R"(CREATE TABLE "Training Requirements" (x integer))");
    // The call gives up waiting and fails. It reports once and leaves no transaction open, and
    // after the rollback the table still does not exist.
    EXPECT_FALSE(EnsureTrainingRequirementsTable(connection));
    other.rollback();
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages[0].startsWith("The table \"Training Requirements\" could not be created"))
        << op.messages[0].toStdString();
    EXPECT_FALSE(connection.inTransaction());
    EXPECT_FALSE(exists());
    // The next start, with nothing in the way, makes it.
    EXPECT_TRUE(EnsureTrainingRequirementsTable(connection));
    EXPECT_TRUE(exists());
    // The count stays at 1, so the successful start adds no message.
    EXPECT_EQ(op.messages.size(), 1);
}

TEST_F(RequirementsTableTest, ATableAnotherStartCreatesMeanwhileIsNoFailure)
{
    PgConnection other;
    db->connect(other);
    other.begin();
    // other runs the program's own statement and keeps it uncommitted until the thread below
    // commits after 500 ms.
    other.execute(TrainingRequirementsTableStatement());
    // The other start finishes while this one waits for it.
    std::thread finish([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        other.commit();
    });
    // The call waits past that commit, finds the table present and counts this as success with no
    // message.
    const bool made = EnsureTrainingRequirementsTable(connection);
    finish.join();
    EXPECT_TRUE(made);
    EXPECT_TRUE(exists());
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
}

TEST_F(RequirementsTableTest, AUserWithoutTheRightToCreateIsToldAndNothingChanges)
{
    connection.execute("DROP ROLE IF EXISTS kv_requirements_reader");
    connection.execute("CREATE ROLE kv_requirements_reader");
    // With CREATE revoked from PUBLIC on schema public, the new role cannot create the table
    // there. RESET ROLE must come before DROP ROLE so the session is no longer acting as the role
    // it drops.
    connection.execute("REVOKE CREATE ON SCHEMA public FROM PUBLIC");
    connection.execute("SET ROLE kv_requirements_reader");
    EXPECT_FALSE(EnsureTrainingRequirementsTable(connection));
    connection.execute("RESET ROLE");
    connection.execute("DROP ROLE kv_requirements_reader");
    EXPECT_FALSE(exists());
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages[0].startsWith("The table \"Training Requirements\" could not be created"))
        << op.messages[0].toStdString();
}

class RequirementsRoundTripTest : public RestoreFixture {
protected:
    void SetUp() override
    {
        RestoreFixture::SetUp();
        connection.execute(TrainingRequirementsTableStatement());
        // The three rows are: a group holding a comma and quotes, 2147483647 as the largest
        // integer value, and a training group that is NULL in one row and '' in another.
        connection.execute(R"(INSERT INTO "Training Requirements" VALUES ('Rescue', 4, 3, NULL), )"
                           R"(('Rope Work, "high"', 2147483647, 120, 'Blue'), ('Radio', 1, 1, ''))");
        rows = SortedRows(connection, Table);
        // Writes the backup to folder as "Training Requirements.bak", with a tab delimiter and the
        // C locale.
        BackupTable(connection, query, SchemaTable{Table}, folder.path(), QLatin1Char('\t'), QLocale::c());
    }
    std::vector<PgRow> rows;
};

TEST_F(RequirementsRoundTripTest, RestoredIntoTheTableAsItIs)
{
    // The integer columns get empty size entries, and NULL and '' are both written as an empty
    // field.
    EXPECT_EQ(readBytes(file(Table + ".bak")),
              QByteArray(
                  "Group\tTimes\tMonths\tTraining Group\t\r\n200\t\t\t25\r\n"
                  "Rescue\t4\t3\t\t\r\nRope Work, \"high\"\t2147483647\t120\tBlue\t\r\nRadio\t1\t1\t\t\r\n"));
    // Changing Times first makes it visible that the restore replaces the rows rather than keeping
    // them.
    connection.execute(R"(UPDATE "Training Requirements" SET "Times" = 9)");
    EXPECT_TRUE(restore(file(Table + ".bak")));
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    // The empty field of the training group comes back as null, which means every member as ''
    // did.
    std::vector<PgRow> restored = SortedRows(connection, Table, true);
    std::vector<PgRow> expected = rows;
    for (PgRow& row : expected) {
        if (!row[3])
            row[3] = QString();
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(restored, expected);
}

TEST_F(RequirementsRoundTripTest, RestoredIntoADatabaseThatLacksTheTable)
{
    connection.execute(R"(DROP TABLE "Training Requirements")");
    EXPECT_TRUE(restore(file(Table + ".bak")));
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    // Adding 0 and multiplying by 1 work only if Times and Months came back as numbers. 2147483647
    // must come through whole.
    EXPECT_EQ(Rows(connection, R"(SELECT "Group", "Times" + 0, "Months" * 1 FROM "Training Requirements" )"
                               R"(ORDER BY "Months")"),
              (QStringList{"Radio|1|1", "Rescue|4|3", "Rope Work, \"high\"|2147483647|120"}));
    // It holds its rows to the rules as the program's own table does.
    EXPECT_THROW(connection.execute(R"(INSERT INTO "Training Requirements" VALUES ('Rescue', 0, 3, NULL))"),
                 PgError);
}

TEST_F(RequirementsRoundTripTest, ARowTheTableRefusesIsToldAndTheOthersAreRestored)
{
    // Radio has 0 times and the last row has an empty Group. Each is refused by the table with a
    // message of its own, so only Rescue is restored.
    writeBytes(file(Table + ".bak"), "Group\tTimes\tMonths\tTraining Group\t\r\n200\t\t\t25\r\n"
                                     "Rescue\t4\t3\t\t\r\nRadio\t0\t3\t\t\r\n\t1\t1\t\t\r\n");
    EXPECT_TRUE(restore(file(Table + ".bak")));
    EXPECT_EQ(op.messages.size(), 2) << op.messages.join('|').toStdString();
    EXPECT_EQ(Rows(connection, R"(SELECT "Group", "Times", "Months" FROM "Training Requirements")"),
              QStringList{"Rescue|4|3"});
}

} // namespace
