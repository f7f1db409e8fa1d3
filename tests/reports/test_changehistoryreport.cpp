// The change history on paper and in CSV: the same pages at 300, 600 and 1200 dpi, long changes
// broken over lines inside the page, an entry's heading never alone at the foot of a page; the
// record check's one page; the CSV rows with cells guarded against formulas.

#include "reports/ChangeHistoryReport.h"
#include "reports/ReportEngine.h"
#include "tests/support/PrintTargets.h"
#include "tests/support/TestHelpers.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::vector<HistoryLine> Lines(int count)
{
    std::vector<HistoryLine> lines;
    // Entries are built from count down to 1, so lines[0] holds the highest entry number; the CSV
    // test relies on lines[0] being entry 2 and lines[1] entry 1. Every entry shares one time, so
    // only the entry number tells their headings apart.
    for (int i = count; i >= 1; --i) {
        QStringList members;
        // 3 + (i % 4) * 20 gives 3, 23, 43 or 63 members: entries 3, 7, 11 and so on carry 63, a
        // change long enough to break over many lines and across pages, while entries divisible by
        // 4 carry only 3.
        for (int m = 0; m < 3 + (i % 4) * 20; ++m)
            members << QStringLiteral("Member%1, Given moved from Not Present to Ropes at Hall").arg(m);
        const QString change =
            QStringLiteral("training day 05/12/2026: ") + members.join(QStringLiteral("; "));
        // Words of plain names are drawn as they are stored.
        lines.push_back({i, QDateTime(QDate(2026, 12, 12), QTime(19, 40), QTimeZone::utc()), "kavenor",
                         QStringLiteral("jsmith@office-pc"), "Attendance", change,
                         QString(64, QLatin1Char('a' + i % 6)), QStringLiteral("jsmith@office-pc"), change});
    }
    return lines;
}

// Prints once per resolution in ComparedResolutions and keeps the 600 dpi placement as the
// reference, so ComparedResolutions must list 600 before any resolution compared with it;
// otherwise at600 is still empty when the sizes are compared.
void ExpectSamePages(const std::function<void()>& print, int pagesAtLeast)
{
    std::vector<PlacedText> at600;
    for (const int dpi : ComparedResolutions) {
        SCOPED_TRACE(dpi);
        const auto target = PrintOnLetterAt(dpi, print);
        ASSERT_EQ(target->documents.size(), 1U);
        const RecordingPaintDevice& document = *target->documents[0];
        EXPECT_GE(document.pages(), pagesAtLeast);
        // At 300 dpi the scale is 0.5 and at 1200 dpi it is 2, so PageWidth600 * scale is the page
        // width in that device's pixels; the extra 1 allows one pixel of rounding.
        const double scale = dpi / 600.0;
        // Nothing runs past the page's right edge.
        for (const RecordedText& text : document.texts)
            EXPECT_LE(TextExtent(text, scale).right(), PageWidth600 * scale + 1) << text.text.toStdString();
        const std::vector<PlacedText> placed = Placed(document, scale);
        if (dpi == 600) {
            at600 = placed;
            continue;
        }
        // Each resolution must draw the same texts in the same order, each on the same page and
        // within one unit of its place at 600 dpi.
        ASSERT_EQ(placed.size(), at600.size());
        for (size_t t = 0; t < placed.size(); ++t) {
            EXPECT_EQ(placed[t].text, at600[t].text);
            EXPECT_EQ(placed[t].page, at600[t].page);
            EXPECT_NEAR(placed[t].at.x(), at600[t].at.x(), 1);
            EXPECT_NEAR(placed[t].at.y(), at600[t].at.y(), 1);
        }
    }
}

TEST(ChangeHistoryReport, PagesAreTheSameAtEveryResolutionAndLongChangesStayOnThePage)
{
    const std::vector<HistoryLine> lines = Lines(30);
    const QStringList choice{"Member Brown, Alice"};
    // One time for every print, so that a minute turning between them changes no page.
    const QDateTime printed(QDate(2026, 12, 13), QTime(9, 40), QTimeZone::utc());
    // At least three pages, since the 30 entries include several changes of 63 members each.
    ExpectSamePages([&] { PrintChangeHistory(choice, lines, printed); }, 3);

    // A fresh print at 600 dpi so that single texts and their pages can be looked up.
    const auto target = PrintOnLetterAt(600, [&] { PrintChangeHistory(choice, lines, printed); });
    const RecordingPaintDevice& document = *target->documents[0];
    ASSERT_NE(document.find("Change History"), nullptr);
    EXPECT_EQ(document.find("Change History")->page, 0);
    EXPECT_NE(document.find("Member Brown, Alice"), nullptr);
    EXPECT_NE(document.find("Printed " + LocalTimeText(printed) + ", newest first"), nullptr);
    // Every entry's heading, and its change in full once the lines are joined again.
    QString all;
    // Joined with spaces and later simplified, a change broken over lines reads as one string
    // again; this only matches if every break falls at a space, so the check also shows no word is
    // cut.
    for (const RecordedText& text : document.texts)
        all += text.text + QLatin1Char(' ');
    for (const HistoryLine& line : lines) {
        const QString heading = QStringLiteral("%1   jsmith@office-pc   Attendance   entry %2")
                                    .arg(LocalTimeText(line.when))
                                    .arg(line.entry);
        // find returns a pointer into document.texts, which the search by address below depends
        // on.
        const RecordedText* found = document.find(heading);
        ASSERT_NE(found, nullptr) << heading.toStdString();
        // The heading has at least one line of its change below it on its page.
        const auto at = std::find_if(document.texts.begin(), document.texts.end(),
                                     [&](const RecordedText& t) { return &t == found; });
        // The next text drawn is the first line of the change and must share the heading's page,
        // which keeps a heading from standing alone at the foot of a page.
        ASSERT_NE(at + 1, document.texts.end());
        EXPECT_EQ((at + 1)->page, found->page) << heading.toStdString();
        EXPECT_TRUE((at + 1)->text.startsWith("training day 05/12/2026:"));
        EXPECT_TRUE(all.simplified().contains(line.change)) << line.entry;
    }
    // Pages started for an entry carry their number.
    for (int page = 1; page < document.pages(); ++page)
        EXPECT_TRUE(document.textsOn(page).contains(QStringLiteral("Page:%1").arg(page + 1)));
}

TEST(ChangeHistoryReport, TheRecordCheckIsOnePageWithTheHashInGroups)
{
    // 64 characters, printed as four groups of 16 with two groups per line.
    const QString hash = QStringLiteral("0123456789abcdef1111111111111111fedcba98765432102222222222222222");
    const RecordCheck record{QDateTime(QDate(2026, 12, 12), QTime(8, 40, 5), QTimeZone::utc()),
                             "Kavenor at office-pc:5432", 123, hash};
    ExpectSamePages([&] { PrintRecordCheck(record); }, 1);
    const auto target = PrintOnLetterAt(600, [&] { PrintRecordCheck(record); });
    const RecordingPaintDevice& page = *target->documents[0];
    // Exactly one page here, where the shared helper only asks for at least one.
    EXPECT_EQ(page.pages(), 1);
    for (const QString& text : {QStringLiteral("Change History Record Check"), QStringLiteral("Entries: 123"),
                                QStringLiteral("Database: Kavenor at office-pc:5432"),
                                QStringLiteral("0123456789abcdef 1111111111111111"),
                                QStringLiteral("fedcba9876543210 2222222222222222")})
        EXPECT_NE(page.find(text), nullptr) << text.toStdString();
}

TEST(ChangeHistoryReport, TheCsvHoldsEveryEntryWithCellsNoSpreadsheetRuns)
{
    std::vector<HistoryLine> lines = Lines(2);
    // A cell starting with "=" or "-" must come out behind an apostrophe and quoted, with inner
    // quotes doubled, so a spreadsheet reads it as text.
    lines[0].operatorText = QStringLiteral("=HYPERLINK(\"http://x\")");
    lines[1].change = QStringLiteral("-1, and \"quoted\"");
    const QByteArray csv = ChangeHistoryCsv(lines);
    // Rows end in "\r\n", so splitting on '\n' leaves "\r" at each row's end and an empty last
    // piece: header, two rows and "" make 4.
    const QList<QByteArray> rows = csv.split('\n');
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], "Entry,When (local time),Operator,Database Login,Table,Change,Hash\r");
    // The time is written in local time as yyyy-MM-dd HH:mm:ss, and lines[0] is entry 2.
    EXPECT_TRUE(rows[1].startsWith(
        "2," + lines[0].when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() + ","));
    EXPECT_TRUE(rows[1].contains(",\"'=HYPERLINK(\"\"http://x\"\")\",kavenor,Attendance,"))
        << rows[1].toStdString();
    EXPECT_TRUE(rows[2].contains(",\"'-1, and \"\"quoted\"\"\",")) << rows[2].toStdString();
    // Entry 1's hash is 64 'b' characters ('a' + 1 % 6) and ends its row unquoted.
    EXPECT_TRUE(rows[2].endsWith(QByteArray(64, 'b') + "\r"));
    EXPECT_EQ(rows[3], "");
    EXPECT_EQ(ChangeHistoryCsvName(QDate(2026, 12, 12)), "Change History 20261212.csv");
}

} // namespace
