// COPY in and out through the connection, and savepoints inside a transaction.

#include "data/PgConnection.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/LossyProxy.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Each test starts from an empty table t with an integer column and a text column.
class PgCopyTest : public SuiteDatabaseTest {
protected:
    static void SetUpTestSuite() { createDatabase(QStringLiteral("pgcopy")); }
    void SetUp() override
    {
        SuiteDatabaseTest::SetUp();
        connection.execute(QStringLiteral("DROP TABLE IF EXISTS t; CREATE TABLE t (a integer, b text)"));
    }
    // The reader fills the chunk with all the data on its first call and returns false on the
    // second to end the input; the result is the row count copyIn returns.
    long long copyIn(const QByteArray& data)
    {
        bool given = false;
        return connection.copyIn(QStringLiteral("COPY t (a, b) FROM STDIN"), [&](QByteArray& chunk) {
            if (given)
                return false;
            given = true;
            chunk = data;
            return true;
        });
    }
};

TEST_F(PgCopyTest, RowsGoInAndComeOutInCopyText)
{
    // In COPY text form a tab separates the columns, \N is a null and \t inside a value is an
    // escaped tab.
    EXPECT_EQ(copyIn("1\tone\n2\t\\N\n3\ttab\\there\n"), 3);
    QList<QByteArray> rows;
    const long long n =
        connection.copyOut(QStringLiteral("COPY (SELECT * FROM t ORDER BY a) TO STDOUT"),
                           [&](const char* data, int size) { rows << QByteArray(data, size); });
    EXPECT_EQ(n, 3);
    // Each row arrives in a callback of its own, with its newline.
    EXPECT_EQ(rows, QList<QByteArray>({"1\tone\n", "2\t\\N\n", "3\ttab\\there\n"}));
}

TEST_F(PgCopyTest, ALargeInputGoesInPiecesAndWhole)
{
    // 5 * 1024 * 1024 gives 5242880 characters, handed over as a single chunk.
    QByteArray big(5 * 1024 * 1024, 'x');
    EXPECT_EQ(copyIn("7\t" + big + "\n"), 1);
    // The length read back shows the whole value arrived in one row.
    EXPECT_EQ(Rows(connection, QStringLiteral("SELECT length(b) FROM t")), QStringList({"5242880"}));
}

TEST_F(PgCopyTest, ARefusedCopyThrowsAndLeavesTheConnectionUsable)
{
    // The second line's first column is not an integer, so the server refuses the COPY and neither
    // row remains.
    EXPECT_THROW(copyIn("1\tone\nnot a number\ttwo\n"), PgError);
    EXPECT_EQ(CountRows(connection, QStringLiteral("t")), 0);
    // A statement that is not a COPY is refused as well.
    EXPECT_THROW(connection.copyIn(QStringLiteral("SELECT 1"), [](QByteArray&) { return false; }), PgError);
    // After both refusals the connection still takes a COPY.
    EXPECT_EQ(copyIn("1\tone\n"), 1);
}

TEST_F(PgCopyTest, AFailingReaderDropsTheRestOfTheCopyAndTheConnectionGoesOn)
{
    // 200000 rows, so that when the reader throws much of the output is still to come.
    connection.execute(QStringLiteral("INSERT INTO t SELECT g, 'row' FROM generate_series(1, 200000) g"));
    long long seen = 0;
    EXPECT_THROW(connection.copyOut(QStringLiteral("COPY t TO STDOUT"),
                                    [&](const char*, int) {
                                        if (++seen == 10)
                                            throw std::runtime_error("disk full");
                                    }),
                 std::runtime_error);
    // The reader's own exception comes out of copyOut unchanged, after exactly ten calls.
    EXPECT_EQ(seen, 10);
    // The next statement on the same connection runs and sees every row.
    EXPECT_EQ(CountRows(connection, QStringLiteral("t")), 200000);
}

// A cancel may reach the server late, once the next statement runs, and fail that one instead:
// a COPY given up in the program sends none.
TEST_F(PgCopyTest, AReaderThatFailsOnTheLastRowLeavesTheNextTableAlone)
{
    // The view sleeps 0.1 s for each of its 10 rows, so reading it lasts long enough for a late
    // cancel to hit it.
    connection.execute(QStringLiteral("INSERT INTO t SELECT g, 'row' FROM generate_series(1, 1000) g"));
    connection.execute(
        QStringLiteral("CREATE OR REPLACE VIEW next_table AS "
                       "SELECT g, pg_sleep(0.1) IS NULL AS slept FROM generate_series(1, 10) g"));
    LossyProxy proxy;
    // The proxy holds back any cancel request it sees, so one would land while the next COPY runs.
    proxy.delayCancelRequests(300);
    PgConnection c;
    proxy.connect(c, db->name());

    // The same steps run once outside a transaction and once inside one.
    for (const bool inTransaction : {false, true}) {
        if (inTransaction)
            c.begin();
        long long seen = 0;
        EXPECT_THROW(c.copyOut(QStringLiteral("COPY t TO STDOUT"),
                               [&](const char*, int) {
                                   // The reader fails on the 1000th call, the last row of t.
                                   if (++seen == 1000)
                                       throw std::runtime_error("No space left on device");
                               }),
                     std::runtime_error);
        EXPECT_EQ(seen, 1000);
        if (inTransaction) {
            // The table's own unit ends, and the next table's begins at once.
            c.rollback();
            c.begin();
        }
        long long next = 0;
        EXPECT_NO_THROW(next = c.copyOut(QStringLiteral("COPY (SELECT * FROM next_table) TO STDOUT"),
                                         [](const char*, int) {}));
        // All 10 rows of the view arrive, so no late cancel interrupted them.
        EXPECT_EQ(next, 10);
        if (inTransaction)
            c.commit();
    }
    // The proxy saw no cancel request in either round.
    EXPECT_EQ(proxy.cancelRequests(), 0);
}

// savepoint gives an empty optional when the step succeeds and the server's error when it is
// refused.
TEST_F(PgCopyTest, ASavepointUndoesOnlyTheRefusedStep)
{
    connection.begin();
    connection.execute(QStringLiteral("INSERT INTO t VALUES (1, 'kept')"));
    const auto ok =
        connection.savepoint([&] { connection.execute(QStringLiteral("INSERT INTO t VALUES (2, 'kept')")); });
    EXPECT_FALSE(ok.has_value());
    // Both inserts run inside the savepoint, so the first one is undone too although it succeeded.
    const auto refused = connection.savepoint([&] {
        connection.execute(QStringLiteral("INSERT INTO t VALUES (3, 'undone')"));
        connection.execute(QStringLiteral("INSERT INTO t VALUES ('x', 'refused')"));
    });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->sqlState(), "22P02");
    // The refusal leaves the outer transaction open, so the rows inserted before it can still be
    // committed.
    EXPECT_TRUE(connection.inTransaction());
    connection.commit();
    // Row 3 was undone together with the refused step, and rows 1 and 2 remain.
    EXPECT_EQ(Rows(connection, QStringLiteral("SELECT a FROM t ORDER BY a")), QStringList({"1", "2"}));
}

TEST_F(PgCopyTest, ASavepointNeedsATransactionAndPassesOtherFailuresOn)
{
    // Outside a transaction the call throws a PgError.
    EXPECT_THROW(connection.savepoint([] {}), PgError);
    connection.begin();
    // An error that is not a PgError is passed on to the caller, and the insert before it is
    // undone.
    EXPECT_THROW(connection.savepoint([&] {
        connection.execute(QStringLiteral("INSERT INTO t VALUES (1, 'undone')"));
        throw std::runtime_error("file gone");
    }),
                 std::runtime_error);
    connection.commit();
    // The commit finds nothing to keep, since the savepoint's insert was undone.
    EXPECT_EQ(CountRows(connection, QStringLiteral("t")), 0);
}

// Losing the server inside a savepoint cannot be undone to the savepoint, so the whole transaction
// ends.
TEST_F(PgCopyTest, ALostConnectionInsideASavepointEndsTheUnit)
{
    connection.begin();
    EXPECT_THROW(connection.savepoint([&] {
        TerminateSessions(db->name());
        connection.execute(QStringLiteral("INSERT INTO t VALUES (1, 'lost')"));
    }),
                 PgError);
    EXPECT_FALSE(connection.inTransaction());
    // The next command outside a transaction reconnects.
    EXPECT_EQ(CountRows(connection, QStringLiteral("t")), 0);
}

} // namespace
