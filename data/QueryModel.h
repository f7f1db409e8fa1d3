#pragma once
// The editable grid model over one of the program's query objects: rows read block by block, and
// edits, new rows and deletions written to a table without keys by each row's values as read.

#include "data/PgQuery.h"

#include <QAbstractTableModel>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QueryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Rows read per block by the queries that grids show: the first rows come at once and the
    // rest follow as the operator scrolls.
    static constexpr int BlockRows = 500;

    enum Role {
        ColumnNameRole = Qt::UserRole + 1, // header: the column's own name
        HiddenRole,                        // header: true when the grid leaves the column out
        DisplayWidthRole,                  // header: width in characters, 0 when none was set
        ColumnSizeRole,                    // header: declared size of a character column, -1 else
    };

    explicit QueryModel(PgQuery& query, QObject* parent = nullptr);

    PgQuery& query() const { return m_query; }

    // Runs open (which reopens the query and sets its headings) as one reset of the model.
    // Whatever open throws reaches the caller; the model then shows what the query holds.
    void reload(const std::function<void()>& open);
    // Runs the query's statement again, keeping its hidden columns, headings and widths.
    void reopen();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Writes the cell to the table at once. A refusal leaves the cell as the table holds it
    // and is told through writeFailed.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    int columnOf(const QString& name) const { return m_query.columnIndex(name); }
    QString columnName(int column) const;

    // Values a new row receives, where its columns are still null, when it is first written;
    // a row whose key column stays null would be stored and never listed again.
    void setNewRowDefaults(std::vector<std::pair<QString, QString>> defaults);

    // The grid's current row is the query's current row.
    void setCurrentRow(int row);
    int currentRow() const { return m_query.row(); }

    // A new, still empty row: appended after the last row (reading the rest of the result
    // first) or inserted before row. Returns its row. Nothing reaches the table until a
    // value is typed into it.
    int appendRow();
    int insertRow(int row);
    bool hasPendingRow() const;
    int pendingRow() const { return hasPendingRow() ? m_query.row() : -1; }
    void discardPendingRow();

    // A row fixed before the operator is asked whether to delete it.
    struct RowSnapshot {
        int row = -1;
        bool pending = false; // the new row nothing was typed into
        QString sql;
        QString table;
        QStringList columns;
        PgRow values;
    };
    RowSnapshot snapshot(int row) const;
    // Deletes the captured row from the table, also when the model was reloaded meanwhile.
    // Throws PgRowChangedError when no row with those values is left, PgError on a refusal.
    void deleteRow(const RowSnapshot& snapshot);

signals:
    // The table refused a value, or the row was changed or removed by someone else since it
    // was read (rowChanged); nothing was written.
    void writeFailed(const QString& message, bool rowChanged);
    // Reading rows failed; told once until the model is reloaded. sessionRenewed: the connection
    // was renewed and the view must be opened again.
    void readFailed(const QString& message, bool sessionRenewed);

private:
    bool rowInRange(int row) const;
    QString cellText(int row, int column) const;
    bool rowMatches(int row, const RowSnapshot& snapshot) const;
    void deleteByValues(const RowSnapshot& snapshot);
    // Removes row from the view around drop, which removes it from the query.
    void removeRow(int row, const std::function<void()>& drop);
    void currentRowMoved(int from);
    void noteReadFailure(const PgError& error) const;

    PgQuery& m_query;
    int m_rows = 0;
    int m_columns = 0;
    bool m_pending = false;
    mutable bool m_readFailed = false;
    std::vector<std::pair<QString, QString>> m_newRowDefaults;
};
