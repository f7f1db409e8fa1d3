#pragma once
// The attendance report: over a range of dates, each member's share of the recorded training
// days attended and the members with the longest current runs of absences, shown side by side,
// printed as two documents, previewed, and exported as CSV.

#include "reports/AttendanceFigures.h"

#include <QDialog>

#include <vector>

class PgConnection;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

class TfmAttendanceReport : public QDialog {
    Q_OBJECT
public:
    explicit TfmAttendanceReport(PgConnection& connection, QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QDateEdit* dtpStartdate;
    QDateEdit* dtpEndDate;
    QPushButton* btView;
    QPushButton* btPrint;
    QPushButton* btPreview;
    QPushButton* btExport;
    QLabel* Label4;
    QTableWidget* sgAttendance;
    QLabel* Label3;
    QTableWidget* sgAbsentees;

    void FormCreate();
    // Each shows a failure (the server, the printer, the file) as a message and ends there.
    void btViewClick();
    void btPrintClick();
    void btPreviewClick();
    void btExportClick();

    // The figures of the last View, in member order.
    const std::vector<MemberFigures>& figures() const { return m_figures; }

private:
    void view();
    void printDocuments();

    PgConnection& m_connection;
    std::vector<MemberFigures> m_figures;
};

// The report window created hidden at start; it lives until the program ends.
extern TfmAttendanceReport* fmAttendanceReport;
