#pragma once
// The backup offered on leaving the program: every table and view of the connected database
// to a text file of its own in a folder the operator picks, streamed with COPY.

#include <QChar>
#include <QLocale>
#include <QString>

#include <functional>
#include <vector>

class PgConnection;
class PgQuery;

// A table of the current schema as the backup and the restore list it.
struct SchemaTable {
    QString name;
    bool isView = false;
    bool isPartitioned = false;
};

// Ordinary and partitioned tables and views of current_schema(), in the server's name order.
std::vector<SchemaTable> SchemaTables(PgConnection& connection);

// The file a table is backed up to and restored from: folder/<table>.bak. Empty when the
// name cannot name a file there (it holds "/" or the character 0).
QString BackupFilePath(const QString& folder, const QString& table);

// Writes table to its backup file in folder, through a temporary file that replaces the old
// one only when complete. rowDone is called after each row with the number written so far.
// Throws on any failure; the previous file then stays as it was and no temporary file remains.
void BackupTable(PgConnection& connection, PgQuery& query, const SchemaTable& table, const QString& folder,
                 QChar delimiter, const QLocale& locale,
                 const std::function<void(long long rows)>& rowDone = {});

// Asks for the backup file name, notes it as BackupDataPath (a ConfigError travels on before
// any table is written) and writes every table; a table that fails is reported with "Failed to
// Backup Table: " and its name, and the others are still written.
void BackupTables(PgConnection& connection, PgQuery& query, QChar delimiter,
                  const QLocale& locale = QLocale::system());
