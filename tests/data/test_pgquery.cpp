// The connection and query objects against the real server: writing rows of tables without
// keys by their old values, rows changed meanwhile, block reading, transactions, dropped
// connections.

#include "data/PgQuery.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

namespace {

// The suite creates its database once, and each test starts from an empty People table with a
// ten-character Name, a 25-character Given Name and a text Notes column.
class PgQueryTest : public SuiteDatabaseTest {
protected:
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kv_pgquery")); }
    void SetUp() override
    {
        SuiteDatabaseTest::SetUp();
        connection.execute("DROP TABLE IF EXISTS \"People\"");
        connection.execute("CREATE TABLE \"People\"(\"Name\" character varying(10), \"Given Name\" "
                           "character varying(25), \"Notes\" text)");
    }
    long long count(const QString& where) { return CountRows(connection, "People", where); }
    // The query sorts by Name and Given Name, so row positions are fixed, and setUpdateTable names
    // the table that post and deleteRow write to.
    void openPeople(PgQuery& q)
    {
        q.setSql("SELECT * FROM \"People\" ORDER BY \"Name\", \"Given Name\"");
        q.setUpdateTable("People");
        q.open();
    }
};

TEST_F(PgQueryTest, ColumnsTypesSizesAndCaseInsensitiveLookUp)
{
    connection.execute("INSERT INTO \"People\" VALUES ('Brown', NULL, 'x')");
    PgQuery q(connection);
    openPeople(q);
    ASSERT_EQ(q.columnCount(), 3);
    EXPECT_EQ(q.columns()[0].typeName, QStringLiteral("character varying"));
    EXPECT_EQ(q.columns()[0].size, 10);
    EXPECT_EQ(q.columns()[2].typeName, QStringLiteral("text"));
    // A text column has no declared length and reports -1.
    EXPECT_EQ(q.columns()[2].size, -1);
    // value() turns a null into an empty string, while rawValue keeps it as no value.
    EXPECT_EQ(q.value("given name"), QString()); // null reads empty
    EXPECT_FALSE(q.rawValue(0, 1).has_value());
    EXPECT_EQ(q.value("NAME"), QStringLiteral("Brown"));
}

TEST_F(PgQueryTest, AppendEditAndDeleteReachTheTable)
{
    PgQuery q(connection);
    openPeople(q);
    q.append();
    // A single quote, double quotes, a comma and parentheses must all reach the table as typed.
    q.setValue("Name", QStringLiteral("O'Neill"));
    q.setValue("Given Name", QStringLiteral("Ann \"Annie\", (A)"));
    q.post();
    // In the SQL condition the single quote is doubled; Notes was never set and stays NULL.
    EXPECT_EQ(count("\"Name\" = 'O''Neill' AND \"Given Name\" = 'Ann \"Annie\", (A)' AND \"Notes\" IS NULL"),
              1);

    openPeople(q);
    q.edit();
    q.setValue("Notes", QStringLiteral("line\nbreak"));
    q.post();
    // The E'' string turns \n into a newline, so this counts the value that really holds a line
    // break.
    EXPECT_EQ(count("\"Notes\" = E'line\\nbreak'"), 1);
    EXPECT_EQ(q.value("Notes"), QStringLiteral("line\nbreak"));

    // Deleting the only row leaves the query and the table empty.
    q.deleteRow();
    EXPECT_EQ(q.rowCount(), 0);
    EXPECT_EQ(count("true"), 0);
}

// The table has no key, so a write must find its row by the old values, and two equal rows must
// not both change.
TEST_F(PgQueryTest, IdenticalRowsChangeOneAtATime)
{
    connection.execute("INSERT INTO \"People\" VALUES ('Same','Row',NULL),('Same','Row',NULL)");
    PgQuery q(connection);
    openPeople(q);
    // Both rows are equal, so edit changes just the current one, and the counts below find one
    // edited row and one untouched.
    q.edit();
    q.setValue("Notes", QStringLiteral("first"));
    q.post();
    EXPECT_EQ(count("\"Notes\" = 'first'"), 1);
    EXPECT_EQ(count("\"Notes\" IS NULL"), 1);

    openPeople(q);
    // The two rows tie on both sort columns, so either may come first; this picks the one still
    // without a note.
    q.setRow(q.value("Notes") == "first" ? 1 : 0);
    q.deleteRow();
    // One row is left, the one edited earlier.
    EXPECT_EQ(count("true"), 1);
    EXPECT_EQ(count("\"Notes\" = 'first'"), 1);
}

TEST_F(PgQueryTest, RowChangedOrRemovedMeanwhileIsReportedAndNothingOverwritten)
{
    connection.execute("INSERT INTO \"People\" VALUES ('A','One',NULL),('B','Two',NULL)");
    PgQuery q(connection);
    openPeople(q);

    PgConnection other;
    db->connect(other);
    // A second connection changes row A and removes row B after q has read them, so q's old values
    // no longer match the table.
    other.execute("UPDATE \"People\" SET \"Notes\" = 'theirs' WHERE \"Name\" = 'A'");
    other.execute("DELETE FROM \"People\" WHERE \"Name\" = 'B'");

    q.setRow(0);
    q.edit();
    q.setValue("Notes", QStringLiteral("mine"));
    // The changed row is found by its old values, no row matches and post throws without writing.
    EXPECT_THROW(q.post(), PgRowChangedError);
    q.cancel();
    EXPECT_EQ(count("\"Notes\" = 'theirs'"), 1);
    EXPECT_EQ(count("\"Notes\" = 'mine'"), 0);

    q.setRow(1);
    // Row B is gone, so deleting it throws the same way.
    EXPECT_THROW(q.deleteRow(), PgRowChangedError);
}

TEST_F(PgQueryTest, RefusedValueLeavesTheTableAndBufferAsTheyWere)
{
    connection.execute("INSERT INTO \"People\" VALUES ('Short','x',NULL)");
    PgQuery q(connection);
    openPeople(q);
    q.edit();
    // Twenty characters for a column of at most ten, which the server refuses.
    q.setValue("Name", QStringLiteral("Far too long for ten"));
    try {
        q.post();
        FAIL() << "the value was accepted";
    } catch (const PgError& e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("22001"));
        EXPECT_TRUE(e.message().contains("too long")) << e.what();
    }
    // cancel puts back the value read from the table, and the table itself was never changed.
    q.cancel();
    EXPECT_EQ(q.value("Name"), QStringLiteral("Short"));
    EXPECT_EQ(count("\"Name\" = 'Short'"), 1);
}

TEST_F(PgQueryTest, BlockReadingKnowsEveryRowAtOnceAndReadsOnlyTheBlocksItNeeds)
{
    // lpad makes the names N00001 to N01234, so their text order equals their numeric order.
    connection.execute("INSERT INTO \"People\" SELECT 'N' || lpad(g::text, 5, '0'), 'G', NULL "
                       "FROM generate_series(1, 1234) g");
    PgQuery q(connection);
    q.setBlockSize(10);
    openPeople(q);
    // With blocks of ten rows, the count of all 1234 is known right after open, with only one
    // block read.
    ASSERT_EQ(q.rowCount(), 1234);
    EXPECT_EQ(q.rows().cachedBlocks(), 1);

    // The last row first, as Ctrl+End asks for it.
    EXPECT_EQ(q.rawValue(1233, 0).value(), QStringLiteral("N01234"));
    // Row 1233 lies in the last block, which alone is read: two blocks in all.
    EXPECT_EQ(q.rows().cachedBlocks(), 2);

    // A write over the same connection while the cursor is open.
    q.setRow(5);
    q.edit();
    q.setValue("Notes", QStringLiteral("edited"));
    q.post();
    EXPECT_EQ(count("\"Notes\" = 'edited' AND \"Name\" = 'N00006'"), 1);
    // The edited value shows at once in the rows read here.
    EXPECT_EQ(q.rawValue(5, 2).value_or(QString()), QStringLiteral("edited"));

    // Every row in order, with no more blocks in memory than the cache holds.
    for (int r = 0; r < q.rowCount(); ++r)
        ASSERT_EQ(q.rawValue(r, 0).value(), QStringLiteral("N%1").arg(r + 1, 5, 10, QLatin1Char('0')));
    // Reading all 1234 rows passes through 124 blocks, yet no more than ResultRows::CachedBlocks
    // stay in memory.
    EXPECT_LE(q.rows().cachedBlocks(), ResultRows::CachedBlocks);
    // Blocks dropped from memory are read again, rows changed here keep their new values.
    EXPECT_EQ(q.rawValue(0, 0).value(), QStringLiteral("N00001"));
    EXPECT_EQ(q.rawValue(5, 2).value_or(QString()), QStringLiteral("edited"));

    // Rows removed and inserted here keep every later position right.
    q.setRow(100);
    // Row 100 held N00101, so the row after it, N00102, now takes position 100 and the last row
    // moves to 1232.
    q.deleteRow();
    EXPECT_EQ(q.rowCount(), 1233);
    EXPECT_EQ(q.rawValue(100, 0).value(), QStringLiteral("N00102"));
    EXPECT_EQ(q.rawValue(1232, 0).value(), QStringLiteral("N01234"));
    q.setRow(200);
    // After the delete, row 200 held N00202; inserting there puts New at 200 and moves N00202 to
    // 201.
    q.insert();
    q.setValue("Name", QStringLiteral("New"));
    q.post();
    EXPECT_EQ(q.rowCount(), 1234);
    EXPECT_EQ(q.rawValue(200, 0).value(), QStringLiteral("New"));
    EXPECT_EQ(q.rawValue(201, 0).value(), QStringLiteral("N00202"));

    // Closing drops the cursor, so the next open can declare one again.
    q.close();
    // The cursor is gone: a fresh cursor can be declared and the statement runs again.
    openPeople(q);
    EXPECT_EQ(q.rowCount(), 1234);
}

TEST_F(PgQueryTest, ACursorOfARenewedSessionIsNeverReadAsIfNothingHappened)
{
    connection.execute("INSERT INTO \"People\" SELECT 'N' || g, 'G', NULL FROM generate_series(1, 100) g");
    PgQuery q(connection);
    q.setBlockSize(10);
    openPeople(q);
    TerminateSessions(db->name());
    // Row 95 lies in a block not yet read, so reaching it needs the cursor, which ended with the
    // old session; the read throws.
    EXPECT_THROW(q.rawValue(95, 0), PgSessionRenewedError);
    // The statement itself runs again on the renewed connection.
    openPeople(q);
    EXPECT_EQ(q.rowCount(), 100);
}

TEST_F(PgQueryTest, DroppedConnectionIsReopenedOnceOutsideATransaction)
{
    // The session ends outside any transaction, so exec reconnects and the SELECT still gives its
    // answer.
    TerminateSessions(db->name());
    const PgResultSet r = connection.exec("SELECT 42");
    EXPECT_EQ(r.rows[0][0].value(), QStringLiteral("42"));
}

TEST_F(PgQueryTest, TransactionWhoseBackendEndsFailsWholeAndTheNextCommandReconnects)
{
    // Inside a transaction, losing the session loses the first insert too, so the second statement
    // throws and the transaction counts as ended.
    connection.begin();
    connection.execute("INSERT INTO \"People\" VALUES ('InTx','1',NULL)");
    TerminateSessions(db->name());
    EXPECT_THROW(connection.execute("INSERT INTO \"People\" VALUES ('InTx','2',NULL)"), PgError);
    EXPECT_FALSE(connection.inTransaction());
    // rollback after the transaction ended does not throw, and neither InTx row is in the table.
    connection.rollback();
    EXPECT_EQ(count("\"Name\" = 'InTx'"), 0);
}

TEST_F(PgQueryTest, TransactionRollsBackOnError)
{
    // The second insert is too long, so transaction() throws the PgError and the first insert is
    // rolled back with it.
    EXPECT_THROW(connection.transaction([&] {
        connection.execute("INSERT INTO \"People\" VALUES ('Tx','1',NULL)");
        connection.execute("INSERT INTO \"People\" VALUES ('Far too long for ten','2',NULL)");
    }),
                 PgError);
    EXPECT_EQ(count("\"Name\" = 'Tx'"), 0);
    // The next transaction runs as usual and commits its row.
    connection.transaction([&] { connection.execute("INSERT INTO \"People\" VALUES ('Tx','3',NULL)"); });
    EXPECT_EQ(count("\"Name\" = 'Tx'"), 1);
}

TEST_F(PgQueryTest, TableNamesInNameOrderAndRefusedLogins)
{
    connection.execute("CREATE TABLE IF NOT EXISTS \"Combo Boxes\"(\"Type\" text)");
    const QStringList names = connection.tableNames();
    // The names come sorted: "Combo Boxes" before "People".
    EXPECT_EQ(names, (QStringList{"Combo Boxes", "People"}));

    PgConnection wrong;
    const TestServer& s = TestServer::get();
    wrong.setServer(s.host);
    wrong.setPort(s.port);
    wrong.setUserName(s.user);
    wrong.setPassword(QStringLiteral("not the password"));
    wrong.setDatabase(db->name());
    try {
        wrong.open();
        FAIL() << "opened with a wrong password";
    } catch (const PgError& e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("08001"));
    }
    EXPECT_FALSE(wrong.isOpen());
    // A password was sent and refused, so the failure does not report that one is needed.
    EXPECT_TRUE(wrong.lastOpenFailure().usedPassword);
    EXPECT_FALSE(wrong.lastOpenFailure().needsPassword);

    wrong.setPassword(QString());
    // With no password the open fails again, and now the failure reports that a password is
    // needed.
    EXPECT_THROW(wrong.open(), PgError);
    EXPECT_TRUE(wrong.lastOpenFailure().needsPassword);
}

TEST_F(PgQueryTest, QuotingRoutines)
{
    // SqlLiteral doubles each single quote and writes a null as NULL, and SqlIdentifier doubles
    // each double quote.
    EXPECT_EQ(SqlLiteral(QStringLiteral("O'Neill")), QStringLiteral("'O''Neill'"));
    EXPECT_EQ(SqlLiteral(PgValue{}), QStringLiteral("NULL"));
    EXPECT_EQ(SqlIdentifier(QStringLiteral("My \"Name\"")), QStringLiteral("\"My \"\"Name\"\"\""));
    // Backslashes are ordinary characters with standard conforming strings.
    const QString tricky = QStringLiteral("a\\'; DROP TABLE \"People\"; --");
    // The value makes the round trip through the server unchanged, so the quote after the
    // backslash stays inside the literal.
    const PgResultSet r = connection.exec("SELECT " + SqlLiteral(tricky));
    EXPECT_EQ(r.rows[0][0].value(), tricky);
}

} // namespace
