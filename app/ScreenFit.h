#pragma once
// Sizing the main window to the screen: every control's position, size and text scaled.

#include <QSize>

class QWidget;

// Scales a window to the screen and moves it to the top left corner.
void FitFormToScreen(QWidget* form);
// The same for a screen of the given size: the window takes the screen's height, unless its width
// would then pass the screen's; then it takes the screen's width, and the whole window stays on
// the screen.
void FitFormToSize(QWidget* form, const QSize& screen);
