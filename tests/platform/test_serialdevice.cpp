// The serial device layer on its own: terminal settings as built for the line, exclusive use
// of a terminal, and the refusals of what is no terminal at all.

#include "platform/SerialChannel.h"
#include "platform/SerialDevice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Opens a pseudo-terminal pair whose slave path stands in for a serial port, with both ends owned
// by UniqueFd. If openpty fails the test is marked failed, but construction goes on with -1
// descriptors and an empty path.
struct Pty {
    UniqueFd master;
    UniqueFd slave;
    QString path;
    Pty()
    {
        int m = -1;
        int s = -1;
        char name[128] = {};
        if (::openpty(&m, &s, name, nullptr, nullptr) != 0)
            ADD_FAILURE() << "openpty failed";
        master.reset(m);
        slave.reset(s);
        path = QString::fromLocal8Bit(name);
    }
};

TEST(SerialTermios, BuiltForTheLine)
{
    // The masks pick the flag bits a case checks; any bit outside its mask is not checked for that
    // case.
    struct Case {
        const char* name;
        SerialLineSettings settings;
        std::uint32_t cflagMask;
        std::uint32_t cflag;
        std::uint32_t iflagMask;
        std::uint32_t iflag;
    };
    auto with = [](auto change) {
        SerialLineSettings s;
        change(s);
        return s;
    };
    // Default settings must give 8 data bits, no parity, one stop bit and no flow control. HUPCL
    // and ICRNL, set beforehand in the view, must be cleared.
    const Case cases[] = {
        {"8N1",
         {},
         CSIZE | CSTOPB | PARENB | CRTSCTS | HUPCL | CLOCAL | CREAD,
         CS8 | CLOCAL | CREAD,
         IXON | IXOFF | INPCK | PARMRK | ICRNL,
         0},
        {"7E2", with([](SerialLineSettings& s) {
             s.dataBits = 7;
             s.parity = SerialParity::Even;
             s.stopBits = SerialStopBits::Two;
         }),
         CSIZE | CSTOPB | PARENB | PARODD, CS7 | CSTOPB | PARENB, 0, 0},
        {"5 bits, 1.5 stop", with([](SerialLineSettings& s) {
             // One and a half stop bits are set as CSTOPB with five data bits. Refusals shows the
             // same stop bits with the default data bits return EINVAL.
             s.dataBits = 5;
             s.stopBits = SerialStopBits::OnePointFive;
         }),
         CSIZE | CSTOPB, CS5 | CSTOPB, 0, 0},
        {"checked", with([](SerialLineSettings& s) { s.parityCheck = true; }), 0, 0, INPCK | PARMRK,
         INPCK | PARMRK},
        {"flow", with([](SerialLineSettings& s) {
             s.xonXoffIn = true;
             s.xonXoffOut = true;
             s.hardwareFlow = true;
         }),
         CRTSCTS, CRTSCTS, IXON | IXOFF, IXON | IXOFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each view starts with HUPCL, ICRNL, ICANON and ECHO set. The checks therefore prove that
        // BuildTermios clears these bits rather than merely leaving them unset.
        TermiosView view;
        view.cflag = HUPCL;
        view.iflag = ICRNL;
        view.lflag = ICANON | ECHO;
        ASSERT_EQ(BuildTermios(c.settings, view), 0);
        EXPECT_EQ(view.cflag & c.cflagMask, c.cflag);
        EXPECT_EQ(view.iflag & c.iflagMask, c.iflag);
        EXPECT_EQ(view.lflag & (ICANON | ECHO), 0u);
        // ospeed is compared with the rate in bits per second itself.
        EXPECT_EQ(view.ospeed, c.settings.baudRate);
    }
}

TEST(SerialTermios, Refusals)
{
    SerialLineSettings s;
    TermiosView view;
    s.stopBits = SerialStopBits::OnePointFive;
    EXPECT_EQ(BuildTermios(s, view), EINVAL);
    // s = {} restores the defaults, so each refusal comes from one changed field alone.
    s = {};
    s.dataBits = 9;
    EXPECT_EQ(BuildTermios(s, view), EINVAL);
    s = {};
    s.baudRate = 0;
    EXPECT_EQ(BuildTermios(s, view), EINVAL);
}

TEST(SerialTermios, OddRatesReachTheKernel)
{
    Pty pty;
    // 14400 and 56000 are rates termios has no standard speed constant for; 9600 is an ordinary
    // one. Each device is released at the end of its iteration, which lets the next open succeed
    // on the exclusively held terminal.
    for (const unsigned rate : {14400u, 56000u, 9600u}) {
        std::unique_ptr<SerialDevice> device;
        ASSERT_EQ(TerminalDevice::open(pty.path, device), 0);
        SerialLineSettings s;
        s.baudRate = rate;
        EXPECT_EQ(device->applyLine(s), 0);
        TermiosView view;
        // The settings are read back through the slave descriptor, showing that the rate reached
        // the kernel and was not only stored in the device object.
        ASSERT_EQ(ReadTermios(pty.slave.get(), view), 0);
        EXPECT_EQ(view.ospeed, rate);
    }
}

TEST(TerminalDevice, HeldForOneUserAtATime)
{
    Pty pty;
    std::unique_ptr<SerialDevice> first;
    ASSERT_EQ(TerminalDevice::open(pty.path, first), 0);
    std::unique_ptr<SerialDevice> second;
    // A second open is refused with EWOULDBLOCK and leaves the pointer empty; releasing the first
    // device allows a new open.
    EXPECT_EQ(TerminalDevice::open(pty.path, second), EWOULDBLOCK);
    EXPECT_FALSE(second);
    first.reset();
    EXPECT_EQ(TerminalDevice::open(pty.path, second), 0);
}

TEST(TerminalDevice, NoTerminalNoDevice)
{
    std::unique_ptr<SerialDevice> device;
    // /dev/null opens but is no terminal, so the result is ENOTTY, while a missing path gives
    // ENOENT. Neither fills the pointer.
    EXPECT_EQ(TerminalDevice::open(QStringLiteral("/dev/null"), device), ENOTTY);
    EXPECT_EQ(TerminalDevice::open(QStringLiteral("/nonexistent/ttyS0"), device), ENOENT);
    EXPECT_FALSE(device);
}

TEST(SerialChannel, ClosedChannelRefusesEverything)
{
    Pty pty;
    std::unique_ptr<SerialDevice> device;
    ASSERT_EQ(TerminalDevice::open(pty.path, device), 0);
    int error = -1;
    std::shared_ptr<SerialChannel> channel = SerialChannel::create(std::move(device), error);
    ASSERT_TRUE(channel);
    SerialCompletion read;
    char buffer[4];
    SerialTimeouts wait;
    wait.readInterval = 0;
    ASSERT_EQ(channel->setTimeouts(wait), 0);
    // Nothing is written to the master, so the read started with readInterval 0 is still pending
    // when close is called.
    ASSERT_EQ(channel->startRead(read, buffer, 4), 0);
    EXPECT_FALSE(read.completed());
    channel->close();
    ASSERT_TRUE(read.completed()) << "closing cancels what was pending";
    EXPECT_EQ(read.error(), ECANCELED);
    // After close, every call returns EBADF and the descriptor reads as -1.
    EXPECT_EQ(channel->startRead(read, buffer, 4), EBADF);
    std::uint32_t in = 0;
    std::uint32_t out = 0;
    EXPECT_EQ(channel->counts(in, out), EBADF);
    EXPECT_EQ(channel->descriptor(), -1);
}

TEST(UniqueFd, ClosesOnce)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        UniqueFd a(ends[0]);
        // Moving leaves the source invalid, so only b closes the descriptor. F_GETFD failing after
        // the block shows it was closed; the write end is closed by hand.
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), ends[0]);
    }
    EXPECT_EQ(::fcntl(ends[0], F_GETFD), -1);
    ::close(ends[1]);
}

} // namespace
