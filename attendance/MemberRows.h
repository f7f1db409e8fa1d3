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
