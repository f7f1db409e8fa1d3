/*
 * Provides the shared counting rules: the SQL filter for a date range, the kind of a row by its
 * group, and a percentage rounded with integer arithmetic.
 */
#include "attendance/AttendanceCounts.h"

#include "attendance/PanelPlacement.h"
#include "data/DateText.h"

QString ReportedRowsSql(const QDate& start, const QDate& end)
{
    return QStringLiteral(R"("Date" >= %1 AND "Date" <= %2 AND "Member No" IS NOT NULL)")
        .arg(SqlLiteral(DateToStoredText(start)), SqlLiteral(DateToStoredText(end)));
}

RowKind KindOfGroup(const PgValue& group)
{
    if (group == NotPresentGroup)
        return RowKind::Absent;
    if (group == OnLeaveGroup)
        return RowKind::OnLeave;
    return RowKind::Present;
}

std::optional<int> AttendancePercent(long long present, long long absent)
{
    const long long total = present + absent;
    if (total <= 0)
        return std::nullopt;
    // Rounds half to even without floating point. With present 3 and absent 5: 300 / 8 = 37
    // remainder 4, and twice 4 equals 8, so 37.5 ties and odd 37 becomes 38. With present 1 and
    // absent 7, 12.5 stays 12.
    const long long scaled = 100 * present;
    long long quotient = scaled / total;
    const long long twiceRemainder = 2 * (scaled % total);
    if (twiceRemainder > total || (twiceRemainder == total && quotient % 2 == 1))
        ++quotient;
    return static_cast<int>(quotient);
}
