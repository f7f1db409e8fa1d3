/*
 * Registers font substitutions once per process so that Arial, Tahoma and Impact resolve to
 * installed families. Wine's Tahoma files are loaded when present. A static flag makes every later
 * call return at once.
 */
#include "reports/FontSubstitutes.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace {

const QString WineFontFolder = QStringLiteral("/usr/share/wine/fonts/");

// Loads Wine's Tahoma faces; the family they register under, or empty when none loads.
QString LoadWineTahoma()
{
    QString family;
    for (const QString& file : {QStringLiteral("tahoma.ttf"), QStringLiteral("tahomabd.ttf")}) {
        const QString path = WineFontFolder + file;
        if (!QFile::exists(path))
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // Each file that exists is added, but only the family of the first one to register is
        // kept. A failed add gives id -1 and no families.
        if (id >= 0 && !families.isEmpty() && family.isEmpty())
            family = families.first();
    }
    return family;
}

} // namespace

void InstallFontSubstitutes()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;

    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));

    const QString tahoma = LoadWineTahoma();
    // When Wine's faces register under the name Tahoma itself, no substitution is needed; any
    // other family name they register under is mapped to Tahoma.
    if (tahoma.isEmpty())
        QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"));
    else if (tahoma.compare(QLatin1String("Tahoma"), Qt::CaseInsensitive) != 0)
        QFont::insertSubstitution(QStringLiteral("Tahoma"), tahoma);

    QFont::insertSubstitution(QStringLiteral("Impact"), QStringLiteral("DejaVu Sans Condensed"));
}
