#pragma once
// The restore of tables from backup files: one table from a file the operator picks, or every
// table the database lists, each from its own file in one folder. Each table is restored in one
// transaction, so a failure leaves it as it was.

#include <QLocale>
#include <QString>

class PgConnection;
class PgQuery;

// Asks, lets the operator choose a file and restores. True when at least one table was
// changed: the main window then reads its member list, training groups and named lists again.
bool RestoreTables(PgConnection& connection, PgQuery& query, const QLocale& locale = QLocale::system());

// A new globally unique identifier: 36 characters, upper-case hexadecimal digits in the
// 8-4-4-4-12 grouping, without braces.
QString NewGuidText();

// Rows of a table the server refuses are shown one by one up to this many; the rest are
// summed up in one message when the table is done.
constexpr int RefusedRowsShown = 10;
