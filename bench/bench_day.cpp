// The training-day window over the seeded data set (bench/seed.sql): loading a day on which
// every member has a row, choosing a training group with every member in the not-present
// list, and saving a day with a row for every member. Each case also times the least the server itself
// needs for the same result ("limit_ms", median of the run).
//
// Connection: KAVENOR_TEST_PGHOST, KAVENOR_TEST_PGPORT, KAVENOR_TEST_PGUSER,
// KAVENOR_TEST_PGPASSWORD; database: KAVENOR_BENCH_DB.

#include "app/Main.h"
#include "attendance/DayStore.h"
#include "bench/BenchSupport.h"
#include "data/Operator.h"
#include "data/Udf.h"
#include "forms/Fonts.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QSignalBlocker>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Every member has a row on these days (seed.sql); nobody has one on the empty day.
const QDate LoadedDay(2024, 6, 1);
const QDate SavedDay(2024, 3, 1);
const QDate EmptyDay(2030, 1, 1);

TfmMain* window = nullptr;
PgConnection* server = nullptr; // a second connection for the limits

void SetDay(const QDate& day)
{
    const QSignalBlocker quiet(window->dtpDate);
    window->dtpDate->setDate(day);
}

void load_day(benchmark::State& state)
{
    SetDay(LoadedDay);
    const QString key = DayKeyOf(LoadedDay);
    std::vector<double> limits;
    RoundTrips trips;
    for (auto _ : state) {
        trips.count([] { window->dtpDateChange(); });
        state.PauseTiming();
        limits.push_back(Milliseconds([&] {
            server->exec(TableQueryText("Attendance", "Date", key, key, {}, {}));
            server->exec(TableQueryText("Names", "Name", {}, "zzzzzzzzzzzzzzzzzzzzzz", {}, {}));
        }));
        state.ResumeTiming();
    }
    int placed = 0;
    for (int p = 1; p <= PanelCount; ++p)
        placed += window->GroupLists[p]->count();
    state.counters["limit_ms"] = Median(limits);
    trips.report(state);
    state.counters["in_panels"] = placed;
    state.counters["not_present"] = window->lbNotPresent->count();
}

void training_group_select(benchmark::State& state)
{
    SetDay(EmptyDay);
    window->dtpDateChange();
    std::vector<double> limits;
    RoundTrips trips;
    int round = 0;
    for (auto _ : state) {
        const QString group =
            QStringLiteral("Training Group %1").arg(1 + round++ % 20, 2, 10, QLatin1Char('0'));
        trips.count([&] { window->cbTrainingGroup->setEditText(group); });
        state.PauseTiming();
        limits.push_back(Milliseconds([&] {
            server->exec(R"(SELECT "Name", "Given Name" FROM "Names" WHERE "Training Group" = )" +
                         SqlLiteral(group));
        }));
        state.ResumeTiming();
    }
    state.counters["limit_ms"] = Median(limits);
    trips.report(state);
    state.counters["not_present"] = window->lbNotPresent->count();
    state.counters["selected"] = static_cast<double>(window->lbNotPresent->selectedItems().size());
}

void save_day(benchmark::State& state)
{
    SetDay(SavedDay);
    window->dtpDateChange();
    const QString key = DayKeyOf(SavedDay);
    std::vector<double> limits;
    RoundTrips trips;
    for (auto _ : state) {
        trips.count([] { window->xpButton1Click(); });
        state.PauseTiming();
        // The same rows replaced with one DELETE and one INSERT.
        std::vector<AttendanceRecord> rows;
        for (const PgRow& r :
             server->exec(R"(SELECT * FROM "Attendance" WHERE "Date" = )" + SqlLiteral(key)).rows)
            rows.push_back({*r[0], r[1].value_or(QString()), r[2].value_or(QString()), r[3],
                            r[4].value_or(QString()), r[5], r[6].value_or(QString()), r[7],
                            r[8].value_or(QString())});
        const QString insert = InsertStatements(rows, static_cast<int>(rows.size())).value(0);
        limits.push_back(Milliseconds([&] {
            server->transaction([&] {
                server->execute(R"(DELETE FROM "Attendance" WHERE "Date" = )" + SqlLiteral(key));
                server->execute(insert);
            });
        }));
        state.counters["rows"] = static_cast<double>(rows.size());
        state.ResumeTiming();
    }
    state.counters["limit_ms"] = Median(limits);
    trips.report(state);
}

// Wall-clock time: most of each case is spent waiting for the server. Repetitions and the
// median come from the command line (scripts/bench).
BENCHMARK(load_day)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(training_group_select)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(save_day)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    BenchOperator op;
    return RunBenchProgram(
        argc, argv, {true, true, &op, [](const std::function<void()>& runCases) {
                         TfmMain main;
                         PgConnection limits;
                         main.AttachDatabase(Env("KAVENOR_TEST_PGHOST"), Env("KAVENOR_TEST_PGPORT").toInt(),
                                             Env("KAVENOR_TEST_PGUSER"), Env("KAVENOR_TEST_PGPASSWORD"),
                                             Env("KAVENOR_BENCH_DB"));
                         ConnectToBenchDatabase(limits);
                         main.FormActivate();
                         window = &main;
                         server = &limits;
                         runCases();
                     }});
}
