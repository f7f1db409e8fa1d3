// The attendance trend window against the real server: its controls, the charts filled when it
// opens and on View, a range without training days, the printed document read back from a real
// PDF (its texts with pdftotext, its charts with pdftoppm at 300, 600 and 1200 dpi compared with
// the screen), the preview, and a failing server.

#include "forms/AttendanceCharts.h"
#include "forms/AttendanceTrend.h"
#include "reports/FontSubstitutes.h"
#include "reports/ReportEngine.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/PreviewSeen.h"
#include "tests/support/PrintTargets.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestHelpers.h"

#include <QChart>
#include <QDateEdit>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineSeries>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The top of the first page of the PDF, height pixels of it, as an image at dpi dots per inch.
QImage PdfPageTop(const QString& path, int dpi, int height)
{
    // The temporary directory holds the pdftoppm output only while the function runs, so the image
    // is read in the return statement before the directory is removed.
    QTemporaryDir dir;
    QProcess process;
    // Options -f 1 and -l 1 render only the first page, and -y 0 with -H crops it to the given
    // number of rows from the top; pdftoppm adds its own suffix to the "page" prefix, which is why
    // the result is found by pattern below.
    process.start("pdftoppm", {"-r", QString::number(dpi), "-f", "1", "-l", "1", "-y", "0", "-H",
                               QString::number(height), path, dir.path() + "/page"});
    // A 1200-dpi render can take long, hence the two-minute wait; if it fails, the test is marked
    // failed, no file is found, and a null image goes back to the caller, which asserts on it.
    EXPECT_TRUE(process.waitForFinished(120000));
    const QStringList files = QDir(dir.path()).entryList({"page*"});
    // A page at 1200 dpi is larger than Qt reads by default.
    QImageReader::setAllocationLimit(1024);
    return files.isEmpty() ? QImage() : QImage(dir.path() + '/' + files.front());
}

// A pixel counts as the colour when each channel is within 24 of it, which lets antialiased edges
// and small rasteriser differences match; for example (200, 30, 30) is near (220, 40, 40), since
// the differences are 20, 10 and 10.
bool Near(QRgb pixel, const QColor& colour)
{
    return std::abs(qRed(pixel) - colour.red()) <= 24 && std::abs(qGreen(pixel) - colour.green()) <= 24 &&
           std::abs(qBlue(pixel) - colour.blue()) <= 24;
}

// The smallest rectangle that holds every pixel of the colour within the band of rows.
QRect Bounds(const QImage& image, const QColor& colour, int top, int bottom)
{
    // A default QRect is null, and uniting a null rectangle with another gives the other one, so
    // the first matching pixel starts the bounds; with no match the result stays null, with a
    // width of 0.
    QRect bounds;
    // The band is clamped to the image and its bottom row is included, so callers may pass the
    // image height or a row below the page.
    for (int y = std::max(top, 0); y <= std::min(bottom, image.height() - 1); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (Near(image.pixel(x, y), colour))
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

class AttendanceTrendWindowTest : public ProgramTablesTest {
protected:
    // Runs once for the suite: fonts are substituted before any report is laid out, and the suite
    // gets a database of its own name.
    static void SetUpTestSuite()
    {
        InstallFontSubstitutes();
        createDatabase(QStringLiteral("kv_attendancetrendwindow"));
    }
    void SetUp() override
    {
        ProgramTablesTest::SetUp();
        // The report engine is reset here and again in TearDown so no report state passes from one
        // test to the next.
        ResetReportEngine();
        // Three days: 3 of 4 present, 1 of 3, and one with a member on leave.
        connection.execute(
            R"(INSERT INTO "Attendance" ("Date", "Member No", "Group") VALUES )"
            R"(('20240301', '1', 'Rescue'), ('20240301', '2', 'Rescue'), )"
            R"(('20240301', '3', 'Radio'), ('20240301', '4', 'Not Present'), )"
            R"(('20240308', '1', 'O''Brien''s "Rope" Work'), ('20240308', '2', 'Not Present'), )"
            R"(('20240308', '3', 'Not Present'), ('20240315', '1', 'Rescue'), )"
            R"(('20240315', '5', 'On Leave'), ('20230301', '1', 'Rescue'))");
        // The window is built after the rows are inserted, and its range is set to 2024 so the
        // 2023 row falls outside it.
        window = std::make_unique<TfmAttendanceTrend>(connection);
        window->dtpStartDate->setDate(QDate(2024, 1, 1));
        window->dtpEndDate->setDate(QDate(2024, 12, 31));
    }
    void TearDown() override
    {
        window.reset();
        ResetReportEngine();
    }
    static QList<QPointF> points(ChartBox* box, int series)
    {
        // The cast assumes each series is a QLineSeries; the tests read index 0 as the present
        // counts and index 1 as the attendance percentages.
        return static_cast<QLineSeries*>(box->chart()->series().at(series))->points();
    }

    // The tests queue printer and file answers on the operator and read back the messages, notices
    // and request counts it records.
    ScriptedOperator op;
    std::unique_ptr<TfmAttendanceTrend> window;
};

TEST_F(AttendanceTrendWindowTest, WindowAsCreatedFillsItsChartsWhenItOpens)
{
    TfmAttendanceTrend created(connection);
    EXPECT_EQ(created.windowTitle(), "Attendance Trend");
    EXPECT_EQ(created.palette().color(QPalette::Window), QColor(166, 202, 240));
    EXPECT_EQ(created.dtpEndDate->date(), QDate::currentDate());
    // The default range ends today and starts 365 days earlier.
    EXPECT_EQ(created.dtpStartDate->date(), QDate::currentDate().addDays(-365));
    EXPECT_EQ(created.Label1->text(), "Start Date");
    EXPECT_EQ(created.Label2->text(), "End Date");
    EXPECT_EQ(created.btView->text(), "View");
    EXPECT_EQ(created.btPrint->text(), "Print");
    EXPECT_EQ(created.btPreview->text(), "Preview");
    EXPECT_EQ(created.chTrend->size(), TrendChartSize);
    EXPECT_EQ(created.chGroups->size(), GroupChartSize);
    // Everything stands inside the window.
    for (const QWidget* child : created.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(created.rect().contains(child->geometry())) << child->objectName().toStdString();

    // The range is set before showing and the summary is checked empty first, proving that the
    // charts are filled when the window opens rather than when it is created.
    created.dtpStartDate->setDate(QDate(2024, 1, 1));
    created.dtpEndDate->setDate(QDate(2024, 12, 31));
    EXPECT_TRUE(created.lbSummary->text().isEmpty());
    created.show();
    Settle();
    EXPECT_EQ(created.lbSummary->text(), "3 training days: 5 present, 3 absent, 1 on leave; attendance 62%");
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(AttendanceTrendWindowTest, ViewShowsTheDaysOfTheRangeAndNamesAsStored)
{
    window->btView->click();
    // From the rows: 1 March has 3 present and 1 absent, 8 March 1 present and 2 absent, 15 March
    // 1 present and 1 on leave; that gives 5 present, 3 absent and 1 on leave, and 5 of 8 is 62.5,
    // shown as 62.
    EXPECT_EQ(window->lbSummary->text(), "3 training days: 5 present, 3 absent, 1 on leave; attendance 62%");
    ASSERT_EQ(window->chTrend->chart()->series().size(), 2);
    QList<qreal> present;
    for (const QPointF& p : points(window->chTrend, 0))
        present << p.y();
    EXPECT_EQ(present, (QList<qreal>{3, 1, 1}));
    QList<qreal> percent;
    for (const QPointF& p : points(window->chTrend, 1))
        percent << p.y();
    // Leave is left out of the share: 3 of 4 gives 75, 1 of 3 gives 33, and on 15 March 1 of 1
    // gives 100.
    EXPECT_EQ(percent, (QList<qreal>{75, 33, 100}));
    // The group names come back sorted and exactly as stored, with the apostrophe and the double
    // quotes intact.
    EXPECT_EQ(window->trend().groups, (QStringList{"O'Brien's \"Rope\" Work", "Radio", "Rescue"}));
    EXPECT_TRUE(op.messages.isEmpty());
    EXPECT_FALSE(op.busy);

    // A range without training days: empty charts, no message.
    window->dtpStartDate->setDate(QDate(2025, 1, 1));
    window->dtpEndDate->setDate(QDate(2025, 12, 31));
    window->btView->click();
    EXPECT_EQ(window->lbSummary->text(), "No training days in the range.");
    EXPECT_TRUE(points(window->chTrend, 0).isEmpty());
    EXPECT_TRUE(window->trend().groups.isEmpty());
    // A reversed range, with the start after the end, gives no days and is not swapped.
    window->dtpStartDate->setDate(QDate(2024, 12, 31));
    window->dtpEndDate->setDate(QDate(2024, 1, 1));
    window->btView->click();
    EXPECT_EQ(window->lbSummary->text(), "No training days in the range.");
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(AttendanceTrendWindowTest, PrintedChartsAreTheScreensAtEveryResolution)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/trend.pdf";
    // The queued target answers the next printer request, so the report is written to this PDF
    // file.
    op.printerAnswers.push_back(std::make_shared<PdfPrintTarget>(path));
    window->btPrint->click();
    ASSERT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    ASSERT_TRUE(QFile::exists(path));
    // ReportPageWidth is in 600-dpi page pixels; the loop below converts it to each test
    // resolution.
    const int pageWidth = ReportPageWidth; // in the page's 600-dpi pixels

    const QString text = PdfText(path);
    EXPECT_TRUE(text.contains("Attendance Trend: 01/01/2024 to 31/12/2024")) << text.toStdString();
    EXPECT_TRUE(text.contains("3 training days: 5 present, 3 absent, 1 on leave; attendance 62%"));
    // The \s+ patterns accept whatever spacing pdftotext puts between table columns; each day row
    // reads date, present, absent, on leave and percent.
    EXPECT_TRUE(text.contains(QRegularExpression("1\\s+O'Brien's \"Rope\" Work")));
    EXPECT_TRUE(text.contains(QRegularExpression("3\\s+Rescue")));
    EXPECT_TRUE(text.contains(QRegularExpression("01/03/2024\\s+3\\s+1\\s+0\\s+75")));
    EXPECT_TRUE(text.contains(QRegularExpression("15/03/2024\\s+1\\s+0\\s+1\\s+100")));
    EXPECT_TRUE(text.contains("Page:1"));

    // The screen: the percentage line and the trend chart's own green, in the chart's pixels.
    const QImage screen = window->chTrend->grab().toImage();
    const QRect screenPercent = Bounds(screen, PercentColour, 0, screen.height());
    const QRect screenPresent = Bounds(screen, PresentColour, 0, screen.height());
    ASSERT_GT(screenPercent.width(), 100);
    ASSERT_GT(screenPresent.height(), 20);
    // The chart stands below the header, the title, the summary and a blank line.
    const int chartTop = 50 + 73 + 127 + 91 + 91;
    for (const int dpi : {300, 600, 1200}) {
        SCOPED_TRACE(dpi);
        // toPage is 0.5 at 300 dpi, 1 at 600 and 2 at 1200.
        const double toPage = dpi / 600.0;
        // scale is page pixels per screen pixel, because the printed chart fills the page width.
        const double scale = pageWidth * toPage / TrendChartSize.width();
        const double top = chartTop * toPage;
        const int bottom = static_cast<int>(top + TrendChartSize.height() * scale);
        // Only the rows down to the chart's bottom are rendered, which keeps the 1200-dpi image
        // small; the +1 is needed because that bottom row is inclusive.
        const QImage page = PdfPageTop(path, dpi, bottom + 1);
        ASSERT_FALSE(page.isNull());
        // The tolerance allows two screen pixels at the page scale plus two page pixels of edge
        // blur.
        const double tolerance = 2 * scale + 2;
        for (const auto& [colour, onScreen] :
             {std::pair{PercentColour, screenPercent}, std::pair{PresentColour, screenPresent}}) {
            const QRect printed = Bounds(page, colour, static_cast<int>(top), bottom);
            // No horizontal offset is added, so the check expects the chart to begin at the left
            // edge of the rendered image.
            EXPECT_NEAR(printed.left(), onScreen.left() * scale, tolerance);
            EXPECT_NEAR(printed.right(), onScreen.right() * scale, tolerance);
            EXPECT_NEAR(printed.top(), top + onScreen.top() * scale, tolerance);
            EXPECT_NEAR(printed.bottom(), top + onScreen.bottom() * scale, tolerance);
        }
    }
}

TEST_F(AttendanceTrendWindowTest, CancelledPrinterPrintsNothingAndPreviewShowsTheDocument)
{
    // No printer answer is queued here, and the test expects one printer request with no message
    // and no output.
    window->btPrint->click();
    EXPECT_EQ(op.printerRequests, 1);
    EXPECT_TRUE(op.messages.isEmpty());

    // PreviewOpenedBy runs the click and returns the page count and title the preview showed.
    const PreviewSeen preview = PreviewOpenedBy([this] { window->btPreview->click(); });
    EXPECT_EQ(preview.pages, 1);
    EXPECT_EQ(preview.title, "Attendance Trend: 01/01/2024 to 31/12/2024");
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(AttendanceTrendWindowTest, ExportWritesTheFiguresOfTheDaysAndGroups)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/trend.csv";
    op.fileAnswers.push_back(path);
    window->btExport->click();
    ASSERT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    // The proposed name carries the range dates as yyyyMMdd.
    EXPECT_EQ(op.fileRequests.back().proposedName, "Attendance Trend 20240101-20241231.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The group name containing quotes is wrapped in quotes with its inner quotes doubled, and
    // each row ends with CRLF; the last three columns count each group on that day, for example
    // Radio 1 and Rescue 2 on 1 March.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              "Date,Present,Absent,On Leave,Attendance %,\"O'Brien's \"\"Rope\"\" Work\",Radio,Rescue\r\n"
              "01/03/2024,3,1,0,75,0,1,2\r\n"
              "08/03/2024,1,2,0,33,1,0,0\r\n"
              "15/03/2024,1,0,1,100,0,0,1\r\n");

    // A cancelled choice writes nothing; a file that cannot be written is said so.
    op.fileAnswers.push_back(std::nullopt);
    window->btExport->click();
    EXPECT_TRUE(op.messages.isEmpty());
    // The directory does not exist, so the write fails and exactly one message follows.
    op.fileAnswers.push_back(dir.path() + "/missing/trend.csv");
    window->btExport->click();
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages[0].startsWith("The attendance trend was not exported."))
        << op.messages[0].toStdString();
}

TEST_F(AttendanceTrendWindowTest, ServerFailureIsShownAndTheChartsEmptied)
{
    // The first View fills the window; the table is then renamed so the next query fails, and the
    // failure must clear what was shown before.
    window->btView->click();
    connection.execute(R"(ALTER TABLE "Attendance" RENAME TO "Attendance gone")");
    window->btView->click();
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages[0].contains("Attendance"));
    EXPECT_TRUE(window->lbSummary->text().isEmpty());
    EXPECT_TRUE(window->chTrend->chart()->series().isEmpty());
    EXPECT_TRUE(window->trend().days.empty());
    // With the days emptied, Print only adds a message and never asks for a printer.
    window->btPrint->click();
    EXPECT_EQ(op.messages.size(), 2);
    EXPECT_EQ(op.printerRequests, 0);
}

} // namespace
