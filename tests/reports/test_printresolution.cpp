// The printed documents on devices that report 300, 600 and 1200 dpi, as printers and their
// drivers do: the same page (the printable area of US Letter, 10.67 x 8.17 inches) gets the
// same drawing at every resolution. The schedule puts every text inside its box; the attendance
// report's pages break at the same rows and hold the same texts at the same places.

#include "reports/AttendanceFigures.h"
#include "reports/PrintSchedule.h"
#include "reports/ReportEngine.h"
#include "tests/support/PrintTargets.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestHelpers.h"

#include <QFontMetricsF>
#include <QRectF>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

QRectF Area(const RecordedOutline& box)
{
    // Outlines run top-left, top-right, bottom-right, bottom-left, as the schedule test builds
    // them, so corners 0 and 2 are opposite.
    return QRectF(QPointF(box.points[0]), QPointF(box.points[2]));
}

ScheduleDay FullDay()
{
    ScheduleDay day;
    day.date = QDate(2025, 2, 3);
    for (int i = 0; i < PanelCount; ++i) {
        SchedulePanel& panel = day.panels[i];
        panel.groupName = QStringLiteral("Group %1").arg(i + 1);
        panel.venue = QStringLiteral("Hall %1").arg(i + 1);
        for (int k = 1; k <= 12; ++k) {
            // Every third member (k = 3, 6, 9, 12) is a trainer with " (T)" after the name, so
            // panels hold bold and plain entries.
            const bool trainer = k % 3 == 0;
            const QString text = QStringLiteral("Member %1-%2, Jo").arg(i + 1).arg(k);
            panel.entries.push_back({trainer ? text + QStringLiteral(" (T)") : text, trainer ? "T" : ""});
        }
    }
    return day;
}

TEST(PrintResolution, ScheduleTextsStandInsideTheirBoxesAtTheSamePlaceAtEveryResolution)
{
    const ScheduleDay day = FullDay();
    std::map<QString, QPointF> placeAt600; // text -> baseline in pixels of 600 dpi
    std::vector<QPolygonF> boxesAt600;
    for (const int dpi : ComparedResolutions) {
        SCOPED_TRACE(dpi);
        const auto target = PrintOnLetterAt(dpi, [&] { PrintScheduleDocument(day, 1.0); });
        ASSERT_EQ(target->documents.size(), 1U);
        const RecordingPaintDevice& page = *target->documents[0];
        const double scale = dpi / 600.0;
        // Three boxes for each of the PanelCount panels: 18 with six panels.
        ASSERT_EQ(page.outlines.size(), 18U);

        for (int i = 0; i < PanelCount; ++i) {
            const SchedulePanel& panel = day.panels[i];
            QStringList texts{panel.groupName, QStringLiteral("Venue:") + panel.venue};
            for (const ScheduleEntry& entry : panel.entries)
                texts << entry.text;
            for (int t = 0; t < texts.size(); ++t) {
                const RecordedText* drawn = page.find(texts[t]);
                ASSERT_NE(drawn, nullptr) << texts[t].toStdString();
                // The group name in the first box, the venue in the second, members in the third.
                const RecordedOutline& box = page.outlines[3 * i + std::min(t, 2)];
                EXPECT_TRUE(Area(box).contains(TextExtent(*drawn, scale)))
                    << texts[t].toStdString() << " at " << TextExtent(*drawn, scale).x() << ","
                    << TextExtent(*drawn, scale).y() << " outside its box from " << Area(box).x() << ","
                    << Area(box).y() << " to " << Area(box).right() << "," << Area(box).bottom();
            }
        }

        for (const RecordedText& text : page.texts) {
            // Baselines are brought back to 600 dpi pixels; the map is keyed by text, which works
            // because every text on this page differs, each name carrying its panel and member
            // numbers.
            const QPointF at = text.baseline / scale;
            if (dpi == 600) {
                placeAt600[text.text] = at;
                continue;
            }
            // A text drawn at another resolution but not at 600 dpi fails here.
            ASSERT_EQ(placeAt600.count(text.text), 1U) << text.text.toStdString();
            EXPECT_NEAR(at.x(), placeAt600[text.text].x(), 1) << text.text.toStdString();
            EXPECT_NEAR(at.y(), placeAt600[text.text].y(), 1) << text.text.toStdString();
        }
        for (size_t b = 0; b < page.outlines.size(); ++b) {
            QPolygonF box;
            for (const QPoint& corner : page.outlines[b].points)
                box << QPointF(corner) / scale;
            if (dpi == 600) {
                boxesAt600.push_back(box);
                continue;
            }
            for (int c = 0; c < 4; ++c) {
                EXPECT_NEAR(box[c].x(), boxesAt600[b][c].x(), 1) << "box " << b;
                EXPECT_NEAR(box[c].y(), boxesAt600[b][c].y(), 1) << "box " << b;
            }
        }
    }
}

TEST(PrintResolution, AttendanceReportPagesAreTheSameAtEveryResolution)
{
    std::vector<ReportRow> attendance;
    std::vector<ReportRow> absentees;
    // 150 attendance rows and 75 absentees (even r only); counts run 100 down to 1, then 100 down
    // to 51, and the names are padded to three digits, as in "Member 007, Given".
    for (int r = 0; r < 150; ++r) {
        attendance.emplace_back(QString::number(100 - r % 100),
                                QStringLiteral("Member %1, Given").arg(r, 3, 10, QChar('0')));
        if (r % 2 == 0)
            absentees.emplace_back(QString::number(r + 1), QStringLiteral("Absent %1, Given").arg(r));
    }
    const QDate start(2024, 1, 1);
    const QDate end(2024, 12, 31);

    std::vector<std::vector<PlacedText>> at600;
    for (const int dpi : ComparedResolutions) {
        SCOPED_TRACE(dpi);
        const auto target =
            PrintOnLetterAt(dpi, [&] { PrintAttendanceDocuments(start, end, attendance, absentees); });
        // Two documents, attendance and absentees, each compared with its own 600 dpi counterpart
        // by index.
        ASSERT_EQ(target->documents.size(), 2U);
        for (size_t d = 0; d < 2; ++d) {
            const RecordingPaintDevice& document = *target->documents[d];
            EXPECT_GT(document.pages(), 1);
            const std::vector<PlacedText> placed = Placed(document, dpi / 600.0);
            // at600 is filled in document order during the 600 dpi pass, so at600[d] matches
            // document d.
            if (dpi == 600) {
                at600.push_back(placed);
                continue;
            }
            const std::vector<PlacedText>& expected = at600[d];
            ASSERT_EQ(placed.size(), expected.size()) << "document " << d + 1;
            for (size_t t = 0; t < placed.size(); ++t) {
                SCOPED_TRACE(expected[t].text.toStdString());
                EXPECT_EQ(placed[t].text, expected[t].text);
                EXPECT_EQ(placed[t].page, expected[t].page);
                EXPECT_NEAR(placed[t].at.x(), expected[t].at.x(), 1);
                EXPECT_NEAR(placed[t].at.y(), expected[t].at.y(), 1);
            }
        }
    }
}

} // namespace
