// The charts as an operator sees them, rendered to images and read back by colour: a member's
// months stack their days to heights in the ratio of their counts, the trend line and the
// percentage line pass through their known points, the bars per group have lengths in the ratio
// of their totals, the legends show the series, a chart drawn four times larger (as on a 600-dpi
// page) shows the same picture, and a click on a month tells which.

#include "attendance/AttendanceTrend.h"
#include "attendance/MemberRecord.h"
#include "forms/AttendanceCharts.h"
#include "reports/FontSubstitutes.h"
#include "tests/support/TestHelpers.h"

#include <QChart>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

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

// The rows of the colour in the column x of the image: how many, and the topmost.
struct ColourRun {
    int length = 0;
    int top = -1;
};
ColourRun Column(const QImage& image, const QColor& colour, int x)
{
    ColourRun run;
    for (int y = 0; y < image.height(); ++y) {
        if (Near(image.pixel(x, y), colour)) {
            ++run.length;
            if (run.top < 0)
                run.top = y;
        }
    }
    return run;
}

TEST_F(ChartsTest, MonthBarsStackTheirDaysToHeightsInTheRatioOfTheirCounts)
{
    const std::vector<MonthCounts> months{
        {QDate(2024, 1, 1), 4, 2, 0}, {QDate(2024, 2, 1), 2, 0, 2}, {QDate(2024, 3, 1), 0, 0, 0},
        {QDate(2024, 4, 1), 8, 0, 0}, {QDate(2024, 5, 1), 1, 3, 1},
    };
    ChartBox box(MonthChartSize);
    box.showChart(MakeMonthChart(months));
    const QRectF plot = box.chart()->plotArea();
    for (const double scale : {1.0, 4.0}) {
        SCOPED_TRACE(scale);
        const QImage image = Render(box, scale);
        const auto centre = [&](int month) {
            return static_cast<int>(std::lround((plot.left() + plot.width() * (month + 0.5) / 5) * scale));
        };
        const double unit = Column(image, PresentColour, centre(3)).length / 8.0; // April: 8 present
        ASSERT_GT(unit, 10 * scale);
        const struct {
            int month;
            const QColor& colour;
            double days;
        } bars[] = {
            {0, PresentColour, 4}, {0, AbsentColour, 2},  {0, OnLeaveColour, 0}, {1, PresentColour, 2},
            {1, AbsentColour, 0},  {1, OnLeaveColour, 2}, {2, PresentColour, 0}, {2, AbsentColour, 0},
            {2, OnLeaveColour, 0}, {4, PresentColour, 1}, {4, AbsentColour, 3},  {4, OnLeaveColour, 1},
        };
        for (const auto& bar : bars) {
            SCOPED_TRACE(bar.month);
            EXPECT_NEAR(Column(image, bar.colour, centre(bar.month)).length, bar.days * unit, 2 * scale);
        }
        // Present at the bottom, absent on it, on leave at the top: May's bar from the top down.
        const ColourRun mayPresent = Column(image, PresentColour, centre(4));
        const ColourRun mayAbsent = Column(image, AbsentColour, centre(4));
        const ColourRun mayLeave = Column(image, OnLeaveColour, centre(4));
        EXPECT_LT(mayLeave.top, mayAbsent.top);
        EXPECT_LT(mayAbsent.top, mayPresent.top);
        EXPECT_NEAR(mayPresent.top + mayPresent.length, plot.bottom() * scale, 2 * scale);

        // The legend above the plot holds the three series.
        const QRect legend(0, 0, image.width(), static_cast<int>(plot.top() * scale) - 1);
        for (const QColor& colour : {PresentColour, AbsentColour, OnLeaveColour})
            EXPECT_GT(CountOf(image, colour, legend), 0) << colour.name().toStdString();
    }
    QStringList labels;
    for (const QLegendMarker* marker : box.chart()->legend()->markers())
        labels << marker->label();
    EXPECT_EQ(labels, (QStringList{"Present", "Absent", "On Leave"}));
}

TEST_F(ChartsTest, AClickInsideTheMonthsColumnTellsTheMonth)
{
    std::vector<MonthCounts> months;
    for (int m = 0; m < 24; ++m)
        months.push_back({QDate(2023, 3, 1).addMonths(m), m % 3, 1, 0});
    ChartBox box(MonthChartSize);
    box.showChart(MakeMonthChart(months));
    box.show();
    QSignalSpy clicked(&box, &ChartBox::categoryClicked);
    const QRectF plot = box.chart()->plotArea();
    const auto at = [&](double month, double height) {
        return QPointF(plot.left() + plot.width() * month / 24, plot.bottom() - plot.height() * height)
            .toPoint();
    };
    // On a bar, above the bar in the month's column, and outside the plot.
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, at(5.5, 0.05));
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, at(23.2, 0.9));
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, at(0.1, 0.5));
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, QPoint(static_cast<int>(plot.left()) - 10, 50));
    QTest::mouseClick(box.viewport(), Qt::RightButton, {}, at(5.5, 0.05));
    ASSERT_EQ(clicked.size(), 3);
    EXPECT_EQ(clicked[0][0].toInt(), 5);
    EXPECT_EQ(clicked[1][0].toInt(), 23);
    EXPECT_EQ(clicked[2][0].toInt(), 0);
}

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
    ChartBox months(MonthChartSize);
    months.showChart(MakeMonthChart(CountMonths({}, QDate(2023, 3, 1), QDate(2025, 2, 3))));
    for (ChartBox* box : {&trend, &groups, &months}) {
        const QImage image = Render(*box, 1);
        EXPECT_EQ(CountOf(image, PresentColour, box->chart()->plotArea().toRect()), 0);
        EXPECT_EQ(CountOf(image, PercentColour, box->chart()->plotArea().toRect()), 0);
        EXPECT_EQ(CountOf(image, AbsentColour, box->chart()->plotArea().toRect()), 0);
    }
    // A reversed range draws too.
    trend.showChart(MakeTrendChart(none, QDate(2024, 3, 31), QDate(2024, 3, 1)));
    EXPECT_FALSE(Render(trend, 1).isNull());
}

} // namespace
