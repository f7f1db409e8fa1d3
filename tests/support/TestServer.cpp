#include "TestServer.h"

#include "Bootstrap.h"

#include <QCoreApplication>
#include <QUuid>

#include <cstdio>
#include <cstdlib>

namespace {

QString env(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

} // namespace

const TestServer& TestServer::get()
{
    static const TestServer server = [] {
        TestServer s;
        s.host = env("KAVENOR_TEST_PGHOST");
        s.port = env("KAVENOR_TEST_PGPORT").toInt();
        s.user = env("KAVENOR_TEST_PGUSER");
        s.password = env("KAVENOR_TEST_PGPASSWORD");
        if (s.host.isEmpty() || s.port == 0 || s.user.isEmpty()) {
            std::fprintf(stderr, "The test server is not set: run the tests through scripts/test "
                                 "(KAVENOR_TEST_PGHOST, KAVENOR_TEST_PGPORT, KAVENOR_TEST_PGUSER, "
                                 "KAVENOR_TEST_PGPASSWORD).\n");
            std::exit(2);
        }
        return s;
    }();
    return server;
}

void ConnectToTestServer(PgConnection& connection, const QString& database)
{
    const TestServer& s = TestServer::get();
    connection.setServer(s.host);
    connection.setPort(s.port);
    connection.setUserName(s.user);
    connection.setPassword(s.password);
    connection.setDatabase(database);
    connection.open();
}

void ExecOnServer(const QString& sql)
{
    PgConnection connection;
    ConnectToTestServer(connection);
    connection.execute(sql);
}

void DropDatabaseIfExists(const QString& name)
{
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
    ExecOnServer(QStringLiteral("CREATE DATABASE %1").arg(SqlIdentifier(m_name)));
}

ScratchDatabase::~ScratchDatabase()
{
    try {
        DropDatabaseIfExists(m_name);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "could not drop %s: %s\n", m_name.toUtf8().constData(), e.what());
    }
}

ProgramDatabase::ProgramDatabase(const QString& prefix, PgConnection& connection) : ScratchDatabase(prefix)
{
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
    for (const QString table : {"Names", "Attendance", "Qualifications", "Combo Boxes"})
        connection.execute("DROP TABLE IF EXISTS " + SqlIdentifier(table));
    CreateProgramTables(connection);
}

long long CountRows(PgConnection& connection, const QString& table, const QString& where)
{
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
