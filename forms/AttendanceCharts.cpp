/*
 * Builds three Qt charts from attendance figures: present and percentage lines per day, attended
 * days per group as horizontal bars, and a member's months as stacked bars. Every chart starts
 * from NewChart, which sets pixel-sized fonts, no animation and a plain white background. Count
 * axes are scaled by CountAxis to round steps. A caller lays a chart out at a fixed size with
 * LayOutChart, and DrawChart then renders that layout into any painter rectangle, so the screen
 * and paper show the same picture. ChartBox is a fixed-size view that takes each chart it shows,
 * deletes the one before, and turns a left click in a category chart's plot into a category index.
 */
#include "forms/AttendanceCharts.h"

#include "attendance/AttendanceTrend.h"
#include "attendance/MemberRecord.h"
#include "data/DrawnText.h"
#include "forms/Fonts.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QHorizontalBarSeries>
#include <QLegend>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// Texts in pixels: a point size would be taken at the resolution of whatever device the chart is
// drawn on, and the layout made for the screen would no longer hold on a printer.
QFont ChartFont(int pixels, bool bold = false)
{
    return PixelFont(QStringLiteral("Arial"), pixels, bold);
}

// All three charts start here, so a change to these settings shows on each of them.
std::unique_ptr<QChart> NewChart(const QString& title)
{
    auto chart = std::make_unique<QChart>();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setTheme(QChart::ChartThemeLight);
    chart->setBackgroundRoundness(0);
    chart->setDropShadowEnabled(false);
    chart->setBackgroundBrush(Qt::white);
    chart->setMargins(QMargins(6, 4, 6, 4));
    chart->setTitleFont(ChartFont(14, true));
    chart->setTitle(title);
    chart->legend()->setFont(ChartFont(12));
    chart->legend()->setAlignment(Qt::AlignTop);
    return chart;
}

// An empty title leaves the axis title as it is rather than setting it blank.
void StyleAxis(QAbstractAxis* axis, const QString& title = QString())
{
    axis->setLabelsFont(ChartFont(11));
    axis->setTitleFont(ChartFont(12));
    if (!title.isEmpty())
        axis->setTitleText(title);
}

// Whole numbers from 0 to at least top, in at most eight steps of 1, 2 or 5 times a power of ten.
void CountAxis(QValueAxis* axis, double top)
{
    // Raising top to at least 1 keeps a chart with nothing in it from getting a zero-height axis:
    // a top of 0 gives a range of 0 to 1 with two ticks.
    const double reach = std::max(top, 1.0);
    double step = 1;
    // The loop starts at step 1 and stops once the step gives at most eight intervals. For a top
    // of 37, the steps 1 and 2 give 37 and 19 intervals, and step 5 gives 8, so the loop stops
    // there. For a top of 130, no factor of 1 fits, and step 20 gives 7 intervals. When no factor
    // at a power fits, step is left at 5 times that power and the power grows tenfold.
    for (double power = 1; std::ceil(reach / step) > 8; power *= 10) {
        for (const double factor : {1.0, 2.0, 5.0}) {
            step = factor * power;
            if (std::ceil(reach / step) <= 8)
                break;
        }
    }
    // The top is rounded up to a whole step, so 37 becomes 40 with nine ticks at 0, 5 and so on up
    // to 40. lround keeps a quotient that lands just below a whole number from losing a tick.
    const double end = std::ceil(reach / step) * step;
    axis->setRange(0, end);
    axis->setTickCount(static_cast<int>(std::lround(end / step)) + 1);
    axis->setLabelFormat(QStringLiteral("%.0f"));
}

// A date-time axis places points by milliseconds since the epoch. Each day is put at its local
// start of day, matching the range set from startOfDay below.
qreal DayValue(const QDate& date)
{
    return static_cast<qreal>(date.startOfDay().toMSecsSinceEpoch());
}

} // namespace

std::unique_ptr<QChart> MakeTrendChart(const AttendanceTrend& trend, const QDate& start, const QDate& end)
{
    auto chart = NewChart(QStringLiteral("Present on each training day"));
    auto* present = new QLineSeries;
    present->setName(QStringLiteral("Present"));
    auto* percent = new QLineSeries;
    percent->setName(QStringLiteral("Attendance %"));
    // most is the largest count present and sets the left axis. With no valid days it stays 0.
    long long most = 0;
    for (const TrendDay& day : trend.days) {
        if (!day.date.isValid())
            continue;
        present->append(DayValue(day.date), static_cast<qreal>(day.present));
        most = std::max(most, day.present);
        // A day without a percentage adds no point to that line, so the line joins its neighbours
        // directly across it.
        if (const auto p = day.percent())
            percent->append(DayValue(day.date), *p);
    }
    for (auto [series, colour] : {std::pair{present, PresentColour}, std::pair{percent, PercentColour}}) {
        QPen pen(colour, 2);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        series->setPen(pen);
        series->setColor(colour);
        // Markers mark the days while there is room between them.
        series->setPointsVisible(trend.days.size() <= 60);
        series->setMarkerSize(6);
        chart->addSeries(series);
    }

    auto* days = new QDateTimeAxis;
    StyleAxis(days);
    days->setFormat(QStringLiteral("dd/MM/yy"));
    days->setTickCount(8);
    // A start after the end sets no range here rather than an inverted one.
    if (start <= end)
        days->setRange(start.startOfDay(), end.startOfDay());
    auto* counts = new QValueAxis;
    StyleAxis(counts, QStringLiteral("Present"));
    CountAxis(counts, static_cast<double>(most));
    auto* shares = new QValueAxis;
    StyleAxis(shares, QStringLiteral("Attendance %"));
    shares->setRange(0, 100);
    shares->setTickCount(6);
    shares->setLabelFormat(QStringLiteral("%.0f"));
    // One grid, the counts'; a second would cross it at other heights.
    shares->setGridLineVisible(false);
    // Both lines share the date axis, but each is attached to its own vertical axis. This is what
    // lets counts and percentages be scaled separately.
    chart->addAxis(days, Qt::AlignBottom);
    chart->addAxis(counts, Qt::AlignLeft);
    chart->addAxis(shares, Qt::AlignRight);
    present->attachAxis(days);
    present->attachAxis(counts);
    percent->attachAxis(days);
    percent->attachAxis(shares);
    return chart;
}

// The group names come from trend.groups and the totals from groupTotals(), both indexed by g.
// groupTotals() must therefore give one total per group, in the same order.
std::unique_ptr<QChart> MakeGroupChart(const AttendanceTrend& trend)
{
    auto chart = NewChart(QStringLiteral("Attendance per group"));
    chart->legend()->hide();
    auto* attended = new QBarSet(QStringLiteral("Attended"));
    attended->setColor(PresentColour);
    attended->setBorderColor(PresentColour);
    attended->setLabelFont(ChartFont(11));
    attended->setLabelColor(Qt::black);
    auto* groups = new QBarCategoryAxis;
    StyleAxis(groups);
    // Horizontal bars run from the bottom up; the list's first group stands at the top.
    const std::vector<long long> totals = trend.groupTotals();
    long long most = 0;
    for (qsizetype g = trend.groups.size() - 1; g >= 0; --g) {
        *attended << static_cast<qreal>(totals[static_cast<size_t>(g)]);
        // An empty name is a category of its own; a null one would be refused. The chart is drawn
        // on screen and on paper alike: a name cannot disguise its neighbours there.
        groups->append(trend.groups[g].isNull() ? QStringLiteral("") : DrawnText(trend.groups[g]));
        most = std::max(most, totals[static_cast<size_t>(g)]);
    }
    auto* series = new QHorizontalBarSeries;
    series->append(attended);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsFormat(QStringLiteral("@value"));
    chart->addSeries(series);
    auto* counts = new QValueAxis;
    StyleAxis(counts, QStringLiteral("Days attended"));
    // Room beyond the longest bar for its label.
    CountAxis(counts, static_cast<double>(most) * 1.1);
    chart->addAxis(groups, Qt::AlignLeft);
    chart->addAxis(counts, Qt::AlignBottom);
    series->attachAxis(groups);
    series->attachAxis(counts);
    return chart;
}

// Category i holds months[i] in all three sets. most is the full height of the stack, not any
// single set.
std::unique_ptr<QChart> MakeMonthChart(const std::vector<MonthCounts>& months)
{
    auto chart = NewChart(QStringLiteral("Training days per month"));
    auto* present = new QBarSet(QStringLiteral("Present"));
    auto* absent = new QBarSet(QStringLiteral("Absent"));
    auto* onLeave = new QBarSet(QStringLiteral("On Leave"));
    for (auto [set, colour] : {std::pair{present, PresentColour}, std::pair{absent, AbsentColour},
                               std::pair{onLeave, OnLeaveColour}}) {
        set->setColor(colour);
        set->setBorderColor(colour);
    }
    auto* labels = new QBarCategoryAxis;
    StyleAxis(labels);
    // Two lines to a label while there is room for them across, one upright line after that.
    const bool across = months.size() <= 30;
    // Beyond 30 months the labels turn upright and take the one-line format with the full year.
    if (!across)
        labels->setLabelsAngle(-90);
    long long most = 0;
    for (const MonthCounts& month : months) {
        *present << static_cast<qreal>(month.present);
        *absent << static_cast<qreal>(month.absent);
        *onLeave << static_cast<qreal>(month.onLeave);
        most = std::max(most, month.present + month.absent + month.onLeave);
        labels->append(
            month.month.toString(across ? QStringLiteral("MMM'<br>'yy") : QStringLiteral("MMM yyyy")));
    }
    auto* series = new QStackedBarSeries;
    series->append({present, absent, onLeave});
    series->setBarWidth(0.7);
    chart->addSeries(series);
    auto* counts = new QValueAxis;
    StyleAxis(counts, QStringLiteral("Days"));
    CountAxis(counts, static_cast<double>(most));
    chart->addAxis(labels, Qt::AlignBottom);
    chart->addAxis(counts, Qt::AlignLeft);
    series->attachAxis(labels);
    series->attachAxis(counts);
    return chart;
}

// Activating the layout at once places the plot area and axes now, without waiting for the event
// loop. A chart drawn straight to a printer or PDF is then already laid out.
void LayOutChart(QChart& chart, const QSizeF& size)
{
    chart.setGeometry(QRectF(QPointF(0, 0), size));
    if (chart.layout())
        chart.layout()->activate();
}

// The chart's bounding rectangle in its scene is mapped onto target. KeepAspectRatio leaves spare
// room in target when the shapes differ. save and restore keep the render hints off the caller's
// painter.
void DrawChart(QChart& chart, QPainter& painter, const QRectF& target)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    chart.scene()->render(&painter, target, chart.sceneBoundingRect(), Qt::KeepAspectRatio);
    painter.restore();
}

// An empty chart is shown from the start, so chart() is never null when showChart or
// mousePressEvent use it.
ChartBox::ChartBox(const QSize& size, QWidget* parent) : QChartView(parent), m_size(size)
{
    setFrameShape(QFrame::NoFrame);
    setFixedSize(size);
    setRenderHint(QPainter::Antialiasing);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    showChart(std::make_unique<QChart>());
}

// The pointer is released because the view takes the chart. The old one is deleted only after the
// new one is set, so the view never refers to a deleted chart.
void ChartBox::showChart(std::unique_ptr<QChart> next)
{
    QChart* previous = chart();
    QChart* shown = next.release();
    setChart(shown);
    LayOutChart(*shown, m_size);
    // The view gives up the chart it showed before.
    delete previous;
}

// The base handler runs first. The click position is then mapped from view to scene to chart
// coordinates before it is tested against the plot area.
void ChartBox::mousePressEvent(QMouseEvent* event)
{
    QChartView::mousePressEvent(event);
    QChart* shown = chart();
    const QPointF at = shown->mapFromScene(mapToScene(event->position().toPoint()));
    if (event->button() != Qt::LeftButton || shown->series().isEmpty() || !shown->plotArea().contains(at))
        return;
    // Only a chart whose first horizontal axis is a category axis gives an index; any other chart
    // returns here.
    const auto* categories = qobject_cast<QBarCategoryAxis*>(
        shown->axes(Qt::Horizontal).isEmpty() ? nullptr : shown->axes(Qt::Horizontal).front());
    if (!categories)
        return;
    // A bar category's x value is its index, so adding 0.5 and flooring picks the nearest bar: 2.4
    // gives 2 and 2.6 gives 3. A click left of the first bar, such as at -0.6, gives -1 and is
    // dropped by the range check.
    const int index = static_cast<int>(std::floor(shown->mapToValue(at, shown->series().front()).x() + 0.5));
    if (index >= 0 && index < categories->count())
        emit categoryClicked(index);
}
