/*
 * Gives the benchmark programs their shared main, settings and counters. RunBenchProgram checks
 * the scale, forks the relay when a delay is asked for while the process still has one thread,
 * makes the Qt application, passes the command line to Google Benchmark, checks the server and the
 * seeded set's size, then runs the cases inside the program's set-up. Every setting is read
 * through Env, so once StartRelayWhenAsked rewrites the port, every later connection opened with
 * ConnectToBenchDatabase goes through the relay. RoundTrips keeps one relay count per timed work
 * and reports their medians only when relayRuns was set.
 */
#include "bench/BenchSupport.h"

#include "bench/BenchRelay.h"
#include "data/Operator.h"
#include "data/PgConnection.h"
#include "data/TrainingRequirementsTable.h"
#include "reports/FontSubstitutes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>

#include <benchmark/benchmark.h>

#include <exception>
#include <memory>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

bool IsLoopback(const QString& host)
{
    // QHostAddress parses only addresses, so a host name can pass only as the literal localhost.
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

constexpr int StandardMembers = 2000;

// Set only after the relay started; RoundTrips::report reads it so that no round-trip counters
// appear without a relay.
bool relayRuns = false;

// With KAVENOR_BENCH_DELAY_MS set, every connection of the cases, the program's and the limits'
// alike, reaches the server through the relay: the port they are given is the relay's.
bool StartRelayWhenAsked()
{
    const QString delay = Env("KAVENOR_BENCH_DELAY_MS");
    // Unset means no relay, and the run goes on: true here means continue, not that a relay runs.
    if (delay.isEmpty())
        return true;
    bool whole = false;
    const int delayMs = delay.toInt(&whole);
    const int serverPort = Env("KAVENOR_TEST_PGPORT").toInt();
    // toInt rejects a value like 5.5, which leaves whole false; a port that is unset or not a
    // number reads as 0 and fails too.
    if (!whole || delayMs < 0 || serverPort <= 0) {
        std::fprintf(stderr, "KAVENOR_BENCH_DELAY_MS must be a whole number of milliseconds, 0 or more, "
                             "and KAVENOR_TEST_PGPORT the server's port.\n");
        return false;
    }
    try {
        // The server's real port is replaced by the relay's, so every later read of
        // KAVENOR_TEST_PGPORT in this process reaches the server through the relay.
        qputenv("KAVENOR_TEST_PGPORT", QByteArray::number(StartRelay(serverPort, delayMs)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
    relayRuns = true;
    return true;
}

// Figures taken on another set than the run names would be put in the wrong row.
bool BenchSetMatchesScale()
{
    PgConnection connection;
    ConnectToBenchDatabase(connection);
    const PgResultSet members = connection.exec(QStringLiteral(R"(SELECT count(*) FROM "Names")"));
    // A NULL count reads as an empty string and so as 0. At scale 3 the database must hold exactly
    // 6000 members.
    const long long seeded = members.rows.at(0).at(0).value_or(QString()).toLongLong();
    if (seeded == BenchMembers())
        return true;
    std::fprintf(stderr, "The database %s holds %lld members, not the %d of scale %d.\n",
                 Env("KAVENOR_BENCH_DB").toLocal8Bit().constData(), seeded, BenchMembers(), BenchScale());
    return false;
}

} // namespace

void BenchOperator::showMessage(const QString& text)
{
    std::fprintf(stderr, "message: %s\n", text.toLocal8Bit().constData());
    // Ends the whole run at once with status 3, so a case that meets a message or a question
    // reports no figures.
    std::exit(3);
}

bool BenchOperator::ask(const QString& text, const QString&)
{
    showMessage(text);
    // Never reached, because showMessage exits.
    return false;
}

int RunBenchProgram(int argc, char** argv, const BenchProgram& program)
{
    if (BenchScale() < 1) {
        std::fprintf(stderr, "KAVENOR_BENCH_SCALE must be a whole number, 1 or more.\n");
        return 2;
    }
    // The relay's process is forked from this one while it has a single thread.
    if (program.needsServer && !StartRelayWhenAsked())
        return 2;
    std::unique_ptr<QCoreApplication> app;
    if (program.windows) {
        // Only an unset platform becomes offscreen, so one named in the environment is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Comes after the Qt application, which removes the options it knows from argc and argv;
    // Google Benchmark then parses what is left.
    benchmark::Initialize(&argc, argv);
    if (program.windows)
        InstallFontSubstitutes();
    if (program.op)
        Operator::install(program.op);
    if (program.needsServer && !BenchServerIsSet())
        return 2;

    const auto runCases = [] {
        benchmark::RunSpecifiedBenchmarks();
    };
    try {
        if (program.needsServer && !BenchSetMatchesScale())
            return 2;
        // setUp is given runCases, so the connections and folders it makes live while the cases
        // run and are gone after it returns.
        if (program.setUp)
            program.setUp(runCases);
        else
            runCases();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    benchmark::Shutdown();
    if (program.op)
        Operator::install(nullptr);
    return 0;
}

QString Env(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

bool BenchServerIsSet()
{
    const QString host = Env("KAVENOR_TEST_PGHOST");
    if (host.isEmpty() || Env("KAVENOR_BENCH_DB").isEmpty() || Env("KAVENOR_TEST_PGPORT").toInt() == 0) {
        std::fprintf(stderr, "Set KAVENOR_TEST_PGHOST, KAVENOR_TEST_PGPORT, KAVENOR_TEST_PGUSER, "
                             "KAVENOR_TEST_PGPASSWORD and KAVENOR_BENCH_DB (a database seeded with "
                             "bench/seed.sql).\n");
        return false;
    }
    // Benchmarks run against the throw-away server on this machine only.
    if (!IsLoopback(host)) {
        std::fprintf(stderr, "KAVENOR_TEST_PGHOST must be a loopback address, not %s.\n",
                     host.toLocal8Bit().constData());
        return false;
    }
    return true;
}

int BenchScale()
{
    const QString scale = Env("KAVENOR_BENCH_SCALE");
    if (scale.isEmpty())
        return 1;
    bool whole = false;
    const int value = scale.toInt(&whole);
    // Anything that is not a whole number gives 0, which RunBenchProgram rejects as smaller than
    // 1.
    return whole ? value : 0;
}

int BenchMembers()
{
    // For example, scale 2 gives 4000 members.
    return StandardMembers * BenchScale();
}

void ConnectToBenchDatabase(PgConnection& connection)
{
    connection.setServer(Env("KAVENOR_TEST_PGHOST"));
    connection.setPort(Env("KAVENOR_TEST_PGPORT").toInt());
    connection.setUserName(Env("KAVENOR_TEST_PGUSER"));
    connection.setPassword(Env("KAVENOR_TEST_PGPASSWORD"));
    connection.setDatabase(Env("KAVENOR_BENCH_DB"));
    connection.open();
}

double Milliseconds(const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    // nsecsElapsed divided by 1e6: 2,500,000 ns gives 2.5 ms.
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void RoundTrips::count(const std::function<void()>& work)
{
    // The relay counts every connection that passes through it while work runs, not only the ones
    // work uses.
    const RoundTripTally counted = RoundTripsDuring(work);
    m_open.push_back(static_cast<double>(counted.open));
    m_connecting.push_back(static_cast<double>(counted.connecting));
}

void RoundTrips::report(benchmark::State& state, bool connecting) const
{
    if (!relayRuns)
        return;
    // The median of the per-iteration counts, so one odd iteration does not shift the figure.
    state.counters["round_trips"] = Median(m_open);
    if (connecting)
        state.counters["connect_round_trips"] = Median(m_connecting);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    // With an odd count the middle value is used: {2, 9, 4} sorts to 2, 4, 9 and gives 4. With an
    // even count the two middle values are averaged: {1, 3, 5, 4} sorts to 1, 3, 4, 5 and gives
    // 3.5.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool SeedBenchRequirements(PgConnection& connection)
{
    if (!EnsureTrainingRequirementsTable(connection))
        return false;
    // The delete and the inserts share one transaction, so the table changes from its old rows to
    // the six new ones in a single step.
    connection.transaction([&] {
        connection.execute(R"(DELETE FROM "Training Requirements")");
        connection.execute(R"(INSERT INTO "Training Requirements" VALUES ('Rescue', 10, 3, NULL), )"
                           R"(('First Aid', 20, 6, NULL), ('Navigation', 4, 1, NULL), )"
                           R"(('Radio', 40, 12, NULL), ('Rope Work', 8, 3, 'Training Group 05'), )"
                           R"(('Driving', 60, 24, NULL))");
    });
    // Runs after the commit, so the statistics describe the six new rows.
    connection.execute(R"(ANALYZE "Training Requirements")");
    return true;
}
