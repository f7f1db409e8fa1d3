#include "data/Bootstrap.h"

#include "data/ChangeHistory.h"
#include "data/ConfigStore.h"
#include "data/PgConnection.h"
#include "data/TrainingRequirementsTable.h"

namespace {

QStringList& arguments()
{
    static QStringList args;
    return args;
}

// The open connection, or why it could not be opened.
std::optional<QString> tryOpen(PgConnection& connection, const QString& password, const QString& database)
{
    connection.setPassword(password);
    connection.setDatabase(database);
    try {
        connection.open();
        return std::nullopt;
    } catch (const PgError& e) {
        QStringList lines;
        for (const QString& line : e.message().split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty())
                lines << line.trimmed();
        }
        return lines.join(QLatin1Char('\n'));
    }
}

} // namespace

void SetProgramArguments(const QStringList& args)
{
    arguments() = args;
}

const QStringList& ProgramArguments()
{
    return arguments();
}

std::optional<QString> ServerOverride(const QStringList& args)
{
    std::optional<QString> server;
    for (int i = 0; i < 3 && i < args.size(); ++i) {
        if (args[i].contains(QLatin1String("IP")))
            server = args[i].mid(2, 18);
    }
    return server;
}

void ApplyServerOverride()
{
    if (const auto server = ServerOverride(ProgramArguments()))
        ConnectionSettings.server = *server;
}

int PortFromText(const QString& text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok ? port : 5432;
}

int OpenWithFallbacks(PgConnection& connection, const QString& databaseName,
                      std::vector<AttemptFailure>* failures)
{
    ApplyServerOverride();
    connection.setDatabase(ConnectionSettings.databaseName);
    connection.setPassword(ConnectionSettings.password);
    connection.setPort(PortFromText(ConnectionSettings.port));
    connection.setServer(ConnectionSettings.server);
    connection.setUserName(ConnectionSettings.userName);
    connection.setSslMode(ConnectionSettings.sslMode);
    connection.setSslRootCert(ConnectionSettings.sslRootCert);

    const QString postgres = QStringLiteral("postgres");
    const struct {
        QString password;
        QString database;
    } attempts[] = {
        {ConnectionSettings.password, ConnectionSettings.databaseName},
        {FallbackPassword1(), databaseName},
        {FallbackPassword2(), databaseName},
        {FallbackPassword2(), postgres},
        {FallbackPassword1(), postgres},
    };
    int number = 0;
    for (const auto& attempt : attempts) {
        ++number;
        const std::optional<QString> failure = tryOpen(connection, attempt.password, attempt.database);
        if (!failure)
            return number;
        if (failures)
            failures->push_back({number, attempt.database, *failure});
    }
    return 0;
}

QStringList ProgramTableStatements()
{
    return {
        QStringLiteral("CREATE TABLE \"Names\"(\"Name\" character varying(30),\"Given Name\" character "
                       "varying(25),\"Member No\" character varying(10),\"Training Group\" character "
                       "varying(25),\"On Leave\" character varying(1),\"Status\" character varying(10))"),
        QStringLiteral("CREATE TABLE \"Attendance\"(\"Date\" character varying(8),\"Name\" character "
                       "varying(30),\"Given Name\" character varying(25),\"Member No\" character "
                       "varying(10),\"Group\" character varying(200),\"Competent\" character "
                       "varying(1),\"Role\" character varying(5),\"Non Scheduled\" character "
                       "varying(1),\"Venue\" character varying(50))"),
        QStringLiteral("CREATE TABLE \"Qualifications\"(\"Name\" character varying(30),\"Given Name\" "
                       "character varying(25),\"Member No\" character varying(10),\"Qualification\" "
                       "character varying(100),\"Assessor\" character varying(30),\"Date Assessed\" "
                       "character varying(8),\"Competent\" character varying(1),\"Notes\" "
                       "text,\"Attended\" character varying(1),\"Certificate Received\" character "
                       "varying(8),\"Confirmed in RMS\" character varying(1))"),
        QStringLiteral("CREATE TABLE \"Combo Boxes\"(\"Type\" Character varying(25),\"Data\" "
                       "character varying(200))"),
    };
}

QList<std::pair<QString, QString>> AttendanceIndexes()
{
    return {
        {QStringLiteral("Attendance Date"),
         QStringLiteral(R"(CREATE INDEX "Attendance Date" ON "Attendance" ("Date"))")},
        {QStringLiteral("Attendance Member"),
         QStringLiteral(R"(CREATE INDEX "Attendance Member" ON "Attendance" ("Member No", "Date"))")},
    };
}

void EnsureAttendanceIndexes(PgConnection& connection)
{
    for (const auto& [name, statement] : AttendanceIndexes()) {
        try {
            const PgResultSet found = connection.exec(
                QStringLiteral("SELECT to_regclass(%1)").arg(SqlLiteral(SqlIdentifier(name))));
            if (found.rows.empty() || found.rows.front().front())
                continue;
            // Building an index holds back writes to the table; a busy table gets it at a later start.
            connection.transaction([&] {
                connection.execute(QStringLiteral("SET LOCAL lock_timeout = '2s'"));
                connection.execute(statement);
            });
        } catch (const PgError&) {
            // The program works as before without the index.
        }
    }
}

void CreateTablesInEmptyDatabase(PgConnection& connection)
{
    connection.transaction([&] {
        // Two programs starting together on the new database: the second finds the first's tables.
        connection.execute(
            QStringLiteral("SELECT pg_advisory_xact_lock(hashtextextended('kavenor-program-tables', 0))"));
        const PgResultSet found = connection.exec(QStringLiteral(
            R"(SELECT to_regclass('"Names"') IS NULL AND to_regclass('"Attendance"') IS NULL AND )"
            R"(to_regclass('"Qualifications"') IS NULL AND to_regclass('"Combo Boxes"') IS NULL)"));
        if (found.rows.empty() || found.rows.front().front() != QLatin1String("t"))
            return;
        for (const QString& statement : ProgramTableStatements())
            connection.execute(statement);
        for (const auto& index : AttendanceIndexes())
            connection.execute(index.second);
    });
}

namespace {

bool ProgramDatabaseExists(PgConnection& connection)
{
    // The name compares byte for byte: a database "kavenor" is not the program's.
    try {
        return !connection
                    .exec(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ") +
                          SqlLiteral(ProgramDatabaseName))
                    .rows.empty();
    } catch (const PgError&) {
        // Unknown: the CREATE DATABASE below tells, as it always did.
        return false;
    }
}

} // namespace

void PrepareProgramDatabase(PgConnection& connection, int openedByAttempt)
{
    // A CREATE DATABASE sent on every start leaves an error in the server's log each time, and a
    // login that may not create databases leaves "permission denied" there: it is sent only
    // when the database is missing.
    bool created = false;
    if (!ProgramDatabaseExists(connection)) {
        try {
            connection.execute(QStringLiteral("CREATE DATABASE \"Kavenor\" WITH OWNER = postgres "));
            created = true;
        } catch (const PgError&) {
            // Another program made it meanwhile, or this login may not create databases.
        }
    }

    if (!created) {
        if (connection.database() == QLatin1String("postgres")) {
            connection.setDatabase(ProgramDatabaseName);
            try {
                connection.open();
            } catch (const PgError& e) {
                throw PgError(QStringLiteral("The database \"%1\" could not be created and cannot be "
                                             "opened:\n%2")
                                  .arg(ProgramDatabaseName, e.message()),
                              e.sqlState());
            }
            WriteConfigValue(QStringLiteral("SQLDatabaseName"), connection.database());
        }
        if (connection.database() == ProgramDatabaseName)
            CreateTablesInEmptyDatabase(connection);
        EnsureAttendanceIndexes(connection);
        EnsureTrainingRequirementsTable(connection);
        EnsureChangeHistory(connection);
        return;
    }

    connection.close();
    connection.setDatabase(ProgramDatabaseName);
    connection.open();
    // A second program that found the new database may be making the same tables: the one
    // that holds the lock first makes them, the other finds them.
    CreateTablesInEmptyDatabase(connection);
    EnsureTrainingRequirementsTable(connection);
    EnsureChangeHistory(connection);
    WriteConfigValue(QStringLiteral("SQLDatabaseName"), connection.database());
    // A password that opened the connection at the first attempt is the operator's own
    // and keeps working; only a fallback attempt leaves the default behind.
    if (openedByAttempt != 1)
        WriteConfigValue(QStringLiteral("SQLPassword"), FallbackPassword1());
}
