#pragma once
// Which `Attendance` rows are a member's, for every report that counts them: the rows that carry
// the member's `Member No` and, for an empty number, only those that also carry the member's name
// and given name (the given name as saving a day stores it, without outer blanks). Members who
// share a number share its rows; a null number matches nothing.

#include <QString>

// The SQL expression over the `Member No`, `Name` and `Given Name` of qualifier (a table alias
// with its dot, or empty) that keeps the members of an empty number apart: one text for the two
// names for an empty number, null for any other. The name's length keeps the two names apart.
QString MemberNameKeySql(const QString& qualifier);

// The SQL condition that rows grouped by the number rowsNumber and the name key rowsNameKey (both
// SQL expressions) are those of the `Names` row of namesQualifier.
QString MemberRowsMatchSql(const QString& rowsNumber, const QString& rowsNameKey,
                           const QString& namesQualifier);

// The rows of `Attendance` (alias a) that fromWhere joins and filters ("FROM ... WHERE ..."),
// grouped per member's rows and the further keys: the columns keys, no (the number), nk (the name
// key) and aggregates. Rows with a number and rows with an empty number are grouped apart, so that
// the server estimates the groups of the first, nearly every row, by the number alone.
QString GroupedMemberRowsSql(const QString& keys, const QString& aggregates, const QString& fromWhere);
