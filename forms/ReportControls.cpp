/*
 * Small factories for report windows: each widget is created as a child of parent, so the parent
 * owns and deletes it, then named and placed at a fixed geometry. MakeReportRangeRow puts one
 * labelled start/end pair and four buttons on a single row. ExportCsv leaves both the file choice
 * and the failure message to the current Operator and writes only through the caller's function.
 */
#include "forms/ReportControls.h"

#include "data/Operator.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& geometry)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption, const QRect& geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    // Keeps Enter in a date picker from pressing the first button.
    button->setAutoDefault(false);
    return button;
}

QDateEdit* MakeDatePicker(QWidget* parent, const QString& name, const QRect& geometry)
{
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(name);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    picker->setGeometry(geometry);
    return picker;
}

ReportRangeRow MakeReportRangeRow(QWidget* parent, const QString& startName)
{
    // Labels sit at y 10 above pickers at y 30; the buttons are 75 wide and step 82 apart: 304,
    // 386, 468, 550.
    return {
        MakeLabel(parent, QStringLiteral("Label1"), QStringLiteral("Start Date"), QRect(16, 10, 130, 18)),
        MakeLabel(parent, QStringLiteral("Label2"), QStringLiteral("End Date"), QRect(160, 10, 130, 18)),
        MakeDatePicker(parent, startName, QRect(16, 30, 130, 26)),
        MakeDatePicker(parent, QStringLiteral("dtpEndDate"), QRect(160, 30, 130, 26)),
        MakeButton(parent, QStringLiteral("btView"), QStringLiteral("View"), QRect(304, 29, 75, 28)),
        MakeButton(parent, QStringLiteral("btPrint"), QStringLiteral("Print"), QRect(386, 29, 75, 28)),
        MakeButton(parent, QStringLiteral("btPreview"), QStringLiteral("Preview"), QRect(468, 29, 75, 28)),
        MakeButton(parent, QStringLiteral("btExport"), QStringLiteral("Export"), QRect(550, 29, 75, 28)),
    };
}

void ExportCsv(const QString& title, const QString& proposedName,
               const std::function<QString(const QString& path)>& write)
{
    FileRequest request;
    request.title = title;
    request.filter = QStringLiteral("CSV Files (*.csv)");
    request.proposedName = proposedName;
    const std::optional<QString> path = Operator::current().chooseSaveFile(request);
    // A cancelled choice returns nothing, so neither write nor a message happens.
    if (!path)
        return;
    const QString failure = write(*path);
    // An empty string from write means the file was written.
    if (!failure.isEmpty())
        Operator::current().showFailure(failure);
}
