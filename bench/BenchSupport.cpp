#include "bench/BenchSupport.h"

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
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

} // namespace

void BenchOperator::showMessage(const QString& text)
{
    std::fprintf(stderr, "message: %s\n", text.toLocal8Bit().constData());
    std::exit(3);
}

bool BenchOperator::ask(const QString& text, const QString&)
{
    showMessage(text);
    return false;
}

int RunBenchProgram(int argc, char** argv, const BenchProgram& program)
{
    std::unique_ptr<QCoreApplication> app;
    if (program.windows) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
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
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool SeedBenchRequirements(PgConnection& connection)
{
    if (!EnsureTrainingRequirementsTable(connection))
        return false;
    connection.transaction([&] {
        connection.execute(R"(DELETE FROM "Training Requirements")");
        connection.execute(R"(INSERT INTO "Training Requirements" VALUES ('Rescue', 10, 3, NULL), )"
                           R"(('First Aid', 20, 6, NULL), ('Navigation', 4, 1, NULL), )"
                           R"(('Radio', 40, 12, NULL), ('Rope Work', 8, 3, 'Training Group 05'), )"
                           R"(('Driving', 60, 24, NULL))");
    });
    connection.execute(R"(ANALYZE "Training Requirements")");
    return true;
}
