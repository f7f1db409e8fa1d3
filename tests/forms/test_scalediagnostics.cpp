// The scale diagnostics window: its controls and port settings, its buttons, and the reader
// driven by its timer from a pseudo-terminal, with the window shown and hidden.

#include "devices/ScaleReader.h"
#include "devices/SerialPort.h"
#include "forms/ScaleDiagnostics.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/SerialFixtures.h"
#include "tests/support/TestHelpers.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Exercises the scale diagnostics window TfmUDF against a pseudo-terminal. Each reading test opens
// the window's serial port on the terminal's path, has the scale side write a frame, then calls
// the timer slot tmScaleTimer directly, so exactly one read happens at a known moment. The fixture
// sets the scale globals for a ten-byte frame that starts with Stx and ends with a carriage
// return, with the weight at position 2 for 7 characters. It resets those globals before and after
// every test. scaleSends must finish before the slot runs, because the reader only sees bytes the
// port already holds.
const QString Stx = QStringLiteral("\x02");

class ScaleDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scale settings are globals shared with the reader, so resetting them first keeps one
        // test's values, such as a poll character, from reaching the next test.
        ResetScaleState();
        ScaleType = QStringLiteral("AND FV");
        ScaleStringLength = 10;
        ScaleStartChar = Stx;
        ScaleEndChar = QStringLiteral("\r");
        // Worked example: in the frame Stx, '+012.50S', CR, position 2 counted from 1 is the '+',
        // and seven characters from there give +012.50, the weight these tests expect.
        ScaleWeightStart = 2;
        ScaleWeightLength = 7;
    }
    void TearDown() override { ResetScaleState(); }

    // Opens the window's port on the pseudo-terminal.
    void openPort()
    {
        ASSERT_FALSE(pty.path.isEmpty());
        // The port type is ignored, so whatever port the settings name, COM1 by default, opens the
        // terminal's path.
        form.cmScale->SetDevicePathSource([this](TPortType) { return pty.path; });
        form.cmScale->Open();
    }
    // The scale sends bytes; the test waits until the port holds them all.
    void scaleSends(const QByteArray& bytes)
    {
        const std::uint32_t before = form.cmScale->InputCount();
        pty.send(bytes);
        // The terminal delivers asynchronously, so the wait compares against the count taken
        // before sending. The usual frame is 10 bytes (one Stx, eight text characters and one CR),
        // which matches ScaleStringLength.
        ASSERT_TRUE(WaitFor([&] { return form.cmScale->InputCount() >= before + bytes.size(); }));
    }

    ScriptedOperator op;
    PtyPair pty;
    // Members are destroyed in reverse order of declaration, so the form and its port go before
    // the terminal pair they are attached to.
    TfmUDF form;
};

TEST_F(ScaleDiagnosticsTest, CreatedHiddenWithItsControlsListsAndStoppedTimer)
{
    EXPECT_EQ(form.objectName(), QStringLiteral("fmUDF"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Scale Diagnostics"));
    EXPECT_EQ(form.size(), QSize(492, 528));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Label1->text(), QStringLiteral("Latest Weight:  "));
    EXPECT_TRUE(form.laLatestWeight->text().isEmpty());
    EXPECT_EQ(form.laLatestWeight->font().pixelSize(), 19);
    EXPECT_EQ(form.lbData->count(), 0);
    EXPECT_EQ(form.Button1->text(), QStringLiteral("Clear"));
    EXPECT_EQ(form.Button2->text(), QStringLiteral("Close"));
    EXPECT_FALSE(form.tmScale->isActive());
    EXPECT_EQ(form.tmScale->interval(), 200);
    EXPECT_EQ(form.ScaleModels, SupportedScaleModels());
    EXPECT_EQ(form.ScaleModels.size(), 37);
    EXPECT_EQ(form.Languages, (QStringList{QStringLiteral("ENGLISH"), QStringLiteral("SPANISH")}));
    // Each child's geometry must lie inside the form's rectangle, so no control sits off the
    // window.
    for (QWidget* child : {static_cast<QWidget*>(form.Label1), static_cast<QWidget*>(form.laLatestWeight),
                           static_cast<QWidget*>(form.lbData), static_cast<QWidget*>(form.Button1),
                           static_cast<QWidget*>(form.Button2)})
        EXPECT_TRUE(form.rect().contains(child->geometry())) << child->objectName().toStdString();
}

TEST_F(ScaleDiagnosticsTest, ThePortKeepsTheScalesSettingsAndStaysClosed)
{
    TSerialPort& port = *form.cmScale;
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(port.BaudRate(), br9600);
    EXPECT_EQ(port.Port(), COM1);
    EXPECT_EQ(port.Parity().Bits(), prNone);
    EXPECT_FALSE(port.Parity().Check());
    EXPECT_FALSE(port.Parity().Replace());
    EXPECT_EQ(port.Parity().ReplaceChar(), 0);
    EXPECT_EQ(port.StopBits(), sbOneStopBit);
    EXPECT_EQ(port.DataBits(), dbEight);
    EXPECT_TRUE(port.DiscardNull());
    EXPECT_EQ(port.EventChar(), 0);
    EXPECT_TRUE(port.Events().Empty());
    EXPECT_EQ(port.Buffer().InputSize(), 1024u);
    EXPECT_EQ(port.Buffer().OutputSize(), 1024u);
    EXPECT_EQ(port.FlowControl().ControlDTR(), dtrEnable);
    EXPECT_EQ(port.FlowControl().ControlRTS(), rtsEnable);
    EXPECT_FALSE(port.FlowControl().OutCTSFlow());
    EXPECT_FALSE(port.FlowControl().OutDSRFlow());
    EXPECT_FALSE(port.FlowControl().XonXoffOut());
    EXPECT_FALSE(port.FlowControl().XonXoffIn());
    EXPECT_FALSE(port.FlowControl().DSRSensitivity());
    EXPECT_FALSE(port.FlowControl().TxContinueOnXoff());
    EXPECT_EQ(port.FlowControl().XonChar(), 17);
    EXPECT_EQ(port.FlowControl().XoffChar(), 19);
    EXPECT_EQ(port.Timeouts().ReadInterval(), -1);
    EXPECT_EQ(port.Timeouts().ReadTotalMultiplier(), 0);
    EXPECT_EQ(port.Timeouts().ReadTotalConstant(), 0);
    EXPECT_EQ(port.Timeouts().WriteTotalMultiplier(), 100);
    EXPECT_EQ(port.Timeouts().WriteTotalConstant(), 1000);
    EXPECT_EQ(port.SyncMethod(), smThreadSync);
}

TEST_F(ScaleDiagnosticsTest, ClearEmptiesTheListAndCloseHidesTheWindow)
{
    form.show();
    form.lbData->addItems({QStringLiteral("a"), QStringLiteral("b")});
    form.Button1->click();
    EXPECT_EQ(form.lbData->count(), 0);
    form.Button2->click();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ScaleDiagnosticsTest, WhileShownEveryStepIsListedAndTheWeightShown)
{
    openPort();
    form.show();
    ScalePollChar1 = QLatin1Char('P');
    scaleSends("\x02+012.50S\r");
    form.tmScaleTimer();
    // The poll character goes out on the same tick that reads the frame already waiting.
    EXPECT_EQ(pty.receive(1), QByteArray("P"));
    EXPECT_EQ(
        Texts(form.lbData),
        (QStringList{QStringLiteral("Data Read: ") + Stx + QStringLiteral("+012.50S\r"),
                     QStringLiteral("Cumulative Data Read: ") + Stx + QStringLiteral("+012.50S\r"),
                     QStringLiteral("Valid String: ") + Stx + QStringLiteral("+012.50S\r"),
                     QStringLiteral("Valid Weight: +012.50"), QStringLiteral("Latest Weight: +012.50")}));
    EXPECT_EQ(form.laLatestWeight->text(), QStringLiteral("+012.50"));
    EXPECT_EQ(LatestWeightText, QStringLiteral("+012.50"));
    // The read consumes every byte the port held, leaving none for the next tick.
    EXPECT_EQ(form.cmScale->InputCount(), 0u);

    // A byte above 127 arrives as its character in the code page.
    form.Button1Click();
    // The literal is split because a hex escape takes every following hex digit, and a to f would
    // otherwise join the escape. The ten bytes fill one frame with neither start nor end
    // character.
    scaleSends("\x80"
               "abcdefghi");
    form.tmScaleTimer();
    EXPECT_EQ(Texts(form.lbData).last(), QStringLiteral("ERROR - Cant find End Char:[#8364]abcdefghi"));
    // A bad frame is only listed; nothing is raised to the operator.
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(ScaleDiagnosticsTest, WhileHiddenTheReaderWorksWithoutListingAnything)
{
    openPort();
    scaleSends("\x02-000.75S\r");
    form.tmScaleTimer();
    EXPECT_EQ(form.lbData->count(), 0);
    // While hidden, the window leaves its list and label alone, yet the shared weight text is
    // still updated and the cumulative buffer is emptied after the valid frame.
    EXPECT_TRUE(form.laLatestWeight->text().isEmpty());
    EXPECT_EQ(LatestWeightText, QStringLiteral("-000.75"));
    EXPECT_TRUE(ScaleBuffer.isEmpty());
}

TEST_F(ScaleDiagnosticsTest, APausedReaderNeitherPollsNorReads)
{
    openPort();
    form.show();
    ScalePaused = true;
    ScalePollChar1 = QLatin1Char('P');
    scaleSends("\x02+012.50S\r");
    form.tmScaleTimer();
    // Waiting up to 200 ms shows that no poll byte goes out while paused, and all 10 bytes stay
    // unread in the port.
    EXPECT_TRUE(pty.receive(1, 200ms).isEmpty());
    EXPECT_EQ(form.cmScale->InputCount(), 10u);
    EXPECT_EQ(form.lbData->count(), 0);
}

TEST_F(ScaleDiagnosticsTest, TheTimerDrivesTheReader)
{
    openPort();
    form.show();
    scaleSends("\x02+001.00S\r");
    // Here the real timer makes the read, not a direct call; WaitFor lets its 200 ms ticks run
    // until the label shows the weight.
    form.tmScale->start();
    EXPECT_TRUE(WaitFor([&] { return form.laLatestWeight->text() == QLatin1String("+001.00"); }));
    form.tmScale->stop();
}

// A port that cannot be polled would fail again at every tick: the failure is reported once
// and the timer stops.
TEST_F(ScaleDiagnosticsTest, APortThatFailsIsReportedOnceAndTheTimerStops)
{
    // openPort is never called in this test, so both cases meet a closed port; the second case
    // also sets a second poll character.
    const std::function<void()> setups[] = {[] {},
                                            [] {
                                                ScalePollChar2 = QLatin1Char('W');
                                            }};
    for (const auto& setup : setups) {
        op.messages.clear();
        setup();
        form.show();
        form.tmScale->start();
        // The timer is started first so the test can see the failing tick stop it.
        form.tmScaleTimer();
        EXPECT_FALSE(form.tmScale->isActive());
        ASSERT_EQ(op.messages.size(), 1);
        EXPECT_FALSE(op.messages.first().isEmpty());
        // 500 ms spans more than two 200 ms intervals, so a timer still running would have ticked
        // again and added a second message.
        RunFor(500ms);
        EXPECT_EQ(op.messages.size(), 1);
        EXPECT_EQ(form.lbData->count(), 0);
    }
}

} // namespace
