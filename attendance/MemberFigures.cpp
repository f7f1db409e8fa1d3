#include "attendance/MemberFigures.h"

#include "attendance/AttendanceCounts.h"
#include "attendance/MemberRows.h"
#include "data/PgConnection.h"
#include "data/SqlText.h"

#include <QHash>

namespace {

// Which members are counted: the condition on their `Names` rows (alias n) and one that the
// rows of `Attendance` they can be matched to meet (true for every member).
struct Counted {
    QString names;
    QString rows;
};

Counted ListedMembers()
{
    return {QStringLiteral(R"(n."Member No" >= '' AND n."Member No" <= 'zzzzzzzzzzzzz')"),
            QStringLiteral("TRUE")};
}

Counted OneMember(const MemberParts& member)
{
    const QString number = SqlLiteral(member.memberNo);
    return {QStringLiteral(R"(n."Member No" = %1 AND coalesce(n."Name", '') = %2 )"
                           R"(AND coalesce(n."Given Name", '') = %3)")
                .arg(number, SqlLiteral(member.name), SqlLiteral(member.givenName)),
            QStringLiteral(R"("Member No" = %1)").arg(number)};
}

// One row per counted member with its counts, the latest day it was not absent, the key of its
// rows, and the earliest such day over the members with absences (where the runs begin).
QString FiguresStatement(const QDate& start, const QDate& end, const Counted& counted)
{
    return QStringLiteral(
               R"(SELECT n."Member No", n."Name", n."Given Name", coalesce(f.total, 0), coalesce(f.absent, 0), )"
               R"(coalesce(f.onleave, 0), f.kept, f.no, f.nk, min(f.kept) FILTER (WHERE f.absent > 0) OVER () )"
               R"(FROM "Names" AS n LEFT JOIN (SELECT "Member No" AS no, %1 AS nk, count(*) AS total, )"
               R"(count(*) FILTER (WHERE "Group" = 'Not Present') AS absent, )"
               R"(count(*) FILTER (WHERE "Group" = 'On Leave') AS onleave, )"
               R"(max("Date") FILTER (WHERE "Group" IS DISTINCT FROM 'Not Present') AS kept )"
               R"(FROM "Attendance" WHERE %2 AND %3 GROUP BY 1, 2) AS f )"
               R"(ON %4 )"
               R"(WHERE %5 )"
               R"(ORDER BY n."Member No", n.ctid)")
        .arg(MemberNameKeySql(QString()), ReportedRowsSql(start, end), counted.rows,
             MemberRowsMatchSql(QStringLiteral("f.no"), QStringLiteral("f.nk"), QStringLiteral("n.")),
             counted.names);
}

// The runs, from the rows after the earliest last-kept day only: within them each member's
// run is its "Not Present" rows after its own latest row that is not.
QString RunsStatement(const QDate& start, const QDate& end, const QString& runsBegin, const Counted& counted)
{
    return QStringLiteral(R"(SELECT no, nk, count(*) FILTER (WHERE "Group" = 'Not Present' )"
                          R"(AND (kept IS NULL OR "Date" > kept)) )"
                          R"(FROM (SELECT no, nk, "Date", "Group", )"
                          R"(max("Date") FILTER (WHERE "Group" IS DISTINCT FROM 'Not Present') )"
                          R"(OVER (PARTITION BY no, nk) AS kept )"
                          R"(FROM (SELECT "Member No" AS no, %1 AS nk, "Date", "Group" FROM "Attendance" )"
                          R"(WHERE "Date" > %2 AND %3 AND %4) AS a) AS w )"
                          R"(GROUP BY no, nk)")
        .arg(MemberNameKeySql(QString()), SqlLiteral(runsBegin), ReportedRowsSql(start, end), counted.rows);
}

// The number and the name key of a member's rows as one text.
QString RowsKey(const PgValue& number, const PgValue& nameKey)
{
    return nameKey ? QLatin1Char('e') + *nameKey : QLatin1Char('n') + number.value_or(QString());
}

long long Count(const PgValue& value)
{
    return value ? value->toLongLong() : 0;
}

std::vector<MemberFigures> ReadFigures(PgConnection& connection, const QDate& start, const QDate& end,
                                       const Counted& counted)
{
    PgResultSet members;
    QHash<QString, long long> runs;
    InOneSnapshot(connection, [&] {
        members = connection.exec(FiguresStatement(start, end, counted));
        // No member with absences has a day that was not one: nobody's run needs the rows.
        const PgValue runsBegin = members.rows.empty() ? PgValue() : members.rows.front()[9];
        if (runsBegin) {
            for (const PgRow& row : connection.exec(RunsStatement(start, end, *runsBegin, counted)).rows)
                runs.insert(RowsKey(row[0], row[1]), Count(row[2]));
        }
    });

    std::vector<MemberFigures> figures;
    figures.reserve(members.rows.size());
    for (const PgRow& row : members.rows) {
        MemberFigures member{row[0].value_or(QString()), row[1].value_or(QString()),
                             row[2].value_or(QString())};
        member.absent = Count(row[4]);
        member.onLeave = Count(row[5]);
        member.present = Count(row[3]) - member.absent - member.onLeave;
        // A member without a day that was not an absence was absent on all of its rows.
        if (member.absent > 0)
            member.run = row[6] ? runs.value(RowsKey(row[7], row[8]), 0) : member.absent;
        figures.push_back(member);
    }
    return figures;
}

} // namespace

void InOneSnapshot(PgConnection& connection, const std::function<void()>& work)
{
    if (connection.inTransaction()) {
        work();
        return;
    }
    // The server would guess the groups of a whole table's rows and sort them; with room to hash
    // them it reads the rows once.
    connection.transaction([&] {
        connection.execute(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
        connection.execute(QStringLiteral("SET LOCAL work_mem = '64MB'"));
        work();
    });
}

std::vector<MemberFigures> ReadAttendanceFigures(PgConnection& connection, const QDate& start,
                                                 const QDate& end)
{
    return ReadFigures(connection, start, end, ListedMembers());
}

MemberFigures ReadOneMemberFigures(PgConnection& connection, const QDate& start, const QDate& end,
                                   const MemberParts& member)
{
    const std::vector<MemberFigures> figures = ReadFigures(connection, start, end, OneMember(member));
    // Rows of `Names` alike in all three parts are one member to pick, with the same figures.
    return figures.empty() ? MemberFigures{member.memberNo, member.name, member.givenName} : figures.front();
}
