#pragma once
// The member lists of the main window: the not-present list and the six group lists. Each
// entry carries its member's name and given name beside the display text; the lists keep
// their entries sorted and drag their selected entries to one another.

#include <QCollatorSortKey>
#include <QListWidget>
#include <QPoint>

#include <functional>

enum MemberDataRole {
    MemberNameRole = Qt::UserRole + 1,
    MemberGivenNameRole,
};

// One entry: display text, member's name and given name; sorts by the lists' order.
class MemberItem : public QListWidgetItem {
public:
    MemberItem(const QString& text, const QString& name, const QString& givenName);
    QString name() const { return data(MemberNameRole).toString(); }
    QString givenName() const { return data(MemberGivenNameRole).toString(); }
    // Replaces the display text (and the key it sorts by).
    void setEntryText(const QString& text);
    bool operator<(const QListWidgetItem& other) const override;
    QListWidgetItem* clone() const override;

private:
    QCollatorSortKey m_key;
};

class MemberList : public QListWidget {
    Q_OBJECT
public:
    enum class Kind { NotPresent, Group };
    MemberList(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    MemberItem* entry(int row) const;
    // Adds the entries at once and sorts them in: far faster than one sorted insert each.
    void addEntries(const std::vector<MemberItem*>& entries);
    // Selected entries from the first to the last.
    QList<MemberItem*> selectedEntries() const;
    // Removes the entries. Nothing is selected afterwards: Qt would select a neighbour of a
    // removed entry, and the next command would act on a member the operator never picked.
    void removeEntries(const QList<MemberItem*>& entries);
    // Decides whether a drag from source may be dropped here; none accepts nothing.
    void setDropRule(std::function<bool(MemberList* target, QObject* source)> rule)
    {
        m_dropRule = std::move(rule);
    }

signals:
    // Left click anywhere in the list, or the current entry moved by the keyboard.
    void listClicked(QObject* list);
    void memberDropped(MemberList* target, MemberList* source);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool acceptsDragFrom(QObject* source);
    void startMemberDrag();
    void fitColumns();

    Kind m_kind;
    std::function<bool(MemberList*, QObject*)> m_dropRule;
    QPoint m_pressPos;
    bool m_dragArmed = false;
    bool m_pressSwallowed = false;
};
