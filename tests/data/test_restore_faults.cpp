// Failures during a restore: a table is restored completely or left exactly as it was, and
// which failures end the whole restore.

#include "tests/support/RestoreFixture.h"

#include <gtest/gtest.h>

namespace {

// Runs restores against a live database through RestoreFixture and checks what each kind of
// failure leaves behind. Each test creates tables over connection and writes .bak files whose
// first line names the columns and whose second line holds one size entry per column. It then runs
// restoreAll or a single-file restore and inspects op.messages, op.busy and the rows. A table
// being replaced must end with either all new rows or its old rows and columns. A lost backend or
// a refused emptying stops the whole run, while refused rows and a failed commit affect only their
// own table.
class RestoreFaultTest : public RestoreFixture {};

TEST_F(RestoreFaultTest, TheBackendEndedDuringTheLoadLeavesTheTableAsItWasAndEndsTheRestore)
{
    connection.execute(QStringLiteral(R"(CREATE TABLE a (n integer, t character varying(20));
                                         INSERT INTO a VALUES (1, 'old'), (2, 'old'), (2, 'old');
                                         CREATE TABLE b (t character varying(20)); INSERT INTO b VALUES ('old b');)"));
    const std::vector<PgRow> before = SortedRows(connection, QStringLiteral("a"));
    // The header gives n an empty size entry and t a size of 20. The 25000 new rows make the load
    // report progress with rows done while it is still running, which the callback below depends
    // on.
    QByteArray rows = "n\tt\t\r\n\t20\r\n";
    for (int i = 0; i < 25000; ++i)
        rows += QByteArray::number(i) + "\tnew\t\r\n";
    write(QStringLiteral("a.bak"), rows);
    write(QStringLiteral("b.bak"), "t\t\r\n20\r\nnew b\t\r\n");
    bool ended = false;
    // The first time table a reports rows done, this ends every session on the test database, so
    // the backend dies in the middle of the load. The ended flag keeps this from running twice.
    op.onProgress = [&](const QString& table, long long done, long long) {
        if (table == QLatin1String("a") && done > 0 && !ended) {
            ended = true;
            TerminateSessions(db->name());
        }
    };
    // Losing the backend is fatal, so restoreAll returns false with a single message.
    EXPECT_FALSE(restoreAll());
    EXPECT_TRUE(ended);
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages.front().startsWith(QStringLiteral("Failed to Restore Table: a\n")))
        << op.messages.front().toStdString();
    // Table a keeps all three old rows, including the duplicated (2, 'old'), and b is never
    // reached, so it still holds 'old b'.
    EXPECT_EQ(SortedRows(connection, QStringLiteral("a")), before);
    EXPECT_EQ(Rows(connection, QStringLiteral("SELECT t FROM b")), QStringList({"old b"}));
    // busy must be cleared even when the run ends on a failure.
    EXPECT_FALSE(op.busy);
}

TEST_F(RestoreFaultTest, TenRefusedRowsAreShownAndTheRestAreSummedUp)
{
    connection.execute(QStringLiteral("CREATE TABLE t (a character varying(10) CHECK (a NOT LIKE 'bad%'))"));
    QByteArray rows = "a\t\r\n10\r\n";
    // Odd i gives a bad row, so the check refuses 25 of the 50 rows. Row i sits on line i + 2,
    // after the name and size lines.
    for (int i = 1; i <= 50; ++i)
        rows += (i % 2 ? "bad" : "good") + QByteArray::number(i) + "\t\r\n";
    write(QStringLiteral("t.bak"), rows);
    EXPECT_TRUE(restore(file(QStringLiteral("t.bak"))));
    ASSERT_EQ(op.messages.size(), 11);
    for (int m = 0; m < 10; ++m)
        EXPECT_TRUE(op.messages[m].contains(QStringLiteral("t_a_check"))) << op.messages[m].toStdString();
    EXPECT_EQ(op.messages.last(), "15 further rows of t were refused (lines 23, 25, 27, 29, 31)");
    // Refusals do not stop the load, so all 25 good rows arrive.
    EXPECT_EQ(CountRows(connection, QStringLiteral("t")), 25);
    EXPECT_EQ(CountRows(connection, QStringLiteral("t"), QStringLiteral("a LIKE 'good%'")), 25);
}

TEST_F(RestoreFaultTest, ARowWhoseLastCharacterIsCutOffIsRefusedAndTheRestAreRestored)
{
    connection.execute(
        QStringLiteral("CREATE TABLE t (a character varying(10) CHECK (a NOT LIKE 'bad%'), n numeric)"));
    // Refused rows are told in the order of their lines, the cut-off one last; past ten they are
    // summed up with the others.
    const struct {
        const char* name;
        int badRows;
        QStringList lastMessages;
    } cases[] = {
        {"told",
         1,
         {QStringLiteral("Line 6 of t.bak ends in a cut-off character: the row was not restored")}},
        {"summed up", 12, {QStringLiteral("3 further rows of t were refused (lines 15, 16, 17)")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray rows = "a\tn\t\r\n10\tN\r\nZo\xC3\xAB\t1\t\r\nZo\xC3\xAB\t2\t\r\n";
        for (int i = 0; i < c.badRows; ++i)
            rows += "bad\t3\t\r\n";
        // The last value is a number: even a column that would only leave it unset refuses the row.
        rows += "Ren\xC3\xA9\t4\xC3";
        write(QStringLiteral("t.bak"), rows);
        // The fixture is reused across both cases, so messages from the previous pass are cleared
        // first.
        op.messages.clear();
        EXPECT_TRUE(restore(file(QStringLiteral("t.bak"))));
        ASSERT_EQ(op.messages.size(), std::min(c.badRows + 1, RefusedRowsShown + 1));
        for (int m = 0; m < std::min(c.badRows, RefusedRowsShown); ++m)
            EXPECT_TRUE(op.messages[m].contains(QStringLiteral("t_a_check"))) << op.messages[m].toStdString();
        EXPECT_EQ(op.messages.mid(op.messages.size() - 1), c.lastMessages);
        // In both cases only the two good rows survive, each with its two-byte ë intact.
        EXPECT_EQ(Rows(connection, QStringLiteral("SELECT a || n FROM t")), QStringList({"Zoë1", "Zoë2"}));
    }
}

TEST_F(RestoreFaultTest, ARefusedEmptyingEndsTheRestore)
{
    connection.execute(
        QStringLiteral(R"(CREATE TABLE a (k character varying(5) PRIMARY KEY); INSERT INTO a VALUES ('old');
                                         CREATE TABLE b_child (k character varying(5) REFERENCES a); INSERT INTO b_child VALUES ('old');
                                         CREATE TABLE c (k character varying(5)); INSERT INTO c VALUES ('old');)"));
    // No file is written for b_child. Emptying a is refused because b_child still references
    // 'old', and that refusal ends the whole run.
    write(QStringLiteral("a.bak"), "k\t\r\n5\r\nnew\t\r\n");
    write(QStringLiteral("c.bak"), "k\t\r\n5\r\nnew\t\r\n");
    EXPECT_FALSE(restoreAll());
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages.front().startsWith(QStringLiteral("Failed to Restore Table: a\n")))
        << op.messages.front().toStdString();
    // Table c still holding 'old' shows that the run stopped at a before c was restored.
    EXPECT_EQ(Rows(connection, QStringLiteral("SELECT k FROM a UNION ALL SELECT k FROM c")),
              QStringList({"old", "old"}));
}

TEST_F(RestoreFaultTest, ATableThatFailsPartWayIsRolledBackAndTheOthersGoOn)
{
    connection.execute(
        QStringLiteral(R"(CREATE TABLE d (x character varying(5) UNIQUE DEFERRABLE INITIALLY DEFERRED);
                                         INSERT INTO d VALUES ('old');
                                         CREATE TABLE e (x character varying(5));)"));
    // The new column is added and the table emptied before the commit is refused.
    write(QStringLiteral("d.bak"), "x\ty\t\r\n5\t5\r\ndup\ta\t\r\ndup\tb\t\r\n");
    write(QStringLiteral("e.bak"), "x\t\r\n5\r\nnew\t\r\n");
    // The two 'dup' rows pass the load because d's unique check waits for the commit. The failed
    // commit stays with d, so restoreAll still returns true and e gets its new row.
    EXPECT_TRUE(restoreAll());
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages.front().startsWith(QStringLiteral("Failed to Restore Table: d\n")));
    // The rollback also undoes the added column y, leaving d with only x and its old row.
    EXPECT_EQ(ColumnNames(connection, QStringLiteral("d")), QStringList({"x"}));
    EXPECT_EQ(Rows(connection, QStringLiteral("SELECT x FROM d")), QStringList({"old"}));
    EXPECT_EQ(Rows(connection, QStringLiteral("SELECT x FROM e")), QStringList({"new"}));
}

TEST_F(RestoreFaultTest, NothingIsWrittenThroughAView)
{
    connection.execute(QStringLiteral(
        R"(CREATE TABLE base (a character varying(10), b text); INSERT INTO base VALUES ('base', 'kept');
                                         CREATE VIEW v AS SELECT a FROM base;)"));
    write(QStringLiteral("v.bak"), "a\t\r\n10\r\nvia view\t\r\n");
    // Only base is reported: it has no file, which makes the run return false, and v is never
    // mentioned.
    EXPECT_FALSE(restoreAll());
    EXPECT_EQ(op.messages, QStringList({file(QStringLiteral("base.bak")) + " Not Found"}));
    EXPECT_EQ(Rows(connection, QStringLiteral("SELECT a, b FROM base")), QStringList({"base|kept"}));

    op.messages.clear();
    // Naming the view's file directly is refused with a message of its own, and base keeps both
    // columns and its values.
    EXPECT_FALSE(restore(file(QStringLiteral("v.bak"))));
    EXPECT_EQ(op.messages, QStringList({"v Is a View - File Not Restored"}));
    EXPECT_EQ(Rows(connection, QStringLiteral("SELECT a, b FROM base")), QStringList({"base|kept"}));
    EXPECT_FALSE(op.busy);
}

} // namespace
