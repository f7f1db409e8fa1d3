// A member's record on paper, on a recording device at 600 dpi: the title, the details as
// stored, the range and its totals, the chart across the page at its proportions, the three
// sections with their rows or the words for none, and days running onto a second page.

#include "attendance/MemberRecord.h"
#include "data/DateText.h"
#include "reports/MemberRecordReport.h"
#include "reports/ReportEngine.h"
#include "tests/support/PrintTargets.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestHelpers.h"

#include <QPainter>

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace {

class MemberRecordReportTest : public ::testing::Test {
protected:
    // Every print needs a chosen printer, so the recording target is queued as the operator's
    // answer and ChoosePrinter must succeed before any test draws.
    void SetUp() override
    {
        ResetReportEngine();
        op.printerAnswers.push_back(target);
        ASSERT_TRUE(ChoosePrinter());
    }
    // Resets again so that the next test starts with no printer chosen.
    void TearDown() override { ResetReportEngine(); }

    static MemberRecordData record()
    {
        MemberRecordData r;
        // The surname's trailing space, the accent and the quotes must reach the title unchanged;
        // the title expected below keeps them as stored.
        r.details = {
            {"1001", "O'Neill ", "\u00C9lise \"Jo\""}, "Blue, Team", true, QStringLiteral("Trainer")};
        r.start = QDate(2023, 3, 1);
        r.end = QDate(2025, 2, 3);
        // Present 3, absent 1, on leave 2 and a run of 1 absence; attendance 3 / (3 + 1) prints as
        // 75%.
        r.totals = {3, 1, 2, 1};
        // Days are given as stored yyyyMMdd text and newest first; they print as dd/MM/yyyy in
        // that order.
        for (const auto& [stored, group] :
             {std::pair{"20250201", "Not Present"}, std::pair{"20250101", "Rescue"},
              std::pair{"20241201", "On Leave"}})
            r.days.push_back({stored, StoredDateToDate(stored), QString(group), "Main Hall", "T", "Y", ""});
        return r;
    }
    // The chart's place on the page, as the drawing is given it.
    PrintedChart chart()
    {
        // The drawing only records the area it is given; the lambda captures this, so the chart
        // must not be drawn after the fixture is gone.
        return {QSize(900, 300), [this](QPainter&, const QRect& area) {
                    chartArea = area;
                }};
    }

    ScriptedOperator op;
    std::shared_ptr<RecordingPrintTarget> target = std::make_shared<RecordingPrintTarget>();
    QRect chartArea;
};

TEST_F(MemberRecordReportTest, DetailsTotalsChartAndSectionsInOrder)
{
    MemberRecordData r = record();
    // Each row gives the requirement, times attended, times needed and the last stored date: an
    // empty date prints "never" and 0 needed prints "met".
    r.standing = {{"Rescue: 4 times in 3 months", 1, 3, "20250101"},
                  {"Radio: 1 time in 1 month", 0, 1, ""},
                  {"First Aid: 1 time in 12 months", 2, 0, "20240601"}};
    r.qualifications = {{"20240115", "First Aid", "Y", "N", "N", "N"}};
    PrintMemberRecordDocument(r, chart());

    ASSERT_EQ(target->documents.size(), 1U);
    EXPECT_EQ(target->titles, QStringList{"Member Record: O'Neill , \u00C9lise \"Jo\""});
    RecordingPaintDevice& page = *target->documents[0];
    EXPECT_EQ(page.orientation(), QPageLayout::Portrait);
    // textsOn(0) lists the page's texts in drawing order, so the comparison below checks both
    // content and order, from the page number to the notice at the foot.
    const QStringList texts = page.textsOn(0);
    const QStringList expected{
        "Page:1",
        "Member Record: O'Neill , \u00C9lise \"Jo\"",
        "Member No: 1001    Training Group: Blue, Team    On Leave: Yes    Roles: Trainer",
        "From 01/03/2023 to 03/02/2025",
        "Present 3, absent 1, on leave 2; attendance 75%; current run of absences 1",
        "Training requirements on 03/02/2025",
        "Requirement",
        "Attended",
        "Needed",
        "Last",
        "Rescue: 4 times in 3 months",
        "1",
        "3",
        "01/01/2025",
        "Radio: 1 time in 1 month",
        "0",
        "1",
        "never",
        "First Aid: 1 time in 12 months",
        "2",
        "met",
        "01/06/2024",
        "Qualifications",
        "Date of Course",
        "Qualification",
        "Attended",
        "Competent",
        "Certificate",
        "Confirmed",
        "15/01/2024",
        "First Aid",
        "Y",
        "N",
        "N",
        "N",
        "Training days",
        "Date",
        "Group",
        "Venue",
        "Role",
        "Competent",
        "Non Scheduled",
        "01/02/2025",
        "Not Present",
        "Main Hall",
        "T",
        "Y",
        "01/01/2025",
        "Rescue",
        "Main Hall",
        "T",
        "Y",
        "01/12/2024",
        "On Leave",
        "Main Hall",
        "T",
        "Y",
        VendorNoticeText(),
    };
    EXPECT_EQ(texts, expected);
    // Every heading and cell stands inside the page's width.
    for (const RecordedText& text : page.texts) {
        // The right edge is the baseline's x plus the text's advance, measured with the page
        // device's own font metrics.
        const double right = text.baseline.x() + QFontMetricsF(text.font, &page).horizontalAdvance(text.text);
        EXPECT_LE(right, ReportPageWidth) << text.text.toStdString();
    }
    // Across the page at the chart's proportions, below the totals and a blank line.
    EXPECT_EQ(chartArea.left(), 0);
    EXPECT_EQ(chartArea.width(), ReportPageWidth);
    // The chart's 900 x 300 size gives a height of a third of the width.
    EXPECT_EQ(chartArea.height(), ReportPageWidth / 3);
    const RecordedText* totals =
        page.find("Present 3, absent 1, on leave 2; attendance 75%; current run of absences 1");
    ASSERT_NE(totals, nullptr);
    EXPECT_GT(chartArea.top(), totals->baseline.y());
    // The chart lies between the totals line and the requirements heading.
    EXPECT_LT(chartArea.bottom(), page.find("Training requirements on 03/02/2025")->baseline.y());
}

// No "Roles:" part without a `Status` column, nor for a member whose `Status` is empty.
TEST_F(MemberRecordReportTest, EmptySectionsSaySoAndNoRolesLineWithoutStatus)
{
    MemberRecordData r;
    r.details = {{"", "Empty", "Em"}, "", false, std::nullopt};
    r.start = QDate(2024, 1, 1);
    r.end = QDate(2024, 12, 31);
    PrintMemberRecordDocument(r, chart());
    // First with no roles at all, then with an empty value: neither print may add a Roles part.
    r.details.roles = QString();
    PrintMemberRecordDocument(r, chart());
    ASSERT_EQ(target->documents.size(), 2U);
    for (const auto& document : target->documents) {
        const QStringList texts = document->textsOn(0);
        EXPECT_TRUE(texts.contains("Member No:     Training Group:     On Leave: No"))
            << texts.join('|').toStdString();
    }
    const QStringList texts = target->documents.at(0)->textsOn(0);
    EXPECT_TRUE(
        texts.contains("Present 0, absent 0, on leave 0; attendance none; current run of absences 0"));
    EXPECT_TRUE(texts.contains("No training requirement applies."));
    EXPECT_TRUE(texts.contains("No qualification is being tracked."));
    EXPECT_TRUE(texts.contains("No training days in the range."));
    // No "Date" means the training days table and its header are left out when there are no days.
    EXPECT_FALSE(texts.contains("Date"));
}

TEST_F(MemberRecordReportTest, ManyDaysRunOntoFurtherPagesWithTheirHeader)
{
    MemberRecordData r = record();
    for (int d = 0; d < 120; ++d) {
        // Stored as text and read back, so each day carries both forms as the report reads them.
        const QString stored = DateToStoredText(QDate(2024, 10, 1).addDays(-d));
        r.days.push_back({stored, StoredDateToDate(stored), QString("Rescue"), "", "", "Y", ""});
    }
    PrintMemberRecordDocument(r, chart());
    RecordingPaintDevice& page = *target->documents.at(0);
    ASSERT_GE(page.pages(), 2);
    EXPECT_TRUE(page.textsOn(1).contains("Page:2"));
    // d = 119 is 119 days before 01/10/2024, which is 04/06/2024.
    EXPECT_NE(page.find("04/06/2024"), nullptr); // the 120th day
}

} // namespace
