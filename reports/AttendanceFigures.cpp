#include "AttendanceFigures.h"

#include "DateText.h"
#include "NamedLists.h"
#include "PgConnection.h"
#include "PrintSchedule.h"
#include "ReportEngine.h"
#include "SqlText.h"
#include "attendance/MemberRows.h"
#include "data/CsvFile.h"

#include <QCollator>
#include <QHash>

#include <algorithm>

namespace {

QString RangeCondition(const QDate& start, const QDate& end)
{
    return QStringLiteral(R"("Date" >= %1 AND "Date" <= %2 AND "Member No" IS NOT NULL)")
        .arg(SqlLiteral(DateToStoredText(start)), SqlLiteral(DateToStoredText(end)));
}

// One row per listed member with its counts, the latest day it was not absent, the key of its
// rows, and the earliest such day over the members with absences (where the runs begin).
QString FiguresStatement(const QDate& start, const QDate& end)
{
    return QStringLiteral(
               R"(SELECT n."Member No", n."Name", n."Given Name", coalesce(f.total, 0), coalesce(f.absent, 0), )"
               R"(coalesce(f.onleave, 0), f.kept, f.no, f.nk, min(f.kept) FILTER (WHERE f.absent > 0) OVER () )"
               R"(FROM "Names" AS n LEFT JOIN (SELECT "Member No" AS no, %1 AS nk, count(*) AS total, )"
               R"(count(*) FILTER (WHERE "Group" = 'Not Present') AS absent, )"
               R"(count(*) FILTER (WHERE "Group" = 'On Leave') AS onleave, )"
               R"(max("Date") FILTER (WHERE "Group" IS DISTINCT FROM 'Not Present') AS kept )"
               R"(FROM "Attendance" WHERE %2 GROUP BY 1, 2) AS f )"
               R"(ON %3 )"
               R"(WHERE n."Member No" >= '' AND n."Member No" <= 'zzzzzzzzzzzzz' )"
               R"(ORDER BY n."Member No", n.ctid)")
        .arg(MemberNameKeySql(QString()), RangeCondition(start, end),
             MemberRowsMatchSql(QStringLiteral("f.no"), QStringLiteral("f.nk"), QStringLiteral("n.")));
}

// The runs, from the rows after the earliest last-kept day only: within them each member's
// run is its "Not Present" rows after its own latest row that is not.
QString RunsStatement(const QDate& start, const QDate& end, const QString& runsBegin)
{
    return QStringLiteral(R"(SELECT no, nk, count(*) FILTER (WHERE "Group" = 'Not Present' )"
                          R"(AND (kept IS NULL OR "Date" > kept)) )"
                          R"(FROM (SELECT no, nk, "Date", "Group", )"
                          R"(max("Date") FILTER (WHERE "Group" IS DISTINCT FROM 'Not Present') )"
                          R"(OVER (PARTITION BY no, nk) AS kept )"
                          R"(FROM (SELECT "Member No" AS no, %1 AS nk, "Date", "Group" FROM "Attendance" )"
                          R"(WHERE "Date" > %2 AND %3) AS a) AS w )"
                          R"(GROUP BY no, nk)")
        .arg(MemberNameKeySql(QString()), SqlLiteral(runsBegin), RangeCondition(start, end));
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

int CompareEntry(const ReportEntry& entry, long long number, const QString& member)
{
    if (entry.number != number)
        return entry.number < number ? -1 : 1;
    return ListCollator().compare(entry.member, member);
}

void PrintReportDocument(const QString& title, const std::vector<ReportRow>& rows)
{
    const QString arial = QStringLiteral("Arial");
    BeginReport(QStringLiteral("P"), title);
    SetPrinterFont(arial, 14, FontBold | FontUnderline);
    PrintLine(title);
    SetPrinterFont(arial, 10, 0);
    PrintLine(QString());
    ReportColumnPositions[0] = -3;
    ReportColumnPositions[1] = 5;
    for (const ReportRow& row : rows) {
        if (row.second.isEmpty())
            break;
        ReportColumnTexts[0] = row.first;
        ReportColumnTexts[1] = row.second;
        PrintColumns(2);
    }
    EndReport();
}

} // namespace

std::vector<MemberFigures> ReadAttendanceFigures(PgConnection& connection, const QDate& start,
                                                 const QDate& end)
{
    PgResultSet members;
    QHash<QString, long long> runs;
    // Both statements see the same rows. The server would guess the groups of a whole table's
    // rows and sort them; with room to hash them it reads the rows once.
    connection.transaction([&] {
        connection.execute(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
        connection.execute(QStringLiteral("SET LOCAL work_mem = '64MB'"));
        members = connection.exec(FiguresStatement(start, end));
        // No member with absences has a day that was not one: nobody's run needs the rows.
        const PgValue runsBegin = members.rows.empty() ? PgValue() : members.rows.front()[9];
        if (runsBegin) {
            for (const PgRow& row : connection.exec(RunsStatement(start, end, *runsBegin)).rows)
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

void ReportList::add(long long number, const QString& member)
{
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), member,
                                     [number](const ReportEntry& entry, const QString& text) {
                                         return CompareEntry(entry, number, text) < 0;
                                     });
    if (at != m_entries.end() && CompareEntry(*at, number, member) == 0)
        return;
    m_entries.insert(at, ReportEntry{number, member});
}

AttendanceLists BuildAttendanceLists(const std::vector<MemberFigures>& figures)
{
    AttendanceLists lists;
    for (const MemberFigures& member : figures) {
        const QString text = member.name + QStringLiteral(", ") + member.givenName;
        if (const auto percent = AttendancePercent(member.present, member.absent))
            lists.attendance.add(*percent, text);
        if (member.run > 0)
            lists.absentees.add(member.run, text);
    }
    return lists;
}

std::vector<ReportRow> GridRows(const ReportList& list)
{
    std::vector<ReportRow> rows;
    rows.reserve(list.entries().size());
    for (auto entry = list.entries().rbegin(); entry != list.entries().rend(); ++entry)
        rows.emplace_back(QString::number(entry->number), entry->member.left(100));
    return rows;
}

QString AttendanceReportTitle(const QDate& start, const QDate& end)
{
    return QStringLiteral("% Attendance Report: ") + PrintedDate(start) + QStringLiteral(" to ") +
           PrintedDate(end);
}

QString AbsenteeReportTitle(const QDate& start, const QDate& end)
{
    return QStringLiteral("Absentee Report: ") + PrintedDate(start) + QStringLiteral(" to ") +
           PrintedDate(end);
}

void PrintAttendanceDocuments(const QDate& start, const QDate& end, const std::vector<ReportRow>& attendance,
                              const std::vector<ReportRow>& absentees)
{
    try {
        PrintReportDocument(AttendanceReportTitle(start, end), attendance);
    } catch (const PrintError& error) {
        if (error.why().isEmpty())
            throw;
        throw PrintError(QStringLiteral("Neither report was printed."), error.why());
    }
    PrintReportDocument(AbsenteeReportTitle(start, end), absentees);
}

QByteArray AttendanceCsv(const std::vector<MemberFigures>& figures)
{
    CsvText csv;
    csv.addRow({QStringLiteral("Member No"), QStringLiteral("Surname"), QStringLiteral("Given Name"),
                QStringLiteral("Present"), QStringLiteral("Absent"), QStringLiteral("On Leave"),
                QStringLiteral("Attendance %"), QStringLiteral("Current Absence Run")});
    for (const MemberFigures& member : figures) {
        const auto percent = AttendancePercent(member.present, member.absent);
        csv.addRow({member.memberNo, member.name, member.givenName, QString::number(member.present),
                    QString::number(member.absent), QString::number(member.onLeave),
                    percent ? QString::number(*percent) : QString(), QString::number(member.run)});
    }
    return csv.bytes();
}

QString AttendanceCsvName(const QDate& start, const QDate& end)
{
    return QStringLiteral("Attendance %1-%2.csv").arg(DateToStoredText(start), DateToStoredText(end));
}

QString WriteAttendanceCsv(const QString& path, const std::vector<MemberFigures>& figures)
{
    return WriteCsvFile(path, AttendanceCsv(figures),
                        QStringLiteral("The attendance figures were not exported."));
}
