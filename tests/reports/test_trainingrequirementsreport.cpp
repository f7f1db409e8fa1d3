// The printed training requirements on devices that report 300, 600 and 1200 dpi: the same
// texts at the same places, every text inside the page and none running into its neighbour, a
// requirement or a member too long for its line broken over lines with nothing lost, and the
// lines a text is broken into.

#include "attendance/TrainingRequirements.h"
#include "reports/ReportEngine.h"
#include "reports/TrainingRequirementsReport.h"
#include "tests/support/PrintTargets.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestHelpers.h"

#include <QFontMetricsF>
#include <QRectF>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

// The document is landscape on the portrait page.
std::shared_ptr<RecordingPrintTarget> PrintAt(int dpi, const RequirementsView& view)
{
    // PrintOnLetterAt runs the printing against a recording target of the given resolution and
    // returns that target.
    return PrintOnLetterAt(dpi, [&] { PrintTrainingRequirements(view); });
}

RequirementsView LongView()
{
    // The values are extreme: a 200-character requirement name, the largest int, a 25-character
    // text and long member names. Each column must either fit or be broken over lines.
    RequirementsView view;
    view.date = QDate(2025, 2, 3);
    view.includeOnLeave = true;
    view.requirements = {{QString(200, 'W'), 2147483647, 120, QString(25, 'M')}, {"Rescue", 4, 3, ""}};
    // Summaries pair with requirements by index, as RequirementSummaryText is called with the two
    // [0] entries below.
    view.summaries = {{1, 0}, {40, 38}};
    // The first field of a shortfall picks its requirement by index: 0 here, and 1 for the two
    // ordinary members below.
    view.shortfalls.push_back({0, "WWWWWWWWWW", QString(30, 'W'), QString(25, 'W'), 0, 2147483647, ""});
    for (int k = 0; k < 2; ++k)
        view.shortfalls.push_back({1, QString::number(1001 + k), QStringLiteral("Member%1").arg(k),
                                   QStringLiteral("Given"), 3, 1, "20250131"});
    return view;
}

TEST(TrainingRequirementsReport, EveryTextStaysOnThePageApartFromItsNeighboursAtEveryResolution)
{
    const RequirementsView view = LongView();
    // Filled on the 600 dpi pass and used as the reference for the others. 600 must therefore come
    // first in ComparedResolutions, or the size check below fails against the empty list.
    std::vector<std::pair<QString, QPointF>> placesAt600; // in drawing order
    for (const int dpi : ComparedResolutions) {
        SCOPED_TRACE(dpi);
        const auto target = PrintAt(dpi, view);
        ASSERT_EQ(target->documents.size(), 1U);
        EXPECT_EQ(target->titles, QStringList{"Training Requirements at 03/02/2025"});
        const RecordingPaintDevice& page = *target->documents[0];
        EXPECT_EQ(page.orientation(), QPageLayout::Landscape);
        const double scale = dpi / 600.0;
        // Landscape swaps the sides, so the usable width is the portrait page's height at 600 dpi,
        // scaled to this resolution.
        const double width = PageHeight600 * scale; // landscape

        std::map<int, std::vector<QRectF>> lines; // by baseline
        std::vector<std::pair<QString, QPointF>> places;
        for (const RecordedText& text : page.texts) {
            // TextExtent gives the text's drawn rectangle at this scale, and both of its edges
            // must lie within the page width.
            const QRectF extent = TextExtent(text, scale);
            EXPECT_GE(extent.left(), 0) << text.text.toStdString();
            EXPECT_LE(extent.right(), width) << text.text.toStdString();
            if (text.text.startsWith("Kavenor"))
                continue; // the notice stands below the lines
            // Texts are grouped by baseline rounded to a pixel, and no two texts on the same
            // baseline may overlap.
            for (const QRectF& other : lines[static_cast<int>(std::nearbyint(text.baseline.y()))])
                EXPECT_FALSE(other.intersects(extent)) << text.text.toStdString();
            lines[static_cast<int>(std::nearbyint(text.baseline.y()))].push_back(extent);

            // Positions are divided by the scale, so every resolution compares in 600 dpi pixels,
            // to within 1 pixel.
            places.emplace_back(text.text, text.baseline / scale);
        }
        if (dpi == 600)
            placesAt600 = places;
        ASSERT_EQ(places.size(), placesAt600.size());
        for (size_t t = 0; t < places.size(); ++t) {
            EXPECT_EQ(places[t].first, placesAt600[t].first);
            EXPECT_NEAR(places[t].second.x(), placesAt600[t].second.x(), 1) << places[t].first.toStdString();
            EXPECT_NEAR(places[t].second.y(), placesAt600[t].second.y(), 1) << places[t].first.toStdString();
        }

        // Broken over lines, inside its long word too, nothing of the summary is lost.
        const QStringList texts = page.textsOn(0);
        // The summary is compared without blanks because it may break at a blank or inside the
        // long word, and the pieces are drawn as separate texts.
        QString summary = RequirementSummaryText(view.requirements[0], view.summaries[0]);
        summary.remove(' ');
        qsizetype first = 0;
        while (first < texts.size() && !texts[first].startsWith("WWWW"))
            ++first;
        ASSERT_LT(first + 2, texts.size());
        QString joined;
        // Pieces are joined from the first text that starts with W until they reach the summary's
        // length. Equality shows that nothing was lost or reordered.
        for (qsizetype t = first; t < texts.size() && joined.size() < summary.size(); ++t)
            joined += QString(texts[t]).remove(' ');
        EXPECT_EQ(joined, summary);
        // The column heading follows the broken summary.
        EXPECT_GT(texts.indexOf("Still Needed"), first);
        EXPECT_NE(page.find(QString(30, 'W') + ","), nullptr);
        EXPECT_NE(page.find(QString(25, 'W')), nullptr);
        EXPECT_NE(page.find("2147483647"), nullptr);
        EXPECT_NE(page.find("Member1, Given"), nullptr);
        // The date held as yyyyMMdd is printed as day/month/year.
        EXPECT_NE(page.find("31/01/2025"), nullptr);
        EXPECT_NE(page.find("Members on leave are included."), nullptr);
    }
}

// Where the upper part of a text's letters stands: lines of a page never share it.
QRectF CapBox(const RecordedText& text, double scale)
{
    // The box rises from the baseline by the cap height and spans the text's advance, both
    // multiplied by scale.
    const QFontMetricsF metrics(text.font);
    const double height = metrics.capHeight() * scale;
    return QRectF(text.baseline.x(), text.baseline.y() - height, metrics.horizontalAdvance(text.text) * scale,
                  height);
}

TEST(TrainingRequirementsReport, AListOverSeveralPagesNamesItsRequirementAndColumnsOnEachBesideThePageNumber)
{
    // 150 members are short of Rescue and one of Radio, and the test expects this to fill at least
    // three pages at every resolution.
    RequirementsView view;
    view.date = QDate(2025, 2, 3);
    view.requirements = {{"Rescue", 10, 3, ""}, {"Radio", 4, 1, ""}};
    view.summaries = {{150, 0}, {150, 149}};
    for (int m = 0; m < 150; ++m)
        view.shortfalls.push_back({0, QString::number(10001 + m),
                                   QStringLiteral("Member%1").arg(m, 3, 10, QChar('0')), "Given", 2, 8,
                                   "20250131"});
    view.shortfalls.push_back({1, "10001", "Member000", "Given", 3, 1, "20250202"});
    for (const int dpi : ComparedResolutions) {
        SCOPED_TRACE(dpi);
        const auto target = PrintAt(dpi, view);
        ASSERT_EQ(target->documents.size(), 1U);
        const RecordingPaintDevice& device = *target->documents[0];
        ASSERT_GE(device.pages(), 3);
        const double scale = dpi / 600.0;
        const RecordedText* lastOfRescue = device.find("Member149, Given");
        ASSERT_NE(lastOfRescue, nullptr);
        for (int page = 0; page < device.pages(); ++page) {
            SCOPED_TRACE(page);
            const QStringList texts = device.textsOn(page);
            EXPECT_TRUE(texts.contains(QStringLiteral("Page:%1").arg(page + 1)));
            // Every later page of Rescue's list begins with its name and the headings.
            if (page > 0 && page <= lastOfRescue->page) {
                EXPECT_TRUE(texts.contains("Rescue: 10 times in 3 months (continued)"));
                EXPECT_TRUE(texts.contains("Still Needed"));
            }
            // The cap boxes of each text on this page, checked pairwise so that no two lines
            // overlap.
            std::vector<QRectF> boxes;
            for (const RecordedText& text : device.texts) {
                if (text.page != page)
                    continue;
                const QRectF box = CapBox(text, scale);
                for (const QRectF& other : boxes)
                    EXPECT_FALSE(other.intersects(box)) << text.text.toStdString();
                boxes.push_back(box);
            }
        }
        // Every member is printed once.
        int members = 0;
        for (const RecordedText& text : device.texts)
            members += text.text.startsWith("Member") && text.text.endsWith(", Given") ? 1 : 0;
        // 151 is the 150 Rescue members plus Member000 again under Radio.
        EXPECT_EQ(members, 151);
    }
}

TEST(TrainingRequirementsReport, NoRequirementsPrintAPageThatSaysSo)
{
    RequirementsView view;
    // A leap day, so the title shows a day/month/year date that exists only in leap years.
    view.date = QDate(2024, 2, 29);
    const auto target = PrintAt(600, view);
    ASSERT_EQ(target->documents.size(), 1U);
    const QStringList texts = target->documents[0]->textsOn(0);
    EXPECT_TRUE(texts.contains("Training Requirements at 29/02/2024"));
    // includeOnLeave is left at its default here, and the page says that members on leave are left
    // out.
    EXPECT_TRUE(texts.contains("Members on leave are left out."));
    EXPECT_TRUE(texts.contains("No training requirements have been set up."));
}

TEST(FitToWidth, BreaksAtBlanksAndInsideAWordTooLongForTheLine)
{
    QFont font("Arial");
    font.setPixelSize(40);
    const QFontMetricsF metrics(font);
    // The width is the advance of "Rescue Rope" rounded up, so those two words just fit on one
    // line.
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance("Rescue Rope")));
    // An empty text gives one empty line, not none.
    EXPECT_EQ(FitToWidth("", font, width), QStringList{""});
    EXPECT_EQ(FitToWidth("Rescue Rope", font, width), QStringList{"Rescue Rope"});
    // The third word goes to a new line, broken at the blank.
    EXPECT_EQ(FitToWidth("Rescue Rope Work", font, width), (QStringList{"Rescue Rope", "Work"}));
    const QString word = QString(40, 'W');
    // The 40-letter word is wider than the line, so it is cut inside; the checks accept any count
    // of pieces from three up.
    const QStringList pieces = FitToWidth("Go " + word + " now", font, width);
    ASSERT_GE(pieces.size(), 3);
    EXPECT_EQ(pieces.front(), "Go");
    // Joined without blanks, the pieces give back the input exactly.
    EXPECT_EQ(pieces.join("").remove(' '), "Go" + word + "now");
    for (const QString& piece : pieces)
        EXPECT_LE(metrics.horizontalAdvance(piece), width) << piece.toStdString();
    // A character outside the first plane is never cut in two.
    const QString faces = QString("\U0001F600").repeated(30);
    // Each face is a surrogate pair in a QString, so a piece ending in a high surrogate would have
    // split one.
    for (const QString& piece : FitToWidth(faces, font, width))
        EXPECT_FALSE(piece.back().isHighSurrogate()) << piece.size();
}

} // namespace
