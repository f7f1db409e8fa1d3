/*
 * Reads a stored training day's `Attendance` rows and the member names through a PgQuery, and
 * turns them into the records the main window's lists show. ReadDayRows feeds LoadDay, which
 * passes each row's group and venue to PlaceDayRows and then fills each placed panel's entries in
 * row order. The names from ReadMemberNames, together with the members LoadDay placed, go to
 * NotPresentEntries. TrainingGroupSelection then marks that list against a MemberDirectory.
 */
#include "attendance/DayLoad.h"

#include "attendance/MemberText.h"
#include "data/PgQuery.h"
#include "data/Tables.h"
#include "data/Udf.h"

#include <QPair>
#include <QSet>

namespace {

// A stored flag is set only by exactly "Y"; any other text, or a null read as empty, counts as
// unset.
const QString Yes = QStringLiteral("Y");
// Every member: names are bounded by a run of the letter z.
const QString NamesHighBound = QStringLiteral("zzzzzzzzzzzzzzzzzzzzzz");

// A null column comes back as an empty string, so nothing downstream can tell null from empty
// text.
QString TextAt(const PgQuery& query, int row, int column)
{
    return query.rawValue(row, column).value_or(QString());
}

} // namespace

std::vector<StoredDayRow> ReadDayRows(PgQuery& query, const QString& dayKey)
{
    // Equal low and high bounds on `Date` open only the one day's rows.
    OpenTableQuery(query, Table::Attendance, Column::Date, dayKey, dayKey);
    // Column positions are looked up once, before the loop, and reused for every row.
    const int group = query.requireColumn(Column::Group);
    const int venue = query.requireColumn(Column::Venue);
    const int name = query.requireColumn(Column::Name);
    const int given = query.requireColumn(Column::GivenName);
    const int role = query.requireColumn(Column::Role);
    const int competent = query.requireColumn(Column::Competent);
    const int nonScheduled = query.requireColumn(Column::NonScheduled);
    std::vector<StoredDayRow> rows;
    rows.reserve(static_cast<size_t>(query.rowCount()));
    for (int r = 0; r < query.rowCount(); ++r)
        rows.push_back({TextAt(query, r, group), TextAt(query, r, venue), TextAt(query, r, name),
                        TextAt(query, r, given), TextAt(query, r, role), TextAt(query, r, competent),
                        TextAt(query, r, nonScheduled)});
    return rows;
}

LoadedDay LoadDay(const std::vector<StoredDayRow>& rows, ProgramMode mode)
{
    LoadedDay day;
    // Only the first row decides the flag; an empty day leaves it false.
    day.nonScheduled = !rows.empty() && rows.front().nonScheduled == Yes;

    std::vector<DayRowGroup> groups;
    groups.reserve(rows.size());
    for (const StoredDayRow& row : rows)
        groups.push_back({row.group, row.venue});
    // panelOfRow is indexed by the same r as rows below, so groups must keep the rows' order.
    day.placement = PlaceDayRows(groups);

    const bool supervisor = mode == ProgramMode::Supervisor;
    for (size_t r = 0; r < rows.size(); ++r) {
        const int panel = day.placement.panelOfRow[r];
        // A row with a negative panel index goes into no list.
        if (panel < 0)
            continue;
        const StoredDayRow& row = rows[r];
        // In user mode the tick is always false, whatever `Competent` holds.
        day.entries[static_cast<size_t>(panel)].push_back({LoadedEntryText(row.name, row.givenName, row.role),
                                                           row.name, row.givenName,
                                                           supervisor && row.competent == Yes});
    }
    return day;
}

std::vector<MemberName> ReadMemberNames(PgQuery& query)
{
    OpenTableQuery(query, Table::Names, Column::Name, QString(), NamesHighBound);
    const int name = query.requireColumn(Column::Name);
    const int given = query.requireColumn(Column::GivenName);
    std::vector<MemberName> members;
    members.reserve(static_cast<size_t>(query.rowCount()));
    for (int r = 0; r < query.rowCount(); ++r)
        members.push_back({TextAt(query, r, name), TextAt(query, r, given)});
    return members;
}

std::vector<ListEntry> NotPresentEntries(const std::vector<MemberName>& members,
                                         const std::vector<MemberName>& placed)
{
    // Both sides are keyed with trimmed given names: a `Names` row ("Lee", "Ann ") and a placed
    // ("Lee", "Ann") both give ("Lee", "Ann"), so Lee is left out.
    QSet<QPair<QString, QString>> placedNames;
    for (const MemberName& p : placed)
        placedNames.insert({p.name, TrimBlanks(p.givenName)});
    std::vector<ListEntry> entries;
    for (const MemberName& m : members) {
        if (!placedNames.contains({m.name, TrimBlanks(m.givenName)}))
            entries.push_back({MemberDisplayText(m.name, m.givenName), m.name, m.givenName});
    }
    return entries;
}

std::vector<bool> TrainingGroupSelection(const std::vector<MemberName>& entries,
                                         const MemberDirectory& members, const QString& wanted)
{
    std::vector<bool> selected;
    selected.reserve(entries.size());
    for (const MemberName& e : entries) {
        // This uses findExact, not find, so a given name that differs from its `Names` row only by
        // blanks finds no member and gets an empty group.
        const MemberRecord* member = members.findExact(e.name, e.givenName);
        const QString group = member ? member->trainingGroup.value_or(QString()) : QString();
        // The comparison is exact, including case and blanks; an empty wanted selects members with
        // no group and members with no record.
        selected.push_back(group == wanted);
    }
    return selected;
}
