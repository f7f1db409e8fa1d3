#pragma once
// What the report windows build alike: their labels, buttons and date pickers at fixed places,
// and the export of their figures to a CSV file the operator names.

#include <QRect>
#include <QString>

#include <functional>

class QDateEdit;
class QLabel;
class QPushButton;
class QWidget;

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& geometry);
// A button that Enter in the window never presses.
QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption, const QRect& geometry);
// A date as "dd/MM/yyyy" with its calendar.
QDateEdit* MakeDatePicker(QWidget* parent, const QString& name, const QRect& geometry);

// The row a report window opens with: "Start Date" and "End Date" over their date pickers, then
// View, Print, Preview and Export. startName is the start picker's object name.
struct ReportRangeRow {
    QLabel* startLabel;
    QLabel* endLabel;
    QDateEdit* start;
    QDateEdit* end;
    QPushButton* view;
    QPushButton* print;
    QPushButton* preview;
    QPushButton* exportButton;
};
ReportRangeRow MakeReportRangeRow(QWidget* parent, const QString& startName);

// Asks for the file (title, CSV files, proposedName offered) and writes it with write, which
// returns why it failed or nothing; the failure is shown. Nothing is written when no file is
// chosen.
void ExportCsv(const QString& title, const QString& proposedName,
               const std::function<QString(const QString& path)>& write);
