/*
 * Shows a PgQuery as a Qt table model whose row and column counts are cached in m_rows and
 * m_columns and changed only inside reset, insert and remove notifications. Cells are read from
 * the query; the row being edited or inserted is read through the query's current-row value. A
 * read failure is told once, by a queued readFailed. A typed value goes to the table at once:
 * through edit and post for a stored row, or through post with the configured defaults for the
 * pending row from appendRow or insertRow. Deletion works from a RowSnapshot: by position while
 * the query still shows that row, otherwise by a DELETE on the captured values followed by reopen.
 */
#include "data/QueryModel.h"

#include "data/DrawnText.h"

#include <QStringList>

namespace {

// Character columns keep an emptied cell as empty text; any other type cannot hold empty
// text, so an emptied cell there becomes null.
bool holdsText(const PgColumn& column)
{
    // Type names are matched exactly; any type name that begins with "oid " also counts as text.
    static const QStringList textTypes{QStringLiteral("character varying"), QStringLiteral("character"),
                                       QStringLiteral("text"), QStringLiteral("name")};
    return textTypes.contains(column.typeName) || column.typeName.startsWith(QLatin1String("oid "));
}

// The grid marks the current row and a new row that is not yet written.
const QString CurrentRowMark = QStringLiteral("\u25BA");
const QString NewRowMark = QStringLiteral("*");

} // namespace

// The counts are taken once here; after this only reload, removeRow, appendRow and insertRow
// change them.
QueryModel::QueryModel(PgQuery& query, QObject* parent)
    : QAbstractTableModel(parent), m_query(query), m_rows(query.rowCount()), m_columns(query.columnCount())
{
}

void QueryModel::reload(const std::function<void()>& open)
{
    beginResetModel();
    // Opening drops any unwritten row, and clearing m_readFailed lets the next read failure be
    // told again.
    m_pending = false;
    m_readFailed = false;
    try {
        open();
    } catch (...) {
        m_rows = m_query.rowCount();
        m_columns = m_query.columnCount();
        endResetModel();
        throw;
    }
    m_rows = m_query.rowCount();
    m_columns = m_query.columnCount();
    endResetModel();
}

void QueryModel::reopen()
{
    // Presentation is kept by column name, not position, because the reopened result may order or
    // name its columns differently.
    struct Presentation {
        QString name;
        bool hidden;
        QString label;
        int width;
    };
    std::vector<Presentation> kept;
    kept.reserve(static_cast<size_t>(m_query.columnCount()));
    for (int c = 0; c < m_query.columnCount(); ++c) {
        kept.push_back({m_query.columns()[static_cast<size_t>(c)].name, m_query.isColumnHidden(c),
                        m_query.displayLabel(c), m_query.displayWidth(c)});
    }
    reload([&] {
        m_query.open();
        for (const Presentation& p : kept) {
            const int c = m_query.columnIndex(p.name);
            // A column the new result no longer has loses its presentation.
            if (c < 0)
                continue;
            m_query.setColumnHidden(c, p.hidden);
            m_query.setDisplayLabel(p.name, p.label);
            m_query.setDisplayWidth(p.name, p.width);
        }
    });
}

bool QueryModel::rowInRange(int row) const
{
    // Both counts are checked: a row the query has already dropped, before the model was told,
    // reads as absent.
    return row >= 0 && row < m_rows && row < m_query.rowCount();
}

int QueryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int QueryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QString QueryModel::columnName(int column) const
{
    if (column < 0 || column >= m_query.columnCount())
        return {};
    return m_query.columns()[static_cast<size_t>(column)].name;
}

QString QueryModel::cellText(int row, int column) const
{
    if (column < 0 || column >= m_query.columnCount() || !rowInRange(row))
        return {};
    const PgQuery::State state = m_query.state();
    // The row under edit or insert is read by name through value(), the query's view of its
    // current row, not from the stored rows.
    if ((state == PgQuery::State::Edit || state == PgQuery::State::Insert) && row == m_query.row())
        return m_query.value(columnName(column));
    // A null value reads as empty text.
    return m_query.rawValue(row, column).value_or(QString());
}

QVariant QueryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    try {
        // The cell's editor gets the stored text; what the grid draws cannot disguise other text.
        const QString text = cellText(index.row(), index.column());
        return role == Qt::DisplayRole ? DrawnText(text) : text;
    } catch (const PgError& e) {
        // A failed read draws the cell empty instead of letting the exception reach the view.
        noteReadFailure(e);
        return {};
    }
}

void QueryModel::noteReadFailure(const PgError& error) const
{
    // Views read cells while they paint: the failure is told once, after the painting.
    if (m_readFailed)
        return;
    m_readFailed = true;
    // The kind of error and its message are taken now, because the reference is not valid once
    // this call returns. The signal is queued, so it leaves the event loop after painting;
    // const_cast is needed because data() is const.
    const bool renewed = dynamic_cast<const PgSessionRenewedError*>(&error) != nullptr;
    const QString message = error.message();
    auto* self = const_cast<QueryModel*>(this);
    QMetaObject::invokeMethod(
        self, [self, message, renewed] { emit self->readFailed(message, renewed); }, Qt::QueuedConnection);
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role != Qt::DisplayRole || !rowInRange(section))
            return {};
        // The pending row is also the current row, so it is tested first and shows NewRowMark.
        if (section == pendingRow())
            return NewRowMark;
        return section == m_query.row() ? CurrentRowMark : QString();
    }
    if (section < 0 || section >= m_query.columnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return DrawnText(m_query.displayLabel(section));
    case ColumnNameRole:
        return columnName(section);
    case HiddenRole:
        return m_query.isColumnHidden(section);
    case DisplayWidthRole:
        return m_query.displayWidth(section);
    case ColumnSizeRole:
        return m_query.columns()[static_cast<size_t>(section)].size;
    default:
        return {};
    }
}

Qt::ItemFlags QueryModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool QueryModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() >= m_query.columnCount())
        return false;
    int row = index.row();
    const int column = index.column();
    if (!rowInRange(row))
        return false;
    const QString text = value.toString();
    // An editor closed without a change writes nothing and still counts as success.
    if (text == cellText(row, column))
        return true;

    // Typing into any other row drops the pending row first; rows below it move up by one.
    // Example: pending row 3, typing into row 7 writes row 6.
    if (hasPendingRow() && m_query.row() != row) {
        const int pending = m_query.row();
        discardPendingRow();
        if (pending < row)
            --row;
    }
    const bool inserting = hasPendingRow();
    const PgColumn& declared = m_query.columns()[static_cast<size_t>(column)];
    // An emptied cell of a non-text column is stored as null: empty text into an integer column
    // becomes null, into a text column it stays ''.
    const PgValue stored = text.isEmpty() && !holdsText(declared) ? PgValue() : PgValue(text);

    // The row current before the write, so both row marks can be repainted afterwards.
    const int from = m_query.row();
    try {
        if (inserting) {
            m_query.setValue(column, stored);
            // The pending row is posted on its first value, so every other column is still empty
            // here; each default whose column the result has is set, except the column just typed.
            for (const auto& [name, fallback] : m_newRowDefaults) {
                const int c = m_query.columnIndex(name);
                if (c >= 0 && c != column)
                    m_query.setValue(c, fallback);
            }
            m_query.post();
            m_pending = false;
        } else {
            // An edit left over is cancelled first. Cancelling can drop a row the query was
            // inserting, so the row is checked again.
            if (m_query.state() != PgQuery::State::Browse)
                m_query.cancel();
            if (!rowInRange(row))
                return false;
            m_query.setRow(row);
            m_query.edit();
            m_query.setValue(column, stored);
            m_query.post();
        }
    } catch (const PgError& e) {
        // A row changed meanwhile, or a write whose answer was lost, leaves the view unlike the
        // table: the grid reloads it.
        const bool reload = dynamic_cast<const PgRowChangedError*>(&e) != nullptr ||
                            dynamic_cast<const PgResultUnknownError*>(&e) != nullptr;
        // A failed insert takes the new row out of both view and query; a failed edit restores the
        // row and repaints it with the values the query holds.
        if (inserting) {
            m_pending = false;
            removeRow(row, [this] { m_query.cancel(); });
        } else {
            m_query.cancel();
            if (rowInRange(row))
                emit dataChanged(this->index(row, 0), this->index(row, m_columns - 1));
        }
        currentRowMoved(from);
        const QString what = reload ? e.message()
                                    : QStringLiteral("The value for %1 was not stored:\n%2")
                                          .arg(m_query.displayLabel(column), e.message());
        emit writeFailed(what, reload);
        return false;
    }
    // The whole row is signalled, since defaults may have filled columns other than the one typed.
    emit dataChanged(this->index(row, 0), this->index(row, m_columns - 1));
    currentRowMoved(from);
    return true;
}

void QueryModel::removeRow(int row, const std::function<void()>& drop)
{
    // A row outside the view's count is still dropped from the query, without notifying the view.
    if (row < 0 || row >= m_rows) {
        drop();
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    drop();
    // The count is re-read between begin and end so the view sees the new count inside the
    // removal.
    m_rows = m_query.rowCount();
    endRemoveRows();
}

void QueryModel::currentRowMoved(int from)
{
    if (from >= 0 && from < m_rows)
        emit headerDataChanged(Qt::Vertical, from, from);
    const int to = m_query.row();
    if (to != from && to >= 0 && to < m_rows)
        emit headerDataChanged(Qt::Vertical, to, to);
}

void QueryModel::setNewRowDefaults(std::vector<std::pair<QString, QString>> defaults)
{
    m_newRowDefaults = std::move(defaults);
}

// Clicking off the pending row discards it; a target below it moves up by one, as in setData.
void QueryModel::setCurrentRow(int row)
{
    if (!rowInRange(row))
        return;
    const int from = m_query.row();
    if (hasPendingRow() && from != row) {
        discardPendingRow();
        if (from < row)
            --row;
    }
    // During an edit the query's current row does not move.
    if (m_query.state() == PgQuery::State::Browse && rowInRange(row))
        m_query.setRow(row);
    currentRowMoved(from);
}

int QueryModel::appendRow()
{
    // Any earlier pending row is dropped first, so at most one exists.
    discardPendingRow();
    if (!m_query.isOpen())
        throw PgError(QStringLiteral("The query is not open."));
    const int from = m_query.row();
    beginInsertRows(QModelIndex(), m_rows, m_rows);
    m_query.append();
    m_rows = m_query.rowCount();
    endInsertRows();
    m_pending = true;
    currentRowMoved(from);
    // The query's current row is the new row.
    return m_query.row();
}

int QueryModel::insertRow(int row)
{
    // The pending position is read before discarding it. Example: pending row 2, inserting before
    // row 5 inserts before row 4.
    const int pending = pendingRow();
    discardPendingRow();
    if (pending >= 0 && pending < row)
        --row;
    // An out-of-range position, such as one past the last row, becomes an append.
    if (!rowInRange(row))
        return appendRow();
    const int from = m_query.row();
    // The query inserts before its current row, so it is moved there first.
    m_query.setRow(row);
    beginInsertRows(QModelIndex(), row, row);
    m_query.insert();
    m_pending = true;
    // The count is raised by one rather than re-read from the query.
    ++m_rows;
    endInsertRows();
    currentRowMoved(from);
    return row;
}

bool QueryModel::hasPendingRow() const
{
    // The flag alone is not enough: once the query has left Insert state, by post or cancel, no
    // row is pending.
    return m_pending && m_query.state() == PgQuery::State::Insert;
}

void QueryModel::discardPendingRow()
{
    if (!m_pending)
        return;
    m_pending = false;
    // If the query is no longer inserting, only the flag is cleared.
    if (m_query.state() != PgQuery::State::Insert)
        return;
    const int row = m_query.row();
    removeRow(row, [this] { m_query.cancel(); });
    currentRowMoved(row);
}

QueryModel::RowSnapshot QueryModel::snapshot(int row) const
{
    RowSnapshot s;
    if (!rowInRange(row))
        return s;
    s.row = row;
    // A pending row in the snapshot makes deleteRow drop only the grid's row.
    s.pending = row == pendingRow();
    s.sql = m_query.sql();
    s.table = m_query.updateTable();
    for (const PgColumn& c : m_query.columns())
        s.columns << c.name;
    s.values = m_query.rowValues(row);
    return s;
}

// The pending row never matches, even if its values equal the captured ones.
bool QueryModel::rowMatches(int row, const RowSnapshot& s) const
{
    return rowInRange(row) && row != pendingRow() && m_query.rowValues(row) == s.values;
}

void QueryModel::deleteRow(const RowSnapshot& s)
{
    if (s.pending) {
        // Nothing of a new, empty row is in the table: only the grid's row goes.
        if (hasPendingRow() && m_query.row() == s.row)
            discardPendingRow();
        return;
    }
    if (s.row < 0)
        throw PgError(QStringLiteral("There is no row to delete."));

    QStringList columns;
    for (const PgColumn& c : m_query.columns())
        columns << c.name;
    // The view counts as the same only if statement, update table and column names all equal the
    // snapshot's.
    const bool sameView = m_query.isOpen() && m_query.sql() == s.sql && m_query.updateTable() == s.table &&
                          columns == s.columns;
    if (sameView) {
        discardPendingRow();
        // Positional delete is used only if the row still sits at its captured position with the
        // captured values; otherwise the delete goes by values.
        const int row = rowMatches(s.row, s) ? s.row : -1;
        if (row >= 0) {
            if (m_query.state() != PgQuery::State::Browse)
                m_query.cancel();
            const int from = m_query.row();
            m_query.setRow(row);
            // The table first: a refusal leaves the view as it is.
            m_query.deleteFromTable();
            // The row is forgotten by the query only after the table delete has succeeded.
            removeRow(row, [this] { m_query.forgetCurrentRow(); });
            currentRowMoved(from);
            return;
        }
    }
    // After a delete by values the query is reopened when it writes to the same table, so the grid
    // no longer lists the row.
    deleteByValues(s);
    if (m_query.isOpen() && m_query.updateTable() == s.table)
        reopen();
}

void QueryModel::deleteByValues(const RowSnapshot& s)
{
    if (s.table.isEmpty())
        throw PgError(QStringLiteral("The query has no table to write to."));
    const QString sql =
        QStringLiteral("DELETE FROM ") + SqlIdentifier(s.table) + OldRowMatch(s.table, s.columns, s.values);
    // No row changed means no row still held the captured values.
    if (m_query.connection().execute(sql) == 0) {
        throw PgRowChangedError(QStringLiteral(
            "The row was changed or removed by someone else since it was read; nothing was deleted."));
    }
}
