// The training requirements over the seeded data set (bench/seed.sql): View in the window with
// six requirements on the set's last day, for every member. Its limit is the one statement
// that counts, per member and requirement, the matching attendance rows in the window (a join of
// "Names", "Training Requirements" and "Attendance" with one GROUP BY), timed in the same run.
//
// Connection: KAVENOR_TEST_PGHOST, KAVENOR_TEST_PGPORT, KAVENOR_TEST_PGUSER,
// KAVENOR_TEST_PGPASSWORD; database: KAVENOR_BENCH_DB.

#include "bench/BenchSupport.h"
#include "data/Operator.h"
#include "data/PgConnection.h"
#include "forms/TrainingRequirements.h"

#include <QApplication>
#include <QDateEdit>

#include <benchmark/benchmark.h>

#include <functional>
#include <stdexcept>

namespace {

// The seeded set's 400 days from 2024-01-01 end on 3 February 2025, at every scale.
const QDate LastDay = QDate(2024, 1, 1).addDays(399);

PgConnection* server = nullptr; // the limit's connection
TfmTrainingRequirements* window = nullptr;

const QString LimitStatement =
    QStringLiteral(
        R"(SELECT n."Member No", r."Group", r."Times", r."Months", r."Training Group", count(*) )"
        R"(FROM "Names" AS n JOIN "Training Requirements" AS r )"
        R"(ON r."Training Group" IS NULL OR r."Training Group" = n."Training Group" )"
        R"(JOIN "Attendance" AS a ON a."Member No" = n."Member No" AND a."Group" = r."Group" )"
        R"(AND a."Date" >= to_char(date_trunc('month', DATE %1) - make_interval(months => r."Months" - 1), )"
        R"('YYYYMMDD') AND a."Date" <= %2 )"
        R"(GROUP BY n."Member No", r."Group", r."Times", r."Months", r."Training Group")")
        .arg(SqlLiteral(LastDay.toString(Qt::ISODate)), SqlLiteral(LastDay.toString("yyyyMMdd")));

void requirements_view(benchmark::State& state)
{
    std::vector<double> limits;
    RoundTrips trips;
    for (auto _ : state) {
        trips.count([] { window->btViewClick(); });
        state.PauseTiming();
        limits.push_back(Milliseconds([] { server->exec(LimitStatement); }));
        state.ResumeTiming();
    }
    state.counters["limit_ms"] = Median(limits);
    trips.report(state);
    state.counters["requirements"] = static_cast<double>(window->view().requirements.size());
    state.counters["shortfalls"] = static_cast<double>(window->view().shortfalls.size());
}

// Wall-clock time: View waits for the server.
BENCHMARK(requirements_view)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    BenchOperator op;
    return RunBenchProgram(argc, argv, {true, true, &op, [](const std::function<void()>& runCases) {
                                            PgConnection connection;
                                            PgConnection limit;
                                            ConnectToBenchDatabase(connection);
                                            ConnectToBenchDatabase(limit);
                                            if (!SeedBenchRequirements(connection))
                                                throw std::runtime_error("the training requirements "
                                                                         "could not be set up");
                                            TfmTrainingRequirements requirements(connection);
                                            requirements.dtpDate->setDate(LastDay);
                                            window = &requirements;
                                            server = &limit;
                                            runCases();
                                        }});
}
