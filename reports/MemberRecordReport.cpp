/*
 * Prints a member's record as one portrait document: the title, the details joined on one line,
 * the range, the totals and the chart, then three table sections. The rows for each section are
 * built here by the cell helpers and passed to PrintSection. PrintSection prints the section
 * heading, then either the column headings and rows or the single "none" line. Each section sets
 * its own fonts, so none depends on the font the previous one left.
 */
#include "reports/MemberRecordReport.h"

#include "attendance/MemberRecord.h"
#include "reports/PrintSchedule.h"
#include "reports/ReportEngine.h"

namespace {

const QString Arial = QStringLiteral("Arial");

// A section: a blank line, its heading, the headings of its columns in bold, then its rows; the
// text none alone when it has no row.
void PrintSection(const QString& heading, const QStringList& columns, const std::vector<int>& positions,
                  const std::vector<QStringList>& rows, const QString& none)
{
    // The blank line is printed in the 10-point body font, whatever font the previous section
    // ended with.
    SetPrinterFont(Arial, 10, 0);
    PrintLine(QString());
    SetPrinterFont(Arial, 12, FontBold);
    PrintLine(heading);
    // With no rows, only the heading and the none text are printed; the column headings are left
    // out.
    if (rows.empty()) {
        SetPrinterFont(Arial, 10, 0);
        PrintLine(none);
        return;
    }
    SetPrinterFont(Arial, 10, FontBold);
    PrintColumns(columns, positions);
    SetPrinterFont(Arial, 10, 0);
    for (const QStringList& row : rows)
        PrintColumns(row, positions);
}

} // namespace

QString MemberRecordTitle(const MemberParts& member)
{
    return QStringLiteral("Member Record: ") + member.name + QStringLiteral(", ") + member.givenName;
}

void PrintMemberRecordDocument(const MemberRecordData& record, const PrintedChart& chart)
{
    const MemberDetails& details = record.details;
    const QString title = MemberRecordTitle(details.member);
    BeginReport(QStringLiteral("P"), title);
    SetPrinterFont(Arial, 14, FontBold | FontUnderline);
    PrintLine(title);
    SetPrinterFont(Arial, 10, 0);
    PrintLine(MemberDetailsParts(details).join(QStringLiteral("    ")));
    PrintLine(QStringLiteral("From ") + PrintedDate(record.start) + QStringLiteral(" to ") +
              PrintedDate(record.end));
    PrintLine(RecordTotalsText(record.totals));
    PrintLine(QString());
    PrintChart(chart);

    std::vector<QStringList> standing;
    for (const RequirementStanding& s : record.standing)
        standing.push_back(StandingCells(s));
    // Requirement starts at column 0, Attended and Needed are right-aligned to end at columns 44
    // and 52, and Last starts at column 54.
    PrintSection(QStringLiteral("Training requirements on ") + PrintedDate(record.end),
                 {QStringLiteral("Requirement"), QStringLiteral("Attended"), QStringLiteral("Needed"),
                  QStringLiteral("Last")},
                 {0, -44, -52, 54}, standing, QStringLiteral("No training requirement applies."));

    std::vector<QStringList> qualifications;
    for (const MemberQualification& q : record.qualifications)
        qualifications.push_back(QualificationCells(q));
    // All six positions are positive, so every qualification column starts at its position.
    PrintSection(
        QStringLiteral("Qualifications"),
        {QStringLiteral("Date of Course"), QStringLiteral("Qualification"), QStringLiteral("Attended"),
         QStringLiteral("Competent"), QStringLiteral("Certificate"), QStringLiteral("Confirmed")},
        {0, 11, 35, 42, 50, 59}, qualifications, QStringLiteral("No qualification is being tracked."));

    std::vector<QStringList> days;
    days.reserve(record.days.size());
    for (const MemberDay& day : record.days)
        days.push_back(MemberDayCells(day));
    PrintSection(QStringLiteral("Training days"),
                 {QStringLiteral("Date"), QStringLiteral("Group"), QStringLiteral("Venue"),
                  QStringLiteral("Role"), QStringLiteral("Competent"), QStringLiteral("Non Scheduled")},
                 {0, 11, 30, 45, 49, 57}, days, QStringLiteral("No training days in the range."));
    EndReport();
}
