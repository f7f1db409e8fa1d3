#include "app/ScreenFit.h"

#include "data/Udf.h"

#include <QFont>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void FitFormToScreen(QWidget* form)
{
    const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    FitFormToHeight(form, RoundEven(screen->geometry().height() * 1.0));
}

namespace {

QFont ScaledFont(QFont font, double ratio)
{
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, RoundEven(font.pixelSize() * ratio)));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * ratio);
    return font;
}

} // namespace

void FitFormToHeight(QWidget* form, int m)
{
    QFont font = form->font();
    font.setFamily(QStringLiteral("Arial"));
    form->setFont(font);

    const int outerHeight = form->frameGeometry().height();
    if (outerHeight <= 0 || m <= 0)
        return;
    const double ratio = static_cast<double>(m) / outerHeight;
    auto scaled = [ratio](int v) {
        return RoundEven(v * ratio);
    };

    // Controls placed by position are scaled with their fonts; laid-out ones follow their layout.
    // A control without a font of its own takes the window's, which is scaled below.
    const QList<QWidget*> children = form->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (child->isWindow())
            continue;
        const QWidget* parent = child->parentWidget();
        if (!parent || !parent->layout() || parent->layout()->indexOf(child) < 0) {
            const QRect g = child->geometry();
            child->setGeometry(scaled(g.x()), scaled(g.y()), scaled(g.width()), scaled(g.height()));
        }
        if (child->testAttribute(Qt::WA_SetFont))
            child->setFont(ScaledFont(child->font(), ratio));
    }
    form->setFont(ScaledFont(form->font(), ratio));
    const QSize client = form->size();
    const int frameExtra = outerHeight - client.height();
    form->resize(scaled(client.width()), std::max(1, m - frameExtra));
    form->move(0, 0);
}
