// The splash screen and the scaling of the main window to the screen.

#include "app/Main.h"
#include "app/Splash.h"
#include "data/Udf.h"
#include "forms/Fonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <limits>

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
    // The heavy lines fit their labels whole.
    for (const QLabel* line : {splash.Label1, splash.lbMessage}) {
        EXPECT_LE(QFontMetrics(line->font()).horizontalAdvance(line->text()), line->width())
            << line->text().toStdString();
    }
}

// A window of a shape the screen holds takes the screen's height; one wider than the screen's shape
// takes the screen's width, so that the whole window stays on the screen.
TEST(FitFormToScreen, ScalesPositionedControlsAndFontsToTheScreen)
{
    for (const QSize design : {QSize(240, 300), QSize(400, 150)}) {
        QWidget form;
        form.resize(design);
        auto* child = new QLabel(QStringLiteral("x"), &form);
        child->setGeometry(10, 20, 100, 30);
        child->setFont(PixelFont(QStringLiteral("Tahoma"), 11));
        form.show();
        const QSize outer = form.frameGeometry().size();
        const QSize screen = form.screen()->geometry().size();
        const bool byHeight = outer.width() * screen.height() <= screen.width() * outer.height();
        SCOPED_TRACE(byHeight ? "by height" : "by width");
        const double ratio = byHeight ? static_cast<double>(screen.height()) / outer.height()
                                      : static_cast<double>(screen.width()) / outer.width();

        FitFormToScreen(&form);

        if (byHeight) {
            EXPECT_EQ(form.frameGeometry().height(), screen.height());
            EXPECT_LE(form.frameGeometry().width(), screen.width());
        } else {
            EXPECT_EQ(form.frameGeometry().width(), screen.width());
            EXPECT_LT(form.frameGeometry().height(), screen.height());
        }
        EXPECT_EQ(form.pos(), QPoint(0, 0));
        EXPECT_EQ(child->geometry(), QRect(RoundEven(10 * ratio), RoundEven(20 * ratio),
                                           RoundEven(100 * ratio), RoundEven(30 * ratio)));
        EXPECT_EQ(child->font().pixelSize(), RoundEven(11 * ratio));
        EXPECT_EQ(form.font().family(), QStringLiteral("Arial"));
    }
}

// On a screen 1.7 times the window's height, the text of every control grows with it.
TEST(FitFormToScreen, TheMainWindowsControlsShowTheirTextScaledOnALargeScreen)
{
    InstallFontSubstitutes();
    TfmMain w;
    w.show();
    const int outer = w.frameGeometry().height();
    const int m = RoundEven(outer * 1.7);
    const double ratio = static_cast<double>(m) / outer;
    struct Shown {
        const char* what;
        QWidget* control;
        QString text;
    };
    const Shown shown[] = {
        {"the not-present list", w.lbNotPresent, QStringLiteral("Brown, Alice")},
        {"a group list", w.lb1, QStringLiteral("Brown, Alice")},
        {"a group name box", w.cbGroup1, QStringLiteral("Ropes")},
        {"the Save button", w.xpButton1, w.xpButton1->text()},
        {"Non Scheduled", w.ckNonScheduledTraining, w.ckNonScheduledTraining->text()},
    };
    std::vector<int> before;
    for (const Shown& c : shown)
        before.push_back(QFontMetrics(c.control->font()).horizontalAdvance(c.text));

    FitFormToSize(&w, QSize(std::numeric_limits<int>::max(), m));

    for (size_t i = 0; i < std::size(shown); ++i) {
        SCOPED_TRACE(shown[i].what);
        const int after = QFontMetrics(shown[i].control->font()).horizontalAdvance(shown[i].text);
        // Text widths do not scale exactly with the font size; a fifth either way is close enough.
        EXPECT_GT(after, before[i] * ratio * 0.8) << before[i] << " -> " << after;
        EXPECT_LT(after, before[i] * ratio * 1.2) << before[i] << " -> " << after;
    }
}

} // namespace
