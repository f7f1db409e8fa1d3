#pragma once
// The attendance report over a range of dates: the two sorted lists built in the program from
// every listed member's figures (attendance/MemberFigures.h); the two printed documents; and the
// figures as a CSV file.

#include "attendance/AttendanceCounts.h"
#include "attendance/MemberFigures.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class PgConnection;

// One entry of a report list: the number, and the member as "Surname, Given".
struct ReportEntry {
    long long number = 0;
    QString member;
};

// A list kept sorted by number and then by member text in the program's list order, ignoring
// letter case; an entry equal to one already there (ignoring case) is not added.
class ReportList {
public:
    void add(long long number, const QString& member);
    const std::vector<ReportEntry>& entries() const { return m_entries; }

private:
    std::vector<ReportEntry> m_entries;
};

struct AttendanceLists {
    ReportList attendance; // percentages of members with days present or absent
    ReportList absentees;  // runs of members whose latest days were absences
};

// Adds the members in the order given.
AttendanceLists BuildAttendanceLists(const std::vector<MemberFigures>& figures);

// A grid row: the number without leading zeros and the member (at most 100 characters).
using ReportRow = std::pair<QString, QString>;
// The list from its last entry to its first: highest number first.
std::vector<ReportRow> GridRows(const ReportList& list);

// The two documents on the chosen printer, one after the other: "% Attendance Report" with the
// attendance rows and "Absentee Report" with the absentee rows, each read until the first row
// whose member is empty. A PrintError says which were not printed.
void PrintAttendanceDocuments(const QDate& start, const QDate& end, const std::vector<ReportRow>& attendance,
                              const std::vector<ReportRow>& absentees);
// The two documents' titles.
QString AttendanceReportTitle(const QDate& start, const QDate& end);
QString AbsenteeReportTitle(const QDate& start, const QDate& end);

// The figures as the program's CSV (data/CsvFile.h): header row, one row per member in the order
// given.
QByteArray AttendanceCsv(const std::vector<MemberFigures>& figures);
// "Attendance <start>-<end>.csv" with the dates as "yyyymmdd".
QString AttendanceCsvName(const QDate& start, const QDate& end);
// Writes the CSV through a temporary file that replaces path only once complete and on disk; a
// message saying that the export failed and why when it could not be written (path is then as
// it was, and missing if it was missing), empty on success.
QString WriteAttendanceCsv(const QString& path, const std::vector<MemberFigures>& figures);
