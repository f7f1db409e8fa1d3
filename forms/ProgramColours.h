#pragma once
// The program's colours, in one place: money green for user mode and the entry dialogs, sky
// blue for supervisor mode and the other windows.

#include <QColor>
#include <QPalette>

class QWidget;

inline const QColor MoneyGreen(192, 220, 192);
inline const QColor SkyBlue(166, 202, 240);

// Fills the widget's background (or another of its roles) with the colour.
void PaintRole(QWidget* widget, QPalette::ColorRole role, const QColor& colour);
