/*
 * Changes only the text an item draws, never the model data that editors and selections read.
 */
#include "forms/DrawnTextDelegate.h"

#include "data/DrawnText.h"

#include <QComboBox>

void DrawnTextDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Items with no display text are left alone.
    if (option->features & QStyleOptionViewItem::HasDisplay)
        option->text = DrawnText(option->text);
}

void DrawComboEntries(QComboBox* box)
{
    box->setItemDelegate(new DrawnTextDelegate(box));
}
