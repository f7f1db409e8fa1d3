/*
 * Finds the throw-away PostgreSQL server from environment variables once per process and, when a
 * role is asked for, switches the tests' login to that role and creates it. Statements that
 * create, drop or empty databases run as the superuser on the maintenance database.
 * ScratchDatabase gives a test a uniquely named database and drops it in its destructor;
 * ProgramDatabase also creates the program's tables there. Rows turns query results into
 * '|'-joined texts that tests compare, and CountRows and LockWaitersReach build on queries of the
 * same kind.
 */
#include "tests/support/TestServer.h"

#include "data/Bootstrap.h"
#include "data/ConfigStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>

#include <cstdio>
#include <cstdlib>

namespace {

QString env(const char* name)
{
    // An unset variable gives an empty string.
    return QString::fromLocal8Bit(qgetenv(name));
}

// Logs in as the tests' login, or as the superuser when admin is set.
void connectAs(PgConnection& connection, const TestServer& s, bool admin, const QString& database)
{
    connection.setServer(s.host);
    connection.setPort(s.port);
    connection.setUserName(admin ? s.adminUser : s.user);
    connection.setPassword(admin ? s.adminPassword : s.password);
    connection.setDatabase(database);
    connection.open();
}

// Test programs run side by side, so the role may be made by another one at the same moment.
void createTestRole(const TestServer& s)
{
    PgConnection admin;
    connectAs(admin, s, true, QStringLiteral("postgres"));
    try {
        admin.execute(QStringLiteral("CREATE ROLE %1 LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE PASSWORD %2")
                          .arg(SqlIdentifier(s.user), SqlLiteral(s.password)));
    } catch (const PgError& e) {
        // 42710: it exists; 23505: it was made in the same moment.
        if (e.sqlState() != QLatin1String("42710") && e.sqlState() != QLatin1String("23505"))
            throw;
    }
}

} // namespace

const TestServer& TestServer::get()
{
    // A function-local static is initialised once, on first call, so the environment is read and
    // the role created only once per process.
    static const TestServer server = [] {
        TestServer s;
        s.host = env("KAVENOR_TEST_PGHOST");
        s.port = env("KAVENOR_TEST_PGPORT").toInt();
        s.user = env("KAVENOR_TEST_PGUSER");
        s.password = env("KAVENOR_TEST_PGPASSWORD");
        // toInt gives 0 for a missing or non-numeric port, so a bad port also stops the run.
        if (s.host.isEmpty() || s.port == 0 || s.user.isEmpty()) {
            std::fprintf(stderr, "The test server is not set: run the tests through scripts/test "
                                 "(KAVENOR_TEST_PGHOST, KAVENOR_TEST_PGPORT, KAVENOR_TEST_PGUSER, "
                                 "KAVENOR_TEST_PGPASSWORD).\n");
            // The whole program exits instead of failing one test.
            std::exit(2);
        }
        // The superuser keeps the login from the environment before user may be replaced; asRole
        // compares the two, so with the role variable set to tester, user becomes tester and
        // asRole is true.
        s.adminUser = s.user;
        s.adminPassword = s.password;
        const QString role = env("KAVENOR_TEST_AS_ROLE");
        if (!role.isEmpty()) {
            s.user = role;
            // The role is given the superuser login's password, which connectAs then uses for it.
            createTestRole(s);
        }
        return s;
    }();
    return server;
}

void ConnectToTestServer(PgConnection& connection, const QString& database)
{
    connectAs(connection, TestServer::get(), false, database);
}

void UseConfigurationForTestServer(const QString& folder)
{
    // The variable must be set before the store is reset and probed, or the store would open its
    // usual folder.
    qputenv("KAVENOR_CONFIG_DIR", folder.toLocal8Bit());
    ResetConfigurationStore();
    ProbeConfigurationStore();
    const TestServer& s = TestServer::get();
    WriteConfigValue("SQLConnection", s.host);
    WriteConfigValue("SQLPort", QString::number(s.port));
}

void ExecOnServer(const QString& sql)
{
    PgConnection connection;
    connectAs(connection, TestServer::get(), true, QStringLiteral("postgres"));
    connection.execute(sql);
}

void DropDatabaseIfExists(const QString& name)
{
    // FORCE ends the database's other sessions first, so the drop does not fail while a test still
    // holds a connection.
    ExecOnServer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(SqlIdentifier(name)));
}

void TerminateSessions(const QString& database)
{
    // pg_terminate_backend waits up to the given milliseconds for each session to be gone, so
    // the sessions' clients have the server's farewell when this returns.
    ExecOnServer(QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity "
                                "WHERE datname = %1 AND pid <> pg_backend_pid()")
                     .arg(SqlLiteral(database)));
}

ScratchDatabase::ScratchDatabase(const QString& prefix)
    : m_name(prefix + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::Id128).left(12))
{
    const TestServer& s = TestServer::get();
    ExecOnServer(QStringLiteral("CREATE DATABASE %1").arg(SqlIdentifier(m_name)) +
                 (s.asRole() ? QStringLiteral(" OWNER ") + SqlIdentifier(s.user) : QString()));
}

ScratchDatabase::~ScratchDatabase()
{
    // A destructor must not throw, so a failed drop is only reported and the database stays on the
    // server.
    try {
        DropDatabaseIfExists(m_name);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "could not drop %s: %s\n", m_name.toUtf8().constData(), e.what());
    }
}

ProgramDatabase::ProgramDatabase(const QString& prefix, PgConnection& connection) : ScratchDatabase(prefix)
{
    // Tables are created over the tests' own login, so they belong to the role when one is used.
    connect(connection);
    CreateProgramTables(connection);
}

void CreateProgramTables(PgConnection& connection)
{
    for (const QString& statement : ProgramTableStatements())
        connection.execute(statement);
}

void RecreateProgramTables(PgConnection& connection)
{
    // IF EXISTS lets this run on a database where some or none of the tables exist.
    for (const QString table : {"Names", "Attendance", "Qualifications", "Combo Boxes"})
        connection.execute("DROP TABLE IF EXISTS " + SqlIdentifier(table));
    CreateProgramTables(connection);
}

long long CountRows(PgConnection& connection, const QString& table, const QString& where)
{
    // where is appended as raw SQL, and count(*) always yields exactly one non-null value, so the
    // first field of the first row is read without checks.
    return connection.exec("SELECT count(*) FROM " + SqlIdentifier(table) + " WHERE " + where)
        .rows[0][0]
        ->toLongLong();
}

QStringList Rows(PgConnection& connection, const QString& sql)
{
    QStringList out;
    for (const PgRow& r : connection.exec(sql).rows) {
        QStringList fields;
        for (const PgValue& v : r)
            fields << v.value_or("NULL");
        out << fields.join('|');
    }
    return out;
}

bool LockWaitersReach(PgConnection& connection, int waiting, int timeoutMs)
{
    // Rows returns the count as text, so for 2 waiters the result is compared with the one-row
    // list {"2"}.
    const QStringList expected{QString::number(waiting)};
    QElapsedTimer clock;
    clock.start();
    while (true) {
        if (Rows(connection, "SELECT count(*) FROM pg_locks AS l JOIN pg_stat_activity AS a ON a.pid = l.pid "
                             "WHERE NOT l.granted AND a.datname = current_database()") == expected)
            return true;
        // The timeout is checked after the query, so even a timeout of 0 makes one check.
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(10);
    }
}
