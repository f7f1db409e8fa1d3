// How long the operator waits for one check of a stored password (the supervisor button, the
// start-up question, the password dialog's OK): one Argon2id verification at the interactive
// limits. The limit is the half second an operator accepts after pressing OK; the password
// needs no server.

#include "bench/BenchSupport.h"
#include "data/PasswordHash.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr double LimitMs = 500;

void password_check(benchmark::State& state)
{
    const QString stored = HashPassword(QStringLiteral("Tr4in!ng"));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const bool matches = StoredPasswordMatches(stored, QStringLiteral("Tr4in!ng"));
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        if (!matches) {
            state.SkipWithError("the stored password did not match");
            break;
        }
    }
    state.counters["limit_ms"] = LimitMs;
}
BENCHMARK(password_check)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchProgram(argc, argv, {false, false, nullptr, {}});
}
