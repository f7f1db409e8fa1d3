#pragma once
// Item views and combo box lists whose entries hold stored text (names, groups, venues, an
// operator a client declared) draw each entry as data/DrawnText.h says, so that no entry can
// reverse or hide the text around it; the entries themselves, and whatever an editor or a
// selection reads from them, stay the stored text.

#include <QStyledItemDelegate>

class QComboBox;

class DrawnTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The box's list of entries draws them so; its own text is an editor's and stays as stored.
void DrawComboEntries(QComboBox* box);
