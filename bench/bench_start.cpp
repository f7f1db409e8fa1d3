// Start-up over the seeded data set (bench/seed.sql): `kavenor TEST` from launch to the end
// of the main window's first activation (the program leaves at that point when
// KAVENOR_EXIT_WHEN_READY is set). The limit is what the server itself needs for the same
// screen: a new connection and the statements the first activation reads. start_config_8000
// does the same with 8,000 further values in the configuration file. Across the relay, what
// the program's connections took to be made is counted apart (connect_round_trips) from what
// it waited for on them once open (round_trips).
//
// Connection: KAVENOR_TEST_PGHOST, KAVENOR_TEST_PGPORT, KAVENOR_TEST_PGUSER,
// KAVENOR_TEST_PGPASSWORD; database: KAVENOR_BENCH_DB; program: KAVENOR_BUILD_DIR/app/kavenor.

#include "bench/BenchSupport.h"
#include "data/ConfigStore.h"
#include "data/PgConnection.h"
#include "data/Udf.h"
#include "platform/KeyFile.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// What the first screen costs the server: connect, members, named lists, today's rows.
double ServerLimitMs()
{
    QElapsedTimer clock;
    clock.start();
    PgConnection c;
    ConnectToBenchDatabase(c);
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    c.exec(TableQueryText("Names", "Name", "", "zzzzzzzzzzzzzzzzzzzzzz", "", ""));
    c.exec(KeyRangeQueryText("Combo Boxes", "Type", "Group", "Data", "", "zzzzzzzzzzzzzzz", ""));
    c.exec(TableQueryText("Names", "Training Group", "", "zzzzzzzz", "DISTINCT", ""));
    c.exec(TableQueryText("Attendance", "Date", day, day, "Date", ""));
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void startWithConfigValues(benchmark::State& state, int furtherValues)
{
    QTemporaryDir config;
    qputenv("KAVENOR_CONFIG_DIR", config.path().toLocal8Bit());
    SetExecutableNameForTesting(QStringLiteral("kavenor"));
    ProbeConfigurationStore();
    WriteConfigValue("SQLConnection", Env("KAVENOR_TEST_PGHOST"));
    WriteConfigValue("SQLPort", Env("KAVENOR_TEST_PGPORT"));
    WriteConfigValue("SQLUserName", Env("KAVENOR_TEST_PGUSER"));
    WriteConfigValue("SQLPassword", Env("KAVENOR_TEST_PGPASSWORD"));
    WriteConfigValue("SQLDatabaseName", Env("KAVENOR_BENCH_DB"));
    if (furtherValues > 0) {
        KeyValues values = KeyFile(ConfigurationFilePath()).read();
        for (int i = 0; i < furtherValues; ++i)
            values.set(QStringLiteral("Setting%1").arg(i), QStringLiteral("value %1").arg(i));
        QFile file(ConfigurationFilePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(EncodeKeyFile(values)) < 0) {
            state.SkipWithError("the configuration file cannot be written");
            return;
        }
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KAVENOR_CONFIG_DIR", config.path());
    env.insert("KAVENOR_EXIT_WHEN_READY", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString program = Env("KAVENOR_BUILD_DIR") + QStringLiteral("/app/kavenor");

    std::vector<double> limits;
    RoundTrips trips;
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer clock;
        bool ready = false;
        trips.count([&] {
            clock.start();
            p.start(program, {QStringLiteral("TEST")});
            ready = p.waitForFinished(60000) && p.exitCode() == 0;
        });
        if (!ready) {
            state.SkipWithError("the program did not reach its first screen");
            break;
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        limits.push_back(ServerLimitMs());
    }
    if (!limits.empty()) {
        state.counters["limit_ms"] = Median(limits);
        trips.report(state, true);
    }
}
void start_to_ready(benchmark::State& state)
{
    startWithConfigValues(state, 0);
}
BENCHMARK(start_to_ready)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void start_config_8000(benchmark::State& state)
{
    startWithConfigValues(state, 8000);
}
BENCHMARK(start_config_8000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchProgram(argc, argv, {false, true, nullptr, {}});
}
