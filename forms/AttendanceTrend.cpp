/*
 * A dialog that shows, for a date range, a summary line and two charts: present per day above, and
 * attendance per group below. The first time the window is shown, a View is queued. Each button
 * runs view() first, which stores the trend and its range in m_trend, m_start and m_end. Printing,
 * preview and export then work from those stored values. Printing draws the charts as laid out in
 * their boxes, through PrintedChart callbacks.
 */
#include "forms/AttendanceTrend.h"

#include "data/Operator.h"
#include "forms/AttendanceCharts.h"
#include "forms/Command.h"
#include "forms/PrintPreview.h"
#include "forms/ProgramColours.h"
#include "forms/ReportControls.h"
#include "reports/AttendanceTrendReport.h"
#include "reports/ReportEngine.h"

#include <QChart>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

TfmAttendanceTrend::TfmAttendanceTrend(PgConnection& connection, QWidget* parent)
    : KavenorDialog(parent), m_connection(connection)
{
    setObjectName(QStringLiteral("fmAttendanceTrend"));
    setWindowTitle(QStringLiteral("Attendance Trend"));
    setBackground(SkyBlue);
    setClosesOnEscape(true);
    setFixedSize(952, 728);

    const ReportRangeRow row = MakeReportRangeRow(this, QStringLiteral("dtpStartDate"));
    Label1 = row.startLabel;
    Label2 = row.endLabel;
    dtpStartDate = row.start;
    dtpEndDate = row.end;
    btView = row.view;
    btPrint = row.print;
    btPreview = row.preview;
    btExport = row.exportButton;
    lbSummary = MakeLabel(this, QStringLiteral("lbSummary"), QString(), QRect(16, 66, 920, 20));
    chTrend = new ChartBox(TrendChartSize, this);
    chTrend->setObjectName(QStringLiteral("chTrend"));
    chTrend->move(16, 92);
    chGroups = new ChartBox(GroupChartSize, this);
    chGroups->setObjectName(QStringLiteral("chGroups"));
    // The groups box sits 10 pixels below the trend box, at 92 + 330 + 10 = 432.
    chGroups->move(16, 92 + TrendChartSize.height() + 10);

    connect(btView, &QPushButton::clicked, this, &TfmAttendanceTrend::btViewClick);
    connect(btPrint, &QPushButton::clicked, this, &TfmAttendanceTrend::btPrintClick);
    connect(btPreview, &QPushButton::clicked, this, &TfmAttendanceTrend::btPreviewClick);
    connect(btExport, &QPushButton::clicked, this, &TfmAttendanceTrend::btExportClick);

    const QDate today = QDate::currentDate();
    dtpEndDate->setDate(today);
    dtpStartDate->setDate(today.addDays(-365));
}

void TfmAttendanceTrend::showEvent(QShowEvent* event)
{
    KavenorDialog::showEvent(event);
    // The charts fill once the window stands, so the busy pointer shows over it.
    if (!m_shownOnce) {
        // The flag keeps a later re-show from reading the figures again. The zero timer runs the
        // View once the event loop is back.
        m_shownOnce = true;
        QTimer::singleShot(0, this, &TfmAttendanceTrend::btViewClick);
    }
}

void TfmAttendanceTrend::view()
{
    const BusyPointer busy;
    // Nothing of an earlier range stays on show when this one cannot be read.
    m_trend = AttendanceTrend();
    lbSummary->clear();
    chTrend->showChart(std::make_unique<QChart>());
    chGroups->showChart(std::make_unique<QChart>());
    // The range is stored with the figures, so a print or export uses the dates those figures were
    // read for, even if the pickers are changed later.
    m_start = dtpStartDate->date();
    m_end = dtpEndDate->date();
    m_trend = ReadAttendanceTrend(m_connection, m_start, m_end);
    lbSummary->setText(TrendSummaryText(m_trend));
    chTrend->showChart(MakeTrendChart(m_trend, m_start, m_end));
    chGroups->showChart(MakeGroupChart(m_trend));
}

PrintedChart TfmAttendanceTrend::printed(ChartBox* box) const
{
    // The callback keeps the box pointer and draws whatever chart the box shows at print time, at
    // the box's layout size.
    return {box->layoutSize(), [box](QPainter& painter, const QRect& area) {
                DrawChart(*box->chart(), painter, area);
            }};
}

void TfmAttendanceTrend::printDocument()
{
    PrintAttendanceTrendDocument(m_start, m_end, m_trend, printed(chTrend), printed(chGroups));
}

void TfmAttendanceTrend::btViewClick()
{
    Reported([this] { view(); })();
}

void TfmAttendanceTrend::btPrintClick()
{
    Reported([this] {
        view();
        if (!ChoosePrinter())
            return;
        printDocument();
    })();
}

void TfmAttendanceTrend::btPreviewClick()
{
    Reported([this] {
        view();
        ShowPrintPreview(this, AttendanceTrendTitle(m_start, m_end), [this] { printDocument(); });
    })();
}

// The CSV is written from m_trend as the view() just above left it.
void TfmAttendanceTrend::btExportClick()
{
    Reported([this] {
        view();
        ExportCsv(QStringLiteral("Export Attendance Trend"), TrendCsvName(m_start, m_end),
                  [this](const QString& path) { return WriteTrendCsv(path, m_trend); });
    })();
}
