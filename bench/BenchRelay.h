#pragma once
// The benchmarks' own relay between the cases and the seeded server: it holds every chunk of
// bytes a fixed time in each direction, so that a case feels the latency of a distant server and
// nothing else, and counts the round trips it sees.

#include <cstdint>
#include <functional>

// Round trips counted at the relay since it started. A round trip is bytes from the client followed
// by the server's answer: the client waited for the server once.
struct RoundTripTally {
    // While connections were made: TCP's handshake, the question about TLS, and the startup and
    // authentication exchange up to the server's first ReadyForQuery.
    std::uint64_t connecting = 0;
    // On open connections.
    std::uint64_t open = 0;
};

// Starts the relay in a process of its own (forked: call it before any thread starts), listening
// on a free port of 127.0.0.1 and forwarding to serverPort there, each chunk delayMs after it
// arrived. Returns the port it listens on; throws std::system_error when it cannot start. The
// relay ends with the program that started it.
int StartRelay(int serverPort, int delayMs);

// Zero when no relay runs.
RoundTripTally RelayRoundTrips();

// The round trips counted at the relay while work ran.
RoundTripTally RoundTripsDuring(const std::function<void()>& work);
