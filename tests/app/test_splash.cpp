// The splash screen under a real window manager: every message and dialog of the start shows
// over it, where the operator can read and click it.

#include "ErrorMess.h"
#include "Fonts.h"
#include "RealDisplay.h"
#include "SQLDatabaseSettings.h"
#include "Splash.h"
#include "TestHelpers.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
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

} // namespace
