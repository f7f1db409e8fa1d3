/*
 * Quotes text for statements built as strings: literals double their single quotes, identifiers
 * their double quotes. OldRowMatch joins these into a condition that picks one row by its former
 * values.
 */
#include "data/SqlText.h"

QString SqlLiteral(const QString& value)
{
    QString v = value;
    // libpq would end the statement at a NUL.
    v.remove(QChar(0));
    v.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

QString SqlLiteral(const PgValue& value)
{
    return value ? SqlLiteral(*value) : QStringLiteral("NULL");
}

QString SqlIdentifier(const QString& name)
{
    QString v = name;
    v.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

QString SqlIdentifierList(const QStringList& names)
{
    QStringList quoted;
    quoted.reserve(names.size());
    for (const QString& name : names)
        quoted << SqlIdentifier(name);
    return quoted.join(QLatin1Char(','));
}

QString OldRowMatch(const QString& table, const QStringList& columns, const std::vector<PgValue>& oldValues)
{
    QStringList tests;
    // Only the pairs that both lists have are tested; extra columns or extra values are ignored.
    const qsizetype n = std::min<qsizetype>(columns.size(), static_cast<qsizetype>(oldValues.size()));
    for (qsizetype c = 0; c < n; ++c) {
        tests << SqlIdentifier(columns[c]) + QStringLiteral(" IS NOT DISTINCT FROM ") +
                     SqlLiteral(oldValues[static_cast<size_t>(c)]);
    }
    // IS NOT DISTINCT FROM lets a null old value match a null, and LIMIT 1 makes the subquery give
    // one ctid even when several rows hold the same values.
    return QStringLiteral(" WHERE ctid = (SELECT ctid FROM ") + SqlIdentifier(table) +
           QStringLiteral(" WHERE ") + tests.join(QStringLiteral(" AND ")) + QStringLiteral(" LIMIT 1)");
}
