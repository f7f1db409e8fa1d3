// The members database window against the real server: its statements, columns and headings,
// sorting by a title, editing through the grid, rows changed by someone else, refused values,
// large tables read as the grid scrolls, and when the window counts as activated.

#include "data/QueryModel.h"
#include "data/Udf.h"
#include "forms/DataGrid.h"
#include "forms/ErrorMess.h"
#include "forms/MembersDatabase.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/RealDisplay.h"
#include "tests/support/TestHelpers.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Twenty-two 'z' characters, the upper bound that the expected statements and OpenTableQuery use
// below.
const QString Z22(22, QLatin1Char('z'));
// The window's expected statements keep the key column between '' and the 22 z's. A NULL key fails
// both comparisons, which is why the NULL surname is never listed.
const QString MembersStatement = QStringLiteral(
    "SELECT * from \"Names\" WHERE (\"Name\" >= '') AND (\"Name\" <= 'zzzzzzzzzzzzzzzzzzzzzz') "
    "ORDER BY \"Name\"");
const QString AttendanceStatement =
    QStringLiteral("SELECT * from \"Attendance\" WHERE (\"Date\" >= '') AND (\"Date\" <= "
                   "'zzzzzzzzzzzzzzzzzzzzzz') ORDER BY \"Date\"");

class MembersDatabaseTest : public ProgramTablesTest {
protected:
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kv_members")); }
    // Message state is reset before the base set-up. The second connection, other, stands for
    // another operator changing rows while the window is open.
    void SetUp() override
    {
        ResetMessageState();
        ProgramTablesTest::SetUp();
        db->connect(other);
    }
    // Seven rows go in, but six are listed because the NULL name falls outside the range.
    void seedMembers()
    {
        connection.execute("INSERT INTO \"Names\" VALUES "
                           "('Brown','Ann','1001','Blue','',NULL),"
                           "('\u00C9lise','Marie','1002','Red','',NULL),"
                           "('Adams','Tom','','Red','',NULL),"      // no member number
                           "('Cole','Bob','X17','Blue','Y','T'),"   // a number beginning with a letter
                           "('','Nameless','1003','Blue','',NULL)," // empty surname: listed first
                           "(NULL,'Null','1004','Blue','',NULL),"   // null surname: never listed
                           "('Zimmer','Zoe','99999999','Red','',NULL)");
    }
    // Reads the header texts the model shows, which can differ from its column names.
    QStringList headings(const QueryModel& model)
    {
        QStringList values;
        for (int c = 0; c < model.columnCount(); ++c)
            values << model.headerData(c, Qt::Horizontal).toString();
        return values;
    }
    // Clicks the middle of the column's title. A negative columnOf means the column is missing,
    // and the assertion stops the helper there.
    void clickTitle(DataGrid* grid, const QString& columnName)
    {
        QHeaderView* header = grid->horizontalHeader();
        const int c = grid->queryModel()->columnOf(columnName);
        ASSERT_GE(c, 0);
        const QPoint at(header->sectionViewportPosition(c) + header->sectionSize(c) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        Settle();
    }
    // Types text into the cell through the grid's own editor and commits it with Enter.
    void typeIntoCell(DataGrid* grid, int row, const QString& columnName, const QString& text)
    {
        const QModelIndex index = grid->queryModel()->index(row, grid->queryModel()->columnOf(columnName));
        grid->setCurrentIndex(index);
        grid->edit(index);
        auto* editor = grid->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        Settle();
    }

    // tbNames and tbAttendance are queries on the test connection, handed to the window as the
    // program's own queries would be.
    PgConnection other;
    PgQuery tbNames{connection};
    PgQuery tbAttendance{connection};
    MessageAnswerer answerer;
};

TEST_F(MembersDatabaseTest, OpeningShowsTheMemberListSortedByNameWithItsHeadings)
{
    seedMembers();
    TfmMembersDatabase w(tbNames, tbAttendance);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kavenor \u00A9 www.example.com"));
    w.show();
    Settle();

    // The window's query holds MembersStatement, and the grid shows the members model with the
    // members button checked.
    EXPECT_EQ(tbNames.sql(), MembersStatement);
    EXPECT_EQ(w.dbgNames->queryModel(), w.dsnames);
    EXPECT_TRUE(w.rbMembers->isChecked());
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(166, 202, 240));
    EXPECT_EQ(columnNames(*w.dsnames),
              QStringList({"Name", "Given Name", "Member No", "Training Group", "On Leave", "Status"}));
    EXPECT_EQ(headings(*w.dsnames),
              QStringList({"Name", "Given Name", "Number", "Group", "On Leave", "Status"}));
    // Text order of the ICU root locale: the empty name first, Élise among the E names.
    EXPECT_EQ(column(*w.dsnames, "Name"),
              QStringList({"", "Adams", "Brown", "Cole", "\u00C9lise", "Zimmer"}));
    EXPECT_TRUE(answerer.texts.isEmpty());
}

TEST_F(MembersDatabaseTest, AttendanceShowsEveryRowByDateWithTheNumberHeading)
{
    // The empty date sorts first, before both eight-digit dates. The Member No heading is shown as
    // "Number" here as well.
    connection.execute("INSERT INTO \"Attendance\" VALUES "
                       "('20240301','Brown','Ann','1001','Rescue','Y','T',NULL,'Hall'),"
                       "('20240102','Cole','Bob','','Not Present','','',NULL,''),"
                       "('','Adams','Tom','','Blue','N','',NULL,'')");
    TfmMembersDatabase w(tbNames, tbAttendance);
    w.show();
    Settle();
    w.rbAttendance->click();
    Settle();

    EXPECT_EQ(tbAttendance.sql(), AttendanceStatement);
    EXPECT_EQ(w.dbgNames->queryModel(), w.dsAttendance);
    EXPECT_EQ(columnNames(*w.dsAttendance), QStringList({"Date", "Name", "Given Name", "Member No", "Group",
                                                         "Competent", "Role", "Non Scheduled", "Venue"}));
    EXPECT_EQ(headings(*w.dsAttendance), QStringList({"Date", "Name", "Given Name", "Number", "Group",
                                                      "Competent", "Role", "Non Scheduled", "Venue"}));
    EXPECT_EQ(column(*w.dsAttendance, "Date"), QStringList({"", "20240102", "20240301"}));

    // Back to the members.
    w.rbMembers->click();
    Settle();
    EXPECT_EQ(w.dbgNames->queryModel(), w.dsnames);
    EXPECT_EQ(tbNames.sql(), MembersStatement);
}

TEST_F(MembersDatabaseTest, SortingByATitleShowsTheSameRowsOrderedByThatColumn)
{
    seedMembers();
    TfmMembersDatabase w(tbNames, tbAttendance);
    w.show();
    Settle();
    // Sorted copies of the names are compared, so the check is that the same rows remain, not that
    // they stay in order.
    QStringList before = column(*w.dsnames, "Name");
    before.sort();

    // Only the ORDER BY changes, and the range stays on Name. Member No sorts as text: "" first,
    // then 99999999 before X17.
    clickTitle(w.dbgNames, "Member No");
    const QString sorted = QStringLiteral("SELECT * from \"Names\" WHERE (\"Name\" >= '') AND (\"Name\" <= "
                                          "'zzzzzzzzzzzzzzzzzzzzzz') ORDER BY \"Member No\"");
    EXPECT_EQ(tbNames.sql(), sorted);
    // Members with an empty or non-numeric number are still there.
    EXPECT_EQ(column(*w.dsnames, "Member No"), QStringList({"", "1001", "1002", "1003", "99999999", "X17"}));
    QStringList after = column(*w.dsnames, "Name");
    after.sort();
    EXPECT_EQ(after, before);
    // The headings are the plain column names after a title click.
    EXPECT_EQ(headings(*w.dsnames),
              QStringList({"Name", "Given Name", "Member No", "Training Group", "On Leave", "Status"}));

    // Always ascending: a second click sends the same statement.
    clickTitle(w.dbgNames, "Member No");
    EXPECT_EQ(tbNames.sql(), sorted);
    EXPECT_EQ(column(*w.dsnames, "Member No").first(), "");
    EXPECT_FALSE(w.dbgNames->horizontalHeader()->isSortIndicatorShown());

    w.rbAttendance->click();
    Settle();
    // These rows were inserted after the attendance view opened. They show because the title click
    // runs the statement again, and '', '2024' and '20240301' all fall inside the range.
    connection.execute("INSERT INTO \"Attendance\" (\"Date\",\"Group\") VALUES ('20240301','B'),"
                       "('','A'),('2024','C')");
    clickTitle(w.dbgNames, "Group");
    EXPECT_EQ(tbAttendance.sql(), "SELECT * from \"Attendance\" WHERE (\"Date\" >= '') AND (\"Date\" <= "
                                  "'zzzzzzzzzzzzzzzzzzzzzz') ORDER BY \"Group\"");
    EXPECT_EQ(column(*w.dsAttendance, "Group"), QStringList({"A", "B", "C"}));
}

TEST_F(MembersDatabaseTest, EditAppendInsertAndDeleteInTheGridReachTheTable)
{
    seedMembers();
    TfmMembersDatabase w(tbNames, tbAttendance);
    w.show();
    Settle();
    DataGrid* grid = w.dbgNames;

    // Row 2 is Brown, after "" and Adams. The count checks that the edit reached the table, not
    // just the grid.
    typeIntoCell(grid, 2, "Given Name", "Annie");
    EXPECT_EQ(count("Names", "\"Name\" = 'Brown' AND \"Given Name\" = 'Annie'"), 1);

    // Moving down past the last row appends a row; a typed value writes it, with an empty name.
    grid->setCurrentIndex(w.dsnames->index(w.dsnames->rowCount() - 1, 0));
    QTest::keyClick(grid, Qt::Key_Down);
    ASSERT_TRUE(w.dsnames->hasPendingRow());
    const int appended = w.dsnames->pendingRow();
    // The appended row takes index 6, right after the six listed rows.
    EXPECT_EQ(appended, 6);
    typeIntoCell(grid, appended, "Given Name", "Newcomer");
    EXPECT_EQ(count("Names", "\"Name\" = '' AND \"Given Name\" = 'Newcomer'"), 1);

    // Insert puts a new row before the current one.
    grid->setCurrentIndex(w.dsnames->index(1, 0));
    QTest::keyClick(grid, Qt::Key_Insert);
    // The inserted row is pending at index 1. Only its Name is typed, so its Given Name is stored
    // as NULL.
    ASSERT_EQ(w.dsnames->pendingRow(), 1);
    typeIntoCell(grid, 1, "Name", "Inserted");
    EXPECT_EQ(count("Names", "\"Name\" = 'Inserted' AND \"Given Name\" IS NULL"), 1);

    // Ctrl+Delete asks first; Cancel keeps the row, OK deletes it.
    const int adams = column(*w.dsnames, "Name").indexOf("Adams");
    grid->setCurrentIndex(w.dsnames->index(adams, 0));
    answerer.answers = {false};
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(answerer.texts.last(), DataGrid::deleteQuestion());
    EXPECT_EQ(answerer.buttonCodes.last(), "OC ");
    EXPECT_EQ(count("Names", "\"Name\" = 'Adams'"), 1);

    // Adams' row is looked up again rather than reused before the second attempt. The final count
    // of 8 is the 7 seeded rows plus Newcomer and Inserted, minus Adams.
    const int adamsNow = column(*w.dsnames, "Name").indexOf("Adams");
    ASSERT_GE(adamsNow, 0);
    grid->setCurrentIndex(w.dsnames->index(adamsNow, 0));
    answerer.answers = {true};
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(count("Names", "\"Name\" = 'Adams'"), 0);
    EXPECT_EQ(count("Names"), 8);
    EXPECT_FALSE(column(*w.dsnames, "Name").contains("Adams"));
}

TEST_F(MembersDatabaseTest, AnInsertedRowLeftUnchangedIsDiscardedWhenTheGridLosesTheFocus)
{
    seedMembers();
    TfmMembersDatabase w(tbNames, tbAttendance);
    w.show();
    w.activateWindow();
    Settle();
    DataGrid* grid = w.dbgNames;
    grid->setFocus();
    grid->setCurrentIndex(w.dsnames->index(2, 0));
    // Insert before row 2 raises the listed rows from 6 to 7.
    QTest::keyClick(grid, Qt::Key_Insert);
    EXPECT_EQ(w.dsnames->rowCount(), 7);

    // An editor opened and closed unchanged keeps the row new and empty.
    const QModelIndex cell = w.dsnames->index(2, 1);
    grid->edit(cell);
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
    ASSERT_TRUE(w.dsnames->hasPendingRow());

    // Moving the focus off the grid drops the untouched new row. The grid is back to 6 rows, the
    // table still holds 7 with the NULL name, and the query is browsing again.
    w.rbAttendance->setFocus();
    Settle();
    EXPECT_FALSE(w.dsnames->hasPendingRow());
    EXPECT_EQ(w.dsnames->rowCount(), 6);
    EXPECT_EQ(count("Names"), 7);
    EXPECT_EQ(tbNames.state(), PgQuery::State::Browse);
}

TEST_F(MembersDatabaseTest, TheRowFixedBeforeTheQuestionIsDeletedThoughTheViewChangesWhenItCloses)
{
    connection.execute("INSERT INTO \"Names\" VALUES ('Brown','Ann','1001','Blue','',NULL)");
    // The two 20240102 rows are identical. Row 1 in date order is one of them, so the delete has
    // to remove exactly one row that no key tells apart.
    connection.execute("INSERT INTO \"Attendance\" (\"Date\",\"Name\") VALUES ('20240101','Brown'),"
                       "('20240102','Brown'),('20240102','Brown')");
    TfmMembersDatabase w(tbNames, tbAttendance);
    w.show();
    Settle();
    w.rbAttendance->click();
    Settle();
    w.dbgNames->setCurrentIndex(w.dsAttendance->index(1, 0));
    answerer.answers = {true};
    w.dbgNames->deleteCurrentRow();
    Settle();

    // Exactly one of the two identical rows went.
    EXPECT_EQ(count("Attendance", "\"Date\" = '20240102'"), 1);
    EXPECT_EQ(count("Attendance", "\"Date\" = '20240101'"), 1);
    // As the window is activated again when the question closes, it shows the members.
    EXPECT_EQ(w.dbgNames->queryModel(), w.dsnames);
    EXPECT_EQ(tbNames.sql(), MembersStatement);
    EXPECT_TRUE(w.rbAttendance->isChecked());
}

TEST_F(MembersDatabaseTest, ARowChangedByAnotherConnectionIsReportedAndTheViewReloaded)
{
    seedMembers();
    TfmMembersDatabase w(tbNames, tbAttendance);
    w.show();
    Settle();
    // The other connection changes Brown's group before the edit is committed. The edit is refused
    // with a message, the table keeps Ann and Green, and the reloaded view shows them too.
    other.execute("UPDATE \"Names\" SET \"Training Group\" = 'Green' WHERE \"Name\" = 'Brown'");

    typeIntoCell(w.dbgNames, 2, "Given Name", "Annie");
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_TRUE(answerer.texts[0].contains("changed or removed by someone else"));
    EXPECT_EQ(
        count("Names", "\"Name\" = 'Brown' AND \"Given Name\" = 'Ann' AND \"Training Group\" = 'Green'"), 1);
    EXPECT_EQ(column(*w.dsnames, "Training Group")[2], "Green");
    EXPECT_EQ(column(*w.dsnames, "Given Name")[2], "Ann");

    // A row removed meanwhile cannot be deleted again; the view shows what is left.
    other.execute("DELETE FROM \"Names\" WHERE \"Name\" = 'Cole'");
    // Row 3 is Cole, after "", Adams and Brown. Six rows remain: the seven seeded rows minus Cole.
    w.dbgNames->setCurrentIndex(w.dsnames->index(3, 0));
    answerer.answers = {true};
    w.dbgNames->deleteCurrentRow();
    Settle();
    EXPECT_TRUE(answerer.texts.last().contains("changed or removed by someone else"));
    EXPECT_EQ(count("Names"), 6);
    EXPECT_FALSE(column(*w.dsnames, "Name").contains("Cole"));
}

TEST_F(MembersDatabaseTest, ARefusedValueShowsTheServerMessageAndTheCellKeepsTheStoredValue)
{
    seedMembers();
    TfmMembersDatabase w(tbNames, tbAttendance);
    w.show();
    Settle();
    // Eleven characters are more than the Member No column takes. The server's "too long" text is
    // shown, and both the cell and the table keep 1001.
    typeIntoCell(w.dbgNames, 2, "Member No", "12345678901");
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_TRUE(answerer.texts[0].contains("too long")) << answerer.texts[0].toStdString();
    EXPECT_EQ(column(*w.dsnames, "Member No")[2], "1001");
    EXPECT_EQ(count("Names", "\"Name\" = 'Brown' AND \"Member No\" = '1001'"), 1);
    EXPECT_EQ(tbNames.state(), PgQuery::State::Browse);
}

TEST_F(MembersDatabaseTest, ARefusedEditIsReportedBeforeTheWindowClosesAndTheWindowStays)
{
    seedMembers();
    struct Case {
        const char* what;
        QString typed;
        std::function<void()> meanwhile;
        QString expectedInMessage;
    };
    // Each case leaves an editor open with typed text and then closes the window, which commits
    // the edit. The refusal must appear as a message while the window stays open.
    const Case cases[] = {
        {"a value too long", "12345678901", [] {}, "Number"},
        {"a row changed by someone else", "2001",
         [this] { other.execute("UPDATE \"Names\" SET \"Given Name\" = 'Anne' WHERE \"Name\" = 'Brown'"); },
         "changed or removed by someone else"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answerer.texts.clear();
        TfmMembersDatabase w(tbNames, tbAttendance);
        w.show();
        Settle();
        const int row = column(*w.dsnames, "Name").indexOf("Brown");
        const QModelIndex index = w.dsnames->index(row, w.dsnames->columnOf("Member No"));
        w.dbgNames->setCurrentIndex(index);
        w.dbgNames->edit(index);
        auto* editor = w.dbgNames->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setText(c.typed);
        // The meanwhile step runs after the text is typed but before the commit, which is the
        // order that produces the refusal.
        c.meanwhile();

        w.close();
        Settle();
        ASSERT_EQ(answerer.texts.size(), 1);
        EXPECT_TRUE(answerer.texts[0].contains(c.expectedInMessage)) << answerer.texts[0].toStdString();
        EXPECT_TRUE(w.isVisible()) << "the window closed over the refusal";
        EXPECT_EQ(count("Names", "\"Name\" = 'Brown' AND \"Member No\" = '1001'"), 1);
        EXPECT_EQ(column(*w.dsnames, "Member No")[column(*w.dsnames, "Name").indexOf("Brown")], "1001");

        // Nothing open any more: the next close closes.
        w.close();
        Settle();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(answerer.texts.size(), 1);
        // Brown's given name is put back to Ann, so a later case again finds Brown as seeded.
        other.execute("UPDATE \"Names\" SET \"Given Name\" = 'Ann' WHERE \"Name\" = 'Brown'");
    }
}

TEST_F(MembersDatabaseTest, EightDigitDatesFitTheirColumnAndTheTitleUnderTheMouseIsHighlighted)
{
    connection.execute("INSERT INTO \"Attendance\" (\"Date\", \"Name\") VALUES ('20240808','A')");
    TfmMembersDatabase w(tbNames, tbAttendance);
    w.resize(900, 500);
    w.show();
    Settle();
    w.rbAttendance->click();
    Settle();
    const int date = w.dsAttendance->columnOf("Date");
    const QFontMetrics metrics(w.dbgNames->font());
    int widest = 0;
    // The column must fit the widest eight-digit string in the grid's font, plus 6 pixels. For
    // example, a widest advance of 64 needs a column of at least 70.
    for (const char* digits : {"00000000", "11111111", "44444444", "88888888", "99999999", "20240808"})
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromLatin1(digits)));
    EXPECT_GE(w.dbgNames->columnWidth(date), widest + 6);

    QHeaderView* titles = w.dbgNames->horizontalHeader();
    const QPoint centre(titles->sectionViewportPosition(date) + titles->sectionSize(date) / 2,
                        titles->height() / 2);
    // Colours are sampled a quarter of the header's height below the title's centre, before and
    // during the hover. The mouse move goes straight to the header's viewport, and a Leave event
    // must bring the first colour back.
    const QColor before = w.dbgNames->grab().toImage().pixelColor(
        titles->mapTo(w.dbgNames, centre + QPoint(0, titles->height() / 4)));
    QMouseEvent move(QEvent::MouseMove, QPointF(centre), titles->viewport()->mapToGlobal(QPointF(centre)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(titles->viewport(), &move);
    Settle();
    const QColor under = w.dbgNames->grab().toImage().pixelColor(
        titles->mapTo(w.dbgNames, centre + QPoint(0, titles->height() / 4)));
    EXPECT_NE(under.name(), before.name()) << "the title under the mouse looks as before";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(titles->viewport(), &leave);
    Settle();
    EXPECT_EQ(w.dbgNames->grab()
                  .toImage()
                  .pixelColor(titles->mapTo(w.dbgNames, centre + QPoint(0, titles->height() / 4)))
                  .name(),
              before.name());
}

TEST_F(MembersDatabaseTest, KeysTypedRightAfterAClickOnTheCurrentRowGoIntoThatCell)
{
    if (!OnRealDisplay(
            QStringLiteral("MembersDatabaseTest.KeysTypedRightAfterAClickOnTheCurrentRowGoIntoThatCell")))
        return;
    connection.execute("INSERT INTO \"Names\" VALUES ('Abbott','Ann','1','Blue','',NULL),"
                       "('Baker','Bob','2','Blue','',NULL),('Carter','Cy','3','Blue','',NULL)");
    // A generous double-click time: the keys surely come while the grid still waits for a second
    // click, which is when they used to search for a row instead.
    QApplication::setDoubleClickInterval(3000);
    TfmMembersDatabase w(tbNames, tbAttendance);
    w.resize(900, 500);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Settle();
    const QModelIndex abbott = w.dsnames->index(0, w.dsnames->columnOf("Name"));
    const QPoint cell = w.dbgNames->viewport()->mapToGlobal(w.dbgNames->visualRect(abbott).center());
    // The first click makes the row current; the second clicks the already selected cell, and the
    // keys follow at once.
    ASSERT_TRUE(Drive(QStringList{"mousemove"} + Point(cell) +
                      QStringList{"sleep", "0.3", "click", "1", "sleep", "1", "click", "1"}));
    // The typed name replaces Abbott in the clicked cell. Sorted by member numbers 1, 2 and 3, the
    // names read Bach, Baker, Carter.
    ASSERT_TRUE(Drive({"type", "--delay", "20", "Bach"}));
    ASSERT_TRUE(Drive({"key", "Return"}));
    QTest::qWait(500);
    Settle();
    EXPECT_EQ(Rows(connection, "SELECT \"Name\" FROM \"Names\" ORDER BY \"Member No\""),
              QStringList({"Bach", "Baker", "Carter"}));
}

// The server restarted while a grid was open: scrolling on says so plainly, once, and opens the
// view again where the operator was. (The members window itself shows its member list again
// whenever a message closes onto it, so the grid is tried on its own.)
TEST_F(MembersDatabaseTest, AGridOfARenewedSessionOpensAgainAtTheSamePlace)
{
    // 2600 rows, 40 per date (i / 40 days after the first of January), and Member No is i as text.
    connection.execute("INSERT INTO \"Attendance\" SELECT to_char(date '2024-01-01' + (i / 40), 'YYYYMMDD'), "
                       "'Name' || i, 'Given', i::text, 'Group', 'Y', '', NULL, 'Venue' "
                       "FROM generate_series(0, 2599) AS i");
    // Rows are read in blocks of BlockRows, so Ctrl+End needs rows not yet read after the sessions
    // are ended.
    tbAttendance.setBlockSize(QueryModel::BlockRows);
    QueryModel model(tbAttendance);
    model.reload([&] { OpenTableQuery(tbAttendance, "Attendance", "Date", "", Z22, "Date,Member No"); });
    DataGrid grid;
    grid.setQueryModel(&model);
    grid.resize(800, 400);
    grid.show();
    Settle();
    // Ending the server sessions makes the next block read fail. The grid opens the view again and
    // says so in a single message.
    TerminateSessions(db->name());
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    Settle();
    Settle();
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_EQ(answerer.texts[0], DataGrid::sessionRenewedMessage());
    EXPECT_EQ(model.rowCount(), 2600);
    EXPECT_EQ(grid.currentIndex().row(), 2599);
    EXPECT_EQ(grid.rowAt(grid.viewport()->height() - 2), 2599);
    // Within the last date, Member No runs "2560" to "2599", so row 2599 is i = 2599.
    EXPECT_EQ(model.data(model.index(2599, model.columnOf("Member No"))).toString(), "2599");
}

TEST_F(MembersDatabaseTest, TheScrolledGridEqualsTheTableRowForRow)
{
    // Name, number and group repeat by i % 40 and i % 6, so rows on one date differ only in those
    // values.
    connection.execute("INSERT INTO \"Attendance\" SELECT to_char(date '2024-01-01' + (i / 40), 'YYYYMMDD'), "
                       "'Name' || (i % 40), 'Given', (10000 + i % 40)::text, 'Group ' || (i % 6), 'Y', '', "
                       "NULL, 'Venue' FROM generate_series(0, 2599) AS i");
    auto window = std::make_unique<TfmMembersDatabase>(tbNames, tbAttendance);
    TfmMembersDatabase& w = *window;
    w.show();
    Settle();
    w.rbAttendance->click();
    Settle();
    // Every row is counted at once; Ctrl+End goes to the last one with one key.
    ASSERT_EQ(w.dsAttendance->rowCount(), 2600);
    w.dbgNames->setFocus();
    QTest::keyClick(w.dbgNames, Qt::Key_End, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(w.dbgNames->currentIndex().row(), 2599);
    EXPECT_EQ(w.dbgNames->rowAt(w.dbgNames->viewport()->height() - 2), 2599);

    // The rows of one date come in the server's order, so compare as the view orders them.
    const PgResultSet table = connection.exec(AttendanceStatement);
    ASSERT_EQ(static_cast<int>(table.rows.size()), 2600);
    QStringList shown;
    QStringList stored;
    for (int r = 0; r < 2600; ++r) {
        QStringList a;
        QStringList b;
        for (int c = 0; c < w.dsAttendance->columnCount(); ++c) {
            a << w.dsAttendance->data(w.dsAttendance->index(r, c)).toString();
            b << table.rows[static_cast<size_t>(r)][static_cast<size_t>(c)].value_or(QString());
        }
        // Each row is keyed by its first column, the date, so that sorting keeps dates together.
        shown << a.first() + "|" + a.join(",");
        stored << b.first() + "|" + b.join(",");
    }
    for (int r = 0; r < 2600; ++r)
        ASSERT_EQ(shown[r].left(8), stored[r].left(8)) << r; // same date row for row
    shown.sort();
    stored.sort();
    EXPECT_EQ(shown, stored);

    // Once the window is gone, the main window's own reading of the query is whole again.
    window.reset();
    // Destroying the window leaves the shared query with block size 0, and reading it again
    // returns all 2600 rows at once.
    EXPECT_EQ(tbAttendance.blockSize(), 0);
    OpenTableQuery(tbAttendance, "Attendance", "Date", "", Z22);
    EXPECT_EQ(tbAttendance.rowCount(), 2600);
}

TEST_F(MembersDatabaseTest, ActivationIsTheOpeningOrAClosedDialogNeverAFocusChange)
{
    seedMembers();
    TfmMembersDatabase w(tbNames, tbAttendance);
    w.show();
    Settle();
    ASSERT_EQ(w.dsnames->rowCount(), 6);

    // Late has a name inside the range, so a reload would list 7 rows.
    other.execute("INSERT INTO \"Names\" (\"Name\") VALUES ('Late')");
    // Switching back from another application or moving the focus does not reload.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&w, &deactivate);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&w, &activate);
    w.rbAttendance->setFocus();
    w.dbgNames->setFocus();
    Settle();
    EXPECT_EQ(w.dsnames->rowCount(), 6);

    // A dialog of the program closing back onto the window activates it.
    ShowMessageDialog("Hello");
    Settle();
    EXPECT_EQ(w.dsnames->rowCount(), 7);
}

TEST_F(MembersDatabaseTest, AFailureWhileActivatingIsShownOncePerOpening)
{
    // Without Names, the first activation fails, and its message names the table.
    connection.execute("DROP TABLE \"Names\"");
    TfmMembersDatabase w(tbNames, tbAttendance);
    w.show();
    Settle();
    Settle();
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_TRUE(answerer.texts[0].contains("Names")) << answerer.texts[0].toStdString();

    // Another dialog closing runs the activation again, but its message is not repeated.
    ShowMessageDialog("Something else");
    Settle();
    // The second text is the dialog's own. The activation's failure is not shown again.
    EXPECT_EQ(answerer.texts.size(), 2);

    // Hiding and showing the window is a new opening, so the failure is shown once more, making 3
    // texts.
    w.hide();
    w.show();
    Settle();
    EXPECT_EQ(answerer.texts.size(), 3);
}

} // namespace
