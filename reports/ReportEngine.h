#pragma once
// The printed report engine: one document at a time on the printer the operator chose, with
// the current line, page breaks, page headers, columns, boxes and the closing vendor notice.
// Every document is drawn in a coordinate system of ReportResolution dots per inch, whatever the
// device reports: positions are in its pixels from the top-left of the printable area, and font
// sizes, given in points, become pixel sizes of that system. The same drawing goes to a printer
// of any resolution, a PDF file or a preview.

#include "data/Operator.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QPainter;
class QRect;

// A document that could not be opened, continued or finished; it has been abandoned. The text
// says what was not printed on its first line and why on the lines after it.
class PrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    PrintError(const QString& notPrinted, const QString& why);
    // The lines after the first; empty for an error that does not tell them apart.
    QString why() const { return m_why; }

private:
    QString m_why;
};

// The pixels per inch of the coordinate system every page is laid out in.
inline constexpr int ReportResolution = 600;
inline constexpr int ReportColumnCount = 50;
// Font style bits of SetPrinterFont.
inline constexpr int FontBold = 1;
inline constexpr int FontItalic = 2;
inline constexpr int FontUnderline = 4;
inline constexpr int FontStrikeOut = 8;

// The engine's state, kept in one object of the engine; these names refer to its parts.
// The printer last chosen; it stays for the rest of the run.
extern std::shared_ptr<PrintTarget>& ReportPrinter;
// The printable area in pixels of ReportResolution.
extern int& ReportPageWidth;
extern int& ReportPageHeight;
extern int& ReportLineY;
extern int& ReportPageNumber;
extern std::array<QString, ReportColumnCount>& ReportColumnTexts;
extern std::array<int, ReportColumnCount>& ReportColumnPositions;

// The operator's printer choice; false (and nothing changed) when cancelled.
bool ChoosePrinter();
// Opens a document on the chosen printer: "P" portrait, "L" landscape, any other code leaves
// the orientation as it is; text names the document.
void BeginReport(const QString& orientation, const QString& text);
// A size of 0 and an empty name leave those as they are; the style is always set.
void SetPrinterFont(const QString& name, int size, int style);
// Every text the engine is given is stored text, or words made of it, and is drawn so that it
// cannot disguise other text (data/DrawnText.h); PrintDrawnLine and PrintDrawnTextAt take a text
// already in that form.
void PrintLine(const QString& text);
void PrintDrawnLine(const QString& drawn);
// One line from the first count column texts and positions.
void PrintColumns(int count);
// One line of columns from texts and positions given together (as many as positions holds).
void PrintColumns(const QStringList& texts, const std::vector<int>& positions);
void PrintPageHeader();
// Edges in percent of the printable width and height, pen width in pixels.
void DrawBox(double top, double left, double bottom, double right, double penWidth);
// Text in the current font with its top-left corner at (x, y), for pages laid out by hand.
void PrintTextAt(int x, int y, const QString& text);
void PrintDrawnTextAt(int x, int y, const QString& drawn);
// A drawing of the full printable width and the given height at the current line, the line
// moving below it; one that does not fit on the page goes to the top of a new page, below its
// header. draw paints in the report's coordinates into area, outside which nothing shows.
void PrintDrawing(int height, const std::function<void(QPainter& painter, const QRect& area)>& draw);
// The vendor notice, and the document goes to its destination.
void EndReport();

// Lines of the current font that still fit on the page before PrintLine and PrintColumns start a
// new one; 0 when the next line starts a new page.
int ReportLinesLeft();

// The notice EndReport prints.
QString VendorNoticeText();
// The pixel size, in the report's coordinate system, of a font of size points.
int ReportFontPixels(int size);
// Files written since the printer was chosen, in order.
QStringList ReportFilesWritten();

// For its scope every document goes to target instead of the chosen printer (a preview),
// numbered from 1. A target that joins documents gets one output for all of them, ended with
// the scope.
class ReportOutputScope {
public:
    explicit ReportOutputScope(PrintTarget& target);
    ~ReportOutputScope();
    ReportOutputScope(const ReportOutputScope&) = delete;
    ReportOutputScope& operator=(const ReportOutputScope&) = delete;

private:
    PrintTarget* m_previous;
    int m_previousCount;
};

// Back to the state at program start (tests): no printer, no document.
void ResetReportEngine();
