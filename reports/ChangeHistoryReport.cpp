/*
 * Prints the change history and a one-page record check, and exports the history as CSV.
 * FitToWidth breaks text into page-wide lines using a QFont built to match the printer font. Each
 * line then goes through KeepTogether, which pads the page with empty rows so the text moves onto
 * a new, numbered page when too few lines remain. The same padding keeps each entry heading with
 * the first lines of its change. The CSV writes the undrawn fields with local times and passes the
 * bytes to WriteCsvFile.
 */
#include "reports/ChangeHistoryReport.h"

#include "data/CsvFile.h"
#include "data/DrawnText.h"
#include "data/Udf.h"
#include "reports/ReportEngine.h"
#include "reports/TrainingRequirementsReport.h"

#include <QDateTime>
#include <QFont>

namespace {

const QString Arial = QStringLiteral("Arial");
// A face whose digits and letters all have one width, so that a hash copied from paper lines up.
const QString Monospace = QStringLiteral("DejaVu Sans Mono");
constexpr int BodySize = 9;

// Gives the font the printer font's pixel size so FitToWidth measures text as it will be drawn.
// Only bold is carried over from style.
QFont ReportFont(const QString& name, int size, int style)
{
    QFont font(name);
    font.setPixelSize(ReportFontPixels(size));
    font.setBold(style & FontBold);
    return font;
}

// text, as it is drawn, broken into lines as wide as the page.
QStringList PageLines(const QString& text, int size, int style)
{
    return FitToWidth(text, ReportFont(Arial, size, style), ReportPageWidth);
}

// Divides the room left below ReportLineY, less a 100-unit bottom margin, by the line height for
// size, then adds one for the current line. For example, room 1000 at resolution 600 and size 9:
// 9·600/66 ≈ 81.8, which RoundEven makes 82; 1000/82 = 12, plus 1 gives 13. Negative room gives 0.
int LinesLeft(int size)
{
    const int room = ReportPageHeight - 100 - ReportLineY;
    return room < 0 ? 0 : room / RoundEven(size * static_cast<double>(ReportResolution) / 66.0) + 1;
}

// A new page, numbered, unless lines more lines of size fit on this one.
void KeepTogether(int lines, int size)
{
    if (LinesLeft(size) >= lines)
        return;
    // Fills the rest of the page with empty rows, and then one more row, which goes past the end
    // onto the next page.
    while (LinesLeft(size) > 0)
        PrintColumns(0);
    PrintColumns(0);
}

// Lines in the current font of size, each already as it is drawn; every page they go on to is
// started here, so it is numbered.
void PrintLines(const QStringList& lines, int size)
{
    for (const QString& line : lines) {
        KeepTogether(1, size);
        PrintDrawnLine(line);
    }
}

// The entry's heading as it is drawn.
QString EntryHeading(const HistoryLine& line)
{
    // The entry number is filled by its own arg call because it is a number, not a string.
    return QStringLiteral("%1   %2   %3   entry %4")
        .arg(LocalTimeText(line.when), line.drawnOperator, DrawnText(line.table))
        .arg(line.entry);
}

} // namespace

QString ChangeHistoryTitle()
{
    return QStringLiteral("Change History");
}

void PrintChangeHistory(const QStringList& choice, const std::vector<HistoryLine>& lines,
                        const QDateTime& printed)
{
    const QString title = ChangeHistoryTitle();
    BeginReport(QStringLiteral("P"), title);
    SetPrinterFont(Arial, 14, FontBold | FontUnderline);
    PrintLine(title);
    SetPrinterFont(Arial, 10, 0);
    for (const QString& line : choice)
        PrintLines(PageLines(DrawnText(line), 10, 0), 10);
    PrintLine(QStringLiteral("Printed ") + LocalTimeText(printed) + QStringLiteral(", newest first"));
    if (lines.empty())
        PrintLine(QStringLiteral("No change was recorded."));
    for (const HistoryLine& line : lines) {
        const QStringList heading = PageLines(EntryHeading(line), BodySize, FontBold);
        const QStringList change = PageLines(line.drawnChange, BodySize, 0);
        // An entry's heading never stands alone at the foot of a page.
        SetPrinterFont(Arial, BodySize, 0);
        // Asks for room for the blank line, the whole heading and at most two change lines. A
        // one-line heading with a five-line change needs 1 + 1 + 2 = 4 lines.
        KeepTogether(1 + static_cast<int>(heading.size()) + std::min<int>(2, static_cast<int>(change.size())),
                     BodySize);
        PrintLine(QString());
        SetPrinterFont(Arial, BodySize, FontBold);
        PrintLines(heading, BodySize);
        SetPrinterFont(Arial, BodySize, 0);
        PrintLines(change, BodySize);
    }
    EndReport();
}

QString RecordCheckTitle()
{
    return QStringLiteral("Change History Record Check");
}

void PrintRecordCheck(const RecordCheck& record)
{
    const QString title = RecordCheckTitle();
    BeginReport(QStringLiteral("P"), title);
    SetPrinterFont(Arial, 16, FontBold);
    PrintLine(title);
    PrintLine(QString());
    SetPrinterFont(Arial, 11, 0);
    // The last line from RecordCheckLines is not printed; the hash follows in larger monospace
    // lines.
    QStringList lines = RecordCheckLines(record);
    lines.removeLast();
    for (const QString& line : lines)
        PrintLine(line);
    PrintLine(QStringLiteral("Newest hash:"));
    SetPrinterFont(Monospace, 14, FontBold);
    // Each line holds 32 characters as two groups of 16 separated by a space, so a 64-character
    // hash prints on two lines. A length that is not a multiple of 32 leaves a shorter last line.
    for (int at = 0; at < record.newestHash.size(); at += 32)
        PrintLine(record.newestHash.mid(at, 16) + QLatin1Char(' ') + record.newestHash.mid(at + 16, 16));
    SetPrinterFont(Arial, 11, 0);
    PrintLine(QString());
    PrintLines(
        PageLines(
            QStringLiteral(
                "Keep this page apart from the database. To show later that the change history up to entry "
                "%1 has not been changed and that no entry has been removed from its end, open Report, "
                "Change "
                "History: Check History must find every entry intact, and entry %1 must still carry the hash "
                "above (Compare Record Check does this for an exported record check).")
                .arg(record.entries),
            11, 0),
        11);
    EndReport();
}

QByteArray ChangeHistoryCsv(const std::vector<HistoryLine>& lines)
{
    CsvText csv;
    csv.addRow({QStringLiteral("Entry"), QStringLiteral("When (local time)"), QStringLiteral("Operator"),
                QStringLiteral("Database Login"), QStringLiteral("Table"), QStringLiteral("Change"),
                QStringLiteral("Hash")});
    for (const HistoryLine& line : lines) {
        // Times are converted to local time in a fixed format that sorts as text. The fields are
        // written as stored, not drawn.
        csv.addRow({QString::number(line.entry),
                    line.when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                    line.operatorText, line.login, line.table, line.change, line.hash});
    }
    return csv.bytes();
}

QString ChangeHistoryCsvName(const QDate& date)
{
    return QStringLiteral("Change History %1.csv").arg(date.toString(QStringLiteral("yyyyMMdd")));
}

QString WriteChangeHistoryCsv(const QString& path, const std::vector<HistoryLine>& lines)
{
    return WriteCsvFile(path, ChangeHistoryCsv(lines),
                        QStringLiteral("The change history was not exported."));
}
