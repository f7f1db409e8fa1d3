#pragma once
// The organisation's attendance over a range of days, for the attendance trend: per training
// day the rows present, absent and on leave, counted as every report counts them, and the days
// present per group. Read in one statement; the same rows as the attendance report reads.

#include "data/SqlText.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class PgConnection;

// One training day of the range.
struct TrendDay {
    QString stored; // the day as stored, "yyyymmdd"
    QDate date;     // invalid when the stored text names no real day
    long long present = 0;
    long long absent = 0;
    long long onLeave = 0;
    std::vector<long long> groups; // days present in each group of the trend's groups, in their order
    std::optional<int> percent() const;
};

struct AttendanceTrend {
    // The names of the groups attended in the range, in the program's list order; a row present
    // without a group name counts in present but in no group.
    QStringList groups;
    std::vector<TrendDay> days; // in date order
    // The days present in each group over the range.
    std::vector<long long> groupTotals() const;
};

// One count of the statement: the rows of one day and one group.
struct DayGroupCount {
    QString day;
    PgValue group;
    long long rows = 0;
};

AttendanceTrend TrendOfCounts(const std::vector<DayGroupCount>& counts);

// "3 training days: 120 present, 30 absent, 6 on leave; attendance 80%", the percentage left
// out when no day was present or absent; "No training days in the range." when there is none.
QString TrendSummaryText(const AttendanceTrend& trend);

// The trend as the program's CSV (data/CsvFile.h): a header row, then one row per training day in
// date order ("dd/MM/yyyy", or the stored text when it names no real day): present, absent, on
// leave, the percentage (empty for none) and the days present in each group, one column a group.
QByteArray TrendCsv(const AttendanceTrend& trend);
// "Attendance Trend <start>-<end>.csv" with the dates as "yyyymmdd".
QString TrendCsvName(const QDate& start, const QDate& end);
// Writes the CSV whole or not at all; empty on success, otherwise what failed and why.
QString WriteTrendCsv(const QString& path, const AttendanceTrend& trend);

// The counts of the days start to end (both included; a start after the end gives none), in one
// statement. Throws PgError.
std::vector<DayGroupCount> ReadDayGroupCounts(PgConnection& connection, const QDate& start, const QDate& end);
// The trend of those days: TrendOfCounts of ReadDayGroupCounts. Throws PgError.
AttendanceTrend ReadAttendanceTrend(PgConnection& connection, const QDate& start, const QDate& end);
