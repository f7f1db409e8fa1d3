// The attendance report window against the real server: its controls and placement, View
// filling both grids (growing past 200 rows), Print to real PDF files read back with pdftotext
// and the message naming both, a cancelled printer, the preview of both documents, the CSV
// export with its file choice, an export to a full disk, and failures shown as messages.

#include "forms/AttendanceReport.h"
#include "forms/Fonts.h"
#include "reports/ReportEngine.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/PreviewSeen.h"
#include "tests/support/PrintTargets.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestHelpers.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets a new window over the same three members, so no test sees another's grids, dates
// or queued operator answers.
class AttendanceReportTest : public ProgramTablesTest {
protected:
    // Runs once, before the suite's first test: the font substitutes are installed before any
    // window or document is made, and one database serves every test of the suite.
    static void SetUpTestSuite()
    {
        InstallFontSubstitutes();
        createDatabase(QStringLiteral("kv_attendancereport"));
    }
    void SetUp() override
    {
        // The base fixture's SetUp comes first because the inserts below run through its
        // connection.
        ProgramTablesTest::SetUp();
        // The report engine is reset here and again in TearDown, so no state of the engine carries
        // from one test into the next.
        ResetReportEngine();
        // Brown: 3 of 4 days; Cole absent on the last two of three; Dunn only on leave.
        connection.execute(R"(INSERT INTO "Names" ("Name", "Given Name", "Member No") VALUES )"
                           R"(('Brown', 'Alice', '1001'), ('Cole', 'Bob', '1002'), ('Dunn', 'Cy', '1003'))");
        // Brown is present 3 of 4 days (75%), Cole 1 of 3 (33%) with his last two days absent, and
        // Dunn has no present or absent day at all.
        connection.execute(R"(INSERT INTO "Attendance" ("Date", "Member No", "Group") VALUES )"
                           R"(('20240301', '1001', 'Rescue'), ('20240302', '1001', 'Not Present'), )"
                           R"(('20240303', '1001', 'Radio'), ('20240304', '1001', 'Rescue'), )"
                           R"(('20240301', '1002', 'Rescue'), ('20240302', '1002', 'Not Present'), )"
                           R"(('20240303', '1002', 'Not Present'), ('20240301', '1003', 'On Leave'))");
        // The window is made after the rows exist, and its dates are then set to cover all of
        // 2024, because the default range runs a year back from today.
        window = std::make_unique<TfmAttendanceReport>(connection);
        window->dtpStartdate->setDate(QDate(2024, 1, 1));
        window->dtpEndDate->setDate(QDate(2024, 12, 31));
    }
    void TearDown() override
    {
        window.reset();
        ResetReportEngine();
    }
    // Lists each row that holds an item in either column as "number|member", and skips empty rows,
    // so the grids' 200 blank rows never count and an orphan name shows as "|name".
    static QStringList rows(const QTableWidget* grid)
    {
        QStringList list;
        for (int r = 0; r < grid->rowCount(); ++r) {
            const QTableWidgetItem* number = grid->item(r, 0);
            const QTableWidgetItem* member = grid->item(r, 1);
            if (number || member)
                list << (number ? number->text() : "") + '|' + (member ? member->text() : "");
        }
        return list;
    }

    // Records the messages, busy state and printer and file requests, and answers from its queues;
    // with nothing queued a request acts as cancelled, which the cancel tests rely on.
    ScriptedOperator op;
    std::unique_ptr<TfmAttendanceReport> window;
};

// A window of its own, since the fixture's window has had its dates changed from the defaults of
// today and 365 days before.
TEST_F(AttendanceReportTest, WindowAsCreated)
{
    TfmAttendanceReport created(connection);
    EXPECT_EQ(created.windowTitle(), "Attendance Report");
    EXPECT_EQ(created.palette().color(QPalette::Window), QColor(166, 202, 240));
    EXPECT_EQ(created.dtpEndDate->date(), QDate::currentDate());
    EXPECT_EQ(created.dtpStartdate->date(), QDate::currentDate().addDays(-365));
    const QPoint screen = QGuiApplication::primaryScreen()->geometry().topLeft();
    EXPECT_EQ(created.pos(), screen + QPoint(50, 50));
    EXPECT_EQ(created.Label1->text(), "Start Date");
    EXPECT_EQ(created.Label2->text(), "End Date");
    EXPECT_EQ(created.btView->text(), "View");
    EXPECT_EQ(created.btPrint->text(), "Print");
    EXPECT_EQ(created.btPreview->text(), "Preview");
    EXPECT_EQ(created.btExport->text(), "Export");
    EXPECT_EQ(created.Label4->text(), "% Attendance");
    EXPECT_EQ(created.Label3->text(), "Absentees");
    EXPECT_EQ(created.Label4->font().pixelSize(), 16);
    for (const QTableWidget* grid : {created.sgAttendance, created.sgAbsentees}) {
        EXPECT_EQ(grid->rowCount(), 200);
        EXPECT_EQ(grid->columnCount(), 2);
        EXPECT_FALSE(grid->horizontalHeader()->isVisible());
        EXPECT_FALSE(grid->verticalHeader()->isVisible());
        EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 18);
        EXPECT_TRUE(grid->font().bold());
        EXPECT_EQ(grid->font().pixelSize(), 11);
        EXPECT_EQ(grid->font().family(), "Arial");
    }
    // The added buttons stand beside the Part's two, which keep their places.
    EXPECT_LT(created.btPrint->geometry().right(), created.btPreview->geometry().left());
    EXPECT_LT(created.btPreview->geometry().right(), created.btExport->geometry().left());
    EXPECT_EQ(created.btView->geometry().top(), created.btExport->geometry().top());
    // Tab order: the attendance grid first, then the dates, View and Print.
    const QList<QWidget*> controls{created.sgAttendance, created.dtpStartdate, created.dtpEndDate,
                                   created.btView, created.btPrint};
    // The tab chain from the attendance grid must visit these five controls in this order.
    EXPECT_EQ(FocusOrder(created.sgAttendance, controls), controls);
}

TEST_F(AttendanceReportTest, ViewFillsBothGridsHighestFirst)
{
    // A stale item far down must be cleared by View, or rows() would list it as "|left over".
    window->sgAttendance->setItem(150, 1, new QTableWidgetItem("left over"));
    window->btView->click();
    // Dunn has neither present nor absent days, so he has no percentage and no row; Brown's 75
    // comes before Cole's 33.
    EXPECT_EQ(rows(window->sgAttendance), (QStringList{"75|Brown, Alice", "33|Cole, Bob"}));
    // Only Cole's absences run to the last day; Brown's one absence was followed by presence, so
    // he is not listed.
    EXPECT_EQ(rows(window->sgAbsentees), QStringList{"2|Cole, Bob"});
    EXPECT_EQ(window->sgAttendance->columnWidth(0), 30);
    EXPECT_EQ(window->sgAttendance->columnWidth(1), 200);
    // With fewer members than rows, the grid keeps its 200 rows and does not shrink.
    EXPECT_EQ(window->sgAbsentees->rowCount(), 200);
    // Three figures, one per member, Dunn included, though only two reach the attendance grid.
    EXPECT_EQ(window->figures().size(), 3U);
    EXPECT_TRUE(op.messages.isEmpty());
    EXPECT_FALSE(op.busy);
}

TEST_F(AttendanceReportTest, StartAfterEndEmptiesBothGrids)
{
    window->btView->click();
    window->dtpStartdate->setDate(QDate(2024, 12, 31));
    window->dtpEndDate->setDate(QDate(2024, 1, 1));
    window->btView->click();
    EXPECT_TRUE(rows(window->sgAttendance).isEmpty());
    EXPECT_TRUE(rows(window->sgAbsentees).isEmpty());
}

TEST_F(AttendanceReportTest, GridsGrowToHoldEveryMemberAndPrintPrintsThemAll)
{
    // Adds 260 members, Member001 to Member260, each absent on one day, so both lists outgrow the
    // grids' 200 rows.
    connection.execute(
        R"(INSERT INTO "Names" ("Name", "Given Name", "Member No") )"
        R"(SELECT 'Member' || lpad(i::text, 3, '0'), 'Given', (2000 + i)::text FROM generate_series(1, 260) i)");
    connection.execute(
        R"(INSERT INTO "Attendance" ("Date", "Member No", "Group") )"
        R"(SELECT '20240401', (2000 + i)::text, 'Not Present' FROM generate_series(1, 260) i)");
    window->btView->click();
    // 262 rows are Brown, Cole and the 260 new members at 0%, with Dunn still left out; the grid
    // grows exactly to its count.
    EXPECT_EQ(window->sgAttendance->rowCount(), 262);
    EXPECT_EQ(rows(window->sgAttendance).size(), 262);
    // 261 rows are Cole and the 260 new members, each with a current run of one absence.
    EXPECT_EQ(window->sgAbsentees->rowCount(), 261);

    auto target = std::make_shared<RecordingPrintTarget>();
    op.printerAnswers.push_back(target);
    window->btPrint->click();
    // The attendance document comes first and the absentee document second, and the latter runs
    // onto a second page.
    ASSERT_EQ(target->documents.size(), 2U);
    const RecordingPaintDevice& absentees = *target->documents[1];
    EXPECT_NE(absentees.find("Member001, Given"), nullptr);
    EXPECT_NE(absentees.find("Member260, Given"), nullptr);
    EXPECT_NE(absentees.find("Page:2"), nullptr);
}

TEST_F(AttendanceReportTest, PrintWritesTwoPdfFilesAndTellsTheirNames)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/report.pdf";
    op.printerAnswers.push_back(std::make_shared<PdfPrintTarget>(path));
    window->btPrint->click();

    // The second document's file takes the chosen name with " (2)" before the extension.
    const QString second = dir.path() + "/report (2).pdf";
    ASSERT_TRUE(QFile::exists(path));
    ASSERT_TRUE(QFile::exists(second));
    // Three lines, as the message dialog shows them.
    EXPECT_EQ(op.messages, QStringList{"The two reports were written to:\n" + path + "\n" + second});

    const QString attendance = PdfText(path);
    EXPECT_TRUE(attendance.contains("% Attendance Report: 01/01/2024 to 31/12/2024"))
        << attendance.toStdString();
    EXPECT_TRUE(attendance.contains("Page:1"));
    EXPECT_TRUE(attendance.contains(QRegularExpression("75\\s+Brown, Alice")));
    EXPECT_TRUE(attendance.contains(QRegularExpression("33\\s+Cole, Bob")));
    EXPECT_TRUE(attendance.contains("Zelvar Systems"));
    // Dunn, who has no percentage, appears nowhere in the attendance PDF.
    EXPECT_FALSE(attendance.contains("Dunn"));
    const QString absentees = PdfText(second);
    EXPECT_TRUE(absentees.contains("Absentee Report: 01/01/2024 to 31/12/2024"));
    EXPECT_TRUE(absentees.contains(QRegularExpression("2\\s+Cole, Bob")));
    EXPECT_FALSE(absentees.contains("Brown"));
    EXPECT_TRUE(absentees.contains("Page:1"));
}

TEST_F(AttendanceReportTest, CancelledPrinterPrintsNothingButTheListsAreNew)
{
    // No printer answer is queued, so the printer choice is cancelled, yet the click still fills
    // the grids, though View was never pressed.
    window->btPrint->click();
    EXPECT_EQ(op.printerRequests, 1);
    EXPECT_EQ(rows(window->sgAttendance).size(), 2);
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(AttendanceReportTest, PrinterThatFailsGivesAMessage)
{
    QTemporaryDir dir;
    // The folder "gone" does not exist, so the file cannot be made and the message gives the path
    // and the system's reason.
    const QString path = dir.path() + "/gone/report.pdf";
    op.printerAnswers.push_back(std::make_shared<PdfPrintTarget>(path));
    window->btPrint->click();
    EXPECT_EQ(op.messages, QStringList{"Neither report was printed.\nThe file \"" + path +
                                       "\" could not be written:\nNo such file or directory"});
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(AttendanceReportTest, PreviewShowsBothDocumentsOneAfterTheOther)
{
    // Two pages in all, one for each document, shown under the attendance report's title, and with
    // no printer asked for.
    const PreviewSeen preview = PreviewOpenedBy([&] { window->btPreview->click(); });
    EXPECT_EQ(preview.pages, 2);
    EXPECT_EQ(preview.title, "Attendance Report");
    EXPECT_TRUE(op.messages.isEmpty());
    EXPECT_EQ(op.printerRequests, 0);
}

TEST_F(AttendanceReportTest, ExportWritesEveryMemberOfTheViewInItsOrder)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/figures.csv";
    op.fileAnswers.push_back(path);
    window->btExport->click();
    ASSERT_EQ(op.fileRequests.size(), 1);
    EXPECT_TRUE(op.fileRequestIsSave[0]);
    // The proposed name carries the window's date range in the form yyyyMMdd-yyyyMMdd.
    EXPECT_EQ(op.fileRequests[0].proposedName, "Attendance 20240101-20241231.csv");
    EXPECT_TRUE(op.fileRequests[0].promptOverwrite);
    // Rows come in member number order, end in CRLF, and Dunn's percentage is empty because he has
    // no present or absent days.
    EXPECT_EQ(readBytes(path), QByteArray("Member No,Surname,Given Name,Present,Absent,On Leave,Attendance %,"
                                          "Current Absence Run\r\n"
                                          "1001,Brown,Alice,3,1,0,75,0\r\n"
                                          "1002,Cole,Bob,1,2,0,33,2\r\n"
                                          "1003,Dunn,Cy,0,0,1,,0\r\n"));
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(AttendanceReportTest, ExportCancelledOrUnwritableLeavesNoFile)
{
    QTemporaryDir dir;
    // With no file answer queued the save dialog counts as cancelled: no file and, as the count of
    // one message below shows, no message.
    window->btExport->click(); // cancelled
    EXPECT_EQ(op.fileRequests.size(), 1);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    const QString path = dir.path() + "/missing/figures.csv";
    op.fileAnswers.push_back(path);
    window->btExport->click();
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages[0].contains(path));
    EXPECT_FALSE(QFile::exists(path));
}

// A disk with no room left: the export says that it failed and why, an earlier file of the
// name keeps what it had, and where there was none, none is left.
TEST_F(AttendanceReportTest, ExportToAFullDiskIsToldAndChangesNoFile)
{
    // The test checks nothing unless OnMountingProcess, given the test's full name, returns true.
    if (!OnMountingProcess("AttendanceReportTest.ExportToAFullDiskIsToldAndChangesNoFile"))
        return;
    SmallDisk disk(64);
    ASSERT_EQ(disk.failure(), QString());
    const QString earlier = disk.path() + "/attendance.csv";
    writeBytes(earlier, "the export of last month\r\n");
    // Fills the disk so that no further byte can be written; the listing at the end shows the file
    // "filler" this leaves.
    ASSERT_TRUE(disk.leaveFree(0)) << disk.failure().toStdString();

    const QString fresh = disk.path() + "/attendance 2.csv";
    // Both an existing file and a new name must fail the same way; messages are cleared so each
    // pass checks only its own.
    for (const QString& path : {earlier, fresh}) {
        SCOPED_TRACE(path.toStdString());
        op.messages.clear();
        op.fileAnswers.push_back(path);
        window->btExport->click();
        EXPECT_EQ(op.messages, QStringList{"The attendance figures were not exported.\nThe file \"" + path +
                                           "\" could not be written:\nNo space left on device"});
    }
    EXPECT_EQ(readBytes(earlier), QByteArray("the export of last month\r\n"));
    EXPECT_FALSE(QFile::exists(fresh));
    // Only the earlier export and the filler remain, so a failed export leaves no other file
    // behind on the disk.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"attendance.csv", "filler"}));
}

TEST_F(AttendanceReportTest, ServerFailureIsShownAndTheGridsStayEmpty)
{
    // The first View fills the grids; renaming the table then makes the next query fail, and the
    // grids must be emptied rather than keep the first View's rows.
    window->btView->click();
    connection.execute(R"(ALTER TABLE "Attendance" RENAME TO "Attendance gone")");
    window->btView->click();
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages[0].contains("Attendance"));
    EXPECT_TRUE(rows(window->sgAttendance).isEmpty());
    EXPECT_TRUE(rows(window->sgAbsentees).isEmpty());
}

} // namespace
