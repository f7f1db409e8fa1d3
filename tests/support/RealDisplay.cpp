/*
 * Runs one test again in a child copy of the test program under xvfb-run with openbox, drives the
 * real pointer and keyboard there through xdotool, and compares what the screen shows with what a
 * window draws itself. OnRealDisplay comes first in a test: it returns true only where the
 * platform is already xcb, so only there does the test body go on to call Drive and ShownOnScreen.
 * In the parent it returns false once the child has finished, and the child's result stands as the
 * test's result.
 */
#include "tests/support/RealDisplay.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

bool OnRealDisplay(const QString& testName, const QSize& screen)
{
    // The child is started with QT_QPA_PLATFORM set to xcb, which is how the rerun knows it is on
    // the virtual display.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return true;
    for (const char* tool : {"xvfb-run", "xdotool", "openbox"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            ADD_FAILURE() << tool << " is needed to run " << testName.toStdString() << " on a real display";
            return false;
        }
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The window manager runs beside the program and ends with the virtual display.
    const QString script = QStringLiteral("openbox >/dev/null 2>&1 & sleep 1; exec \"$0\" \"$@\"");
    // sh -c takes the program path as $0 and the gtest filter as $1, so the exec line runs just
    // this one test after openbox has had a second to start; -a picks a free display number.
    child.start(QStringLiteral("xvfb-run"),
                {QStringLiteral("-a"), QStringLiteral("-s"),
                 QStringLiteral("-screen 0 %1x%2x24").arg(screen.width()).arg(screen.height()),
                 QStringLiteral("sh"), QStringLiteral("-c"), script, QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=") + testName});
    // The child gets three minutes; when the time runs out it is killed and the test fails.
    if (!child.waitForFinished(180000)) {
        child.kill();
        ADD_FAILURE() << testName.toStdString() << " did not finish on the virtual display";
        return false;
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << testName.toStdString() << " failed on the virtual display";
    // The parent returns false even when the child passed, so the caller skips the test body; the
    // expectations above carry the outcome.
    return false;
}

bool Drive(const QStringList& arguments)
{
    QProcess xdotool;
    QEventLoop loop;
    // A local event loop is used instead of waitForFinished so that the program's windows keep
    // handling the pointer moves and keys xdotool sends. The single-shot timer ends the wait after
    // 30 seconds.
    QObject::connect(&xdotool, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    xdotool.setProcessChannelMode(QProcess::ForwardedChannels);
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForStarted(5000))
        return false;
    loop.exec();
    // A run cut short by the timer is still running and so counts as failed.
    return xdotool.state() == QProcess::NotRunning && xdotool.exitCode() == 0;
}

QStringList Point(const QPoint& p)
{
    return {QString::number(p.x()), QString::number(p.y())};
}

bool ShownOnScreen(QWidget* window, const QRect& area)
{
    const QRect part = area.isEmpty() ? window->rect() : area;
    const QPoint global = window->mapToGlobal(part.topLeft());
    const QImage onScreen = window->screen()
                                ->grabWindow(0, global.x(), global.y(), part.width(), part.height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    // grab paints the widget into a pixmap itself, whatever covers it on screen, so a mismatch
    // means the screen does not show it.
    const QImage drawn = window->grab(part).toImage().convertToFormat(QImage::Format_RGB32);
    if (onScreen.size() != drawn.size())
        return false;
    int alike = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor a = onScreen.pixelColor(x, y);
            const QColor b = drawn.pixelColor(x, y);
            // A pixel is alike when the red, green and blue differences sum to at most 24:
            // (10,5,5) sums to 20 and passes, (10,10,5) sums to 25 and does not.
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                    std::abs(a.blue() - b.blue()) <=
                24)
                ++alike;
        }
    }
    // At least 97 percent of the pixels must be alike, so a 100x50 area needs 4850 of 5000.
    return alike >= drawn.width() * drawn.height() * 97 / 100;
}
