// The printed report engine on a recording device at 600 dpi and on PDF files: the page header,
// the line and column positions, page breaks, boxes and their clip, drawings, the vendor notice, the
// numbering of documents, the printer choice and the failures that abandon a document.

#include "data/Udf.h"
#include "reports/ReportEngine.h"
#include "tests/support/PrintTargets.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestHelpers.h"

#include <QDate>
#include <QFile>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A line of size S advances Round(S x 600 / 66) pixels.
constexpr int HeaderHeight = 73; // size 8
// Size 10 advances Round(10 x 600 / 66) = Round(90.9) = 91 pixels. A page's first text stands at
// the top margin of 50, so below a header the first line's top is 50 + 73 = 123.
constexpr int Size10Line = 91;
// Size 12 advances Round(12 x 600 / 66) = Round(109.1) = 109 pixels, the default line of a new
// document.
constexpr int Size12Line = 109;

// Every test drives the one global report engine through a scripted operator. The engine is reset
// around each test, and each test queues the printer the operator will pick.
class ReportEngineTest : public ::testing::Test {
protected:
    // The engine's page, line and printer values are globals that the tests read directly, so
    // resetting on both sides keeps one test's printer or open document from reaching the next.
    void SetUp() override { ResetReportEngine(); }
    void TearDown() override { ResetReportEngine(); }

    // Chooses a recording printer of the given portrait size.
    std::shared_ptr<RecordingPrintTarget> choose(int width = 4800, int height = 6600)
    {
        // The target records each document it is given as a paint device, so the tests can read
        // back texts, fonts, clips and pages after EndReport.
        auto target = std::make_shared<RecordingPrintTarget>(width, height);
        // ChoosePrinter takes the next queued answer, so the answer must be queued before the
        // call. The EXPECT fails the calling test if the choice is refused.
        op.printerAnswers.push_back(target);
        EXPECT_TRUE(ChoosePrinter());
        return target;
    }
    // Measured against the recording device, so the ascent is in its 600 dpi pixels, the same
    // pixels as the sizes the engine sets.
    static int ascent(const RecordedText& text, RecordingPaintDevice& device)
    {
        return QFontMetrics(text.font, &device).ascent();
    }
    // The top of a recorded text, from its baseline.
    static int top(const RecordedText& text, RecordingPaintDevice& device)
    {
        // Texts are recorded by baseline, so the top is the baseline less the ascent. The checks
        // compare these tops with the engine's line positions.
        return static_cast<int>(text.baseline.y()) - ascent(text, device);
    }

    // Holds the queued printer answers and counts how often the engine asked for a printer.
    ScriptedOperator op;
};

TEST_F(ReportEngineTest, CancelledChoiceKeepsThePrinterAndAnswersFalse)
{
    auto first = choose();
    // With the queue empty the second request answers false and the earlier choice stays in force.
    // The counter shows that both requests reached the operator.
    EXPECT_FALSE(ChoosePrinter()); // no answer queued: cancelled
    EXPECT_EQ(ReportPrinter, first);
    EXPECT_EQ(op.printerRequests, 2);
}

TEST_F(ReportEngineTest, FirstLineOfADocumentCarriesThePageHeader)
{
    auto target = choose();
    // BeginReport takes its page size from the chosen printer, here the portrait 4800 x 6600 of
    // choose(). The page number reads 0 until a line is printed.
    BeginReport("P", "Header test");
    EXPECT_EQ(ReportPageWidth, 4800);
    EXPECT_EQ(ReportPageHeight, 6600);
    EXPECT_EQ(ReportPageNumber, 0);
    PrintLine("First line");
    PrintLine("Second line");
    EndReport();

    RecordingPaintDevice& page = *target->documents.at(0);
    const RecordedText* header = page.find("Page:1");
    ASSERT_NE(header, nullptr);
    // The page number is drawn from 500 pixels short of the right edge: 4800 - 500 = 4300.
    EXPECT_EQ(header->baseline.x(), 4800 - 500);
    EXPECT_EQ(top(*header, page), 50);
    EXPECT_EQ(header->font.pixelSize(), ReportFontPixels(8));
    EXPECT_FALSE(header->font.bold());

    const RecordedText* first = page.find("First line");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->baseline.x(), 0);
    // The header takes one size 8 line, so the first body line stands at 50 + 73 = 123, in the
    // default Arial 12.
    EXPECT_EQ(top(*first, page), 50 + HeaderHeight);
    EXPECT_EQ(first->font.family(), "Arial");
    EXPECT_EQ(first->font.pixelSize(), ReportFontPixels(12));
    // The next line is one size 12 advance lower: 123 + 109 = 232.
    EXPECT_EQ(top(*page.find("Second line"), page), 50 + HeaderHeight + Size12Line);
    // Page:1 appears once, so printing the second line did not repeat the header.
    EXPECT_EQ(page.textsOn(0).count("Page:1"), 1);
    EXPECT_EQ(target->titles, QStringList{"Header test"});
}

TEST_F(ReportEngineTest, DocumentStartingWithColumnsHasNoHeaderOnItsFirstPage)
{
    auto target = choose();
    BeginReport("P", "Columns first");
    ReportColumnTexts[0] = "Left";
    ReportColumnPositions[0] = 0;
    // When a column row is the document's first output, no header is printed. The row stands at
    // the margin of 50, and the next line one size 12 advance below, at 159.
    PrintColumns(1);
    PrintLine("After");
    EndReport();

    RecordingPaintDevice& page = *target->documents.at(0);
    for (const QString& text : page.textsOn(0))
        EXPECT_FALSE(text.startsWith("Page:")) << text.toStdString();
    EXPECT_EQ(top(*page.find("Left"), page), 50);
    EXPECT_EQ(top(*page.find("After"), page), 50 + Size12Line);
}

TEST_F(ReportEngineTest, PageBreakFromPrintLineStartsAPageWithoutHeader)
{
    auto target = choose(4800, 1000);
    BeginReport("P", "Lines");
    // Lines stand at 123, 232, ..., 886; the next one (995) lies below H - 100 = 900.
    int printed = 0;
    // The loop condition follows the break rule: a line is placed on the page while ReportLineY is
    // at most the height less 100. The next PrintLine is therefore the first one to break.
    while (ReportLineY <= ReportPageHeight - 100)
        PrintLine(QStringLiteral("Line %1").arg(++printed));
    // This is the first line below the limit. It starts page 2 at the top margin, with no page
    // number.
    PrintLine("Breaking line");
    PrintLine("Next line");
    EndReport();

    RecordingPaintDevice& page = *target->documents.at(0);
    EXPECT_EQ(page.pages(), 2);
    // The second page holds only the two lines and the notice, which EndReport adds to the last
    // page.
    EXPECT_EQ(page.textsOn(1), (QStringList{"Breaking line", "Next line", VendorNoticeText()}));
    EXPECT_EQ(top(*page.find("Breaking line"), page), 50);
    EXPECT_EQ(top(*page.find("Next line"), page), 50 + Size12Line);
    // After one page break ReportPageNumber reads 1, one more than the 0 it read just after
    // BeginReport.
    EXPECT_EQ(ReportPageNumber, 1);
}

TEST_F(ReportEngineTest, PageBreakFromPrintColumnsPrintsTheHeaderAndTheLineAtTheTop)
{
    auto target = choose(4800, 1000);
    BeginReport("P", "Columns");
    PrintLine("Title");
    // The rows are size 10. After the Title at 123 they stand at 232, 323, ... 869, and the loop
    // ends with ReportLineY at 960.
    SetPrinterFont("Arial", 10, 0);
    ReportColumnPositions[0] = 0;
    int row = 0;
    while (ReportLineY <= ReportPageHeight - 100) {
        ReportColumnTexts[0] = QStringLiteral("Row %1").arg(++row);
        PrintColumns(1);
    }
    ReportColumnTexts[0] = "Breaking row";
    PrintColumns(1);
    EndReport();

    RecordingPaintDevice& page = *target->documents.at(0);
    EXPECT_EQ(page.pages(), 2);
    // Unlike PrintLine, a column row that breaks the page brings the header with it. The row is
    // drawn on the same top line as the page number.
    EXPECT_EQ(page.textsOn(1), (QStringList{"Page:2", "Breaking row", VendorNoticeText()}));
    EXPECT_EQ(top(*page.find("Page:2"), page), 50);
    EXPECT_EQ(top(*page.find("Breaking row"), page), 50);
    // After the row, the line is one size 10 advance below the top: 50 + 91 = 141. The header adds
    // no height of its own here.
    EXPECT_EQ(ReportLineY, 50 + Size10Line);
}

TEST_F(ReportEngineTest, ColumnPositionsCountInUnitsOfFontSizeTimesWidthOver700)
{
    // With a page width of 7000 and size 10, one column unit is 10 x 7000 / 700 = 100 pixels.
    auto target = choose(7000, 9000);
    BeginReport("P", "Columns");
    SetPrinterFont("Arial", 10, 0);
    ReportColumnTexts[0] = "123";
    // A negative position right-aligns the column: its text ends at 3 units, that is 300 pixels.
    ReportColumnPositions[0] = -3;
    ReportColumnTexts[1] = "Brown, Alice";
    // A positive position is the left edge: 5 units gives x = 500.
    ReportColumnPositions[1] = 5;
    // An empty column text is skipped; nothing is drawn for it.
    ReportColumnTexts[2] = "";
    ReportColumnPositions[2] = 9;
    PrintColumns(3);
    EndReport();

    RecordingPaintDevice& page = *target->documents.at(0);
    const RecordedText* name = page.find("Brown, Alice");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->baseline.x(), 500);
    const RecordedText* number = page.find("123");
    ASSERT_NE(number, nullptr);
    const int width = QFontMetrics(number->font, &page).horizontalAdvance("123");
    // The left edge is 300 less the text's advance, rounded half to even. The next check allows
    // the 1 pixel that this rounding may cost.
    EXPECT_EQ(number->baseline.x(), RoundEven(300.0 - width));
    EXPECT_NEAR(number->baseline.x() + width, 300, 1);
    // No header is counted, because the row was the document's first output.
    EXPECT_EQ(page.textsOn(0).size(), 3); // the empty column draws nothing; the notice follows
}

// Every text of a page is drawn so that it cannot disguise the rest: a control or a bidirectional
// override shows as its code, a right-aligned column ends at its place as drawn, and a line already
// drawn is printed as given.
TEST_F(ReportEngineTest, StoredTextIsPrintedWithItsDisguisingCharactersShown)
{
    // At width 7000 and size 10 a unit is 100 pixels, so the right-aligned number column at -40
    // must end at 4000.
    auto target = choose(7000, 9000);
    BeginReport("P", "Shown");
    SetPrinterFont("Arial", 10, 0);
    // The line holds a right-to-left override and a tab. Each is expected to appear as its
    // bracketed code.
    PrintLine("Ross\u202E, Ann\tregistered");
    // PrintColumns also takes the texts and positions as two lists: here a left column at 5 units
    // and a right-aligned one ending at 40.
    PrintColumns({"Lee\u202D", "12\u202E3"}, {5, -40});
    // PrintTextAt places text at an absolute pixel position. Its newline is shown as a code, not
    // taken as a line break.
    PrintTextAt(100, 3000, "Venue:Hall\n B");
    PrintDrawnLine("already drawn");
    EndReport();

    RecordingPaintDevice& page = *target->documents.at(0);
    // A text whose font changes (the codes' brackets come from another face) is drawn in runs.
    QString all;
    for (const RecordedText& text : page.texts)
        all += text.text;
    for (const QString& shown :
         {QStringLiteral("Ross\u27E8U+202E\u27E9, Ann\u27E8U+0009\u27E9registered"),
          QStringLiteral("Lee\u27E8U+202D\u27E9"), QStringLiteral("Venue:Hall\u27E8U+000A\u27E9 B"),
          QStringLiteral("already drawn")}) {
        EXPECT_TRUE(all.contains(shown)) << shown.toStdString() << " in " << all.toStdString();
    }
    // No drawn character is below a space, so no control character reaches the device.
    for (const QChar c : all)
        EXPECT_GE(c.unicode(), 0x20) << all.toStdString();
    // Neither override code point reaches the device; only their bracketed codes do.
    EXPECT_FALSE(all.contains(QChar(0x202E)) || all.contains(QChar(0x202D)));
    // The number column ends at its place with its code drawn.
    const auto number = std::find_if(page.texts.begin(), page.texts.end(),
                                     [](const RecordedText& text) { return text.text.startsWith("12"); });
    ASSERT_NE(number, page.texts.end());
    const QFontMetricsF metrics(number->font, &page);
    const double right =
        number->baseline.x() + metrics.horizontalAdvance(QStringLiteral("12\u27E8U+202E\u27E93"));
    // The expected end is the column unit, 10 x 7000 / 700 = 100 pixels, times 40. The tolerance
    // of 2 covers rounding of the start and the fractional advances of the runs.
    const double unit = 10 * 7000.0 / 700.0;
    EXPECT_NEAR(right, unit * 40, 2);
}

TEST_F(ReportEngineTest, FontStyleBitsAndKeptValues)
{
    auto target = choose();
    BeginReport("P", "Fonts");
    SetPrinterFont("Arial", 14, FontBold | FontUnderline);
    PrintLine("Bold underlined");
    // An empty family and size 0 keep Arial 14, while the new style bits replace the earlier ones,
    // so bold is cleared.
    SetPrinterFont("", 0, FontItalic | FontStrikeOut);
    PrintLine("Italic struck");
    EndReport();

    RecordingPaintDevice& page = *target->documents.at(0);
    const QFont bold = page.find("Bold underlined")->font;
    EXPECT_TRUE(bold.bold());
    EXPECT_TRUE(bold.underline());
    EXPECT_FALSE(bold.italic());
    EXPECT_EQ(bold.pixelSize(), ReportFontPixels(14));
    const QFont italic = page.find("Italic struck")->font;
    EXPECT_EQ(italic.pixelSize(), ReportFontPixels(14));
    EXPECT_EQ(italic.family(), "Arial");
    EXPECT_TRUE(italic.italic());
    EXPECT_TRUE(italic.strikeOut());
    EXPECT_FALSE(italic.bold());
    // A size 14 line advances RoundEven(14 x 600 / 66) = RoundEven(127.3) = 127, so the second
    // line's top is 50 + 73 + 127 = 250.
    EXPECT_EQ(top(*page.find("Italic struck"), page), 50 + HeaderHeight + RoundEven(14 * 600 / 66.0));
}

TEST_F(ReportEngineTest, BoxesAreOutlinedInPercentAndClippedToThePrintableArea)
{
    auto target = choose(4800, 6600);
    // "L" turns the document landscape: the printer's 4800 x 6600 becomes a page 6600 wide and
    // 4800 high.
    BeginReport("L", "Boxes");
    EXPECT_EQ(ReportPageWidth, 6600);
    EXPECT_EQ(ReportPageHeight, 4800);
    // The arguments are percent of the page as top, left, bottom and right, then the pen width. 7%
    // of 4800 is 336, 99% of 6600 is 6534 and 117% is 7722, so this box runs past the right edge.
    DrawBox(7, 99, 10, 117, 10);
    // 13%, 4%, 90% and 22% give y 624, x 264, y 4320 and x 1452, all inside the page.
    DrawBox(13, 4, 90, 22, 2.5);
    EndReport();

    RecordingPaintDevice& page = *target->documents.at(0);
    EXPECT_EQ(page.orientation(), QPageLayout::Landscape);
    ASSERT_EQ(page.outlines.size(), 2U);
    const RecordedOutline& cut = page.outlines[0];
    const QPolygon expected({QPoint(6534, 336), QPoint(7722, 336), QPoint(7722, 480), QPoint(6534, 480)});
    EXPECT_EQ(cut.points, expected);
    EXPECT_EQ(cut.penWidth, 10);
    // The box keeps its points outside the page; a clip equal to the printable area cuts it
    // instead.
    EXPECT_EQ(cut.clip, QRect(0, 0, 6600, 4800));
    const RecordedOutline& inside = page.outlines[1];
    EXPECT_EQ(inside.points,
              QPolygon({QPoint(264, 624), QPoint(1452, 624), QPoint(1452, 4320), QPoint(264, 4320)}));
    EXPECT_EQ(inside.penWidth, 2); // Round(2.5), halves to even
    // The page number and notice drawn along with the boxes carry the same page clip.
    for (const RecordedText& text : page.texts)
        EXPECT_EQ(text.clip, QRect(0, 0, 6600, 4800)) << text.text.toStdString();
}

TEST_F(ReportEngineTest, DrawingsTakeTheFullWidthAtTheLineAndMoveToANewPageWhenTheyDoNotFit)
{
    auto target = choose(4800, 2000);
    BeginReport("P", "Drawings");
    PrintLine("Title");
    QList<QRect> areas;
    // The callback receives the area set aside for the drawing and prints into it through the
    // engine. It records each area for the checks below.
    const auto draw = [&areas](QPainter&, const QRect& area) {
        areas << area;
        PrintTextAt(area.left(), area.top(), QStringLiteral("Drawn %1").arg(areas.size()));
    };
    PrintDrawing(1000, draw);
    // The title leaves the line at 123 + 109 = 232. The drawing takes 1000 pixels from there, and
    // the line moves below it to 1232.
    EXPECT_EQ(ReportLineY, 123 + Size12Line + 1000);
    PrintLine("Below");
    // 1341 + 600 lies below H - 100: the second drawing starts page 2, below its header.
    PrintDrawing(600, draw);
    EndReport();

    EXPECT_EQ(areas,
              (QList<QRect>{QRect(0, 123 + Size12Line, 4800, 1000), QRect(0, 50 + HeaderHeight, 4800, 600)}));
    RecordingPaintDevice& page = *target->documents.at(0);
    EXPECT_EQ(page.pages(), 2);
    EXPECT_EQ(page.textsOn(1), (QStringList{"Page:2", "Drawn 2", VendorNoticeText()}));
    EXPECT_EQ(top(*page.find("Below"), page), 123 + Size12Line + 1000);
    // Text printed from inside a drawing is clipped to that drawing's area.
    EXPECT_EQ(page.find("Drawn 1")->clip, areas[0]);
    EXPECT_EQ(page.find("Drawn 2")->clip, areas[1]);
    // The clip of the drawing ends with it.
    EXPECT_EQ(page.find("Below")->clip, QRect(0, 0, 4800, 2000));
}

TEST_F(ReportEngineTest, VendorNoticeStandsOnTheLastPageAndChangesNoLineOrPage)
{
    auto target = choose(4800, 1000);
    BeginReport("P", "Notice");
    SetPrinterFont("Arial", 10, FontBold);
    // On a page 1000 high, twelve size 10 lines from 123 in steps of 91 pass the limit of 900 at
    // the tenth line, so the document spans two pages.
    for (int i = 0; i < 12; ++i)
        PrintLine(QStringLiteral("Line %1").arg(i));
    const int lineY = ReportLineY;
    const int pageNumber = ReportPageNumber;
    EndReport();
    // EndReport draws the notice without moving ReportLineY or ReportPageNumber.
    EXPECT_EQ(ReportLineY, lineY);
    EXPECT_EQ(ReportPageNumber, pageNumber);

    RecordingPaintDevice& page = *target->documents.at(0);
    // The expected notice carries the current year, so it is built at run time.
    const QString notice =
        QStringLiteral("Kavenor \u00A9 %1 Zelvar Systems www.example.com").arg(QDate::currentDate().year());
    EXPECT_EQ(VendorNoticeText(), notice);
    const RecordedText* drawn = page.find(notice);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->page, page.pages() - 1);
    EXPECT_GT(page.pages(), 1);
    // The notice starts 2000 pixels in, and its top stands 50 above the bottom edge: 1000 - 50 =
    // 950.
    EXPECT_EQ(drawn->baseline.x(), 2000);
    EXPECT_EQ(top(*drawn, page), 1000 - 50);
    // It is printed at size 6, that is 6 x 600 / 72 = 50 pixels.
    EXPECT_EQ(drawn->font.pixelSize(), ReportFontPixels(6));
    EXPECT_TRUE(drawn->font.bold()); // the style in force stays
    EXPECT_TRUE(page.ended);
}

TEST_F(ReportEngineTest, TwoDocumentsBothNumberTheirPagesFromOneOnTheSamePrinter)
{
    auto target = choose();
    for (const char* title : {"First report", "Second report"}) {
        BeginReport("P", title);
        PrintLine(title);
        EndReport();
    }
    EXPECT_EQ(op.printerRequests, 1);
    ASSERT_EQ(target->documents.size(), 2U);
    // One choice serves both documents. The operator is asked once, and the target numbers its
    // documents 1 and 2, while each document's pages start again at 1.
    EXPECT_EQ(target->numbers, (QList<int>{1, 2}));
    EXPECT_EQ(target->titles, (QStringList{"First report", "Second report"}));
    for (const auto& document : target->documents) {
        EXPECT_NE(document->find("Page:1"), nullptr);
        EXPECT_EQ(document->find("Page:2"), nullptr);
    }
}

TEST_F(ReportEngineTest, BeginReportResetsLineAndFontButKeepsTheStyle)
{
    auto target = choose();
    BeginReport("P", "One");
    SetPrinterFont("Courier", 20, FontItalic);
    PrintLine("x");
    EndReport();
    BeginReport("X", "Two"); // an unknown code keeps the orientation
    // A new document puts the line back at the top margin of 50 and the font back to Arial 12.
    // Only the style bits carry over from the previous document.
    EXPECT_EQ(ReportLineY, 50);
    PrintLine("y");
    EndReport();
    RecordingPaintDevice& second = *target->documents.at(1);
    // The page stays portrait because the first document was portrait; "X" changes nothing.
    EXPECT_EQ(second.orientation(), QPageLayout::Portrait);
    const QFont font = second.find("y")->font;
    EXPECT_EQ(font.family(), "Arial");
    EXPECT_EQ(font.pixelSize(), ReportFontPixels(12));
    // Italic is the style bit kept from the Courier 20 font of the first document.
    EXPECT_TRUE(font.italic());
}

// One way the printer can fail, with the counts the target should record and the text of the
// PrintError that results.
struct FailureCase {
    const char* name;
    bool refuseBegin;
    bool refuseNewPage;
    bool refuseEnd;
    // Expected values of the target's aborted and discarded counters after the failure.
    int aborted;
    int discarded;
    const char* message; // what was not printed, and why
};

// Each case refuses one step. On a page 1000 high, twenty size 12 lines need a second page, so the
// new-page refusal is reached. Only that case expects an abort, and every case expects one
// discard.
const FailureCase failureCases[] = {
    {"begin", true, false, false, 0, 1, "\"Failing\" was not printed.\nThe printer could not be opened."},
    {"new page", false, true, false, 1, 1,
     "\"Failing\" was not printed.\nThe printer could not start a new page."},
    {"end", false, false, true, 0, 1,
     "\"Failing\" was not printed.\nThe printer could not finish the document."},
};

TEST_F(ReportEngineTest, FailuresEndTheDocumentWithAMessageAndAbandonIt)
{
    for (const FailureCase& c : failureCases) {
        SCOPED_TRACE(c.name);
        // Reset between cases, so the failed document of one case leaves no printer or document
        // for the next.
        ResetReportEngine();
        auto target = choose(4800, 1000);
        target->refuseBegin = c.refuseBegin;
        target->refuseNewPage = c.refuseNewPage;
        target->refuseEnd = c.refuseEnd;
        try {
            BeginReport("P", "Failing");
            for (int i = 0; i < 20; ++i)
                PrintLine("line");
            EndReport();
            ADD_FAILURE() << "no error";
        } catch (const PrintError& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), c.message);
        }
        EXPECT_EQ(target->aborted, c.aborted);
        EXPECT_EQ(target->discarded, c.discarded);
        // Once a failure has abandoned the document, printing without a new BeginReport throws.
        EXPECT_THROW(PrintLine("after"), PrintError);
    }
}

// After the fixture's reset no printer is chosen, so BeginReport throws.
TEST_F(ReportEngineTest, NoChosenPrinterIsAnError)
{
    EXPECT_THROW(BeginReport("P", "Nowhere"), PrintError);
}

TEST_F(ReportEngineTest, PdfThatCannotBeWrittenGivesAMessageAndNoFile)
{
    QTemporaryDir dir;
    // The folder in this path does not exist, so the file cannot be created.
    const QString path = dir.path() + "/missing folder/report.pdf";
    op.printerAnswers.push_back(std::make_shared<PdfPrintTarget>(path));
    ASSERT_TRUE(ChoosePrinter());
    try {
        BeginReport("P", "Unwritable");
        ADD_FAILURE() << "no error";
    } catch (const PrintError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "\"Unwritable\" was not printed.\nThe file \"" + path +
                                                       "\" could not be written:\nNo such file or directory");
        // why() holds the reason alone; what() adds the line that names the document.
        EXPECT_EQ(error.why(), "The file \"" + path + "\" could not be written:\nNo such file or directory");
    }
    // Neither the file nor an entry in ReportFilesWritten is left behind.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(ReportFilesWritten().isEmpty());
}

TEST_F(ReportEngineTest, LaterDocumentsOfOneChoiceGoToNumberedFilesWithTheirTitles)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/report.pdf";
    op.printerAnswers.push_back(std::make_shared<PdfPrintTarget>(path));
    ASSERT_TRUE(ChoosePrinter());
    for (const char* title : {"First document", "Second document"}) {
        BeginReport("P", title);
        PrintLine(title);
        EndReport();
    }
    // The first document keeps the chosen name, and the second gets " (2)" before its extension,
    // as NumberedDocumentFile gives.
    const QString second = dir.path() + "/report (2).pdf";
    EXPECT_EQ(ReportFilesWritten(), (QStringList{path, second}));
    QProcess info;
    // The external pdfinfo tool reads the file's metadata, and its output must carry the second
    // document's title. waitForFinished answers false if the tool cannot be started.
    info.start("pdfinfo", {second});
    ASSERT_TRUE(info.waitForFinished());
    EXPECT_TRUE(info.readAllStandardOutput().contains("Second document"));
}

// A document is laid out in pixels of 600 dpi: a font of S points is S x 600 / 72 of them,
// rounded.
TEST(ReportFontPixels, PointsBecomePixelsOf600Dpi)
{
    // Each pair is a size and its pixels: 8 x 600 / 72 = 66.7 rounds to 67, and 7 gives 58.3,
    // which rounds to 58.
    const int cases[][2] = {{6, 50}, {8, 67}, {10, 83}, {12, 100}, {14, 117}, {20, 167}, {9, 75}, {7, 58}};
    for (const auto& c : cases)
        EXPECT_EQ(ReportFontPixels(c[0]), c[1]) << c[0];
}

TEST(NumberedDocumentFile, PutsTheNumberBeforeTheExtension)
{
    // The first document keeps its name unchanged.
    EXPECT_EQ(NumberedDocumentFile("/tmp/a.pdf", 1), "/tmp/a.pdf");
    EXPECT_EQ(NumberedDocumentFile("/tmp/a.pdf", 2), "/tmp/a (2).pdf");
    // Only the last dot of the file name starts the extension.
    EXPECT_EQ(NumberedDocumentFile("/tmp/a.b.pdf", 2), "/tmp/a.b (2).pdf");
    EXPECT_EQ(NumberedDocumentFile("/tmp/plain", 2), "/tmp/plain (2)");
    // A dot in a folder name is not an extension.
    EXPECT_EQ(NumberedDocumentFile("/tmp/my.dir/plain", 3), "/tmp/my.dir/plain (3)");
    // A name that is only a dot and letters counts as having no extension, so the number goes at
    // the end.
    EXPECT_EQ(NumberedDocumentFile("/tmp/.pdf", 2), "/tmp/.pdf (2)");
}

} // namespace
