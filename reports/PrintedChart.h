#pragma once
// A chart on a printed page. The chart itself is drawn by the windows' layer (Qt Charts needs
// widgets); the page knows only the size it is laid out at, which gives its proportions, and the
// drawing that paints it into an area of the page.

#include <QSize>

#include <functional>

class QPainter;
class QRect;

struct PrintedChart {
    QSize size;
    std::function<void(QPainter& painter, const QRect& area)> draw;
};

// The chart across the full printable width at the current line, as tall as its proportions
// ask; on a new page when it does not fit.
void PrintChart(const PrintedChart& chart);
