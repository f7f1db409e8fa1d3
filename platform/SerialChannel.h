#pragma once
// One open serial device worked by a thread of its own: it reads continuously into an input
// queue and writes from an output queue of chosen sizes, serves reads and writes with their
// deadlines, watches the lines, and collects the events and line errors a port reports.
// Every call returns 0 or an errno value; after a hang-up every call gives that failure.

#include "platform/SerialDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// A flag that threads wait for; it stays set until reset.
class ManualResetEvent {
public:
    explicit ManualResetEvent(bool signalled = false) : m_set(signalled) {}
    void set();
    void reset();
    bool isSet() const;
    void wait() const;
    // False when the time ran out first.
    bool waitFor(std::chrono::milliseconds limit) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_set;
};

// Events, as bits of a mask.
namespace SerialEvent {
enum : std::uint32_t {
    RxChar = 1,
    RxFlag = 2,
    TxEmpty = 4,
    Cts = 8,
    Dsr = 16,
    Rlsd = 32,
    Break = 64,
    Error = 128,
    Ring = 256,
    Rx80Full = 1024,
};
}

// Line errors, as bits of an error word.
namespace SerialError {
enum : std::uint32_t {
    RxOver = 1,
    Overrun = 2,
    Parity = 4,
    Frame = 8,
    Break = 16,
    TxFull = 256,
    IO = 1024,
    Mode = 32768,
};
}

// Deadlines of reads and writes in milliseconds; 0xFFFFFFFF is the "maximum" that some of the
// read rules single out.
struct SerialTimeouts {
    std::uint32_t readInterval = 0xFFFFFFFF;
    std::uint32_t readMultiplier = 0;
    std::uint32_t readConstant = 0;
    std::uint32_t writeMultiplier = 100;
    std::uint32_t writeConstant = 1000;
};

// What the input queue does with the bytes that arrive, and how RTS follows the output.
struct SerialInputRules {
    bool discardNull = false;
    unsigned char eventChar = 0;
    bool replaceMarked = false;
    unsigned char replaceChar = 0;
    // Stop reading at three quarters of the input queue and let the kernel hold the sender off.
    bool inputFlow = false;
    bool rtsToggle = false;
};

struct SerialStatus {
    bool ctsHold = false;
    bool transmitPending = false;
};

class SerialChannel;

// The outcome of one read or write. A new one counts as completed with 0 bytes.
class SerialCompletion {
public:
    SerialCompletion() = default;
    SerialCompletion(const SerialCompletion&) = delete;
    SerialCompletion& operator=(const SerialCompletion&) = delete;
    ~SerialCompletion() { cancel(); }

    bool completed() const { return m_done.isSet(); }
    void wait() const { m_done.wait(); }
    bool waitFor(std::chrono::milliseconds limit) const { return m_done.waitFor(limit); }
    // Valid once completed.
    std::uint32_t bytes() const { return m_bytes; }
    int error() const { return m_error; }
    // Ends a pending operation with ECANCELED; on return nothing touches its buffer any more.
    void cancel();

private:
    friend class SerialChannel;

    ManualResetEvent m_done{true};
    std::uint32_t m_bytes = 0;
    int m_error = 0;
    std::mutex m_ownerMutex;
    std::weak_ptr<SerialChannel> m_owner;
};

class SerialChannel : public std::enable_shared_from_this<SerialChannel> {
public:
    enum class Wait { Events, Stopped, Failed };

    // Starts the thread; nullptr with the errno value when that is impossible.
    static std::shared_ptr<SerialChannel> create(std::unique_ptr<SerialDevice> device, int& error);
    SerialChannel(const SerialChannel&) = delete;
    SerialChannel& operator=(const SerialChannel&) = delete;
    ~SerialChannel();

    // Stops the thread, cancels every operation and releases the device. Later calls give EBADF.
    void close();
    int descriptor() const;
    // The failure that ended the device's use (0 while it works).
    int failure() const;

    int applyLine(const SerialLineSettings& settings);
    void setInputRules(const SerialInputRules& rules);
    int setTimeouts(const SerialTimeouts& timeouts);
    int setQueueSizes(std::uint32_t input, std::uint32_t output);

    // Start an operation on a completed record. The buffer must stay valid until the record
    // completes; it may complete before the call returns.
    int startRead(SerialCompletion& completion, void* buffer, std::uint32_t count);
    int startWrite(SerialCompletion& completion, const void* buffer, std::uint32_t count);
    int cancelAll(bool reads, bool writes);
    // Empties the queues and the kernel's.
    int purge(bool input, bool output);
    // Sends the byte ahead of everything queued; EBUSY while the last one still waits.
    int transmit(unsigned char byte);
    int counts(std::uint32_t& input, std::uint32_t& output);
    // The errors since the last call, which are then forgotten; also after a failure.
    int takeErrors(std::uint32_t& errors);
    int status(SerialStatus& status);

    int modemLines(int& bits);
    int changeModemLines(int bits, bool on);
    int setBreak(bool on);
    int flowOutput(bool resume);

    // Only the events in the mask are collected; a new mask forgets those not yet taken.
    void setEventMask(std::uint32_t mask);
    // Blocks until events arrived (taken into mask), stop is set, or the device failed.
    Wait waitEvents(std::uint32_t& mask, const ManualResetEvent& stop);
    // Makes waitEvents look at its stop event again.
    void wakeEventWaiter();

private:
    friend class SerialCompletion;
    using Clock = std::chrono::steady_clock;

    struct PendingRead {
        SerialCompletion* completion;
        unsigned char* buffer;
        std::uint32_t count;
        std::uint32_t done;
        std::optional<Clock::time_point> deadline;
        std::uint32_t interval; // 0: not used
        bool firstByteEnds;
        Clock::time_point lastByte;
    };
    struct PendingWrite {
        SerialCompletion* completion;
        const unsigned char* buffer;
        std::uint32_t count;
        std::uint32_t done;
        std::optional<Clock::time_point> deadline;
    };

    explicit SerialChannel(std::unique_ptr<SerialDevice> device);

    void run();
    int usable() const;
    // Makes completion the record of an operation starting now (the lock held); an error code
    // when the channel cannot start one or the record is still pending.
    int claim(SerialCompletion& completion);
    void wake();
    void raise(std::uint32_t events);
    void complete(SerialCompletion& completion, std::uint32_t bytes, int error);
    void fail(int error);
    bool wantInput() const;
    std::size_t inputRoom(std::size_t chunk) const;
    void readInput(short revents);
    void take(const unsigned char* bytes, std::size_t size);
    void accept(unsigned char byte, Clock::time_point now, bool& arrived);
    void writeOutput();
    void refillOutput();
    void expire(Clock::time_point now);
    void sample(Clock::time_point now);
    void readCounts();
    void readLines(bool report);
    void checkTxEmpty(std::unique_lock<std::mutex>& lock, Clock::time_point now);
    int nextTimeout(Clock::time_point now) const;
    std::uint32_t takeFromQueue(unsigned char* buffer, std::uint32_t count);
    void cancelOne(SerialCompletion& completion);

    mutable std::mutex m_mutex;
    std::condition_variable m_eventsChanged;
    std::unique_ptr<SerialDevice> m_device;
    UniqueFd m_wake;
    std::thread m_thread;
    bool m_stopping = false;
    int m_failure = 0;

    SerialTimeouts m_timeouts;
    SerialInputRules m_rules;
    bool m_marked = false;
    bool m_hardwareFlow = false;
    std::uint32_t m_inputSize = 1024;
    std::uint32_t m_outputSize = 1024;
    std::deque<unsigned char> m_input;
    std::deque<unsigned char> m_output;
    std::optional<unsigned char> m_priority;
    int m_markState = 0;
    std::list<PendingRead> m_reads;
    std::list<PendingWrite> m_writes;

    std::uint32_t m_eventMask = 0;
    std::uint32_t m_pendingEvents = 0;
    std::uint32_t m_errors = 0;
    bool m_linesAvailable = true;
    int m_lines = 0;
    bool m_countsAvailable = true;
    SerialErrorCounts m_counts;
    std::optional<Clock::time_point> m_nextSample;
    bool m_txEmptyPending = false;
    bool m_rtsRaised = false;
};
