// The terminal settings through termios2, kept apart from everything that includes <termios.h>:
// the kernel's own definitions and the C library's cannot share one translation unit.

#include "platform/SerialDevice.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>

namespace {

// toView and fromView copy view.cc.size() bytes in both directions, so equal sizes keep both
// copies inside their arrays.
static_assert(sizeof(termios2::c_cc) == sizeof(TermiosView::cc), "control characters differ in number");

struct RateCode {
    unsigned rate;
    std::uint32_t code;
};

// A rate listed here is written as its Bnnn code. Any other rate goes through BOTHER and the
// explicit speed fields.
constexpr RateCode StandardRates[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

TermiosView toView(const termios2& t)
{
    TermiosView view;
    view.iflag = t.c_iflag;
    view.oflag = t.c_oflag;
    view.cflag = t.c_cflag;
    view.lflag = t.c_lflag;
    view.line = t.c_line;
    std::memcpy(view.cc.data(), t.c_cc, view.cc.size());
    view.ispeed = t.c_ispeed;
    view.ospeed = t.c_ospeed;
    return view;
}

termios2 fromView(const TermiosView& view)
{
    // Zero-initialised so that any padding or field not copied below starts as 0 before the ioctl
    // reads it.
    termios2 t{};
    t.c_iflag = view.iflag;
    t.c_oflag = view.oflag;
    t.c_cflag = view.cflag;
    t.c_lflag = view.lflag;
    t.c_line = view.line;
    std::memcpy(t.c_cc, view.cc.data(), view.cc.size());
    t.c_ispeed = view.ispeed;
    t.c_ospeed = view.ospeed;
    return t;
}

} // namespace

unsigned char TermiosView::startChar() const
{
    return cc[VSTART];
}

unsigned char TermiosView::stopChar() const
{
    return cc[VSTOP];
}

// Edits view in place and keeps every flag it does not name, so the caller passes in the device's
// current settings. Both checks run before any change, so on EINVAL view is left untouched.
int BuildTermios(const SerialLineSettings& settings, TermiosView& view)
{
    if (settings.baudRate == 0 || settings.dataBits < 5 || settings.dataBits > 8)
        return EINVAL;
    if (settings.stopBits == SerialStopBits::OnePointFive && settings.dataBits != 5)
        return EINVAL;

    // Clearing these turns off all input translation, software flow and break handling, which
    // gives raw input.
    view.iflag &= ~std::uint32_t(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL |
                                 IUCLC | IXON | IXANY | IXOFF | IMAXBEL | IUTF8);
    view.oflag &= ~std::uint32_t(OPOST);
    view.lflag &= ~std::uint32_t(ISIG | ICANON | XCASE | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT |
                                 ECHOKE | IEXTEN | NOFLSH | TOSTOP);
    view.cflag &= ~std::uint32_t(CBAUD | (CBAUD << IBSHIFT) | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR |
                                 CRTSCTS | HUPCL);
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on.
    view.cflag |= CLOCAL | CREAD;
    // A read returns as soon as one byte is there, with no inter-byte timer.
    view.cc[VMIN] = 1;
    view.cc[VTIME] = 0;

    static constexpr std::uint32_t Sizes[] = {CS5, CS6, CS7, CS8};
    // The range check above keeps the index between 0 and 3. For example, 7 data bits selects
    // Sizes[2], which is CS7.
    view.cflag |= Sizes[settings.dataBits - 5];
    // With five data bits the second stop bit is one and a half bit times long.
    if (settings.stopBits != SerialStopBits::One)
        view.cflag |= CSTOPB;
    switch (settings.parity) {
    case SerialParity::None:
        break;
    case SerialParity::Odd:
        view.cflag |= PARENB | PARODD;
        break;
    case SerialParity::Even:
        view.cflag |= PARENB;
        break;
    // With CMSPAR the parity bit is fixed: PARODD makes it always 1 (mark), and without PARODD it
    // is always 0 (space).
    case SerialParity::Mark:
        view.cflag |= PARENB | CMSPAR | PARODD;
        break;
    case SerialParity::Space:
        view.cflag |= PARENB | CMSPAR;
        break;
    }
    // PARMRK makes the driver mark bytes with parity or framing errors in the input stream instead
    // of passing them on silently.
    if (settings.parityCheck)
        view.iflag |= INPCK | PARMRK;
    if (settings.xonXoffOut)
        view.iflag |= IXON;
    if (settings.xonXoffIn)
        view.iflag |= IXOFF;
    view.cc[VSTART] = settings.xonChar;
    view.cc[VSTOP] = settings.xoffChar;
    if (settings.hardwareFlow)
        view.cflag |= CRTSCTS;

    // For example, 115200 matches and gets B115200, while 250000 matches nothing and stays BOTHER,
    // so the driver takes the rate from ospeed.
    std::uint32_t code = BOTHER;
    for (const RateCode& entry : StandardRates)
        if (entry.rate == settings.baudRate)
            code = entry.code;
    // The input rate field stays 0, which means "as the output rate".
    view.cflag |= code;
    // applyLine reads ospeed back after writing to confirm that the driver kept this exact rate.
    view.ispeed = settings.baudRate;
    view.ospeed = settings.baudRate;
    return 0;
}

int ReadTermios(int fd, TermiosView& view)
{
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    view = toView(t);
    return 0;
}

int WriteTermios(int fd, const TermiosView& view)
{
    const termios2 t = fromView(view);
    if (::ioctl(fd, TCSETS2, &t) != 0)
        return errno;
    return 0;
}
