#pragma once
// Tests of what only a real display shows (focus, stacking, a real drag, keys typed into a
// cell): the test program runs the test again under a virtual X server with a real window
// manager, and xdotool moves the real pointer and types on the real keyboard.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// True when this process already runs on the X server. Otherwise runs the test program again
// for testName under xvfb-run with openbox on a screen of the given size, records its outcome as
// this test's, and returns false: the caller then returns. Fails the test when the tools are
// missing.
bool OnRealDisplay(const QString& testName, const QSize& screen = QSize(1280, 1024));

// Runs xdotool with arguments and keeps the program's events flowing meanwhile.
bool Drive(const QStringList& arguments);
QStringList Point(const QPoint& p);

// True when the screen shows in area (the whole window when empty) what the window draws there
// itself: it is on top and drawn, not covered by another window nor left black. Pixels may
// differ by a shade, as gradients are drawn; text that is missing or covered fails.
bool ShownOnScreen(QWidget* window, const QRect& area = {});
