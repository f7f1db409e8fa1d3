#pragma once
// A stored training day brought to the screen: the day's rows, what each group panel and the
// not-present list show, and which members of the not-present list a training group selects.
// Plain records: the main window puts them into its lists and boxes.

#include "attendance/DayStore.h"
#include "attendance/Modes.h"
#include "attendance/PanelPlacement.h"

#include <QString>

#include <array>
#include <vector>

class PgQuery;

// One `Attendance` row as loading reads it.
struct StoredDayRow {
    QString group;
    QString venue;
    QString name;
    QString givenName;
    QString role;
    QString competent;
    QString nonScheduled;
};

// Opens query on the day's `Attendance` rows, which stays on them, and reads the rows in the
// order the server returns them.
std::vector<StoredDayRow> ReadDayRows(PgQuery& query, const QString& dayKey);

// An entry of one of the main window's member lists: its display text, the member's names, and
// (in a group list) its competence tick.
struct ListEntry {
    QString text;
    QString name;
    QString givenName;
    bool ticked = false;
};

struct LoadedDay {
    // The first row is marked non-scheduled: the box is ticked. Loading never unticks it.
    bool nonScheduled = false;
    DayPlacement placement;
    // Each panel's entries in the order of the rows.
    std::array<std::vector<ListEntry>, PanelCount> entries;
};

// Each row becomes an entry of its panel with the role mark its stored `Role` gives; in
// supervisor mode an entry whose `Competent` is "Y" is ticked, in user mode none is.
LoadedDay LoadDay(const std::vector<StoredDayRow>& rows, ProgramMode mode);

// Opens query on every member, which stays on them, and reads the names in `Name` order.
std::vector<MemberName> ReadMemberNames(PgQuery& query);

// The not-present list: the members, in the order given, for whom no group entry was built. A
// member is placed when an entry carries the same name and, apart from outer blanks, the same
// given name (the day's rows keep given names trimmed, `Names` keeps them as typed).
std::vector<ListEntry> NotPresentEntries(const std::vector<MemberName>& members,
                                         const std::vector<MemberName>& placed);

// For each entry of the not-present list, in order: whether the training group of its member
// is exactly wanted. A member without a `Names` row counts as having an empty training group.
std::vector<bool> TrainingGroupSelection(const std::vector<MemberName>& entries,
                                         const MemberDirectory& members, const QString& wanted);
