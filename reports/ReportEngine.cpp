/*
 * Keeps one report document at a time in a single EngineState and draws it through a QPainter
 * scaled so every position is in pixels of ReportResolution. BeginReport opens the document on
 * CurrentTarget (a ReportOutputScope target before the chosen printer). The print routines then
 * move ReportLineY down the page, breaking pages and printing headers as they go, and EndReport
 * draws the notice and finishes the output. A joining target keeps its painter open after
 * EndReport, so the next BeginReport adds pages to the same output and the scope's destructor ends
 * it. Any failure drops the output and throws PrintError.
 */
#include "reports/ReportEngine.h"

#include "data/DrawnText.h"
#include "data/Udf.h"
#include "data/Vendor.h"
#include "reports/FontSubstitutes.h"

#include <QDate>
#include <QFont>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QRect>

#include <algorithm>
#include <memory>

namespace {

// Pixels of ReportResolution: TopLine is the y of a page's first line, and a line only starts
// while ReportLineY is at most the page height less BottomReserve.
constexpr int TopLine = 50;
constexpr int BottomReserve = 100;
// The page number's x is this far left of the right edge; the notice is NoticeLeft from the left
// and NoticeFromBottom above the bottom.
constexpr int HeaderFromRight = 500;
constexpr int NoticeLeft = 2000;
constexpr int NoticeFromBottom = 50;

// Everything the engine keeps between its routines, in one place: the printer last chosen, the
// open document and its page, and the columns the caller fills. The routines' program-wide names
// (ReportLineY, ...) refer to its members.
struct EngineState {
    std::shared_ptr<PrintTarget> printer;
    int pageWidth = 0;
    int pageHeight = 0;
    // The top of the next line; each text line adds LineHeight of the current size.
    int lineY = TopLine;
    // Counted up by PrintPageHeader, reset to 0 by BeginReport, so the first header reads Page:1.
    int pageNumber = 0;
    std::array<QString, ReportColumnCount> columnTexts;
    // In units of fontSize * pageWidth / 700 pixels; a negative value right-aligns the text at its
    // absolute value.
    std::array<int, ReportColumnCount> columnPositions{};
    // Set by ReportOutputScope; while set it wins over printer.
    PrintTarget* outputOverride = nullptr;
    PrintTarget* target = nullptr; // the target of the open (or joined) document
    QPagedPaintDevice* device = nullptr;
    std::unique_ptr<QPainter> painter;
    bool documentOpen = false;
    QString title; // of the open document
    // Passed, after incrementing, to documentDevice, so documents since the last choice or scope
    // are numbered from 1.
    int documentsSinceChoice = 0;
    QStringList filesWritten;
    QString fontName = QStringLiteral("Arial");
    int fontSize = 12;
    int fontStyle = 0;
};

EngineState engine;

EngineState& state()
{
    return engine;
}

} // namespace

// References into engine, so code using the public names and the routines reading state() see the
// same values.
std::shared_ptr<PrintTarget>& ReportPrinter = engine.printer;
int& ReportPageWidth = engine.pageWidth;
int& ReportPageHeight = engine.pageHeight;
int& ReportLineY = engine.lineY;
int& ReportPageNumber = engine.pageNumber;
std::array<QString, ReportColumnCount>& ReportColumnTexts = engine.columnTexts;
std::array<int, ReportColumnCount>& ReportColumnPositions = engine.columnPositions;

namespace {

PrintTarget* CurrentTarget()
{
    return state().outputOverride ? state().outputOverride : ReportPrinter.get();
}

int LineHeight(int size)
{
    // Example: size 12 gives 12 * 600 / 66 ≈ 109.09, rounded by RoundEven to 109.
    return RoundEven(size * static_cast<double>(ReportResolution) / 66.0);
}

void ApplyFont()
{
    EngineState& s = state();
    QFont font(s.fontName);
    // Stored settings are turned into a font every time; with no active painter nothing is set,
    // and BeginReport calls this again once its painter has begun.
    font.setPixelSize(ReportFontPixels(s.fontSize));
    font.setBold(s.fontStyle & FontBold);
    font.setItalic(s.fontStyle & FontItalic);
    font.setUnderline(s.fontStyle & FontUnderline);
    font.setStrikeOut(s.fontStyle & FontStrikeOut);
    if (s.painter && s.painter->isActive())
        s.painter->setFont(font);
}

// Every drawing stays on the printable area, whatever the device would do past its edge.
void ClipToPage()
{
    state().painter->setClipRect(0, 0, ReportPageWidth, ReportPageHeight);
}

// The device's pixels become pixels of ReportResolution, and the page is measured in them. A
// driver may ignore a resolution asked of it, so the painter is scaled to the one it reports.
void UseReportResolution(QPagedPaintDevice& device)
{
    // Example: a device reporting 1200 dpi gives a scale of 2, so a device width of 9600 becomes a
    // page width of 4800.
    const double x = device.logicalDpiX() / static_cast<double>(ReportResolution);
    const double y = device.logicalDpiY() / static_cast<double>(ReportResolution);
    QPainter& painter = *state().painter;
    painter.resetTransform();
    painter.scale(x, y);
    ReportPageWidth = RoundEven(device.width() / x);
    ReportPageHeight = RoundEven(device.height() / y);
}

// Ends the output so that nothing drawn on it reaches its destination.
void DropOutput()
{
    EngineState& s = state();
    // The target is told to abort before the painter ends, so ending the painter does not complete
    // the document; the document is then discarded.
    PrintTarget* target = s.target;
    if (target)
        target->abortDocument();
    if (s.painter && s.painter->isActive())
        s.painter->end();
    if (target)
        target->discardDocument();
    s.painter.reset();
    s.device = nullptr;
    s.target = nullptr;
    s.documentOpen = false;
}

QString NotPrinted()
{
    return QStringLiteral("\"%1\" was not printed.").arg(state().title);
}

// Why a document did not reach target: what went wrong with it, with the system's reason when
// the target knows one. A file could only have failed to be written.
QString Why(const PrintTarget* target, const QString& printerFailure)
{
    const QString file = target->documentFile();
    const QString reason = target->documentFailure();
    if (file.isEmpty())
        return reason.isEmpty() ? printerFailure : printerFailure + QLatin1Char('\n') + reason;
    return reason.isEmpty() ? QStringLiteral("The file \"%1\" could not be written.").arg(file)
                            : QStringLiteral("The file \"%1\" could not be written:\n%2").arg(file, reason);
}

[[noreturn]] void Abandon(const QString& printerFailure)
{
    // The target is read before DropOutput sets it to null, since Why needs it afterwards.
    const QString notPrinted = NotPrinted();
    PrintTarget* target = state().target;
    DropOutput();
    throw PrintError(notPrinted, Why(target, printerFailure));
}

void RequireDocument()
{
    if (!state().documentOpen)
        throw PrintError("No document is open for printing.");
}

void StartNewPage()
{
    // A failed page break drops the whole document and throws.
    if (!state().device->newPage())
        Abandon(QStringLiteral("The printer could not start a new page."));
    ClipToPage();
}

// drawn is the text as it is drawn (data/DrawnText.h).
void DrawTextTopLeft(int x, int y, const QString& drawn)
{
    // Empty text draws nothing.
    if (drawn.isEmpty())
        return;
    QPainter& painter = *state().painter;
    // drawText places the baseline at y, so the ascent is added to put the text's top at y.
    painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), drawn);
}

void PrintDrawnText(const QString& drawn)
{
    RequireDocument();
    // ReportLineY equals TopLine only before anything is printed, so the first page gets a header;
    // a page started below gets none, because this check has already been made.
    if (ReportLineY == TopLine)
        PrintPageHeader();
    if (ReportLineY > ReportPageHeight - BottomReserve) {
        StartNewPage();
        // The line goes at the very top, above where a header's line would end.
        ReportLineY = TopLine;
    }
    DrawTextTopLeft(0, ReportLineY, drawn);
    ReportLineY += LineHeight(state().fontSize);
}

} // namespace

// The message is the two parts on separate lines; m_why keeps the second part alone.
PrintError::PrintError(const QString& notPrinted, const QString& why)
    : std::runtime_error((notPrinted + QLatin1Char('\n') + why).toStdString()), m_why(why)
{
}

bool ChoosePrinter()
{
    std::shared_ptr<PrintTarget> chosen = Operator::current().choosePrinter();
    if (!chosen)
        return false;
    ReportPrinter = std::move(chosen);
    // A new choice restarts the document numbering and the list of written files.
    state().documentsSinceChoice = 0;
    state().filesWritten.clear();
    return true;
}

void BeginReport(const QString& orientation, const QString& text)
{
    EngineState& s = state();
    InstallFontSubstitutes();
    PrintTarget* target = CurrentTarget();
    if (!target)
        throw PrintError("No printer has been chosen.");
    // A document left open by a command that failed half-way never reaches the printer.
    if (s.documentOpen)
        DropOutput();
    // Joining needs the painter left active by EndReport on this same target; it is tested after
    // any half-written document was dropped, since DropOutput resets the painter.
    const bool joined = target->joinsDocuments() && s.painter && s.painter->isActive() && s.target == target;
    s.documentOpen = false;

    ReportLineY = TopLine;
    s.fontName = QStringLiteral("Arial");
    s.title = text;
    // The count goes up even when no device is returned.
    QPagedPaintDevice* device = target->documentDevice(text, ++s.documentsSinceChoice);
    if (!device)
        throw PrintError(NotPrinted(), Why(target, QStringLiteral("The printer is not available.")));
    // Set before the painter begins or, when joining, before the next page is started.
    if (orientation == QLatin1String("P"))
        device->setPageOrientation(QPageLayout::Portrait);
    else if (orientation == QLatin1String("L"))
        device->setPageOrientation(QPageLayout::Landscape);

    s.target = target;
    s.device = device;
    if (joined) {
        s.documentOpen = true;
        // A joined document goes on the open output, starting on a fresh page.
        StartNewPage();
    } else {
        s.painter = std::make_unique<QPainter>();
        // When begin fails, the engine goes back to having no output before throwing.
        if (!s.painter->begin(device)) {
            s.painter.reset();
            target->discardDocument();
            s.device = nullptr;
            s.target = nullptr;
            throw PrintError(NotPrinted(), Why(target, QStringLiteral("The printer could not be opened.")));
        }
        s.documentOpen = true;
    }
    // Every line reads left to right, whatever letters it starts with.
    s.painter->setLayoutDirection(Qt::LeftToRight);
    UseReportResolution(*device);
    ClipToPage();
    // Each document starts at 12 points, Arial, page number 0; the style stays as last set.
    s.fontSize = 12;
    ApplyFont();
    ReportPageNumber = 0;
}

void SetPrinterFont(const QString& name, int size, int style)
{
    EngineState& s = state();
    if (size != 0)
        s.fontSize = size;
    // Example: SetPrinterFont("", 0, FontBold) keeps name and size and only makes the text bold.
    if (!name.isEmpty())
        s.fontName = name;
    s.fontStyle = style;
    ApplyFont();
}

void PrintLine(const QString& text)
{
    PrintDrawnText(DrawnText(text));
}

void PrintDrawnLine(const QString& drawn)
{
    PrintDrawnText(drawn);
}

void PrintColumns(int count)
{
    RequireDocument();
    // Unlike PrintLine, a page this starts gets a header; ReportLineY is then put back to TopLine,
    // so the first row shares its height with the page number.
    if (ReportLineY > ReportPageHeight - BottomReserve) {
        StartNewPage();
        PrintPageHeader();
        ReportLineY = TopLine;
    }
    // Example: size 10 on a page 6000 wide gives a unit of about 85.7, so position 34 lands near x
    // 2914.
    const double unit = state().fontSize * static_cast<double>(ReportPageWidth) / 700.0;
    const QFontMetrics metrics = state().painter->fontMetrics();
    for (int k = 0; k < count && k < ReportColumnCount; ++k) {
        const int p = ReportColumnPositions[k];
        const QString t = DrawnText(ReportColumnTexts[k]);
        // For p = -51 the text ends at about 51 units: its width is subtracted from that x.
        const int x = p >= 0 ? RoundEven(unit * p) : RoundEven(unit * -p - metrics.horizontalAdvance(t));
        DrawTextTopLeft(x, ReportLineY, t);
    }
    ReportLineY += LineHeight(state().fontSize);
}

void PrintColumns(const QStringList& texts, const std::vector<int>& positions)
{
    // Only as many columns as positions holds; missing texts are empty through value().
    const int count = static_cast<int>(std::min<size_t>(positions.size(), ReportColumnCount));
    for (int k = 0; k < count; ++k) {
        ReportColumnTexts[k] = texts.value(k);
        ReportColumnPositions[k] = positions[static_cast<size_t>(k)];
    }
    PrintColumns(count);
}

void PrintPageHeader()
{
    RequireDocument();
    EngineState& s = state();
    // The page number is drawn in 8-point Arial and the caller's font is restored after it; the
    // next line starts at 50 + LineHeight(8) = 50 + 73 = 123.
    ++ReportPageNumber;
    ReportLineY = TopLine;
    const QString name = s.fontName;
    const int size = s.fontSize;
    const int style = s.fontStyle;
    s.fontName = QStringLiteral("Arial");
    s.fontSize = 8;
    s.fontStyle = 0;
    ApplyFont();
    DrawTextTopLeft(ReportPageWidth - HeaderFromRight, TopLine,
                    QStringLiteral("Page:%1").arg(ReportPageNumber));
    ReportLineY = TopLine + LineHeight(8);
    s.fontName = name;
    s.fontSize = size;
    s.fontStyle = style;
    ApplyFont();
}

void DrawBox(double top, double left, double bottom, double right, double penWidth)
{
    RequireDocument();
    QPainter& painter = *state().painter;
    // Example: a width of 6000 gives 60 pixels per percent, so left = 10 puts the box's left edge
    // at x 600.
    const double w = ReportPageWidth / 100.0;
    const double h = ReportPageHeight / 100.0;
    const int x1 = RoundEven(w * left);
    const int y1 = RoundEven(h * top);
    const int x2 = RoundEven(w * right);
    const int y2 = RoundEven(h * bottom);
    QPen pen(Qt::black);
    pen.setWidth(RoundEven(penWidth));
    pen.setJoinStyle(Qt::MiterJoin);
    // save and restore keep the box's pen and empty brush from reaching later text.
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(QPolygon({QPoint(x1, y1), QPoint(x2, y1), QPoint(x2, y2), QPoint(x1, y2)}));
    painter.restore();
}

void PrintTextAt(int x, int y, const QString& text)
{
    PrintDrawnTextAt(x, y, DrawnText(text));
}

void PrintDrawnTextAt(int x, int y, const QString& drawn)
{
    RequireDocument();
    DrawTextTopLeft(x, y, drawn);
}

void PrintDrawing(int height, const std::function<void(QPainter& painter, const QRect& area)>& draw)
{
    RequireDocument();
    // The new page's header leaves ReportLineY below the page number, where the drawing then goes.
    if (ReportLineY + height > ReportPageHeight - BottomReserve) {
        StartNewPage();
        PrintPageHeader();
    }
    const QRect area(0, ReportLineY, ReportPageWidth, height);
    QPainter& painter = *state().painter;
    painter.save();
    // Clipped to area within the page; restore brings back the page clip.
    painter.setClipRect(area.intersected(QRect(0, 0, ReportPageWidth, ReportPageHeight)));
    draw(painter, area);
    painter.restore();
    ReportLineY += height;
}

int ReportLinesLeft()
{
    const int room = ReportPageHeight - BottomReserve - ReportLineY;
    return room < 0 ? 0 : room / LineHeight(state().fontSize) + 1;
}

int ReportFontPixels(int size)
{
    // Example: 12 points give 12 * 600 / 72 = 100 pixels.
    return RoundEven(size * static_cast<double>(ReportResolution) / 72.0);
}

QString VendorNoticeText()
{
    return QStringLiteral("Kavenor \u00A9 %1 %2 %3")
        .arg(QDate::currentDate().year())
        .arg(VendorCompanyName(), VendorWebAddress());
}

void EndReport()
{
    RequireDocument();
    EngineState& s = state();
    // A 6-point notice at a fixed place near the bottom of the last page, whatever ReportLineY is.
    s.fontSize = 6;
    ApplyFont();
    DrawTextTopLeft(NoticeLeft, ReportPageHeight - NoticeFromBottom, VendorNoticeText());

    PrintTarget* target = s.target;
    // A joining target keeps its painter active for the next BeginReport; ReportOutputScope's
    // destructor ends it.
    if (target->joinsDocuments()) {
        s.documentOpen = false;
        return;
    }
    // The file name is taken before the painter ends and the state is cleared.
    const QString file = target->documentFile();
    const bool ended = s.painter->end();
    s.painter.reset();
    s.device = nullptr;
    s.target = nullptr;
    s.documentOpen = false;
    // If the painter cannot end or the target cannot complete, the document is discarded and a
    // PrintError is thrown; the state is already cleared.
    if (!ended || !target->documentDone()) {
        target->discardDocument();
        throw PrintError(NotPrinted(),
                         Why(target, QStringLiteral("The printer could not finish the document.")));
    }
    if (!file.isEmpty())
        s.filesWritten << file;
}

QStringList ReportFilesWritten()
{
    return state().filesWritten;
}

ReportOutputScope::ReportOutputScope(PrintTarget& target)
    : m_previous(state().outputOverride), m_previousCount(state().documentsSinceChoice)
{
    state().outputOverride = &target;
    state().documentsSinceChoice = 0;
}

ReportOutputScope::~ReportOutputScope()
{
    EngineState& s = state();
    // Only an output opened on this scope's target is ended here.
    if (s.target && s.target == s.outputOverride) {
        // A joined output ends with its scope; a document some failure left open is dropped.
        if (s.documentOpen) {
            DropOutput();
        } else {
            s.painter->end();
            s.painter.reset();
            s.device = nullptr;
            s.target = nullptr;
        }
    }
    s.outputOverride = m_previous;
    s.documentsSinceChoice = m_previousCount;
}

void ResetReportEngine()
{
    EngineState& s = state();
    // The painter is ended before the assignment destroys it.
    if (s.painter && s.painter->isActive())
        s.painter->end();
    s = EngineState();
}
