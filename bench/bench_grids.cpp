// How fast the members database window shows its first rows, for the member list and for the
// attendance rows of the seeded data set (bench/seed.sql; 800,000 in the standard set), and how
// much memory the program holds once the attendance grid has been scrolled to its last row.
//
// Connection: KAVENOR_TEST_PGHOST, KAVENOR_TEST_PGPORT, KAVENOR_TEST_PGUSER,
// KAVENOR_TEST_PGPASSWORD; database: KAVENOR_BENCH_DB.

#include "bench/BenchSupport.h"
#include "data/PgQuery.h"
#include "data/QueryModel.h"
#include "forms/DataGrid.h"
#include "forms/MembersDatabase.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPixmap>
#include <QRadioButton>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

PgConnection* connection = nullptr;

// A figure of /proc/self/status in megabytes ("VmHWM" is the peak resident set).
double StatusMegabytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// What the server itself needs for the same first rows: the statement behind a cursor and
// its first block.
double ServerFirstRowsMs(const QString& statement)
{
    return Milliseconds([&] {
        connection->execute(QStringLiteral("DECLARE bench_limit NO SCROLL CURSOR WITH HOLD FOR ") +
                            statement);
        connection->exec(QStringLiteral("FETCH FORWARD %1 FROM bench_limit").arg(QueryModel::BlockRows));
        connection->execute(QStringLiteral("CLOSE bench_limit"));
    });
}

// The least the server needs for the last rows of a statement: its result kept, the last block.
double ServerLastRowsMs(const QString& statement)
{
    return Milliseconds([&] {
        connection->execute(QStringLiteral("DECLARE bench_limit SCROLL CURSOR WITH HOLD FOR ") + statement);
        connection->exec(QStringLiteral("FETCH LAST FROM bench_limit"));
        connection->execute(QStringLiteral("CLOSE bench_limit"));
    });
}

// Lets the window run its activation and paints it once: the first rows are on screen.
void ShowFirstRows(TfmMembersDatabase& window, QueryModel* model)
{
    for (int i = 0; i < 1000 && (window.dbgNames->queryModel() != model || model->rowCount() == 0); ++i)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const QPixmap painted = window.grab();
    benchmark::DoNotOptimize(painted.cacheKey());
}

void members_grid_open(benchmark::State& state)
{
    PgQuery tbNames(*connection);
    PgQuery tbAttendance(*connection);
    std::vector<double> limits;
    RoundTrips trips;
    for (auto _ : state) {
        std::unique_ptr<TfmMembersDatabase> window;
        trips.count([&] {
            window = std::make_unique<TfmMembersDatabase>(tbNames, tbAttendance);
            window->show();
            ShowFirstRows(*window, window->dsnames);
        });
        state.PauseTiming();
        limits.push_back(ServerFirstRowsMs(tbNames.sql()));
        state.counters["limit_ms"] = Median(limits);
        trips.report(state);
        state.counters["rows_shown"] = window->dsnames->rowCount();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void attendance_grid_open(benchmark::State& state)
{
    PgQuery tbNames(*connection);
    PgQuery tbAttendance(*connection);
    std::vector<double> limits;
    RoundTrips trips;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<TfmMembersDatabase>(tbNames, tbAttendance);
        window->show();
        ShowFirstRows(*window, window->dsnames);
        state.ResumeTiming();

        trips.count([&] {
            window->rbAttendance->click();
            ShowFirstRows(*window, window->dsAttendance);
        });

        state.PauseTiming();
        limits.push_back(ServerFirstRowsMs(tbAttendance.sql()));
        state.counters["limit_ms"] = Median(limits);
        trips.report(state);
        state.counters["rows_shown"] = window->dsAttendance->rowCount();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// Opens the attendance grid and presses Ctrl+End until its last row shows.
void attendance_grid_jump_to_end(benchmark::State& state)
{
    PgQuery tbNames(*connection);
    PgQuery tbAttendance(*connection);
    std::vector<double> limits;
    RoundTrips trips;
    for (auto _ : state) {
        state.PauseTiming();
        TfmMembersDatabase window(tbNames, tbAttendance);
        window.show();
        ShowFirstRows(window, window.dsnames);
        state.ResumeTiming();

        trips.count([&] {
            window.rbAttendance->click();
            ShowFirstRows(window, window.dsAttendance);
            window.dbgNames->setFocus();
            const int last = window.dsAttendance->rowCount() - 1;
            while (window.dbgNames->currentIndex().row() != last) {
                QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
                QCoreApplication::sendEvent(window.dbgNames, &end);
                QCoreApplication::processEvents();
            }
            const QPixmap painted = window.grab();
            benchmark::DoNotOptimize(painted.cacheKey());
        });

        state.PauseTiming();
        limits.push_back(ServerLastRowsMs(tbAttendance.sql()));
        state.counters["limit_ms"] = Median(limits);
        trips.report(state);
        state.counters["rows"] = window.dsAttendance->rowCount();
        state.counters["peak_rss_mb"] = StatusMegabytes("VmHWM");
        state.counters["rss_mb"] = StatusMegabytes("VmRSS");
        state.ResumeTiming();
    }
}

// Medians of five runs each.
BENCHMARK(members_grid_open)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(attendance_grid_open)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(attendance_grid_jump_to_end)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchProgram(argc, argv, {true, true, nullptr, [](const std::function<void()>& runCases) {
                                            PgConnection pg;
                                            ConnectToBenchDatabase(pg);
                                            connection = &pg;
                                            runCases();
                                        }});
}
