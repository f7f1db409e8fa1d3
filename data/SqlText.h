#pragma once
// Values and names inside statements built as text: single-quoted literals, double-quoted
// identifiers, and the condition that finds a row of a keyless table by the values it had.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

using PgValue = std::optional<QString>; // std::nullopt is SQL null

// 'O''Neill'. The server stores no NUL character, so NULs are dropped.
QString SqlLiteral(const QString& value);
// NULL for null, else as above.
QString SqlLiteral(const PgValue& value);
// "My ""Name""".
QString SqlIdentifier(const QString& name);
// Each name quoted on its own and joined by ",": "A","B".
QString SqlIdentifierList(const QStringList& names);

// " WHERE ctid = (SELECT ctid FROM "T" WHERE "A" IS NOT DISTINCT FROM 'x' AND ... LIMIT 1)":
// exactly one row that still holds every old value, so identical rows stay distinct.
QString OldRowMatch(const QString& table, const QStringList& columns, const std::vector<PgValue>& oldValues);
