#pragma once
// Print targets for tests, given to the report engine in place of the operator's printer: a
// recording paint device (600 dpi unless told otherwise) that keeps every text and outline with
// its position in device pixels, the clip and the font it was drawn with, and PDF files.

#include "data/Operator.h"
#include "reports/PdfFile.h"

#include <QFont>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPointF>
#include <QPolygon>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QStringList>

class QWidget;

#include <functional>
#include <memory>
#include <vector>

// Positions, pen widths and clips in device pixels; the font as the painter had it.
struct RecordedText {
    int page = 0; // from 0
    QString text;
    QPointF baseline;
    QFont font;
    QRect clip; // null when drawn without a clip
};

struct RecordedOutline {
    int page = 0;
    QPolygon points;
    int penWidth = 0;
    QRect clip;
};

class RecordingPaintEngine;

// A paged device of a fixed size in pixels (portrait width x height; landscape swaps them)
// that reports dpi dots per inch.
// Qt keeps the page layout of a paged device in a part only its own devices fill; this one
// keeps its own orientation and answers every call that would reach that part.
class RecordingPaintDevice : public QPagedPaintDevice {
public:
    RecordingPaintDevice(int width, int height, int dpi = 600);
    ~RecordingPaintDevice() override;

    QPaintEngine* paintEngine() const override;
    bool newPage() override;
    bool setPageLayout(const QPageLayout& layout) override;
    bool setPageSize(const QPageSize& size) override;
    bool setPageOrientation(QPageLayout::Orientation orientation) override;
    bool setPageMargins(const QMarginsF& margins, QPageLayout::Unit units) override;
    void setPageRanges(const QPageRanges& ranges) override;

    QPageLayout::Orientation orientation() const { return m_orientation; }
    int pages() const { return m_page + 1; }
    int pageOf() const { return m_page; }

    std::vector<RecordedText> texts;
    std::vector<RecordedOutline> outlines;
    // Failures to act out.
    bool refuseBegin = false;
    bool refuseNewPage = false;
    bool refuseEnd = false;
    bool ended = false;

    // The texts drawn on page, in order.
    QStringList textsOn(int page) const;
    // The first text exactly equal to text; nullptr when none.
    const RecordedText* find(const QString& text) const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    friend class RecordingPaintEngine;
    int m_width;
    int m_height;
    int m_dpi;
    int m_page = 0;
    QPageLayout::Orientation m_orientation = QPageLayout::Portrait;
    std::unique_ptr<RecordingPaintEngine> m_engine;
};

// Every document on a recording device of its own.
class RecordingPrintTarget : public PrintTarget {
public:
    RecordingPrintTarget(int width = 4800, int height = 6600, int dpi = 600)
        : m_width(width), m_height(height), m_dpi(dpi)
    {
    }
    QPagedPaintDevice* documentDevice(const QString& title, int number) override;
    void abortDocument() override { ++aborted; }
    void discardDocument() override { ++discarded; }

    std::vector<std::unique_ptr<RecordingPaintDevice>> documents;
    QStringList titles;
    QList<int> numbers;
    int aborted = 0;
    int discarded = 0;
    // Set on the next document's device before it is handed out.
    bool refuseBegin = false;
    bool refuseNewPage = false;
    bool refuseEnd = false;

private:
    int m_width;
    int m_height;
    int m_dpi;
};

// The program's PDF files on A4 without margins, at 600 dpi unless told otherwise: the first
// document to the chosen path, later ones numbered.
class PdfPrintTarget : public PdfFileTarget {
public:
    explicit PdfPrintTarget(QString path, int resolution = 600);
};

// The text of a PDF file as `pdftotext -layout` reads it.
QString PdfText(const QString& path);

// Draws with print on a recording printer that reports dpi, whose page has the size that
// pageAt600 pixels have at 600 dpi; the report engine starts and ends without a printer.
std::shared_ptr<RecordingPrintTarget> PrintAtResolution(int dpi, const QSize& pageAt600,
                                                        const std::function<void()>& print);

// The portrait printable area of US Letter in pixels at 600 dpi, and the resolutions a document
// is compared at: 600 first, the others are compared with it.
inline constexpr int PageWidth600 = 4900;
inline constexpr int PageHeight600 = 6400;
inline constexpr int ComparedResolutions[] = {600, 300, 1200};

// PrintAtResolution on that page.
inline std::shared_ptr<RecordingPrintTarget> PrintOnLetterAt(int dpi, const std::function<void()>& print)
{
    return PrintAtResolution(dpi, QSize(PageWidth600, PageHeight600), print);
}

// A document as the page shows it: each text with its page and its baseline in pixels of 600 dpi,
// from a device whose pixels are scale times those.
struct PlacedText {
    int page;
    QString text;
    QPointF at;
};
std::vector<PlacedText> Placed(const RecordingPaintDevice& device, double scale);

// Where a text covers the page, in device pixels: its advance and its ascent and descent in the
// font it was drawn with (pixels of 600 dpi), scaled to the device.
QRectF TextExtent(const RecordedText& text, double scale);

// What a widget and its children draw, as the paint engine is handed it: each run of text (a
// line of a list splits into runs where its font or its direction changes) with its baseline.
std::vector<RecordedText> RenderedTexts(QWidget* widget);
// The same joined into lines: the runs on one baseline, left to right.
QStringList RenderedLines(QWidget* widget);
