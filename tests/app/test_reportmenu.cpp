// The main menu's "Report" entries: the schedule printed from the window as it stands (saved or
// not) with the printer scale, to a recording device and to a real PDF read back with
// pdftotext; a PDF chosen in Qt's print dialog on a disk that fills up, and the next print; a
// cancelled printer; the preview; and the attendance report, training requirements, attendance
// trend and change history windows.

#include "app/MemberList.h"
#include "app/ReportMenu.h"
#include "data/ConfigStore.h"
#include "data/Tables.h"
#include "data/TrainingRequirementsTable.h"
#include "forms/AttendanceReport.h"
#include "forms/AttendanceTrend.h"
#include "forms/ChangeHistory.h"
#include "forms/DialogOperator.h"
#include "forms/MemberRecord.h"
#include "forms/TrainingRequirements.h"
#include "reports/ReportEngine.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/PreviewSeen.h"
#include "tests/support/PrintTargets.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestHelpers.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The operator installed for a scope, and the one before it again afterwards.
class InstalledOperator {
public:
    // The installed operator is saved first and put back by the destructor. Copying is deleted so
    // that no second object could restore the same operator twice.
    explicit InstalledOperator(Operator& op) : m_previous(Operator::installed()) { Operator::install(&op); }
    ~InstalledOperator() { Operator::install(m_previous); }
    InstalledOperator(const InstalledOperator&) = delete;
    InstalledOperator& operator=(const InstalledOperator&) = delete;

private:
    Operator* m_previous;
};

class ReportMenuTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        // The engine is reset before the window opens, so no report from an earlier test is
        // counted by ReportFilesWritten.
        ResetReportEngine();
        PrinterScaleFactor = 1.0;
        openDatabase(QStringLiteral("kavenor_reportmenu"));
        openWindow();
        start();
        // The day as the operator put it together, not saved.
        window->GroupBoxes[1]->setEditText("Rescue");
        window->VenueBoxes[1]->setEditText("Main Hall");
        // Going by the expectations below, only the first label and the panel 4 label are drawn in
        // bold, so neither "(TA)" nor a "(T)" inside the surname makes a label bold.
        window->GroupLists[1]->addEntries({new MemberItem("Brown, Alice (T)", "Brown", "Alice"),
                                           new MemberItem("Cole, Bob (TA)", "Cole", "Bob"),
                                           new MemberItem("Fox (T), Ed", "Fox (T)", "Ed")});
        window->GroupBoxes[4]->setEditText("Radio");
        window->GroupLists[4]->addEntries({new MemberItem("Dunn, Cy (A)", "Dunn", "Cy")});
    }
    void TearDown() override
    {
        ResetReportEngine();
        PrinterScaleFactor = 1.0;
        MainWindowFixture::TearDown();
    }
    static int top(const RecordedText& text, RecordingPaintDevice& device)
    {
        // The top of the text is its baseline minus the ascent of its font measured on the
        // recording device. For example, the first member's top is 660.
        return static_cast<int>(text.baseline.y()) - QFontMetrics(text.font, &device).ascent();
    }
};

TEST_F(ReportMenuTest, ReportMenuStandsAfterQualificationTrackingWithItsEntries)
{
    QStringList captions;
    for (QAction* a : window->menuBar()->actions())
        captions << a->text();
    // An index of at least 1 rules out a missing entry and makes report - 1 a valid index.
    const qsizetype report = captions.indexOf("Report");
    ASSERT_GE(report, 1);
    EXPECT_EQ(captions[report - 1], "Qualification Tracking");
    EXPECT_EQ(captions.last(), "Exit");
    EXPECT_EQ(window->Report1->objectName(), "Report1");

    QStringList entries;
    for (QAction* a : window->Report1->actions())
        entries << a->text() + '=' + a->objectName();
    EXPECT_EQ(entries,
              (QStringList{"Print Schedule=PrintSchedule1", "Attendance Report=AttendanceReport1",
                           "Print Preview Schedule=PrintPreviewSchedule1",
                           "Training Requirements=TrainingRequirements1", "Member Record=MemberRecord1",
                           "Attendance Trend=AttendanceTrend1", "Change History=ChangeHistory1"}));
}

TEST_F(ReportMenuTest, PrintSchedulePrintsTheUnsavedDayAsTheWindowShowsIt)
{
    auto target = std::make_shared<RecordingPrintTarget>();
    op.printerAnswers.push_back(target);
    window->PrintSchedule1->trigger();
    ASSERT_EQ(target->documents.size(), 1U);
    RecordingPaintDevice& page = *target->documents[0];
    EXPECT_EQ(page.orientation(), QPageLayout::Landscape);
    EXPECT_EQ(target->titles, QStringList{"Schedule for: 14/06/2025"});
    EXPECT_NE(page.find("Schedule for: 14/06/2025"), nullptr);
    EXPECT_NE(page.find("Rescue"), nullptr);
    EXPECT_NE(page.find("Venue:Main Hall"), nullptr);
    EXPECT_EQ(page.outlines.size(), 18U);

    const struct {
        const char* text;
        bool bold;
        int x;
        int y;
    } members[] = {
        {"Brown, Alice (T)", true, 280, 660},
        {"Cole, Bob (TA)", false, 280, 750},
        {"Fox (T), Ed", false, 280, 840},
        {"Dunn, Cy (A)", true, 3 * 1220 + 280, 660},
    };
    for (const auto& m : members) {
        const RecordedText* drawn = page.find(m.text);
        ASSERT_NE(drawn, nullptr) << m.text;
        EXPECT_EQ(drawn->font.bold(), m.bold) << m.text;
        EXPECT_EQ(drawn->baseline.x(), m.x) << m.text;
        EXPECT_EQ(top(*drawn, page), m.y) << m.text;
    }
    // Printing does not save the day: the Attendance table stays empty.
    EXPECT_EQ(CountRows(admin, "Attendance"), 0);
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(ReportMenuTest, PrinterScaleReachesEveryPosition)
{
    PrinterScaleFactor = 2;
    auto target = std::make_shared<RecordingPrintTarget>();
    op.printerAnswers.push_back(target);
    window->Print1Click();
    ASSERT_EQ(target->documents.size(), 1U);
    RecordingPaintDevice& page = *target->documents[0];
    EXPECT_EQ(page.find("Schedule for: 14/06/2025")->baseline.x(), 4800);
    EXPECT_EQ(top(*page.find("Rescue"), page), 720);
    // This top is 1320, twice the 660 of the unscaled print above.
    EXPECT_EQ(top(*page.find("Brown, Alice (T)"), page), 180 + 1140);
}

TEST_F(ReportMenuTest, CancelledPrinterPrintsNothing)
{
    // No printer answer is queued, so the single request is answered as a cancel and no printer is
    // left set.
    window->Print1Click();
    EXPECT_EQ(op.printerRequests, 1);
    EXPECT_EQ(ReportPrinter, nullptr);
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(ReportMenuTest, ScheduleToARealPdf)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/schedule.pdf";
    op.printerAnswers.push_back(std::make_shared<PdfPrintTarget>(path));
    window->Print1Click();
    const QString printed = PdfText(path);
    for (const char* expected : {"Schedule for: 14/06/2025", "Rescue", "Venue:Main Hall", "Brown, Alice (T)",
                                 "Cole, Bob (TA)", "Radio", "Dunn, Cy (A)", "Zelvar Systems"})
        EXPECT_TRUE(printed.contains(expected)) << expected << "\n" << printed.toStdString();
    // Only the chosen PDF is recorded as a written report file.
    EXPECT_EQ(ReportFilesWritten(), QStringList{path});
}

// Chosen in the print dialog, as the operator does: a disk with 8 KiB free cannot hold the
// schedule. The operator is told what was not printed and why, no cut-off file stays, and the
// next print, to a good path, works.
TEST_F(ReportMenuTest, ScheduleToAFullDiskIsToldAndTheNextPrintWorks)
{
    // Only the process for which this returns true runs the body; every other process returns at
    // once.
    if (!OnMountingProcess("ReportMenuTest.ScheduleToAFullDiskIsToldAndTheNextPrintWorks"))
        return;
    SmallDisk disk(64);
    ASSERT_EQ(disk.failure(), QString());
    // The test stops if the disk cannot be brought down to 8 KiB free, because the failure checked
    // below depends on it.
    ASSERT_TRUE(disk.leaveFree(qint64{8} * 1024)) << disk.failure().toStdString();
    const QString full = disk.path() + "/schedule.pdf";
    // A full day, many letters, regular and bold: its file is well beyond what Qt buffers
    // before it writes.
    const QStringList given{"\u00C6sa",
                            "\u0141ukasz",
                            "Zo\u00EB",
                            "\u00D1and\u00FA",
                            "Quentin",
                            "Xavier",
                            "Yvonne",
                            "J\u00FCrgen",
                            "\u00D8ystein",
                            "Vikt\u00F3ria",
                            "\u0160t\u011Bp\u00E1n",
                            "Kj\u00E6rsti",
                            "W\u0142odek",
                            "\u00C9lodie"};
    // Panels 2 to 5 each get 42 members. Given names are picked by (panel + k) mod 14, and even k
    // adds " (T)"; for example, panel 2 with k = 0 takes the third name and gets the suffix.
    for (int panel = 2; panel <= 5; ++panel) {
        for (int k = 0; k < 42; ++k) {
            const QString name = QStringLiteral("Member%1-%2").arg(panel).arg(k);
            const QString& first = given[(panel + k) % given.size()];
            const QString role = k % 2 == 0 ? QStringLiteral(" (T)") : QString();
            window->GroupLists[panel]->addEntries({new MemberItem(name + ", " + first + role, name, first)});
        }
    }
    QTemporaryDir good;
    const QString goodPath = good.path() + "/schedule.pdf";

    // The real dialog operator is installed for this scope only, with the window as owner, so the
    // print dialog is Qt's own. The answerer picks the files in order: first the full disk, then
    // the good path.
    DialogOperator dialogs;
    dialogs.setOwner(window.get());
    const InstalledOperator installed(dialogs);
    MessageAnswerer answerer;
    answerer.printFiles = {full, goodPath};

    window->PrintSchedule1->trigger();
    EXPECT_EQ(answerer.printDialogs, 1);
    const QStringList told{"\"Schedule for: 14/06/2025\" was not printed.\nThe file \"" + full +
                           "\" could not be written:\nNo space left on device"};
    EXPECT_EQ(answerer.texts, told);
    // Only the disk's filler file remains, so the cut-off PDF was removed.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"filler"});
    EXPECT_TRUE(ReportFilesWritten().isEmpty());

    window->PrintSchedule1->trigger();
    EXPECT_EQ(answerer.printDialogs, 2);
    // The messages are unchanged, so the second print raised no new message.
    EXPECT_EQ(answerer.texts, told);
    const QString printed = PdfText(goodPath);
    for (const char* expected : {"Schedule for: 14/06/2025", "Rescue", "Venue:Main Hall", "Dunn, Cy (A)"})
        EXPECT_TRUE(printed.contains(expected)) << expected << "\n" << printed.toStdString();
    EXPECT_EQ(ReportFilesWritten(), QStringList{goodPath});
}

TEST_F(ReportMenuTest, PreviewShowsTheOneSchedulePage)
{
    // Opening the preview asks for no printer and shows exactly one page.
    const PreviewSeen preview = PreviewOpenedBy([&] { window->PrintPreviewSchedule1->trigger(); });
    EXPECT_EQ(preview.pages, 1);
    EXPECT_EQ(op.printerRequests, 0);
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(ReportMenuTest, AttendanceReportOpensItsOwnWindowAndReleasesIt)
{
    bool shown = false;
    WhenModalShows([&](QWidget* w) {
        shown = qobject_cast<TfmAttendanceReport*>(w) != nullptr && w->windowTitle() == "Attendance Report";
        w->close();
    });
    window->AttendanceReport1->trigger();
    EXPECT_TRUE(shown);
    // The form is gone from the window's children after closing, so it was released rather than
    // kept.
    EXPECT_TRUE(window->findChildren<TfmAttendanceReport*>().isEmpty());
}

TEST_F(ReportMenuTest, TrainingRequirementsOpensItsOwnWindowAndReleasesIt)
{
    // The table is created anew, so the form opens on an empty table of the current layout.
    admin.execute("DROP TABLE IF EXISTS " + SqlIdentifier(Table::TrainingRequirements));
    admin.execute(TrainingRequirementsTableStatement());
    bool shown = false;
    WhenModalShows([&](QWidget* w) {
        shown = qobject_cast<TfmTrainingRequirements*>(w) != nullptr &&
                w->windowTitle() == "Training Requirements";
        w->close();
    });
    window->TrainingRequirements1->trigger();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    EXPECT_TRUE(window->findChildren<TfmTrainingRequirements*>().isEmpty());
}

TEST_F(ReportMenuTest, AttendanceTrendOpensItsOwnWindowWithItsChartsAndReleasesIt)
{
    QString summary;
    WhenModalShows([&](QWidget* w) {
        if (auto* trend = qobject_cast<TfmAttendanceTrend*>(w)) {
            // Events are processed before the summary is read, so the label holds the result of
            // loading; with no attendance saved, that result is "No training days in the range."
            Settle();
            summary = trend->lbSummary->text();
        }
        w->close();
    });
    window->AttendanceTrend1->trigger();
    EXPECT_EQ(summary, "No training days in the range.");
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    EXPECT_TRUE(window->findChildren<TfmAttendanceTrend*>().isEmpty());
}

TEST_F(ReportMenuTest, MemberRecordOpensItsOwnWindowWithTheMembersAndReleasesIt)
{
    // The single inserted member is expected back as its number, surname and given name.
    admin.execute(R"(INSERT INTO "Names" ("Name", "Given Name", "Member No") VALUES ('Brown', 'Al', '7'))");
    std::vector<MemberParts> members;
    WhenModalShows([&](QWidget* w) {
        if (auto* record = qobject_cast<TfmMemberRecord*>(w)) {
            Settle();
            members = record->members();
        }
        w->close();
    });
    window->MemberRecord1->trigger();
    EXPECT_EQ(members, (std::vector<MemberParts>{{"7", "Brown", "Al"}}));
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    EXPECT_TRUE(window->findChildren<TfmMemberRecord*>().isEmpty());
}

TEST_F(ReportMenuTest, ChangeHistoryOpensItsOwnWindowAndReleasesIt)
{
    bool shown = false;
    WhenModalShows([&](QWidget* w) {
        shown = qobject_cast<TfmChangeHistory*>(w) != nullptr && w->windowTitle() == "Change History";
        w->close();
    });
    window->ChangeHistory1->trigger();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(window->findChildren<TfmChangeHistory*>().isEmpty());
}

} // namespace
