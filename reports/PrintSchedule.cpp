/*
 * Formats printed dates and draws a day's schedule on one landscape page: the title, then three
 * stacked boxes per panel for the group, the venue and the members. Every position is multiplied
 * by s and rounded with RoundEven, so the layout keeps its proportions at any printer scale.
 */
#include "reports/PrintSchedule.h"

#include "attendance/MemberText.h"
#include "attendance/Roles.h"
#include "data/Udf.h"
#include "reports/ReportEngine.h"

namespace {

constexpr int PenWidth = 10;

} // namespace

QString PrintedDate(const QDate& date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QString ScheduleTitle(const QDate& date)
{
    return QStringLiteral("Schedule for: ") + PrintedDate(date);
}

void PrintScheduleDocument(const ScheduleDay& day, double s)
{
    const QString arial = QStringLiteral("Arial");
    BeginReport(QStringLiteral("L"), ScheduleTitle(day.date));
    SetPrinterFont(arial, 20, FontBold);
    PrintTextAt(RoundEven(s * 2400), RoundEven(s * 60), ScheduleTitle(day.date));

    for (int i = 1; i <= PanelCount; ++i) {
        const SchedulePanel& panel = day.panels[i - 1];
        // Text columns are 1220 units apart and start 280 in, so at s = 1 panel 3's text is at
        // 2440 + 280 = 2720. Box edges l and right step 19 units per panel, and right adds 3.
        const int x = RoundEven((i - 1) * s * 1220) + RoundEven(s * 280);
        const int l = RoundEven((i - 1) * s * 19);
        const int right = RoundEven(i * s * 19) + 3;

        DrawBox(RoundEven(s * 7), l + RoundEven(s * 4), RoundEven(s * 10), right, PenWidth);
        SetPrinterFont(arial, 12, FontBold);
        PrintTextAt(x, RoundEven(s * 360), panel.groupName);

        DrawBox(RoundEven(s * 10), l + RoundEven(s * 4), RoundEven(s * 13), right, PenWidth);
        PrintTextAt(x, RoundEven(s * 500), QStringLiteral("Venue:") + panel.venue);

        // The member box runs from 13 to 90 in the same units as the two boxes above it.
        DrawBox(RoundEven(s * 13), l + 4, RoundEven(s * 90), right, PenWidth);
        int k = 0;
        for (const ScheduleEntry& entry : panel.entries) {
            // k starts at 1, so at s = 1 the first entry is drawn at y = 90 + 570 = 660 and the
            // second at 750.
            ++k;
            SetPrinterFont(arial, 10, PrintsBold(entry.roleLetters) ? FontBold : 0);
            // As the list draws it: name and given name each in a direction of its own.
            PrintDrawnTextAt(x, RoundEven(k * s * 90) + RoundEven(s * 570),
                             DrawnEntryText(entry.text, entry.name, entry.givenName));
        }
    }
    EndReport();
}
