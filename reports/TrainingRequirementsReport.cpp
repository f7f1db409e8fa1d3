#include "reports/TrainingRequirementsReport.h"

#include "attendance/TrainingRequirements.h"
#include "data/DrawnText.h"
#include "data/Udf.h"
#include "reports/PrintSchedule.h"
#include "reports/ReportEngine.h"

#include <QFontMetricsF>

namespace {

constexpr int BodySize = 10;

// Column positions in units of the engine (a seventieth of the page width at the body size); a
// negative position right-aligns the column's text there.
constexpr int MemberAt = 1;
constexpr int NumberAt = 34;
constexpr int AttendedAt = -51;
constexpr int NeededAt = -60;
constexpr int LastAttendedAt = 62;
constexpr int LineEnd = 70;

const QString Arial = QStringLiteral("Arial");

// The report font as the engine draws it.
QFont ReportFont(int style)
{
    QFont font(Arial);
    font.setPixelSize(ReportFontPixels(BodySize));
    font.setBold(style & FontBold);
    font.setItalic(style & FontItalic);
    return font;
}

int UnitsToPixels(int units)
{
    return RoundEven(units * BodySize * static_cast<double>(ReportPageWidth) / 700.0);
}

// A new page unless the next lines fit on this one. The document starts its pages itself, with an
// empty line beside the page number: a page PrintLine starts has no number, and on one
// PrintColumns starts the first line shares its height with the number, at the right edge where
// the last column stands. True when a page was started.
bool KeepTogether(int lines)
{
    if (ReportLinesLeft() >= lines)
        return false;
    while (ReportLinesLeft() > 0)
        PrintColumns(0);
    PrintColumns(0);
    return true;
}

void PrintLines(const QStringList& lines, int style)
{
    SetPrinterFont(Arial, BodySize, style);
    for (const QString& line : lines)
        PrintLine(line);
}

// A text as wide as the page, broken over as many lines as it needs, measured as it is drawn.
QStringList PageLines(const QString& text, int style)
{
    return FitToWidth(VisibleText(text), ReportFont(style), UnitsToPixels(LineEnd));
}

// One member's row; the rest of a member too long for its column stays in that column, on the lines
// below.
void PrintRow(const QStringList& member, const QString& number, const QString& attended,
              const QString& needed, const QString& last)
{
    ReportColumnPositions[0] = MemberAt;
    ReportColumnPositions[1] = NumberAt;
    ReportColumnPositions[2] = AttendedAt;
    ReportColumnPositions[3] = NeededAt;
    ReportColumnPositions[4] = LastAttendedAt;
    ReportColumnTexts[0] = member.value(0);
    ReportColumnTexts[1] = number;
    ReportColumnTexts[2] = attended;
    ReportColumnTexts[3] = needed;
    ReportColumnTexts[4] = last;
    PrintColumns(5);
    for (qsizetype line = 1; line < member.size(); ++line) {
        ReportColumnTexts[0] = member[line];
        PrintColumns(1);
    }
}

void PrintHeadings()
{
    SetPrinterFont(Arial, BodySize, FontItalic);
    PrintRow({QStringLiteral("Member")}, QStringLiteral("Number"), QStringLiteral("Attended"),
             QStringLiteral("Still Needed"), QStringLiteral("Last Attended"));
    SetPrinterFont(Arial, BodySize, 0);
}

qsizetype CodePointsOf(const QString& text, qsizetype at)
{
    return at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate() ? 2 : 1;
}

} // namespace

QString TrainingRequirementsTitle(const QDate& date)
{
    return QStringLiteral("Training Requirements at ") + PrintedDate(date);
}

QStringList FitToWidth(const QString& text, const QFont& font, int width)
{
    const QFontMetricsF metrics(font);
    const auto fits = [&](const QString& line) {
        return metrics.horizontalAdvance(line) <= width;
    };
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (fits(joined)) {
            line = joined;
            continue;
        }
        if (!line.isEmpty())
            lines << line;
        line.clear();
        // A word wider than the line is broken where it must be, never between a surrogate pair.
        for (qsizetype at = 0; at < word.size();) {
            const qsizetype step = CodePointsOf(word, at);
            const QString longer = line + word.mid(at, step);
            if (!line.isEmpty() && !fits(longer)) {
                lines << line;
                line.clear();
                continue;
            }
            line = longer;
            at += step;
        }
    }
    lines << line;
    return lines;
}

void PrintTrainingRequirements(const RequirementsView& view)
{
    const QString title = TrainingRequirementsTitle(view.date);
    BeginReport(QStringLiteral("L"), title);
    SetPrinterFont(Arial, 14, FontBold | FontUnderline);
    PrintLine(title);
    SetPrinterFont(Arial, BodySize, 0);
    PrintLine(view.includeOnLeave ? QStringLiteral("Members on leave are included.")
                                  : QStringLiteral("Members on leave are left out."));
    if (view.requirements.empty())
        PrintLine(QStringLiteral("No training requirements have been set up."));

    const int memberWidth = UnitsToPixels(NumberAt - MemberAt - 1);
    const QFont body = ReportFont(0);
    size_t next = 0;
    for (size_t k = 0; k < view.requirements.size(); ++k) {
        const auto listed = [&] {
            return next < view.shortfalls.size() && view.shortfalls[next].requirement == static_cast<int>(k);
        };
        // The summary, and the headings with a first member when there is one, on one page.
        const QStringList summary =
            PageLines(RequirementSummaryText(view.requirements[k], view.summaries[k]), FontBold);
        if (!KeepTogether(1 + static_cast<int>(summary.size()) + (listed() ? 2 : 0)))
            PrintLine(QString());
        PrintLines(summary, FontBold);
        if (listed())
            PrintHeadings();
        // A list that goes on over a page says again whose it is and what its columns hold.
        const QStringList continued =
            PageLines(RequirementText(view.requirements[k]) + QStringLiteral(" (continued)"), FontBold);
        for (; listed(); ++next) {
            const RequirementShortfall& member = view.shortfalls[next];
            const QStringList memberLines =
                FitToWidth(VisibleText(ShortfallMemberText(member)), body, memberWidth);
            if (KeepTogether(static_cast<int>(memberLines.size()))) {
                PrintLines(continued, FontBold);
                PrintHeadings();
            }
            PrintRow(memberLines, member.memberNo, QString::number(member.attended),
                     QString::number(member.needed), LastAttendedText(member.lastAttended));
        }
    }
    EndReport();
}
