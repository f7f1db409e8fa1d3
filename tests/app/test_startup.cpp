// The splash screen and the scaling of the main window to the screen.

#include "Fonts.h"
#include "Main.h"
#include "Splash.h"
#include "Udf.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

TEST(Splash, ShowsTheProductLinesAndFillsTheVendorLinesWhenActivated)
{
    InstallFontSubstitutes();
    TSplashScreen splash;
    EXPECT_EQ(splash.size(), QSize(354, 191));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash.Label1->text(), QStringLiteral("Kavenor"));
    EXPECT_EQ(splash.lbMessage->text(), QStringLiteral("Attendance Tracking System"));
    EXPECT_TRUE(splash.laPhone->text().isEmpty());
    splash.show();
    EXPECT_FALSE(splash.laPhone->text().isEmpty());
    EXPECT_FALSE(splash.laEmail->text().isEmpty());
    EXPECT_FALSE(splash.laACN->text().isEmpty());
    EXPECT_TRUE(splash.lvCopyright->text().contains(QString::number(QDate::currentDate().year())));
    EXPECT_TRUE(splash.Image3->isHidden());
}

TEST(FitFormToScreen, ScalesPositionedControlsAndFontsToTheScreenHeight)
{
    QWidget form;
    form.resize(400, 300);
    auto* child = new QLabel(QStringLiteral("x"), &form);
    child->setGeometry(10, 20, 100, 30);
    child->setFont(PixelFont(QStringLiteral("Tahoma"), 11));
    form.show();
    const int outer = form.frameGeometry().height();
    const int screenHeight = form.screen()->geometry().height();
    const double ratio = static_cast<double>(screenHeight) / outer;

    FitFormToScreen(&form);

    EXPECT_EQ(form.frameGeometry().height(), screenHeight);
    EXPECT_EQ(form.pos(), QPoint(0, 0));
    EXPECT_EQ(child->geometry(), QRect(RoundEven(10 * ratio), RoundEven(20 * ratio), RoundEven(100 * ratio),
                                       RoundEven(30 * ratio)));
    EXPECT_EQ(child->font().pixelSize(), RoundEven(11 * ratio));
    EXPECT_EQ(form.font().family(), QStringLiteral("Arial"));
}

} // namespace
