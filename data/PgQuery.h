#pragma once
// A query object on the program's connection: a statement, its rows with a current row,
// column look-up by name without regard to case, and append/edit/post/delete of rows of
// a table that has no key (a row is found again by the values it had when it was read).

#include "data/PgConnection.h"
#include "data/ResultRows.h"

#include <QString>

#include <vector>

class PgQuery {
public:
    enum class State { Closed, Browse, Edit, Insert };

    explicit PgQuery(PgConnection& connection);
    ~PgQuery();
    PgQuery(const PgQuery&) = delete;
    PgQuery& operator=(const PgQuery&) = delete;

    PgConnection& connection() const { return m_connection; }

    void setSql(const QString& sql) { m_sql = sql; }
    void clearSql() { m_sql.clear(); }
    const QString& sql() const { return m_sql; }

    // Table that append, edit and delete write to (the query routines set it).
    void setUpdateTable(const QString& table) { m_table = table; }
    const QString& updateTable() const { return m_table; }

    // Rows read per block; 0 reads the whole result at open. With blocks the statement runs
    // behind a scrollable cursor declared WITH HOLD: the row count is known at open, any
    // block is read when it is first needed, and writes can go on over the same connection.
    void setBlockSize(int rows) { m_blockSize = rows; }
    int blockSize() const { return m_blockSize; }

    void open();         // runs the statement; the first row becomes current. Throws PgError.
    void close();        // drops rows and any cursor
    long long execSql(); // runs the statement as a command; returns rows changed
    bool isOpen() const { return m_state != State::Closed; }
    State state() const { return m_state; }

    // Every row of the result, with the rows added or removed since open. Reading a row of
    // a block not in memory may throw PgError (PgSessionRenewedError after a reconnection).
    int rowCount() const { return m_rows.size(); }
    const ResultRows& rows() const { return m_rows; }

    // Current row. On an empty result there is no current row and values read empty.
    int row() const { return m_row; }
    void setRow(int row);
    void first() { setRow(0); }
    void next() { setRow(m_row + 1); }
    bool eof() const { return m_row >= rowCount(); }
    bool isEmpty() const { return m_rows.empty(); }

    const std::vector<PgColumn>& columns() const { return m_columns; }
    int columnCount() const { return static_cast<int>(m_columns.size()); }
    int columnIndex(const QString& name) const;   // case-insensitive; -1 when absent
    int requireColumn(const QString& name) const; // as columnIndex; PgError when absent
    bool hasColumn(const QString& name) const { return columnIndex(name) >= 0; }

    // The current row's value as text; null and a missing row read as empty text.
    // A column the result does not have is an error (PgError).
    QString value(const QString& column) const;
    PgValue rawValue(int row, int column) const;
    PgRow rowValues(int row) const { return m_rows.row(row); }

    // Grid presentation of a column; reset whenever the query is opened.
    void setColumnHidden(int column, bool hidden);
    bool isColumnHidden(int column) const;
    bool hideColumn(const QString& name); // false when the result has no such column
    void setDisplayLabel(const QString& column, const QString& label);
    QString displayLabel(int column) const;
    void setDisplayWidth(const QString& column, int characters);
    int displayWidth(int column) const; // 0 when none was set

    // Editing. append() adds an empty row after the last one, insert() before the current
    // row; edit() starts changing the current row. post() writes the change to the table;
    // cancel() drops it. deleteRow() removes the current row from the table.
    void append();
    void insert();
    void edit();
    void setValue(const QString& column, const PgValue& value);
    void setValue(int column, const PgValue& value);
    void post();
    void cancel();
    void deleteRow();
    // deleteRow in its two steps: the current row from the table, then from the rows held.
    void deleteFromTable();
    void forgetCurrentRow();
    bool isModified() const { return m_modified; }

private:
    void startBrowsing();
    void resetPresentation();
    void closeCursor();
    QStringList columnNames() const;
    void applyReturned(const PgResultSet& returned, int row);

    PgConnection& m_connection;
    QString m_sql;
    QString m_table;
    int m_blockSize = 0;
    State m_state = State::Closed;
    std::vector<PgColumn> m_columns;
    ResultRows m_rows;
    int m_row = 0;

    struct Presentation {
        bool hidden = false;
        QString label;
        int width = 0;
    };
    std::vector<Presentation> m_presentation;

    PgRow m_oldValues; // the row as read, while it is edited
    PgRow m_buffer;    // the row being edited or inserted
    std::vector<bool> m_assigned;
    bool m_modified = false;
};
