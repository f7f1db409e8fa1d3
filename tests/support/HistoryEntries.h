#pragma once
// For the change history's tests: every entry as the program reads it, and changes made to the
// history by hand, as someone with the tables' owner's rights could make them.

#include "data/ChangeHistory.h"

#include <algorithm>
#include <vector>

// Every entry, oldest first.
inline std::vector<HistoryEntry> AllHistoryEntries(PgConnection& connection)
{
    std::vector<HistoryEntry> entries;
    ReadChangeHistory(connection, {}, 1000000, [&](const HistoryEntry& e) { entries.push_back(e); });
    std::reverse(entries.begin(), entries.end());
    return entries;
}

// The entries written after the one numbered after, oldest first.
inline std::vector<HistoryEntry> HistoryEntriesAfter(PgConnection& connection, long long after)
{
    std::vector<HistoryEntry> entries = AllHistoryEntries(connection);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const HistoryEntry& e) { return e.entry <= after; }),
                  entries.end());
    return entries;
}

// The number of the newest entry; 0 when there is none.
inline long long NewestHistoryEntry(PgConnection& connection)
{
    return connection.exec(QStringLiteral(R"(SELECT coalesce(max("Entry"), 0) FROM "Change History")"))
        .rows[0][0]
        ->toLongLong();
}

// Runs sql with the history's guard switched off, as its owner can.
inline void TamperWithHistory(PgConnection& connection, const QString& sql)
{
    connection.transaction([&] {
        connection.execute(QStringLiteral(R"(ALTER TABLE "Change History" DISABLE TRIGGER USER)"));
        connection.execute(sql);
        connection.execute(QStringLiteral(R"(ALTER TABLE "Change History" ENABLE TRIGGER USER)"));
    });
}
