#pragma once
// The change history's entries in words an officer reads: a training day's change told member
// by member (moved from one group and venue to another, a role marked or unmarked, competence),
// a group renamed across days told once, and the other tables' changes in plain words.

#include "data/ChangeHistory.h"

#include <QString>

#include <optional>

// A member the words are narrowed to: only what concerns them is told.
struct MemberFocus {
    QString name;
    QString givenName;
};

// Who made the change: "jsmith@office-pc" for Kavenor ("Kavenor jsmith@office-pc"), "postgres
// with psql" for another client, the login alone when the client declared nothing.
QString OperatorText(const QString& login, const QString& application);

// What the entry changed, without when and by whom: "training day 05/12/2026: Brown, Alice moved
// from Not Present to Ropes at Hall, marked Trainer; Lee, Ann removed from Knots".
QString ChangeText(const HistoryEntry& entry, const std::optional<MemberFocus>& focus = std::nullopt);

// One entry as the window, the printed pages and the CSV file show it. The operator and the
// change are also kept as they are drawn (data/DrawnText.h): each stored value in them (a name, a
// group, the operator a client declared) shown so that it cannot disguise the words beside it.
struct HistoryLine {
    long long entry = 0;
    QDateTime when; // UTC
    QString login;
    QString operatorText;
    QString table;
    QString change;
    QString hash;
    QString drawnOperator;
    QString drawnChange;
};

HistoryLine LineOf(const HistoryEntry& entry, const std::optional<MemberFocus>& focus = std::nullopt);
// The whole line: local time, operator and change, joined by ", ".
QString LineWords(const HistoryLine& line);
// The same as it is drawn.
QString DrawnLineWords(const HistoryLine& line);
QString EntryWords(const HistoryEntry& entry, const std::optional<MemberFocus>& focus = std::nullopt);

// Entries the window lists at most; older ones are reached by narrowing the choice.
inline constexpr long long HistoryViewEntries = 250;

// The entries the filter selects, newest first, at most limit of them, in words narrowed to the
// filter's member when it names one. more is set when older entries were left out. Throws
// PgError.
std::vector<HistoryLine> ReadHistoryLines(PgConnection& connection, const HistoryFilter& filter,
                                          long long limit, bool* more = nullptr);

// The entries that touched the member (a row of theirs in any table, or a restore), newest first,
// at most limit of them, in words narrowed to the member; nothing when the database keeps no change
// history. more as for ReadHistoryLines. Throws PgError.
std::optional<std::vector<HistoryLine>> ReadMemberChanges(PgConnection& connection, const MemberFocus& member,
                                                          long long limit, bool* more = nullptr);
