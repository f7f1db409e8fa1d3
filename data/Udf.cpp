/*
 * Builds the SELECT statements that the windows open their queries with, from a table, a key
 * column with inclusive text bounds and a short order selector. It then opens a PgQuery on that
 * statement, sets the table for updates and hides its "serial" column. It also holds small text
 * helpers, the program-wide busy cursor, and a busy wait whose clock can be replaced through
 * SetTimeOfDaySource.
 */
#include "data/Udf.h"

#include "data/Operator.h"
#include "data/PgQuery.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cmath>

namespace {

void hideSerial(PgQuery& q)
{
    q.hideColumn(QStringLiteral("serial"));
}

std::function<QTime()>& timeSource()
{
    // This is a function-local static, so a replaced clock lasts for the life of the program;
    // while it is empty, timeOfDay reads QTime::currentTime.
    static std::function<QTime()> source;
    return source;
}

QTime timeOfDay()
{
    return timeSource() ? timeSource()() : QTime::currentTime();
}

} // namespace

QString TableQueryText(const QString& table, const QString& key, const QString& low, const QString& high,
                       const QString& order, const QString& fields)
{
    QString o = order;
    QString columns;
    if (fields.isEmpty()) {
        columns = QStringLiteral("*");
        // DISTINCT without a field list selects only the distinct keys. The order is cleared, so
        // the default branch below sorts by the key.
        if (o == QLatin1String("DISTINCT")) {
            columns = QStringLiteral("DISTINCT ") + SqlIdentifier(key) + QLatin1Char(' ');
            o.clear();
        }
    } else {
        QStringList names;
        // Fields are read until the first empty one, so "A,,B" selects only "A"; at most 499 names
        // are taken.
        for (int n = 1; n < 500; ++n) {
            const QString field = GetDelimitedField(fields, n, QLatin1Char(','));
            if (field.isEmpty())
                break;
            names << SqlIdentifier(field);
        }
        columns = names.join(QLatin1Char(','));
    }

    const QString o1 = GetDelimitedField(o, 1, QLatin1Char(','));
    const QString o2 = GetDelimitedField(o, 2, QLatin1Char(','));
    const QString o3 = GetDelimitedField(o, 3, QLatin1Char(','));
    // The order names, each quoted on its own, so a joined list reads "A","B".
    QStringList orderNames{o1};
    // A second part of "D" means descending, not a column: "Date,D" gives ORDER BY "Date" DESC,
    // and "Name,Given Name" gives ORDER BY "Name","Given Name".
    if (!o2.isEmpty() && o2 != QLatin1String("D"))
        orderNames << o2;
    if (!o3.isEmpty())
        orderNames << o3;
    const bool single = orderNames.size() == 1;

    QString sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" from ") + SqlIdentifier(table) +
                  QStringLiteral(" WHERE (") + SqlIdentifier(key) + QStringLiteral(" >= ") + SqlLiteral(low) +
                  QStringLiteral(") AND (") + SqlIdentifier(key) + QStringLiteral(" <= ") + SqlLiteral(high) +
                  QLatin1Char(')');
    QStringList quoted;
    for (const QString& name : orderNames)
        quoted << SqlIdentifier(name);
    // "NIL" alone gives no ORDER BY. "D" and "A" alone sort by the key, as does an empty selector.
    // Anything else sorts by the named columns.
    if (single && o1 == QLatin1String("NIL")) {
        // no order clause
    } else if (single && o1 == QLatin1String("D")) {
        sql += QStringLiteral(" ORDER BY ") + SqlIdentifier(key) + QStringLiteral(" DESC");
    } else if (single && o1 == QLatin1String("A")) {
        sql += QStringLiteral(" ORDER BY ") + SqlIdentifier(key) + QStringLiteral(" ASC");
    } else if (!(single && o1.isEmpty())) {
        sql += QStringLiteral(" ORDER BY ") + quoted.join(QLatin1Char(','));
        if (o2 == QLatin1String("D"))
            sql += QStringLiteral(" DESC");
    } else {
        sql += QStringLiteral(" ORDER BY ") + SqlIdentifier(key);
    }
    return sql;
}

QString EmptyTableQueryText(const QString& table)
{
    return QStringLiteral("SELECT * from ") + SqlIdentifier(table) + QStringLiteral(" LIMIT 0");
}

QString KeyRangeQueryText(const QString& table, const QString& key, const QString& value,
                          const QString& rangeColumn, const QString& low, const QString& high,
                          const QString& order)
{
    QString orderClause;
    if (order.isEmpty()) {
        orderClause = SqlIdentifier(key);
    } else {
        // Only the first comma splits the order, so "A,B" gives "A","B", while any further commas
        // stay inside the second quoted name.
        const int comma = order.indexOf(QLatin1Char(','));
        orderClause = comma < 0 ? SqlIdentifier(order)
                                : SqlIdentifier(order.left(comma)) + QLatin1Char(',') +
                                      SqlIdentifier(order.mid(comma + 1, 100));
    }
    return QStringLiteral("SELECT * from ") + SqlIdentifier(table) + QStringLiteral(" WHERE ((") +
           SqlIdentifier(key) + QStringLiteral(" = ") + SqlLiteral(value) + QStringLiteral(") AND ((") +
           SqlIdentifier(rangeColumn) + QStringLiteral(" >= ") + SqlLiteral(low) + QStringLiteral(") AND (") +
           SqlIdentifier(rangeColumn) + QStringLiteral(" <= ") + SqlLiteral(high) +
           QStringLiteral("))) ORDER BY ") + orderClause;
}

void OpenTableQuery(PgQuery& q, const QString& table, const QString& key, const QString& low,
                    const QString& high, const QString& order, const QString& fields)
{
    q.setSql(TableQueryText(table, key, low, high, order, fields));
    q.setUpdateTable(table);
    q.open();
    hideSerial(q);
}

void OpenEmptyTableQuery(PgQuery& q, const QString& table)
{
    q.setSql(EmptyTableQueryText(table));
    q.setUpdateTable(table);
    q.open();
    hideSerial(q);
}

void OpenKeyRangeQuery(PgQuery& q, const QString& table, const QString& key, const QString& value,
                       const QString& rangeColumn, const QString& low, const QString& high,
                       const QString& order)
{
    // The query is closed before its statement is replaced; the other two openers set the
    // statement without closing first.
    q.close();
    q.setSql(KeyRangeQueryText(table, key, value, rangeColumn, low, high, order));
    q.setUpdateTable(table);
    q.open();
    hideSerial(q);
}

QString GetDelimitedField(const QString& s, int n, QChar c)
{
    if (s.isEmpty() || n < 1)
        return {};
    qsizetype start = 0;
    for (int field = 1; field < n; ++field) {
        const qsizetype at = s.indexOf(c, start);
        if (at < 0)
            return {};
        start = at + 1;
    }
    const qsizetype end = s.indexOf(c, start);
    // Field 2 of "a,b,c" is "b". Field 4 is empty because the loop runs out of separators, and a
    // trailing separator gives an empty last field.
    return end < 0 ? s.mid(start) : s.mid(start, end - start);
}

QString DropLastChar(const QString& s)
{
    return s.left(s.size() - 1);
}

QString StripChar(const QString& s, QChar c)
{
    QString out = s;
    out.remove(c);
    return out;
}

int RoundEven(double value)
{
    // std::nearbyint follows the current rounding mode, which is round-half-to-even by default:
    // 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(value));
}

void ShowBusyCursor()
{
    Operator::current().setBusy(true);
}

void ShowNormalCursor()
{
    Operator::current().setBusy(false);
}

void SetTimeOfDaySource(std::function<QTime()> source)
{
    timeSource() = std::move(source);
}

void WaitMilliseconds(quint16 ms, bool processMessages)
{
    const QTime now = timeOfDay();
    int hour = now.hour();
    int minute = now.minute();
    int second = now.second();
    // The target is now plus ms, with the carries done by hand: at 10:00:00.500, adding 1700 gives
    // 2200 ms, which carries to 10:00:02.200.
    int milli = static_cast<quint16>(now.msec() + ms);
    while (milli > 999) {
        milli -= 1000;
        ++second;
    }
    while (second > 59) {
        second -= 60;
        ++minute;
    }
    while (minute > 59) {
        minute -= 60;
        ++hour;
    }
    if (hour == 24)
        hour = 0;
    const QTime target(hour, minute, second, milli);
    // The loop spins without sleeping. Events are processed only when asked for and only when a
    // QCoreApplication exists.
    while (target > timeOfDay()) {
        if (processMessages && QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
