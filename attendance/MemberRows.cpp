/*
 * Builds SQL text that ties `Attendance` rows to `Names` rows; the grouped query and the match
 * condition share MemberNameKeySql, so keys from both sides compare alike.
 */
#include "attendance/MemberRows.h"

QString MemberNameKeySql(const QString& qualifier)
{
    // No ELSE, so a non-empty number gives null. Name "Ann" with given name " Bo " gives
    // "3:AnnBo".
    return QStringLiteral(R"(CASE WHEN %1"Member No" = '' THEN length(coalesce(%1"Name", '')) || ':' || )"
                          R"(coalesce(%1"Name", '') || btrim(coalesce(%1"Given Name", ''), ' ') END)")
        .arg(qualifier);
}

QString MemberRowsMatchSql(const QString& rowsNumber, const QString& rowsNameKey,
                           const QString& namesQualifier)
{
    // IS NOT DISTINCT FROM makes two null keys equal; with = no numbered member would match.
    return QStringLiteral(R"(%1 = %3"Member No" AND %2 IS NOT DISTINCT FROM %4)")
        .arg(rowsNumber, rowsNameKey, namesQualifier, MemberNameKeySql(namesQualifier));
}

QString GroupedMemberRowsSql(const QString& keys, const QString& aggregates, const QString& fromWhere)
{
    // A number of its own needs no names: its name key is null, as MemberNameKeySql gives it.
    return QStringLiteral(
               R"(SELECT %1, a."Member No" AS no, NULL::text AS nk, %2 %3 AND a."Member No" <> '' )"
               R"(GROUP BY %1, no UNION ALL )"
               R"(SELECT %1, a."Member No" AS no, %4 AS nk, %2 %3 AND a."Member No" = '' )"
               R"(GROUP BY %1, no, nk)")
        .arg(keys, aggregates, fromWhere, MemberNameKeySql(QStringLiteral("a.")));
}
