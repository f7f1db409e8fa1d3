#pragma once
// The change history that the database server keeps of the program's tables: installing its
// triggers and functions (their SQL is data/ChangeHistory.sql), reading its entries, checking
// their hash chain, and the record check that is kept outside the database to prove later that
// the history up to it has not been rewritten.

#include "data/PgConnection.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

inline const QString ChangeHistoryTable = QStringLiteral("Change History");

// The text of data/ChangeHistory.sql, built into the program.
const char* ChangeHistorySqlText();
// That text for the program's tables in schema (an identifier as SqlIdentifier quotes it).
QString ChangeHistoryInstallSql(const QString& quotedSchema);

// The program's tables whose changes are recorded, as far as they exist.
const QStringList& WatchedProgramTables();

// Installs the change history when the database lacks it and records the program's tables that
// are not recorded yet, waiting only briefly for tables others are writing. The functions, the
// history's own tables and its schema belong to the database's owner. Tells the operator once
// when it fails (everything else goes on as before; false then), and when it finds a table whose
// changes were recorded before without its triggers now: changes made to it meanwhile are not
// in the history.
bool EnsureChangeHistory(PgConnection& connection);

// Records the changes of table from now on when the database keeps a change history; for a
// table that a restore has just made. Runs inside the caller's transaction. Throws PgError.
void WatchTableWhenHistoryKept(PgConnection& connection, const QString& table);

// Declares the open transaction a restore from file: its changes are recorded with the counts
// of rows before and after and the file's name, not with their rows.
QString RestoreNoteStatement(const QString& file);

enum class HistoryKind { Change, Emptied, Restore };

// One row as the history keeps it: its columns (shared by the rows of an entry, which come in
// thousands) and their values, null as std::nullopt. A row kept as text only (its table's
// columns changed in the same transaction) has the one column "".
class HistoryRow {
public:
    HistoryRow() = default;
    HistoryRow(std::shared_ptr<const QStringList> columns, std::vector<PgValue> values);
    HistoryRow(std::initializer_list<std::pair<QString, PgValue>> fields);

    const QStringList& columns() const;
    const std::vector<PgValue>& values() const { return m_values; }
    bool contains(const QString& column) const { return columns().contains(column); }
    // Null when the row has no such column.
    PgValue value(const QString& column) const;
    // The same columns with the same values, in any order.
    bool operator==(const HistoryRow& other) const;

private:
    std::shared_ptr<const QStringList> m_columns;
    std::vector<PgValue> m_values;
};

struct HistoryEntry {
    long long entry = 0;
    QDateTime when; // UTC
    QString login;
    QString operatorName; // the application_name the client declared
    QString table;
    HistoryKind kind = HistoryKind::Change;
    QString note; // the backup file of a restore
    std::optional<long long> rowsBefore;
    std::optional<long long> rowsAfter;
    std::vector<HistoryRow> removed;
    std::vector<HistoryRow> added;
    QString hash;
};

// Who made a change: the database login and what the client declared.
struct HistoryOperator {
    QString login;
    QString application;
    bool operator==(const HistoryOperator&) const = default;
};

struct HistoryFilter {
    std::optional<QDate> changedFrom; // local dates, both included
    std::optional<QDate> changedTo;
    std::optional<QDate> trainingDay; // entries of `Attendance` with a row of that day
    // Entries with a row of that member (the given name compared without outer blanks).
    std::optional<QString> memberName;
    std::optional<QString> memberGivenName;
    std::optional<HistoryOperator> byOperator;
    // A restore replaces a table whole; it counts as touching every day and member.
};

// The entries the filter selects, newest first, at most limit of them, handed to each one at a
// time; with a member chosen, an entry of `Attendance`, `Names` or `Qualifications` holds only
// that member's rows. Returns how many there were, up to limit + 1 (more than limit: older ones
// were left out). Throws PgError.
// True when the database keeps a change history (its table is there).
bool HistoryTableExists(PgConnection& connection);

long long ReadChangeHistory(PgConnection& connection, const HistoryFilter& filter, long long limit,
                            const std::function<void(const HistoryEntry&)>& each);

// Everyone who made a recorded change, in order of login and application.
std::vector<HistoryOperator> ReadHistoryOperators(PgConnection& connection);

// The outcome of recomputing the chain.
struct ChainCheck {
    bool kept = true; // false: the database keeps no change history
    bool intact = true;
    long long entries = 0;
    QString newestHash;
    // The first entry that fails; 0 when intact.
    long long failedEntry = 0;
    QString failure; // why, in words
    // The hash of the entry asked for with CheckChangeHistory's entry, when the chain holds it.
    QString hashOfEntry;
};

// Recomputes every entry's hash from its content and the entry before it, in entry order, and
// compares the newest with the chain head. hashOfEntry: an entry whose stored hash to report.
// Throws PgError.
ChainCheck CheckChangeHistory(PgConnection& connection, long long hashOfEntry = 0);
// What Check History says.
QString ChainCheckMessage(const ChainCheck& check);

// What a record check holds: when it was made, of which database, the number of entries and
// the newest hash.
struct RecordCheck {
    QDateTime made; // UTC
    QString database;
    long long entries = 0;
    QString newestHash;
};

// A record check of an intact chain.
RecordCheck MakeRecordCheck(const ChainCheck& check, const QString& database, const QDateTime& made);
// "Kavenor <database> at <server>:<port>".
QString DatabaseDescription(const PgConnection& connection);
// The small text file "Export Record Check" writes, and reading it back (nothing when the text
// is no record check).
QByteArray RecordCheckText(const RecordCheck& record);
std::optional<RecordCheck> ParseRecordCheck(const QByteArray& text);
// The lines a record check shows on paper.
QStringList RecordCheckLines(const RecordCheck& record);
// "Record Check <yyyymmdd-hhmm>.txt" in local time.
QString RecordCheckFileName(const QDateTime& made);

// Whether the history still holds the record check's entries unchanged and intact, in words;
// unchanged, when given, is set to that answer. Throws PgError.
QString CompareWithRecordCheck(PgConnection& connection, const RecordCheck& record,
                               bool* unchanged = nullptr);

// The UTC time of an entry in this machine's local time, "dd/MM/yyyy HH:mm".
QString LocalTimeText(const QDateTime& when);
