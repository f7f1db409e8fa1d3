#pragma once
// The throw-away PostgreSQL server that scripts/test starts, found through the environment
// (KAVENOR_TEST_PGHOST, KAVENOR_TEST_PGPORT, KAVENOR_TEST_PGUSER, KAVENOR_TEST_PGPASSWORD),
// scratch databases of a test program's own, and the program's tables in them.
//
// With KAVENOR_TEST_AS_ROLE set to a role name, the tests log in as that role instead: a login
// that is no superuser and may create neither roles nor databases, as kavenor-server-setup
// makes the program's own, which owns the scratch databases. The superuser then only makes and
// drops databases and roles and ends sessions.

#include "data/PgConnection.h"

#include <QString>
#include <QStringList>

struct TestServer {
    QString host;
    int port = 0;
    QString user;
    QString password;
    // The superuser: the same login as above unless the tests run as a role.
    QString adminUser;
    QString adminPassword;
    bool asRole() const { return user != adminUser; }
    static const TestServer& get(); // fails the test program when the variables are missing
};

// Opens connection on the test server's database.
void ConnectToTestServer(PgConnection& connection, const QString& database = QStringLiteral("postgres"));

// For the tests that go through the program's start-up: the configuration store in folder of its
// own (KAVENOR_CONFIG_DIR), probed, with SQLConnection and SQLPort naming the test server.
void UseConfigurationForTestServer(const QString& folder);

// Runs one statement on the maintenance database "postgres" over a connection of its own, as
// the superuser.
void ExecOnServer(const QString& sql);
void DropDatabaseIfExists(const QString& name);
// Ends every other session on database name (pg_terminate_backend).
void TerminateSessions(const QString& database);

// A database with a unique name, created empty and dropped when the object goes.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const QString& prefix);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;
    const QString& name() const { return m_name; }
    void connect(PgConnection& connection) const { ConnectToTestServer(connection, m_name); }

private:
    QString m_name;
};

// A scratch database that holds the program's four tables, empty; connection is opened on it.
class ProgramDatabase : public ScratchDatabase {
public:
    ProgramDatabase(const QString& prefix, PgConnection& connection);
};

// Creates the program's four tables, empty, in connection's database.
void CreateProgramTables(PgConnection& connection);
// Drops whichever of the program's four tables exist and creates all four again, empty.
void RecreateProgramTables(PgConnection& connection);

// The number of rows of table for which the SQL condition where holds.
long long CountRows(PgConnection& connection, const QString& table,
                    const QString& where = QStringLiteral("true"));
// One text per result row of sql: its values joined by '|', a null value written NULL.
QStringList Rows(PgConnection& connection, const QString& sql);
// Waits up to timeoutMs until exactly waiting sessions of connection's database wait for a lock;
// false when they never did. Other test programs run on the same server at the same time, with
// waits of their own, so only this database's sessions count.
bool LockWaitersReach(PgConnection& connection, int waiting, int timeoutMs = 10000);
