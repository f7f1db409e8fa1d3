#pragma once
// What a saved day left in the database, as the save tests of the main window and of the layer
// below it read it back: the day's rows and the named lists, one text per row.

#include "attendance/DayStore.h"
#include "data/PgConnection.h"
#include "tests/support/TestServer.h"

#include <QStringList>

// Every column of `Attendance`, in the table's order.
inline const QString AttendanceColumns = QStringLiteral(
    R"("Date", "Name", "Given Name", "Member No", "Group", "Competent", "Role", "Non Scheduled", "Venue")");

// Every `Attendance` row, by name, given name and group.
inline QStringList AttendanceByMember(PgConnection& connection)
{
    return Rows(connection, "SELECT " + AttendanceColumns +
                                R"( FROM "Attendance" ORDER BY "Name", "Given Name", "Group")");
}

// Every `Combo Boxes` row as "type|data", sorted.
inline QStringList NamedListRows(PgConnection& connection)
{
    return Rows(connection, R"(SELECT "Type", "Data" FROM "Combo Boxes" ORDER BY "Type", "Data")");
}

// The day to save on the day key: the panels in their order, the members not present, the mode
// and the non-scheduled mark.
inline DayToSave DayOf(const QString& key, std::vector<PanelToSave> panels,
                       std::vector<MemberName> notPresent = {}, ProgramMode mode = ProgramMode::User,
                       bool nonScheduled = false)
{
    DayToSave day;
    day.dayKey = key;
    day.mode = mode;
    day.nonScheduled = nonScheduled;
    for (size_t p = 0; p < panels.size(); ++p)
        day.panels[p] = std::move(panels[p]);
    day.notPresent = std::move(notPresent);
    return day;
}
