// How fast the backup on leaving writes the four tables of the seeded data set
// (bench/seed.sql), and how fast an all-tables restore loads them back into the existing
// tables, against psql's \copy of the same rows. Each case also reports the program's peak
// memory for the seeded set and for a set with a quarter of the attendance rows (schema
// "quarter", made here), which must stay alike: rows are streamed, never held.
//
// Connection: KAVENOR_TEST_PGHOST, KAVENOR_TEST_PGPORT, KAVENOR_TEST_PGUSER,
// KAVENOR_TEST_PGPASSWORD; database: KAVENOR_BENCH_DB.

#include "bench/BenchSupport.h"
#include "data/Backup.h"
#include "data/ConfigStore.h"
#include "data/Operator.h"
#include "data/PgConnection.h"
#include "data/PgQuery.h"
#include "data/Restore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QStringList Tables{"Attendance", "Combo Boxes", "Names", "Qualifications"};

PgConnection* connection = nullptr;
PgConnection* quarter = nullptr;
QTemporaryDir* work = nullptr;

// Answers the backup's and the restore's questions; messages would mean a failed run.
class BackupOperator final : public Operator {
public:
    QString chosen;
    QStringList messages;
    void showMessage(const QString& text) override { messages << text; }
    bool ask(const QString&, const QString&) override { return true; }
    void setBusy(bool) override {}
    std::optional<QString> chooseOpenFile(const FileRequest&) override { return chosen; }
    std::optional<QString> chooseSaveFile(const FileRequest&) override { return chosen; }
};

// The peak resident set of this process ("VmHWM"), in megabytes.
double PeakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Lets the next peak be measured from the present size on.
void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QString Folder(const QString& name)
{
    QString path = work->filePath(name);
    QDir().mkpath(path);
    return path;
}

// psql's \copy of the four tables in one run; before is sent first.
double PsqlCopyMs(const QString& direction, const QString& folder, const QStringList& before = {})
{
    QStringList arguments{"-X", "-q",
                          "-v", "ON_ERROR_STOP=1",
                          "-h", Env("KAVENOR_TEST_PGHOST"),
                          "-p", Env("KAVENOR_TEST_PGPORT"),
                          "-U", Env("KAVENOR_TEST_PGUSER"),
                          "-d", Env("KAVENOR_BENCH_DB")};
    for (const QString& statement : before)
        arguments << "-c" << statement;
    for (const QString& table : Tables) {
        arguments << "-c"
                  << QStringLiteral("\\copy %1 %2 '%3/%4.copy'")
                         .arg(SqlIdentifier(table), direction, folder, table);
    }
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), Env("KAVENOR_TEST_PGPASSWORD"));
    psql.setProcessEnvironment(env);
    psql.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString program = QFile::exists(QStringLiteral("/usr/lib/postgresql/15/bin/psql"))
                                ? QStringLiteral("/usr/lib/postgresql/15/bin/psql")
                                : QStringLiteral("psql");
    const double ms = Milliseconds([&] {
        psql.start(program, arguments);
        psql.waitForFinished(-1);
    });
    if (psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0)
        std::fprintf(stderr, "psql failed\n");
    return ms;
}

void Backup(PgConnection& c, BackupOperator& op, const QString& folder)
{
    PgQuery q(c);
    op.chosen = folder + QStringLiteral("/Backup All.bak");
    BackupTables(c, q, QLatin1Char('\t'), QLocale::system());
}

void Restore(PgConnection& c, BackupOperator& op, const QString& folder)
{
    PgQuery q(c);
    op.chosen = folder + QStringLiteral("/All.bak");
    RestoreTables(c, q, QLocale::system());
}

void Vacuum(PgConnection& c)
{
    for (const QString& table : Tables)
        c.execute(QStringLiteral("VACUUM ") + SqlIdentifier(table));
}

long long Count(PgConnection& c, const QString& table)
{
    return c.exec(QStringLiteral("SELECT count(*) FROM ") + SqlIdentifier(table))
        .rows[0][0]
        .value_or(QString())
        .toLongLong();
}

// One run on the quarter set, for its peak memory.
double QuarterPeak(const std::function<void()>& run)
{
    ResetPeak();
    run();
    return PeakMegabytes();
}

void backup_all(benchmark::State& state)
{
    BackupOperator op;
    Operator::install(&op);
    const QString folder = Folder(QStringLiteral("backup"));
    const QString limitFolder = Folder(QStringLiteral("limit"));
    std::vector<double> limits;
    double peak = 0;
    RoundTrips trips;
    for (auto _ : state) {
        ResetPeak();
        trips.count([&] { Backup(*connection, op, folder); });
        state.PauseTiming();
        peak = std::max(peak, PeakMegabytes());
        limits.push_back(PsqlCopyMs(QStringLiteral("to"), limitFolder));
        state.ResumeTiming();
    }
    state.counters["limit_ms"] = Median(limits);
    trips.report(state);
    state.counters["peak_rss_mb"] = peak;
    state.counters["peak_rss_quarter_mb"] =
        QuarterPeak([&] { Backup(*quarter, op, Folder(QStringLiteral("quarter"))); });
    state.counters["messages"] = static_cast<double>(op.messages.size());
    Operator::install(nullptr);
}

void restore_attendance(benchmark::State& state)
{
    BackupOperator op;
    Operator::install(&op);
    const QString folder = Folder(QStringLiteral("backup"));
    const QString limitFolder = Folder(QStringLiteral("limit"));
    const QString quarterFolder = Folder(QStringLiteral("quarter"));
    // The files the backup writes, and psql's own copies of the same rows.
    Backup(*connection, op, folder);
    Backup(*quarter, op, quarterFolder);
    PsqlCopyMs(QStringLiteral("to"), limitFolder);
    // The server's own share records no change history: psql's statements pass its triggers by.
    QStringList emptying{QStringLiteral("SET session_replication_role = replica")};
    for (const QString& table : Tables)
        emptying << QStringLiteral("DELETE FROM ") + SqlIdentifier(table);
    std::vector<double> limits;
    double peak = 0;
    RoundTrips trips;
    for (auto _ : state) {
        ResetPeak();
        trips.count([&] { Restore(*connection, op, folder); });
        state.PauseTiming();
        peak = std::max(peak, PeakMegabytes());
        Vacuum(*connection);
        limits.push_back(PsqlCopyMs(QStringLiteral("from"), limitFolder, emptying));
        Vacuum(*connection);
        state.ResumeTiming();
    }
    state.counters["limit_ms"] = Median(limits);
    trips.report(state);
    state.counters["peak_rss_mb"] = peak;
    state.counters["peak_rss_quarter_mb"] = QuarterPeak([&] { Restore(*quarter, op, quarterFolder); });
    state.counters["rows"] = static_cast<double>(Count(*connection, QStringLiteral("Attendance")));
    state.counters["messages"] = static_cast<double>(op.messages.size());
    for (const QString& m : op.messages)
        std::fprintf(stderr, "%s\n", m.toLocal8Bit().constData());
    Operator::install(nullptr);
}

BENCHMARK(backup_all)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(restore_attendance)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A copy of the seeded set with a quarter of its attendance rows, in a schema of its own.
void MakeQuarterSet(PgConnection& c)
{
    c.execute(QStringLiteral("DROP SCHEMA IF EXISTS quarter CASCADE; CREATE SCHEMA quarter"));
    for (const QString& table : Tables) {
        const long long rows = Count(c, table);
        c.execute(QStringLiteral("CREATE TABLE quarter.%1 AS SELECT * FROM public.%1 LIMIT %2")
                      .arg(SqlIdentifier(table))
                      .arg(table == QLatin1String("Attendance") ? rows / 4 : rows));
    }
    c.execute(QStringLiteral("SET search_path = quarter"));
}

} // namespace

int main(int argc, char** argv)
{
    return RunBenchProgram(argc, argv,
                           {false, true, nullptr, [](const std::function<void()>& runCases) {
                                PgConnection pg;
                                PgConnection pgQuarter;
                                QTemporaryDir folder;
                                ConnectToBenchDatabase(pg);
                                ConnectToBenchDatabase(pgQuarter);
                                MakeQuarterSet(pgQuarter);
                                ProbeConfigurationStore();
                                connection = &pg;
                                quarter = &pgQuarter;
                                work = &folder;
                                runCases();
                                pg.execute(QStringLiteral("DROP SCHEMA IF EXISTS quarter CASCADE"));
                            }});
}
