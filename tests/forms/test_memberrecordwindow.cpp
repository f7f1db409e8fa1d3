// The member record window against the real server: the search box finding members as typed and
// opening one with Enter or a click, the details and totals as the attendance report gives them,
// a click on a month of the chart listing its days, a member without rows and a range without
// training days, the printed record read back from a real PDF, the preview, the CSV of the days,
// and a failing server.

#include "attendance/MemberFigures.h"
#include "data/ChangeHistory.h"
#include "data/SqlText.h"
#include "data/Tables.h"
#include "data/TrainingRequirementsTable.h"
#include "forms/AttendanceCharts.h"
#include "forms/MemberRecord.h"
#include "reports/FontSubstitutes.h"
#include "reports/ReportEngine.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/PreviewSeen.h"
#include "tests/support/PrintTargets.h"
#include "tests/support/RealDisplay.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestHelpers.h"

#include <QAbstractItemView>
#include <QBarSet>
#include <QChart>
#include <QCompleter>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Séan's surname ends in a space and his given name holds an accented letter and double quotes.
// The search, the labels, the PDF and the CSV are therefore all checked against text that needs
// quoting and a trailing blank kept as stored.
const MemberParts Sean{"1001", "O'Neill ", "S\u00E9an \"Jo\""};
// Al's member number is empty, and Cy in the seeded Names shares it. The tests use him to show
// that a member's rows are matched on name and given name as well as on the number.
const MemberParts Empty{"", "Brown", "Al"};
// Bea has a Names row but no Attendance rows at all, and a number, so she is offered as "Brownlow,
// Bea  (1003)".
const MemberParts NoRows{"1003", "Brownlow", "Bea"};

class MemberRecordWindowTest : public ProgramTablesTest {
protected:
    // Runs once for the whole suite. The font substitutes are installed before any window or
    // report exists, and the one database is reused by every test, each of which reseeds its
    // tables in SetUp.
    static void SetUpTestSuite()
    {
        InstallFontSubstitutes();
        createDatabase(QStringLiteral("kv_memberrecordwindow"));
    }
    void SetUp() override
    {
        ProgramTablesTest::SetUp();
        // ResetReportEngine is called here and again in TearDown, so each test starts and ends
        // with the engine in the same state whatever the previous test printed or previewed.
        ResetReportEngine();
        // Each test starts on a database that keeps no change history.
        connection.execute(QStringLiteral(
            R"(DROP SCHEMA IF EXISTS kavenor_history CASCADE; DROP TABLE IF EXISTS "Change History")"));
        // The requirements table is dropped and rebuilt from the program's own statement, then
        // given the single requirement Rescue, 3 times in 6 months. That row is what the standing
        // grid and the printed standing line show later.
        connection.execute(QStringLiteral("DROP TABLE IF EXISTS ") +
                           SqlIdentifier(Table::TrainingRequirements));
        connection.execute(TrainingRequirementsTableStatement());
        connection.execute(R"(INSERT INTO "Training Requirements" VALUES ('Rescue', 3, 6, NULL))");
        // Séan's Training Group holds a comma and his On Leave is 'Y', so his details read "On
        // Leave: Yes". His Status 'TA' shows as "Roles: Trainer, Assessor", while Al's NULL status
        // gives no Roles line. Cy exists only to share Al's empty number.
        connection.execute(
            R"(INSERT INTO "Names" VALUES ('O''Neill ', 'Séan "Jo"', '1001', 'Blue, Team', 'Y', 'TA'), )"
            R"(('Brown', 'Al', '', 'Red', NULL, NULL), ('Brownlow', 'Bea', '1003', NULL, NULL, NULL), )"
            R"(('Brown', 'Cy', '', NULL, NULL, NULL))");
        // Séan: March 2024 two days present and one absent, April one on leave, May absent twice.
        // Al and Cy share the empty number; Cy's rows are not Al's.
        connection.execute(
            R"(INSERT INTO "Attendance" ("Date", "Name", "Given Name", "Member No", "Group", "Venue", "Role") VALUES )"
            R"(('20240301', 'O''Neill ', 'Séan "Jo"', '1001', 'Rescue', 'Hall "B"', 'T'), )"
            R"(('20240308', 'O''Neill ', 'Séan "Jo"', '1001', 'Radio', '=1+1', ''), )"
            R"(('20240315', 'O''Neill ', 'Séan "Jo"', '1001', 'Not Present', '', ''), )"
            R"(('20240412', 'O''Neill ', 'Séan "Jo"', '1001', 'On Leave', '', ''), )"
            R"(('20240503', 'O''Neill ', 'Séan "Jo"', '1001', 'Not Present', '', ''), )"
            R"(('20240510', 'O''Neill ', 'Séan "Jo"', '1001', 'Not Present', '', ''), )"
            R"(('20240301', 'Brown', 'Al', '', 'Rescue', '', ''), )"
            R"(('20240301', 'Brown', 'Cy', '', 'Not Present', '', ''))");
        // Séan's one qualification fills the qualifications grid. A later test changes its
        // Competent value to produce a change history entry for him.
        connection.execute(
            R"(INSERT INTO "Qualifications" ("Name", "Given Name", "Member No", "Qualification", "Date Assessed", )"
            R"("Attended", "Competent", "Certificate Received", "Confirmed in RMS") VALUES )"
            R"(('O''Neill ', 'Séan "Jo"', '1001', 'First Aid', '20240202', 'Y', 'Y', 'N', 'N'))");
        // The window is built only after the seeding and is shown before the dates are set. The
        // member list is read when the window is shown, and the fixed 2024 range puts every seeded
        // day inside the window's dates rather than around today.
        window = std::make_unique<TfmMemberRecord>(connection);
        window->show();
        Settle();
        window->dtpStartDate->setDate(QDate(2024, 1, 1));
        window->dtpEndDate->setDate(QDate(2024, 12, 31));
    }
    void TearDown() override
    {
        // The window goes before the engine is reset, so nothing it owns outlives the reset.
        window.reset();
        ResetReportEngine();
    }
    // Types text into the search box as an operator does, one key at a time.
    void type(const QString& text)
    {
        // Focus and a clear come first so the keys replace the previous search instead of adding
        // to it. Settle lets the completer's list and popup catch up with the last key.
        window->edMember->setFocus();
        window->edMember->clear();
        QTest::keyClicks(window->edMember, text);
        Settle();
    }
    // Reads column 0 of the completer's model, which holds the texts offered for the search now in
    // the box, in the order they are shown.
    QStringList offered() const
    {
        QStringList texts;
        const QAbstractItemModel* model = window->edMember->completer()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            texts << model->index(r, 0).data().toString();
        return texts;
    }
    // Collects the text of column c from top to bottom, one entry per table row.
    static QStringList column(const QTableWidget* table, int c)
    {
        QStringList texts;
        for (int r = 0; r < table->rowCount(); ++r)
            texts << table->item(r, c)->text();
        return texts;
    }
    // Builds the expected totals text from the attendance report's own figures over the same 2024
    // range. The window is thus held to the report, not to a second hand-written sum. It returns
    // an empty string when no figures row matches all three parts of the member.
    QString reportTotals(const MemberParts& member)
    {
        for (const MemberFigures& f :
             ReadAttendanceFigures(connection, QDate(2024, 1, 1), QDate(2024, 12, 31))) {
            if (f.memberNo == member.memberNo && f.name == member.name && f.givenName == member.givenName)
                return RecordTotalsText({f.present, f.absent, f.onLeave, f.run});
        }
        return {};
    }
    // The point of the chart's month at index, in the chart box's viewport.
    QPoint monthPoint(int index) const
    {
        QChart* chart = window->chMonths->chart();
        const QPointF inChart = chart->mapToPosition(QPointF(index, 0.5), chart->series().front());
        return window->chMonths->mapFromScene(chart->mapToScene(inChart));
    }

    // The scripted operator records every message, printer request and file request, and hands out
    // the queued printer and file answers. Most tests end by checking that no message was shown.
    ScriptedOperator op;
    std::unique_ptr<TfmMemberRecord> window;
};

TEST_F(MemberRecordWindowTest, WindowAsCreatedOffersTheMembersWhenItOpens)
{
    // This is a second, unshown window beside the fixture's own. Before it is shown, its buttons
    // are disabled and its member list is empty. Showing it loads the four Names rows.
    TfmMemberRecord created(connection);
    EXPECT_EQ(created.windowTitle(), "Member Record");
    EXPECT_EQ(created.dtpEndDate->date(), QDate::currentDate());
    EXPECT_EQ(created.dtpStartDate->date(), DefaultRecordStart(QDate::currentDate()));
    EXPECT_EQ(created.chMonths->size(), MonthChartSize);
    for (QPushButton* button : {created.btView, created.btPrint, created.btPreview, created.btExport})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    for (const QWidget* child : created.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(created.rect().contains(child->geometry())) << child->objectName().toStdString();
    EXPECT_TRUE(created.members().empty());
    created.show();
    Settle();
    EXPECT_EQ(created.members().size(), 4U);
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(MemberRecordWindowTest, TypingOffersTheMembersFoundAndEnterOpensTheFirst)
{
    // "brown" finds Brown and Brownlow regardless of case, and "sean" finds Séan despite the
    // accent. "100" matches the member numbers 1001 and 1003. A number appears after two spaces in
    // brackets, and an empty number adds nothing.
    type("brown");
    EXPECT_EQ(offered(), (QStringList{"Brown, Al", "Brown, Cy", "Brownlow, Bea  (1003)"}));
    EXPECT_TRUE(window->edMember->completer()->popup()->isVisible());
    type("sean");
    EXPECT_EQ(offered(), QStringList{"O'Neill , S\u00E9an \"Jo\"  (1001)"});
    type("100");
    EXPECT_EQ(offered(), (QStringList{"Brownlow, Bea  (1003)", "O'Neill , S\u00E9an \"Jo\"  (1001)"}));

    // Both words must match, so only Al is offered. Hiding the popup first sends Return to the
    // line edit itself, which opens the first member found.
    type("brown a");
    window->edMember->completer()->popup()->hide();
    QTest::keyClick(window->edMember, Qt::Key_Return);
    Settle();
    ASSERT_TRUE(window->record().has_value());
    EXPECT_EQ(window->record()->details.member, Empty);
    // An empty `Status` names no role: the record has no "Roles:" line for it.
    EXPECT_EQ(window->lbDetails->text(), "Brown, Al    Member No:     Training Group: Red    On Leave: No");
    // Al's one day, not Cy's absence that shares the empty number.
    EXPECT_EQ(window->lbTotals->text(), reportTotals(Empty));
    EXPECT_EQ(window->sgDays->rowCount(), 1);

    // No Settle is needed: Enter with nothing found writes the label at once and shows no message
    // box.
    type("nobody here");
    QTest::keyClick(window->edMember, Qt::Key_Return);
    EXPECT_EQ(window->lbDetails->text(), "No member is found by \"nobody here\".");
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(MemberRecordWindowTest, AClickOnAFoundMemberOpensTheRecordAsStored)
{
    // Clicking the centre of the popup's first entry opens that member, as an operator's click
    // would.
    type("o'n");
    QAbstractItemView* popup = window->edMember->completer()->popup();
    ASSERT_TRUE(popup->isVisible());
    const QModelIndex first = popup->model()->index(0, 0);
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(first).center());
    Settle();
    ASSERT_TRUE(window->record().has_value());
    EXPECT_EQ(window->record()->details.member, Sean);
    EXPECT_EQ(window->lbDetails->text(),
              "O'Neill , S\u00E9an \"Jo\"    Member No: 1001    Training Group: Blue, "
              "Team    On Leave: Yes    Roles: Trainer, Assessor");
    // Séan's totals work out as present 2 (Rescue and Radio), absent 3 and on leave 1. Attendance
    // is 2 of the 5 days present or absent, which is 40%, and the current run of 2 is the two
    // absences in May, his latest days.
    EXPECT_EQ(window->lbTotals->text(), reportTotals(Sean));
    EXPECT_EQ(window->lbTotals->text(),
              "Present 2, absent 3, on leave 1; attendance 40%; current run of absences 2");
    // Days are listed newest first as dd/MM/yyyy. The venue column shows stored text as it is,
    // "=1+1" included, and only the CSV quotes it.
    EXPECT_EQ(column(window->sgDays, 0), (QStringList{"10/05/2024", "03/05/2024", "12/04/2024", "15/03/2024",
                                                      "08/03/2024", "01/03/2024"}));
    EXPECT_EQ(column(window->sgDays, 2), (QStringList{"", "", "", "", "=1+1", "Hall \"B\""}));
    EXPECT_EQ(column(window->sgStanding, 0), QStringList{"Rescue: 3 times in 6 months"});
    // On the range's last day the window of six months holds none of March's days.
    EXPECT_EQ(column(window->sgStanding, 1), QStringList{"0"});
    // Column 2 is the required count of 3, and column 3 is the last Rescue day, 01/03/2024, which
    // still shows although it falls outside the six-month window.
    EXPECT_EQ(column(window->sgStanding, 2), QStringList{"3"});
    EXPECT_EQ(column(window->sgStanding, 3), QStringList{"01/03/2024"});
    EXPECT_EQ(column(window->sgQualifications, 1), QStringList{"First Aid"});
    for (QPushButton* button : {window->btView, window->btPrint, window->btPreview, window->btExport})
        EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(MemberRecordWindowTest, AClickOnAMonthListsItsDaysAndAllDaysListsThemAgain)
{
    window->openMember(0); // the list's order: Brown, Al first
    // Opening Al first and then index 3 shows that a second open replaces the record. Index 3 is
    // Séan, after Brown Al, Brown Cy and Brownlow Bea.
    window->openMember(3);
    ASSERT_EQ(window->record()->details.member, Sean);
    const auto* series = qobject_cast<QStackedBarSeries*>(window->chMonths->chart()->series().front());
    ASSERT_NE(series, nullptr);
    // Set 0 counts present days and set 1 absent days per month. At index 2, March has 2 present
    // days, and at index 4, May has 2 absent ones.
    ASSERT_EQ(series->barSets().size(), 3);
    EXPECT_EQ(series->barSets()[0]->at(2), 2); // March present
    EXPECT_EQ(series->barSets()[1]->at(4), 2); // May absent

    // March lists all three of its days, the absence included, and enables the all-days button.
    // July has no rows, so its list is empty yet still titled. All days brings back the six days
    // of the range and disables the button again.
    QTest::mouseClick(window->chMonths->viewport(), Qt::LeftButton, {}, monthPoint(2));
    EXPECT_EQ(window->lbDays->text(), "Training days of March 2024: 3");
    EXPECT_EQ(column(window->sgDays, 0), (QStringList{"15/03/2024", "08/03/2024", "01/03/2024"}));
    EXPECT_TRUE(window->btAllDays->isEnabled());
    QTest::mouseClick(window->chMonths->viewport(), Qt::LeftButton, {}, monthPoint(6));
    EXPECT_EQ(window->lbDays->text(), "Training days of July 2024: 0");
    EXPECT_EQ(window->sgDays->rowCount(), 0);
    window->btAllDays->click();
    EXPECT_EQ(window->sgDays->rowCount(), 6);
    EXPECT_EQ(window->lbDays->text(), "Training days from 01/01/2024 to 31/12/2024: 6");
    EXPECT_FALSE(window->btAllDays->isEnabled());
}

TEST_F(MemberRecordWindowTest, AMemberWithoutRowsAndARangeWithoutTrainingDays)
{
    // A member with no rows gets "attendance none" rather than a percentage. The chart is still a
    // series with every bar set summing to zero, not a missing chart.
    window->openMember(2);
    ASSERT_EQ(window->record()->details.member, NoRows);
    EXPECT_EQ(window->lbTotals->text(),
              "Present 0, absent 0, on leave 0; attendance none; current run of absences 0");
    EXPECT_EQ(window->sgDays->rowCount(), 0);
    const auto* series = qobject_cast<QStackedBarSeries*>(window->chMonths->chart()->series().front());
    ASSERT_NE(series, nullptr);
    for (const QBarSet* set : series->barSets())
        EXPECT_EQ(set->sum(), 0);

    window->openMember(3);
    // A 2025 range holds none of Séan's days, so the totals are all zero.
    window->dtpStartDate->setDate(QDate(2025, 1, 1));
    window->dtpEndDate->setDate(QDate(2025, 3, 31));
    window->btView->click();
    EXPECT_EQ(window->sgDays->rowCount(), 0);
    EXPECT_EQ(window->lbTotals->text(),
              "Present 0, absent 0, on leave 0; attendance none; current run of absences 0");
    // A start after the end is only checked to leave a stacked bar chart and to raise no message.
    window->dtpStartDate->setDate(QDate(2025, 3, 1));
    window->dtpEndDate->setDate(QDate(2025, 1, 1));
    window->btView->click();
    EXPECT_TRUE(window->chMonths->chart()->series().front()->type() == QAbstractSeries::SeriesTypeStackedBar);
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
}

TEST_F(MemberRecordWindowTest, TheChangesThatTouchedTheMemberAreListedNewestFirst)
{
    // SetUp dropped the change history, so the window says it keeps none and lists nothing.
    window->openMember(3);
    ASSERT_EQ(window->record()->details.member, Sean);
    EXPECT_EQ(window->lbChanges->text(), "This database keeps no change history.");
    EXPECT_EQ(window->sgChanges->rowCount(), 0);

    // Once the history exists, View reads it again, at first with no entries.
    ASSERT_TRUE(EnsureChangeHistory(connection));
    window->btView->click();
    EXPECT_EQ(window->lbChanges->text(), "No recorded change touched the member.");
    // Three changes follow: Séan's Radio day, Al's role and Séan's qualification. Only the two
    // touching Séan are listed, newest first, so the qualification change leads and Al's change
    // never appears.
    connection.execute(R"(UPDATE "Attendance" SET "Group" = 'Rescue' WHERE "Date" = '20240308')");
    connection.execute(R"(UPDATE "Attendance" SET "Role" = 'T' WHERE "Given Name" = 'Al')");
    connection.execute(R"(UPDATE "Qualifications" SET "Competent" = 'N' WHERE "Member No" = '1001')");
    window->btView->click();
    EXPECT_EQ(window->lbChanges->text(), "2 recorded changes touched the member.");
    const QStringList changes = column(window->sgChanges, 2);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_TRUE(changes[0].contains("First Aid")) << changes[0].toStdString();
    EXPECT_TRUE(changes[1].contains("training day 08/03/2024")) << changes[1].toStdString();
    EXPECT_TRUE(changes[1].contains("from Radio")) << changes[1].toStdString();
    for (const QString& change : changes)
        EXPECT_FALSE(change.contains("Brown")) << change.toStdString();
    // Column 0 holds when each change was made, as dd/MM/yyyy hh:mm.
    for (const QString& when : column(window->sgChanges, 0))
        EXPECT_TRUE(QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d$").match(when).hasMatch())
            << when.toStdString();
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
}

TEST_F(MemberRecordWindowTest, PrintedToAPdfWithTheChartAndExportedAsCsv)
{
    window->openMember(3);
    QTemporaryDir dir;
    const QString pdf = dir.path() + "/record.pdf";
    // Queuing a PDF target answers the print dialog with a file. PdfText then reads the printed
    // text back from it. The patterns allow any spacing between columns because the layout sets
    // the gaps.
    op.printerAnswers.push_back(std::make_shared<PdfPrintTarget>(pdf));
    window->btPrint->click();
    ASSERT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains("Member Record: O'Neill , S\u00E9an \"Jo\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("Present 2, absent 3, on leave 1; attendance 40%; current run of absences 2"));
    EXPECT_TRUE(text.contains(QRegularExpression("Rescue: 3 times in 6 months\\s+0\\s+3\\s+01/03/2024")));
    EXPECT_TRUE(text.contains(QRegularExpression("08/03/2024\\s+Radio\\s+=1\\+1")));
    // The chart's legend and month labels are on the page as text.
    EXPECT_TRUE(text.contains("On Leave"));
    EXPECT_TRUE(text.contains("Mar"));

    // The proposed name joins the member number with the range as yyyyMMdd-yyyyMMdd.
    const QString csv = dir.path() + "/days.csv";
    op.fileAnswers.push_back(csv);
    window->btExport->click();
    ASSERT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    EXPECT_EQ(op.fileRequests.back().proposedName, "Member Record 1001 20240101-20241231.csv");
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Lines end in CRLF, so splitting on '\n' leaves '\r' at each end and one empty last piece.
    // That gives 8 pieces: the heading, six days newest first, and the empty piece. "=1+1" is
    // written with a leading apostrophe, and the quotes in Hall "B" are doubled inside a quoted
    // field.
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], "Date,Group,Venue,Role,Competent,Non Scheduled\r");
    EXPECT_EQ(lines[1], "10/05/2024,Not Present,,,,\r");
    EXPECT_EQ(lines[5], "08/03/2024,Radio,'=1+1,,,\r");
    EXPECT_EQ(lines[6], "01/03/2024,Rescue,\"Hall \"\"B\"\"\",T,,\r");

    // A file that cannot be written is said so, and nothing claims success.
    op.fileAnswers.push_back(dir.path() + "/missing/days.csv");
    window->btExport->click();
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages[0].startsWith("The member's days were not exported."))
        << op.messages[0].toStdString();
}

TEST_F(MemberRecordWindowTest, PreviewShowsTheRecordAndACancelledPrinterPrintsNothing)
{
    window->openMember(3);
    // With no printer answer queued, the print request is counted but nothing is printed, and no
    // message follows. The preview is then opened and inspected through PreviewOpenedBy.
    window->btPrint->click();
    EXPECT_EQ(op.printerRequests, 1);
    const PreviewSeen preview = PreviewOpenedBy([this] { window->btPreview->click(); });
    EXPECT_EQ(preview.pages, 1);
    EXPECT_EQ(preview.title, "Member Record: O'Neill , S\u00E9an \"Jo\"");
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(MemberRecordWindowTest, ServerFailureIsShownAndTheRecordEmptied)
{
    window->openMember(3);
    // Renaming the table makes the next read fail on the server. The single message names the
    // table, and the record, totals, days and chart are all emptied.
    connection.execute(R"(ALTER TABLE "Attendance" RENAME TO "Attendance gone")");
    window->btView->click();
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages[0].contains("Attendance"));
    EXPECT_FALSE(window->record().has_value());
    EXPECT_TRUE(window->lbTotals->text().isEmpty());
    EXPECT_EQ(window->sgDays->rowCount(), 0);
    EXPECT_TRUE(window->chMonths->chart()->series().isEmpty());
    // Printing with no record gives a second message and never asks for a printer.
    window->btPrint->click();
    EXPECT_EQ(op.messages.size(), 2);
    EXPECT_EQ(op.printerRequests, 0);
}

// An operator's way in on a real display: letters typed into the search box bring up the members
// found under it, Down and Enter open the one chosen, a click on a month lists its days; the
// window is drawn, not covered nor black.
TEST_F(MemberRecordWindowTest, AMemberTypedAndChosenOnARealDisplay)
{
    // Skipped unless a real display is present. A fresh window is made and shown so that it is the
    // active window before real input arrives.
    if (!OnRealDisplay(QStringLiteral("MemberRecordWindowTest.AMemberTypedAndChosenOnARealDisplay")))
        return;
    window = std::make_unique<TfmMemberRecord>(connection);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    Settle();
    window->dtpStartDate->setDate(QDate(2024, 1, 1));
    window->dtpEndDate->setDate(QDate(2024, 12, 31));
    const QPoint box = window->edMember->mapToGlobal(window->edMember->rect().center());
    // Drive sends its arguments as real input events. Here it moves the pointer to the search
    // box's centre and clicks.
    ASSERT_TRUE(Drive(QStringList{"mousemove"} + Point(box) + QStringList{"click", "1"}));
    ASSERT_TRUE(Drive({"type", "--delay", "80", "brown"}));
    QTest::qWait(300);
    Settle();
    QAbstractItemView* popup = window->edMember->completer()->popup();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_TRUE(ShownOnScreen(popup));
    // The two Down presses pass Brown, Al and stop on the second entry, so Return opens Brown, Cy
    // and closes the popup.
    ASSERT_TRUE(Drive({"key", "--delay", "150", "Down", "Down", "Return"}));
    QTest::qWait(300);
    Settle();
    ASSERT_TRUE(window->record().has_value());
    EXPECT_EQ(window->record()->details.member, (MemberParts{"", "Brown", "Cy"}));
    EXPECT_FALSE(popup->isVisible());

    ASSERT_TRUE(Drive(QStringList{"mousemove"} + Point(box) + QStringList{"click", "1"}));
    // Ctrl+A selects the previous search so that the typing replaces it. "oneill", without the
    // apostrophe, still finds O'Neill.
    ASSERT_TRUE(Drive({"key", "ctrl+a"}));
    ASSERT_TRUE(Drive({"type", "--delay", "80", "oneill"}));
    ASSERT_TRUE(Drive({"key", "--delay", "150", "Return"}));
    QTest::qWait(300);
    Settle();
    ASSERT_EQ(window->record()->details.member, Sean);
    // The March point is mapped from viewport coordinates to the screen, because Drive clicks at
    // global positions.
    const QPoint march = window->chMonths->viewport()->mapToGlobal(monthPoint(2));
    ASSERT_TRUE(Drive(QStringList{"mousemove"} + Point(march) + QStringList{"click", "1"}));
    QTest::qWait(300);
    Settle();
    EXPECT_EQ(window->lbDays->text(), "Training days of March 2024: 3");
    EXPECT_TRUE(ShownOnScreen(window.get()));
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
}

} // namespace
