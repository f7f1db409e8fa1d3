#pragma once
// The attendance trend on paper: the title with the range, the summary, the two charts, the days
// present per group and the figures of every training day.

#include "reports/PrintedChart.h"

#include <QDate>
#include <QString>

struct AttendanceTrend;

// "Attendance Trend: 01/01/2024 to 31/12/2024".
QString AttendanceTrendTitle(const QDate& start, const QDate& end);

// One document on the chosen printer (portrait): trendChart and groupChart are the charts the
// window shows. A PrintError says it was not printed.
void PrintAttendanceTrendDocument(const QDate& start, const QDate& end, const AttendanceTrend& trend,
                                  const PrintedChart& trendChart, const PrintedChart& groupChart);
