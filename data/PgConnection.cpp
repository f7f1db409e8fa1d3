/*
 * Wraps a single libpq connection to PostgreSQL. open builds a connection string from the stored
 * settings. run sends one statement, polls for its answer while driving the operator's wait notice
 * and Cancel, and uses StatementKind and the transaction flag to decide whether a lost connection
 * is reopened and the statement sent again. exec turns the answer into an in-memory PgResultSet.
 * begin, commit, rollback, transaction and savepoint keep m_inTransaction in step with the server,
 * and copyOut and copyIn stream COPY data after startCopy and read its outcome through FinishCopy.
 * m_generation grows on each successful open or reset so cursor holders can tell a renewed
 * session, and m_busy stops a second statement while one is waiting.
 */
#include "data/PgConnection.h"

#include "data/ApplicationName.h"
#include "data/Operator.h"

#include <libpq-fe.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <cerrno>
#include <poll.h>
#include <thread>

#include <algorithm>

namespace {

// Type names of the result column types the program meets; anything else reads as text.
QString typeNameOf(Oid oid)
{
    // Only the OIDs listed get a name; any other becomes "oid N", so an OID of 9999 yields "oid
    // 9999" and is still read as text by exec.
    switch (oid) {
    case 1043:
        return QStringLiteral("character varying");
    case 1042:
        return QStringLiteral("character");
    case 25:
        return QStringLiteral("text");
    case 23:
        return QStringLiteral("integer");
    case 20:
        return QStringLiteral("bigint");
    case 21:
        return QStringLiteral("smallint");
    case 16:
        return QStringLiteral("boolean");
    case 700:
        return QStringLiteral("real");
    case 701:
        return QStringLiteral("double precision");
    case 1700:
        return QStringLiteral("numeric");
    case 1082:
        return QStringLiteral("date");
    case 1114:
        return QStringLiteral("timestamp without time zone");
    case 19:
        return QStringLiteral("name");
    default:
        return QStringLiteral("oid %1").arg(oid);
    }
}

// The result's own message and SQLSTATE win; with no result or an empty message the connection's
// last error text is used. sqlState must not be null and is only ever written, never cleared.
QString errorOf(const PGresult* result, PGconn* conn, QString* sqlState)
{
    if (result) {
        if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE))
            *sqlState = QString::fromLatin1(state);
        const char* message = PQresultErrorMessage(result);
        if (message && *message)
            return QString::fromUtf8(message).trimmed();
    }
    // A state already taken from the result is kept; only a broken connection without one is
    // marked 08006, so isConnectionFailure() sees it.
    if (conn && PQstatus(conn) == CONNECTION_BAD && sqlState->isEmpty())
        *sqlState = QStringLiteral("08006");
    return QString::fromUtf8(conn ? PQerrorMessage(conn) : "no connection").trimmed();
}

// Puts one value into a libpq connection string: single quotes, inner ' and \ escaped.
QByteArray connValue(const QString& value)
{
    // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
    // doubled again: O'Brien becomes 'O\'Brien' and a\b becomes 'a\\b'.
    QByteArray v = value.toUtf8();
    v.replace('\\', "\\\\");
    v.replace('\'', "\\'");
    return '\'' + v + '\'';
}

} // namespace

// The message is kept as UTF-8 in what(), which message() decodes back; the SQLSTATE may be empty.
PgError::PgError(const QString& message, QString sqlState)
    : std::runtime_error(message.toStdString()), m_sqlState(std::move(sqlState))
{
}

int PgResultSet::columnIndex(const QString& name) const
{
    // Linear scan; with duplicate names the first match wins.
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

PgConnection::PgConnection() = default;

PgConnection::~PgConnection()
{
    // Finishes the libpq connection so no server session outlives the object.
    close();
}

void PgConnection::setDatabase(const QString& database)
{
    // Setting the same name keeps an open connection; a new name takes effect only at the next
    // open().
    if (database != m_database && isOpen())
        close();
    m_database = database;
}

void PgConnection::ResultDeleter::operator()(pg_result* result) const
{
    // Lets Result, a unique_ptr, free libpq results on every path, including throws.
    PQclear(result);
}

void PgConnection::open()
{
    // Closing first finishes any earlier connection and clears m_abandoned; the failure record is
    // reset so lastOpenFailure() describes only this attempt.
    close();
    m_openFailure = {};
    QByteArray tls;
    // TLS keywords are added only when set, so libpq's own defaults apply otherwise.
    if (!m_sslMode.isEmpty())
        tls += " sslmode=" + connValue(m_sslMode);
    if (!m_sslRootCert.isEmpty())
        tls += " sslrootcert=" + connValue(m_sslRootCert);
    // Keepalives and a user time-out let a server that vanished from the network be noticed
    // within about half a minute instead of never.
    const QByteArray info =
        "host=" + connValue(m_server) + " port=" + QByteArray::number(m_port) + " user=" + connValue(m_user) +
        " password=" + connValue(m_password) + " dbname=" + connValue(m_database) +
        " connect_timeout=" + QByteArray::number(ConnectTimeoutSeconds) +
        " keepalives=1 keepalives_idle=10 keepalives_interval=5 keepalives_count=3" +
        " tcp_user_timeout=30000" +
        " client_encoding=UTF8 options='-c standard_conforming_strings=on -c jit=off'" +
        " application_name=" + connValue(QString::fromUtf8(ProgramApplicationName())) + tls;
    // Blocks until connected or until connect_timeout runs out.
    m_conn = PQconnectdb(info.constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // libpq gives no SQLSTATE for a failed connection, and its text may be translated; what
        // it knows about the password is all that is told apart.
        const QString message = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        // Read before PQfinish, which frees the object that holds these flags.
        m_openFailure.usedPassword = PQconnectionUsedPassword(m_conn) != 0;
        m_openFailure.needsPassword = PQconnectionNeedsPassword(m_conn) != 0;
        PQfinish(m_conn);
        m_conn = nullptr;
        throw PgError(message, QStringLiteral("08001"));
    }
    // Server notices ("table does not exist, skipping") are not for the operator.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    // A new session has no transaction, and the bumped generation tells holders of WITH HOLD
    // cursors that theirs are gone.
    m_inTransaction = false;
    ++m_generation;
}

const QStringList& PgConnection::SslModes()
{
    // Built once, on first call.
    static const QStringList modes = {QStringLiteral("disable"),   QStringLiteral("allow"),
                                      QStringLiteral("prefer"),    QStringLiteral("require"),
                                      QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    return modes;
}

QString PgConnection::serverAddress() const
{
    // PQhostaddr may give null, which becomes an empty string.
    const char* address = m_conn ? PQhostaddr(m_conn) : nullptr;
    return address ? QString::fromLatin1(address) : QString();
}

bool PgConnection::usedPassword() const
{
    return m_conn && PQconnectionUsedPassword(m_conn) != 0;
}

QString PgConnection::encryptPassword(const QString& password, const QString& role) const
{
    if (!m_conn)
        throw PgError(QStringLiteral("no connection to make a password verifier on"),
                      QStringLiteral("08003"));
    // The verifier is computed by libpq on the client with the scram-sha-256 method named
    // explicitly; the returned memory is copied into a QString and then released with PQfreemem.
    char* verifier = PQencryptPasswordConn(m_conn, password.toUtf8().constData(), role.toUtf8().constData(),
                                           "scram-sha-256");
    if (!verifier)
        throw PgError(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
    QString text = QString::fromLatin1(verifier);
    PQfreemem(verifier);
    return text;
}

void PgConnection::close()
{
    // After close, run() reports "not open" instead of reconnecting an abandoned connection.
    m_abandoned = false;
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    m_inTransaction = false;
}

bool PgConnection::isOpen() const
{
    return m_conn != nullptr;
}

void PgConnection::reopen()
{
    // With no connection object there is nothing to reset, so a full open() runs.
    if (!m_conn) {
        open();
        return;
    }
    // PQreset reconnects with the same parameters. Unlike open(), this leaves m_openFailure and
    // m_inTransaction untouched; callers clear the flag themselves.
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        throw PgError(message, QStringLiteral("08001"));
    }
    // The notice processor is installed again after the reset, as in open().
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    ++m_generation;
}

StatementKind PgConnection::kindOf(const QString& sql)
{
    // The first word ends at whitespace or '(' and is uppercased: "  select(1)" gives SELECT
    // (Read), "fetch 10 from c" gives FETCH (Session), "WITH x AS (...) SELECT" gives WITH
    // (Write), and an empty statement gives Write.
    const QString word = sql.trimmed().section(QRegularExpression(QStringLiteral("[\\s(]")), 0, 0).toUpper();
    static const QStringList reads = {QStringLiteral("SELECT"), QStringLiteral("SHOW"),
                                      QStringLiteral("VALUES"), QStringLiteral("TABLE"),
                                      QStringLiteral("EXPLAIN"),
                                      // A new session holds no cursor, so declaring it again is safe.
                                      QStringLiteral("DECLARE")};
    static const QStringList session = {QStringLiteral("FETCH"), QStringLiteral("MOVE"),
                                        QStringLiteral("CLOSE")};
    if (reads.contains(word))
        return StatementKind::Read;
    if (session.contains(word))
        return StatementKind::Session;
    return StatementKind::Write;
}

bool PgConnection::waitReadable(int timeoutMs)
{
    pollfd fd{PQsocket(m_conn), POLLIN, 0};
    int ready;
    do {
        // A signal interrupting poll is retried; ready != 0 means a poll error also counts as
        // readable, and PQconsumeInput then reports it.
        ready = ::poll(&fd, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

// An idle connection has nothing to read; when it has, the server said goodbye (a restart, an
// administrator ending the session) and the connection is gone before anything is sent.
bool PgConnection::brokenWhileIdle()
{
    if (PQstatus(m_conn) == CONNECTION_BAD)
        return true;
    // Inside a transaction only a status libpq already knows to be bad counts; no probing read is
    // made.
    if (m_inTransaction)
        return false;
    // The farewell message comes first, the end of the stream after it.
    for (int read = 0; read < 4 && waitReadable(0); ++read) {
        if (!PQconsumeInput(m_conn))
            return true;
    }
    return PQstatus(m_conn) == CONNECTION_BAD;
}

PgConnection::Result PgConnection::sendAndWait(const QByteArray& text, bool* sent)
{
    *sent = false;
    // A refused send leaves *sent false, which tells run() the statement never left the program
    // and may be sent again even when it writes.
    if (!PQsendQuery(m_conn, text.constData()))
        return nullptr;
    *sent = true;
    // PQflush returns 1 while data is still queued; waiting for writability in 100 ms slices
    // ensures the whole statement is out before the answer is awaited.
    while (PQflush(m_conn) == 1) {
        pollfd fd{PQsocket(m_conn), POLLOUT, 0};
        ::poll(&fd, 1, 100);
    }

    QElapsedTimer clock;
    clock.start();
    bool waiting = false;
    qint64 cancelledAt = -1;
    // The guard ends the operator's wait notice on every exit, including the throw on abandonment.
    struct WaitNotice {
        bool* shown;
        ~WaitNotice()
        {
            if (*shown)
                Operator::current().endServerWait();
        }
    } notice{&waiting};

    // Each turn waits up to 100 ms for data. The wait notice appears after WaitNoticeMs, and the
    // connection is given up CancelGraceMs after Cancel: with Cancel pressed at 4.5 s, the throw
    // comes once elapsed time passes 6.5 s.
    while (PQisBusy(m_conn)) {
        if (waitReadable(100) && !PQconsumeInput(m_conn))
            break;
        if (PQstatus(m_conn) == CONNECTION_BAD)
            break;
        if (!waiting && clock.elapsed() >= WaitNoticeMs) {
            waiting = true;
            Operator::current().beginServerWait();
        }
        // A true answer from serverWaitTick starts the cancel, and only once, because cancelledAt
        // is then set.
        if (waiting && cancelledAt < 0 && Operator::current().serverWaitTick()) {
            cancelledAt = clock.elapsed();
            // The cancel request opens a connection of its own, which a vanished server may
            // leave hanging: it is sent beside the window, which goes on with its grace time.
            if (PGcancel* cancel = PQgetCancel(m_conn)) {
                // The thread owns the PGcancel and frees it; detaching it keeps a hanging cancel
                // connection from holding up this loop.
                std::thread([cancel] {
                    char error[256];
                    PQcancel(cancel, error, sizeof error);
                    PQfreeCancel(cancel);
                }).detach();
            }
        } else if (waiting) {
            // After the cancel, ticks go on so the wait window stays alive; their answer is
            // ignored.
            Operator::current().serverWaitTick();
        }
        if (cancelledAt >= 0 && clock.elapsed() - cancelledAt > CancelGraceMs) {
            // The server does not even answer the cancel request: give the connection up; the
            // next statement opens a new one.
            PQfinish(m_conn);
            m_conn = nullptr;
            // m_abandoned lets run() reconnect next time even though m_conn is now null.
            m_abandoned = true;
            m_inTransaction = false;
            throw PgError(
                QStringLiteral("The database server did not answer and the statement was cancelled."),
                QStringLiteral("08006"));
        }
    }

    // Every result of the statement is read; the first error among them is the answer.
    Result answer;
    // All results must be read before the connection takes another query. The first failing one is
    // kept, otherwise the last: "SELECT 1; SELECT 1/0; SELECT 2" answers with the division error.
    while (PGresult* next = PQgetResult(m_conn)) {
        const bool answerFailed = answer && PQresultStatus(answer.get()) != PGRES_COMMAND_OK &&
                                  PQresultStatus(answer.get()) != PGRES_TUPLES_OK;
        Result result(next);
        if (!answerFailed)
            answer = std::move(result);
        if (PQstatus(m_conn) == CONNECTION_BAD)
            break;
    }
    // Null when no result arrived, as when the connection broke during the wait.
    return answer;
}

PgConnection::Result PgConnection::run(const QString& sql, StatementKind kind)
{
    // An abandoned connection passes this check and is reopened below.
    if (!m_conn && !m_abandoned)
        throw PgError(QStringLiteral("The database connection is not open."), QStringLiteral("08003"));
    if (m_busy) {
        throw PgError(QStringLiteral("The database connection is still busy with another statement."),
                      QStringLiteral("55000"));
    }
    // The flag stays set for the whole call and is cleared on any exit, throws included;
    // rollback() checks it too.
    struct BusyFlag {
        bool& flag;
        explicit BusyFlag(bool& f) : flag(f) { flag = true; }
        ~BusyFlag() { flag = false; }
    } busy(m_busy);

    if (kind == StatementKind::Auto)
        kind = kindOf(sql);
    // A connection found gone before sending is reopened outside a transaction. Inside one, the
    // flag is cleared and 08006 is thrown, because the server has already lost the work.
    if (!m_conn || brokenWhileIdle()) {
        if (m_inTransaction) {
            m_inTransaction = false;
            throw PgError(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed(), QStringLiteral("08006"));
        }
        const unsigned long long before = m_generation;
        reopen();
        // Cursors of the old session are gone, so a Session statement is refused rather than run
        // against a fresh session.
        if (kind == StatementKind::Session && before != m_generation) {
            throw PgSessionRenewedError(QStringLiteral("The connection to the database server was renewed."),
                                        QStringLiteral("08006"));
        }
    }
    const QByteArray text = sql.toUtf8();
    // At most two attempts. A dropped Read reopens and is sent again; a dropped Write that was
    // sent throws PgResultUnknownError (08007); a Write that never left the program is sent again;
    // a Session statement fails after the reopen.
    for (int attempt = 0;; ++attempt) {
        bool sent = false;
        Result result = sendAndWait(text, &sent);
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return result;
        QString state;
        const QString message = errorOf(result.get(), m_conn, &state);
        const bool dropped = !m_conn || PQstatus(m_conn) == CONNECTION_BAD;
        // A statement-level error, such as a syntax or constraint error, keeps the server's
        // SQLSTATE and is never retried.
        if (!dropped)
            throw PgError(message, state);
        // Whatever the server said last (an administrator ending the session, a shutdown), the
        // connection is gone: that is what callers must know.
        state = QStringLiteral("08006");
        if (m_inTransaction) {
            // The unit of work is lost with the connection; the next command reconnects.
            m_inTransaction = false;
            throw PgError(message, state);
        }
        // A second loss ends the attempts; without a connection object there is nothing to retry
        // on.
        if (attempt > 0 || !m_conn)
            throw PgError(message, state);
        // Said before any attempt to reconnect, which may fail too; the next command reconnects.
        if (sent && kind == StatementKind::Write) {
            throw PgResultUnknownError(
                QStringLiteral("The connection to the database server was lost before it answered, so it is "
                               "not known whether the change was stored."),
                QStringLiteral("08007"));
        }
        // May throw 08001 when the server cannot be reached again.
        reopen();
        if (kind == StatementKind::Session)
            throw PgSessionRenewedError(message, QStringLiteral("08006"));
    }
}

PgResultSet PgConnection::exec(const QString& sql, StatementKind kind)
{
    // run() throws on failure, so result is never null below.
    const Result owned = run(sql, kind);
    PGresult* result = owned.get();
    PgResultSet set;
    const int nFields = PQnfields(result);
    const int nRows = PQntuples(result);
    set.columns.reserve(static_cast<size_t>(nFields));
    for (int c = 0; c < nFields; ++c) {
        PgColumn column;
        column.name = QString::fromUtf8(PQfname(result, c));
        column.typeOid = PQftype(result, c);
        column.typeName = typeNameOf(column.typeOid);
        const int mod = PQfmod(result, c);
        // For character types the type modifier counts four header bytes: varchar(20) gives 24, so
        // size 20. An unlimited varchar has a negative modifier and keeps size -1.
        if ((column.typeOid == 1043 || column.typeOid == 1042) && mod >= 4)
            column.size = mod - 4;
        set.columns.push_back(std::move(column));
    }
    set.rows.resize(static_cast<size_t>(nRows));
    for (int r = 0; r < nRows; ++r) {
        PgRow& row = set.rows[static_cast<size_t>(r)];
        row.resize(static_cast<size_t>(nFields));
        for (int c = 0; c < nFields; ++c) {
            // NULL cells are left default-constructed, so callers can tell NULL from an empty
            // string.
            if (!PQgetisnull(result, r, c))
                row[static_cast<size_t>(c)] =
                    QString::fromUtf8(PQgetvalue(result, r, c), PQgetlength(result, r, c));
        }
    }
    const char* tuples = PQcmdTuples(result);
    // PQcmdTuples gives the count for row-returning and DML commands and MOVE, and empty for
    // others such as CREATE, which becomes 0.
    set.affected = (tuples && *tuples) ? QByteArray(tuples).toLongLong() : 0;
    return set;
}

void PgConnection::begin()
{
    if (m_inTransaction)
        throw PgError(QStringLiteral("A transaction is already open."));
    // The flag is set only after BEGIN succeeded, so BEGIN itself still gets run()'s retry rules.
    exec(QStringLiteral("BEGIN ISOLATION LEVEL READ COMMITTED"));
    m_inTransaction = true;
}

void PgConnection::commit()
{
    try {
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // The flag is cleared whether COMMIT succeeded or not, so a later rollback() has nothing
        // left to do.
        m_inTransaction = false;
        throw;
    }
    m_inTransaction = false;
}

void PgConnection::rollback()
{
    if (!m_inTransaction)
        return;
    // The flag is cleared first so nothing below can leave it set. ROLLBACK goes straight through
    // PQexec, without reconnecting or waiting on the operator, and its result and any error are
    // discarded.
    m_inTransaction = false;
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK && !m_busy)
        Result discarded(PQexec(m_conn, "ROLLBACK"));
}

void PgConnection::transaction(const std::function<void()>& work)
{
    begin();
    try {
        work();
        commit();
    } catch (...) {
        // After a failed COMMIT this is a no-op, because commit() already cleared the flag.
        rollback();
        throw;
    }
}

QStringList PgConnection::tableNames()
{
    const PgResultSet set =
        exec(QStringLiteral("SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema() "
                            "ORDER BY tablename"));
    QStringList names;
    for (const PgRow& row : set.rows)
        names << row[0].value_or(QString());
    return names;
}

QString PgConnection::nextCursorName()
{
    // The counter only grows, so names are unique for this object's lifetime, across reconnections
    // too.
    return QStringLiteral("kavenor_cursor_%1").arg(++m_cursorCount);
}

void PgConnection::startCopy(const QByteArray& sql)
{
    // Starts a COPY; the loop mirrors run(): a connection found gone before any data moved is
    // reopened once outside a transaction.
    if (!m_conn)
        throw PgError(QStringLiteral("The database connection is not open."), QStringLiteral("08003"));
    // Outside a transaction, a connection libpq already knows to be broken is reopened before the
    // COPY is sent.
    if (PQstatus(m_conn) == CONNECTION_BAD && !m_inTransaction)
        reopen();
    for (int attempt = 0;; ++attempt) {
        // PQexec is synchronous: unlike run(), there is no wait notice and no Cancel here.
        const Result result(PQexec(m_conn, sql.constData()));
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COPY_OUT || status == PGRES_COPY_IN)
            return;
        QString state;
        QString message = errorOf(result.get(), m_conn, &state);
        // A statement that ran but is not a COPY is reported without a SQLSTATE.
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            throw PgError(QStringLiteral("The statement is not a COPY."));
        const bool dropped = PQstatus(m_conn) == CONNECTION_BAD;
        // Only the first attempt may reopen, so the loop runs at most twice.
        if (dropped && !m_inTransaction && attempt == 0) {
            reopen();
            continue;
        }
        if (dropped) {
            m_inTransaction = false;
            // An 08006 already set by errorOf is kept; an empty state is filled in.
            if (state.isEmpty())
                state = QStringLiteral("08006");
        }
        throw PgError(message, state);
    }
}

namespace {

// The outcome of a COPY once its data has moved: affected rows, or the refusal.
long long FinishCopy(PGconn* conn, bool* dropped)
{
    // Every result is drained so the connection is free afterwards. rows comes from the last
    // successful result, and the first failure is the one reported.
    long long rows = 0;
    QString message;
    QString state;
    bool failed = false;
    while (PGresult* next = PQgetResult(conn)) {
        const std::unique_ptr<PGresult, decltype(&PQclear)> result(next, &PQclear);
        if (PQresultStatus(next) == PGRES_COMMAND_OK) {
            const char* tuples = PQcmdTuples(next);
            rows = (tuples && *tuples) ? QByteArray(tuples).toLongLong() : 0;
        } else if (!failed) {
            failed = true;
            message = errorOf(next, conn, &state);
        }
    }
    *dropped = PQstatus(conn) == CONNECTION_BAD;
    // A dropped connection with no failing result still counts as a failure.
    if (!failed && *dropped) {
        failed = true;
        message = errorOf(nullptr, conn, &state);
    }
    if (failed) {
        // Any failure on a dropped connection is reported in class 08, so callers treat it as
        // lost.
        if (*dropped && !state.startsWith(QLatin1String("08")))
            state = QStringLiteral("08006");
        throw PgError(message, state);
    }
    return rows;
}

} // namespace

long long PgConnection::copyOut(const QString& sql,
                                const std::function<void(const char* data, int size)>& row)
{
    startCopy(sql.toUtf8());
    long long rows = 0;
    for (;;) {
        char* buffer = nullptr;
        // Blocks until a row arrives: -1 ends the data, and -2 is an error that FinishCopy then
        // reports.
        const int size = PQgetCopyData(m_conn, &buffer, 0);
        if (size < 0)
            break;
        // Each row's buffer is freed with PQfreemem, even when row throws.
        const std::unique_ptr<char, decltype(&PQfreemem)> owned(buffer, &PQfreemem);
        try {
            row(buffer, size);
        } catch (...) {
            // The rest of the data is read and dropped rather than cancelled: a cancel travels
            // apart from the connection and may reach the server once the next statement runs,
            // which it would fail instead.
            char* rest = nullptr;
            // Reads until -1 or -2, freeing each remaining row.
            while (PQgetCopyData(m_conn, &rest, 0) > 0)
                PQfreemem(rest);
            // Draining the results frees the connection for the next statement.
            while (PGresult* result = PQgetResult(m_conn))
                Result discarded(result);
            throw;
        }
        ++rows;
    }
    bool dropped = false;
    try {
        // The row count comes from this loop; FinishCopy's own count is ignored.
        FinishCopy(m_conn, &dropped);
    } catch (...) {
        // Only a lost connection clears the transaction flag; after a server refusal it stays set,
        // so the caller's rollback still runs.
        if (dropped)
            m_inTransaction = false;
        throw;
    }
    return rows;
}

long long PgConnection::copyIn(const QString& sql, const std::function<bool(QByteArray& data)>& chunk)
{
    // libpq holds a whole message in its buffer: big pieces go in slices.
    constexpr qsizetype Slice = 1 << 20;
    startCopy(sql.toUtf8());
    QByteArray data;
    bool sent = true;
    try {
        // A failed PQputCopyData clears sent and stops both loops; data is cleared after each
        // piece, so chunk always gets an empty buffer.
        while (sent && chunk(data)) {
            for (qsizetype at = 0; sent && at < data.size(); at += Slice) {
                const int size = static_cast<int>(std::min(Slice, data.size() - at));
                sent = PQputCopyData(m_conn, data.constData() + at, size) == 1;
            }
            data.clear();
        }
    } catch (...) {
        // A non-null error message makes the server abort the COPY; its results are drained before
        // the exception goes on.
        PQputCopyEnd(m_conn, "abandoned by the program");
        while (PGresult* result = PQgetResult(m_conn))
            Result discarded(result);
        throw;
    }
    if (sent)
        PQputCopyEnd(m_conn, nullptr);
    bool dropped = false;
    try {
        return FinishCopy(m_conn, &dropped);
    } catch (...) {
        if (dropped)
            m_inTransaction = false;
        throw;
    }
}

std::optional<PgError> PgConnection::savepoint(const std::function<void()>& work)
{
    // The savepoint counter only grows, so nested or repeated steps never reuse a name.
    if (!m_inTransaction)
        throw PgError(QStringLiteral("A savepoint needs an open transaction."));
    const QString name = QStringLiteral("kavenor_step_%1").arg(++m_savepointCount);
    exec(QStringLiteral("SAVEPOINT ") + name);
    // Releasing after the rollback keeps undone savepoints from piling up in the transaction.
    const auto undo = [&] {
        exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name);
        exec(QStringLiteral("RELEASE SAVEPOINT ") + name);
    };
    try {
        work();
    } catch (const PgError& error) {
        // A lost transaction, a connection failure or a connection that is not fine cannot be
        // undone to the savepoint, so the error goes on as it is.
        if (!m_inTransaction || error.isConnectionFailure() || PQstatus(m_conn) != CONNECTION_OK)
            throw;
        undo();
        // The transaction is usable again and the refusal is returned to the caller instead of
        // thrown.
        return error;
    } catch (...) {
        // Other exceptions are undone when possible; a failure of the undo is swallowed so the
        // original exception is the one rethrown.
        if (m_inTransaction && m_conn && PQstatus(m_conn) == CONNECTION_OK) {
            try {
                undo();
            } catch (const PgError&) {
                // The step's own failure is the one to report.
            }
        }
        throw;
    }
    // On success the savepoint is released so it does not stay open until commit.
    exec(QStringLiteral("RELEASE SAVEPOINT ") + name);
    return std::nullopt;
}
