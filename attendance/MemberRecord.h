#pragma once
// One member's record without a window: the members to pick from and the ones a typed text
// finds, the member's details from `Names`, the member's training days over a range and their
// counts per month.

#include "attendance/AttendanceCounts.h"
#include "attendance/QualificationStore.h"
#include "attendance/TrainingRequirements.h"
#include "data/DrawnText.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class PgConnection;

// The members a record can be opened for: the rows of `Names` with a `Member No` (an empty one
// included; a missing number matches no attendance row), by surname, given name and number in
// the program's list order. Missing names read as empty text. Throws PgError.
std::vector<MemberParts> ReadRecordMembers(PgConnection& connection);

// The members whose text the typed text finds, by their place in members: each word typed
// (blanks, commas and hyphens part them) starts a word of the surname or the given name, or the
// number, without regard to letter case, accents or apostrophes ("elise" finds "Élise", "oneill"
// finds "O'Neill"). Nothing typed finds nobody.
std::vector<int> FindMembers(const std::vector<MemberParts>& members, const QString& typed);

// A member's `Names` row as the record shows it.
struct MemberDetails {
    MemberParts member;
    QString trainingGroup;
    bool onLeave = false;         // any text in `On Leave`
    std::optional<QString> roles; // `Status` as words; none when the table has no `Status`
};

// "Trainer", "Assessor" and "Skills Expert" for the letters `Status` holds, in that order.
QStringList RoleWords(const QString& status);

// What the record says of the member after the name, on screen and on paper: "Member No: ...",
// "Training Group: ...", "On Leave: ..." and, for a member registered for a role, "Roles: ...".
QStringList MemberDetailsParts(const MemberDetails& details, TextForm form = TextForm::Stored);

// The details of the member's first `Names` row; the member as given when it has none any more.
// Throws PgError.
MemberDetails ReadMemberDetails(PgConnection& connection, const MemberParts& member);

// One training day of the member.
struct MemberDay {
    QString stored; // the day as stored, "yyyymmdd"
    QDate date;     // invalid when the stored text names no real day
    PgValue group;
    QString venue;
    QString role;
    QString competent;
    QString nonScheduled;
    RowKind kind() const { return KindOfGroup(group); }
};

// The day as the record lists it: "dd/MM/yyyy", or the stored text when it names no real day.
QString MemberDayText(const MemberDay& day);

// The days of one calendar month counted as every report counts them.
struct MonthCounts {
    QDate month; // its first day
    long long present = 0;
    long long absent = 0;
    long long onLeave = 0;
};

// Every month from start's to end's (none when start is after end), with the days that fall in
// it; days that name no real day count in none.
std::vector<MonthCounts> CountMonths(const std::vector<MemberDay>& days, const QDate& start,
                                     const QDate& end);

// The days of the month that month's first day names, in the order given.
std::vector<MemberDay> DaysOfMonth(const std::vector<MemberDay>& days, const QDate& month);

// The range a record opens with: the 24 calendar months up to today, today included.
QDate DefaultRecordStart(const QDate& today);

// The cells of a day as the record lists it: date, group, venue, role, competent, non scheduled.
QStringList MemberDayCells(const MemberDay& day);

// The member's totals over the range, the attendance report's figures for the member.
struct RecordTotals {
    long long present = 0;
    long long absent = 0;
    long long onLeave = 0;
    long long run = 0; // the current run of absences
};

// "Present 250, absent 100, on leave 50; attendance 71%; current run of absences 2", the
// percentage "none" when no day was present or absent.
QString RecordTotalsText(const RecordTotals& totals);

// Requirement, attended, still needed ("met" once met) and the last day ("dd/MM/yyyy" or "never").
QStringList StandingCells(const RequirementStanding& standing);

// A row of the member's that the qualifications list shows, its texts as stored.
struct MemberQualification {
    QString dateAssessed; // stored "yyyymmdd"
    QString qualification;
    QString attended;
    QString competent;
    QString certificateReceived;
    QString confirmedInRms;
};

// The date of the course ("dd/MM/yyyy", or the stored text when it names no real day),
// qualification, attended, competent, certificate received and confirmed in RMS.
QStringList QualificationCells(const MemberQualification& qualification);

// Everything the record shows of a member over a range.
struct MemberRecordData {
    MemberDetails details;
    QDate start;
    QDate end;
    std::vector<MemberDay> days; // newest first
    RecordTotals totals;
    std::vector<RequirementStanding> standing;
    std::vector<MemberQualification> qualifications;
};

// The member's training days from start to end (both included), newest first: the rows the
// attendance report counts as the member's (attendance/MemberRows.h). Throws PgError.
std::vector<MemberDay> ReadMemberDays(PgConnection& connection, const MemberParts& member, const QDate& start,
                                      const QDate& end);

// The member's rows of `Qualifications` that the qualifications list shows (those of the
// member's number, name and given name), by date of course and qualification. Throws PgError.
std::vector<MemberQualification> ReadMemberQualifications(PgConnection& connection,
                                                          const MemberParts& member);

// The member's record over start to end, read in one snapshot: the totals as the attendance
// report gives them (attendance/MemberFigures.h) and the standing on end (none without the
// requirements' table). Throws PgError.
MemberRecordData ReadMemberRecord(PgConnection& connection, const MemberParts& member, const QDate& start,
                                  const QDate& end);

// The record's days as the program's CSV (data/CsvFile.h): a header row, then one row per day,
// newest first, its date as "dd/MM/yyyy".
QByteArray MemberDaysCsv(const MemberRecordData& record);
// "Member Record <number> <start>-<end>.csv" with the dates as "yyyymmdd", the number's letters
// and digits only ("Member Record <start>-<end>.csv" when it has none).
QString MemberDaysCsvName(const MemberRecordData& record);
// Writes the CSV whole or not at all; empty on success, otherwise what failed and why.
QString WriteMemberDaysCsv(const QString& path, const MemberRecordData& record);
