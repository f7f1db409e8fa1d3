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
    const QSize size = screen->geometry().size();
    FitFormToSize(form, QSize(size.width(), RoundEven(size.height() * 1.0)));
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

void FitFormToSize(QWidget* form, const QSize& screen)
{
    QFont font = form->font();
    font.setFamily(QStringLiteral("Arial"));
    form->setFont(font);

    const QSize outer = form->frameGeometry().size();
    const int m = screen.height();
    if (outer.height() <= 0 || outer.width() <= 0 || m <= 0 || screen.width() <= 0)
        return;
    double ratio = static_cast<double>(m) / outer.height();
    // A screen narrower than the window's shape (5:4 against the window's wider one) would cut
    // off the panels on the right: there the width decides.
    const bool byWidth = RoundEven(outer.width() * ratio) > screen.width();
    if (byWidth)
        ratio = static_cast<double>(screen.width()) / outer.width();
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
    const QSize frameExtra = outer - client;
    if (byWidth)
        form->resize(std::max(1, screen.width() - frameExtra.width()), std::max(1, scaled(client.height())));
    else
        form->resize(scaled(client.width()), std::max(1, m - frameExtra.height()));
    form->move(0, 0);
}
