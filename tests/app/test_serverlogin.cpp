// The program's server login: the TLS settings it hands to libpq, the warning when a built-in
// password opened a server on another machine, and its tables made in an empty database that
// its login owns but could not have created.

#include "app/Connect.h"
#include "data/Bootstrap.h"
#include "data/ConfigStore.h"
#include "data/PgConnection.h"
#include "forms/SQLDatabaseSettings.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestServer.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Addresses are only ever looked at here, never dialled.
TEST(BuiltInPasswordWarning, OnlyForAServerElsewhereThatTookABuiltInPassword)
{
    // Addresses of this machine: a server at one of them counts as local and gets no warning.
    const QList<QHostAddress> own = {QHostAddress("192.168.5.7"), QHostAddress("fd00::7")};
    // Only the first four cases warn: a password from the built-in set given to a server that is
    // neither loopback, one of own, nor empty.
    const struct {
        QString server, password;
        bool warns;
    } cases[] = {
        {"10.0.0.5", "Tr4v!nek", true},
        {"10.0.0.5", "kestrilo", true},
        {"10.0.0.5", "qurnd", true},
        {"2001:db8::5", "Tr4v!nek", true},
        {"10.0.0.5", "an own password", false},
        {"10.0.0.5", "", false},
        {"127.0.0.1", "Tr4v!nek", false},
        {"127.8.9.10", "Tr4v!nek", false},
        {"::1", "Tr4v!nek", false},
        {"192.168.5.7", "Tr4v!nek", false},
        {"fd00::7", "kestrilo", false},
        {"", "Tr4v!nek", false}, // the server's local socket
    };
    for (const auto& c : cases) {
        const auto warning = BuiltInPasswordWarning(c.server, c.password, own);
        EXPECT_EQ(warning.has_value(), c.warns) << c.server.toStdString() << " " << c.password.toStdString();
        if (warning) {
            // Each warning names the server and points to the "Server login" setting.
            EXPECT_TRUE(warning->contains(c.server));
            EXPECT_TRUE(warning->contains("\"Server login\"")) << warning->toStdString();
        }
    }
}

TEST(BuiltInPasswordWarning, ABuiltInPasswordStaysOneWhateverTheSettingsSay)
{
    QTemporaryDir dir;
    // A temporary directory taken through this variable, picked up by the reset and probe that
    // follow, so the write stays out of any real settings.
    qputenv("KAVENOR_CONFIG_DIR", dir.path().toLocal8Bit());
    ResetConfigurationStore();
    ProbeConfigurationStore();
    // A password the site set in the settings is returned, yet it does not count as built-in; a
    // built-in one still warns.
    WriteConfigValue("SQLFallbackPassword1", "site secret");
    EXPECT_EQ(FallbackPassword1(), "site secret");
    EXPECT_FALSE(BuiltInPasswordWarning("10.0.0.5", "site secret", {}).has_value());
    EXPECT_TRUE(BuiltInPasswordWarning("10.0.0.5", "Tr4v!nek", {}).has_value());
    // Reset so that later cases do not read this directory.
    ResetConfigurationStore();
}

class ServerLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(configDir.isValid());
        SetProgramArguments({QStringLiteral("TEST")});
        UseConfigurationForTestServer(configDir.path());
        const TestServer& s = TestServer::get();
        WriteConfigValue("SQLUserName", s.user);
        // Each case starts from a new settings directory holding the test server's login.
        WriteConfigValue("SQLPassword", s.password);
    }
    void TearDown() override { ResetConfigurationStore(); }
    ConnectOutcome connect(PgConnection& connection)
    {
        // Rereads the settings, so values written by a case after SetUp take effect before
        // ConnectDatabase dials.
        ResetConfigurationStore();
        ProbeConfigurationStore();
        ReadStartupConfiguration();
        return ConnectDatabase(connection, ProgramDatabaseName);
    }

    QTemporaryDir configDir;
    ScriptedOperator op;
};

TEST_F(ServerLoginTest, TheTlsSettingsAreReadWithoutWritingAndPreferIsTheDefault)
{
    ReadStartupConfiguration();
    // With nothing set, the mode is "prefer" and there is no root certificate.
    EXPECT_EQ(ConnectionSettings.sslMode, "prefer");
    EXPECT_EQ(ConnectionSettings.sslRootCert, QString());
    QFile file(ConfigurationFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reading the defaults adds no TLS keys to the file.
    EXPECT_FALSE(file.readAll().contains("SQLSSL")) << "an existing installation's file stays as it was";

    WriteConfigValue("SQLSSLMode", "verify-full");
    // A path holding an apostrophe and a blank comes back unchanged.
    WriteConfigValue("SQLSSLRootCert", "/etc/kavenor/server's root.crt");
    ReadStartupConfiguration();
    EXPECT_EQ(ConnectionSettings.sslMode, "verify-full");
    EXPECT_EQ(ConnectionSettings.sslRootCert, "/etc/kavenor/server's root.crt");
}

TEST_F(ServerLoginTest, TheModeReachesLibpq)
{
    // The test server has no TLS: a login that demands it fails at every attempt of the ladder.
    WriteConfigValue("SQLSSLMode", "require");
    bool settingsShown = false;
    // The failed login shows a QMessageBox; pressing OK opens the settings dialog, which the inner
    // handler notes and closes.
    WhenModalShows([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        WhenModalShows([&](QWidget* s) {
            settingsShown = qobject_cast<TfmSQLDatabaseSettings*>(s) != nullptr;
            s->close();
        });
        box->button(QMessageBox::Ok)->click();
    });
    PgConnection refused;
    EXPECT_EQ(connect(refused), ConnectOutcome::Fail);
    EXPECT_TRUE(settingsShown);
    // The refused connection still reports the mode it was asked for.
    EXPECT_EQ(refused.sslMode(), "require");

    for (const QString mode : {"disable", "prefer"}) {
        WriteConfigValue("SQLSSLMode", mode);
        PgConnection accepted;
        EXPECT_EQ(connect(accepted), ConnectOutcome::OK) << mode.toStdString();
        // Neither mode makes a TLS session with this server: pg_stat_ssl shows f.
        EXPECT_EQ(Rows(accepted, "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"),
                  QStringList{"f"});
    }
    // The test server is on this machine: the built-in password it takes is no news.
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
}

TEST_F(ServerLoginTest, AnUnknownModeIsNamedAndNothingIsDialled)
{
    // Near misses, including a case change and a trailing blank, are not accepted.
    for (const QString mode : {"verify_full", "Require", "on", "prefer "}) {
        WriteConfigValue("SQLSSLMode", mode);
        op.messages.clear();
        PgConnection connection;
        int attempt = -1;
        ResetConfigurationStore();
        ProbeConfigurationStore();
        ReadStartupConfiguration();
        EXPECT_EQ(ConnectDatabase(connection, ProgramDatabaseName, &attempt), ConnectOutcome::Fail);
        // attempt stays 0, so the login fails before any connection is tried.
        EXPECT_EQ(attempt, 0);
        EXPECT_FALSE(connection.isOpen());
        ASSERT_EQ(op.messages.size(), 1) << mode.toStdString();
        EXPECT_TRUE(op.messages[0].contains("SQLSSLMode")) << op.messages[0].toStdString();
        EXPECT_TRUE(op.messages[0].contains(ConfigurationFilePath()));
        // The message names the key, the settings file and an accepted spelling.
        EXPECT_TRUE(op.messages[0].contains("verify-full"));
    }
}

TEST(TablesInAnEmptyDatabase, MadeOnceWhenNoneOfTheFourIsThere)
{
    PgConnection connection;
    ScratchDatabase empty(QStringLiteral("empty_login"));
    empty.connect(connection);
    CreateTablesInEmptyDatabase(connection);
    const QString tables = "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1";
    EXPECT_EQ(Rows(connection, tables),
              QStringList({"Attendance", "Combo Boxes", "Names", "Qualifications"}));
    EXPECT_EQ(Rows(connection, "SELECT indexname FROM pg_indexes WHERE tablename = 'Attendance' ORDER BY 1"),
              (QStringList{"Attendance Date", "Attendance Member"}));
    connection.execute(R"(INSERT INTO "Names" ("Name") VALUES ('Øvergaard'))");
    // A second call creates nothing, so the stored name survives.
    CreateTablesInEmptyDatabase(connection);
    EXPECT_EQ(CountRows(connection, "Names"), 1);

    // A database that holds one of them is someone's own arrangement and stays as it is.
    PgConnection other;
    ScratchDatabase partial(QStringLiteral("partial_login"));
    partial.connect(other);
    other.execute(R"(CREATE TABLE "Combo Boxes" ("Type" text))");
    // One table is enough for the database to count as not empty, so no table is added.
    CreateTablesInEmptyDatabase(other);
    EXPECT_EQ(Rows(other, tables), QStringList{"Combo Boxes"});
}

} // namespace
