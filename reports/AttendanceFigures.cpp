/*
 * Turns each member's figures into two sorted lists and a CSV export, and prints the lists as two
 * documents. BuildAttendanceLists feeds ReportList::add, which keeps each list ordered by number
 * and then by collated member text. GridRows reverses a list into printable rows with the highest
 * number first, and PrintAttendanceDocuments hands those rows to the shared report engine. The CSV
 * path does not use the lists: AttendanceCsv writes every member in input order, and
 * WriteAttendanceCsv passes the bytes to WriteCsvFile.
 */
#include "reports/AttendanceFigures.h"

#include "attendance/MemberRows.h"
#include "attendance/NamedLists.h"
#include "data/CsvFile.h"
#include "data/DateText.h"
#include "data/PgConnection.h"
#include "data/ReplacingFile.h"
#include "data/SqlText.h"
#include "reports/PrintSchedule.h"
#include "reports/ReportEngine.h"

#include <QCollator>

#include <algorithm>

namespace {

// Compares numbers first and calls the collator only when they tie, so (80, "Brown, A") comes
// before (95, "Adams, B") because 80 < 95. Like a comparison function, it returns a negative, zero
// or positive value.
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
    // These column positions are shared report-engine state, so they are set before the loop and
    // each PrintColumns(2) uses them. Following the convention the trend report states, the
    // negative position right-aligns the number at column 3, and the member starts at column 5.
    ReportColumnPositions[0] = -3;
    ReportColumnPositions[1] = 5;
    for (const ReportRow& row : rows) {
        // Printing stops at the first empty member, so rows after it are never printed, even rows
        // that have a member.
        if (row.second.isEmpty())
            break;
        ReportColumnTexts[0] = row.first;
        ReportColumnTexts[1] = row.second;
        PrintColumns(2);
    }
    EndReport();
}

} // namespace

void ReportList::add(long long number, const QString& member)
{
    // Binary search for the first entry that is not less than (number, member). It relies on
    // m_entries staying sorted by CompareEntry, which holds because entries only ever go in at
    // this position.
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), member,
                                     [number](const ReportEntry& entry, const QString& text) {
                                         return CompareEntry(entry, number, text) < 0;
                                     });
    // Adding (90, "Brown, Ann") twice leaves one entry, because the second add finds an entry that
    // compares equal and returns.
    if (at != m_entries.end() && CompareEntry(*at, number, member) == 0)
        return;
    m_entries.insert(at, ReportEntry{number, member});
}

AttendanceLists BuildAttendanceLists(const std::vector<MemberFigures>& figures)
{
    AttendanceLists lists;
    for (const MemberFigures& member : figures) {
        // The member text is built as "Surname, Given", so an empty given name leaves a trailing
        // ", ".
        const QString text = member.name + QStringLiteral(", ") + member.givenName;
        // A member with no percentage is left out of the attendance list only; whether the member
        // joins the absentee list depends on the run alone.
        if (const auto percent = AttendancePercent(member.present, member.absent))
            lists.attendance.add(*percent, text);
        // A run of zero or less means no current absence run.
        if (member.run > 0)
            lists.absentees.add(member.run, text);
    }
    return lists;
}

std::vector<ReportRow> GridRows(const ReportList& list)
{
    std::vector<ReportRow> rows;
    rows.reserve(list.entries().size());
    // Reading the list backwards gives the highest number first, and it also reverses the order of
    // equal numbers: Adams then Brown at 90 come out as Brown then Adams.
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
    // Only the first document is wrapped. Its failure with a reason is rethrown as "Neither report
    // was printed.", since the second document has not been started. A failure with an empty
    // reason is rethrown unchanged, and a failure of the second document passes out as it is.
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
        // The percentage cell is left blank when there is no value, but the run is always written,
        // even when it is 0.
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
