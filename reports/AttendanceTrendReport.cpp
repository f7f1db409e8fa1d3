/*
 * Prints the attendance trend as one portrait document through the shared report engine. The
 * document holds the title, the summary line, the two charts the caller supplies, a table of
 * attended totals per group and a table of figures per training day. Each block sets its font
 * before printing, with bold for column headings and regular weight for rows.
 */
#include "reports/AttendanceTrendReport.h"

#include "attendance/AttendanceTrend.h"
#include "reports/PrintSchedule.h"
#include "reports/ReportEngine.h"

namespace {

const QString Arial = QStringLiteral("Arial");

} // namespace

QString AttendanceTrendTitle(const QDate& start, const QDate& end)
{
    return QStringLiteral("Attendance Trend: ") + PrintedDate(start) + QStringLiteral(" to ") +
           PrintedDate(end);
}

void PrintAttendanceTrendDocument(const QDate& start, const QDate& end, const AttendanceTrend& trend,
                                  const PrintedChart& trendChart, const PrintedChart& groupChart)
{
    const QString title = AttendanceTrendTitle(start, end);
    BeginReport(QStringLiteral("P"), title);
    SetPrinterFont(Arial, 14, FontBold | FontUnderline);
    PrintLine(title);
    SetPrinterFont(Arial, 10, 0);
    PrintLine(TrendSummaryText(trend));
    PrintLine(QString());
    PrintChart(trendChart);
    PrintLine(QString());
    PrintChart(groupChart);

    // Numbers end at their column's right edge; names and dates start at theirs.
    const std::vector<int> groupColumns{-8, 10};
    PrintLine(QString());
    SetPrinterFont(Arial, 10, FontBold);
    PrintColumns({QStringLiteral("Attended"), QStringLiteral("Group")}, groupColumns);
    SetPrinterFont(Arial, 10, 0);
    // totals[g] is printed as the total for trend.groups[g], so the two are matched by position.
    const std::vector<long long> totals = trend.groupTotals();
    for (qsizetype g = 0; g < trend.groups.size(); ++g)
        PrintColumns({QString::number(totals[static_cast<size_t>(g)]), trend.groups[g]}, groupColumns);

    // The date starts at column 0, and the four figures are right-aligned to end at columns 20,
    // 30, 42 and 56.
    const std::vector<int> dayColumns{0, -20, -30, -42, -56};
    PrintLine(QString());
    SetPrinterFont(Arial, 10, FontBold);
    PrintColumns({QStringLiteral("Date"), QStringLiteral("Present"), QStringLiteral("Absent"),
                  QStringLiteral("On Leave"), QStringLiteral("Attendance %")},
                 dayColumns);
    SetPrinterFont(Arial, 10, 0);
    for (const TrendDay& day : trend.days) {
        const auto percent = day.percent();
        // A day whose date is not valid prints its stored text instead. The percentage cell is
        // blank when day.percent() has no value.
        PrintColumns({day.date.isValid() ? PrintedDate(day.date) : day.stored, QString::number(day.present),
                      QString::number(day.absent), QString::number(day.onLeave),
                      percent ? QString::number(*percent) : QString()},
                     dayColumns);
    }
    EndReport();
}
