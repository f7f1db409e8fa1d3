#pragma once
// The program's fonts on a system without Arial, Tahoma or Impact: the stand-ins are
// registered once at start (InstallFontSubstitutes), and fonts are made from the sizes the
// windows were drawn with.

#include "reports/FontSubstitutes.h"

#include <QFont>
#include <QString>

// A font of the family whose characters are pixelHeight pixels high.
QFont PixelFont(const QString& family, int pixelHeight, bool bold = false);
// A font of the family at pointSize points.
QFont PointFont(const QString& family, int pointSize, bool bold = false);
