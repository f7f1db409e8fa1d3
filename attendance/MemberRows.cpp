#include "attendance/MemberRows.h"

QString MemberNameKeySql(const QString& qualifier)
{
    return QStringLiteral(R"(CASE WHEN %1"Member No" = '' THEN length(coalesce(%1"Name", '')) || ':' || )"
                          R"(coalesce(%1"Name", '') || btrim(coalesce(%1"Given Name", ''), ' ') END)")
        .arg(qualifier);
}

QString MemberRowsMatchSql(const QString& rowsNumber, const QString& rowsNameKey,
                           const QString& namesQualifier)
{
    return QStringLiteral(R"(%1 = %3"Member No" AND %2 IS NOT DISTINCT FROM %4)")
        .arg(rowsNumber, rowsNameKey, namesQualifier, MemberNameKeySql(namesQualifier));
}
