/*
 * Checks and normalises requirement rows as they are typed, builds the SQL that counts each
 * member's `Attendance` rows per requirement, and turns those counts into summaries, sorted
 * shortfalls, a CSV, or one member's standing. ReadRequirementCounts reads the requirement list
 * and runs the count statement inside one snapshot. Each count row carries the requirement's index
 * k, which is its position in view.requirements, and both ReadRequirementsView and
 * ReadMemberStanding index back into that list with it. Requirement values enter the statement as
 * SqlLiteral text in VALUES lists.
 */
#include "attendance/TrainingRequirements.h"

#include "attendance/MemberFigures.h"
#include "attendance/MemberRows.h"
#include "attendance/NamedLists.h"
#include "attendance/PanelPlacement.h"
#include "data/CsvFile.h"
#include "data/DateText.h"
#include "data/PgConnection.h"
#include "data/Tables.h"
#include "data/TrainingRequirementsTable.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace {

// The singular is used only for exactly 1, so 0 gives "0 times".
QString Counted(long long count, const QString& one, const QString& many)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

// Characters as the server counts them in a character column.
qsizetype CharacterCount(const QString& text)
{
    // toUcs4 counts a surrogate pair as one code point where QString::size counts two, so a
    // character outside the Basic Multilingual Plane counts once here.
    return text.toUcs4().size();
}

// The value of a whole number typed with at most a plus sign and blanks around it; a number too
// large for any column reads as the largest value. Nothing for any other text.
std::optional<long long> WholeNumber(const QString& text)
{
    // The text is trimmed before matching, so blanks around the number pass; "-1", "1.5" and "1e3"
    // do not match and give nothing.
    static const QRegularExpression whole(QStringLiteral("^\\+?([0-9]+)$"));
    const QRegularExpressionMatch match = whole.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    QString digits = match.captured(1);
    // Leading zeros are stripped before the length check, so a long run of zeros ending in 1 reads
    // as 1 and is not clamped.
    while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        digits.remove(0, 1);
    // Up to 18 digits always fit a long long. 19 or more are clamped, some that would fit
    // included, and the Times check still refuses them because they exceed the int maximum.
    if (digits.size() > 18)
        return std::numeric_limits<long long>::max();
    return digits.toLongLong();
}

QString FieldRefusal(RequirementField field, const QString& text)
{
    switch (field) {
    case RequirementField::Group:
        // Blankness is judged on the trimmed text, but the length counts the text as typed, so
        // blanks around a group count toward its limit.
        if (text.trimmed().isEmpty())
            return QStringLiteral("Group cannot be empty.");
        if (CharacterCount(text) > RequirementGroupLength)
            return QStringLiteral("Group can hold at most %1 characters; this one has %2.")
                .arg(RequirementGroupLength)
                .arg(CharacterCount(text));
        if (IsAbsenceGroup(text))
            return QStringLiteral("Group cannot be \"%1\": those rows record absent members and never count "
                                  "as training.")
                .arg(text);
        return {};
    case RequirementField::Times: {
        const std::optional<long long> times = WholeNumber(text);
        // "0", an empty text and any non-number all fall here.
        if (!times || *times < 1)
            return QStringLiteral("Times must be a whole number of at least 1.");
        // Values above the int maximum are refused, clamped ones included, so a stored Times fits
        // an int.
        if (*times > std::numeric_limits<int>::max())
            return QStringLiteral("Times can be at most %1.").arg(std::numeric_limits<int>::max());
        return {};
    }
    case RequirementField::Months: {
        const std::optional<long long> months = WholeNumber(text);
        if (!months || *months < 1 || *months > RequirementMonthsMost)
            return QStringLiteral("Months must be a whole number from 1 to %1.").arg(RequirementMonthsMost);
        return {};
    }
    case RequirementField::TrainingGroup:
        // Training Group may be empty (every member), so only its length is checked.
        if (CharacterCount(text) > RequirementTrainingGroupLength)
            return QStringLiteral("Training Group can hold at most %1 characters; this one has %2.")
                .arg(RequirementTrainingGroupLength)
                .arg(CharacterCount(text));
        return {};
    }
    return {};
}

int IntegerOf(const PgValue& value)
{
    // A null column reads as 0, and so does text that toInt cannot convert.
    return value ? value->toInt() : 0;
}

// Per requirement and member, the rows of the requirement's group up to the date: how many lie
// in its window, and the latest. The rows are grouped before they meet the members, so the
// members' table is joined once per member and requirement, not once per row.
// member, when given, keeps to the `Names` rows of that member and the rows of its number.
QString CountsStatement(const RequirementsView& view, const std::optional<MemberParts>& member)
{
    // One VALUES row per requirement: its index, its group and its window start as stored
    // "yyyymmdd" text. Text in that form sorts like the dates it names, so the plain >= and <=
    // comparisons on `Date` work.
    QStringList groups;
    QStringList appliesTo;
    for (size_t k = 0; k < view.requirements.size(); ++k) {
        const TrainingRequirement& r = view.requirements[k];
        groups << QStringLiteral("(%1, %2::text, %3::text)")
                      .arg(QString::number(k), SqlLiteral(r.group),
                           SqlLiteral(DateToStoredText(RequirementWindowStart(view.date, r.months))));
        appliesTo << QStringLiteral("(%1, %2::text)")
                         .arg(QString::number(k), r.trainingGroup.isEmpty() ? QStringLiteral("NULL")
                                                                            : SqlLiteral(r.trainingGroup));
    }
    // The rows taken reach back to the first stored date, not just the window start. count FILTER
    // keeps only the window, while max finds the latest day up to the date. The two absence groups
    // are left out even when a requirement names one.
    const QString rows =
        QStringLiteral(R"(FROM "Attendance" AS a JOIN (VALUES %1) AS r (k, grp, since) ON a."Group" = r.grp )"
                       R"(WHERE a."Date" <= %2 AND a."Group" NOT IN (%3, %4))")
            .arg(groups.join(QStringLiteral(", ")), SqlLiteral(DateToStoredText(view.date)),
                 SqlLiteral(NotPresentGroup), SqlLiteral(OnLeaveGroup)) +
        (member ? QStringLiteral(R"( AND a."Member No" = %1)").arg(SqlLiteral(member->memberNo)) : QString());
    // A null `On Leave` and an empty one both read as not on leave.
    QString members =
        view.includeOnLeave ? QString() : QStringLiteral(R"( AND coalesce(n."On Leave", '') = '')");
    if (member) {
        members +=
            QStringLiteral(R"( AND n."Member No" = %1 AND coalesce(n."Name", '') = %2 )"
                           R"(AND coalesce(n."Given Name", '') = %3)")
                .arg(SqlLiteral(member->memberNo), SqlLiteral(member->name), SqlLiteral(member->givenName));
    }
    // The LEFT JOIN keeps members with no matching rows: they get attended 0 and a null last, and
    // so they appear as shortfalls with "never".
    return QStringLiteral(
               R"(WITH f AS (%1) )"
               R"(SELECT r.k, n."Member No", n."Name", n."Given Name", coalesce(f.attended, 0), f.last )"
               R"(FROM "Names" AS n JOIN (VALUES %2) AS r (k, tg) )"
               R"(ON r.tg IS NULL OR n."Training Group" = r.tg )"
               R"(LEFT JOIN f ON f.k = r.k AND %3 )"
               R"(WHERE n."Member No" IS NOT NULL%4)")
        .arg(
            GroupedMemberRowsSql(QStringLiteral("r.k"),
                                 QStringLiteral(R"(count(*) FILTER (WHERE a."Date" >= r.since) AS attended, )"
                                                R"(max(a."Date") AS last)"),
                                 rows),
            appliesTo.join(QStringLiteral(", ")),
            MemberRowsMatchSql(QStringLiteral("f.no"), QStringLiteral("f.nk"), QStringLiteral("n.")),
            members);
}

bool ShortfallBefore(const RequirementShortfall& a, const RequirementShortfall& b)
{
    // Requirement index ascending, then the larger shortfall first (needed 3 before needed 1),
    // then surname and given name in list order, then number.
    if (a.requirement != b.requirement)
        return a.requirement < b.requirement;
    if (a.needed != b.needed)
        return a.needed > b.needed;
    if (const int order = CompareListText(a.name, b.name))
        return order < 0;
    if (const int order = CompareListText(a.givenName, b.givenName))
        return order < 0;
    return a.memberNo < b.memberNo;
}

} // namespace

QString RequirementText(const TrainingRequirement& requirement)
{
    QString text = QStringLiteral("%1: %2 in %3")
                       .arg(requirement.group,
                            Counted(requirement.times, QStringLiteral("time"), QStringLiteral("times")),
                            Counted(requirement.months, QStringLiteral("month"), QStringLiteral("months")));
    if (!requirement.trainingGroup.isEmpty())
        text += QStringLiteral(" (%1)").arg(requirement.trainingGroup);
    return text;
}

QDate RequirementWindowStart(const QDate& date, int months)
{
    // For a date of 17 May and months 3: 1 May moved back 2 months gives 1 March. Months 1 gives
    // the first of the date's own month.
    return QDate(date.year(), date.month(), 1).addMonths(-(months - 1));
}

std::optional<RequirementField> RequirementFieldOf(const QString& column)
{
    for (const RequirementField field : RequirementFields) {
        if (RequirementColumn(field) == column)
            return field;
    }
    return std::nullopt;
}

const QString& RequirementColumn(RequirementField field)
{
    switch (field) {
    case RequirementField::Group:
        return Column::Group;
    case RequirementField::Times:
        return Column::Times;
    case RequirementField::Months:
        return Column::Months;
    case RequirementField::TrainingGroup:
        // The break leads to the return after the switch, so a value outside the enum also maps to
        // the Training Group column.
        break;
    }
    return Column::TrainingGroup;
}

RequirementEntry NewRequirementEntry()
{
    RequirementEntry entry;
    // Only Times and Months are filled, so a new row is refused until a Group is typed.
    entry[RequirementField::Times] = QStringLiteral("1");
    entry[RequirementField::Months] = QStringLiteral("12");
    return entry;
}

QString RequirementRefusal(const RequirementEntry& entry, RequirementField typed)
{
    // The typed field is checked first so that the message names what was just changed. The other
    // fields follow in enum order, and only the first refusal found is kept.
    QString why = FieldRefusal(typed, entry[typed]);
    for (const RequirementField field : RequirementFields) {
        if (why.isEmpty() && field != typed)
            why = FieldRefusal(field, entry[field]);
    }
    // The suffix is added only to a refusal, so an empty result still means the row may be stored.
    return why.isEmpty() ? why : why + QStringLiteral("\nNothing was stored.");
}

QString StoredRequirementValue(RequirementField field, const QString& text)
{
    if (field == RequirementField::Times || field == RequirementField::Months) {
        // "+007" is stored as "7", and a clamped number as the largest long long.
        if (const std::optional<long long> number = WholeNumber(text))
            return QString::number(*number);
    }
    return text;
}

QString RequirementsListStatement(const QString& orderFirst)
{
    // This fixed order decides the indices k; NULLS FIRST puts a requirement for every member
    // before those of its training groups.
    const QString order = QStringLiteral(R"("Group", "Training Group" NULLS FIRST, "Months", "Times")");
    return QStringLiteral("SELECT * FROM ") + SqlIdentifier(Table::TrainingRequirements) +
           QStringLiteral(" ORDER BY ") +
           (orderFirst.isEmpty() ? order : SqlIdentifier(orderFirst) + QStringLiteral(", ") + order);
}

namespace {

// Reads the requirements into view and counts the members' rows under them in one snapshot:
// per row the requirement's index, the member's number, name and given name, the rows attended
// in the window and the latest day attended.
PgResultSet ReadRequirementCounts(PgConnection& connection, RequirementsView& view,
                                  const std::optional<MemberParts>& member)
{
    // counts stays empty when there are no requirements, so no statement with an empty VALUES list
    // is run.
    PgResultSet counts;
    // The requirements and the rows counted under them come from one snapshot.
    InOneSnapshot(connection, [&] {
        const PgResultSet listed = connection.exec(RequirementsListStatement());
        const int group = listed.columnIndex(Column::Group);
        const int times = listed.columnIndex(Column::Times);
        const int months = listed.columnIndex(Column::Months);
        const int trainingGroup = listed.columnIndex(Column::TrainingGroup);
        if (group < 0 || times < 0 || months < 0 || trainingGroup < 0)
            throw PgError(QStringLiteral("The table \"%1\" lacks one of its columns \"Group\", \"Times\", "
                                         "\"Months\" and \"Training Group\".")
                              .arg(Table::TrainingRequirements));
        for (const PgRow& row : listed.rows) {
            // A null Group reads as empty text, and a null Times or Months as 0.
            view.requirements.push_back({row[group].value_or(QString()), IntegerOf(row[times]),
                                         IntegerOf(row[months]), row[trainingGroup].value_or(QString())});
        }
        if (!view.requirements.empty())
            counts = connection.exec(CountsStatement(view, member));
    });
    return counts;
}

} // namespace

RequirementsView ReadRequirementsView(PgConnection& connection, const QDate& date, bool includeOnLeave)
{
    RequirementsView view;
    view.date = date;
    view.includeOnLeave = includeOnLeave;
    const PgResultSet counts = ReadRequirementCounts(connection, view, std::nullopt);

    // Sized before the loop so that a requirement with no member rows still has a zeroed summary.
    view.summaries.resize(view.requirements.size());
    for (const PgRow& row : counts.rows) {
        RequirementShortfall member;
        member.requirement = IntegerOf(row[0]);
        // at() throws for an index outside the list.
        const TrainingRequirement& requirement =
            view.requirements.at(static_cast<size_t>(member.requirement));
        RequirementSummary& summary = view.summaries[static_cast<size_t>(member.requirement)];
        ++summary.appliesTo;
        member.attended = row[4] ? row[4]->toLongLong() : 0;
        // Members who meet the requirement are only counted, not listed, so every listed shortfall
        // needs at least 1: Times 4 with 1 attended gives needed 3.
        if (member.attended >= requirement.times) {
            ++summary.meet;
            continue;
        }
        member.memberNo = row[1].value_or(QString());
        member.name = row[2].value_or(QString());
        member.givenName = row[3].value_or(QString());
        member.needed = requirement.times - member.attended;
        member.lastAttended = row[5].value_or(QString());
        view.shortfalls.push_back(member);
    }
    std::sort(view.shortfalls.begin(), view.shortfalls.end(), ShortfallBefore);
    return view;
}

QString ShortfallMemberText(const RequirementShortfall& shortfall)
{
    return shortfall.name + QStringLiteral(", ") + shortfall.givenName;
}

QString LastAttendedText(const QString& stored)
{
    // An empty text means no row in the group up to the date, because the count's max was null.
    return stored.isEmpty() ? QStringLiteral("never") : StoredDateToText(stored, true, false);
}

QString RequirementSummaryText(const TrainingRequirement& requirement, const RequirementSummary& summary)
{
    return QStringLiteral("%1: applies to %2, %3")
        .arg(RequirementText(requirement),
             Counted(summary.appliesTo, QStringLiteral("member"), QStringLiteral("members")),
             QString::number(summary.meet) +
                 (summary.meet == 1 ? QStringLiteral(" meets it") : QStringLiteral(" meet it")));
}

QByteArray RequirementsCsv(const RequirementsView& view)
{
    CsvText csv;
    // The header is written even when there are no shortfalls.
    csv.addRow({QStringLiteral("Member No"), QStringLiteral("Surname"), QStringLiteral("Given Name"),
                QStringLiteral("Requirement"), QStringLiteral("Attended"), QStringLiteral("Still Needed"),
                QStringLiteral("Last Attended")});
    for (const RequirementShortfall& member : view.shortfalls) {
        csv.addRow({member.memberNo, member.name, member.givenName,
                    RequirementText(view.requirements.at(static_cast<size_t>(member.requirement))),
                    QString::number(member.attended), QString::number(member.needed),
                    LastAttendedText(member.lastAttended)});
    }
    return csv.bytes();
}

QString RequirementsCsvName(const QDate& date)
{
    return QStringLiteral("Training Requirements %1.csv").arg(DateToStoredText(date));
}

QString WriteRequirementsCsv(const QString& path, const RequirementsView& view)
{
    return WriteCsvFile(path, RequirementsCsv(view),
                        QStringLiteral("The training requirements were not exported."));
}

std::vector<RequirementStanding> ReadMemberStanding(PgConnection& connection, const QDate& date,
                                                    const MemberParts& member)
{
    RequirementsView view;
    view.date = date;
    // Leave is not filtered, so a member's standing shows whether or not the member is on leave.
    view.includeOnLeave = true;
    const PgResultSet counts = ReadRequirementCounts(connection, view, member);
    // By the requirement's place in the list; rows of `Names` alike in all three parts are one
    // member, with the same counts.
    std::vector<std::optional<RequirementStanding>> byRequirement(view.requirements.size());
    for (const PgRow& row : counts.rows) {
        std::optional<RequirementStanding>& standing =
            byRequirement.at(static_cast<size_t>(IntegerOf(row[0])));
        if (standing)
            continue;
        const TrainingRequirement& requirement = view.requirements[static_cast<size_t>(IntegerOf(row[0]))];
        standing = RequirementStanding{RequirementText(requirement), row[4] ? row[4]->toLongLong() : 0, 0,
                                       row[5].value_or(QString())};
        // The shortfall is clamped at 0 once met: Times 4 with 6 attended gives 0.
        standing->needed = std::max(0LL, requirement.times - standing->attended);
    }
    std::vector<RequirementStanding> standing;
    // A requirement with no row (one whose training group is not the member's) is left out, so the
    // result can be shorter than the requirement list.
    for (const auto& s : byRequirement) {
        if (s)
            standing.push_back(*s);
    }
    return standing;
}
