#pragma once
// The device behind a serial port: a terminal taken for one port alone, or anything else that
// answers the same few calls (the tests put a scripted line behind them). Every call returns 0
// or the errno value of the failure.

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>

// Owns one file descriptor and closes it exactly once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

enum class SerialStopBits { One, OnePointFive, Two };
enum class SerialParity { None, Odd, Even, Mark, Space };

// What the line itself is told; everything else the port does happens in SerialChannel.
struct SerialLineSettings {
    unsigned baudRate = 9600;
    int dataBits = 8;
    SerialStopBits stopBits = SerialStopBits::One;
    SerialParity parity = SerialParity::None;
    bool parityCheck = false; // INPCK, with PARMRK so that the marked bytes can be replaced
    bool xonXoffOut = false;
    bool xonXoffIn = false;
    unsigned char xonChar = 17;
    unsigned char xoffChar = 19;
    bool hardwareFlow = false; // CRTSCTS: both directions, the kernel cannot split them
};

// A copy of the kernel's terminal settings with arbitrary rates (termios2).
struct TermiosView {
    std::uint32_t iflag = 0;
    std::uint32_t oflag = 0;
    std::uint32_t cflag = 0;
    std::uint32_t lflag = 0;
    unsigned char line = 0;
    std::array<unsigned char, 19> cc{};
    std::uint32_t ispeed = 0;
    std::uint32_t ospeed = 0;

    unsigned char startChar() const;
    unsigned char stopChar() const;
};

// Raw mode with CLOCAL and CREAD on and HUPCL off, plus the settings. EINVAL for a rate of 0,
// data bits outside 5 to 8, or one and a half stop bits with other than 5 data bits.
int BuildTermios(const SerialLineSettings& settings, TermiosView& view);
int ReadTermios(int fd, TermiosView& view);
int WriteTermios(int fd, const TermiosView& view);

// Counters of line events kept by the driver (TIOCGICOUNT).
struct SerialErrorCounts {
    std::uint32_t frame = 0;
    std::uint32_t parity = 0;
    std::uint32_t overrun = 0;
    std::uint32_t brk = 0;
    std::uint32_t bufferOverrun = 0;
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Polled for input, output and hang-up; non-blocking.
    virtual int descriptor() const = 0;
    // As read(2) and write(2): the bytes moved, or -1 with errno set.
    virtual ssize_t readSome(void* buffer, std::size_t size) = 0;
    virtual ssize_t writeSome(const void* buffer, std::size_t size) = 0;

    virtual int applyLine(const SerialLineSettings& settings) = 0;
    // TIOCM_* bits.
    virtual int modemLines(int& bits) = 0;
    virtual int changeModemLines(int bits, bool on) = 0;
    virtual int setBreak(bool on) = 0;
    // Resume (true) or suspend (false) output, as if XON or XOFF had arrived.
    virtual int flowOutput(bool resume) = 0;
    virtual int discard(bool input, bool output) = 0;
    // Waits until the kernel has sent everything; called only once its queue reads empty.
    virtual int drain() = 0;
    virtual int outputPending(unsigned& bytes) = 0;
    virtual int errorCounts(SerialErrorCounts& counts) = 0;
};

// A terminal device: opened O_RDWR | O_NOCTTY | O_NONBLOCK and held exclusively (TIOCEXCL,
// and an exclusive flock because TIOCEXCL does not stop root).
class TerminalDevice : public SerialDevice {
public:
    static int open(const QString& path, std::unique_ptr<SerialDevice>& device);
    ~TerminalDevice() override;

    int descriptor() const override { return m_fd.get(); }
    ssize_t readSome(void* buffer, std::size_t size) override;
    ssize_t writeSome(const void* buffer, std::size_t size) override;
    int applyLine(const SerialLineSettings& settings) override;
    int modemLines(int& bits) override;
    int changeModemLines(int bits, bool on) override;
    int setBreak(bool on) override;
    int flowOutput(bool resume) override;
    int discard(bool input, bool output) override;
    int drain() override;
    int outputPending(unsigned& bytes) override;
    int errorCounts(SerialErrorCounts& counts) override;

protected:
    explicit TerminalDevice(UniqueFd fd) : m_fd(std::move(fd)) {}

private:
    UniqueFd m_fd;
};
