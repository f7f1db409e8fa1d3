// The benchmarks' relay: what it counts as one round trip, what it counts as connecting, and
// that it holds the traffic as long as it is told in each direction.

#include "bench/BenchRelay.h"
#include "data/PgConnection.h"
#include "tests/support/TestServer.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int DelayMs = 20;

class RelayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { relayPort = StartRelay(TestServer::get().port, DelayMs); }

    // Opens connection on the test server's maintenance database through the relay.
    static void ConnectThroughRelay(PgConnection& connection)
    {
        const TestServer& server = TestServer::get();
        connection.setServer(QStringLiteral("127.0.0.1"));
        connection.setPort(relayPort);
        connection.setUserName(server.user);
        connection.setPassword(server.password);
        connection.setDatabase(QStringLiteral("postgres"));
        connection.open();
    }

    static int relayPort;
};

int RelayTest::relayPort = 0;

TEST_F(RelayTest, MakingAConnectionIsCountedApartFromWhatItWaitsForOnceOpen)
{
    PgConnection connection;
    QElapsedTimer clock;
    clock.start();
    const RoundTripTally connecting = RoundTripsDuring([&] { ConnectThroughRelay(connection); });
    const qint64 connectingMs = clock.elapsed();
    // TCP's handshake, the answer about TLS, the startup message and SCRAM's two exchanges: each
    // waits out the delay both ways.
    EXPECT_EQ(connecting.connecting, 5U);
    EXPECT_EQ(connecting.open, 0U);
    EXPECT_GE(connectingMs, 5 * 2 * DelayMs);

    clock.restart();
    const RoundTripTally statement = RoundTripsDuring([&] { connection.exec(QStringLiteral("SELECT 1")); });
    EXPECT_GE(clock.elapsed(), 2 * DelayMs);
    EXPECT_EQ(statement.open, 1U);
    EXPECT_EQ(statement.connecting, 0U);
}

// A client's first bytes leave once TCP's handshake would be done: the server's answer to the
// question about TLS comes two round trips after the client began to connect.
TEST_F(RelayTest, TheFirstAnswerWaitsForTcpsHandshakeToo)
{
    QElapsedTimer clock;
    clock.start();
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    sockaddr_in relay{};
    relay.sin_family = AF_INET;
    relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    relay.sin_port = htons(static_cast<uint16_t>(relayPort));
    const RoundTripTally counted = RoundTripsDuring([&] {
        ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&relay), sizeof relay), 0);
        // SSLRequest: its length, 8, and its code, 80877103.
        const unsigned char request[] = {0, 0, 0, 8, 0x04, 0xd2, 0x16, 0x2f};
        ASSERT_EQ(send(client, request, sizeof request, 0), static_cast<ssize_t>(sizeof request));
        char answer = 0;
        ASSERT_EQ(recv(client, &answer, 1, 0), 1);
        EXPECT_EQ(answer, 'N');
    });
    EXPECT_GE(clock.elapsed(), 2 * 2 * DelayMs);
    EXPECT_EQ(counted.connecting, 2U);
    EXPECT_EQ(counted.open, 0U);
    close(client);
}

TEST_F(RelayTest, EachWaitForTheServerIsOneRoundTripHoweverManyChunksItTakes)
{
    PgConnection connection;
    ConnectThroughRelay(connection);
    connection.execute(QStringLiteral("CREATE TEMP TABLE relayed (line text)"));
    struct Case {
        const char* what;
        std::function<void()> work;
        unsigned long long roundTrips;
    };
    const Case cases[] = {
        {"three statements",
         [&] {
             for (int i = 0; i < 3; ++i)
                 connection.exec(QStringLiteral("SELECT 1"));
         },
         3},
        // About 10 MB: many chunks from the server, one answer.
        {"a large answer",
         [&] { connection.exec(QStringLiteral("SELECT repeat('x', 100) FROM generate_series(1, 100000)")); },
         1},
        // The server's go-ahead for the data, then its answer to the data sent in many chunks.
        {"a COPY of 10 MB",
         [&] {
             int chunks = 0;
             connection.copyIn(QStringLiteral("COPY relayed FROM STDIN"), [&](QByteArray& data) {
                 data = QByteArray(99, 'x').append('\n').repeated(1000);
                 return ++chunks <= 100;
             });
         },
         2},
        {"a transaction of one statement",
         [&] { connection.transaction([&] { connection.execute(QStringLiteral("DELETE FROM relayed")); }); },
         3},
    };
    for (const Case& c : cases) {
        const RoundTripTally counted = RoundTripsDuring(c.work);
        EXPECT_EQ(counted.open, c.roundTrips) << c.what;
        EXPECT_EQ(counted.connecting, 0U) << c.what;
    }
}

} // namespace
