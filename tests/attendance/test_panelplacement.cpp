// Where a loaded day's rows go among the six panels, and the counts above the not-present
// list.

#include "attendance/PanelPlacement.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Gives each group name one row whose venue is the name followed by " hall", so a case only has to
// list group names. For example, {"Ropes"} becomes the single row {"Ropes", "Ropes hall"}.
std::vector<DayRowGroup> Rows(const QStringList& groups)
{
    std::vector<DayRowGroup> rows;
    for (const QString& g : groups)
        rows.push_back({g, g + " hall"});
    return rows;
}

// Turns a braced list into a std::vector<int>, so an empty list {} still fills the panels field of
// a case.
std::vector<int> Panels(std::initializer_list<int> panels)
{
    return std::vector<int>(panels);
}

TEST(DayLayout, RowsTakePanelsByGroupName)
{
    // For each input row, panels holds the expected panel index, with -1 where the row gets no
    // panel. names holds all six panel names, "" for an unused or unnamed panel. merged says
    // whether groups had to share panels. absent and onLeave count the rows named exactly "Not
    // Present" and "On Leave".
    const struct {
        const char* what;
        QStringList groups;
        std::vector<int> panels;
        QStringList names;
        bool merged;
        int absent;
        int onLeave;
    } cases[] = {
        {"empty day", {}, Panels({}), {"", "", "", "", "", ""}, false, 0, 0},
        {"as saved: groups, then absent, then on leave",
         {"Ropes", "Ropes", "Knots", "First Aid", "Not Present", "Not Present", "On Leave"},
         Panels({0, 0, 1, 2, 3, 3, 4}),
         {"Ropes", "Knots", "First Aid", "Not Present", "On Leave", ""},
         false,
         2,
         1},
        {"a group's rows come together whatever their order",
         {"Ropes", "Knots", "Ropes", "Knots"},
         Panels({0, 1, 0, 1}),
         {"Ropes", "Knots", "", "", "", ""},
         false,
         0,
         0},
        {"absent rows before the groups do not take a group's panel",
         {"Not Present", "A", "B", "C", "D", "E", "F"},
         Panels({-1, 0, 1, 2, 3, 4, 5}),
         {"A", "B", "C", "D", "E", "F"},
         false,
         1,
         0},
        {"six groups leave no panel for the absent and on-leave rows",
         {"A", "B", "C", "D", "E", "F", "Not Present", "On Leave", "Not Present"},
         Panels({0, 1, 2, 3, 4, 5, -1, -1, -1}),
         {"A", "B", "C", "D", "E", "F"},
         false,
         2,
         1},
        {"five groups: absent takes the last panel, on leave finds none",
         {"A", "B", "C", "D", "E", "Not Present", "On Leave"},
         Panels({0, 1, 2, 3, 4, 5, -1}),
         {"A", "B", "C", "D", "E", "Not Present"},
         false,
         1,
         1},
        {"a seventh group joins the panel of the row before",
         {"A", "B", "C", "D", "E", "F", "G", "A", "G"},
         Panels({0, 1, 2, 3, 4, 5, 5, 0, 0}),
         {"A", "B", "C", "D", "E", "F"},
         true,
         0,
         0},
        {"a row with no group name takes a panel of its own that stays unnamed",
         {"", "Ropes", ""},
         Panels({0, 1, 0}),
         {"", "Ropes", "", "", "", ""},
         false,
         0,
         0},
        {"names are told apart with case",
         {"Ropes", "ropes"},
         Panels({0, 1}),
         {"Ropes", "ropes", "", "", "", ""},
         false,
         0,
         0},
    };
    // In the seventh-group case, rows A to F take panels 0 to 5. G follows F and so takes 5. The
    // second A goes back to 0, and the second G follows that A and takes 0. Two rows of one group
    // can therefore land on different panels.
    for (const auto& c : cases) {
        const DayPlacement p = PlaceDayRows(Rows(c.groups));
        EXPECT_EQ(p.panelOfRow, c.panels) << c.what;
        // The panel names are collected into a QStringList so that all six compare against the
        // expected names in one check, and a failure prints every name.
        QStringList names;
        for (const QString& n : p.panelNames)
            names << n;
        // The message after each check names the failing case, because all cases share these
        // lines.
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(p.mergedGroups, c.merged) << c.what;
        EXPECT_EQ(p.absentRows, c.absent) << c.what;
        EXPECT_EQ(p.onLeaveRows, c.onLeave) << c.what;
    }
}

TEST(DayLayout, APanelShowsTheVenueOfItsLastRow)
{
    // Panel 0 gets Ropes and panel 1 gets Knots. The second Ropes row replaces North with South,
    // because a panel keeps the venue of the last row placed on it.
    const DayPlacement p = PlaceDayRows({{"Ropes", "North"}, {"Knots", "West"}, {"Ropes", "South"}});
    EXPECT_EQ(p.panelVenues[0], QString("South"));
    EXPECT_EQ(p.panelVenues[1], QString("West"));
    // Panel 2 receives no row, so it has no venue and panelUsed stays false, while panel 1 is
    // used.
    EXPECT_FALSE(p.panelVenues[2].has_value());
    EXPECT_TRUE(p.panelUsed[1]);
    EXPECT_FALSE(p.panelUsed[2]);
}

// Only named panels add their entries, and the panels named exactly "Not Present" and "On Leave"
// are left out. In the first case that gives 3 + 2 = 5. In the second, the unnamed panel's 7 is
// skipped, giving 2. The lowercase "not present" counts, giving 1 + 2 = 3. The absent and on-leave
// numbers pass through from the row counts unchanged, even when they are 9 and 2 beside six group
// panels.
TEST(DayLayout, CountsTellTheAbsenceNamesApartAndSkipUnnamedPanels)
{
    const struct {
        std::array<QString, PanelCount> names;
        std::array<int, PanelCount> entries;
        int absentRows;
        int onLeaveRows;
        int attendance;
    } cases[] = {
        {{"Ropes", "Knots", "Not Present", "On Leave", "", ""}, {3, 2, 4, 1, 0, 0}, 4, 1, 5},
        {{"", "Knots", "", "", "", ""}, {7, 2, 0, 0, 0, 0}, 0, 0, 2},
        {{"not present", "Knots", "", "", "", ""}, {1, 2, 0, 0, 0, 0}, 3, 0, 3},
        {{"A", "B", "C", "D", "E", "F"}, {1, 1, 1, 1, 1, 1}, 9, 2, 6},
    };
    for (const auto& c : cases) {
        const AttendanceNumbers n = CountAttendance(c.names, c.entries, c.absentRows, c.onLeaveRows);
        EXPECT_EQ(n.attendance, c.attendance);
        EXPECT_EQ(n.absent, c.absentRows);
        EXPECT_EQ(n.onLeave, c.onLeaveRows);
    }
}

// Each caption is its label, a colon, a blank and the number, with no padding for zero or for two
// digits.
TEST(DayLayout, Captions)
{
    EXPECT_EQ(AttendanceCaption(3), "Attendance: 3");
    EXPECT_EQ(AbsentCaption(0), "Absent: 0");
    EXPECT_EQ(OnLeaveCaption(12), "On Leave: 12");
}

} // namespace
