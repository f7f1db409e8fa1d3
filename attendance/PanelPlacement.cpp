/*
 * Places a loaded day's rows into the six panels and builds the count captions, with no widgets
 * involved. PlaceDayRows makes three passes over the same rows: group names claim panels, absence
 * names take what is left, then each row is mapped to a panel and counted.
 */
#include "attendance/PanelPlacement.h"

#include <QHash>

const QString MergedDayMessage =
    QStringLiteral("More than six groups are stored for this day.\nSome of them share a panel,\n"
                   "so this day cannot be saved from the screen.");

bool IsAbsenceGroup(const QString& group)
{
    return group == NotPresentGroup || group == OnLeaveGroup;
}

DayPlacement PlaceDayRows(const std::vector<DayRowGroup>& rows)
{
    DayPlacement placement;
    QHash<QString, int> panelOfName;
    int nextPanel = 0;
    int groupNames = 0;

    // Group names first, so that rows stored as absent never take a panel that a group needs.
    for (const DayRowGroup& row : rows) {
        // panelOfName skips repeated names, so groupNames counts each distinct name once, beyond
        // six too.
        if (IsAbsenceGroup(row.group) || panelOfName.contains(row.group))
            continue;
        ++groupNames;
        if (nextPanel < PanelCount) {
            placement.panelNames[nextPanel] = row.group;
            placement.panelUsed[nextPanel] = true;
            panelOfName.insert(row.group, nextPanel++);
        }
    }
    // Seven distinct group names set this; the seventh got no panel.
    placement.mergedGroups = groupNames > PanelCount;
    for (const DayRowGroup& row : rows) {
        // With six group names no panel is free and every absence row gets -1.
        if (!IsAbsenceGroup(row.group) || panelOfName.contains(row.group) || nextPanel >= PanelCount)
            continue;
        placement.panelNames[nextPanel] = row.group;
        placement.panelUsed[nextPanel] = true;
        panelOfName.insert(row.group, nextPanel++);
    }

    placement.panelOfRow.reserve(rows.size());
    int previous = -1;
    for (const DayRowGroup& row : rows) {
        if (row.group == NotPresentGroup)
            ++placement.absentRows;
        else if (row.group == OnLeaveGroup)
            ++placement.onLeaveRows;

        // The first six group names all hold panels, so a seventh name's row always follows placed
        // rows and previous is already set.
        int panel = panelOfName.value(row.group, -1);
        if (panel < 0 && !IsAbsenceGroup(row.group))
            panel = previous; // a seventh or later group name: the panel of the row before
        placement.panelOfRow.push_back(panel);
        if (panel >= 0) {
            // Each row overwrites the venue, so the panel's last row wins, merged rows included.
            placement.panelVenues[panel] = row.venue;
            previous = panel;
        }
    }
    return placement;
}

AttendanceNumbers CountAttendance(const std::array<QString, PanelCount>& panelNames,
                                  const std::array<int, PanelCount>& panelEntries, int absentRows,
                                  int onLeaveRows)
{
    AttendanceNumbers numbers;
    for (int p = 0; p < PanelCount; ++p) {
        // Panel entries are counted by the caller; here only empty and absence-named panels are
        // left out.
        if (!panelNames[p].isEmpty() && !IsAbsenceGroup(panelNames[p]))
            numbers.attendance += panelEntries[p];
    }
    numbers.absent = absentRows;
    numbers.onLeave = onLeaveRows;
    return numbers;
}

QString AttendanceCaption(int count)
{
    return QStringLiteral("Attendance: ") + QString::number(count);
}

QString AbsentCaption(int count)
{
    return QStringLiteral("Absent: ") + QString::number(count);
}

QString OnLeaveCaption(int count)
{
    return QStringLiteral("On Leave: ") + QString::number(count);
}
