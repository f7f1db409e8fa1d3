#pragma once
// The program's charts (Qt Charts), built from the figures below the windows: the number present
// on each training day with its attendance percentage, the attendance per group, and a member's
// months. Each is laid out at a fixed size before it is drawn, with its texts in pixel sizes and
// no animation, so the screen, the printer and a PDF show the same picture at any resolution.

#include <QChartView>
#include <QColor>
#include <QDate>
#include <QSize>

#include <memory>
#include <vector>

class QChart;
class QPainter;
struct AttendanceTrend;
struct MonthCounts;

inline const QColor PresentColour(46, 125, 50);
inline const QColor AbsentColour(198, 40, 40);
inline const QColor OnLeaveColour(249, 168, 37);
inline const QColor PercentColour(21, 101, 192);

// The sizes the charts are laid out at, on screen and on paper.
inline constexpr QSize TrendChartSize(920, 330);
inline constexpr QSize GroupChartSize(920, 260);
inline constexpr QSize MonthChartSize(900, 300);

// The number present on each day of the trend (a line, left axis) and its attendance percentage
// (a line, right axis), over start to end.
std::unique_ptr<QChart> MakeTrendChart(const AttendanceTrend& trend, const QDate& start, const QDate& end);
// The days present in each group of the trend over its range, one bar per group, the first group
// at the top.
std::unique_ptr<QChart> MakeGroupChart(const AttendanceTrend& trend);

// A member's months: the days present, absent and on leave stacked, one bar per month, with a
// legend and month labels.
std::unique_ptr<QChart> MakeMonthChart(const std::vector<MonthCounts>& months);

// Lays the chart out at size now, shown or not; it must stand in a scene.
void LayOutChart(QChart& chart, const QSizeF& size);
// Draws the chart, as laid out, into target on painter (whatever the device and its
// transform), keeping its proportions.
void DrawChart(QChart& chart, QPainter& painter, const QRectF& target);

// A chart on screen at its layout size. A click inside the plot of a bar chart tells the bar's
// category.
class ChartBox : public QChartView {
    Q_OBJECT
public:
    ChartBox(const QSize& size, QWidget* parent = nullptr);
    // Shows chart in place of the one before, laid out at the box's size.
    void showChart(std::unique_ptr<QChart> chart);
    QSize layoutSize() const { return m_size; }

signals:
    void categoryClicked(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QSize m_size;
};
