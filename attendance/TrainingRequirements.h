#pragma once
// Training requirements and who falls short of them, without a window. A requirement asks each
// member it applies to to attend training in one group at least Times times within the Months
// calendar months that end on a chosen date: from the 1st of the month Months - 1 before that
// date's month to the date itself. Members are the rows of `Names` with a `Member No` (an empty
// one included), matched to their `Attendance` rows as every report matches them
// (attendance/MemberRows.h); "Not Present" and "On Leave" rows never count.

#include "attendance/QualificationStore.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class PgConnection;

struct TrainingRequirement {
    QString group; // exactly as the day's panels store it in `Attendance`."Group"
    int times = 1;
    int months = 1;
    QString trainingGroup; // empty (or null in the table): every member
};

// "Rescue: 4 times in 3 months", with " (Blue)" for a requirement of the training group Blue.
QString RequirementText(const TrainingRequirement& requirement);

// The first day of the window of months calendar months that ends on date.
QDate RequirementWindowStart(const QDate& date, int months);

// Checking a requirement as the operator types it.
enum class RequirementField { Group, Times, Months, TrainingGroup };
inline constexpr std::array<RequirementField, 4> RequirementFields{
    RequirementField::Group, RequirementField::Times, RequirementField::Months,
    RequirementField::TrainingGroup};
// The field a column of the table holds; nothing for any other name.
std::optional<RequirementField> RequirementFieldOf(const QString& column);
// The column of the table that holds a field.
const QString& RequirementColumn(RequirementField field);
// A row's values as text, by field; an empty text stands for a missing value.
struct RequirementEntry {
    std::array<QString, 4> values;
    QString& operator[](RequirementField field) { return values[static_cast<size_t>(field)]; }
    const QString& operator[](RequirementField field) const { return values[static_cast<size_t>(field)]; }
};
// What a new row holds until other values are typed: no group yet, 1 time in 12 months.
RequirementEntry NewRequirementEntry();
// Why the row must not be stored, naming the field, first looking at the field just typed; empty
// when it may be stored.
QString RequirementRefusal(const RequirementEntry& entry, RequirementField typed);
// The text the table is given for a value that RequirementRefusal lets through: whole numbers in
// their plain form, any other text as typed.
QString StoredRequirementValue(RequirementField field, const QString& text);

// The statement the requirements are listed with, in the order a view numbers them; orderFirst,
// when given, is the column sorted on first.
QString RequirementsListStatement(const QString& orderFirst = QString());

struct RequirementShortfall {
    int requirement = 0; // index of the requirement in the view
    QString memberNo;
    QString name;      // missing reads as empty text
    QString givenName; // missing reads as empty text
    long long attended = 0;
    long long needed = 0; // still needed to meet the requirement, at least 1
    QString lastAttended; // stored date "yyyymmdd" of the latest day in the group up to the date
};

struct RequirementSummary {
    long long appliesTo = 0; // members the requirement applies to
    long long meet = 0;      // of them, those who meet it
};

// Who falls short on the date, and how many each requirement applies to and how many meet it.
struct RequirementsView {
    QDate date;
    bool includeOnLeave = false;
    std::vector<TrainingRequirement> requirements; // in the list statement's order
    std::vector<RequirementSummary> summaries;     // one per requirement
    // By requirement, then the largest shortfall, then surname and given name in the program's
    // list order.
    std::vector<RequirementShortfall> shortfalls;
};

// Reads the requirements and counts every member's attendance under each of them in one snapshot.
// Members on leave (any text in `On Leave`) are left out unless includeOnLeave. Throws PgError.
RequirementsView ReadRequirementsView(PgConnection& connection, const QDate& date, bool includeOnLeave);

// "Surname, Given".
QString ShortfallMemberText(const RequirementShortfall& shortfall);
// A stored date as "dd/MM/yyyy", "never" for none.
QString LastAttendedText(const QString& stored);
// "Rescue: 4 times in 3 months: applies to 12 members, 9 meet it".
QString RequirementSummaryText(const TrainingRequirement& requirement, const RequirementSummary& summary);

// The shortfalls as the program's CSV (data/CsvFile.h): a header row, then one row per member and
// requirement fallen short on, in the view's order.
QByteArray RequirementsCsv(const RequirementsView& view);
// "Training Requirements <date>.csv" with the date as "yyyymmdd".
QString RequirementsCsvName(const QDate& date);
// Writes the CSV whole or not at all; empty on success, otherwise what failed and why.
QString WriteRequirementsCsv(const QString& path, const RequirementsView& view);

// A member's standing against one requirement that applies to the member.
struct RequirementStanding {
    QString requirement; // RequirementText
    long long attended = 0;
    long long needed = 0; // still needed; 0 once met
    QString
        lastAttended; // stored date "yyyymmdd" of the latest day in the group up to the date; empty for none
};

// The member's standing on the date against each requirement that applies to the member (by its
// training group; on leave or not), in the list statement's order, counted as ReadRequirementsView
// counts every member. None when the member has no `Names` row. Throws PgError.
std::vector<RequirementStanding> ReadMemberStanding(PgConnection& connection, const QDate& date,
                                                    const MemberParts& member);
