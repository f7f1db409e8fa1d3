// The splash screen under a real window manager: every message and dialog of the start shows
// over it, where the operator can read and click it.

#include "app/Main.h"
#include "app/Splash.h"
#include "data/Bootstrap.h"
#include "data/ConfigStore.h"
#include "data/PasswordHash.h"
#include "data/Udf.h"
#include "forms/ErrorMess.h"
#include "forms/Fonts.h"
#include "forms/Password.h"
#include "forms/SQLDatabaseSettings.h"
#include "tests/support/RealDisplay.h"
#include "tests/support/TestHelpers.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Shows a start-up dialog with show, looks at the screen once it stands, and closes it.
bool DialogShowsOverTheSplash(const std::function<void()>& show)
{
    bool onTop = false;
    bool looked = false;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (looked || !dialog || !dialog->isVisible())
            return;
        looked = true;
        QTest::qWait(700);
        onTop = ShownOnScreen(dialog);
        // Closed as the operator would close it.
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            box->button(QMessageBox::Ok)->click();
        else if (auto* message = qobject_cast<TfmErrorMess*>(dialog))
            message->btOK->click();
        else
            dialog->close();
    });
    poll.start();
    show();
    return looked && onTop;
}

// The ten seconds of the start look at no events, so the screen must stand drawn before they
// begin; the wait here is the program's own.
TEST(SplashScreenTest, TheSplashStandsDrawnThroughTheWaitOfTheStart)
{
    if (!OnRealDisplay(QStringLiteral("SplashScreenTest.TheSplashStandsDrawnThroughTheWaitOfTheStart")))
        return;
    InstallFontSubstitutes();
    SplashScreen = new TSplashScreen;
    SplashScreen->lbVersion->setText(QStringLiteral("Version 1.03"));
    SplashScreen->ShowDrawn();
    WaitMilliseconds(1500, false);
    EXPECT_TRUE(ShownOnScreen(SplashScreen)) << "the splash is not drawn while the start waits";
    ReleaseSplashScreen();
}

TEST(SplashScreenTest, StartUpDialogsShowOverTheSplash)
{
    if (!OnRealDisplay(QStringLiteral("SplashScreenTest.StartUpDialogsShowOverTheSplash")))
        return;
    InstallFontSubstitutes();
    SplashScreen = new TSplashScreen;
    SplashScreen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(SplashScreen));
    QTest::qWait(500);

    EXPECT_TRUE(DialogShowsOverTheSplash([] {
        ShowMessageDialog(QStringLiteral("Unable to write to system registry"));
    })) << "the message dialog lies under the splash";
    EXPECT_TRUE(DialogShowsOverTheSplash([] {
        QMessageBox::critical(nullptr, QStringLiteral("Error"),
                              QStringLiteral("No connection\n\n\n\n\nlast line"), QMessageBox::Ok);
    })) << "the connection message lies under the splash";
    EXPECT_TRUE(DialogShowsOverTheSplash([] {
        TfmSQLDatabaseSettings settings;
        settings.exec();
    })) << "the settings dialog lies under the splash";
    ReleaseSplashScreen();
}

// The operator types a wrong password into the start-up question, which the splash owns, and
// presses OK with the pointer: the message that follows is drawn, text and button.
TEST(SplashScreenTest, TheMessageAfterAWrongPasswordAtStartIsDrawn)
{
    if (!OnRealDisplay(QStringLiteral("SplashScreenTest.TheMessageAfterAWrongPasswordAtStartIsDrawn")))
        return;
    InstallFontSubstitutes();
    QTemporaryDir config;
    qputenv("KAVENOR_CONFIG_DIR", config.path().toUtf8());
    ResetConfigurationStore();
    ProbeConfigurationStore();
    WriteConfigValue(QStringLiteral("UserPassword"), HashPassword(QStringLiteral("Door5")));
    SetProgramArguments({QStringLiteral("TEST")});
    SplashScreen = new TSplashScreen;
    SplashScreen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(SplashScreen));

    bool typed = false;
    bool looked = false;
    bool drawn = false;
    bool textDrawn = false;
    bool buttonDrawn = false;
    // What the operator does runs apart from the poll: a message it opens must not wait for the
    // poll to return.
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* top = QApplication::activeModalWidget();
        if (auto* question = qobject_cast<TfmPassword*>(top); question && !typed && question->isVisible()) {
            typed = true;
            const QPoint ok = question->xpButton50->mapToGlobal(question->xpButton50->rect().center());
            QTimer::singleShot(500, [ok] {
                EXPECT_TRUE(Drive({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"),
                                   QStringLiteral("wrong")}));
                EXPECT_TRUE(Drive(QStringList{QStringLiteral("mousemove")} + Point(ok) +
                                  QStringList{QStringLiteral("click"), QStringLiteral("1")}));
            });
        } else if (auto* message = qobject_cast<TfmErrorMess*>(top);
                   message && !looked && message->isVisible()) {
            looked = true;
            QTest::qWait(1000);
            EXPECT_EQ(message->laMessage->text(), QStringLiteral("Invalid Password"));
            drawn = ShownOnScreen(message);
            textDrawn = ShownOnScreen(message, message->laMessage->geometry());
            buttonDrawn = ShownOnScreen(message, message->btOK->geometry());
            message->btOK->click();
        } else if (auto* again = qobject_cast<TfmPassword*>(top); again && looked) {
            again->xpButton51->click();
        }
    });
    poll.start();
    TfmMain main;
    EXPECT_FALSE(main.FormCreate()) << "Cancel ends the start";
    poll.stop();

    EXPECT_TRUE(looked) << "no message after the wrong password";
    EXPECT_TRUE(drawn) << "the message is not drawn as it draws itself";
    EXPECT_TRUE(textDrawn) << "the message's text is not drawn";
    EXPECT_TRUE(buttonDrawn) << "the message's button is not drawn";
    ReleaseSplashScreen();
    ResetConfigurationStore();
    qunsetenv("KAVENOR_CONFIG_DIR");
}

} // namespace
