/*
 * A dialog that shows, for a date range, each member's attendance percentage and the absentees in
 * two side-by-side grids. view() reads the figures into m_figures and fills both grids. The Print,
 * Preview and Export buttons each run view() first, so they act on the dates now chosen. Printing
 * takes its rows back out of the grids, while export writes m_figures. Every button body runs
 * inside Reported.
 */
#include "forms/AttendanceReport.h"

#include "data/Operator.h"
#include "forms/Command.h"
#include "forms/DrawnTextDelegate.h"
#include "forms/Fonts.h"
#include "forms/PrintPreview.h"
#include "forms/ProgramColours.h"
#include "forms/ReportControls.h"
#include "reports/ReportEngine.h"

#include <QDateEdit>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

TfmAttendanceReport* fmAttendanceReport = nullptr;

namespace {

// Each grid keeps at least this many rows. A short list therefore leaves blank rows below it, and
// RowsOf hands those blank rows on as well.
constexpr int DesignRows = 200;
constexpr int RowHeight = 18;

QTableWidget* MakeGrid(QWidget* parent, const QString& name, const QRect& geometry)
{
    auto* grid = new QTableWidget(DesignRows, 2, parent);
    grid->setObjectName(name);
    grid->setGeometry(geometry);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setDefaultSectionSize(RowHeight);
    grid->setFont(PixelFont(QStringLiteral("Arial"), 11, true));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The cells keep the texts as read, which the printed report takes from them.
    grid->setItemDelegate(new DrawnTextDelegate(grid));
    return grid;
}

// Empties every row and puts the rows in, from the top; the grid grows to hold them all.
void Fill(QTableWidget* grid, const std::vector<ReportRow>& rows)
{
    grid->setColumnWidth(0, 30);
    grid->setColumnWidth(1, 200);
    grid->clearContents();
    grid->setRowCount(std::max<int>(DesignRows, static_cast<int>(rows.size())));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        grid->setItem(r, 0, new QTableWidgetItem(rows[r].first));
        grid->setItem(r, 1, new QTableWidgetItem(rows[r].second));
    }
}

// Returns one pair per grid row, at least 200 pairs, with a null string where a cell has no item.
std::vector<ReportRow> RowsOf(const QTableWidget* grid)
{
    std::vector<ReportRow> rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        const QTableWidgetItem* number = grid->item(r, 0);
        const QTableWidgetItem* member = grid->item(r, 1);
        rows.emplace_back(number ? number->text() : QString(), member ? member->text() : QString());
    }
    return rows;
}

} // namespace

TfmAttendanceReport::TfmAttendanceReport(PgConnection& connection, QWidget* parent)
    : QDialog(parent), m_connection(connection)
{
    setObjectName(QStringLiteral("fmAttendanceReport"));
    setWindowTitle(QStringLiteral("Attendance Report"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, SkyBlue);
    setPalette(palette);
    setAutoFillBackground(true);
    setFixedSize(636, 600);

    // The shared range row supplies the date pickers and the four buttons. The fields here only
    // keep pointers to them.
    const ReportRangeRow row = MakeReportRangeRow(this, QStringLiteral("dtpStartdate"));
    Label1 = row.startLabel;
    Label2 = row.endLabel;
    dtpStartdate = row.start;
    dtpEndDate = row.end;
    btView = row.view;
    btPrint = row.print;
    btPreview = row.preview;
    btExport = row.exportButton;

    const QFont heading = PixelFont(QStringLiteral("Arial"), 16);
    Label4 =
        MakeLabel(this, QStringLiteral("Label4"), QStringLiteral("% Attendance"), QRect(16, 68, 280, 22));
    Label4->setFont(heading);
    sgAttendance = MakeGrid(this, QStringLiteral("sgAttendance"), QRect(16, 94, 296, 490));
    Label3 = MakeLabel(this, QStringLiteral("Label3"), QStringLiteral("Absentees"), QRect(328, 68, 280, 22));
    Label3->setFont(heading);
    sgAbsentees = MakeGrid(this, QStringLiteral("sgAbsentees"), QRect(328, 94, 296, 490));

    // The chain runs from the attendance grid through the dates and buttons to the absentees grid.
    setTabOrder(sgAttendance, dtpStartdate);
    setTabOrder(dtpStartdate, dtpEndDate);
    setTabOrder(dtpEndDate, btView);
    setTabOrder(btView, btPrint);
    setTabOrder(btPrint, btPreview);
    setTabOrder(btPreview, btExport);
    setTabOrder(btExport, sgAbsentees);

    connect(btView, &QPushButton::clicked, this, &TfmAttendanceReport::btViewClick);
    connect(btPrint, &QPushButton::clicked, this, &TfmAttendanceReport::btPrintClick);
    connect(btPreview, &QPushButton::clicked, this, &TfmAttendanceReport::btPreviewClick);
    connect(btExport, &QPushButton::clicked, this, &TfmAttendanceReport::btExportClick);

    FormCreate();
}

void TfmAttendanceReport::FormCreate()
{
    // The default range is the 365 days up to today. The window is placed 50 pixels in from its
    // screen's top-left corner, using the primary screen when it has none, or from the origin when
    // there is no screen at all.
    const QDate today = QDate::currentDate();
    dtpEndDate->setDate(today);
    dtpStartdate->setDate(today.addDays(-365));
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    move(origin + QPoint(50, 50));
}

void TfmAttendanceReport::view()
{
    const BusyPointer busy;
    // Both grids and the figures are emptied before the read, so a failed read leaves nothing of
    // an earlier range on show.
    m_figures.clear();
    Fill(sgAttendance, {});
    Fill(sgAbsentees, {});
    m_figures = ReadAttendanceFigures(m_connection, dtpStartdate->date(), dtpEndDate->date());
    const AttendanceLists lists = BuildAttendanceLists(m_figures);
    Fill(sgAttendance, GridRows(lists.attendance));
    Fill(sgAbsentees, GridRows(lists.absentees));
}

void TfmAttendanceReport::printDocuments()
{
    // The printout is taken from the grid texts, not from m_figures, so it matches what the grids
    // show.
    PrintAttendanceDocuments(dtpStartdate->date(), dtpEndDate->date(), RowsOf(sgAttendance),
                             RowsOf(sgAbsentees));
}

void TfmAttendanceReport::btViewClick()
{
    Reported([this] { view(); })();
}

void TfmAttendanceReport::btPrintClick()
{
    Reported([this] {
        view();
        if (!ChoosePrinter())
            return;
        printDocuments();
        const QStringList files = ReportFilesWritten();
        // A notice appears only when more than one file was written, and it names the first two.
        if (files.size() > 1) {
            Operator::current().showNotice(
                windowTitle(),
                QStringLiteral("The two reports were written to:\n%1\n%2").arg(files[0], files[1]));
        }
    })();
}

void TfmAttendanceReport::btPreviewClick()
{
    Reported([this] {
        view();
        // printDocuments is handed to the preview to call whenever it needs the pages.
        ShowPrintPreview(this, windowTitle(), [this] { printDocuments(); });
    })();
}

void TfmAttendanceReport::btExportClick()
{
    Reported([this] {
        view();
        // The CSV is written from m_figures as the view() just above left them.
        ExportCsv(QStringLiteral("Export Attendance"),
                  AttendanceCsvName(dtpStartdate->date(), dtpEndDate->date()),
                  [this](const QString& path) { return WriteAttendanceCsv(path, m_figures); });
    })();
}
