/*
 * Builds the "Report" menu and places it in the main window's menu bar, right after the
 * qualifications entry. The two schedule commands gather the day as it stands on the screen into a
 * ScheduleDay and either print it or preview it. The other report commands each open a modal
 * window on the window's shared database connection. BuildReportMenu depends on Qualifications1
 * already being in the menu bar for its placement.
 */
#include "app/ReportMenu.h"

#include "app/Main.h"
#include "attendance/MemberText.h"
#include "data/ConfigStore.h"
#include "data/Operator.h"
#include "forms/AttendanceReport.h"
#include "forms/AttendanceTrend.h"
#include "forms/ChangeHistory.h"
#include "forms/Command.h"
#include "forms/MemberRecord.h"
#include "forms/PrintPreview.h"
#include "forms/TrainingRequirements.h"
#include "reports/ReportEngine.h"

#include <QComboBox>
#include <QDateEdit>
#include <QMenu>
#include <QMenuBar>

namespace {

} // namespace

// Reads the day as shown, not as saved: the picker's date, each panel's current group and venue
// texts, and the panel's entries in the list's sorted row order. Panel n fills day.panels[n - 1],
// so panel 1 lands at index 0. Rows that are not member entries are skipped.
ScheduleDay ScheduleOnScreen(const TfmMain& window)
{
    ScheduleDay day;
    day.date = window.dtpDate->date();
    for (int panel = 1; panel <= PanelCount; ++panel) {
        SchedulePanel& printed = day.panels[panel - 1];
        printed.groupName = window.GroupBoxes[panel]->currentText();
        printed.venue = window.VenueBoxes[panel]->currentText();
        const MemberList* list = window.GroupLists[panel];
        for (int row = 0; row < list->count(); ++row) {
            const MemberItem* entry = list->entry(row);
            if (!entry)
                continue;
            // Role letters are worked out from the entry text together with the member's name and
            // given name.
            printed.entries.push_back({entry->text(),
                                       RoleLettersOf(entry->text(), entry->name(), entry->givenName()),
                                       entry->name(), entry->givenName()});
        }
    }
    return day;
}

void TfmMain::BuildReportMenu()
{
    Report1 = new QMenu(QStringLiteral("Report"), this);
    // Each action gets an object name matching its member, so it can be found with findChild.
    Report1->setObjectName(QStringLiteral("Report1"));
    PrintSchedule1 = Report1->addAction(QStringLiteral("Print Schedule"));
    PrintSchedule1->setObjectName(QStringLiteral("PrintSchedule1"));
    connect(PrintSchedule1, &QAction::triggered, this, [this] { Print1Click(); });
    AttendanceReport1 = Report1->addAction(QStringLiteral("Attendance Report"));
    AttendanceReport1->setObjectName(QStringLiteral("AttendanceReport1"));
    connect(AttendanceReport1, &QAction::triggered, this, [this] { AttendanceReport1Click(); });
    PrintPreviewSchedule1 = Report1->addAction(QStringLiteral("Print Preview Schedule"));
    PrintPreviewSchedule1->setObjectName(QStringLiteral("PrintPreviewSchedule1"));
    connect(PrintPreviewSchedule1, &QAction::triggered, this, [this] { PrintPreviewSchedule1Click(); });
    TrainingRequirements1 = Report1->addAction(QStringLiteral("Training Requirements"));
    TrainingRequirements1->setObjectName(QStringLiteral("TrainingRequirements1"));
    connect(TrainingRequirements1, &QAction::triggered, this, [this] { TrainingRequirements1Click(); });
    MemberRecord1 = Report1->addAction(QStringLiteral("Member Record"));
    MemberRecord1->setObjectName(QStringLiteral("MemberRecord1"));
    connect(MemberRecord1, &QAction::triggered, this, [this] { MemberRecord1Click(); });
    AttendanceTrend1 = Report1->addAction(QStringLiteral("Attendance Trend"));
    AttendanceTrend1->setObjectName(QStringLiteral("AttendanceTrend1"));
    connect(AttendanceTrend1, &QAction::triggered, this, [this] { AttendanceTrend1Click(); });
    ChangeHistory1 = Report1->addAction(QStringLiteral("Change History"));
    ChangeHistory1->setObjectName(QStringLiteral("ChangeHistory1"));
    connect(ChangeHistory1, &QAction::triggered, this, [this] { ChangeHistory1Click(); });

    // Right after "Qualification Tracking", ahead of whatever follows it.
    const QList<QAction*> entries = menuBar()->actions();
    // When Qualifications1 is not in the menu bar, or is its last entry, before is nullptr and
    // insertMenu appends the menu at the end.
    const qsizetype at = entries.indexOf(Qualifications1);
    QAction* before = at >= 0 && at + 1 < entries.size() ? entries[at + 1] : nullptr;
    menuBar()->insertMenu(before, Report1);
}

void TfmMain::Print1Click()
{
    // The body is wrapped by Reported and run at once by the trailing call. When no printer is
    // chosen, nothing is printed.
    Reported([this] {
        if (!ChoosePrinter())
            return;
        PrintScheduleDocument(ScheduleOnScreen(*this), PrinterScaleFactor);
    })();
}

void TfmMain::PrintPreviewSchedule1Click()
{
    Reported([this] {
        // The schedule is taken once before the preview opens, so the preview shows the screen as
        // it was at that moment. The print callback holds day by reference, so it may be used only
        // while this body runs.
        const ScheduleDay day = ScheduleOnScreen(*this);
        ShowPrintPreview(this, ScheduleTitle(day.date),
                         [&day] { PrintScheduleDocument(day, PrinterScaleFactor); });
    })();
}

void TfmMain::AttendanceReport1Click()
{
    // The report window is built on the stack on the shared connection, shown modally by exec and
    // destroyed when it closes; the four commands below work the same way.
    TfmAttendanceReport window(PgConnection1, this);
    window.exec();
}

void TfmMain::TrainingRequirements1Click()
{
    TfmTrainingRequirements window(PgConnection1, this);
    window.exec();
}

void TfmMain::AttendanceTrend1Click()
{
    TfmAttendanceTrend window(PgConnection1, this);
    window.exec();
}

void TfmMain::MemberRecord1Click()
{
    TfmMemberRecord window(PgConnection1, this);
    window.exec();
}

void TfmMain::ChangeHistory1Click()
{
    TfmChangeHistory window(PgConnection1, this);
    window.exec();
}
