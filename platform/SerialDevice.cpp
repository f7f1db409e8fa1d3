/*
 * Implements the terminal-backed device and the owner of its descriptor. Opening checks that the
 * path is a terminal and then claims it twice, with an exclusive flock and with TIOCEXCL, and any
 * early return closes the descriptor through UniqueFd. Every other call maps onto one system call
 * or ioctl and returns 0 or errno. applyLine reads the current termios2 settings, edits them,
 * writes them back, and then reads them once more to reject a rate the driver changed.
 */
#include "platform/SerialDevice.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Takes over other's descriptor and closes the one held before. A self-move leaves the descriptor
// as it was.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// With no argument this only closes. A negative value is never passed to close.
void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

namespace {

// Turns a 0 or -1 system call result into 0 or errno. It has to run straight after the call,
// before anything else can change errno.
int result(int rc)
{
    return rc == 0 ? 0 : errno;
}

} // namespace

int TerminalDevice::open(const QString& path, std::unique_ptr<SerialDevice>& device)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK lets reads and writes return at once instead of blocking. O_NOCTTY keeps the port
    // from becoming the process's controlling terminal.
    UniqueFd fd(::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return errno;
    // Anything but a terminal (a file, a pipe) would swallow what the port writes.
    if (!::isatty(fd.get()))
        return ENOTTY;
    // LOCK_NB makes a second opener fail at once instead of waiting for the lock.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return errno;
    if (::ioctl(fd.get(), TIOCEXCL) != 0)
        return errno;
    device.reset(new TerminalDevice(std::move(fd)));
    return 0;
}

TerminalDevice::~TerminalDevice()
{
    // Exclusive use belongs to the terminal, not to this descriptor: hand it back.
    if (m_fd.valid())
        ::ioctl(m_fd.get(), TIOCNXCL);
}

ssize_t TerminalDevice::readSome(void* buffer, std::size_t size)
{
    return ::read(m_fd.get(), buffer, size);
}

ssize_t TerminalDevice::writeSome(const void* buffer, std::size_t size)
{
    return ::write(m_fd.get(), buffer, size);
}

int TerminalDevice::applyLine(const SerialLineSettings& settings)
{
    TermiosView view;
    if (const int error = ReadTermios(m_fd.get(), view))
        return error;
    if (const int error = BuildTermios(settings, view))
        return error;
    if (const int error = WriteTermios(m_fd.get(), view))
        return error;
    // The driver may round a rate it cannot make; a port at another rate than asked is useless.
    TermiosView back;
    if (const int error = ReadTermios(m_fd.get(), back))
        return error;
    // Only the output rate is compared, because BuildTermios writes the same rate to both fields.
    if (back.ospeed != settings.baudRate)
        return EINVAL;
    return 0;
}

int TerminalDevice::modemLines(int& bits)
{
    return result(::ioctl(m_fd.get(), TIOCMGET, &bits));
}

int TerminalDevice::changeModemLines(int bits, bool on)
{
    return result(::ioctl(m_fd.get(), on ? TIOCMBIS : TIOCMBIC, &bits));
}

int TerminalDevice::setBreak(bool on)
{
    return result(::ioctl(m_fd.get(), on ? TIOCSBRK : TIOCCBRK));
}

int TerminalDevice::flowOutput(bool resume)
{
    return result(::tcflow(m_fd.get(), resume ? TCOON : TCOOFF));
}

int TerminalDevice::discard(bool input, bool output)
{
    if (!input && !output)
        return 0;
    // Both flags give TCIOFLUSH, input alone gives TCIFLUSH and output alone gives TCOFLUSH.
    // Neither flag returns 0 without a call.
    return result(::tcflush(m_fd.get(), input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH));
}

int TerminalDevice::drain()
{
    return result(::tcdrain(m_fd.get()));
}

int TerminalDevice::outputPending(unsigned& bytes)
{
    int count = 0;
    if (::ioctl(m_fd.get(), TIOCOUTQ, &count) != 0)
        return errno;
    // A negative count from the driver is reported as 0.
    bytes = count > 0 ? unsigned(count) : 0;
    return 0;
}

int TerminalDevice::errorCounts(SerialErrorCounts& counts)
{
    serial_icounter_struct icount{};
    if (::ioctl(m_fd.get(), TIOCGICOUNT, &icount) != 0)
        return errno;
    // Each kernel counter is narrowed to 32 bits.
    counts.frame = std::uint32_t(icount.frame);
    counts.parity = std::uint32_t(icount.parity);
    counts.overrun = std::uint32_t(icount.overrun);
    counts.brk = std::uint32_t(icount.brk);
    counts.bufferOverrun = std::uint32_t(icount.buf_overrun);
    return 0;
}
