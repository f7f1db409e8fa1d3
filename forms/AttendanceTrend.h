#pragma once
// The attendance trend: over a range of dates, the number present on each training day with its
// attendance percentage, and the attendance per group, as two charts; printed, previewed and
// exported as CSV.

#include "attendance/AttendanceTrend.h"
#include "forms/KavenorDialog.h"

class ChartBox;
class PgConnection;
class QDateEdit;
class QLabel;
class QPushButton;
struct PrintedChart;

class TfmAttendanceTrend : public KavenorDialog {
    Q_OBJECT
public:
    explicit TfmAttendanceTrend(PgConnection& connection, QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QDateEdit* dtpStartDate;
    QDateEdit* dtpEndDate;
    QPushButton* btView;
    QPushButton* btPrint;
    QPushButton* btPreview;
    QPushButton* btExport;
    QLabel* lbSummary;
    ChartBox* chTrend;
    ChartBox* chGroups;

    // Each shows a failure (the server, the printer) as a message and ends there.
    void btViewClick();
    void btPrintClick();
    void btPreviewClick();
    void btExportClick();

    // The figures of the last View, and the range they cover.
    const AttendanceTrend& trend() const { return m_trend; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void view();
    void printDocument();
    PrintedChart printed(ChartBox* box) const;

    PgConnection& m_connection;
    AttendanceTrend m_trend;
    QDate m_start;
    QDate m_end;
    bool m_shownOnce = false;
};
