#pragma once
// Shared query and text routines used by every window.

#include <QString>
#include <QTime>

#include <functional>

class PgQuery;

// Opens Q on the rows of table T whose key column K lies between L and H (as text).
// O is the order selector ("", "A", "D", "NIL", "DISTINCT", "Col", "Col,D", "Col1,Col2");
// F an optional comma-separated column list. A `serial` column is hidden from grids.
void OpenTableQuery(PgQuery& q, const QString& table, const QString& key, const QString& low,
                    const QString& high, const QString& order = {}, const QString& fields = {});
// Opens Q with no rows, for the table's column layout.
void OpenEmptyTableQuery(PgQuery& q, const QString& table);
// Opens Q on the rows whose key K equals V and whose column C lies between L and H.
void OpenKeyRangeQuery(PgQuery& q, const QString& table, const QString& key, const QString& value,
                       const QString& rangeColumn, const QString& low, const QString& high,
                       const QString& order = {});

// The statement texts the three routines send.
QString TableQueryText(const QString& table, const QString& key, const QString& low, const QString& high,
                       const QString& order, const QString& fields);
QString EmptyTableQueryText(const QString& table);
QString KeyRangeQueryText(const QString& table, const QString& key, const QString& value,
                          const QString& rangeColumn, const QString& low, const QString& high,
                          const QString& order);

// The n-th field (from 1) of s cut at every c; empty when s has fewer fields.
QString GetDelimitedField(const QString& s, int n, QChar c);
QString DropLastChar(const QString& s);
QString StripChar(const QString& s, QChar c);

// Rounds to the nearest whole number, halves to the even neighbour.
int RoundEven(double value);

// Hourglass for the whole program; one ShowNormalCursor ends any number of busy calls.
void ShowBusyCursor();
void ShowNormalCursor();

// Busy-waits until the time of day has moved on by ms milliseconds (a target past midnight
// wraps to the small hours and so ends the wait at once). With processMessages the
// program's pending events are handled meanwhile.
void WaitMilliseconds(quint16 ms, bool processMessages);
// The clock WaitMilliseconds reads; tests replace it. An empty function restores the real one.
void SetTimeOfDaySource(std::function<QTime()> source);
