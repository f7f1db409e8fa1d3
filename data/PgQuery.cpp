/*
 * Gives a browsable, editable view of one SQL statement's result on a PgConnection. open either
 * loads every row or, when a block size is set and no transaction is open, declares a scrollable
 * WITH HOLD cursor and hands its name, row total and first block to m_rows. State goes from Closed
 * to Browse on open, to Edit or Insert through edit, insert or append, and back to Browse through
 * post or cancel; pending values gather in m_buffer, with m_assigned marking the columns set. post
 * and deleteFromTable write to m_table, matching the old row, and a zero-row answer means someone
 * else changed it. Column labels, widths and hidden flags live in m_presentation, rebuilt on each
 * open.
 */
#include "data/PgQuery.h"

// The row store gets the connection as well.
PgQuery::PgQuery(PgConnection& connection) : m_connection(connection), m_rows(connection) {}

PgQuery::~PgQuery()
{
    // Errors are swallowed because a destructor must not throw.
    try {
        closeCursor();
    } catch (...) {
        // Closing a cursor on a connection that is already gone has nothing left to do.
    }
}

void PgQuery::closeCursor()
{
    if (!m_rows.onCursor())
        return;
    const QString cursor = m_rows.cursor();
    // A cursor from a session since renewed no longer exists on the server, so it is only
    // forgotten locally.
    const bool sameSession = m_connection.generation() == m_rows.cursorGeneration();
    // Cleared before CLOSE, so even a failing CLOSE leaves no stale cursor behind.
    m_rows.clear();
    if (m_connection.isOpen() && sameSession)
        m_connection.execute(QStringLiteral("CLOSE ") + cursor, StatementKind::Session);
}

void PgQuery::close()
{
    try {
        // Only PgError is ignored; other exceptions propagate before any state is reset.
        closeCursor();
    } catch (const PgError&) {
        // A cursor whose connection dropped is gone with it.
    }
    m_columns.clear();
    m_rows.clear();
    m_presentation.clear();
    m_row = 0;
    m_state = State::Closed;
    m_modified = false;
}

void PgQuery::open()
{
    // Closing first releases any earlier cursor and resets state to Closed until the new result is
    // in.
    close();
    if (m_blockSize > 0 && !m_connection.inTransaction()) {
        // A scrollable cursor held past its transaction: the server keeps the result, its size
        // is known at once, and any block of it can be read when the operator gets there.
        const QString name = m_connection.nextCursorName();
        // Declared on its own, so the server materialises the result once, at the declaration.
        m_connection.execute(QStringLiteral("DECLARE ") + name +
                                 QStringLiteral(" SCROLL CURSOR WITH HOLD FOR ") + m_sql,
                             StatementKind::Read);
        PgResultSet counted;
        PgResultSet first;
        try {
            // MOVE FORWARD ALL returns the row total as its affected count: 1234 rows give 1234.
            // MOVE ABSOLUTE 0 rewinds to before the first row, and since both statements succeed,
            // exec returns the FETCH's rows, the first block.
            counted =
                m_connection.exec(QStringLiteral("MOVE FORWARD ALL IN ") + name, StatementKind::Session);
            first = m_connection.exec(
                QStringLiteral("MOVE ABSOLUTE 0 IN %1; FETCH FORWARD %2 FROM %1").arg(name).arg(m_blockSize),
                StatementKind::Session);
        } catch (const PgError&) {
            // The cursor is closed before the original error is rethrown, and a CLOSE failure is
            // ignored.
            try {
                m_connection.execute(QStringLiteral("CLOSE ") + name, StatementKind::Session);
            } catch (const PgError&) {
                // The cursor went with its session.
            }
            throw;
        }
        m_columns = std::move(first.columns);
        // The row total is narrowed to int.
        m_rows.attachCursor(name, static_cast<int>(counted.affected), m_blockSize, std::move(first.rows));
        startBrowsing();
        return;
    }
    // Without a block size, or inside a transaction, all rows are loaded at once with the kind
    // judged from the statement.
    PgResultSet all = m_connection.exec(m_sql);
    m_columns = std::move(all.columns);
    m_rows.loadAll(std::move(all.rows));
    startBrowsing();
}

void PgQuery::startBrowsing()
{
    m_row = 0;
    m_state = State::Browse;
    resetPresentation();
}

void PgQuery::resetPresentation()
{
    m_presentation.assign(m_columns.size(), Presentation{});
}

long long PgQuery::execSql()
{
    return m_connection.execute(m_sql);
}

void PgQuery::setRow(int row)
{
    // Negative rows clamp to 0; there is no upper bound, and value() returns empty past the end.
    m_row = row < 0 ? 0 : row;
}

int PgQuery::columnIndex(const QString& name) const
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int PgQuery::requireColumn(const QString& name) const
{
    const int c = columnIndex(name);
    if (c < 0)
        throw PgError(QStringLiteral("Field '%1' not found").arg(name), QStringLiteral("42703"));
    return c;
}

QString PgQuery::value(const QString& column) const
{
    const int c = requireColumn(column);
    // During Edit or Insert the pending value is read, not the stored row; NULL reads as an empty
    // string.
    if (m_state == State::Edit || m_state == State::Insert)
        return m_buffer[static_cast<size_t>(c)].value_or(QString());
    if (m_row < 0 || m_row >= rowCount())
        return {};
    return m_rows.value(m_row, c).value_or(QString());
}

PgValue PgQuery::rawValue(int row, int column) const
{
    return m_rows.value(row, column);
}

void PgQuery::setColumnHidden(int column, bool hidden)
{
    // at() throws std::out_of_range for an index outside the columns of the last open.
    m_presentation.at(static_cast<size_t>(column)).hidden = hidden;
}

bool PgQuery::isColumnHidden(int column) const
{
    return m_presentation.at(static_cast<size_t>(column)).hidden;
}

bool PgQuery::hideColumn(const QString& name)
{
    const int c = columnIndex(name);
    if (c < 0)
        return false;
    setColumnHidden(c, true);
    return true;
}

void PgQuery::setDisplayLabel(const QString& column, const QString& label)
{
    m_presentation.at(static_cast<size_t>(requireColumn(column))).label = label;
}

QString PgQuery::displayLabel(int column) const
{
    const QString& label = m_presentation.at(static_cast<size_t>(column)).label;
    // An empty label falls back to the column name.
    return label.isEmpty() ? m_columns.at(static_cast<size_t>(column)).name : label;
}

void PgQuery::setDisplayWidth(const QString& column, int characters)
{
    m_presentation.at(static_cast<size_t>(requireColumn(column))).width = characters;
}

int PgQuery::displayWidth(int column) const
{
    return m_presentation.at(static_cast<size_t>(column)).width;
}

void PgQuery::append()
{
    if (m_state == State::Closed)
        throw PgError(QStringLiteral("The query is not open."));
    // No column is assigned, so posting without setValue inserts DEFAULT VALUES.
    m_buffer.assign(m_columns.size(), std::nullopt);
    m_assigned.assign(m_columns.size(), false);
    m_rows.append(PgRow(m_columns.size()));
    m_row = rowCount() - 1;
    m_state = State::Insert;
    m_modified = false;
}

void PgQuery::insert()
{
    if (m_state == State::Closed)
        throw PgError(QStringLiteral("The query is not open."));
    // At or past the end, insert behaves as append.
    if (m_row >= rowCount()) {
        append();
        return;
    }
    m_buffer.assign(m_columns.size(), std::nullopt);
    m_assigned.assign(m_columns.size(), false);
    // The new row takes position m_row and pushes the current row down.
    m_rows.insert(m_row, PgRow(m_columns.size()));
    m_state = State::Insert;
    m_modified = false;
}

void PgQuery::edit()
{
    // Already editing or inserting: the pending buffer is kept.
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (m_state == State::Closed || m_row >= rowCount())
        throw PgError(QStringLiteral("There is no row to edit."));
    // The row as read is kept so post() can match it on the server and detect changes by others.
    m_oldValues = m_rows.row(m_row);
    m_buffer = m_oldValues;
    m_assigned.assign(m_columns.size(), false);
    m_state = State::Edit;
    m_modified = false;
}

void PgQuery::setValue(const QString& column, const PgValue& value)
{
    setValue(requireColumn(column), value);
}

void PgQuery::setValue(int column, const PgValue& value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        throw PgError(QStringLiteral("The query is not in edit or insert mode."));
    // at() checks the index before m_assigned is indexed the same way.
    m_buffer.at(static_cast<size_t>(column)) = value;
    m_assigned[static_cast<size_t>(column)] = true;
    m_modified = true;
}

QStringList PgQuery::columnNames() const
{
    QStringList names;
    for (const PgColumn& c : m_columns)
        names << c.name;
    return names;
}

void PgQuery::applyReturned(const PgResultSet& returned, int row)
{
    if (returned.rows.empty())
        return;
    // The server's returned row, which includes defaults and trigger changes, replaces the local
    // one; an empty answer leaves it unchanged.
    m_rows.replace(row, returned.rows.front());
}

void PgQuery::post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    if (m_table.isEmpty())
        throw PgError(QStringLiteral("The query has no table to write to."));
    const QString table = SqlIdentifier(m_table);
    if (m_state == State::Insert) {
        QStringList names;
        QStringList values;
        for (size_t c = 0; c < m_columns.size(); ++c) {
            // Only assigned columns are written: setting name and qty gives INSERT INTO t
            // (name,qty) VALUES (...) RETURNING all columns.
            if (!m_assigned[c])
                continue;
            names << SqlIdentifier(m_columns[c].name);
            values << SqlLiteral(m_buffer[c]);
        }
        const QString sql = names.isEmpty()
                                ? QStringLiteral("INSERT INTO ") + table +
                                      QStringLiteral(" DEFAULT VALUES RETURNING ") +
                                      SqlIdentifierList(columnNames())
                                : QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                                      names.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                                      values.join(QLatin1Char(',')) + QStringLiteral(") RETURNING ") +
                                      SqlIdentifierList(columnNames());
        applyReturned(m_connection.exec(sql), m_row);
        m_state = State::Browse;
        m_modified = false;
        return;
    }
    QStringList sets;
    for (size_t c = 0; c < m_columns.size(); ++c) {
        if (m_assigned[c])
            sets << SqlIdentifier(m_columns[c].name) + QLatin1Char('=') + SqlLiteral(m_buffer[c]);
    }
    // With nothing assigned, no statement is sent.
    if (sets.isEmpty()) {
        m_state = State::Browse;
        return;
    }
    const QString sql = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") +
                        sets.join(QLatin1Char(',')) + OldRowMatch(m_table, columnNames(), m_oldValues) +
                        QStringLiteral(" RETURNING ") + SqlIdentifierList(columnNames());
    const PgResultSet returned = m_connection.exec(sql);
    // The throw leaves the query in Edit with its buffer intact, so the caller can cancel or
    // retry.
    if (returned.rows.empty()) {
        throw PgRowChangedError(QStringLiteral(
            "The row was changed or removed by someone else since it was read; nothing was written."));
    }
    applyReturned(returned, m_row);
    m_state = State::Browse;
    m_modified = false;
}

void PgQuery::cancel()
{
    if (m_state == State::Insert) {
        // Drops the placeholder row that append or insert added.
        m_rows.erase(m_row);
        if (m_row >= rowCount() && m_row > 0)
            --m_row;
    }
    if (m_state == State::Edit || m_state == State::Insert)
        m_state = State::Browse;
    m_modified = false;
}

void PgQuery::deleteRow()
{
    if (m_state == State::Insert) {
        // An unposted row exists only locally, so it is just discarded.
        cancel();
        return;
    }
    // If the server delete throws, the local row stays.
    deleteFromTable();
    forgetCurrentRow();
}

void PgQuery::deleteFromTable()
{
    // Pending edits are dropped, so the match uses the row as read.
    if (m_state == State::Edit)
        cancel();
    if (m_state == State::Closed || m_row >= rowCount())
        throw PgError(QStringLiteral("There is no row to delete."));
    if (m_table.isEmpty())
        throw PgError(QStringLiteral("The query has no table to write to."));
    const QString sql = QStringLiteral("DELETE FROM ") + SqlIdentifier(m_table) +
                        OldRowMatch(m_table, columnNames(), m_rows.row(m_row));
    // Zero rows deleted means the old-row match found nothing.
    if (m_connection.execute(sql) == 0) {
        throw PgRowChangedError(QStringLiteral(
            "The row was changed or removed by someone else since it was read; nothing was deleted."));
    }
}

void PgQuery::forgetCurrentRow()
{
    m_rows.erase(m_row);
    // Deleting the last row steps back: 3 rows at row 2 become 2 rows at row 1.
    if (m_row >= rowCount() && m_row > 0)
        --m_row;
}
