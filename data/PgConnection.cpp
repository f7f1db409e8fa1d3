#include "PgConnection.h"

#include <libpq-fe.h>

#include <QByteArray>

namespace {

// Type names of the result column types the program meets; anything else reads as text.
QString typeNameOf(Oid oid)
{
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

QString errorOf(const PGresult* result, PGconn* conn, QString* sqlState)
{
    if (result) {
        if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE))
            *sqlState = QString::fromLatin1(state);
        const char* message = PQresultErrorMessage(result);
        if (message && *message)
            return QString::fromUtf8(message).trimmed();
    }
    if (conn && PQstatus(conn) == CONNECTION_BAD && sqlState->isEmpty())
        *sqlState = QStringLiteral("08006");
    return QString::fromUtf8(conn ? PQerrorMessage(conn) : "no connection").trimmed();
}

// Puts one value into a libpq connection string: single quotes, inner ' and \ escaped.
QByteArray connValue(const QString& value)
{
    QByteArray v = value.toUtf8();
    v.replace('\\', "\\\\");
    v.replace('\'', "\\'");
    return '\'' + v + '\'';
}

} // namespace

PgError::PgError(const QString& message, QString sqlState)
    : std::runtime_error(message.toStdString()), m_sqlState(std::move(sqlState))
{
}

int PgResultSet::columnIndex(const QString& name) const
{
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

PgConnection::PgConnection() = default;

PgConnection::~PgConnection()
{
    close();
}

void PgConnection::setDatabase(const QString& database)
{
    if (database != m_database && isOpen())
        close();
    m_database = database;
}

void PgConnection::open()
{
    close();
    const QByteArray info = "host=" + connValue(m_server) + " port=" + QByteArray::number(m_port) +
                            " user=" + connValue(m_user) + " password=" + connValue(m_password) +
                            " dbname=" + connValue(m_database) +
                            " connect_timeout=" + QByteArray::number(ConnectTimeoutSeconds) +
                            " client_encoding=UTF8 options='-c standard_conforming_strings=on -c jit=off'" +
                            " application_name=kavenor";
    m_conn = PQconnectdb(info.constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        QString state = QStringLiteral("08001");
        const QString message = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        if (message.contains(QLatin1String("password authentication failed")))
            state = QStringLiteral("28P01");
        else if (message.contains(QLatin1String("does not exist")))
            state = QStringLiteral("3D000");
        PQfinish(m_conn);
        m_conn = nullptr;
        throw PgError(message, state);
    }
    // Server notices ("table does not exist, skipping") are not for the operator.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    m_inTransaction = false;
    ++m_generation;
}

void PgConnection::close()
{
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
    if (!m_conn) {
        open();
        return;
    }
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        throw PgError(message, QStringLiteral("08001"));
    }
    ++m_generation;
}

pg_result* PgConnection::run(const QString& sql)
{
    if (!m_conn)
        throw PgError(QStringLiteral("The database connection is not open."), QStringLiteral("08003"));
    // A connection found broken before a statement outside a transaction is reopened first.
    if (PQstatus(m_conn) == CONNECTION_BAD && !m_inTransaction)
        reopen();
    const QByteArray text = sql.toUtf8();
    for (int attempt = 0;; ++attempt) {
        PGresult* result = PQexec(m_conn, text.constData());
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return result;
        QString state;
        const QString message = errorOf(result, m_conn, &state);
        PQclear(result);
        const bool dropped = PQstatus(m_conn) == CONNECTION_BAD;
        if (dropped && m_inTransaction) {
            // The unit of work is lost with the connection; the next command reconnects.
            m_inTransaction = false;
            throw PgError(message, state.isEmpty() ? QStringLiteral("08006") : state);
        }
        if (dropped && attempt == 0) {
            reopen();
            continue;
        }
        if (dropped && state.isEmpty())
            state = QStringLiteral("08006");
        throw PgError(message, state);
    }
}

PgResultSet PgConnection::exec(const QString& sql)
{
    PGresult* result = run(sql);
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
        if ((column.typeOid == 1043 || column.typeOid == 1042) && mod >= 4)
            column.size = mod - 4;
        set.columns.push_back(std::move(column));
    }
    set.rows.resize(static_cast<size_t>(nRows));
    for (int r = 0; r < nRows; ++r) {
        PgRow& row = set.rows[static_cast<size_t>(r)];
        row.resize(static_cast<size_t>(nFields));
        for (int c = 0; c < nFields; ++c) {
            if (!PQgetisnull(result, r, c))
                row[static_cast<size_t>(c)] =
                    QString::fromUtf8(PQgetvalue(result, r, c), PQgetlength(result, r, c));
        }
    }
    const char* tuples = PQcmdTuples(result);
    set.affected = (tuples && *tuples) ? QByteArray(tuples).toLongLong() : 0;
    PQclear(result);
    return set;
}

void PgConnection::begin()
{
    if (m_inTransaction)
        throw PgError(QStringLiteral("A transaction is already open."));
    exec(QStringLiteral("BEGIN ISOLATION LEVEL READ COMMITTED"));
    m_inTransaction = true;
}

void PgConnection::commit()
{
    try {
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        m_inTransaction = false;
        throw;
    }
    m_inTransaction = false;
}

void PgConnection::rollback()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        PQclear(PQexec(m_conn, "ROLLBACK"));
}

void PgConnection::transaction(const std::function<void()>& work)
{
    begin();
    try {
        work();
        commit();
    } catch (...) {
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
    return QStringLiteral("kavenor_cursor_%1").arg(++m_cursorCount);
}
