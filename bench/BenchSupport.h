#pragma once
// What the benchmark programs share: the seeded server and database named by the
// environment, and the timing of the server's own share of a case ("limit_ms").
//
// Connection: KAVENOR_TEST_PGHOST, KAVENOR_TEST_PGPORT, KAVENOR_TEST_PGUSER,
// KAVENOR_TEST_PGPASSWORD; database: KAVENOR_BENCH_DB.

#include <QString>

#include <functional>
#include <vector>

class PgConnection;

// The environment variable's value, empty when it is not set.
QString Env(const char* name);

// True when the server, its port and the seeded database are named and the server is on this
// machine; otherwise says on stderr what is missing or wrong.
bool BenchServerIsSet();

// Opens connection on the seeded database; throws PgError when it cannot.
void ConnectToBenchDatabase(PgConnection& connection);

// Gives the seeded database the six training requirements the benchmarks count under (one of a
// training group), in place of any it had; false when the table cannot be made. Throws PgError.
bool SeedBenchRequirements(PgConnection& connection);

double Milliseconds(const std::function<void()>& work);
// The median of values; 0 when there are none.
double Median(std::vector<double> values);
