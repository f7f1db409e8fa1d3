#pragma once
// Where a loaded training day's rows go among the six group panels, and the three counts
// above the not-present list. Plain logic: the window applies the result to its controls.

#include <QString>

#include <array>
#include <optional>
#include <vector>

inline constexpr int PanelCount = 6;

inline const QString NotPresentGroup = QStringLiteral("Not Present");
inline const QString OnLeaveGroup = QStringLiteral("On Leave");

// True for the two names under which absent members are stored.
bool IsAbsenceGroup(const QString& group);

struct DayPlacement {
    // For each row in the order given: its panel (0 to 5), or -1 for a "Not Present" or
    // "On Leave" row that found no free panel; its member then stays in the not-present list.
    std::vector<int> panelOfRow;
    std::array<QString, PanelCount> panelNames;
    std::array<bool, PanelCount> panelUsed{};
    // The venue of the last row placed in the panel; none for a panel without rows.
    std::array<std::optional<QString>, PanelCount> panelVenues;
    // More than six group names other than the two absence names: rows of the seventh and
    // later names share the panel of the row placed before them.
    bool mergedGroups = false;
    int absentRows = 0;  // rows of "Not Present", placed or not
    int onLeaveRows = 0; // rows of "On Leave", placed or not
};

// Shown when a day holds more than six group names and so cannot be saved apart.
extern const QString MergedDayMessage;

struct DayRowGroup {
    QString group;
    QString venue;
};

// Group names take the panels in the order their rows come; the two absence names then
// take the panels still free, in the order their rows come.
DayPlacement PlaceDayRows(const std::vector<DayRowGroup>& rows);

struct AttendanceNumbers {
    int attendance = 0;
    int absent = 0;
    int onLeave = 0;
};

// Attendance: the entries of the panels whose name is neither empty nor an absence name.
// Absent and on leave: the day's rows of those names as last loaded.
AttendanceNumbers CountAttendance(const std::array<QString, PanelCount>& panelNames,
                                  const std::array<int, PanelCount>& panelEntries, int absentRows,
                                  int onLeaveRows);

QString AttendanceCaption(int count); // "Attendance: 3"
QString AbsentCaption(int count);     // "Absent: 3"
QString OnLeaveCaption(int count);    // "On Leave: 3"
