// The connection when the server loses an answer, stops answering or renews the session: a
// change is never sent twice, a read may be, and a long wait can be cancelled.

#include "data/PgQuery.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/LossyProxy.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

namespace {

// The suite creates its database once, and each test starts from an empty People table with one
// column of at most ten characters.
class PgConnectionTest : public SuiteDatabaseTest {
protected:
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kv_pgconnection")); }
    void SetUp() override
    {
        SuiteDatabaseTest::SetUp();
        connection.execute("DROP TABLE IF EXISTS \"People\"");
        connection.execute("CREATE TABLE \"People\"(\"Name\" character varying(10))");
    }
    // A second connection to the same database through the proxy.
    void connectThrough(PgConnection& c, const LossyProxy& proxy) { proxy.connect(c, db->name()); }
    // Counts the People rows whose Name equals the given text.
    long long people(const QString& name)
    {
        return CountRows(connection, "People", "\"Name\" = '" + name + "'");
    }
};

TEST_F(PgConnectionTest, AChangeWhoseAnswerWasLostIsNeverSentAgain)
{
    LossyProxy proxy;
    PgConnection c;
    connectThrough(c, proxy);
    // The proxy lets the insert reach the server and drops its reply, so the client cannot tell
    // whether the insert ran.
    proxy.loseNextAnswer();
    EXPECT_THROW(c.execute("INSERT INTO \"People\" VALUES ('Once')"), PgResultUnknownError);
    EXPECT_EQ(proxy.answersLost(), 1);
    // The insert did run, and throwing instead of resending keeps it at exactly one row.
    EXPECT_EQ(people("Once"), 1);
    // The next statement runs on a new connection.
    c.execute("INSERT INTO \"People\" VALUES ('Next')");
    EXPECT_EQ(people("Next"), 1);
}

TEST_F(PgConnectionTest, AReadWhoseAnswerWasLostIsAskedAgain)
{
    connection.execute("INSERT INTO \"People\" VALUES ('Ann')");
    LossyProxy proxy;
    PgConnection c;
    connectThrough(c, proxy);
    // For a read the dropped reply is hidden: the statement is asked again and the caller gets its
    // rows.
    proxy.loseNextAnswer();
    const PgResultSet r = c.exec("SELECT \"Name\" FROM \"People\"");
    EXPECT_EQ(proxy.answersLost(), 1);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0].value(), QStringLiteral("Ann"));
}

TEST_F(PgConnectionTest, AChangeAfterTheServerEndedTheSessionIsSentOnceOnANewConnection)
{
    // The server ends every session of this database, so the next execute finds its session gone.
    TerminateSessions(db->name());
    connection.execute("INSERT INTO \"People\" VALUES ('After')");
    EXPECT_EQ(people("After"), 1);
}

TEST_F(PgConnectionTest, ALongStatementCanBeCancelledFromTheWaitingWindow)
{
    // The scripted operator answers the waiting window by cancelling and counts how often the
    // window opens and closes.
    ScriptedOperator op;
    op.cancelServerWait = true;
    try {
        connection.exec("SELECT pg_sleep(20)");
        FAIL() << "the statement was not cancelled";
    } catch (const PgError& e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("57014"));
    }
    EXPECT_EQ(op.serverWaits, 1);
    EXPECT_EQ(op.serverWaitEnds, 1);
    // The connection goes on.
    EXPECT_EQ(connection.exec("SELECT 1").rows[0][0].value(), QStringLiteral("1"));
}

TEST_F(PgConnectionTest, AServerThatAnswersNothingIsGivenUpAfterCancel)
{
    ScriptedOperator op;
    LossyProxy proxy;
    PgConnection c;
    connectThrough(c, proxy);
    // From here the proxy passes nothing on, so the statement gets no answer and the cancel cannot
    // be answered either.
    proxy.blackHole(true);
    op.cancelServerWait = true;
    try {
        c.exec("SELECT 1");
        FAIL() << "a statement without an answer returned";
    } catch (const PgError& e) {
        // The sqlState goes into the failure message.
        EXPECT_TRUE(e.isConnectionFailure()) << e.sqlState().toStdString();
    }
    EXPECT_EQ(op.serverWaits, 1);
    proxy.blackHole(false);
    // The next command reconnects.
    EXPECT_EQ(c.exec("SELECT 2").rows[0][0].value(), QStringLiteral("2"));
}

TEST_F(PgConnectionTest, NoStatementStartsWhileAnotherWaits)
{
    // On each tick of the waiting window this operator tries another statement on the same
    // connection and records what happened.
    struct Nested : ScriptedOperator {
        PgConnection* c = nullptr;
        QString failure;
        bool serverWaitTick() override
        {
            // Only the first tick makes an attempt, since any later one finds failure already set.
            if (failure.isEmpty()) {
                try {
                    c->exec("SELECT 1");
                    failure = QStringLiteral("ran");
                } catch (const PgError& e) {
                    failure = e.message();
                }
            }
            return true;
        }
    } nested;
    nested.c = &connection;
    EXPECT_THROW(connection.exec("SELECT pg_sleep(20)"), PgError);
    // The nested statement must be refused, with "busy" in its message, and not run while the
    // first one waits.
    EXPECT_TRUE(nested.failure.contains(QLatin1String("busy"))) << nested.failure.toStdString();
}

} // namespace
