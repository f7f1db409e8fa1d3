#include "forms/DataGrid.h"

#include "data/Operator.h"
#include "data/QueryModel.h"
#include "forms/Command.h"
#include "forms/DrawnTextDelegate.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Columns without a display width of their own are as wide as their declared size, up to this.
constexpr int WidestDefaultColumn = 40;
constexpr int TextWidthForUnsizedColumns = 10;
constexpr int CellPadding = 8;

// Remembers the editor it made, so the grid can finish the edit before its window closes; a
// column with choices is edited in a box that offers them.
class TrackingDelegate : public QStyledItemDelegate {
public:
    TrackingDelegate(QPointer<QWidget>* editor, DataGrid* grid)
        : QStyledItemDelegate(grid), m_editor(editor), m_grid(grid)
    {
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = nullptr;
        const QStringList choices = m_grid->columnChoices(index.column());
        if (choices.isEmpty()) {
            editor = QStyledItemDelegate::createEditor(parent, option, index);
        } else {
            auto* box = new QComboBox(parent);
            box->setEditable(true);
            box->setFrame(false);
            box->setInsertPolicy(QComboBox::NoInsert);
            box->addItems(choices);
            // Texts are compared exactly: completing "res" to "rescue" would store another name.
            box->completer()->setCaseSensitivity(Qt::CaseSensitive);
            DrawComboEntries(box);
            editor = box;
        }
        *m_editor = editor;
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        QStyledItemDelegate::setEditorData(editor, index);
        // As in a cell's line editor, a typed key replaces the text rather than adding to it.
        if (auto* box = qobject_cast<QComboBox*>(editor))
            box->lineEdit()->selectAll();
    }

private:
    QPointer<QWidget>* m_editor;
    DataGrid* m_grid;
};

// A key that types a character, not a command.
bool TypesText(const QKeyEvent* event)
{
    return !event->text().isEmpty() && event->text().at(0).isPrint() &&
           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

} // namespace

GridTitles::GridTitles(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setMouseTracking(true);
}

void GridTitles::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The base leaves the painter changed.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex == m_hover)
        painter->fillRect(rect, hoverColour());
}

void GridTitles::mouseMoveEvent(QMouseEvent* event)
{
    hover(logicalIndexAt(event->position().toPoint()));
    QHeaderView::mouseMoveEvent(event);
}

bool GridTitles::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave)
        hover(-1);
    return QHeaderView::viewportEvent(event);
}

void GridTitles::hover(int section)
{
    if (section == m_hover)
        return;
    const int before = m_hover;
    m_hover = section;
    if (before >= 0)
        updateSection(before);
    if (section >= 0)
        updateSection(section);
}

DataGrid::DataGrid(QWidget* parent) : QTableView(parent)
{
    setSortingEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Qt's own click-to-edit refuses typed keys while it waits for a double click, and those
    // keys then search for a row: the grid opens the editor on a click itself.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setItemDelegate(new TrackingDelegate(&m_editor, this));
    setHorizontalHeader(new GridTitles(this));
    m_clickEdit.setSingleShot(true);
    m_clickEdit.setInterval(QApplication::doubleClickInterval());
    connect(&m_clickEdit, &QTimer::timeout, this, [this] {
        if (!m_clickIndex.isValid() || m_clickIndex != currentIndex() || state() == EditingState)
            return;
        // As in the classic grids, the clicked cell's text is selected, so typing replaces it.
        if (edit(m_clickIndex, EditKeyPressed, nullptr)) {
            // After the editor has taken the focus, which places the cursor.
            auto* line = qobject_cast<QLineEdit*>(m_editor.data());
            if (auto* box = qobject_cast<QComboBox*>(m_editor.data()))
                line = box->lineEdit();
            if (line)
                QMetaObject::invokeMethod(line, &QLineEdit::selectAll, Qt::QueuedConnection);
        }
    });
    setTabKeyNavigation(true);
    setWordWrap(false);

    // Titles are commands of the window, never a sort of their own: no indicator that flips
    // between ascending and descending.
    QHeaderView* titles = horizontalHeader();
    titles->setSectionsClickable(true);
    titles->setSortIndicatorShown(false);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setHighlightSections(false);
    connect(titles, &QHeaderView::sectionClicked, this, [this](int section) {
        if (m_model)
            emit titleClicked(m_model->columnName(section));
    });

    // Every row is one line high, so large results need no per-row measuring.
    QHeaderView* indicator = verticalHeader();
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setDefaultSectionSize(fontMetrics().height() + 6);
    indicator->setDefaultAlignment(Qt::AlignCenter);
    indicator->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("MM")));

    connect(qApp, &QApplication::focusChanged, this, &DataGrid::focusMoved);
}

DataGrid::~DataGrid()
{
    // The focus moves while the widgets of a closing window are torn down, after this part
    // of the grid is gone.
    disconnect(qApp, nullptr, this, nullptr);
}

void DataGrid::setQueryModel(QueryModel* model)
{
    if (m_model == model)
        return;
    if (m_model) {
        m_model->discardPendingRow();
        disconnect(m_model, nullptr, this, nullptr);
    }
    m_model = model;
    setModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        applyPresentation();
        followQueryRow();
    });
    connect(model, &QueryModel::writeFailed, this, &DataGrid::noteWriteFailure);
    connect(model, &QueryModel::readFailed, this, &DataGrid::reportReadFailure, Qt::QueuedConnection);
    applyPresentation();
    followQueryRow();
}

void DataGrid::setColumnChoices(const QString& columnName, const QStringList& choices)
{
    if (choices.isEmpty())
        m_choices.remove(columnName);
    else
        m_choices.insert(columnName, choices);
}

QStringList DataGrid::columnChoices(int column) const
{
    return m_model ? m_choices.value(m_model->columnName(column)) : QStringList();
}

int DataGrid::columnPixelWidth(int column) const
{
    if (!m_model)
        return 0;
    const QFontMetrics metrics(font());
    // Most columns hold digits (dates, numbers): a character is as wide as the widest digit.
    int character = metrics.averageCharWidth();
    for (char digit = '0'; digit <= '9'; ++digit)
        character = std::max(character, metrics.horizontalAdvance(QLatin1Char(digit)));
    const int chosen = m_model->headerData(column, Qt::Horizontal, QueryModel::DisplayWidthRole).toInt();
    const int size = m_model->headerData(column, Qt::Horizontal, QueryModel::ColumnSizeRole).toInt();
    const int characters =
        chosen > 0 ? chosen : (size > 0 ? std::min(size, WidestDefaultColumn) : TextWidthForUnsizedColumns);
    const QString title = m_model->headerData(column, Qt::Horizontal).toString();
    const int titleWidth = QFontMetrics(horizontalHeader()->font()).horizontalAdvance(title);
    return std::max(characters * character, titleWidth) + CellPadding;
}

void DataGrid::applyPresentation()
{
    if (!m_model)
        return;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        setColumnHidden(c, m_model->headerData(c, Qt::Horizontal, QueryModel::HiddenRole).toBool());
        setColumnWidth(c, columnPixelWidth(c));
    }
}

int DataGrid::firstVisibleColumn() const
{
    if (!m_model)
        return -1;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (!isColumnHidden(c))
            return c;
    }
    return -1;
}

void DataGrid::followQueryRow()
{
    if (!m_model || m_model->rowCount() == 0)
        return;
    moveTo(std::clamp(m_model->currentRow(), 0, m_model->rowCount() - 1));
}

void DataGrid::moveTo(int row)
{
    const int column = currentIndex().isValid() && !isColumnHidden(currentIndex().column())
                           ? currentIndex().column()
                           : firstVisibleColumn();
    if (row < 0 || column < 0)
        return;
    const QModelIndex target = m_model->index(row, column);
    setCurrentIndex(target);
    scrollTo(target);
}

void DataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (m_model && current.isValid() && current.row() != m_model->currentRow())
        m_model->setCurrentRow(current.row());
}

void DataGrid::appendRow()
{
    if (!m_model)
        return;
    Reported([this] { moveTo(m_model->appendRow()); })();
}

void DataGrid::insertRow()
{
    if (!m_model)
        return;
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    Reported([this, row] { moveTo(m_model->insertRow(row)); })();
}

void DataGrid::deleteCurrentRow()
{
    if (!m_model || !currentIndex().isValid())
        return;
    // The row is fixed now: whatever the question's closing does to the view, this row goes.
    const QueryModel::RowSnapshot row = m_model->snapshot(currentIndex().row());
    if (row.row < 0)
        return;
    if (!Operator::current().ask(deleteQuestion(), deleteButtons()))
        return;
    try {
        m_model->deleteRow(row);
    } catch (const PgRowChangedError& e) {
        Operator::current().showFailure(e.message());
        reloadAfterChange();
    } catch (const PgError& e) {
        Operator::current().showFailure(e.message());
    }
}

void DataGrid::noteWriteFailure(const QString& message, bool rowChanged)
{
    m_pendingFailure = PendingFailure{message, rowChanged};
    QMetaObject::invokeMethod(this, &DataGrid::reportPendingWriteFailure, Qt::QueuedConnection);
}

void DataGrid::reportPendingWriteFailure()
{
    if (!m_pendingFailure)
        return;
    const PendingFailure failure = *m_pendingFailure;
    m_pendingFailure.reset();
    reportWriteFailure(failure.message, failure.rowChanged);
}

bool DataGrid::finishEditing()
{
    m_clickEdit.stop();
    if (state() == EditingState && m_editor) {
        QWidget* editor = m_editor;
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    if (!m_pendingFailure)
        return true;
    reportPendingWriteFailure();
    return false;
}

void DataGrid::reportWriteFailure(const QString& message, bool rowChanged)
{
    Operator::current().showFailure(message);
    if (rowChanged)
        reloadAfterChange();
}

void DataGrid::reportReadFailure(const QString& message, bool sessionRenewed)
{
    if (!sessionRenewed) {
        Operator::current().showFailure(message);
        return;
    }
    Operator::current().showNotice(window()->windowTitle(), sessionRenewedMessage());
    // The view opens again where the operator was.
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    const int scrolled = verticalScrollBar()->value();
    reloadAfterChange();
    if (m_model && m_model->rowCount() > 0) {
        moveTo(std::min(row, m_model->rowCount() - 1));
        verticalScrollBar()->setValue(scrolled);
    }
}

void DataGrid::reloadAfterChange()
{
    if (!m_model)
        return;
    try {
        m_model->reopen();
    } catch (const PgError& e) {
        Operator::current().showFailure(e.message());
    }
}

void DataGrid::keyPressEvent(QKeyEvent* event)
{
    if (!m_model || state() == QAbstractItemView::EditingState) {
        QTableView::keyPressEvent(event);
        return;
    }
    if (TypesText(event) && currentIndex().isValid()) {
        // The key opens the cell's editor and is its first character.
        m_clickEdit.stop();
        edit(currentIndex(), AnyKeyPressed, event);
        event->accept();
        return;
    }
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    switch (event->key()) {
    case Qt::Key_Insert:
        if (event->modifiers() == Qt::NoModifier) {
            insertRow();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (event->modifiers() == Qt::ControlModifier) {
            deleteCurrentRow();
            return;
        }
        break;
    case Qt::Key_Escape:
        if (m_model->hasPendingRow()) {
            m_model->discardPendingRow();
            return;
        }
        break;
    case Qt::Key_Down:
        if (event->modifiers() == Qt::NoModifier && row == m_model->rowCount() - 1 &&
            row != m_model->pendingRow()) {
            appendRow();
            return;
        }
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

void DataGrid::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex under = indexAt(event->position().toPoint());
    m_pressOnCurrent = event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier &&
                       under.isValid() && under == currentIndex() && selectionModel()->isSelected(under);
    m_clickEdit.stop();
    QTableView::mousePressEvent(event);
}

void DataGrid::mouseReleaseEvent(QMouseEvent* event)
{
    QTableView::mouseReleaseEvent(event);
    const QModelIndex under = indexAt(event->position().toPoint());
    if (m_pressOnCurrent && under.isValid() && under == currentIndex() && state() != EditingState) {
        m_clickIndex = under;
        m_clickEdit.start();
    }
    m_pressOnCurrent = false;
}

void DataGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_clickEdit.stop();
    QTableView::mouseDoubleClickEvent(event);
}

void DataGrid::focusMoved(QWidget* old, QWidget* now)
{
    if (!m_model || !m_model->hasPendingRow() || !old || !now)
        return;
    const bool leftGrid = (old == this || isAncestorOf(old)) && now != this && !isAncestorOf(now);
    // Only a move to another control of this window leaves the grid; a dialog on top does not.
    if (leftGrid && now->window() == window())
        m_model->discardPendingRow();
}

void DataGrid::hideEvent(QHideEvent* event)
{
    if (m_model)
        m_model->discardPendingRow();
    QTableView::hideEvent(event);
}
