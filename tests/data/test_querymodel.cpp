// The grid model against the real server: what it shows, what its edits, new rows and
// deletions write to tables without keys, rows changed by someone else meanwhile, refused
// values, and reading large results in blocks.

#include "data/QueryModel.h"
#include "data/Udf.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/LossyProxy.h"
#include "tests/support/TestServer.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A run of 22 'z' characters, passed with an empty string as the bounds to OpenTableQuery; every
// name these tests insert sorts between the two, so every row is listed.
const QString Z22(22, QLatin1Char('z'));

// Shares one database for the suite and adds two helpers: one hands the Names query to the model,
// and one reads a cell by column name.
class QueryModelTest : public ProgramTablesTest {
protected:
    // gtest calls this once before the first test of the suite, so every test below works in the
    // same kv_querymodel database.
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kv_querymodel")); }
    // The statement is opened inside the model's reload callback, which is how every test here
    // hands a new statement to the model; the order argument is passed through unchanged and is
    // empty unless given.
    void openNames(PgQuery& q, QueryModel& model, const QString& order = {})
    {
        model.reload([&] { OpenTableQuery(q, "Names", "Name", "", Z22, order); });
    }
    // Looks the column up by name on each call, so the tests do not depend on column positions;
    // the cell's default display role is read as text.
    QString cell(const QueryModel& model, int row, const QString& column)
    {
        return model.data(model.index(row, model.columnOf(column))).toString();
    }
};

TEST_F(QueryModelTest, ShowsTheQueryColumnsInOrderWithHeadingsAndHiddenColumns)
{
    // The added serial column becomes the seventh and last column, the one the expected list below
    // marks as hidden.
    connection.execute("ALTER TABLE \"Names\" ADD COLUMN serial serial");
    connection.execute("INSERT INTO \"Names\" VALUES ('Brown','Ann','1001','Blue','',NULL)");
    PgQuery q(connection);
    QueryModel model(q);
    // With the Fatal mode, any breach of Qt's model contracts during the test aborts it at once.
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.reload([&] {
        OpenTableQuery(q, "Names", "Name", "", Z22);
        // Set inside the callback, so it applies to the statement just opened: the heading of
        // column 3 becomes "Group" while ColumnNameRole still gives "Training Group".
        q.setDisplayLabel("Training group", "Group");
    });

    const QStringList expected{"Name",     "Given Name", "Member No", "Training Group",
                               "On Leave", "Status",     "serial"};
    ASSERT_EQ(model.columnCount(), expected.size());
    for (int c = 0; c < expected.size(); ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal, QueryModel::ColumnNameRole).toString(), expected[c]);
        EXPECT_EQ(model.headerData(c, Qt::Horizontal, QueryModel::HiddenRole).toBool(),
                  expected[c] == "serial");
    }
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Group");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, QueryModel::ColumnSizeRole).toInt(), 30);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(cell(model, 0, "Given Name"), "Ann");
    // Status was inserted as NULL and reads as empty text.
    EXPECT_EQ(cell(model, 0, "Status"), "");
}

TEST_F(QueryModelTest, AnEditIsWrittenToTheTableAtOnce)
{
    connection.execute("INSERT INTO \"Names\" VALUES ('Brown','Ann','1001','Blue','',NULL),"
                       "('Cole','Bob','1002','Red','',NULL)");
    PgQuery q(connection);
    QueryModel model(q);
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    openNames(q, model);
    // Counts dataChanged so the test can check that a single successful edit emits it exactly
    // once.
    QSignalSpy changed(&model, &QueryModel::dataChanged);

    // The apostrophe checks that the value reaches the server quoted; the count below has to
    // double it for the same reason.
    ASSERT_TRUE(model.setData(model.index(1, model.columnOf("Given Name")), "Robert O'Hara"));
    EXPECT_EQ(count("Names", "\"Name\" = 'Cole' AND \"Given Name\" = 'Robert O''Hara'"), 1);
    // Brown's row is untouched, so the write changed only the edited row.
    EXPECT_EQ(count("Names", "\"Name\" = 'Brown' AND \"Given Name\" = 'Ann'"), 1);
    EXPECT_EQ(cell(model, 1, "Given Name"), "Robert O'Hara");
    // After the write, the query is back in Browse rather than left in an edit state.
    EXPECT_EQ(q.state(), PgQuery::State::Browse);
    EXPECT_EQ(changed.count(), 1);

    // Emptying a cell stores empty text, so the row keeps being listed.
    ASSERT_TRUE(model.setData(model.index(0, model.columnOf("Name")), ""));
    // Name is a text column, so the empty cell is stored as '' rather than NULL and the row still
    // matches the view's name range.
    EXPECT_EQ(count("Names", "\"Name\" = '' AND \"Given Name\" = 'Ann'"), 1);
}

// The grid draws a cell from its display role and edits it from its edit role: a character that
// could disguise the text around it is drawn as its code, and the editor gets and writes the bytes
// as stored.
TEST_F(QueryModelTest, ACellIsDrawnShownAndEditedAsStored)
{
    // Holds U+202E, the right-to-left override, and a tab, both characters that could disguise the
    // surrounding text.
    const QString stored = QStringLiteral("Ross\u202E\tx");
    connection.execute("INSERT INTO \"Names\" VALUES (" + SqlLiteral(stored) +
                       ",'Ann','1001','Blue','',NULL)");
    PgQuery q(connection);
    QueryModel model(q);
    openNames(q, model);
    const QModelIndex name = model.index(0, model.columnOf("Name"));
    // Each such character is drawn as its code point between the brackets U+27E8 and U+27E9:
    // "Ross", then the override, then the tab, then "x".
    EXPECT_EQ(name.data(Qt::DisplayRole).toString(),
              QStringLiteral("Ross\u27E8U+202E\u27E9\u27E8U+0009\u27E9x"));
    // The edit role returns the stored string unchanged, control characters included.
    EXPECT_EQ(name.data(Qt::EditRole).toString(), stored);
    // The editor writing back what it was given changes nothing; a new name with a control is stored.
    ASSERT_TRUE(model.setData(name, name.data(Qt::EditRole)));
    // Still exactly one row holds the stored bytes, so writing back the edit role's value did not
    // alter them.
    EXPECT_EQ(count("Names", "\"Name\" = " + SqlLiteral(stored)), 1);
    // U+202D, the left-to-right override, is written as typed and only its display is escaped.
    const QString other = QStringLiteral("Q\u202Dq");
    ASSERT_TRUE(model.setData(name, other));
    EXPECT_EQ(count("Names", "\"Name\" = " + SqlLiteral(other)), 1);
    EXPECT_EQ(name.data(Qt::DisplayRole).toString(), QStringLiteral("Q\u27E8U+202D\u27E9q"));
}

TEST_F(QueryModelTest, AnEmptiedCellOfANumberColumnBecomesNull)
{
    // Rank is an integer column, in contrast with the text column emptied in the edit test above,
    // which stored ''.
    connection.execute("ALTER TABLE \"Names\" ADD COLUMN \"Rank\" integer");
    connection.execute("INSERT INTO \"Names\" VALUES ('Brown','Ann','1001','Blue','',NULL,7)");
    PgQuery q(connection);
    QueryModel model(q);
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    openNames(q, model);
    ASSERT_TRUE(model.setData(model.index(0, model.columnOf("Rank")), ""));
    // Integer columns cannot hold empty text, so the emptied cell is written as NULL.
    EXPECT_EQ(count("Names", "\"Rank\" IS NULL"), 1);
}

TEST_F(QueryModelTest, AppendedRowIsWrittenWithTheDefaultsWhereStillNull)
{
    PgQuery q(connection);
    QueryModel model(q);
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Name is filled with '' when the new row is written, but only if no value was typed for it.
    model.setNewRowDefaults({{"Name", ""}});
    openNames(q, model);

    const int row = model.appendRow();
    EXPECT_EQ(row, 0);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_TRUE(model.hasPendingRow());
    // The vertical header marks the unsaved row with "*".
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), "*");
    EXPECT_EQ(count("Names"), 0); // nothing is written before a value is typed

    ASSERT_TRUE(model.setData(model.index(row, model.columnOf("Given Name")), "Zoe"));
    EXPECT_FALSE(model.hasPendingRow());
    // The first typed value writes the row: Name gets the default '', Given Name gets Zoe, and
    // Member No, neither typed nor defaulted, stays NULL.
    EXPECT_EQ(count("Names", "\"Name\" = '' AND \"Given Name\" = 'Zoe' AND \"Member No\" IS NULL"), 1);

    // Listed again by the view's own statement.
    openNames(q, model);
    // The written row matches the view's own statement, so it is listed after reopening.
    EXPECT_EQ(model.rowCount(), 1);

    // A typed key column wins over the default.
    const int second = model.appendRow();
    // The typed Name replaces the default, and Given Name, which has no default, is left NULL.
    ASSERT_TRUE(model.setData(model.index(second, model.columnOf("Name")), "Young"));
    EXPECT_EQ(count("Names", "\"Name\" = 'Young' AND \"Given Name\" IS NULL"), 1);
}

TEST_F(QueryModelTest, InsertedRowGoesBeforeTheCurrentRowAndUnchangedIsDiscarded)
{
    // Three rows, A, B and C, so the inserted row has rows on both sides.
    connection.execute("INSERT INTO \"Names\" (\"Name\") VALUES ('A'),('B'),('C')");
    PgQuery q(connection);
    QueryModel model(q);
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    openNames(q, model);

    // The new row takes row 1, pushing B to row 2.
    EXPECT_EQ(model.insertRow(1), 1);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(cell(model, 1, "Name"), "");
    EXPECT_EQ(cell(model, 2, "Name"), "B");

    // Moving to another row drops the untouched new row.
    model.setCurrentRow(3);
    // Trace: the rows were A, new, B, C; moving to row 3 (C) drops the untouched new row, leaving
    // A, B, C, so C is now row 2.
    EXPECT_FALSE(model.hasPendingRow());
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.currentRow(), 2);
    EXPECT_EQ(cell(model, 2, "Name"), "C");
    // Dropping the untouched row wrote nothing, so the table keeps its three rows.
    EXPECT_EQ(count("Names"), 3);

    // Opening an editor and leaving it unchanged writes nothing and keeps the new row.
    model.insertRow(0);
    // An empty value into an untouched new row counts as success but writes nothing, and the row
    // stays pending.
    EXPECT_TRUE(model.setData(model.index(0, 0), ""));
    EXPECT_TRUE(model.hasPendingRow());
    // The first real value writes the row, making four rows in the table.
    ASSERT_TRUE(model.setData(model.index(0, model.columnOf("Member No")), "77"));
    EXPECT_EQ(count("Names"), 4);
    EXPECT_EQ(count("Names", "\"Member No\" = '77'"), 1);
}

TEST_F(QueryModelTest, IdenticalRowsAreEditedAndDeletedOneAtATime)
{
    // Three identical rows with no key, so only the row's position in the model can tell them
    // apart.
    connection.execute("INSERT INTO \"Names\" VALUES ('Same','Sam','5','G','',NULL),"
                       "('Same','Sam','5','G','',NULL),('Same','Sam','5','G','',NULL)");
    PgQuery q(connection);
    QueryModel model(q);
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    openNames(q, model);
    ASSERT_EQ(model.rowCount(), 3);

    // Exactly one of the three identical rows changes, as the counts of '5' and '6' show.
    ASSERT_TRUE(model.setData(model.index(1, model.columnOf("Member No")), "6"));
    EXPECT_EQ(count("Names", "\"Member No\" = '5'"), 2);
    EXPECT_EQ(count("Names", "\"Member No\" = '6'"), 1);
    EXPECT_EQ(cell(model, 0, "Member No"), "5");
    EXPECT_EQ(cell(model, 2, "Member No"), "5");

    // deleteRow takes a snapshot of the row's values rather than an index, and it removes only one
    // of the matching rows.
    model.deleteRow(model.snapshot(0));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(count("Names"), 2);
    EXPECT_EQ(count("Names", "\"Member No\" = '5'"), 1);
    // Trace: after the first delete, the rows are '6' (row 0) and '5' (row 1), so this removes the
    // last '5'.
    model.deleteRow(model.snapshot(1));
    EXPECT_EQ(count("Names", "\"Member No\" = '5'"), 0);
    EXPECT_EQ(count("Names", "\"Member No\" = '6'"), 1);
}

TEST_F(QueryModelTest, ARefusedValueShowsTheServerMessageAndTheCellKeepsTheTableValue)
{
    connection.execute("INSERT INTO \"Names\" VALUES ('Brown','Ann','1001','Blue','',NULL)");
    PgQuery q(connection);
    QueryModel model(q);
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    openNames(q, model);
    // writeFailed carries the message and a flag; the flag is false for a refused value, and true
    // in the tests below when the row was changed elsewhere or the outcome is unknown.
    QSignalSpy failed(&model, &QueryModel::writeFailed);

    const QModelIndex number = model.index(0, model.columnOf("Member No"));
    EXPECT_FALSE(model.setData(number, "12345678901")); // 11 characters in a column of 10
    ASSERT_EQ(failed.count(), 1);
    // The message passed on is the server's own, which mentions "too long".
    EXPECT_TRUE(failed[0][0].toString().contains("too long"));
    EXPECT_FALSE(failed[0][1].toBool());
    // After the refusal, the cell shows the table's value again, not the refused text.
    EXPECT_EQ(model.data(number).toString(), "1001");
    EXPECT_EQ(q.state(), PgQuery::State::Browse);
    EXPECT_EQ(count("Names", "\"Member No\" = '1001'"), 1);

    // A refused first value of a new row stores nothing and takes the row away.
    model.appendRow();
    // Row 1 is the appended row; because the server refuses its first value, nothing is stored and
    // the row is removed.
    EXPECT_FALSE(model.setData(model.index(1, model.columnOf("On Leave")), "YES"));
    EXPECT_EQ(failed.count(), 2);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(model.hasPendingRow());
    EXPECT_EQ(count("Names"), 1);
}

TEST_F(QueryModelTest, ARowChangedOrRemovedByAnotherConnectionIsNotOverwritten)
{
    connection.execute("INSERT INTO \"Names\" VALUES ('Brown','Ann','1001','Blue','',NULL),"
                       "('Cole','Bob','1002','Red','',NULL)");
    PgQuery q(connection);
    QueryModel model(q);
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    openNames(q, model);
    QSignalSpy failed(&model, &QueryModel::writeFailed);

    // A second connection plays "someone else" and changes a column that the model's edit does not
    // touch.
    PgConnection other;
    db->connect(other);
    other.execute("UPDATE \"Names\" SET \"Training Group\" = 'Green' WHERE \"Name\" = 'Brown'");
    // The edit is refused even though Given Name was not changed elsewhere, so the whole row must
    // still match what the model read.
    EXPECT_FALSE(model.setData(model.index(0, model.columnOf("Given Name")), "Anna"));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed[0][1].toBool());
    EXPECT_EQ(
        count("Names", "\"Name\" = 'Brown' AND \"Given Name\" = 'Ann' AND \"Training Group\" = 'Green'"), 1);
    // The model keeps showing the value it read and does not silently take the new one.
    EXPECT_EQ(cell(model, 0, "Given Name"), "Ann");

    other.execute("DELETE FROM \"Names\" WHERE \"Name\" = 'Cole'");
    const QueryModel::RowSnapshot cole = model.snapshot(1);
    // A deleted row is reported by the exception PgRowChangedError rather than by writeFailed.
    EXPECT_THROW(model.deleteRow(cole), PgRowChangedError);
    EXPECT_EQ(count("Names"), 1);

    // Reopening shows what the table holds now.
    model.reopen();
    // Cole is gone, and Brown shows the Green group set by the other connection.
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(cell(model, 0, "Training Group"), "Green");
}

TEST_F(QueryModelTest, TheRowFixedBeforeTheQuestionIsDeletedAfterTheViewWasReloaded)
{
    connection.execute("INSERT INTO \"Names\" VALUES ('Adams','A','3','G','',NULL),"
                       "('Brown','B','2','G','',NULL),('Cole','C','1','G','',NULL)");
    PgQuery q(connection);
    QueryModel model(q);
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    openNames(q, model);
    // The snapshot holds row 0's values as they were read, before the table changes below.
    const QueryModel::RowSnapshot adams = model.snapshot(0);

    // Same statement, but a row came in front: the row is found by its values.
    connection.execute("INSERT INTO \"Names\" VALUES ('Aaron','Z','4','G','',NULL)");
    // Reopening runs the same statement again; Aaron sorts first, so Adams moves from row 0 to row
    // 1.
    model.reopen();
    ASSERT_EQ(cell(model, 1, "Name"), "Adams");
    // Taken after the reopen, when row 2 is Brown.
    const QueryModel::RowSnapshot brown = model.snapshot(2);
    // The snapshot comes from before the reopen, yet Adams is still found by its values and
    // deleted.
    model.deleteRow(adams);
    EXPECT_EQ(count("Names", "\"Name\" = 'Adams'"), 0);
    EXPECT_EQ(model.rowCount(), 3);
    // Rows now: Aaron, Brown, Cole.
    EXPECT_EQ(cell(model, 1, "Name"), "Brown");

    // Another statement altogether: the row is still deleted by its values.
    openNames(q, model, "Member No");
    // Brown's snapshot predates the statement opened by Member No and is still deleted by its
    // values.
    model.deleteRow(brown);
    EXPECT_EQ(count("Names", "\"Name\" = 'Brown'"), 0);
    EXPECT_EQ(count("Names"), 2);
    ASSERT_EQ(model.rowCount(), 2);
    // Member No is text: Cole's '1' sorts before Aaron's '4', and Brown's '2' is gone.
    EXPECT_EQ(cell(model, 0, "Name"), "Cole");
    EXPECT_EQ(cell(model, 1, "Name"), "Aaron");
}

TEST_F(QueryModelTest, ReopeningKeepsHiddenColumnsHeadingsAndWidths)
{
    connection.execute("INSERT INTO \"Qualifications\" (\"Name\",\"Certificate Received\") VALUES ('A','N')");
    PgQuery q(connection);
    QueryModel model(q);
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.reload([&] {
        // The range "N" to "Y" on Certificate Received covers both inserted rows, and only the
        // three listed columns are shown.
        OpenTableQuery(q, "Qualifications", "Certificate Received", "N", "Y", {}, "Date Assessed,Name,Notes");
        q.setDisplayLabel("Date Assessed", "Date of Course");
        q.setDisplayWidth("Name", 15);
        q.hideColumn("Notes");
    });
    connection.execute("INSERT INTO \"Qualifications\" (\"Name\",\"Certificate Received\") VALUES ('B','Y')");
    // The heading, width and hidden column were set inside the reload callback and must survive
    // reopening.
    model.reopen();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Date of Course");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, QueryModel::DisplayWidthRole).toInt(), 15);
    EXPECT_TRUE(model.headerData(2, Qt::Horizontal, QueryModel::HiddenRole).toBool());
}

TEST_F(QueryModelTest, LargeResultsAreReadInBlocksAndEqualTheTableRowForRow)
{
    // 1234 rows: the dates cycle over 50 days via i % 50, and Member No is i as text.
    connection.execute("INSERT INTO \"Attendance\" (\"Date\",\"Name\",\"Given Name\",\"Member No\") "
                       "SELECT to_char(date '2024-01-01' + (i % 50), 'YYYYMMDD'), 'N' || i, "
                       "'G' || (i % 7), i::text FROM generate_series(1, 1234) AS i");
    PgQuery q(connection);
    // The block size is set on the query before the model is built on it.
    q.setBlockSize(QueryModel::BlockRows);
    QueryModel model(q);
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.reload([&] { OpenTableQuery(q, "Attendance", "Date", "", Z22, "Date,Member No"); });

    // Every row is there at once; writes go on while most of the result waits on the server.
    ASSERT_EQ(model.rowCount(), 1234);
    // A write at row 3 while most blocks are still unread on the server.
    ASSERT_TRUE(model.setData(model.index(3, model.columnOf("Group")), "Blue"));

    // Uses the same order as the view, so row r and column c compare cell for cell; this relies on
    // the model's columns being in the table's order.
    const PgResultSet table =
        connection.exec("SELECT * FROM \"Attendance\" ORDER BY \"Date\", \"Member No\"");
    ASSERT_EQ(static_cast<int>(table.rows.size()), 1234);
    for (int r = 0; r < 1234; ++r) {
        for (int c = 0; c < model.columnCount(); ++c) {
            // value_or turns a NULL into empty text, which is how the model shows NULL.
            ASSERT_EQ(model.data(model.index(r, c)).toString(),
                      table.rows[static_cast<size_t>(r)][static_cast<size_t>(c)].value_or(QString()))
                << "row " << r << " column " << c;
        }
    }
    EXPECT_EQ(count("Attendance", "\"Group\" = 'Blue'"), 1);
}

TEST_F(QueryModelTest, AppendingPutsTheNewRowAfterTheLastRowOfTheWholeResult)
{
    // lpad to four digits makes text order match number order, so N1100 is the last row.
    connection.execute("INSERT INTO \"Names\" (\"Name\") SELECT 'N' || lpad(i::text, 4, '0') "
                       "FROM generate_series(1, 1100) AS i");
    PgQuery q(connection);
    q.setBlockSize(QueryModel::BlockRows);
    QueryModel model(q);
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setNewRowDefaults({{"Name", ""}});
    openNames(q, model);
    ASSERT_EQ(model.rowCount(), 1100);

    const int row = model.appendRow();
    // The new row goes after all 1100 rows of the result, not after the rows read so far.
    EXPECT_EQ(row, 1100);
    EXPECT_EQ(model.rowCount(), 1101);
    EXPECT_EQ(cell(model, 1099, "Name"), "N1100");
    ASSERT_TRUE(model.setData(model.index(row, model.columnOf("Member No")), "1"));
    EXPECT_EQ(count("Names", "\"Name\" = '' AND \"Member No\" = '1'"), 1);
}

TEST_F(QueryModelTest, ABlockOfARenewedSessionIsReportedOnceAsSuch)
{
    connection.execute("INSERT INTO \"Names\" (\"Name\") SELECT 'N' || i FROM generate_series(1, 700) AS i");
    PgQuery q(connection);
    q.setBlockSize(QueryModel::BlockRows);
    QueryModel model(q);
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    openNames(q, model);
    QSignalSpy failed(&model, &QueryModel::readFailed);

    // Ends the server sessions on this database, so the reads that follow fail and the connection
    // has to be renewed.
    TerminateSessions(db->name());
    // Both rows read as empty while their block fails.
    EXPECT_EQ(model.data(model.index(650, 0)).toString(), "");
    EXPECT_EQ(model.data(model.index(651, 0)).toString(), "");
    // The failure is reported asynchronously, so wait up to 2000 ms for it.
    ASSERT_TRUE(failed.wait(2000));
    // Lets any further queued signal arrive, so a count of 1 shows that the two reads were
    // reported only once.
    QCoreApplication::processEvents();
    ASSERT_EQ(failed.count(), 1);
    // The second argument flags that the session was renewed.
    EXPECT_TRUE(failed.at(0).at(1).toBool()) << "not told as a renewed session";

    // Opening the view again works on the renewed connection.
    openNames(q, model);
    EXPECT_EQ(model.rowCount(), 700);
    EXPECT_FALSE(model.data(model.index(650, 0)).toString().isEmpty());
}

TEST_F(QueryModelTest, ViewsSeeTheRowsAsTheyWereUntilTheModelSaysTheyChange)
{
    connection.execute("INSERT INTO \"Names\" (\"Name\") VALUES ('A'),('B'),('C')");
    PgQuery q(connection);
    QueryModel model(q);
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    openNames(q, model);
    QStringList seen;
    // Records the row count and the row about to go, which proves the model still shows the old
    // rows while the signal runs.
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved,
                     [&](const QModelIndex&, int first, int) {
                         seen << QStringLiteral("%1 rows, row %2 %3")
                                     .arg(model.rowCount())
                                     .arg(first)
                                     .arg(model.data(model.index(first, 0)).toString());
                     });
    // Row first still holds the row that the insertion will push down, or nothing when inserting
    // at the end.
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeInserted,
                     [&](const QModelIndex&, int first, int) {
                         seen << QStringLiteral("%1 rows, before %2 %3")
                                     .arg(model.rowCount())
                                     .arg(first)
                                     .arg(model.data(model.index(first, 0)).toString());
                     });

    model.deleteRow(model.snapshot(1));
    model.appendRow();
    model.discardPendingRow();
    model.insertRow(0);
    model.discardPendingRow();
    // Trace from A, B, C: deleting B gives the first entry; A and C remain; appending before row 2
    // reads "" because row 2 does not exist yet; discarding drops the empty row 2; inserting
    // before A, then discarding, drops the empty row 0.
    EXPECT_EQ(seen, (QStringList{"3 rows, row 1 B", "2 rows, before 2 ", "3 rows, row 2 ",
                                 "2 rows, before 0 A", "3 rows, row 0 "}));
    // Only the deletion wrote to the table; the discarded rows wrote nothing.
    EXPECT_EQ(count("Names"), 2);
}

// The server did the work but its answer never came: the new row is not sent again, the model
// says the outcome is unknown and asks for the view to be reloaded.
TEST_F(QueryModelTest, ANewRowWhoseAnswerWasLostIsStoredOnceAndReportedAsUnknown)
{
    // The proxy sits between this connection and the server, so an answer can be dropped after the
    // server has done the work.
    LossyProxy proxy;
    PgConnection viaProxy;
    proxy.connect(viaProxy, db->name());
    PgQuery q(viaProxy);
    QueryModel model(q);
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setNewRowDefaults({{"Name", ""}});
    openNames(q, model);
    QSignalSpy failed(&model, &QueryModel::writeFailed);

    const int row = model.appendRow();
    proxy.loseNextAnswer();
    // The answer to the row's insert is lost, so the edit reports failure.
    EXPECT_FALSE(model.setData(model.index(row, model.columnOf("Member No")), "77"));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains("not known"))
        << failed.at(0).at(0).toString().toStdString();
    // The true flag asks the caller to reload the view.
    EXPECT_TRUE(failed.at(0).at(1).toBool()) << "the view is not reloaded";
    // The insert ran once on the server and was not repeated.
    EXPECT_EQ(count("Names", "\"Member No\" = '77'"), 1);
}

TEST_F(QueryModelTest, ARowOutsideWhatTheQueryHoldsReadsEmpty)
{
    connection.execute("INSERT INTO \"Names\" (\"Name\") VALUES ('A'),('B')");
    PgQuery q(connection);
    QueryModel model(q);
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    openNames(q, model);
    // Another window reopens the shared query without telling this model.
    OpenEmptyTableQuery(q, "Names");
    // The model still reports the two rows it read, because it was never told about the new
    // statement.
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), "");
    // The write to a row the query no longer holds is refused, and the count shows nothing reached
    // the table.
    EXPECT_FALSE(model.setData(model.index(1, 0), "X"));
    EXPECT_EQ(count("Names"), 2);
}

} // namespace
