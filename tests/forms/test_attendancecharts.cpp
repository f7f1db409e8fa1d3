// The charts as an operator sees them, rendered to images and read back by colour: the trend line
// and the percentage line pass through their known points, the bars per group have lengths in
// the ratio of their totals, the legend shows the series, and a chart drawn four times larger
// (as on a 600-dpi page) shows the same picture.

#include "TestHelpers.h"
#include "attendance/AttendanceTrend.h"
#include "forms/AttendanceCharts.h"
#include "reports/FontSubstitutes.h"

#include <QChart>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

bool Near(QRgb pixel, const QColor& colour, int tolerance = 24)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// How many pixels of the colour the area holds.
int CountOf(const QImage& image, const QColor& colour, const QRect& area)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += Near(image.pixel(x, y), colour) ? 1 : 0;
    }
    return count;
}

// The box's chart drawn at scale times its size, as DrawChart draws it on a page.
QImage Render(ChartBox& box, double scale)
{
    QImage image(box.layoutSize() * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    DrawChart(*box.chart(), painter, QRectF(QPointF(0, 0), QSizeF(box.layoutSize()) * scale));
    return image;
}

class ChartsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallFontSubstitutes(); }

    // Four days of March 2024: present 2, 8, 5, 6 and attendance 50%, 50%, 25%, 100%.
    static AttendanceTrend fourDays()
    {
        return TrendOfCounts({
            {"20240304", "Rescue", 2},
            {"20240304", "Not Present", 2},
            {"20240311", "Rescue", 8},
            {"20240311", "Not Present", 8},
            {"20240318", "Radio", 5},
            {"20240318", "Not Present", 15},
            {"20240325", "Radio", 6},
            {"20240325", "On Leave", 3},
        });
    }
};

TEST_F(ChartsTest, TrendLinesPassThroughTheirPointsAtEveryScale)
{
    const QDate start(2024, 3, 1);
    const QDate end(2024, 3, 31);
    ChartBox box(TrendChartSize);
    box.showChart(MakeTrendChart(fourDays(), start, end));
    const QRectF plot = box.chart()->plotArea();
    ASSERT_GT(plot.width(), 600);
    ASSERT_GT(plot.height(), 150);

    struct Point {
        int day;
        double present; // of the axis' 0 to 8
        double percent; // of 0 to 100
    };
    const Point points[] = {{4, 2, 50}, {11, 8, 50}, {18, 5, 25}, {25, 6, 100}};
    for (const double scale : {1.0, 4.0}) {
        SCOPED_TRACE(scale);
        const QImage image = Render(box, scale);
        const auto at = [&](double day, double share) {
            const double x = plot.left() + plot.width() * (day - 1) / 30.0;
            const double y = plot.bottom() - plot.height() * share;
            return QPoint(static_cast<int>(std::lround(x * scale)), static_cast<int>(std::lround(y * scale)));
        };
        const auto near = [scale](const QPoint& p) {
            const int r = static_cast<int>(std::lround(3 * scale));
            return QRect(p - QPoint(r, r), p + QPoint(r, r));
        };
        for (const Point& p : points) {
            SCOPED_TRACE(p.day);
            EXPECT_GT(CountOf(image, PresentColour, near(at(p.day, p.present / 8))), 0);
            EXPECT_GT(CountOf(image, PercentColour, near(at(p.day, p.percent / 100))), 0);
            // Each line stands at its own height, not at the other's.
            EXPECT_EQ(CountOf(image, PresentColour, near(at(p.day, p.percent / 100))), 0);
            EXPECT_EQ(CountOf(image, PercentColour, near(at(p.day, p.present / 8))), 0);
        }
        // Between two days the line runs straight: halfway between 2 and 8 it stands at 5.
        EXPECT_GT(CountOf(image, PresentColour, near(at(7.5, 5.0 / 8))), 0);
        EXPECT_EQ(CountOf(image, PresentColour, near(at(7.5, 2.0 / 8))), 0);

        // The legend, above the plot, shows both lines.
        const QRect legend(0, 0, image.width(), static_cast<int>(plot.top() * scale) - 1);
        EXPECT_GT(CountOf(image, PresentColour, legend), 0);
        EXPECT_GT(CountOf(image, PercentColour, legend), 0);
    }
    QStringList labels;
    for (const QLegendMarker* marker : box.chart()->legend()->markers())
        labels << marker->label();
    EXPECT_EQ(labels, (QStringList{"Present", "Attendance %"}));
}

TEST_F(ChartsTest, GroupBarsHaveLengthsInTheRatioOfTheirTotalsFirstGroupOnTop)
{
    const AttendanceTrend trend = TrendOfCounts({
        {"20240301", "Rescue", 40},
        {"20240301", "Radio", 20},
        {"20240302", "First Aid", 6},
        {"20240303", "First Aid", 4},
        {"20240303", "Not Present", 30},
    });
    ChartBox box(GroupChartSize);
    box.showChart(MakeGroupChart(trend));
    const QImage image = Render(box, 1);
    const QRect plot = box.chart()->plotArea().toRect();

    // Each bar: its rows of the colour, and its length along them, top to bottom.
    QList<int> lengths;
    int y = plot.top();
    while (y <= plot.bottom()) {
        int length = 0;
        for (int x = plot.left(); x <= plot.right(); ++x)
            length += Near(image.pixel(x, y), PresentColour) ? 1 : 0;
        if (length == 0) {
            ++y;
            continue;
        }
        lengths << length;
        while (y <= plot.bottom() &&
               CountOf(image, PresentColour, QRect(plot.left(), y, plot.width(), 1)) > 0)
            ++y;
    }
    ASSERT_EQ(lengths.size(), 3);
    // First Aid 10, Radio 20, Rescue 40.
    EXPECT_NEAR(lengths[1], 2.0 * lengths[0], 2);
    EXPECT_NEAR(lengths[2], 4.0 * lengths[0], 3);
    EXPECT_GT(lengths[0], 50);
}

TEST_F(ChartsTest, ChartsOfNoDaysAreEmptyAndDrawWithoutFault)
{
    const AttendanceTrend none;
    ChartBox trend(TrendChartSize);
    trend.showChart(MakeTrendChart(none, QDate(2024, 3, 1), QDate(2024, 3, 31)));
    ChartBox groups(GroupChartSize);
    groups.showChart(MakeGroupChart(none));
    for (ChartBox* box : {&trend, &groups}) {
        const QImage image = Render(*box, 1);
        EXPECT_EQ(CountOf(image, PresentColour, box->chart()->plotArea().toRect()), 0);
        EXPECT_EQ(CountOf(image, PercentColour, box->chart()->plotArea().toRect()), 0);
    }
    // A reversed range draws too.
    trend.showChart(MakeTrendChart(none, QDate(2024, 3, 31), QDate(2024, 3, 1)));
    EXPECT_FALSE(Render(trend, 1).isNull());
}

} // namespace
