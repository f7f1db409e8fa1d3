/*
 * Turns the per-day, per-group row counts of one grouped query into an attendance trend.
 * TrendOfCounts first collects and sorts the names of the groups present, which fixes each group's
 * column, and then folds every count into its day. A std::map keyed by stored date text orders the
 * days. TrendSummaryText, TrendCsv and groupTotals only read the finished trend, and
 * ReadAttendanceTrend is simply ReadDayGroupCounts followed by TrendOfCounts.
 */
#include "attendance/AttendanceTrend.h"

#include "attendance/AttendanceCounts.h"
#include "attendance/NamedLists.h"
#include "data/CsvFile.h"
#include "data/DateText.h"
#include "data/PgConnection.h"

#include <QHash>

#include <algorithm>
#include <map>

std::optional<int> TrendDay::percent() const
{
    return AttendancePercent(present, absent);
}

std::vector<long long> AttendanceTrend::groupTotals() const
{
    // Relies on every day's groups vector being exactly as long as groups, which TrendOfCounts
    // guarantees.
    std::vector<long long> totals(static_cast<size_t>(groups.size()), 0);
    for (const TrendDay& day : days) {
        for (size_t g = 0; g < totals.size(); ++g)
            totals[g] += day.groups[g];
    }
    return totals;
}

AttendanceTrend TrendOfCounts(const std::vector<DayGroupCount>& counts)
{
    AttendanceTrend trend;
    for (const DayGroupCount& count : counts) {
        // This first pass must finish before any day is built, so that every day's vector gets its
        // final length. Null groups and absence groups are skipped here, and a group seen again is
        // added only once.
        if (count.group && KindOfGroup(count.group) == RowKind::Present &&
            !trend.groups.contains(*count.group))
            trend.groups << *count.group;
    }
    std::sort(trend.groups.begin(), trend.groups.end(),
              [](const QString& a, const QString& b) { return CompareListText(a, b) < 0; });
    // Maps each name to its column after sorting, so the CSV columns follow list order.
    QHash<QString, size_t> groupIndex;
    for (qsizetype g = 0; g < trend.groups.size(); ++g)
        groupIndex.insert(trend.groups[g], static_cast<size_t>(g));

    std::map<QString, TrendDay> days;
    for (const DayGroupCount& count : counts) {
        // try_emplace creates a day only the first time its text is seen. The map's text order
        // becomes the date order of days.
        const auto [at, added] = days.try_emplace(count.day);
        TrendDay& day = at->second;
        if (added) {
            day.stored = count.day;
            // The date can be invalid, for example when the stored text is empty; the stored text
            // is kept so the CSV can still show it.
            day.date = StoredDateToDate(count.day);
            day.groups.assign(groupIndex.size(), 0);
        }
        switch (KindOfGroup(count.group)) {
        case RowKind::Absent:
            day.absent += count.rows;
            break;
        case RowKind::OnLeave:
            day.onLeave += count.rows;
            break;
        case RowKind::Present:
            day.present += count.rows;
            // A present row with a null group counts in present only. Any non-null present group
            // is always found in groupIndex, because the first pass added every one.
            if (count.group)
                day.groups[groupIndex.value(*count.group)] += count.rows;
            break;
        }
    }
    // The days are moved out of the map, which is dropped once the function returns.
    trend.days.reserve(days.size());
    for (auto& [stored, day] : days)
        trend.days.push_back(std::move(day));
    return trend;
}

QString TrendSummaryText(const AttendanceTrend& trend)
{
    if (trend.days.empty())
        return QStringLiteral("No training days in the range.");
    long long present = 0;
    long long absent = 0;
    long long onLeave = 0;
    for (const TrendDay& day : trend.days) {
        present += day.present;
        absent += day.absent;
        onLeave += day.onLeave;
    }
    QString text = QStringLiteral("%1 training %2: %3 present, %4 absent, %5 on leave")
                       .arg(trend.days.size())
                       .arg(trend.days.size() == 1 ? QStringLiteral("day") : QStringLiteral("days"))
                       .arg(present)
                       .arg(absent)
                       .arg(onLeave);
    // With only on-leave rows, present plus absent is 0 and the percentage is left out.
    if (const auto percent = AttendancePercent(present, absent))
        text += QStringLiteral("; attendance %1%").arg(*percent);
    return text;
}

std::vector<DayGroupCount> ReadDayGroupCounts(PgConnection& connection, const QDate& start, const QDate& end)
{
    // GROUP BY 1, 2 gives one row per date and group pair, with a null group forming a pair of its
    // own.
    const PgResultSet result = connection.exec(
        QStringLiteral(R"(SELECT "Date", "Group", count(*) FROM "Attendance" WHERE %1 GROUP BY 1, 2)")
            .arg(ReportedRowsSql(start, end)));
    std::vector<DayGroupCount> counts;
    counts.reserve(result.rows.size());
    for (const PgRow& row : result.rows)
        counts.push_back({row[0].value_or(QString()), row[1], row[2].value_or(QString()).toLongLong()});
    return counts;
}

AttendanceTrend ReadAttendanceTrend(PgConnection& connection, const QDate& start, const QDate& end)
{
    return TrendOfCounts(ReadDayGroupCounts(connection, start, end));
}

QByteArray TrendCsv(const AttendanceTrend& trend)
{
    CsvText csv;
    csv.addRow(QStringList{QStringLiteral("Date"), QStringLiteral("Present"), QStringLiteral("Absent"),
                           QStringLiteral("On Leave"), QStringLiteral("Attendance %")} +
               trend.groups);
    for (const TrendDay& day : trend.days) {
        const auto percent = day.percent();
        // A day whose stored text names no real date is written with that text unchanged.
        QStringList cells{day.date.isValid() ? StoredDateToText(day.stored, true, false) : day.stored,
                          QString::number(day.present), QString::number(day.absent),
                          QString::number(day.onLeave), percent ? QString::number(*percent) : QString()};
        for (const long long count : day.groups)
            cells << QString::number(count);
        csv.addRow(cells);
    }
    return csv.bytes();
}

QString TrendCsvName(const QDate& start, const QDate& end)
{
    return QStringLiteral("Attendance Trend %1-%2.csv").arg(DateToStoredText(start), DateToStoredText(end));
}

QString WriteTrendCsv(const QString& path, const AttendanceTrend& trend)
{
    return WriteCsvFile(path, TrendCsv(trend), QStringLiteral("The attendance trend was not exported."));
}
