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

void ExportCsv(const QString& title, const QString& proposedName,
               const std::function<QString(const QString& path)>& write)
{
    FileRequest request;
    request.title = title;
    request.filter = QStringLiteral("CSV Files (*.csv)");
    request.proposedName = proposedName;
    const std::optional<QString> path = Operator::current().chooseSaveFile(request);
    if (!path)
        return;
    const QString failure = write(*path);
    if (!failure.isEmpty())
        Operator::current().showMessage(failure);
}
