#pragma once
// What the serial tests share: pseudo-terminal pairs, a scripted line behind the device
// interface, bounded waits that keep the main loop running, and counts of the process's
// descriptors and threads.

#include "devices/SerialPort.h"
#include "platform/SerialDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

// Runs the main loop until pred holds or the time is up; the answer is pred's last value.
template <typename Pred> bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Keeps the main loop running for a while (to see that nothing more happens).
inline void RunFor(std::chrono::milliseconds span)
{
    WaitFor([] { return false; }, span);
}

inline int CountEntries(const char* folder)
{
    return int(QDir(QString::fromLatin1(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}
inline int OpenDescriptors()
{
    return CountEntries("/proc/self/fd");
}
inline int RunningThreads()
{
    return CountEntries("/proc/self/task");
}

inline void WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (done < bytes.size() && std::chrono::steady_clock::now() < end) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(done, bytes.size()) << "the other end took only part of the bytes";
}

// Reads from fd until count bytes came or the time is up.
inline QByteArray ReadUpTo(int fd, qsizetype count, std::chrono::milliseconds limit = 5000ms)
{
    QByteArray bytes;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (bytes.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, std::min<size_t>(sizeof chunk, size_t(count - bytes.size())));
        if (n <= 0)
            break;
        bytes.append(chunk, n);
    }
    return bytes;
}

// A pseudo-terminal: the port opens the slave by its path, the test plays the device at the
// master. The test keeps a slave descriptor of its own, as a program holding the line would.
struct PtyPair {
    UniqueFd master;
    UniqueFd slave;
    QString path;

    PtyPair()
    {
        int m = -1;
        int s = -1;
        char name[128] = {};
        if (::openpty(&m, &s, name, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed: errno " << errno;
            return;
        }
        master.reset(m);
        slave.reset(s);
        path = QString::fromLocal8Bit(name);
        ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
    }

    void send(const QByteArray& bytes) const { WriteAll(master.get(), bytes); }
    QByteArray receive(qsizetype count, std::chrono::milliseconds limit = 5000ms) const
    {
        return ReadUpTo(master.get(), count, limit);
    }
    void hangUp() { master.reset(); }

    // The slave's settings as the kernel holds them.
    TermiosView settings() const
    {
        TermiosView view;
        EXPECT_EQ(ReadTermios(slave.get(), view), 0);
        return view;
    }
};

// A port that opens the pseudo-terminal's slave.
inline void PointAt(TSerialPort& port, const PtyPair& pty)
{
    port.SetDevicePathSource([path = pty.path](TPortType) { return path; });
}

// The line behind a scripted device: the test sets the modem lines and the error counters,
// and sees every line and break the port asked for. Data travel over a socket pair.
struct ScriptedLine {
    struct Call {
        int bits;
        bool on;
        bool operator==(const Call&) const = default;
    };

    UniqueFd peer;
    std::atomic<int> lines{0};
    std::mutex mutex;
    SerialErrorCounts counts;
    std::vector<Call> lineCalls;
    std::vector<bool> breaks;
    std::vector<bool> flow;
    SerialLineSettings applied;
    int appliedCount = 0;

    void bump(void (*change)(SerialErrorCounts&))
    {
        std::lock_guard lock(mutex);
        change(counts);
    }
    std::vector<Call> calls()
    {
        std::lock_guard lock(mutex);
        return lineCalls;
    }
    void forgetCalls()
    {
        std::lock_guard lock(mutex);
        lineCalls.clear();
    }
    void send(const QByteArray& bytes) const { WriteAll(peer.get(), bytes); }
    QByteArray receive(qsizetype count, std::chrono::milliseconds limit = 5000ms) const
    {
        return ReadUpTo(peer.get(), count, limit);
    }
};

class ScriptedDevice : public SerialDevice {
public:
    ScriptedDevice(UniqueFd end, std::shared_ptr<ScriptedLine> line)
        : m_end(std::move(end)), m_line(std::move(line))
    {
    }
    int descriptor() const override { return m_end.get(); }
    ssize_t readSome(void* buffer, std::size_t size) override { return ::read(m_end.get(), buffer, size); }
    ssize_t writeSome(const void* buffer, std::size_t size) override
    {
        return ::send(m_end.get(), buffer, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    int applyLine(const SerialLineSettings& settings) override
    {
        std::lock_guard lock(m_line->mutex);
        m_line->applied = settings;
        ++m_line->appliedCount;
        return 0;
    }
    int modemLines(int& bits) override
    {
        bits = m_line->lines.load();
        return 0;
    }
    int changeModemLines(int bits, bool on) override
    {
        std::lock_guard lock(m_line->mutex);
        m_line->lineCalls.push_back({bits, on});
        return 0;
    }
    int setBreak(bool on) override
    {
        std::lock_guard lock(m_line->mutex);
        m_line->breaks.push_back(on);
        return 0;
    }
    int flowOutput(bool resume) override
    {
        std::lock_guard lock(m_line->mutex);
        m_line->flow.push_back(resume);
        return 0;
    }
    int discard(bool, bool) override { return 0; }
    int drain() override { return 0; }
    int outputPending(unsigned& bytes) override
    {
        bytes = 0;
        return 0;
    }
    int errorCounts(SerialErrorCounts& counts) override
    {
        std::lock_guard lock(m_line->mutex);
        counts = m_line->counts;
        return 0;
    }

private:
    UniqueFd m_end;
    std::shared_ptr<ScriptedLine> m_line;
};

// A port whose device is a scripted line.
class ScriptedPort : public TSerialPort {
public:
    std::shared_ptr<ScriptedLine> line = std::make_shared<ScriptedLine>();

protected:
    void OpenDevice() override
    {
        int ends[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
            throw EComPort(1, errno);
        line->peer.reset(ends[1]);
        AttachDevice(std::make_unique<ScriptedDevice>(UniqueFd(ends[0]), line));
    }
};

// The main thread, where smThreadSync and smWindowSync deliver.
inline QThread* MainThread()
{
    return QCoreApplication::instance()->thread();
}
