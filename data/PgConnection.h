#pragma once
// The program's one PostgreSQL connection (libpq), with the statements it sends and
// the transaction and reconnection rules every caller relies on.

#include "data/SqlText.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct pg_conn;
struct pg_result;

// A database failure: the server's message (or libpq's), with the SQLSTATE when known.
class PgError : public std::runtime_error {
public:
    explicit PgError(const QString& message, QString sqlState = {});
    QString message() const { return QString::fromUtf8(what()); }
    const QString& sqlState() const { return m_sqlState; }
    // True when the failure was the connection itself (refused, dropped, timed out).
    bool isConnectionFailure() const { return m_sqlState.startsWith(QLatin1String("08")); }

private:
    QString m_sqlState;
};

// A row that was read earlier was changed or removed by someone else before the program
// wrote it back; nothing was written.
class PgRowChangedError : public PgError {
public:
    using PgError::PgError;
};

// The connection broke after a change was sent and before the server answered: whether the
// server made the change is not known. It is never sent again.
class PgResultUnknownError : public PgError {
public:
    using PgError::PgError;
};

// The connection was renewed, and the statement needed something of the old session (an open
// cursor); whatever used it must be opened again.
class PgSessionRenewedError : public PgError {
public:
    using PgError::PgError;
};

// One column of a result: name, PostgreSQL type and declared size.
struct PgColumn {
    QString name;
    unsigned int typeOid = 0;
    QString typeName; // "character varying", "text", "integer", ...
    int size = -1;    // declared length of a character column; -1 when it has none
};

using PgRow = std::vector<PgValue>;

// A whole result held in memory.
struct PgResultSet {
    std::vector<PgColumn> columns;
    std::vector<PgRow> rows;
    long long affected = 0;                     // rows changed by INSERT/UPDATE/DELETE
    int columnIndex(const QString& name) const; // case-insensitive, -1 when absent
};

// What a statement does, which decides whether it may be sent again after a reconnection.
enum class StatementKind {
    Auto,    // judged from the statement's first word
    Read,    // changes nothing: may be sent again when its answer was lost
    Write,   // may have changed something: sent again only when it never left the program
    Session, // works on the session's own state (cursors): fails when the session is renewed
};

// How a failed open went, as libpq reports it.
struct PgOpenFailure {
    bool usedPassword = false;  // the server asked for the password and was given it
    bool needsPassword = false; // the server asked for a password and none was given
};

class PgConnection {
public:
    PgConnection();
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    void setServer(const QString& server) { m_server = server; }
    void setPort(int port) { m_port = port; }
    void setUserName(const QString& user) { m_user = user; }
    void setPassword(const QString& password) { m_password = password; }
    // libpq's sslmode and sslrootcert; empty leaves libpq's own default.
    void setSslMode(const QString& mode) { m_sslMode = mode; }
    void setSslRootCert(const QString& file) { m_sslRootCert = file; }
    // Switching the database of an open connection closes it.
    void setDatabase(const QString& database);
    const QString& server() const { return m_server; }
    int port() const { return m_port; }
    const QString& userName() const { return m_user; }
    const QString& password() const { return m_password; }
    const QString& database() const { return m_database; }
    const QString& sslMode() const { return m_sslMode; }
    const QString& sslRootCert() const { return m_sslRootCert; }
    // The values libpq takes for sslmode.
    static const QStringList& SslModes();
    // The IP address of the server the open connection reached; empty for a local socket and
    // when closed.
    QString serverAddress() const;
    // True when the server of the open connection asked for the password and was given it.
    bool usedPassword() const;
    // The SCRAM-SHA-256 verifier of password for role, made here, so that a statement that sets
    // a password never carries it in the clear (the server may log statements). Needs an open
    // connection; throws PgError.
    QString encryptPassword(const QString& password, const QString& role) const;

    // Seconds each connection attempt may take before it counts as failed.
    static constexpr int ConnectTimeoutSeconds = 5;
    // A statement that has run this long shows the operator that the program waits, with Cancel.
    static constexpr int WaitNoticeMs = 3000;
    // After Cancel, how long the server has to answer before the connection is given up.
    static constexpr int CancelGraceMs = 2000;

    void open(); // throws PgError with SQLSTATE 08001 on failure; see lastOpenFailure()
    const PgOpenFailure& lastOpenFailure() const { return m_openFailure; }
    void close();
    bool isOpen() const;

    // Runs one statement and returns its whole result. Outside a transaction a connection
    // that turns out to be gone is reopened once; the statement is sent again only when it
    // never reached the server or only reads (see StatementKind).
    PgResultSet exec(const QString& sql, StatementKind kind = StatementKind::Auto);
    // Runs one statement and returns the number of rows it changed.
    long long execute(const QString& sql, StatementKind kind = StatementKind::Auto)
    {
        return exec(sql, kind).affected;
    }
    static StatementKind kindOf(const QString& sql);

    // Transactions. Nothing is retried inside one; a failure rolls the whole unit back.
    void begin(); // BEGIN ISOLATION LEVEL READ COMMITTED
    void commit();
    void rollback(); // never throws
    bool inTransaction() const { return m_inTransaction; }
    // Runs work between begin and commit; any exception rolls back and is rethrown.
    void transaction(const std::function<void()>& work);

    // Names of the tables of the current schema, in name order.
    QStringList tableNames();

    // Cursors declared WITH HOLD by queries that read in blocks; a reconnection loses them.
    unsigned long long generation() const { return m_generation; }
    QString nextCursorName();

    // COPY ... TO STDOUT, streamed: row receives each data row as the server sent it (text
    // format, with its line feed). Returns the number of rows. When row throws, the rest of the
    // COPY's data is read and dropped, and the exception travels on.
    long long copyOut(const QString& sql, const std::function<void(const char* data, int size)>& row);
    // COPY ... FROM STDIN, streamed: chunk is called until it returns false and fills data with
    // the next piece of COPY text. Returns the number of rows stored. A refusal throws PgError.
    long long copyIn(const QString& sql, const std::function<bool(QByteArray& data)>& chunk);
    // A step inside the open transaction that may fail on its own: a refused step is undone up
    // to where it began and its error returned; nothing when it succeeded. A lost connection or
    // any other failure rolls the step back where it can and is thrown.
    std::optional<PgError> savepoint(const std::function<void()>& work);

private:
    void startCopy(const QByteArray& sql);
    struct ResultDeleter {
        void operator()(pg_result* result) const;
    };
    using Result = std::unique_ptr<pg_result, ResultDeleter>;

    Result run(const QString& sql, StatementKind kind);
    // Sends the statement and waits for its answer; nullptr with the connection broken when
    // the answer was lost.
    Result sendAndWait(const QByteArray& text, bool* sent);
    bool waitReadable(int timeoutMs);
    bool brokenWhileIdle();
    void reopen();

    pg_conn* m_conn = nullptr;
    QString m_server = QStringLiteral("localhost");
    int m_port = 5432;
    QString m_user;
    QString m_password;
    QString m_database;
    QString m_sslMode;
    QString m_sslRootCert;
    bool m_inTransaction = false;
    bool m_busy = false;
    bool m_abandoned = false; // given up after an unanswered cancel; the next statement reconnects
    PgOpenFailure m_openFailure;
    unsigned long long m_generation = 0;
    unsigned long long m_cursorCount = 0;
    unsigned long long m_savepointCount = 0;
};
