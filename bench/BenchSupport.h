#pragma once
// What the benchmark programs share: the seeded server and database named by the
// environment, the timing of the server's own share of a case ("limit_ms"), and the round trips
// its work waits for ("round_trips").
//
// Connection: KAVENOR_TEST_PGHOST, KAVENOR_TEST_PGPORT, KAVENOR_TEST_PGUSER,
// KAVENOR_TEST_PGPASSWORD; database: KAVENOR_BENCH_DB, seeded with bench/seed.sql at the scale
// KAVENOR_BENCH_SCALE (1 when unset). KAVENOR_BENCH_DELAY_MS set puts the relay of BenchRelay.h
// between every connection and the server, holding each chunk that many milliseconds each way.

#include <QString>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

#include "data/Operator.h"

class PgConnection;

// The operator of the cases: a message or a question means the case went wrong, and it ends the
// run (exit status 3) with the text on stderr. Documents go to printer.
class BenchOperator final : public Operator {
public:
    void showMessage(const QString& text) override;
    bool ask(const QString& text, const QString& buttonCode) override;
    void setBusy(bool) override {}
    std::shared_ptr<PrintTarget> choosePrinter() override { return printer; }
    std::shared_ptr<PrintTarget> printer;
};

// What a benchmark program needs around its cases.
struct BenchProgram {
    // A QApplication on the offscreen platform (unless the environment names another) with the
    // font stand-ins; otherwise a QCoreApplication.
    bool windows = false;
    // The seeded server must be named (BenchServerIsSet).
    bool needsServer = true;
    // Installed for the run when given.
    Operator* op = nullptr;
    // Makes what the cases work on and calls runCases while it lives. What it throws is said on
    // stderr and ends the program with 2.
    std::function<void(const std::function<void()>& runCases)> setUp;
};

// The one main() of the benchmark programs: the relay when one is asked for, the application,
// Google Benchmark's command line, the server and data set check, then the program's set-up
// around its cases.
int RunBenchProgram(int argc, char** argv, const BenchProgram& program);

// The environment variable's value, empty when it is not set.
QString Env(const char* name);

// True when the server, its port and the seeded database are named and the server is on this
// machine; otherwise says on stderr what is missing or wrong.
bool BenchServerIsSet();

// The data set's size as a multiple of the standard set (KAVENOR_BENCH_SCALE, 1 when unset): the
// standard set's 400 days with this many times its 2,000 members.
int BenchScale();
int BenchMembers();

// Opens connection on the seeded database; throws PgError when it cannot.
void ConnectToBenchDatabase(PgConnection& connection);

// Gives the seeded database the six training requirements the benchmarks count under (one of a
// training group), in place of any it had; false when the table cannot be made. Throws PgError.
bool SeedBenchRequirements(PgConnection& connection);

double Milliseconds(const std::function<void()>& work);

// The round trips a case's timed work waits for, counted at the relay: none are counted, and
// none reported, when no relay runs.
class RoundTrips {
public:
    // Runs work and keeps the round trips it waited for.
    void count(const std::function<void()>& work);
    // Sets the counter round_trips, the median of the works counted, on open connections, and with
    // connecting also connect_round_trips, what making connections took.
    void report(benchmark::State& state, bool connecting = false) const;

private:
    std::vector<double> m_open;
    std::vector<double> m_connecting;
};

// The median of values; 0 when there are none.
double Median(std::vector<double> values);
