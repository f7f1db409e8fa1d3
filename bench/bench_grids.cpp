// How fast the members database window shows its first rows, for the member list and for the
// 800,000 attendance rows of the standard data set (bench/seed.sql), and how much memory the
// program holds once the attendance grid has been scrolled to its last row.
//
// Connection: KAVENOR_TEST_PGHOST, KAVENOR_TEST_PGPORT, KAVENOR_TEST_PGUSER,
// KAVENOR_TEST_PGPASSWORD; database: KAVENOR_BENCH_DB.

#include "DataGrid.h"
#include "MembersDatabase.h"
#include "PgQuery.h"
#include "QueryModel.h"

#include <QApplication>
#include <QFile>
#include <QHostAddress>
#include <QRadioButton>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

PgConnection* connection = nullptr;

QString Env(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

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
    for (auto _ : state) {
        auto window = std::make_unique<TfmMembersDatabase>(tbNames, tbAttendance);
        window->show();
        ShowFirstRows(*window, window->dsnames);
        state.PauseTiming();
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
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<TfmMembersDatabase>(tbNames, tbAttendance);
        window->show();
        ShowFirstRows(*window, window->dsnames);
        state.ResumeTiming();

        window->rbAttendance->click();
        ShowFirstRows(*window, window->dsAttendance);

        state.PauseTiming();
        state.counters["rows_shown"] = window->dsAttendance->rowCount();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// Scrolls the attendance grid down to its last row, block by block as the operator would.
void attendance_grid_scroll_to_end(benchmark::State& state)
{
    PgQuery tbNames(*connection);
    PgQuery tbAttendance(*connection);
    for (auto _ : state) {
        TfmMembersDatabase window(tbNames, tbAttendance);
        window.show();
        ShowFirstRows(window, window.dsnames);
        window.rbAttendance->click();
        ShowFirstRows(window, window.dsAttendance);
        while (window.dsAttendance->canFetchMore(QModelIndex())) {
            window.dbgNames->scrollToBottom();
            QCoreApplication::processEvents();
        }
        window.dbgNames->scrollToBottom();
        const QPixmap painted = window.grab();
        benchmark::DoNotOptimize(painted.cacheKey());
        state.counters["rows_read"] = window.dsAttendance->rowCount();
        state.counters["peak_rss_mb"] = StatusMegabytes("VmHWM");
        state.counters["rss_mb"] = StatusMegabytes("VmRSS");
    }
}

// Medians of five runs each; the scroll to the end is long and runs once.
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
BENCHMARK(attendance_grid_scroll_to_end)->Unit(benchmark::kMillisecond)->Iterations(1);

bool IsLoopback(const QString& host)
{
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    const QString host = Env("KAVENOR_TEST_PGHOST");
    const QString database = Env("KAVENOR_BENCH_DB");
    if (host.isEmpty() || database.isEmpty() || Env("KAVENOR_TEST_PGPORT").toInt() == 0) {
        std::fprintf(stderr, "Set KAVENOR_TEST_PGHOST, KAVENOR_TEST_PGPORT, KAVENOR_TEST_PGUSER, "
                             "KAVENOR_TEST_PGPASSWORD and KAVENOR_BENCH_DB (a database seeded with "
                             "bench/seed.sql).\n");
        return 2;
    }
    // Benchmarks run against the throw-away server on this machine only.
    if (!IsLoopback(host)) {
        std::fprintf(stderr, "KAVENOR_TEST_PGHOST must be a loopback address, not %s.\n",
                     host.toLocal8Bit().constData());
        return 2;
    }

    PgConnection pg;
    pg.setServer(host);
    pg.setPort(Env("KAVENOR_TEST_PGPORT").toInt());
    pg.setUserName(Env("KAVENOR_TEST_PGUSER"));
    pg.setPassword(Env("KAVENOR_TEST_PGPASSWORD"));
    pg.setDatabase(database);
    try {
        pg.open();
    } catch (const PgError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    connection = &pg;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
