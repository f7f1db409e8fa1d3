#pragma once
// Sizing the main window to the screen: every control's position, size and text scaled.

class QWidget;

// Scales a window to the screen's height and moves it to the top left corner.
void FitFormToScreen(QWidget* form);
// The same for a screen m pixels high.
void FitFormToHeight(QWidget* form, int m);
