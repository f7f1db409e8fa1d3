/*
 * Stands in for a printer in the report tests: a paint device whose engine records every text item
 * and polygon, with its page, device position, font and clip, instead of drawing. A print target
 * hands out one such device per document and notes each document's title and number, and refusal
 * flags let tests make begin, newPage or end fail. Helpers print at a chosen resolution, rescale
 * recorded positions, measure text boxes, read PDF text back and render widgets onto the same
 * device.
 */
#include "tests/support/PrintTargets.h"

#include "data/Udf.h"
#include "reports/ReportEngine.h"
#include "tests/support/ScriptedOperator.h"

#include <QFontMetricsF>
#include <QProcess>

#include <QPageSize>
#include <QPaintEngine>
#include <QPainterPath>
#include <QTextItem>
#include <QTransform>

#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

class RecordingPaintEngine : public QPaintEngine {
public:
    explicit RecordingPaintEngine(RecordingPaintDevice* device) : QPaintEngine(AllFeatures), m_device(device)
    {
    }

    bool begin(QPaintDevice*) override
    {
        // begin clears ended and end sets it, so a test can tell whether painting was finished;
        // the refuse flags turn either call into a failure.
        m_device->ended = false;
        return !m_device->refuseBegin;
    }
    bool end() override
    {
        m_device->ended = true;
        return !m_device->refuseEnd;
    }
    Type type() const override { return User; }

    void updateState(const QPaintEngineState& state) override
    {
        const QPaintEngine::DirtyFlags flags = state.state();
        // The transform is taken first because the pen width and the clip in the same update are
        // mapped through it.
        if (flags & DirtyTransform)
            m_transform = state.transform();
        if (flags & DirtyPen)
            m_penWidth = RoundEven(state.pen().widthF() * m_transform.m11());
        if (flags & DirtyClipRegion)
            m_clip = m_transform.mapRect(state.clipRegion().boundingRect());
        if (flags & DirtyClipPath)
            m_clip = m_transform.map(state.clipPath()).boundingRect().toRect();
        if (flags & DirtyClipEnabled)
            m_clipEnabled = state.isClipEnabled();
        if ((flags & (DirtyClipRegion | DirtyClipPath)) && state.clipOperation() == Qt::NoClip)
            m_clip = QRect();
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        // The position is mapped to device coordinates and tagged with the current page.
        m_device->texts.push_back({m_device->m_page, item.text(), m_transform.map(p), item.font(), clip()});
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode) override
    {
        QPolygon polygon;
        for (int i = 0; i < count; ++i)
            polygon << m_transform.map(points[i]);
        m_device->outlines.push_back({m_device->m_page, polygon, m_penWidth, clip()});
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override
    {
        QPolygon polygon;
        for (int i = 0; i < count; ++i)
            polygon << m_transform.map(points[i]).toPoint();
        m_device->outlines.push_back({m_device->m_page, polygon, m_penWidth, clip()});
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

private:
    // With clipping off an empty rect is recorded, so such items show no clip.
    QRect clip() const { return m_clipEnabled ? m_clip : QRect(); }

    RecordingPaintDevice* m_device;
    QTransform m_transform;
    int m_penWidth = 0;
    QRect m_clip;
    bool m_clipEnabled = false;
};

RecordingPaintDevice::RecordingPaintDevice(int width, int height, int dpi)
    : QPagedPaintDevice(nullptr), m_width(width), m_height(height), m_dpi(dpi),
      m_engine(std::make_unique<RecordingPaintEngine>(this))
{
}

RecordingPaintDevice::~RecordingPaintDevice() = default;

QPaintEngine* RecordingPaintDevice::paintEngine() const
{
    return m_engine.get();
}

bool RecordingPaintDevice::newPage()
{
    // A refused page leaves the page count as it was.
    if (refuseNewPage)
        return false;
    ++m_page;
    return true;
}

bool RecordingPaintDevice::setPageLayout(const QPageLayout& layout)
{
    // Only the orientation is kept; size and margins leave the metrics at the constructor's
    // dimensions.
    m_orientation = layout.orientation();
    return true;
}

bool RecordingPaintDevice::setPageSize(const QPageSize&)
{
    return true;
}

bool RecordingPaintDevice::setPageOrientation(QPageLayout::Orientation orientation)
{
    m_orientation = orientation;
    return true;
}

bool RecordingPaintDevice::setPageMargins(const QMarginsF&, QPageLayout::Unit)
{
    return true;
}

void RecordingPaintDevice::setPageRanges(const QPageRanges&) {}

int RecordingPaintDevice::metric(PaintDeviceMetric metric) const
{
    // Landscape swaps width and height, so the device reports the page turned.
    const bool landscape = m_orientation == QPageLayout::Landscape;
    const int width = landscape ? m_height : m_width;
    const int height = landscape ? m_width : m_height;
    switch (metric) {
    case PdmWidth:
        return width;
    case PdmHeight:
        return height;
    case PdmWidthMM:
        // Millimetres come from pixels by integer division: 4960 pixels at 600 dpi give 4960 × 254
        // / 6000 = 209.
        return width * 254 / (10 * m_dpi);
    case PdmHeightMM:
        return height * 254 / (10 * m_dpi);
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return m_dpi;
    case PdmDepth:
        return 32;
    case PdmNumColors:
        return INT_MAX;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
    }
    return 0;
}

QStringList RecordingPaintDevice::textsOn(int page) const
{
    QStringList list;
    for (const RecordedText& text : texts) {
        if (text.page == page)
            list << text.text;
    }
    return list;
}

const RecordedText* RecordingPaintDevice::find(const QString& text) const
{
    // Returns the first match, or nullptr; the pointer stays valid only while texts is not
    // changed.
    for (const RecordedText& recorded : texts) {
        if (recorded.text == text)
            return &recorded;
    }
    return nullptr;
}

QPagedPaintDevice* RecordingPrintTarget::documentDevice(const QString& title, int number)
{
    titles << title;
    numbers << number;
    documents.push_back(std::make_unique<RecordingPaintDevice>(m_width, m_height, m_dpi));
    RecordingPaintDevice* device = documents.back().get();
    // The refuse flags are copied when a document starts, so changing them later affects only
    // later documents.
    device->refuseBegin = refuseBegin;
    device->refuseNewPage = refuseNewPage;
    device->refuseEnd = refuseEnd;
    return device;
}

PdfPrintTarget::PdfPrintTarget(QString path, int resolution)
    : PdfFileTarget(std::move(path),
                    QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()), resolution)
{
}

QString PdfText(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // A run that does not finish within 30 seconds fails the test, but whatever output arrived is
    // still returned.
    EXPECT_TRUE(process.waitForFinished(30000));
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::shared_ptr<RecordingPrintTarget> PrintAtResolution(int dpi, const QSize& pageAt600,
                                                        const std::function<void()>& print)
{
    ResetReportEngine();
    ScriptedOperator op;
    // The page is scaled from its 600 dpi size: 4960 × 7016 at 300 dpi gives 2480 × 3508.
    auto target = std::make_shared<RecordingPrintTarget>(pageAt600.width() * dpi / 600,
                                                         pageAt600.height() * dpi / 600, dpi);
    // Queued as the operator's printer answer; the choice is expected to succeed before print
    // runs.
    op.printerAnswers.push_back(target);
    EXPECT_TRUE(ChoosePrinter());
    print();
    ResetReportEngine();
    return target;
}

std::vector<PlacedText> Placed(const RecordingPaintDevice& device, double scale)
{
    std::vector<PlacedText> placed;
    for (const RecordedText& text : device.texts)
        placed.push_back({text.page, text.text, text.baseline / scale});
    return placed;
}

QRectF TextExtent(const RecordedText& text, double scale)
{
    const QFontMetricsF metrics(text.font);
    // The box runs from the ascent above the baseline to the descent below it, with width and
    // height scaled like the recorded position.
    return QRectF(text.baseline.x(), text.baseline.y() - metrics.ascent() * scale,
                  metrics.horizontalAdvance(text.text) * scale,
                  (metrics.ascent() + metrics.descent()) * scale);
}

std::vector<RecordedText> RenderedTexts(QWidget* widget)
{
    // A widget of zero size still gets a 1 × 1 device, at the widget's logical dpi.
    RecordingPaintDevice device(std::max(1, widget->width()), std::max(1, widget->height()),
                                widget->logicalDpiX());
    widget->render(&device);
    return device.texts;
}

QStringList RenderedLines(QWidget* widget)
{
    std::vector<RecordedText> texts = RenderedTexts(widget);
    std::stable_sort(texts.begin(), texts.end(), [](const RecordedText& a, const RecordedText& b) {
        // Baselines are rounded to whole pixels so texts on one line sort together, then left to
        // right by x.
        const int ya = static_cast<int>(std::lround(a.baseline.y()));
        const int yb = static_cast<int>(std::lround(b.baseline.y()));
        return ya != yb ? ya < yb : a.baseline.x() < b.baseline.x();
    });
    QStringList lines;
    int lastY = std::numeric_limits<int>::min();
    for (const RecordedText& t : texts) {
        const int y = static_cast<int>(std::lround(t.baseline.y()));
        // Texts on the same rounded baseline are joined with no separator: "Ann" at x 10, y 20.4
        // and "Brown" at x 50, y 19.6 both round to 20 and give "AnnBrown".
        if (lines.isEmpty() || y != lastY)
            lines << t.text;
        else
            lines.back() += t.text;
        lastY = y;
    }
    return lines;
}
