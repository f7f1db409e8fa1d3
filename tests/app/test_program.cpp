// The program itself: `kavenor TEST` on a new server comes up, creates its database and
// keeps its connection open until it is ended.

#include "data/ApplicationName.h"
#include "data/Bootstrap.h"
#include "data/ConfigStore.h"
#include "tests/support/TestServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QString programPath()
{
    // The path is built from KAVENOR_BUILD_DIR; if that variable is unset, the result is
    // "/app/kavenor".
    return QString::fromLocal8Bit(qgetenv("KAVENOR_BUILD_DIR")) + QStringLiteral("/app/kavenor");
}

bool programConnected()
{
    // A connection to the server itself is used, so the check works before the program database
    // exists.
    PgConnection c;
    ConnectToTestServer(c);
    const PgResultSet r = c.exec("SELECT count(*) FROM pg_stat_activity WHERE datname = 'Kavenor' AND "
                                 "application_name = " +
                                 SqlLiteral(QString::fromUtf8(ProgramApplicationName())));
    // The single row holds the session count as text, so any value other than "0" means the
    // program is connected.
    return r.rows[0][0] != QStringLiteral("0");
}

// The four tables, the training requirements and the change history.
constexpr int ProgramTables = 6;

int programTables()
{
    PgConnection c;
    ConnectToTestServer(c);
    // The function returns 0 when the database is missing, so it never tries to connect to a
    // database that does not exist.
    if (c.exec("SELECT 1 FROM pg_database WHERE datname = 'Kavenor'").rows.empty())
        return 0;
    PgConnection k;
    ConnectToTestServer(k, ProgramDatabaseName);
    return static_cast<int>(k.tableNames().size());
}

TEST(Program, StartsWithoutTheSplashDelayAndBootstrapsANewServer)
{
    DropDatabaseIfExists(ProgramDatabaseName);
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    qputenv("KAVENOR_CONFIG_DIR", config.path().toLocal8Bit());
    // The executable name is set before the store is reset and probed, so this process uses the
    // same store as the child will.
    SetExecutableNameForTesting(QStringLiteral("kavenor"));
    ResetConfigurationStore();
    ProbeConfigurationStore();
    WriteConfigValue("SQLConnection", TestServer::get().host);
    WriteConfigValue("SQLPort", QString::number(TestServer::get().port));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child run without a display, and the configuration folder is
    // passed on so the child reads the server address written above.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KAVENOR_CONFIG_DIR", config.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(programPath(), {QStringLiteral("TEST")});
    ASSERT_TRUE(program.waitForStarted(10000)) << programPath().toStdString();

    QElapsedTimer clock;
    clock.start();
    bool ready = false;
    // Well inside the ten seconds the splash would stand without "TEST".
    while (clock.elapsed() < 8000 && program.state() == QProcess::Running) {
        // Tables alone do not count as ready: the program must also hold a connection from its own
        // application name.
        if (programTables() == ProgramTables && programConnected()) {
            ready = true;
            break;
        }
        // The check is repeated every 100 ms until the program is ready, the 8 seconds run out, or
        // the program stops.
        QThread::msleep(100);
    }
    // The state is read before kill(), which would otherwise make the program always look stopped.
    const bool stillRunning = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished(5000);

    EXPECT_TRUE(ready) << "the program did not bootstrap within 8 s";
    EXPECT_TRUE(stillRunning) << "the program ended on its own";
    // The child wrote the program's database name into the shared store.
    EXPECT_EQ(ReadConfigValue("SQLDatabaseName"), ProgramDatabaseName);
    EXPECT_EQ(programTables(), ProgramTables);
    DropDatabaseIfExists(ProgramDatabaseName);
    SetExecutableNameForTesting(QString());
    ResetConfigurationStore();
}

} // namespace
