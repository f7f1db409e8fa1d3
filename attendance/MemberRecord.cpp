/*
 * Reads one member's record and shapes it for the screen, for paper and for a CSV file.
 * ReadRecordMembers lists the members to pick from, and FindMembers matches typed text against
 * them using the folded words that Folded and Words produce. ReadMemberRecord runs the details,
 * days, totals, requirement standing and qualifications reads inside one InOneSnapshot call, so
 * they all see the same data. The totals come from ReadOneMemberFigures, which uses the attendance
 * report's own statements. CountMonths, DaysOfMonth and the cell and text builders work only on
 * data already read and never touch the connection.
 */
#include "attendance/MemberRecord.h"

#include "attendance/MemberFigures.h"
#include "attendance/MemberRows.h"
#include "attendance/NamedLists.h"
#include "attendance/Roles.h"
#include "data/CsvFile.h"
#include "data/DateText.h"
#include "data/PgConnection.h"
#include "data/SqlText.h"
#include "data/TrainingRequirementsTable.h"

#include <QCollator>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Text as it is compared with what is typed: without accents and apostrophes ("oneill" finds
// "O'Neill"), in one letter case.
QString Folded(const QString& text)
{
    // KD normalization splits an accented letter into its base letter and a non-spacing mark, so
    // dropping the marks leaves the bare letter. For example, "Élise" becomes "E", a mark, then
    // "lise", which folds to "elise". Both apostrophe forms tested here are dropped as well.
    QString folded;
    for (const QChar c : text.normalized(QString::NormalizationForm_KD)) {
        if (c.category() != QChar::Mark_NonSpacing && c != QLatin1Char('\'') && c != QChar(0x2019))
            folded += c;
    }
    return folded.toCaseFolded();
}

// Folding happens before splitting, so the pattern is matched against folded text, and a word
// cannot come out empty.
QStringList Words(const QString& text, const QRegularExpression& between)
{
    return Folded(text).split(between, Qt::SkipEmptyParts);
}

} // namespace

std::vector<MemberParts> ReadRecordMembers(PgConnection& connection)
{
    const PgResultSet result = connection.exec(QStringLiteral(
        R"(SELECT "Member No", "Name", "Given Name" FROM "Names" WHERE "Member No" IS NOT NULL)"));
    std::vector<MemberParts> members;
    members.reserve(result.rows.size());
    for (const PgRow& row : result.rows)
        members.push_back(
            {row[0].value_or(QString()), row[1].value_or(QString()), row[2].value_or(QString())});
    // When the surname and given name tie, the number decides, and the first non-zero
    // CompareListText result settles the order. The sort is stable, so members equal in all three
    // parts keep the order the server returned.
    std::stable_sort(members.begin(), members.end(), [](const MemberParts& a, const MemberParts& b) {
        for (const auto& [x, y] : {std::pair{&a.name, &b.name}, std::pair{&a.givenName, &b.givenName},
                                   std::pair{&a.memberNo, &b.memberNo}}) {
            if (const int order = CompareListText(*x, *y))
                return order < 0;
        }
        return false;
    });
    return members;
}

// Commas part typed words only; a member's names are split on blanks and hyphens, and the number
// stays one whole word. Every typed word must start some word of the member, and two typed words
// may match the same member word. For example, "jo sm" finds "Smith-Jones, John". The result holds
// positions in members, in ascending order.
std::vector<int> FindMembers(const std::vector<MemberParts>& members, const QString& typed)
{
    // A hyphen parts words too: "jones" finds "Smith-Jones".
    static const QRegularExpression blanksAndCommas(QStringLiteral("[\\s,-]+"));
    static const QRegularExpression blanks(QStringLiteral("[\\s-]+"));
    const QStringList wanted = Words(typed, blanksAndCommas);
    std::vector<int> found;
    // Text made only of separators gives no words. Without this return, all_of over no words would
    // be true and every member would match.
    if (wanted.isEmpty())
        return found;
    for (size_t m = 0; m < members.size(); ++m) {
        const MemberParts& member = members[m];
        const QStringList words = Words(member.name, blanks) + Words(member.givenName, blanks) +
                                  QStringList{Folded(member.memberNo)};
        const bool all = std::all_of(wanted.begin(), wanted.end(), [&words](const QString& w) {
            return std::any_of(words.begin(), words.end(),
                               [&w](const QString& word) { return word.startsWith(w); });
        });
        if (all)
            found.push_back(static_cast<int>(m));
    }
    return found;
}

QStringList RoleWords(const QString& status)
{
    QStringList words;
    for (const auto& [role, word] : {std::pair{Role::Trainer, QStringLiteral("Trainer")},
                                     std::pair{Role::Assessor, QStringLiteral("Assessor")},
                                     std::pair{Role::SkillsExpert, QStringLiteral("Skills Expert")}}) {
        if (RegisteredFor(status, role))
            words << word;
    }
    return words;
}

MemberDetails ReadMemberDetails(PgConnection& connection, const MemberParts& member)
{
    const PgResultSet result = connection.exec(
        QStringLiteral(R"(SELECT * FROM "Names" WHERE "Member No" = %1 AND coalesce("Name", '') = %2 )"
                       R"(AND coalesce("Given Name", '') = %3 LIMIT 1)")
            .arg(SqlLiteral(member.memberNo), SqlLiteral(member.name), SqlLiteral(member.givenName)));
    MemberDetails details{member, {}, false, std::nullopt};
    // The column is looked up by name because the query selects every column of `Names`, and
    // `Status` may be absent.
    const int status = result.columnIndex(QStringLiteral("Status"));
    // Roles become empty text whenever the column exists, even when no row is found. None is then
    // left only for a table without `Status`.
    if (status >= 0)
        details.roles = QString();
    // A member with no `Names` row any more keeps the parts it was given, no training group, and
    // off leave.
    if (result.rows.empty())
        return details;
    const PgRow& row = result.rows.front();
    const auto text = [&](const QString& column) {
        const int c = result.columnIndex(column);
        // A missing column and a null value both read as empty text.
        return c >= 0 ? row[static_cast<size_t>(c)].value_or(QString()) : QString();
    };
    details.trainingGroup = text(QStringLiteral("Training Group"));
    details.onLeave = !text(QStringLiteral("On Leave")).isEmpty();
    if (status >= 0)
        details.roles = RoleWords(text(QStringLiteral("Status"))).join(QStringLiteral(", "));
    return details;
}

QStringList MemberDetailsParts(const MemberDetails& details, TextForm form)
{
    QStringList parts{QStringLiteral("Member No: ") + InForm(details.member.memberNo, form),
                      QStringLiteral("Training Group: ") + InForm(details.trainingGroup, form),
                      QStringLiteral("On Leave: ") +
                          (details.onLeave ? QStringLiteral("Yes") : QStringLiteral("No"))};
    // An empty `Status` registers the member for nothing: there is no role to name.
    if (details.roles && !details.roles->isEmpty())
        parts << QStringLiteral("Roles: ") + *details.roles;
    return parts;
}

QString MemberDayText(const MemberDay& day)
{
    // A day whose stored text names no real date is shown exactly as stored.
    return day.date.isValid() ? StoredDateToText(day.stored, true, false) : day.stored;
}

std::vector<MonthCounts> CountMonths(const std::vector<MemberDay>& days, const QDate& start, const QDate& end)
{
    std::vector<MonthCounts> months;
    // An invalid date or a start after the end gives no months, so no day is counted.
    if (!start.isValid() || !end.isValid() || start > end)
        return months;
    const QDate first(start.year(), start.month(), 1);
    // Stepping from the first of start's month means the end's own month is always included. For
    // example, 15 Mar to 2 May gives March, April and May.
    for (QDate month = first; month <= end; month = month.addMonths(1))
        months.push_back({month});
    for (const MemberDay& day : days) {
        if (!day.date.isValid())
            continue;
        // The index is the month distance from the first month. For example, a day in April 2023,
        // counted from March 2023, gives 0 × 12 + 4 − 3 = 1, which is April. Days before the start
        // or after the end month fall outside the vector and are skipped.
        const long long at = (day.date.year() - first.year()) * 12LL + day.date.month() - first.month();
        if (at < 0 || at >= static_cast<long long>(months.size()))
            continue;
        MonthCounts& counts = months[static_cast<size_t>(at)];
        switch (day.kind()) {
        case RowKind::Present:
            ++counts.present;
            break;
        case RowKind::Absent:
            ++counts.absent;
            break;
        case RowKind::OnLeave:
            ++counts.onLeave;
            break;
        }
    }
    return months;
}

std::vector<MemberDay> DaysOfMonth(const std::vector<MemberDay>& days, const QDate& month)
{
    std::vector<MemberDay> of;
    std::copy_if(days.begin(), days.end(), std::back_inserter(of), [&month](const MemberDay& day) {
        return day.date.isValid() && day.date.year() == month.year() && day.date.month() == month.month();
    });
    return of;
}

QDate DefaultRecordStart(const QDate& today)
{
    // The range goes back 23 months from the first of the current month. For example, 17 Jun 2024
    // gives 1 Jul 2022, which makes 24 months counting June 2024.
    return QDate(today.year(), today.month(), 1).addMonths(-23);
}

QStringList MemberDayCells(const MemberDay& day)
{
    return {MemberDayText(day), day.group.value_or(QString()), day.venue, day.role, day.competent,
            day.nonScheduled};
}

QString RecordTotalsText(const RecordTotals& totals)
{
    const auto percent = AttendancePercent(totals.present, totals.absent);
    return QStringLiteral("Present %1, absent %2, on leave %3; attendance %4; current run of absences %5")
        .arg(totals.present)
        .arg(totals.absent)
        .arg(totals.onLeave)
        .arg(percent ? QString::number(*percent) + QLatin1Char('%') : QStringLiteral("none"))
        .arg(totals.run);
}

QStringList StandingCells(const RequirementStanding& standing)
{
    // A needed count of zero or less reads as "met".
    return {standing.requirement, QString::number(standing.attended),
            standing.needed > 0 ? QString::number(standing.needed) : QStringLiteral("met"),
            standing.lastAttended.isEmpty() ? QStringLiteral("never")
                                            : StoredDateToText(standing.lastAttended, true, false)};
}

QStringList QualificationCells(const MemberQualification& q)
{
    // An assessed date that names no real day is shown as stored.
    const QString date = StoredDateToDate(q.dateAssessed).isValid()
                             ? StoredDateToText(q.dateAssessed, true, false)
                             : q.dateAssessed;
    return {date, q.qualification, q.attended, q.competent, q.certificateReceived, q.confirmedInRms};
}

// The member's parts come in as a one-row VALUES table aliased n. This lets MemberRowsMatchSql
// test each row against "n." columns, the same way the figures statement tests rows against
// `Names`. The rows are therefore the same ones the report counts.
std::vector<MemberDay> ReadMemberDays(PgConnection& connection, const MemberParts& member, const QDate& start,
                                      const QDate& end)
{
    // The member's rows are picked by the number first, which the index on number and day finds.
    const PgResultSet result = connection.exec(
        QStringLiteral(
            R"(SELECT a."Date", a."Group", a."Venue", a."Role", a."Competent", a."Non Scheduled" )"
            R"(FROM (SELECT * FROM "Attendance" WHERE %1 AND "Member No" = %2) AS a )"
            R"(CROSS JOIN (VALUES (%2::text, %3::text, %4::text)) AS n ("Member No", "Name", "Given Name") )"
            R"(WHERE %5 ORDER BY a."Date" DESC, a."Group", a."Venue")")
            .arg(ReportedRowsSql(start, end), SqlLiteral(member.memberNo), SqlLiteral(member.name),
                 SqlLiteral(member.givenName),
                 MemberRowsMatchSql(QStringLiteral(R"(a."Member No")"),
                                    MemberNameKeySql(QStringLiteral("a.")), QStringLiteral("n."))));
    std::vector<MemberDay> days;
    days.reserve(result.rows.size());
    for (const PgRow& row : result.rows) {
        const QString stored = row[0].value_or(QString());
        // The group stays a PgValue so that kind() can tell a missing group from an empty one.
        days.push_back({stored, StoredDateToDate(stored), row[1], row[2].value_or(QString()),
                        row[3].value_or(QString()), row[4].value_or(QString()), row[5].value_or(QString())});
    }
    return days;
}

std::vector<MemberQualification> ReadMemberQualifications(PgConnection& connection, const MemberParts& member)
{
    // The list's own bounds on the certificate mark, compared as the list compares them.
    const PgResultSet result = connection.exec(
        QStringLiteral(
            R"(SELECT "Date Assessed", "Qualification", "Attended", "Competent", )"
            R"("Certificate Received", "Confirmed in RMS" FROM "Qualifications" )"
            R"(WHERE ("Certificate Received" >= %1) AND ("Certificate Received" <= %2) )"
            R"(AND "Member No" = %3 AND coalesce("Name", '') = %4 AND coalesce("Given Name", '') = %5 )"
            R"(ORDER BY "Date Assessed", "Qualification")")
            .arg(SqlLiteral(ListedCertificateFrom), SqlLiteral(ListedCertificateTo),
                 SqlLiteral(member.memberNo), SqlLiteral(member.name), SqlLiteral(member.givenName)));
    std::vector<MemberQualification> rows;
    rows.reserve(result.rows.size());
    for (const PgRow& row : result.rows) {
        rows.push_back({row[0].value_or(QString()), row[1].value_or(QString()), row[2].value_or(QString()),
                        row[3].value_or(QString()), row[4].value_or(QString()), row[5].value_or(QString())});
    }
    return rows;
}

MemberRecordData ReadMemberRecord(PgConnection& connection, const MemberParts& member, const QDate& start,
                                  const QDate& end)
{
    MemberRecordData record;
    record.start = start;
    record.end = end;
    // All reads run in one snapshot. Inside it, the nested InOneSnapshot of ReadOneMemberFigures
    // sees the open transaction and runs its work directly. The totals therefore match the days
    // listed.
    InOneSnapshot(connection, [&] {
        record.details = ReadMemberDetails(connection, member);
        record.days = ReadMemberDays(connection, member, start, end);
        const MemberFigures figures = ReadOneMemberFigures(connection, start, end, member);
        // The run comes from the figures read, not from the days, so it is counted over the same
        // rows the report counts.
        record.totals = {figures.present, figures.absent, figures.onLeave, figures.run};
        // A database where the table could not be made at start has no requirements to stand by.
        if (TrainingRequirementsTableExists(connection))
            record.standing = ReadMemberStanding(connection, end, member);
        record.qualifications = ReadMemberQualifications(connection, member);
    });
    return record;
}

QByteArray MemberDaysCsv(const MemberRecordData& record)
{
    CsvText csv;
    csv.addRow({QStringLiteral("Date"), QStringLiteral("Group"), QStringLiteral("Venue"),
                QStringLiteral("Role"), QStringLiteral("Competent"), QStringLiteral("Non Scheduled")});
    for (const MemberDay& day : record.days)
        csv.addRow(MemberDayCells(day));
    return csv.bytes();
}

QString MemberDaysCsvName(const MemberRecordData& record)
{
    QString number;
    // Only letters and digits of the number go into the file name. For example, "AB-12/3" becomes
    // "AB123".
    for (const QChar c : record.details.member.memberNo) {
        if (c.isLetterOrNumber())
            number += c;
    }
    // A number with no letters or digits gives no number and no space, so the name starts directly
    // with the dates.
    return QStringLiteral("Member Record %1%2-%3.csv")
        .arg(number.isEmpty() ? QString() : number + QLatin1Char(' '), DateToStoredText(record.start),
             DateToStoredText(record.end));
}

QString WriteMemberDaysCsv(const QString& path, const MemberRecordData& record)
{
    // Failure text is handed back to the caller, not thrown.
    return WriteCsvFile(path, MemberDaysCsv(record), QStringLiteral("The member's days were not exported."));
}
