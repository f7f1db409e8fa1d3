#pragma once
// Reaching the program's database: the server override of the command line, the ladder of
// connection attempts, and the creation of the database and its tables on first start.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class PgConnection;

// What connecting at start gave: the connection is open (OK), or the program cannot go on
// (Fail). It is shown and stored nowhere.
enum class ConnectOutcome { OK, Fail };

// The program's arguments 1 to 3 (argument 0, the executable, left out).
void SetProgramArguments(const QStringList& arguments);
const QStringList& ProgramArguments();

// The server named by the last of arguments 1 to 3 that contains "IP": its characters 3
// to 20. None when no argument contains "IP".
std::optional<QString> ServerOverride(const QStringList& arguments);

// Puts the server override, if any, into ConnectionSettings for this run.
void ApplyServerOverride();

// The port of a port text; text that is not a whole number gives 5432.
int PortFromText(const QString& text);

// Why one connection attempt failed: libpq's words (which never hold a password), the lines
// trimmed.
struct AttemptFailure {
    int attempt = 0;
    QString database;
    QString reason;
};

// Sets the connection from ConnectionSettings (after the server override) and tries the
// five attempts in turn. Returns the number of the attempt that opened it, or 0; failures
// receives why each attempt before it failed.
int OpenWithFallbacks(PgConnection& connection, const QString& databaseName,
                      std::vector<AttemptFailure>* failures = nullptr);

// The four tables of the program's database, one CREATE TABLE statement each.
QStringList ProgramTableStatements();
inline const QString ProgramDatabaseName = QStringLiteral("Kavenor");

// The indexes of `Attendance`, on its days and on its member numbers with their days: they change
// no stored value and no result, only how fast a day's rows and a member's rows are found. By
// name, the statement that creates each.
QList<std::pair<QString, QString>> AttendanceIndexes();
// Creates each index the catalogue shows missing, waiting only briefly for a table that others
// are writing; any failure (no rights, a lock time-out, no such table) leaves the database as it
// was and is not reported.
void EnsureAttendanceIndexes(PgConnection& connection);

// Creates the four tables and the indexes of `Attendance` in connection's database
// when it holds none of the four: a database made empty for the program by someone else, whose
// login may not create databases (kavenor-server-setup makes it so). A database that holds any
// of them is left as it is. Throws PgError.
void CreateTablesInEmptyDatabase(PgConnection& connection);

// What SetupDatabases does once a connection is open: creates the database and its tables
// when missing (with the indexes of `Attendance` and the training requirements), or moves to the
// program's database, creates the tables there when it holds none of them and those indexes and
// the training requirements when missing (data/TrainingRequirementsTable.h); sets up the change
// history (data/ChangeHistory.h) where it is missing; notes its
// name (and, after a fallback attempt, the password) in the configuration store. Throws
// PgError when the program's database cannot be reached.
void PrepareProgramDatabase(PgConnection& connection, int openedByAttempt);
