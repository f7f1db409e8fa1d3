// The serial port on pseudo-terminals: opening and closing, exclusive use, the line settings
// as the kernel holds them, reads and writes with their time-outs, the queues, text in the
// Western Windows code page, and what happens when the other end goes away.

#include "data/ConfigStore.h"
#include "devices/Windows1252.h"
#include "tests/support/SerialFixtures.h"

#include <QTemporaryDir>

#include <termios.h>
#include <time.h>

namespace {

// Raises an EComPort with this code and errno, or fails.
template <typename F> void ExpectComError(F call, int code, int winCode)
{
    // Fails the test if the call returns normally. An exception of another type passes through to
    // the test unchanged.
    try {
        call();
        ADD_FAILURE() << "no EComPort " << code;
    } catch (const EComPort& e) {
        EXPECT_EQ(e.Code(), code) << e.what();
        EXPECT_EQ(e.WinCode(), winCode) << e.what();
    }
}

class SerialPortTest : public ::testing::Test {
protected:
    // Every test using this fixture starts with the port aimed at a fresh pseudo-terminal.
    void SetUp() override { PointAt(port, pty); }

    PtyPair pty;
    TSerialPort port;
};

TEST_F(SerialPortTest, DefaultsAtCreation)
{
    EXPECT_FALSE(port.Connected());
    // All bits set is the handle of a port that is not open.
    EXPECT_EQ(port.Handle(), 0xFFFFFFFFu);
    EXPECT_EQ(port.BaudRate(), br9600);
    EXPECT_EQ(port.Port(), COM1);
    EXPECT_EQ(port.StopBits(), sbOneStopBit);
    EXPECT_EQ(port.DataBits(), dbEight);
    EXPECT_FALSE(port.DiscardNull());
    EXPECT_EQ(port.EventChar(), 0);
    // All ten events are watched by default.
    EXPECT_EQ(port.Events(), TEvents({evRxChar, evTxEmpty, evRxFlag, evRing, evBreak, evCTS, evDSR, evError,
                                      evRLSD, evRx80Full}));
    EXPECT_EQ(port.SyncMethod(), smThreadSync);
    // A read interval of -1 with zero totals is the default under which reads return what is
    // waiting.
    EXPECT_EQ(port.Timeouts().ReadInterval(), -1);
    EXPECT_EQ(port.Timeouts().ReadTotalMultiplier(), 0);
    EXPECT_EQ(port.Timeouts().ReadTotalConstant(), 0);
    EXPECT_EQ(port.Timeouts().WriteTotalMultiplier(), 100);
    EXPECT_EQ(port.Timeouts().WriteTotalConstant(), 1000);
    EXPECT_EQ(port.Buffer().InputSize(), 1024u);
    EXPECT_EQ(port.Buffer().OutputSize(), 1024u);
    EXPECT_EQ(port.FlowControl().ControlDTR(), dtrDisable);
    EXPECT_EQ(port.FlowControl().ControlRTS(), rtsDisable);
    EXPECT_EQ(port.FlowControl().XonChar(), 17);
    EXPECT_EQ(port.FlowControl().XoffChar(), 19);
    EXPECT_EQ(port.Parity().Bits(), prNone);
    EXPECT_FALSE(port.Parity().Check());
    EXPECT_EQ(port.Parity().ComPort(), &port);
}

TEST(SerialPortNames, DeviceNameAndConfiguredPath)
{
    TSerialPort port;
    EXPECT_EQ(port.PortDeviceName(), QStringLiteral("COM1"));
    port.SetPort(COM10);
    EXPECT_EQ(port.PortDeviceName(), QStringLiteral("COM10"));
    // Before the configuration store is probed every value reads empty: the defaults apply.
    EXPECT_EQ(TSerialPort::ConfiguredDevicePath(COM1), QStringLiteral("/dev/ttyS0"));
    // COMn maps to ttySn-1 by default, so COM10 becomes ttyS9.
    EXPECT_EQ(TSerialPort::ConfiguredDevicePath(COM10), QStringLiteral("/dev/ttyS9"));
    // DevicePath follows the port currently set.
    EXPECT_EQ(port.DevicePath(), QStringLiteral("/dev/ttyS9"));
}

TEST(SerialPortNames, DevicePathFromTheConfiguration)
{
    PtyPair pty;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The previous value is kept so the environment can be restored at the end.
    const QByteArray before = qgetenv("KAVENOR_CONFIG_DIR");
    qputenv("KAVENOR_CONFIG_DIR", folder.path().toLocal8Bit());
    // Reset and then probe, so the store reads from the temporary folder.
    ResetConfigurationStore();
    ProbeConfigurationStore();
    // A configured value for COM3 overrides its default path.
    WriteConfigValue(QStringLiteral("SerialDeviceCOM3"), pty.path);
    EXPECT_EQ(TSerialPort::ConfiguredDevicePath(COM3), pty.path);
    // COM4 has no value, so it keeps its default path.
    EXPECT_EQ(TSerialPort::ConfiguredDevicePath(COM4), QStringLiteral("/dev/ttyS3"));
    {
        // Scoped so the port is destroyed, and its device closed, before the store is reset.
        TSerialPort port;
        port.SetPort(COM3);
        port.Open();
        port.WriteStr(QByteArray("cfg"));
        EXPECT_EQ(pty.receive(3), QByteArray("cfg"));
    }
    ResetConfigurationStore();
    qputenv("KAVENOR_CONFIG_DIR", before);
}

TEST_F(SerialPortTest, OpensAndClosesWithAndWithoutEvents)
{
    // The same port is used for both rounds, so the round without events also checks that a closed
    // port can open again. The handlers are assigned afresh each round.
    for (const bool withEvents : {true, false}) {
        SCOPED_TRACE(withEvents ? "with events" : "without events");
        int opened = 0;
        int closed = 0;
        port.OnOpen = [&](QObject* sender) {
            EXPECT_EQ(sender, &port);
            ++opened;
        };
        port.OnClose = [&](QObject*) {
            ++closed;
        };
        if (!withEvents)
            port.SetEvents({});
        const int threads = RunningThreads();
        port.Open();
        EXPECT_TRUE(port.Connected());
        EXPECT_NE(port.Handle(), 0xFFFFFFFFu);
        EXPECT_EQ(opened, 1);
        // The device's own thread, and the event thread only when there are events to watch.
        EXPECT_EQ(RunningThreads(), threads + (withEvents ? 2 : 1));
        port.Close();
        EXPECT_FALSE(port.Connected());
        EXPECT_EQ(port.Handle(), 0xFFFFFFFFu);
        EXPECT_EQ(closed, 1);
        // The threads end asynchronously after Close, so the count is polled rather than checked
        // once.
        EXPECT_TRUE(WaitFor([&] { return RunningThreads() == threads; }));
        // A second Close must not raise OnClose again.
        port.Close();
        EXPECT_EQ(closed, 1) << "closing a closed port does nothing";
    }
}

TEST_F(SerialPortTest, ScaleSettingsOpenOnAPseudoTerminal)
{
    port.SetDiscardNull(true);
    port.SetEvents({});
    port.FlowControl().SetControlDTR(dtrEnable);
    port.FlowControl().SetControlRTS(rtsEnable);
    port.Open();
    ASSERT_TRUE(port.Connected());
    // The settings are read back as the kernel holds them for the pseudo-terminal.
    const TermiosView view = pty.settings();
    EXPECT_EQ(view.ospeed, 9600u);
    // No second stop bit, no hardware flow and no hang-up on close.
    EXPECT_EQ(view.cflag & (CSTOPB | CRTSCTS | HUPCL), 0u);
    // Modem control lines are ignored and the receiver is enabled.
    EXPECT_EQ(view.cflag & (CLOCAL | CREAD), unsigned(CLOCAL | CREAD));
    // Raw input: no line editing, no echo and no signals.
    EXPECT_EQ(view.lflag & (ICANON | ECHO | ISIG), 0u);
    // No software flow, no parity checking, and carriage returns are not translated.
    EXPECT_EQ(view.iflag & (IXON | IXOFF | INPCK | ICRNL), 0u);
    // Seven bytes with one NUL: DiscardNull drops it, leaving six.
    pty.send(QByteArray("12.5\0kg", 7));
    ASSERT_TRUE(WaitFor([&] { return port.InputCount() == 6; }));
    QByteArray text;
    EXPECT_EQ(port.ReadStr(text, 6), 6u);
    EXPECT_EQ(text, QByteArray("12.5kg"));
    EXPECT_EQ(port.WriteStr(QByteArray("P")), 1u);
    EXPECT_EQ(pty.receive(1), QByteArray("P"));
}

TEST_F(SerialPortTest, SecondOpenOfAHeldDeviceFailsAndTheFirstStaysUsable)
{
    port.Open();
    TSerialPort second;
    PointAt(second, pty);
    // The device is held exclusively, so a second port fails with code 1 and EWOULDBLOCK.
    ExpectComError([&] { second.Open(); }, 1, EWOULDBLOCK);
    EXPECT_FALSE(second.Connected());
    EXPECT_EQ(port.WriteStr(QByteArray("still here")), 10u);
    EXPECT_EQ(pty.receive(10), QByteArray("still here"));
    port.Close();
    // Once the first port closes, the second can open the device.
    second.Open();
    EXPECT_TRUE(second.Connected());
}

TEST(SerialPortOpen, MissingDevice)
{
    TSerialPort port;
    port.SetDevicePathSource([](TPortType) { return QStringLiteral("/dev/no-such-serial-device"); });
    try {
        port.Open();
        FAIL() << "opened a missing device";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.Code(), 1);
        EXPECT_EQ(e.WinCode(), 2);
        // The message carries the same code as WinCode.
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to open com port (win error code: 2)"));
    }
    EXPECT_FALSE(port.Connected());
}

TEST(SerialPortOpen, NotATerminal)
{
    TSerialPort port;
    port.SetDevicePathSource([](TPortType) { return QStringLiteral("/dev/null"); });
    // /dev/null opens but is not a terminal, so Open fails with ENOTTY.
    ExpectComError([&] { port.Open(); }, 1, ENOTTY);
    EXPECT_FALSE(port.Connected());
}

TEST_F(SerialPortTest, OpenOnAnOpenPortKeepsItAsItIs)
{
    int opened = 0;
    port.OnOpen = [&](QObject*) {
        ++opened;
    };
    port.Open();
    const std::uint32_t handle = port.Handle();
    // A second Open keeps the same handle and does not raise OnOpen again.
    port.Open();
    // SetConnected(true) on an open port also leaves it as it is.
    port.SetConnected(true);
    EXPECT_EQ(port.Handle(), handle);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(port.WriteStr(QByteArray("x")), 1u);
    EXPECT_EQ(pty.receive(1), QByteArray("x"));
    // SetConnected(false) closes the port.
    port.SetConnected(false);
    EXPECT_FALSE(port.Connected());
}

TEST_F(SerialPortTest, SyncMethodCannotChangeWhileOpen)
{
    port.Open();
    // Setting the current value while open is allowed; only a change raises.
    port.SetSyncMethod(smThreadSync);
    try {
        port.SetSyncMethod(smNone);
        FAIL() << "changed the sync method of an open port";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.Code(), 14);
        EXPECT_EQ(e.WinCode(), -1);
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot set SyncMethod while connected"));
    }
    // The refused change leaves the old value in place.
    EXPECT_EQ(port.SyncMethod(), smThreadSync);
    port.Close();
    port.SetSyncMethod(smNone);
    EXPECT_EQ(port.SyncMethod(), smNone);
}

TEST_F(SerialPortTest, ChangingThePortWhileOpenReopensIt)
{
    PtyPair other;
    // COM1 resolves to the fixture's pseudo-terminal and every other port to the second one.
    port.SetDevicePathSource([&](TPortType p) { return p == COM1 ? pty.path : other.path; });
    int opened = 0;
    int closed = 0;
    port.OnOpen = [&](QObject*) {
        ++opened;
    };
    port.OnClose = [&](QObject*) {
        ++closed;
    };
    port.Open();
    // Changing the port while open closes the first device and opens the new one: one close and a
    // second open.
    port.SetPort(COM2);
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(closed, 1);
    port.WriteStr(QByteArray("two"));
    EXPECT_EQ(other.receive(3), QByteArray("two"));
}

// ---- line settings ----

struct LineCase {
    // set applies one setting. Each mask selects the bits to compare with the expected value, and
    // rate is the expected output speed.
    const char* name;
    void (*set)(TSerialPort&);
    std::uint32_t cflagMask;
    std::uint32_t cflag;
    std::uint32_t iflagMask;
    std::uint32_t iflag;
    unsigned rate;
};

// Zero masks mean a row checks only the speed. The last row sets flow options that must leave both
// hardware and software flow bits clear.
const LineCase LineCases[] = {
    {"default", [](TSerialPort&) {}, CSTOPB | PARODD | CMSPAR | CRTSCTS, 0, IXON | IXOFF | INPCK, 0, 9600},
    {"110", [](TSerialPort& p) { p.SetBaudRate(br110); }, 0, 0, 0, 0, 110},
    {"14400", [](TSerialPort& p) { p.SetBaudRate(br14400); }, 0, 0, 0, 0, 14400},
    {"56000", [](TSerialPort& p) { p.SetBaudRate(br56000); }, 0, 0, 0, 0, 56000},
    {"115200", [](TSerialPort& p) { p.SetBaudRate(br115200); }, 0, 0, 0, 0, 115200},
    {"two stop bits", [](TSerialPort& p) { p.SetStopBits(sbTwoStopBits); }, CSTOPB, CSTOPB, 0, 0, 9600},
    {"odd", [](TSerialPort& p) { p.Parity().SetBits(prOdd); }, PARODD | CMSPAR, PARODD, 0, 0, 9600},
    {"even", [](TSerialPort& p) { p.Parity().SetBits(prEven); }, PARODD | CMSPAR, 0, 0, 0, 9600},
    {"mark", [](TSerialPort& p) { p.Parity().SetBits(prMark); }, PARODD | CMSPAR, PARODD | CMSPAR, 0, 0,
     9600},
    {"space", [](TSerialPort& p) { p.Parity().SetBits(prSpace); }, PARODD | CMSPAR, CMSPAR, 0, 0, 9600},
    {"check", [](TSerialPort& p) { p.Parity().SetCheck(true); }, 0, 0, INPCK | PARMRK, INPCK | PARMRK, 9600},
    {"cts out", [](TSerialPort& p) { p.FlowControl().SetOutCTSFlow(true); }, CRTSCTS, CRTSCTS, 0, 0, 9600},
    {"rts handshake", [](TSerialPort& p) { p.FlowControl().SetControlRTS(rtsHandshake); }, CRTSCTS, CRTSCTS,
     0, 0, 9600},
    {"xon out", [](TSerialPort& p) { p.FlowControl().SetXonXoffOut(true); }, 0, 0, IXON | IXOFF, IXON, 9600},
    {"xon in", [](TSerialPort& p) { p.FlowControl().SetXonXoffIn(true); }, 0, 0, IXON | IXOFF, IXOFF, 9600},
    {"no counterpart",
     [](TSerialPort& p) {
         p.FlowControl().SetOutDSRFlow(true);
         p.FlowControl().SetControlDTR(dtrHandshake);
         p.FlowControl().SetDSRSensitivity(true);
         p.FlowControl().SetTxContinueOnXoff(true);
     },
     CRTSCTS, 0, IXON | IXOFF, 0, 9600},
};

// Each case is applied once before Open and once to an open port, so both paths that reach the
// kernel are covered.
TEST_F(SerialPortTest, LineSettingsAtOpenAndOnChange)
{
    for (const LineCase& c : LineCases) {
        SCOPED_TRACE(c.name);
        for (const bool atOpen : {true, false}) {
            SCOPED_TRACE(atOpen ? "at open" : "on change");
            // A fresh port per run keeps earlier settings from carrying over. It is destroyed at
            // the end of the loop body, which must happen before the next one opens the device,
            // because the device is held exclusively.
            TSerialPort fresh;
            PointAt(fresh, pty);
            fresh.SetEvents({});
            if (atOpen)
                c.set(fresh);
            fresh.Open();
            if (!atOpen)
                c.set(fresh);
            const TermiosView view = pty.settings();
            EXPECT_EQ(view.ospeed, c.rate);
            EXPECT_EQ(view.cflag & c.cflagMask, c.cflag);
            EXPECT_EQ(view.iflag & c.iflagMask, c.iflag);
        }
    }
}

// Xon is set before Open and Xoff after it; both must reach the kernel.
TEST_F(SerialPortTest, XonAndXoffCharacters)
{
    port.FlowControl().SetXonChar(0x11 + 2);
    port.Open();
    port.FlowControl().SetXoffChar(0x7E);
    const TermiosView view = pty.settings();
    EXPECT_EQ(view.startChar(), 0x13);
    EXPECT_EQ(view.stopChar(), 0x7E);
}

TEST(SerialLineSettings, DataBitsAndParityAsBuilt)
{
    // A pseudo-terminal always keeps eight bits without parity, so these are read from what
    // the port builds for the line.
    struct Case {
        TDataBits bits;
        TParityBits parity;
        std::uint32_t size;
        std::uint32_t parityFlags;
    };
    const Case cases[] = {
        {dbFive, prNone, CS5, 0},
        {dbSix, prOdd, CS6, PARENB | PARODD},
        {dbSeven, prEven, CS7, PARENB},
        {dbEight, prMark, CS8, PARENB | PARODD | CMSPAR},
        {dbSeven, prSpace, CS7, PARENB | CMSPAR},
    };
    for (const Case& c : cases) {
        TSerialPort port;
        port.SetDataBits(c.bits);
        port.Parity().SetBits(c.parity);
        TermiosView view;
        // BuildTermios returns 0 when the settings convert without error.
        ASSERT_EQ(BuildTermios(port.LineSettings(), view), 0);
        EXPECT_EQ(view.cflag & CSIZE, c.size);
        EXPECT_EQ(view.cflag & (PARENB | PARODD | CMSPAR), c.parityFlags);
    }
}

TEST_F(SerialPortTest, OneAndAHalfStopBits)
{
    port.SetStopBits(sbOne5StopBits);
    // One and a half stop bits with the default eight data bits is refused at Open with code 7 and
    // EINVAL.
    ExpectComError([&] { port.Open(); }, 7, EINVAL);
    EXPECT_FALSE(port.Connected());
    port.SetDataBits(dbFive);
    TermiosView view;
    ASSERT_EQ(BuildTermios(port.LineSettings(), view), 0);
    // With five data bits, one and a half stop bits is built as CS5 with CSTOPB set.
    EXPECT_EQ(view.cflag & (CSIZE | CSTOPB), unsigned(CS5 | CSTOPB));
    port.Open();
    EXPECT_TRUE(port.Connected());
    // Eight data bits again cannot keep the one and a half stop bits.
    ExpectComError([&] { port.SetDataBits(dbEight); }, 7, EINVAL);
}

TEST_F(SerialPortTest, BaudRateWhileClosedIsAppliedAtTheNextOpen)
{
    port.SetBaudRate(br14400);
    // A change made while closed does not touch the device.
    EXPECT_NE(pty.settings().ospeed, 14400u);
    port.Open();
    EXPECT_EQ(pty.settings().ospeed, 14400u);
}

TEST(SerialSettings, CopyOntoItsOwnClassOnly)
{
    TComTimeouts source;
    source.SetReadInterval(5);
    source.SetWriteTotalConstant(77);
    TSerialPort port;
    // SetTimeouts copies the values, but the copy still belongs to this port.
    port.SetTimeouts(source);
    EXPECT_EQ(port.Timeouts().ReadInterval(), 5);
    EXPECT_EQ(port.Timeouts().WriteTotalConstant(), 77);
    EXPECT_EQ(port.Timeouts().ComPort(), &port);
    TComParity parity;
    try {
        // Assign accepts only its own class; a TComParity raises AssignError.
        port.Timeouts().Assign(parity);
        FAIL() << "copied a TComParity onto a TComTimeouts";
    } catch (const AssignError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TComParity to a TComTimeouts");
    }
}

// ---- modem lines on a device without them ----

TEST_F(SerialPortTest, PseudoTerminalHasNoModemLines)
{
    port.Open();
    // A pseudo-terminal has no modem lines. Reading them raises code 11 and setting them raises
    // code 12, both with ENOTTY.
    ExpectComError([&] { port.ModemSignals(); }, 11, ENOTTY);
    ExpectComError([&] { port.SetDTR(true); }, 12, ENOTTY);
    ExpectComError([&] { port.SetRTS(false); }, 12, ENOTTY);
    // State flags and line errors still read as empty.
    EXPECT_TRUE(port.StateFlags().Empty());
    EXPECT_TRUE(port.LastErrors().Empty());
}

// ---- reads and writes ----

TEST_F(SerialPortTest, SynchronousReadAndWrite)
{
    port.Open();
    const char out[] = "hello";
    EXPECT_EQ(port.Write(out, 5), 5u);
    EXPECT_EQ(pty.receive(5), QByteArray("hello"));
    pty.send("world");
    ASSERT_TRUE(WaitFor([&] { return port.InputCount() == 5; }));
    char in[8] = {};
    // With the default time-outs, a read for eight returns the five that are waiting.
    EXPECT_EQ(port.Read(in, 8), 5u);
    EXPECT_EQ(QByteArray(in, 5), QByteArray("world"));
    EXPECT_EQ(port.InputCount(), 0u);
}

TEST_F(SerialPortTest, AsynchronousReadAndWrite)
{
    port.Open();
    TComTimeouts wait;
    // An interval of zero with no totals makes a read wait for its full count.
    wait.SetReadInterval(0);
    port.SetTimeouts(wait);
    PAsync write = CreateAsyncRecord();
    PAsync read = CreateAsyncRecord();
    EXPECT_TRUE(port.IsAsyncCompleted(read)) << "a new record counts as completed";
    // Waiting on a fresh record returns 0 at once.
    EXPECT_EQ(port.WaitForAsync(read), 0u);

    QByteArray text("ping");
    port.WriteStrAsync(text, write);
    EXPECT_EQ(port.WaitForAsync(write), 4u);
    EXPECT_EQ(pty.receive(4), QByteArray("ping"));

    char buffer[6] = {};
    // ReadAsync returns 0 while the read is still pending.
    EXPECT_EQ(port.ReadAsync(buffer, 6, read), 0u) << "nothing queued yet: pending";
    EXPECT_FALSE(port.IsAsyncCompleted(read));
    pty.send("pon");
    RunFor(50ms);
    EXPECT_FALSE(port.IsAsyncCompleted(read)) << "three of six bytes, no deadline";
    pty.send("g!!");
    // The second three bytes complete the read at six.
    EXPECT_EQ(port.WaitForAsync(read), 6u);
    EXPECT_EQ(QByteArray(buffer, 6), QByteArray("pong!!"));
    ReleaseAsyncRecord(write);
    ReleaseAsyncRecord(read);
}

TEST_F(SerialPortTest, CancelledOperationsCompleteWithTheirCodes)
{
    port.Open();
    TComTimeouts wait;
    wait.SetReadInterval(0);
    port.SetTimeouts(wait);
    char buffer[4];
    PAsync read = CreateAsyncRecord();
    port.ReadAsync(buffer, 4, read);
    // Reusing a record that is still pending raises code 3 with EBUSY.
    ExpectComError([&] { port.ReadAsync(buffer, 4, read); }, 3, EBUSY);
    // Aborting cancels the pending read: waiting on it raises code 3 and polling it raises code 6,
    // both with ECANCELED.
    port.AbortAllAsync();
    ExpectComError([&] { port.WaitForAsync(read); }, 3, ECANCELED);
    ExpectComError([&] { port.IsAsyncCompleted(read); }, 6, ECANCELED);
    // A pending record let go of is cancelled first; later bytes must go to the queue.
    port.ReadAsync(buffer, 4, read);
    ReleaseAsyncRecord(read);
    pty.send("abcd");
    // The released read no longer takes the bytes, so all four reach the input queue.
    EXPECT_TRUE(WaitFor([&] { return port.InputCount() == 4; }));
}

TEST_F(SerialPortTest, MissingAsyncRecord)
{
    port.Open();
    // Every call taking a record raises code 4 for a null one.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { port.WaitForAsync(nullptr); },
             [&] { port.IsAsyncCompleted(nullptr); },
             [&] { port.ReadAsync(nullptr, 0, nullptr); },
         }) {
        try {
            call();
            ADD_FAILURE() << "no error for a missing record";
        } catch (const EComPort& e) {
            EXPECT_EQ(e.Code(), 4);
            EXPECT_EQ(e.WinCode(), -1);
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid Async parameter"));
        }
    }
}

TEST_F(SerialPortTest, ReadStrReturnsWhatIsWaiting)
{
    port.Open();
    pty.send("abcd");
    ASSERT_TRUE(WaitFor([&] { return port.InputCount() == 4; }));
    QByteArray text;
    // ReadStr sizes the text to the bytes actually read, not to the requested ten.
    EXPECT_EQ(port.ReadStr(text, 10), 4u);
    EXPECT_EQ(text.size(), 4);
    EXPECT_EQ(text, QByteArray("abcd"));
}

TEST_F(SerialPortTest, ReadEndsAtItsTotalTimeOut)
{
    port.Open();
    TComTimeouts t;
    t.SetReadInterval(0);
    t.SetReadTotalConstant(200);
    port.SetTimeouts(t);
    pty.send("1234");
    ASSERT_TRUE(WaitFor([&] { return port.InputCount() == 4; }));
    char buffer[10];
    const auto start = std::chrono::steady_clock::now();
    // An interval of zero with a total constant of 200 ms waits out the deadline even though four
    // bytes were already queued, and then returns those four.
    EXPECT_EQ(port.Read(buffer, 10), 4u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(QByteArray(buffer, 4), QByteArray("1234"));
}

TEST_F(SerialPortTest, ReadTimeOutRules)
{
    port.Open();
    char buffer[10];
    PAsync read = CreateAsyncRecord();
    TComTimeouts t;

    // Interval, multiplier "maximum" and a constant: the first bytes end the read.
    t.SetReadInterval(-1);
    t.SetReadTotalMultiplier(-1);
    t.SetReadTotalConstant(150);
    port.SetTimeouts(t);
    auto start = std::chrono::steady_clock::now();
    // Interval and multiplier both -1 with a constant: the read ends on the first bytes, or, as
    // here with nothing arriving, after the constant.
    EXPECT_EQ(port.Read(buffer, 10), 0u) << "nothing came within the constant";
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    // With a 60-second constant, only the arriving bytes can end this read.
    t.SetReadTotalConstant(60000);
    port.SetTimeouts(t);
    port.ReadAsync(buffer, 10, read);
    pty.send("xyz");
    EXPECT_EQ(port.WaitForAsync(read), 3u);

    // Only an interval: the read ends when the bytes stop coming.
    t.SetReadInterval(100);
    t.SetReadTotalMultiplier(0);
    t.SetReadTotalConstant(0);
    port.SetTimeouts(t);
    port.ReadAsync(buffer, 10, read);
    pty.send("ab");
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.WaitForAsync(read), 2u);
    // The read ends no sooner than 100 ms after the last byte.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

    // Multiplier times count plus constant.
    t.SetReadInterval(0);
    t.SetReadTotalMultiplier(20);
    t.SetReadTotalConstant(50);
    port.SetTimeouts(t);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buffer, 10), 0u);
    // The deadline is 20 × 10 + 50 = 250 ms for a read of ten.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    ReleaseAsyncRecord(read);
}

TEST_F(SerialPortTest, WriteToAPeerThatDoesNotReadEndsAtItsTimeOut)
{
    port.SetEvents({});
    port.Open();
    TComTimeouts t;
    // A total write deadline of 300 ms, whatever the size.
    t.SetWriteTotalMultiplier(0);
    t.SetWriteTotalConstant(300);
    port.SetTimeouts(t);
    // Four mebibytes to a peer that never reads, so the write must stop at its deadline with only
    // part moved.
    const QByteArray big(4 * 1024 * 1024, 'w');
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t moved = port.WriteStr(big);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_GT(moved, 0u);
    EXPECT_LT(moved, std::uint32_t(big.size()));
    EXPECT_GT(port.OutputCount(), 0u);
    // The stalled output is reported as TxFull.
    EXPECT_TRUE(port.LastErrors().Contains(ceTxFull));
    EXPECT_TRUE(port.LastErrors().Empty()) << "reading the errors clears them";
    // Clears only the output queue.
    port.ClearBuffer(false, true);
    EXPECT_EQ(port.OutputCount(), 0u);
}

TEST_F(SerialPortTest, QueueCountsAndClearBuffer)
{
    port.Open();
    pty.send("12345");
    ASSERT_TRUE(WaitFor([&] { return port.InputCount() == 5; }));
    EXPECT_EQ(port.OutputCount(), 0u);
    // Clears only the input queue; bytes arriving later are queued as usual.
    port.ClearBuffer(true, false);
    EXPECT_EQ(port.InputCount(), 0u);
    pty.send("6");
    ASSERT_TRUE(WaitFor([&] { return port.InputCount() == 1; }));
    QByteArray text;
    port.ReadStr(text, 5);
    EXPECT_EQ(text, QByteArray("6"));
}

TEST_F(SerialPortTest, InputQueueOverflowIsReported)
{
    port.SetEvents({});
    port.Buffer().SetInputSize(16);
    port.Open();
    pty.send(QByteArray(40, 'o'));
    ASSERT_TRUE(WaitFor([&] { return port.LastErrors().Contains(ceRxOver); }));
    // The queue keeps 16 of the 40 bytes, and the rest are dropped with RxOver.
    EXPECT_EQ(port.InputCount(), 16u);
}

TEST_F(SerialPortTest, TextInTheWesternWindowsCodePage)
{
    port.Open();
    // Each of the nine characters becomes one byte: é is E9, € is 80, and Ω, which has no byte,
    // becomes '?'.
    EXPECT_EQ(port.WriteStr(QStringLiteral("café €5 Ω")), 9u);
    EXPECT_EQ(pty.receive(9), QByteArray("caf\xE9 \x80"
                                         "5 ?"));
    pty.send(QByteArray("\xE9\x80\x81\xFF", 4));
    ASSERT_TRUE(WaitFor([&] { return port.InputCount() == 4; }));
    QString text;
    EXPECT_EQ(port.ReadStr(text, 10), 4u);
    // 0x81 has no character in the code page and maps to U+0081; FF maps to ÿ.
    EXPECT_EQ(text, QStringLiteral("é€\u0081ÿ"));
}

TEST_F(SerialPortTest, DiscardNullAndTransmitChar)
{
    port.SetDiscardNull(true);
    port.Open();
    pty.send(QByteArray("a\0b\0", 4));
    // The two NULs are dropped, leaving two bytes.
    ASSERT_TRUE(WaitFor([&] { return port.InputCount() == 2; }));
    port.TransmitChar('!');
    EXPECT_EQ(pty.receive(1), QByteArray("!"));
}

// ---- the other end goes away ----

double ProcessSeconds()
{
    // Measures CPU time for the whole process across all threads, so a busy-looping thread shows
    // up.
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

TEST_F(SerialPortTest, HangUpFailsThePortWithoutSpinning)
{
    // smNone, so no handler waits on the main thread while the hang-up is handled.
    port.SetSyncMethod(smNone);
    port.Open();
    TComTimeouts wait;
    // The read waits with no deadline, so only the hang-up can end it.
    wait.SetReadInterval(0);
    port.SetTimeouts(wait);
    char buffer[4];
    PAsync read = CreateAsyncRecord();
    port.ReadAsync(buffer, 4, read);
    // Counted with the port open, so it includes the event thread.
    const int threads = RunningThreads();
    pty.hangUp();
    // The pending read fails with code 3 and EIO.
    ExpectComError([&] { port.WaitForAsync(read); }, 3, EIO);
    ReleaseAsyncRecord(read);
    // The event thread leaves its loop.
    EXPECT_TRUE(WaitFor([&] { return RunningThreads() == threads - 1; }));
    // A descriptor that stays ready must not keep a thread busy.
    const double before = ProcessSeconds();
    RunFor(400ms);
    // Less than 0.2 seconds of CPU time over 0.4 seconds of waiting.
    EXPECT_LT(ProcessSeconds() - before, 0.2);
    EXPECT_TRUE(port.LastErrors().Contains(ceIO));
    // After the hang-up, each call fails with its own code and EIO.
    ExpectComError([&] { port.InputCount(); }, 10, EIO);
    ExpectComError([&] { port.WriteStr(QByteArray("x")); }, 2, EIO);
    ExpectComError([&] { port.Read(buffer, 1); }, 3, EIO);
    ExpectComError([&] { port.ClearBuffer(true, true); }, 5, EIO);
    ExpectComError([&] { port.TransmitChar('x'); }, 13, EIO);
    // Close still works on a failed port.
    port.Close();
    EXPECT_FALSE(port.Connected());
}

TEST(SerialPortClosed, CallsOnAClosedPortRaiseTheirCodes)
{
    TSerialPort port;
    char buffer[1];
    // Each call on a port that was never opened raises its own code with EBADF.
    ExpectComError([&] { port.InputCount(); }, 10, EBADF);
    ExpectComError([&] { port.Write(buffer, 1); }, 2, EBADF);
    ExpectComError([&] { port.Read(buffer, 1); }, 3, EBADF);
    ExpectComError([&] { port.SetBreak(true); }, 12, EBADF);
    ExpectComError([&] { port.AbortAllAsync(); }, 5, EBADF);
}

// ---- the code page on its own ----

TEST(Windows1252, BothWays)
{
    // Every byte value, including those with no character, must survive a round trip.
    for (int code = 0; code < 256; ++code) {
        const QByteArray byte(1, char(code));
        EXPECT_EQ(ToWindows1252(FromWindows1252(byte)), byte) << code;
    }
    // Bytes with no character map to the code point of the same value.
    for (const int undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(FromWindows1252(QByteArray(1, char(undefined))), QString(QChar(undefined)));
    EXPECT_EQ(FromWindows1252("\x80\x99\x9F"), QStringLiteral("€™Ÿ"));
    // The emoji takes two UTF-16 units but gives only one '?'.
    EXPECT_EQ(ToWindows1252(QStringLiteral("Ωx😀")), QByteArray("?x?")) << "one ? per character";
    // A lone surrogate also becomes '?'.
    EXPECT_EQ(ToWindows1252(QString(QChar(0xD800))), QByteArray("?"));
}

} // namespace
