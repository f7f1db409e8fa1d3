#pragma once
// How every report counts `Attendance` rows: the rows it reads for a range of days, a "Not
// Present" row as an absence, an "On Leave" row for neither, and any other row (another group,
// or none) as a day present; the attendance percentage of the days present and absent.

#include "data/SqlText.h"

#include <QDate>

#include <optional>

// The SQL condition on `Attendance` for the rows of the days start to end, both included (a
// start after the end selects none): rows without a `Member No` belong to no member and are
// never counted.
QString ReportedRowsSql(const QDate& start, const QDate& end);

enum class RowKind { Present, Absent, OnLeave };

// The kind of a row by its `Group`.
RowKind KindOfGroup(const PgValue& group);

// Round(100 x present / (present + absent)), halves to even; none when both are 0.
std::optional<int> AttendancePercent(long long present, long long absent);
