/*
 * Keeps the member lists sorted and lets their entries be dragged between lists. Each MemberItem
 * holds a collation key built from its display text, and the lists order their entries by that
 * key. The lists handle mouse presses themselves: a plain left press on an entry arms a drag, and
 * moving far enough starts one. Dropping only emits memberDropped after the drop rule accepts the
 * source list; the lists never move entries themselves. The not-present list keeps a multiple
 * selection through a press so several members can be dragged together, and it lays its entries
 * out in two columns.
 */
#include "app/MemberList.h"

#include "attendance/MemberText.h"
#include "attendance/NamedLists.h"

#include <QApplication>
#include <QCollator>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace {

// The drag carries this type with empty data, so a drop is accepted or refused by the drop rule
// looking at the source list, never at what the drag holds.
const QString MembersMimeType = QStringLiteral("application/x-kavenor-members");

// Draws each entry with its name and given name kept apart; the entry's text stays as built.
class MemberEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The display role keeps the built entry text that sorting and lookups use; only the drawn
        // text is replaced, worked out from that text and the two name roles.
        option->text =
            DrawnEntryText(index.data(Qt::DisplayRole).toString(), index.data(MemberNameRole).toString(),
                           index.data(MemberGivenNameRole).toString());
    }
};

} // namespace

// The sort key is worked out once here from the display text, so later text changes must go
// through setEntryText, or the item would go on sorting by its old text.
MemberItem::MemberItem(const QString& text, const QString& name, const QString& givenName)
    : QListWidgetItem(text, nullptr, QListWidgetItem::UserType), m_key(ListCollator().sortKey(text))
{
    setData(MemberNameRole, name);
    setData(MemberGivenNameRole, givenName);
}

void MemberItem::setEntryText(const QString& text)
{
    m_key = ListCollator().sortKey(text);
    setText(text);
}

// Two member entries compare by their collation keys, and when the keys are equal their plain
// texts decide, so entries that collate alike still have a fixed order. Any other kind of item
// falls back to the base comparison.
bool MemberItem::operator<(const QListWidgetItem& other) const
{
    if (other.type() != QListWidgetItem::UserType)
        return QListWidgetItem::operator<(other);
    const auto& item = static_cast<const MemberItem&>(other);
    const int order = m_key.compare(item.m_key);
    return order != 0 ? order < 0 : text() < item.text();
}

QListWidgetItem* MemberItem::clone() const
{
    // The copy brings the sort key and both name roles with it.
    return new MemberItem(*this);
}

MemberList::MemberList(Kind kind, QWidget* parent) : QListWidget(parent), m_kind(kind)
{
    // Qt's own drag handling stays off because drags start from mouseMoveEvent. Accepting drops on
    // the list and on its viewport is what lets the drag events below arrive.
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setUniformItemSizes(true);
    setSortingEnabled(true);
    setItemDelegate(new MemberEntryDelegate(this));
    if (kind == Kind::NotPresent) {
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Two columns filled top to bottom, scrolled sideways, as the list was drawn.
        setViewMode(QListView::ListMode);
        setFlow(QListView::TopToBottom);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        setSelectionMode(QAbstractItemView::SingleSelection);
        // Group lists leave their popup to whatever handles customContextMenuRequested.
        setContextMenuPolicy(Qt::CustomContextMenu);
    }
}

MemberItem* MemberList::entry(int row) const
{
    QListWidgetItem* it = item(row);
    // Rows that are not member entries give nullptr, so callers must check the result.
    return it && it->type() == QListWidgetItem::UserType ? static_cast<MemberItem*>(it) : nullptr;
}

void MemberList::addEntries(const std::vector<MemberItem*>& entries)
{
    // Sorting is off while the entries go in, so each addItem appends without reordering; the
    // single sortItems call then orders them all.
    setSortingEnabled(false);
    for (MemberItem* e : entries)
        addItem(e);
    setSortingEnabled(true);
    sortItems(Qt::AscendingOrder);
}

QList<MemberItem*> MemberList::selectedEntries() const
{
    QList<MemberItem*> entries;
    for (int row = 0; row < count(); ++row) {
        MemberItem* e = entry(row);
        if (e && e->isSelected())
            entries << e;
    }
    return entries;
}

void MemberList::mousePressEvent(QMouseEvent* event)
{
    // Each press starts afresh. Only a plain left press on an entry arms a drag, and only a press
    // on an already selected not-present entry is swallowed.
    m_dragArmed = false;
    m_pressSwallowed = false;
    // The popup commands act on the selected entry, so the right button must not move it.
    if (event->button() == Qt::RightButton && m_kind == Kind::Group) {
        event->accept();
        return;
    }
    m_pressPos = event->position().toPoint();
    QListWidgetItem* pressed = itemAt(m_pressPos);
    const bool selecting = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    if (event->button() == Qt::LeftButton && pressed && !selecting) {
        m_dragArmed = true;
        // Several selected members are dragged together: pressing one of them keeps them all.
        if (m_kind == Kind::NotPresent && pressed->isSelected()) {
            m_pressSwallowed = true;
            event->accept();
            return;
        }
    }
    QListWidget::mousePressEvent(event);
}

void MemberList::mouseMoveEvent(QMouseEvent* event)
{
    // While a drag is armed, moves never reach the base class, so the press cannot turn into a
    // selection sweep. Once the pointer has travelled the start-drag distance (for example 10
    // pixels when that distance is 10), the drag begins and the arm is dropped.
    if (m_dragArmed && (event->buttons() & Qt::LeftButton)) {
        if ((event->position().toPoint() - m_pressPos).manhattanLength() >=
            QApplication::startDragDistance()) {
            m_dragArmed = false;
            startMemberDrag();
        }
        return;
    }
    if (!m_pressSwallowed)
        QListWidget::mouseMoveEvent(event);
}

void MemberList::mouseReleaseEvent(QMouseEvent* event)
{
    // Still armed here means the button came up before the pointer moved far enough to start a
    // drag.
    const bool clickedWithoutDrag = m_dragArmed;
    m_dragArmed = false;
    if (m_pressSwallowed) {
        m_pressSwallowed = false;
        event->accept();
        // A click that started no drag picks that one entry, as a click does elsewhere.
        const QModelIndex index = indexAt(event->position().toPoint());
        // Only a release on the same entry as the press selects that entry alone; a release
        // anywhere else keeps the selection the press left. No listClicked is emitted on this
        // path.
        if (clickedWithoutDrag && index.isValid() && index == indexAt(m_pressPos)) {
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
        return;
    }
    if (event->button() == Qt::RightButton && m_kind == Kind::Group) {
        event->accept();
        return;
    }
    QListWidget::mouseReleaseEvent(event);
    // The signal follows the base handler, so the selection that handler made is already in place
    // when the signal is handled.
    if (event->button() == Qt::LeftButton)
        emit listClicked(this);
}

void MemberList::keyPressEvent(QKeyEvent* event)
{
    // Only a key that moves the current row counts as a click; any other key emits nothing.
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before)
        emit listClicked(this);
}

void MemberList::keyboardSearch(const QString& search)
{
    // In the not-present list typing a letter does not jump to an entry.
    if (m_kind == Kind::Group)
        QListWidget::keyboardSearch(search);
}

bool MemberList::acceptsDragFrom(QObject* source)
{
    return m_dropRule && m_dropRule(this, source);
}

void MemberList::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptsDragFrom(event->source())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void MemberList::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptsDragFrom(event->source())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void MemberList::dropEvent(QDropEvent* event)
{
    // A drag from anything other than a member list reaches the drop rule as nullptr.
    auto* source = qobject_cast<MemberList*>(event->source());
    if (!acceptsDragFrom(source)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // Nothing is moved here; moving the members is left to whatever handles memberDropped.
    emit memberDropped(this, source);
}

void MemberList::startMemberDrag()
{
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(MembersMimeType, QByteArray());
    drag->setMimeData(mime);
    // exec blocks until the drag ends, with MoveAction as the only offered action.
    drag->exec(Qt::MoveAction);
}

void MemberList::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    fitColumns();
}

void MemberList::fitColumns()
{
    if (m_kind != Kind::NotPresent)
        return;
    // Each cell is half the viewport wide (at least 1 pixel) and one font line plus 2 pixels high.
    // With top-to-bottom wrapping, a viewport 300 pixels wide therefore shows two columns 150
    // pixels wide. resizeEvent calls this, so the columns follow the width.
    const int rowHeight = fontMetrics().height() + 2;
    setGridSize(QSize(std::max(1, viewport()->width() / 2), rowHeight));
}

void MemberList::removeEntries(const QList<MemberItem*>& entries)
{
    if (entries.isEmpty())
        return;
    // Deleting each item takes it out of the list, as QListWidgetItem's destructor does; the
    // selection is cleared only afterwards.
    qDeleteAll(entries);
    selectionModel()->clear();
}
