// The indexes of `Attendance` on a database that exists already: each created when the
// catalogue shows it missing, left alone when it is there, and any failure (no table, a table
// others hold locked, no rights) ignored without a change.

#include "data/Bootstrap.h"
#include "tests/support/DatabaseFixtures.h"

#include <gtest/gtest.h>

namespace {

const QStringList Both{"Attendance Date", "Attendance Member"};

class AttendanceIndexTest : public SuiteDatabaseTest {
protected:
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kv_attendanceindex")); }
    void SetUp() override
    {
        SuiteDatabaseTest::SetUp();
        RecreateProgramTables(connection);
    }
    QStringList indexes()
    {
        return Rows(connection, "SELECT indexname FROM pg_indexes WHERE tablename = 'Attendance' ORDER BY 1");
    }
};

TEST_F(AttendanceIndexTest, MissingIndexesAreCreatedAndPresentOnesLeftAlone)
{
    connection.execute(R"(INSERT INTO "Attendance" ("Date", "Name") VALUES ('20240101', 'Brown'))");
    ASSERT_TRUE(indexes().isEmpty());
    EnsureAttendanceIndexes(connection);
    EXPECT_EQ(indexes(), Both);
    EnsureAttendanceIndexes(connection);
    EXPECT_EQ(indexes(), Both);
    // A database that has the days' index from an earlier version gets the members' one.
    connection.execute(R"(DROP INDEX "Attendance Member")");
    EnsureAttendanceIndexes(connection);
    EXPECT_EQ(indexes(), Both);
    EXPECT_EQ(CountRows(connection, "Attendance"), 1);
    EXPECT_FALSE(connection.inTransaction());
}

TEST_F(AttendanceIndexTest, NoTableIsIgnored)
{
    connection.execute(R"(DROP TABLE "Attendance")");
    EXPECT_NO_THROW(EnsureAttendanceIndexes(connection));
    EXPECT_FALSE(connection.inTransaction());
    EXPECT_EQ(Rows(connection, "SELECT 1"), QStringList{"1"});
}

TEST_F(AttendanceIndexTest, TableLockedByAnotherSessionIsLeftWithoutTheIndex)
{
    PgConnection other;
    db->connect(other);
    other.begin();
    other.execute(R"(LOCK TABLE "Attendance" IN ROW EXCLUSIVE MODE)");
    EXPECT_NO_THROW(EnsureAttendanceIndexes(connection));
    other.rollback();
    EXPECT_TRUE(indexes().isEmpty());
    // The next start, with the table free, gets it.
    EnsureAttendanceIndexes(connection);
    EXPECT_EQ(indexes(), Both);
}

TEST_F(AttendanceIndexTest, UserWithoutRightsOnTheTableIsIgnored)
{
    connection.execute("DROP ROLE IF EXISTS kv_index_reader");
    connection.execute("CREATE ROLE kv_index_reader");
    connection.execute(R"(GRANT SELECT ON "Attendance" TO kv_index_reader)");
    connection.execute("SET ROLE kv_index_reader");
    EXPECT_NO_THROW(EnsureAttendanceIndexes(connection));
    connection.execute("RESET ROLE");
    EXPECT_TRUE(indexes().isEmpty());
    connection.execute(R"(DROP OWNED BY kv_index_reader)");
    connection.execute("DROP ROLE kv_index_reader");
}

} // namespace
