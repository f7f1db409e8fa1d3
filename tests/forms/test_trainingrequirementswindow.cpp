// The training requirements window against the real server: its controls, the grid of
// requirements with the stored group names offered and every typed value checked (a refused one
// is told and stores nothing), View with its summary lines and shortfall list, the CSV export
// through the window compared with what the rules give (cells guarded against formulas), print
// to a PDF file and preview, failures shown as messages, and a requirement typed on a real
// display.

#include "attendance/TrainingRequirements.h"
#include "data/QueryModel.h"
#include "data/Tables.h"
#include "data/TrainingRequirementsTable.h"
#include "forms/DataGrid.h"
#include "forms/Fonts.h"
#include "forms/TrainingRequirements.h"
#include "reports/ReportEngine.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/PreviewSeen.h"
#include "tests/support/PrintTargets.h"
#include "tests/support/RealDisplay.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestHelpers.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QDate ViewDate(2024, 2, 29);

class TrainingRequirementsWindowTest : public ProgramTablesTest {
protected:
    // Runs once for the whole suite, so every test shares one database; the font substitutes keep
    // the PDF text and the drawn window the same from machine to machine.
    static void SetUpTestSuite()
    {
        InstallFontSubstitutes();
        createDatabase(QStringLiteral("kv_requirementswindow"));
    }
    void SetUp() override
    {
        // Each test rebuilds the requirements table from its create statement, so a test that
        // drops, empties or edits it leaves nothing behind, and the report engine starts fresh.
        ProgramTablesTest::SetUp();
        ResetReportEngine();
        connection.execute("DROP TABLE IF EXISTS " + SqlIdentifier(Table::TrainingRequirements));
        connection.execute(TrainingRequirementsTableStatement());
        // Adams meets Rescue, Baker falls one short, Cole is on leave, "=Evil" never came.
        connection.execute(R"(INSERT INTO "Names" ("Name", "Given Name", "Member No", "Training Group", )"
                           R"("On Leave") VALUES ('Adams', 'Ann', '1001', 'Blue', ''), )"
                           R"(('Baker', 'Ben', '1002', 'Red', ''), ('Cole', 'Cy', '1003', 'Blue', 'Y'), )"
                           R"(('=Evil', '@Once', '-1004', 'Blue', ''))");
        // Adams has two Rescue visits and one Radio visit in February and January, Baker has one
        // Rescue on 12/02/2024, and Cole's only Rescue on 12/12/2023 falls before the two-month
        // window counted back from the view date.
        connection.execute(R"(INSERT INTO "Attendance" ("Date", "Name", "Given Name", "Member No", "Group") )"
                           R"(VALUES ('20240110', 'Adams', 'Ann', '1001', 'Rescue'), )"
                           R"(('20240210', 'Adams', 'Ann', '1001', 'Rescue'), )"
                           R"(('20240211', 'Adams', 'Ann', '1001', 'Radio'), )"
                           R"(('20240212', 'Baker', 'Ben', '1002', 'Rescue'), )"
                           R"(('20231212', 'Cole', 'Cy', '1003', 'Rescue'))");
        // The columns are Group, Times, Months and Training Group. A NULL Training Group makes
        // Rescue apply to members of every group, while Radio applies only to Blue.
        connection.execute(R"(INSERT INTO "Training Requirements" VALUES ('Rescue', 2, 2, NULL), )"
                           R"(('Radio', 1, 1, 'Blue'))");
        // Rescue is listed twice and other kinds of entries sit beside it, so the grid's choices
        // must be only the Group names, each offered once.
        connection.execute(R"(INSERT INTO "Combo Boxes" VALUES ('Group', 'Rescue'), ('Group', 'Radio'), )"
                           R"(('Group', 'Rescue'), ('Subject', 'Ropes'), ('Venue', 'Hall'))");
    }
    void TearDown() override
    {
        // The window goes first so that its grid and editors are gone before the report engine is
        // reset.
        window.reset();
        ResetReportEngine();
    }
    // The window as the menu opens it, on the date of the seeded rows.
    void open()
    {
        // The date starts as today, so it is set to the seeded date before the window is shown;
        // Settle lets queued events run so the grid is filled.
        window = std::make_unique<TfmTrainingRequirements>(connection);
        window->dtpDate->setDate(ViewDate);
        window->show();
        Settle();
    }
    QueryModel& grid() const { return *window->dsRequirements; }
    QStringList requirementRows()
    {
        // NULL is read back as the text 'NULL', and the ORDER BY keeps the comparisons independent
        // of storage order; each row reads as "Group|Times|Months|Training Group".
        return Rows(connection, R"(SELECT "Group", "Times", "Months", coalesce("Training Group", 'NULL') )"
                                R"(FROM "Training Requirements" ORDER BY 1, 2, 3, 4)");
    }
    // Types text into the grid's cell through its own editor and commits it with Enter.
    void typeIntoCell(int row, const QString& column, const QString& text)
    {
        DataGrid* g = window->dbgRequirements;
        const QModelIndex index = grid().index(row, grid().columnOf(column));
        g->setCurrentIndex(index);
        g->edit(index);
        // An editor closed a moment ago waits hidden for its deletion.
        QWidget* editor = nullptr;
        // A combo box editor takes precedence; if more than one is visible, the last one found is
        // used.
        for (QComboBox* box : g->viewport()->findChildren<QComboBox*>()) {
            if (box->isVisible()) {
                box->setCurrentText(text);
                editor = box;
            }
        }
        // Only direct children of the viewport are searched, so a combo box's own line edit is not
        // taken for a plain editor, and a line edit is used only when no combo box was found.
        for (QLineEdit* line : g->viewport()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
            if (!editor && line->isVisible()) {
                line->setText(text);
                editor = line;
            }
        }
        // Inside a void helper this assertion returns from the helper only, naming the column
        // whose editor could not be found.
        ASSERT_NE(editor, nullptr) << column.toStdString();
        // Return commits the editor, which is the point where the typed value is checked and
        // stored.
        QTest::keyClick(editor, Qt::Key_Return);
        Settle();
    }
    QStringList summary() const { return Texts(window->lbSummary); }
    // Each shortfall row is its cells joined with '|', for example "Baker, Ben|1002|Rescue: 2
    // times in 2 months|1|1|12/02/2024".
    QStringList shortfalls() const
    {
        const QAbstractItemModel* model = window->sgShortfalls->model();
        QStringList rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(); ++c)
                cells << model->data(model->index(r, c)).toString();
            rows << cells.join('|');
        }
        return rows;
    }

    // The scripted operator records messages, questions, file and printer requests, and hands out
    // the answers queued on it; with nothing queued, a request is declined.
    ScriptedOperator op;
    std::unique_ptr<TfmTrainingRequirements> window;
};

TEST_F(TrainingRequirementsWindowTest, WindowAsCreated)
{
    // Built directly without open(), so the date is still today's and the window has not been
    // shown.
    TfmTrainingRequirements created(connection);
    EXPECT_EQ(created.windowTitle(), "Training Requirements");
    EXPECT_EQ(created.palette().color(QPalette::Window), QColor(166, 202, 240));
    EXPECT_EQ(created.dtpDate->date(), QDate::currentDate());
    EXPECT_EQ(created.dtpDate->displayFormat(), "dd/MM/yyyy");
    EXPECT_FALSE(created.cbIncludeOnLeave->isChecked());
    EXPECT_EQ(created.cbIncludeOnLeave->text(), "Include members on leave");
    EXPECT_EQ(created.laDate->text(), "Date");
    EXPECT_EQ(created.btView->text(), "View");
    EXPECT_EQ(created.btPrint->text(), "Print");
    EXPECT_EQ(created.btPreview->text(), "Preview");
    EXPECT_EQ(created.btExport->text(), "Export");
    QStringList headings;
    for (int c = 0; c < created.sgShortfalls->model()->columnCount(); ++c)
        headings << created.sgShortfalls->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headings,
              (QStringList{"Member", "Number", "Requirement", "Attended", "Still Needed", "Last Attended"}));
    EXPECT_EQ(created.btAdd->text(), "Add");
    EXPECT_EQ(created.btDelete->text(), "Delete");
    const QList<QWidget*> controls{
        created.dbgRequirements,  created.btAdd,     created.btDelete,    created.dtpDate,
        created.cbIncludeOnLeave, created.btView,    created.btPrint,     created.btPreview,
        created.btExport,         created.lbSummary, created.sgShortfalls};
    // The focus chain, starting at the grid, must visit these controls in exactly this order.
    EXPECT_EQ(FocusOrder(created.dbgRequirements, controls), controls);
}

TEST_F(TrainingRequirementsWindowTest, OpeningListsTheRequirementsAndOffersTheStoredGroupNames)
{
    open();
    // The fatal tester checks the grid model's consistency for the rest of the test, including the
    // edit below.
    QAbstractItemModelTester tester(&grid(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(window->dbgRequirements->queryModel(), &grid());
    EXPECT_EQ(columnNames(grid()), (QStringList{"Group", "Times", "Months", "Training Group"}));
    // Rows come sorted by group, so row 0 is Radio and row 1 is Rescue.
    EXPECT_EQ(column(grid(), "Group"), (QStringList{"Radio", "Rescue"}));
    EXPECT_EQ(column(grid(), "Times"), (QStringList{"1", "2"}));
    // "Group" names only, each once, in the lists' order; typing stays free.
    EXPECT_EQ(window->dbgRequirements->columnChoices(grid().columnOf("Group")),
              (QStringList{"Radio", "Rescue"}));
    EXPECT_TRUE(window->dbgRequirements->columnChoices(grid().columnOf("Training Group")).isEmpty());

    const QModelIndex cell = grid().index(0, grid().columnOf("Group"));
    window->dbgRequirements->setCurrentIndex(cell);
    window->dbgRequirements->edit(cell);
    auto* box = window->dbgRequirements->viewport()->findChild<QComboBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isEditable());
    EXPECT_EQ(Entries(box), (QStringList{"Radio", "Rescue"}));
    // The editor opens on the cell's value with it all selected, so typing replaces it.
    EXPECT_EQ(box->currentText(), "Radio");
    EXPECT_EQ(box->lineEdit()->selectedText(), "Radio");
    // A name that is not among the choices is accepted and renames the Radio row in the table.
    box->setCurrentText("Rope Work");
    QTest::keyClick(box, Qt::Key_Return);
    Settle();
    EXPECT_EQ(requirementRows(), (QStringList{"Rescue|2|2|NULL", "Rope Work|1|1|Blue"}));
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
}

TEST_F(TrainingRequirementsWindowTest, TypedValuesAreCheckedAndARefusedOneIsToldAndStoresNothing)
{
    open();
    // Every refusal message ends with this line.
    const QString nothing = QStringLiteral("\nNothing was stored.");
    const struct {
        QString column;
        QString text;
        QString message; // empty: stored
        QString rescue;  // the Rescue row afterwards
    } cases[] = {
        {"Times", "0", "Times must be a whole number of at least 1." + nothing, "Rescue|2|2|NULL"},
        {"Times", "two", "Times must be a whole number of at least 1." + nothing, "Rescue|2|2|NULL"},
        {"Times", "", "Times must be a whole number of at least 1." + nothing, "Rescue|2|2|NULL"},
        {"Months", "121", "Months must be a whole number from 1 to 120." + nothing, "Rescue|2|2|NULL"},
        {"Months", "0", "Months must be a whole number from 1 to 120." + nothing, "Rescue|2|2|NULL"},
        {"Group", "", "Group cannot be empty." + nothing, "Rescue|2|2|NULL"},
        {"Group", QString(201, 'x'), "Group can hold at most 200 characters; this one has 201." + nothing,
         "Rescue|2|2|NULL"},
        {"Training Group", QString(26, 'x'),
         "Training Group can hold at most 25 characters; this one has 26." + nothing, "Rescue|2|2|NULL"},
        {"Times", " 05 ", "", "Rescue|5|2|NULL"},
        {"Months", "120", "", "Rescue|5|120|NULL"},
        {"Training Group", "Red", "", "Rescue|5|120|Red"},
    };
    // Rescue is row 1 because Radio sorts before it.
    const int rescue = 1;
    // The cases run in order on the same row: refused values leave "Rescue|2|2|NULL" alone, while
    // the accepted ones build on each other. " 05 " is trimmed to 5, Months accepts its upper
    // bound of 120, and then the group becomes Red.
    for (const auto& c : cases) {
        SCOPED_TRACE((c.column + "=" + c.text.left(10)).toStdString());
        op.messages.clear();
        typeIntoCell(rescue, c.column, c.text);
        EXPECT_EQ(op.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        // The Radio row must never change, whichever Rescue cell was edited.
        EXPECT_EQ(requirementRows(), (QStringList{"Radio|1|1|Blue", c.rescue}));
        // The cell shows what the table holds.
        EXPECT_EQ(column(grid(), "Group").value(rescue), "Rescue");
    }
}

TEST_F(TrainingRequirementsWindowTest, AddedRowIsStoredOnceItHasAGroupAndDeleteAsksFirst)
{
    open();
    window->btAdd->click();
    // The new row waits as pending row 2 after the two stored rows and is not yet in the table.
    ASSERT_EQ(grid().pendingRow(), 2);
    // The new row's group cell is open for typing.
    EXPECT_EQ(window->dbgRequirements->currentIndex(), grid().index(2, grid().columnOf("Group")));
    EXPECT_NE(window->dbgRequirements->viewport()->findChild<QComboBox*>(), nullptr);
    // Times typed before any Group is refused, and the row stays pending rather than being stored.
    typeIntoCell(2, "Times", "4");
    EXPECT_EQ(op.messages, QStringList{"Group cannot be empty.\nNothing was stored."});
    EXPECT_EQ(count("Training Requirements"), 2);
    ASSERT_EQ(grid().pendingRow(), 2);
    // One time in twelve months until the operator says otherwise.
    typeIntoCell(2, "Group", "First Aid");
    // The stored row gets Times 1 and Months 12, since only Group was given.
    EXPECT_EQ(requirementRows(), (QStringList{"First Aid|1|12|NULL", "Radio|1|1|Blue", "Rescue|2|2|NULL"}));
    typeIntoCell(2, "Times", "4");
    EXPECT_EQ(requirementRows(), (QStringList{"First Aid|4|12|NULL", "Radio|1|1|Blue", "Rescue|2|2|NULL"}));
    // The only message is the earlier refusal, so storing and changing First Aid produced none.
    EXPECT_EQ(op.messages.size(), 1);

    // Grid row 0 is still Radio, as the delete below removes Radio; the grid has not re-sorted
    // after First Aid was stored.
    window->dbgRequirements->setCurrentIndex(grid().index(0, 0));
    // No answer is queued, so the question is declined and the rows stay unchanged.
    window->btDelete->click();
    EXPECT_EQ(op.questions, QStringList{"Delete this row?"});
    EXPECT_EQ(requirementRows(), (QStringList{"First Aid|4|12|NULL", "Radio|1|1|Blue", "Rescue|2|2|NULL"}));
    op.answers.push_back(true);
    window->btDelete->click();
    EXPECT_EQ(requirementRows(), (QStringList{"First Aid|4|12|NULL", "Rescue|2|2|NULL"}));
}

TEST_F(TrainingRequirementsWindowTest, ViewListsWhoFallsShortWithASummaryLinePerRequirement)
{
    open();
    QAbstractItemModelTester tester(window->sgShortfalls->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    window->btView->click();
    // Radio applies to the two Blue members not on leave, Adams and =Evil, and Adams's visit on
    // 11/02 meets it. Rescue applies to Adams, Baker and =Evil, and only Adams has two visits.
    EXPECT_EQ(summary(), (QStringList{"Radio: 1 time in 1 month (Blue): applies to 2 members, 1 meets it",
                                      "Rescue: 2 times in 2 months: applies to 3 members, 1 meets it"}));
    // The window shows names as they are, with no apostrophe guard. Still Needed is Times minus
    // Attended, so Baker's is 2 - 1 = 1; "never" means no visit for that group at all.
    EXPECT_EQ(shortfalls(), (QStringList{"=Evil, @Once|-1004|Radio: 1 time in 1 month (Blue)|0|1|never",
                                         "=Evil, @Once|-1004|Rescue: 2 times in 2 months|0|2|never",
                                         "Baker, Ben|1002|Rescue: 2 times in 2 months|1|1|12/02/2024"}));
    EXPECT_EQ(window->view().date, ViewDate);

    // With the members on leave: Cole, whose last Rescue lies before the window.
    window->cbIncludeOnLeave->setChecked(true);
    window->btView->click();
    // Counting Cole as well, Rescue applies to 4 members.
    EXPECT_EQ(summary().value(1), "Rescue: 2 times in 2 months: applies to 4 members, 1 meets it");
    EXPECT_TRUE(shortfalls().contains("Cole, Cy|1003|Rescue: 2 times in 2 months|0|2|12/12/2023"));
    EXPECT_TRUE(op.messages.isEmpty());
    // The busy state set during View is cleared once it ends.
    EXPECT_FALSE(op.busy);
}

TEST_F(TrainingRequirementsWindowTest, NoRequirementsSaySo)
{
    connection.execute(R"(DELETE FROM "Training Requirements")");
    open();
    window->btView->click();
    EXPECT_EQ(summary(), QStringList{"No training requirements have been set up."});
    EXPECT_TRUE(shortfalls().isEmpty());
}

TEST_F(TrainingRequirementsWindowTest, ExportThroughTheWindowWritesWhatTheRulesGiveWithFormulasGuarded)
{
    open();
    window->cbIncludeOnLeave->setChecked(true);
    QTemporaryDir dir;
    const QString path = dir.path() + "/requirements.csv";
    // The queued path answers the save dialog that Export opens.
    op.fileAnswers.push_back(path);
    window->btExport->click();
    ASSERT_EQ(op.fileRequests.size(), 1);
    EXPECT_TRUE(op.fileRequestIsSave[0]);
    // The proposed file name carries the view date as yyyyMMdd.
    EXPECT_EQ(op.fileRequests[0].proposedName, "Training Requirements 20240229.csv");
    EXPECT_EQ(op.fileRequests[0].filter, "CSV Files (*.csv)");
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();

    const QByteArray written = readBytes(path);
    // The file must equal what the rules' own CSV function gives for the same date and on-leave
    // choice.
    EXPECT_EQ(written, RequirementsCsv(ReadRequirementsView(connection, ViewDate, true)));
    // Cells starting with '=', '@' or '-' get a leading apostrophe, lines end in CRLF, and the
    // surname and given name are split. Adams has no rows because he meets both requirements.
    EXPECT_EQ(written,
              QByteArray("Member No,Surname,Given Name,Requirement,Attended,Still Needed,Last Attended\r\n"
                         "'-1004,'=Evil,'@Once,Radio: 1 time in 1 month (Blue),0,1,never\r\n"
                         "1003,Cole,Cy,Radio: 1 time in 1 month (Blue),0,1,never\r\n"
                         "'-1004,'=Evil,'@Once,Rescue: 2 times in 2 months,0,2,never\r\n"
                         "1003,Cole,Cy,Rescue: 2 times in 2 months,0,2,12/12/2023\r\n"
                         "1002,Baker,Ben,Rescue: 2 times in 2 months,1,1,12/02/2024\r\n"));
}

TEST_F(TrainingRequirementsWindowTest, ExportCancelledOrUnwritableLeavesNoFile)
{
    open();
    QTemporaryDir dir;
    // No file answer is queued, so the dialog is cancelled and nothing is written.
    window->btExport->click();
    EXPECT_EQ(op.fileRequests.size(), 1);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    // The parent folder does not exist, so writing fails, and the message gives the path.
    const QString path = dir.path() + "/missing/requirements.csv";
    op.fileAnswers.push_back(path);
    window->btExport->click();
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages[0].startsWith("The training requirements were not exported.\nThe file \"" + path))
        << op.messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(TrainingRequirementsWindowTest, PrintWritesAPdfFileAndPreviewShowsTheSamePages)
{
    open();
    QTemporaryDir dir;
    const QString path = dir.path() + "/requirements.pdf";
    // The queued target makes Print write to a PDF file instead of a printer.
    op.printerAnswers.push_back(std::make_shared<PdfPrintTarget>(path));
    window->btPrint->click();
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    const QString text = PdfText(path);
    EXPECT_TRUE(text.contains("Training Requirements at 29/02/2024")) << text.toStdString();
    // The checkbox is unchecked, so the report states that members on leave are left out.
    EXPECT_TRUE(text.contains("Members on leave are left out."));
    EXPECT_TRUE(text.contains("Rescue: 2 times in 2 months: applies to 3 members, 1 meets it"));
    // Regular expressions with \s+ are used because the spacing between columns in extracted PDF
    // text varies.
    EXPECT_TRUE(text.contains(QRegularExpression("Baker, Ben\\s+1002\\s+1\\s+1\\s+12/02/2024")));
    EXPECT_TRUE(text.contains(QRegularExpression("=Evil, @Once\\s+-1004\\s+0\\s+2\\s+never")));
    EXPECT_FALSE(text.contains("Adams"));
    EXPECT_TRUE(text.contains("Page:1"));
    EXPECT_TRUE(text.contains("Zelvar Systems"));

    // Preview builds the same one page, and the printer request count stays at 1, so Preview does
    // not ask for a printer.
    const PreviewSeen preview = PreviewOpenedBy([&] { window->btPreview->click(); });
    EXPECT_EQ(preview.pages, 1);
    EXPECT_EQ(preview.title, "Training Requirements at 29/02/2024");
    EXPECT_EQ(op.printerRequests, 1);
}

TEST_F(TrainingRequirementsWindowTest, CancelledPrinterPrintsNothingButTheListIsNew)
{
    open();
    // No printer answer is queued, so printing is cancelled, yet the list below is still refreshed
    // without View being pressed.
    window->btPrint->click();
    EXPECT_EQ(op.printerRequests, 1);
    EXPECT_EQ(shortfalls().size(), 3);
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(TrainingRequirementsWindowTest, AFailingViewIsShownAndTheListsStayEmpty)
{
    open();
    window->btView->click();
    ASSERT_EQ(shortfalls().size(), 3);
    // Renaming the table makes the next View's query fail.
    connection.execute(R"(ALTER TABLE "Attendance" RENAME TO "Attendance gone")");
    window->btView->click();
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages[0].contains("Attendance")) << op.messages[0].toStdString();
    // After the failure the earlier three rows are cleared rather than left on show.
    EXPECT_TRUE(shortfalls().isEmpty());
    EXPECT_TRUE(summary().isEmpty());
    // The failure leaves no transaction open on the connection.
    EXPECT_FALSE(connection.inTransaction());
}

TEST_F(TrainingRequirementsWindowTest, AMissingTableIsToldOnceWhenTheWindowOpens)
{
    // Without the table, reading the requirements fails as soon as the window opens.
    connection.execute(R"(DROP TABLE "Training Requirements")");
    open();
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages[0].startsWith("The training requirements could not be read:\n"))
        << op.messages[0].toStdString();
    // A message closing back onto the window does not ask again.
    window->activateWindow();
    Settle();
    EXPECT_EQ(op.messages.size(), 1);
}

// An operator's way in: Add, the group typed with its first letters completed from the stored
// names, Tab to the next cells, then View; the window is drawn, not black.
TEST_F(TrainingRequirementsWindowTest, ARequirementTypedIntoTheGridIsStoredAndViewed)
{
    // The test runs only on a real display and otherwise returns early without checking anything.
    if (!OnRealDisplay(
            QStringLiteral("TrainingRequirementsWindowTest.ARequirementTypedIntoTheGridIsStoredAndViewed")))
        return;
    // The table starts empty, so the typed row is the only requirement.
    connection.execute(R"(DELETE FROM "Training Requirements")");
    window = std::make_unique<TfmTrainingRequirements>(connection);
    window->dtpDate->setDate(ViewDate);
    window->resize(1000, 700);
    window->show();
    // The window must be active before real input is sent, or the keystrokes would go elsewhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    Settle();
    const QPoint add = window->btAdd->mapToGlobal(window->btAdd->rect().center());
    // Drive sends real pointer and key events at screen coordinates, so the button's centre is
    // mapped to global coordinates first.
    ASSERT_TRUE(Drive(QStringList{"mousemove"} + Point(add) + QStringList{"click", "1"}));
    QTest::qWait(200);
    // "Resc" is completed to Rescue from the stored names. Tab moves on to Times and then Months,
    // Return commits, and Training Group is left empty, so it is stored as NULL.
    ASSERT_TRUE(Drive({"type", "--delay", "60", "Resc"}));
    ASSERT_TRUE(Drive({"key", "--delay", "100", "Tab"}));
    ASSERT_TRUE(Drive({"type", "--delay", "60", "3"}));
    ASSERT_TRUE(Drive({"key", "--delay", "100", "Tab"}));
    ASSERT_TRUE(Drive({"type", "--delay", "60", "2"}));
    ASSERT_TRUE(Drive({"key", "--delay", "100", "Return"}));
    QTest::qWait(300);
    Settle();
    EXPECT_EQ(requirementRows(), QStringList{"Rescue|3|2|NULL"});
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();

    const QPoint view = window->btView->mapToGlobal(window->btView->rect().center());
    ASSERT_TRUE(Drive(QStringList{"mousemove"} + Point(view) + QStringList{"click", "1"}));
    QTest::qWait(300);
    Settle();
    // Three visits in two months: Adams has only two, so none of the three members not on leave
    // meets it.
    EXPECT_EQ(summary(), QStringList{"Rescue: 3 times in 2 months: applies to 3 members, 0 meet it"});
    EXPECT_EQ(shortfalls().size(), 3);

    const QImage shot = window->grab().toImage();
    // A point 4 pixels above and left of the summary label lies on the window background, so it
    // must show the window's colour.
    const QPoint background = window->laSummary->geometry().topLeft() - QPoint(4, 4);
    EXPECT_EQ(shot.pixelColor(background), QColor(166, 202, 240));
    const QRect list = window->sgShortfalls->geometry();
    // The centre of the shortfall list must be drawn rather than left black.
    EXPECT_NE(shot.pixelColor(list.center()), QColor(Qt::black));
}

} // namespace
