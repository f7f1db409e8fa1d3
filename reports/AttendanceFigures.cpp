#include "AttendanceFigures.h"

#include "DateText.h"
#include "NamedLists.h"
#include "PgConnection.h"
#include "PrintSchedule.h"
#include "ReportEngine.h"
#include "SqlText.h"

#include <QCollator>
#include <QSaveFile>

#include <algorithm>
#include <map>
#include <tuple>

namespace {

// The rows of one member: by number, and for an empty number also by name and given name
// (the given name as saving a day stores it, without outer blanks).
const QString NameKey = QStringLiteral(R"(CASE WHEN "Member No" = '' THEN coalesce("Name", '') END)");
const QString GivenKey =
    QStringLiteral(R"(CASE WHEN "Member No" = '' THEN btrim(coalesce("Given Name", ''), ' ') END)");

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
               R"(SELECT n."Member No", n."Name", n."Given Name", coalesce(f.present, 0), coalesce(f.absent, 0), )"
               R"(coalesce(f.onleave, 0), f.kept, f.no, f.name, f.given, )"
               R"(min(f.kept) FILTER (WHERE f.absent > 0) OVER () )"
               R"(FROM "Names" AS n LEFT JOIN (SELECT "Member No" AS no, %1 AS name, %2 AS given, )"
               R"(count(*) FILTER (WHERE "Group" IS DISTINCT FROM 'Not Present' )"
               R"(AND "Group" IS DISTINCT FROM 'On Leave') AS present, )"
               R"(count(*) FILTER (WHERE "Group" = 'Not Present') AS absent, )"
               R"(count(*) FILTER (WHERE "Group" = 'On Leave') AS onleave, )"
               R"(max("Date") FILTER (WHERE "Group" IS DISTINCT FROM 'Not Present') AS kept )"
               R"(FROM "Attendance" WHERE %3 GROUP BY 1, 2, 3) AS f )"
               R"(ON f.no = n."Member No" AND (n."Member No" <> '' OR (f.name = coalesce(n."Name", '') )"
               R"(AND f.given = btrim(coalesce(n."Given Name", ''), ' '))) )"
               R"(WHERE n."Member No" >= '' AND n."Member No" <= 'zzzzzzzzzzzzz' )"
               R"(ORDER BY n."Member No", n.ctid)")
        .arg(NameKey, GivenKey, RangeCondition(start, end));
}

// The runs, from the rows after the earliest last-kept day only: within them each member's
// run is its "Not Present" rows after its own latest row that is not.
QString RunsStatement(const QDate& start, const QDate& end, const QString& runsBegin)
{
    return QStringLiteral(R"(SELECT no, name, given, count(*) FILTER (WHERE "Group" = 'Not Present' )"
                          R"(AND (kept IS NULL OR "Date" > kept)) )"
                          R"(FROM (SELECT "Member No" AS no, %1 AS name, %2 AS given, "Date", "Group", )"
                          R"(max("Date") FILTER (WHERE "Group" IS DISTINCT FROM 'Not Present') )"
                          R"(OVER (PARTITION BY "Member No", %1, %2) AS kept )"
                          R"(FROM "Attendance" WHERE "Date" > %3 AND %4) AS w )"
                          R"(GROUP BY no, name, given)")
        .arg(NameKey, GivenKey, SqlLiteral(runsBegin), RangeCondition(start, end));
}

using RowKey = std::tuple<QString, QString, QString>;

RowKey KeyOf(const PgRow& row, int first)
{
    return {row[first].value_or(QString()), row[first + 1].value_or(QString()),
            row[first + 2].value_or(QString())};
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

QByteArray CsvField(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r'))
        bytes = '"' + bytes.replace("\"", "\"\"") + '"';
    return bytes;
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
    const PgResultSet members = connection.exec(FiguresStatement(start, end));
    std::vector<MemberFigures> figures;
    figures.reserve(members.rows.size());
    PgValue runsBegin;
    for (const PgRow& row : members.rows) {
        figures.push_back({row[0].value_or(QString()), row[1].value_or(QString()), row[2].value_or(QString()),
                           Count(row[3]), Count(row[4]), Count(row[5]), 0});
        runsBegin = row[10];
    }

    // Nobody with absences was ever there in the range: every run is all of its absences.
    std::map<RowKey, long long> runs;
    if (runsBegin) {
        for (const PgRow& row : connection.exec(RunsStatement(start, end, *runsBegin)).rows)
            runs[KeyOf(row, 0)] = Count(row[3]);
    }
    for (size_t i = 0; i < figures.size(); ++i) {
        const PgRow& row = members.rows[i];
        MemberFigures& member = figures[i];
        if (member.absent == 0)
            continue;
        // Absent on every row of the range: the run is all of them.
        if (!row[6]) {
            member.run = member.absent;
            continue;
        }
        const auto found = runs.find(KeyOf(row, 7));
        member.run = found == runs.end() ? 0 : found->second;
    }
    return figures;
}

std::optional<int> AttendancePercent(long long present, long long absent)
{
    const long long total = present + absent;
    if (total <= 0)
        return std::nullopt;
    const long long scaled = 100 * present;
    long long quotient = scaled / total;
    const long long twiceRemainder = 2 * (scaled % total);
    if (twiceRemainder > total || (twiceRemainder == total && quotient % 2 == 1))
        ++quotient;
    return static_cast<int>(quotient);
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
    PrintReportDocument(AttendanceReportTitle(start, end), attendance);
    PrintReportDocument(AbsenteeReportTitle(start, end), absentees);
}

QByteArray AttendanceCsv(const std::vector<MemberFigures>& figures)
{
    const QByteArray lineEnd("\r\n");
    QByteArray csv("Member No,Surname,Given Name,Present,Absent,On Leave,Attendance %,Current Absence Run");
    csv += lineEnd;
    for (const MemberFigures& member : figures) {
        const auto percent = AttendancePercent(member.present, member.absent);
        csv += CsvField(member.memberNo) + ',' + CsvField(member.name) + ',' + CsvField(member.givenName) +
               ',' + QByteArray::number(member.present) + ',' + QByteArray::number(member.absent) + ',' +
               QByteArray::number(member.onLeave) + ',' +
               (percent ? QByteArray::number(*percent) : QByteArray()) + ',' +
               QByteArray::number(member.run) + lineEnd;
    }
    return csv;
}

QString AttendanceCsvName(const QDate& start, const QDate& end)
{
    return QStringLiteral("Attendance %1-%2.csv").arg(DateToStoredText(start), DateToStoredText(end));
}

QString WriteAttendanceCsv(const QString& path, const std::vector<MemberFigures>& figures)
{
    QSaveFile file(path);
    const QByteArray csv = AttendanceCsv(figures);
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return QStringLiteral("The file \"%1\" could not be written:\n%2").arg(path, reason);
    }
    return {};
}
