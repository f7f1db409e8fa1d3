#include "forms/Fonts.h"

namespace {

// Impact is a heavy face; its condensed stand-in only looks like it in bold.
QFont BaseFont(const QString& family, bool bold)
{
    QFont font(family);
    const bool impact = family.compare(QLatin1String("Impact"), Qt::CaseInsensitive) == 0;
    font.setBold(bold || impact);
    return font;
}

} // namespace

QFont PixelFont(const QString& family, int pixelHeight, bool bold)
{
    QFont font = BaseFont(family, bold);
    font.setPixelSize(pixelHeight);
    return font;
}

QFont PointFont(const QString& family, int pointSize, bool bold)
{
    QFont font = BaseFont(family, bold);
    font.setPointSize(pointSize);
    return font;
}
