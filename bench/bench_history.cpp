// What the change history costs over the seeded data set (bench/seed.sql), on which the
// program's first start has set it up (scripts/bench).
//
// save_day_history: a day of every member saved with three of them moved each time, so that
// every save writes an entry; the limit is the same save with the history's triggers switched
// off, timed in the same run.
// history_400_days: the 400 days of the set saved once each into empty days, as they were
// recorded; the time of all 400 saves, and the size the history grew by (history_mb, measured
// with pg_total_relation_size). The days are put back as they were afterwards.
//
// Connection: KAVENOR_TEST_PGHOST, KAVENOR_TEST_PGPORT, KAVENOR_TEST_PGUSER,
// KAVENOR_TEST_PGPASSWORD; database: KAVENOR_BENCH_DB.

#include "attendance/ChangeWords.h"
#include "attendance/DayStore.h"
#include "attendance/PanelPlacement.h"
#include "bench/BenchSupport.h"
#include "data/ChangeHistory.h"
#include "data/PgConnection.h"
#include "data/Tables.h"

#include <QDate>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

PgConnection* server = nullptr;

const QStringList RecordedTables{"Attendance", "Combo Boxes"};
const QStringList HistoryTriggers{"kavenor_history_added", "kavenor_history_changed",
                                  "kavenor_history_removed", "kavenor_history_emptied"};

void SetHistoryTriggers(bool on)
{
    for (const QString& table : RecordedTables) {
        QStringList actions;
        for (const QString& trigger : HistoryTriggers)
            actions << (on ? QStringLiteral("ENABLE TRIGGER ") : QStringLiteral("DISABLE TRIGGER ")) +
                           trigger;
        server->execute(QStringLiteral("ALTER TABLE ") + SqlIdentifier(table) + QLatin1Char(' ') +
                        actions.join(QStringLiteral(", ")));
    }
}

// The day as the screen would hold it after loading the stored rows of table for key: its
// groups as panels in the order first met, the absent in the not-present list, competence as
// a supervisor's ticks.
DayToSave StoredDay(const QString& table, const QString& key)
{
    DayToSave day;
    day.dayKey = key;
    day.mode = ProgramMode::Supervisor;
    QStringList panels;
    const PgResultSet rows = server->exec(
        QStringLiteral(R"(SELECT "Name", "Given Name", "Group", "Venue", "Role", "Competent" FROM %1 )"
                       R"(WHERE "Date" = %2 ORDER BY "Member No")")
            .arg(SqlIdentifier(table), SqlLiteral(key)));
    for (const PgRow& row : rows.rows) {
        const QString name = row[0].value_or(QString());
        const QString given = row[1].value_or(QString());
        const QString group = row[2].value_or(QString());
        if (IsAbsenceGroup(group)) {
            day.notPresent.push_back({name, given});
            continue;
        }
        qsizetype panel = panels.indexOf(group);
        if (panel < 0 && panels.size() == PanelCount) {
            std::fprintf(stderr, "The day %s holds more groups than the screen has panels.\n",
                         qPrintable(key));
            std::exit(3);
        }
        if (panel < 0) {
            panel = panels.size();
            panels << group;
            day.panels[static_cast<size_t>(panel)].group = group;
            day.panels[static_cast<size_t>(panel)].venue = row[3].value_or(QString());
        }
        day.panels[static_cast<size_t>(panel)].entries.push_back(
            {name, given, row[4].value_or(QString()), row[5] == QStringLiteral("Y")});
    }
    return day;
}

void save_day_history(benchmark::State& state)
{
    const QString key = QStringLiteral("20240301");
    const DayToSave stored = StoredDay(Table::Attendance, key);
    // The other version: the first member of each of three panels moved to the next panel.
    DayToSave moved = stored;
    for (size_t p = 0; p < 3; ++p) {
        moved.panels[p + 1].entries.push_back(moved.panels[p].entries.front());
        moved.panels[p].entries.erase(moved.panels[p].entries.begin());
    }
    const auto entries = [] {
        return server->exec(QStringLiteral(R"(SELECT count(*) FROM "Change History")"))
            .rows[0][0]
            ->toLongLong();
    };
    const long long before = entries();
    std::vector<double> limits;
    RoundTrips trips;
    bool other = false;
    for (auto _ : state) {
        other = !other;
        trips.count([&] { SaveDay(*server, other ? moved : stored); });
        state.PauseTiming();
        SetHistoryTriggers(false);
        other = !other;
        limits.push_back(Milliseconds([&] { SaveDay(*server, other ? moved : stored); }));
        SetHistoryTriggers(true);
        state.ResumeTiming();
    }
    SaveDay(*server, stored);
    state.counters["limit_ms"] = Median(limits);
    trips.report(state);
    // Every timed save wrote its entry.
    state.counters["entries"] = static_cast<double>(entries() - before);
}

void history_400_days(benchmark::State& state)
{
    const auto size = [] {
        return server->exec(QStringLiteral(R"(SELECT pg_total_relation_size('"Change History"'))"))
            .rows[0][0]
            ->toLongLong();
    };
    server->execute(QStringLiteral(R"(CREATE TEMP TABLE bench_days AS SELECT * FROM "Attendance")"));
    QStringList days;
    for (const PgRow& row :
         server->exec(QStringLiteral(R"(SELECT DISTINCT "Date" FROM bench_days ORDER BY 1)")).rows)
        days << *row[0];
    std::vector<DayToSave> screens;
    for (const QString& day : days)
        screens.push_back(StoredDay(QStringLiteral("bench_days"), day));
    double grown = 0;
    RoundTrips trips;
    for (auto _ : state) {
        state.PauseTiming();
        SetHistoryTriggers(false);
        server->execute(QStringLiteral(R"(TRUNCATE "Attendance")"));
        SetHistoryTriggers(true);
        const long long before = size();
        state.ResumeTiming();
        trips.count([&] {
            for (const DayToSave& screen : screens)
                SaveDay(*server, screen);
        });
        state.PauseTiming();
        grown = static_cast<double>(size() - before) / (1024.0 * 1024.0);
        state.ResumeTiming();
    }
    SetHistoryTriggers(false);
    server->execute(
        QStringLiteral(R"(TRUNCATE "Attendance"; INSERT INTO "Attendance" SELECT * FROM bench_days)"));
    SetHistoryTriggers(true);
    server->execute(QStringLiteral(R"(DROP TABLE bench_days)"));
    server->execute(QStringLiteral(R"(VACUUM ANALYZE "Attendance")"));
    trips.report(state);
    state.counters["days"] = static_cast<double>(screens.size());
    state.counters["history_mb"] = grown;
}

// The history as it stands after history_400_days: its newest entries read and put in words as
// the window's View does, against the server writing the same entries out.
void history_view(benchmark::State& state)
{
    std::vector<double> limits;
    size_t shown = 0;
    RoundTrips trips;
    for (auto _ : state) {
        trips.count([&] { shown = ReadHistoryLines(*server, {}, HistoryViewEntries).size(); });
        state.PauseTiming();
        limits.push_back(Milliseconds([&] {
            server->exec(QStringLiteral(R"(SELECT *, "Removed"::text, "Added"::text FROM "Change History" )"
                                        R"(ORDER BY "Entry" DESC LIMIT %1)")
                             .arg(HistoryViewEntries));
        }));
        state.ResumeTiming();
    }
    state.counters["limit_ms"] = Median(limits);
    trips.report(state);
    state.counters["entries"] = static_cast<double>(shown);
}

// Check History over the whole history, against the server computing every entry's hash.
void history_check(benchmark::State& state)
{
    std::vector<double> limits;
    bool intact = false;
    RoundTrips trips;
    for (auto _ : state) {
        trips.count([&] { intact = CheckChangeHistory(*server).intact; });
        state.PauseTiming();
        limits.push_back(Milliseconds([&] {
            server->exec(QStringLiteral(
                R"(SELECT count(*) FROM "Change History" WHERE "Hash" = encode(sha256(convert_to()"
                R"(kavenor_history.entry_text("Entry"::text, (extract(epoch FROM "When") * 1000000)::bigint::text, )"
                R"("Login", "Operator", "Table", "Kind", "Note", "Rows Before"::text, "Rows After"::text, )"
                R"("Removed"::text, "Added"::text, ''), 'UTF8')), 'hex'))"));
        }));
        state.ResumeTiming();
    }
    state.counters["limit_ms"] = Median(limits);
    trips.report(state);
    state.counters["intact"] = intact ? 1 : 0;
}

// Wall-clock time: most of each case is spent waiting for the server. Repetitions and the
// median come from the command line (scripts/bench).
BENCHMARK(save_day_history)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(history_400_days)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(2);
BENCHMARK(history_view)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(history_check)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchProgram(
        argc, argv,
        {false, true, nullptr, [](const std::function<void()>& runCases) {
             PgConnection connection;
             ConnectToBenchDatabase(connection);
             if (!connection.exec(QStringLiteral(R"(SELECT to_regclass('"Change History"'))")).rows[0][0]) {
                 throw std::runtime_error("The seeded database keeps no change history: the "
                                          "program's first start sets it up (scripts/bench).");
             }
             server = &connection;
             runCases();
         }});
}
