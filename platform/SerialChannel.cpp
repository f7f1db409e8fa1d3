/*
 * Runs a serial device behind a worker thread, started by create(), that polls the device and an
 * eventfd; callers queue reads and writes whose completions are signalled when they finish, and
 * wait for line and error events. All shared state is guarded by m_mutex. Public methods change it
 * under the lock and then call wake(), so that poll returns and run() works out again what to
 * watch and how long to sleep. Modem lines and error counters are sampled every 10 ms while the
 * event mask needs them. A device failure completes all pending work with its error, and close()
 * stops the thread, cancels the rest and releases the device.
 */
#include "platform/SerialChannel.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <system_error>
#include <unistd.h>

namespace {

// All-ones value that startRead() looks for in the read timeout fields to pick its two special
// modes.
constexpr std::uint32_t Maximum = 0xFFFFFFFF;
// Period for sampling modem lines and counters, and for checking whether the kernel's output queue
// has emptied.
constexpr std::chrono::milliseconds SampleEvery(10);
// Events that can only be seen by reading the modem lines; CountEvents below need the driver's
// error counters.
constexpr std::uint32_t LineEvents =
    SerialEvent::Cts | SerialEvent::Dsr | SerialEvent::Rlsd | SerialEvent::Ring;
constexpr std::uint32_t CountEvents = SerialEvent::Break | SerialEvent::Error;

// A device without modem lines or counters says so with one of these.
bool unsupported(int error)
{
    // Either error makes readLines() or readCounts() stop trying for the rest of the channel's
    // life.
    return error == ENOTTY || error == EINVAL;
}

// Measured on the steady clock, so wall-clock changes never move a deadline; returned as an
// optional so it can be assigned straight to a deadline field.
std::optional<std::chrono::steady_clock::time_point> deadlineAfter(std::uint64_t milliseconds)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

} // namespace

// Notifies after releasing the mutex, so woken waiters do not at once block on it. The flag stays
// set until reset().
void ManualResetEvent::set()
{
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    m_changed.notify_all();
}

// Does not notify: waiters only ever wake for a set.
void ManualResetEvent::reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool ManualResetEvent::isSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

// The predicate makes a set that happened before the wait return at once, and absorbs spurious
// wakeups.
void ManualResetEvent::wait() const
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_set; });
}

// True when set within the limit, false on timeout.
bool ManualResetEvent::waitFor(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] { return m_set; });
}

// The owner is copied under m_ownerMutex, but cancelOne() is called after it is released. claim()
// takes m_ownerMutex while holding the channel mutex, so holding both here in the other order
// could deadlock. A channel that is already gone leaves nothing to cancel.
void SerialCompletion::cancel()
{
    std::shared_ptr<SerialChannel> owner;
    {
        std::lock_guard lock(m_ownerMutex);
        owner = m_owner.lock();
    }
    if (owner)
        owner->cancelOne(*this);
}

// readLines(false) and readCounts() record the present modem lines and counters as a baseline, so
// the first sample does not report every line as changed. m_errors is then cleared so that counts
// from before opening are not reported. The thread gets a raw pointer; close(), called by the
// destructor, joins it before any member is destroyed.
std::shared_ptr<SerialChannel> SerialChannel::create(std::unique_ptr<SerialDevice> device, int& error)
{
    std::shared_ptr<SerialChannel> channel(new SerialChannel(std::move(device)));
    channel->m_wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!channel->m_wake.valid()) {
        error = errno;
        return nullptr;
    }
    channel->readLines(false);
    channel->readCounts();
    channel->m_errors = 0;
    try {
        channel->m_thread = std::thread([raw = channel.get()] { raw->run(); });
    } catch (const std::system_error& e) {
        error = e.code().value();
        return nullptr;
    }
    error = 0;
    return channel;
}

SerialChannel::SerialChannel(std::unique_ptr<SerialDevice> device) : m_device(std::move(device)) {}

SerialChannel::~SerialChannel()
{
    close();
}

// A second call finds m_device empty and returns. The join happens outside the lock because run()
// needs it to leave its loop. Notifying m_eventsChanged at the end lets waitEvents() see usable()
// report EBADF and return Failed.
void SerialChannel::close()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_device)
            return;
        m_stopping = true;
    }
    wake();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    while (!m_reads.empty())
        complete(*m_reads.front().completion, m_reads.front().done, ECANCELED);
    while (!m_writes.empty())
        complete(*m_writes.front().completion, m_writes.front().done, ECANCELED);
    m_device.reset();
    m_wake.reset();
    m_input.clear();
    m_output.clear();
    m_eventsChanged.notify_all();
}

int SerialChannel::descriptor() const
{
    std::lock_guard lock(m_mutex);
    return m_device ? m_device->descriptor() : -1;
}

int SerialChannel::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

// Needs m_mutex held; 0 while usable, EBADF after close(), otherwise the first failure's error.
int SerialChannel::usable() const
{
    if (!m_device)
        return EBADF;
    return m_failure;
}

// Adds one to the eventfd counter so poll in run() sees POLLIN. The fd is non-blocking, so this
// never blocks. This takes m_mutex itself, which is why callers call it only after their own
// locked block.
void SerialChannel::wake()
{
    std::lock_guard lock(m_mutex);
    if (m_wake.valid()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake.get(), &one, sizeof one);
    }
}

// Remembered only after the device accepts the settings: parityCheck makes take() decode the
// driver's marked bytes, and hardwareFlow is used by status().
int SerialChannel::applyLine(const SerialLineSettings& settings)
{
    std::lock_guard lock(m_mutex);
    if (const int error = usable())
        return error;
    if (const int error = m_device->applyLine(settings))
        return error;
    m_marked = settings.parityCheck;
    m_hardwareFlow = settings.hardwareFlow;
    return 0;
}

// No wake-up is needed for correctness of the rules themselves, but inputRoom() depends on
// inputFlow, so run() must recompute whether to poll for input.
void SerialChannel::setInputRules(const SerialInputRules& rules)
{
    {
        std::lock_guard lock(m_mutex);
        m_rules = rules;
    }
    wake();
}

// Only reads and writes started later are affected, since deadlines are worked out in startRead()
// and startWrite().
int SerialChannel::setTimeouts(const SerialTimeouts& timeouts)
{
    std::lock_guard lock(m_mutex);
    if (const int error = usable())
        return error;
    m_timeouts = timeouts;
    return 0;
}

// Bytes already queued beyond a smaller size are kept; accept() and refillOutput() just stop
// adding until the queues drop below it.
int SerialChannel::setQueueSizes(std::uint32_t input, std::uint32_t output)
{
    {
        std::lock_guard lock(m_mutex);
        if (const int error = usable())
            return error;
        m_inputSize = input;
        m_outputSize = output;
    }
    wake();
    return 0;
}

// For example, count 10 with 4 bytes queued copies 4 and leaves the queue empty.
std::uint32_t SerialChannel::takeFromQueue(unsigned char* buffer, std::uint32_t count)
{
    const std::uint32_t n = std::uint32_t(std::min<std::size_t>(count, m_input.size()));
    std::copy_n(m_input.begin(), n, buffer);
    m_input.erase(m_input.begin(), m_input.begin() + n);
    return n;
}

// Needs m_mutex held. A completion still in progress gives EBUSY. The done event is reset so
// waiters block until this operation finishes, and the owner is set so SerialCompletion::cancel()
// reaches this channel.
int SerialChannel::claim(SerialCompletion& completion)
{
    if (const int error = usable())
        return error;
    if (!completion.completed())
        return EBUSY;
    completion.m_done.reset();
    completion.m_bytes = 0;
    completion.m_error = 0;
    std::lock_guard ownerLock(completion.m_ownerMutex);
    completion.m_owner = weak_from_this();
    return 0;
}

// Three timeout modes. With interval at Maximum and multiplier and constant at 0, the read returns
// whatever is queued, even nothing. With interval and multiplier at Maximum and a constant
// strictly between 0 and Maximum, it ends as soon as any byte is present, or after the constant.
// Otherwise it ends when full, after multiplier times count plus constant (multiplier 2, constant
// 100, count 50 gives 200 ms), or after a gap longer than the interval. The buffer must stay valid
// until completion, since the worker thread writes into it.
int SerialChannel::startRead(SerialCompletion& completion, void* buffer, std::uint32_t count)
{
    {
        std::lock_guard lock(m_mutex);
        if (const int error = claim(completion))
            return error;
        auto* bytes = static_cast<unsigned char*>(buffer);
        const SerialTimeouts& t = m_timeouts;
        const bool atOnce = t.readInterval == Maximum && t.readMultiplier == 0 && t.readConstant == 0;
        const bool firstByteEnds = t.readInterval == Maximum && t.readMultiplier == Maximum &&
                                   t.readConstant != 0 && t.readConstant != Maximum;
        // The queue is only drained when no earlier read is waiting, so bytes reach reads in
        // arrival order.
        const std::uint32_t done = m_reads.empty() ? takeFromQueue(bytes, count) : 0;
        if (atOnce || done == count || (firstByteEnds && done > 0)) {
            complete(completion, done, 0);
        } else {
            PendingRead read{&completion, bytes, count, done, std::nullopt, 0, firstByteEnds, Clock::now()};
            if (firstByteEnds) {
                read.deadline = deadlineAfter(t.readConstant);
            } else {
                if (t.readMultiplier != 0 || t.readConstant != 0)
                    read.deadline = deadlineAfter(std::uint64_t(t.readMultiplier) * count + t.readConstant);
                read.interval = t.readInterval;
            }
            m_reads.push_back(read);
        }
    }
    // Taking bytes may have made room for a reader held back by flow control.
    wake();
    return 0;
}

// The write completes once all its bytes have been copied into the output queue, not when they
// leave the wire. A count of 0 completes at once inside refillOutput(). The caller's buffer must
// stay valid until then.
int SerialChannel::startWrite(SerialCompletion& completion, const void* buffer, std::uint32_t count)
{
    {
        std::lock_guard lock(m_mutex);
        if (const int error = claim(completion))
            return error;
        PendingWrite write{&completion, static_cast<const unsigned char*>(buffer), count, 0, std::nullopt};
        if (m_timeouts.writeMultiplier != 0 || m_timeouts.writeConstant != 0)
            write.deadline =
                deadlineAfter(std::uint64_t(m_timeouts.writeMultiplier) * count + m_timeouts.writeConstant);
        m_writes.push_back(write);
        refillOutput();
    }
    wake();
    return 0;
}

// The result keeps the bytes done so far; a completion found in neither list has already finished
// and is left alone.
void SerialChannel::cancelOne(SerialCompletion& completion)
{
    std::lock_guard lock(m_mutex);
    for (const PendingRead& read : m_reads)
        if (read.completion == &completion) {
            complete(completion, read.done, ECANCELED);
            return;
        }
    for (const PendingWrite& write : m_writes)
        if (write.completion == &completion) {
            complete(completion, write.done, ECANCELED);
            return;
        }
}

// Cancels even on a closed or failed channel, then reports that state through the return value.
int SerialChannel::cancelAll(bool reads, bool writes)
{
    std::lock_guard lock(m_mutex);
    while (reads && !m_reads.empty())
        complete(*m_reads.front().completion, m_reads.front().done, ECANCELED);
    while (writes && !m_writes.empty())
        complete(*m_writes.front().completion, m_writes.front().done, ECANCELED);
    return usable();
}

// Clearing input also resets the marked-byte decoder, so half a sequence is not joined to later
// bytes. After clearing output, refillOutput() pulls in what pending writes still hold.
int SerialChannel::purge(bool input, bool output)
{
    std::lock_guard lock(m_mutex);
    if (const int error = usable())
        return error;
    if (input) {
        m_input.clear();
        m_markState = 0;
    }
    if (output)
        m_output.clear();
    const int error = m_device->discard(input, output);
    if (output)
        refillOutput();
    return error;
}

// One byte that writeOutput() sends ahead of the output queue; a second one while the first is
// still pending gives EBUSY.
int SerialChannel::transmit(unsigned char byte)
{
    {
        std::lock_guard lock(m_mutex);
        if (const int error = usable())
            return error;
        if (m_priority)
            return EBUSY;
        m_priority = byte;
    }
    wake();
    return 0;
}

// Output counts the queue, the priority byte and the kernel's pending output, for example 100 + 1
// + 20 = 121. A device that cannot report the kernel's part leaves it out instead of failing.
int SerialChannel::counts(std::uint32_t& input, std::uint32_t& output)
{
    std::lock_guard lock(m_mutex);
    if (const int error = usable())
        return error;
    unsigned kernel = 0;
    const int error = m_device->outputPending(kernel);
    if (error && !unsupported(error))
        return error;
    input = std::uint32_t(m_input.size());
    output = std::uint32_t(m_output.size() + (m_priority ? 1 : 0) + (error ? 0 : kernel));
    return 0;
}

// Unlike the other calls this works after a failure. Counters are read fresh first so changes
// since the last sample are included, and the bits are cleared once taken.
int SerialChannel::takeErrors(std::uint32_t& errors)
{
    std::lock_guard lock(m_mutex);
    if (!m_device)
        return EBADF;
    // After a failure this is how its caller learns that it was an I/O error.
    if (!m_failure)
        readCounts();
    errors = m_errors;
    m_errors = 0;
    return 0;
}

// ctsHold is only looked at with hardware flow and queued output, the one case where a low CTS
// holds bytes back.
int SerialChannel::status(SerialStatus& status)
{
    std::lock_guard lock(m_mutex);
    if (const int error = usable())
        return error;
    status.transmitPending = m_priority.has_value();
    status.ctsHold = false;
    if (m_hardwareFlow && !m_output.empty()) {
        int bits = 0;
        if (m_device->modemLines(bits) == 0)
            status.ctsHold = !(bits & TIOCM_CTS);
    }
    return 0;
}

int SerialChannel::modemLines(int& bits)
{
    std::lock_guard lock(m_mutex);
    if (const int error = usable())
        return error;
    return m_device->modemLines(bits);
}

int SerialChannel::changeModemLines(int bits, bool on)
{
    std::lock_guard lock(m_mutex);
    if (const int error = usable())
        return error;
    return m_device->changeModemLines(bits, on);
}

int SerialChannel::setBreak(bool on)
{
    std::lock_guard lock(m_mutex);
    if (const int error = usable())
        return error;
    return m_device->setBreak(on);
}

int SerialChannel::flowOutput(bool resume)
{
    std::lock_guard lock(m_mutex);
    if (const int error = usable())
        return error;
    return m_device->flowOutput(resume);
}

// Pending events are dropped and lines re-read without reporting, so changes from before the new
// mask are not reported. Clearing m_nextSample makes run() sample at once.
void SerialChannel::setEventMask(std::uint32_t mask)
{
    {
        std::lock_guard lock(m_mutex);
        m_eventMask = mask;
        m_pendingEvents = 0;
        if (m_device && !m_failure)
            readLines(false);
        m_nextSample.reset();
    }
    wake();
}

// Checks stop first, so a stop wins over pending events, which are kept for the next call. stop is
// not tied to m_eventsChanged; whoever sets it must also call wakeEventWaiter().
SerialChannel::Wait SerialChannel::waitEvents(std::uint32_t& mask, const ManualResetEvent& stop)
{
    std::unique_lock lock(m_mutex);
    m_eventsChanged.wait(lock, [&] { return stop.isSet() || m_pendingEvents != 0 || usable() != 0; });
    if (stop.isSet())
        return Wait::Stopped;
    if (m_pendingEvents != 0) {
        mask = m_pendingEvents;
        m_pendingEvents = 0;
        return Wait::Events;
    }
    return Wait::Failed;
}

// Notifying under the lock means a waiter that is between checking its predicate and sleeping
// cannot miss it.
void SerialChannel::wakeEventWaiter()
{
    std::lock_guard lock(m_mutex);
    m_eventsChanged.notify_all();
}

// Needs m_mutex held. Events outside the mask are dropped; the others accumulate until
// waitEvents() takes them.
void SerialChannel::raise(std::uint32_t events)
{
    events &= m_eventMask;
    if (events == 0)
        return;
    m_pendingEvents |= events;
    m_eventsChanged.notify_all();
}

// Removes the operation from whichever list holds it, then records the result and sets the done
// event last, so a waiter that wakes sees the final bytes and error.
void SerialChannel::complete(SerialCompletion& completion, std::uint32_t bytes, int error)
{
    m_reads.remove_if([&](const PendingRead& read) { return read.completion == &completion; });
    m_writes.remove_if([&](const PendingWrite& write) { return write.completion == &completion; });
    completion.m_bytes = bytes;
    completion.m_error = error;
    completion.m_done.set();
}

// Only the first failure is kept, with 0 turned into EIO; the IO bit lets takeErrors() report it.
// From then on run() polls only the eventfd.
void SerialChannel::fail(int error)
{
    if (m_failure)
        return;
    m_failure = error ? error : EIO;
    m_errors |= SerialError::IO;
    while (!m_reads.empty())
        complete(*m_reads.front().completion, m_reads.front().done, m_failure);
    while (!m_writes.empty())
        complete(*m_writes.front().completion, m_writes.front().done, m_failure);
    m_txEmptyPending = false;
    m_nextSample.reset();
    m_eventsChanged.notify_all();
}

// ---- the device's own thread ----

void SerialChannel::run()
{
    // The thread holds m_mutex except while in poll or drain. Each turn expires timed-out
    // operations, samples lines and counters, and checks for an empty transmitter. It then sleeps
    // until the device is ready, a wake-up arrives or the next deadline. After a failure it waits
    // on the eventfd alone, with no timeout, until close().
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const Clock::time_point now = Clock::now();
        if (!m_failure) {
            expire(now);
            sample(now);
            checkTxEmpty(lock, now);
            // checkTxEmpty() may release the lock to drain, and close() can set m_stopping
            // meanwhile.
            if (m_stopping)
                break;
        }
        pollfd fds[2] = {{m_wake.get(), POLLIN, 0}, {-1, 0, 0}};
        nfds_t count = 1;
        if (!m_failure) {
            short events = 0;
            if (wantInput())
                events |= POLLIN;
            if (!m_output.empty() || m_priority)
                events |= POLLOUT;
            // Hang-up and errors are reported even when nothing is asked for.
            fds[1] = {m_device->descriptor(), events, 0};
            count = 2;
        }
        // Computed after the checks above, which may have completed operations or moved the next
        // sample.
        const int timeout = m_failure ? -1 : nextTimeout(Clock::now());
        lock.unlock();
        const int ready = ::poll(fds, count, timeout);
        // Saved before relocking, which could change errno.
        const int pollError = errno;
        lock.lock();
        if (ready < 0) {
            if (pollError != EINTR)
                fail(pollError);
            continue;
        }
        // One read returns the counter and resets it to zero, so the next poll blocks again
        // however many wake() calls came in.
        if (fds[0].revents & POLLIN) {
            std::uint64_t value = 0;
            [[maybe_unused]] const ssize_t got = ::read(m_wake.get(), &value, sizeof value);
        }
        if (count < 2 || m_failure)
            continue;
        const short revents = fds[1].revents;
        if (revents & POLLNVAL) {
            fail(EBADF);
            continue;
        }
        // A hang-up or error goes through readInput(), which fails the channel only once no more
        // data can be read.
        if (revents & (POLLIN | POLLHUP | POLLERR))
            readInput(revents);
        if (!m_failure && (revents & POLLOUT))
            writeOutput();
    }
}

bool SerialChannel::wantInput() const
{
    return inputRoom(1) > 0;
}

// Without flow control everything the kernel offers is taken. With it, the queue counts as full at
// three quarters: inputSize 1000 gives a limit of 750, so 700 queued leaves 50. A pending read
// still needing 30 bytes raises that to 80.
std::size_t SerialChannel::inputRoom(std::size_t chunk) const
{
    if (!m_rules.inputFlow)
        return chunk;
    // Bytes left in the kernel make it hold the sender off (XOFF or RTS), instead of being lost.
    const std::size_t limit = std::size_t(m_inputSize) - m_inputSize / 4;
    std::size_t room = m_input.size() >= limit ? 0 : limit - m_input.size();
    // Bytes for pending reads go straight into their buffers.
    for (const PendingRead& read : m_reads)
        room += read.count - read.done;
    return std::min(chunk, room);
}

void SerialChannel::readInput(short revents)
{
    unsigned char chunk[4096];
    const std::size_t room = inputRoom(sizeof chunk);
    const bool hungUp = revents & (POLLHUP | POLLERR);
    // No room means the bytes are left in the kernel; only a hang-up then ends the channel, since
    // nothing more would ever be read.
    if (room == 0) {
        if (hungUp)
            fail(EIO);
        return;
    }
    const ssize_t n = m_device->readSome(chunk, room);
    if (n > 0) {
        take(chunk, std::size_t(n));
        return;
    }
    if (n == 0) {
        // End of file on a terminal: the other end has gone.
        fail(EIO);
        return;
    }
    // Read at once, before anything else can change errno.
    const int error = errno;
    if (error == EAGAIN || error == EINTR) {
        if (hungUp)
            fail(EIO);
        return;
    }
    fail(error);
}

// m_markState carries the marked-byte decoding across calls, so a sequence split between two
// chunks is still decoded: 0 is normal, 1 is after 0xFF, 2 is after 0xFF 0x00. Bytes FF 00 41 give
// 'A', or replaceChar when replaceMarked is set.
void SerialChannel::take(const unsigned char* bytes, std::size_t size)
{
    const Clock::time_point now = Clock::now();
    bool arrived = false;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char byte = bytes[i];
        if (!m_marked) {
            accept(byte, now, arrived);
            continue;
        }
        // With PARMRK the driver sends 0xFF 0xFF for a real 0xFF and 0xFF 0x00 b for a byte b
        // that arrived with a parity or framing error.
        switch (m_markState) {
        case 0:
            if (byte == 0xFF)
                m_markState = 1;
            else
                accept(byte, now, arrived);
            break;
        case 1:
            if (byte == 0x00) {
                m_markState = 2;
            } else {
                m_markState = 0;
                accept(0xFF, now, arrived);
                if (byte != 0xFF)
                    accept(byte, now, arrived);
            }
            break;
        default:
            m_markState = 0;
            accept(m_rules.replaceMarked ? m_rules.replaceChar : byte, now, arrived);
            break;
        }
    }
    // RxChar is raised once per chunk, not once per byte.
    if (arrived)
        raise(SerialEvent::RxChar);
    // A read that ends at its first byte takes what came with it.
    if (!m_reads.empty() && m_reads.front().firstByteEnds && m_reads.front().done > 0)
        complete(*m_reads.front().completion, m_reads.front().done, 0);
}

// Bytes go straight into the front pending read when there is one, and into the queue only
// otherwise. A full queue drops the byte and sets RxOver. Rx80Full is raised only when a byte
// crosses 80%: with inputSize 100 that is the 81st byte, when before is 80.
void SerialChannel::accept(unsigned char byte, Clock::time_point now, bool& arrived)
{
    if (m_rules.discardNull && byte == 0)
        return;
    arrived = true;
    if (byte == m_rules.eventChar)
        raise(SerialEvent::RxFlag);
    if (!m_reads.empty()) {
        PendingRead& read = m_reads.front();
        read.buffer[read.done++] = byte;
        read.lastByte = now;
        if (read.done == read.count)
            complete(*read.completion, read.done, 0);
        return;
    }
    const std::uint64_t before = m_input.size();
    if (before >= m_inputSize) {
        m_errors |= SerialError::RxOver;
        return;
    }
    m_input.push_back(byte);
    if (before * 10 <= std::uint64_t(m_inputSize) * 8 && (before + 1) * 10 > std::uint64_t(m_inputSize) * 8)
        raise(SerialEvent::Rx80Full);
}

// With rtsToggle, RTS is raised before the first byte and stays up until checkTxEmpty() lowers it.
// A priority byte that cannot be written yet returns without sending queued output, so it stays
// ahead. A short write means the kernel is full.
void SerialChannel::writeOutput()
{
    if (m_rules.rtsToggle && !m_rtsRaised) {
        m_device->changeModemLines(TIOCM_RTS, true);
        m_rtsRaised = true;
    }
    if (m_priority) {
        const ssize_t n = m_device->writeSome(&*m_priority, 1);
        if (n == 1) {
            m_priority.reset();
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            fail(errno);
            return;
        } else {
            return;
        }
    }
    unsigned char chunk[4096];
    while (!m_output.empty()) {
        const std::size_t size = std::min(m_output.size(), sizeof chunk);
        std::copy_n(m_output.begin(), size, chunk);
        const ssize_t n = m_device->writeSome(chunk, size);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                break;
            fail(errno);
            return;
        }
        m_output.erase(m_output.begin(), m_output.begin() + n);
        refillOutput();
        if (std::size_t(n) < size)
            break;
    }
    if (m_output.empty() && !m_priority && m_writes.empty())
        m_txEmptyPending = true;
}

// Writes are filled in order and complete only when all their bytes are queued; the first that
// does not fit stops the loop. With outputSize 10, 6 queued and a write of 8, it copies 4, leaves
// done at 4 and returns.
void SerialChannel::refillOutput()
{
    while (!m_writes.empty()) {
        PendingWrite& write = m_writes.front();
        const std::size_t room = m_output.size() >= m_outputSize ? 0 : m_outputSize - m_output.size();
        const std::uint32_t n = std::uint32_t(std::min<std::size_t>(room, write.count - write.done));
        m_output.insert(m_output.end(), write.buffer + write.done, write.buffer + write.done + n);
        write.done += n;
        if (write.done < write.count)
            return;
        complete(*write.completion, write.done, 0);
    }
}

void SerialChannel::expire(Clock::time_point now)
{
    // The iterator is advanced before complete(), which erases the entry it points to.
    for (auto it = m_reads.begin(); it != m_reads.end();) {
        PendingRead& read = *it++;
        const bool late = read.deadline && now >= *read.deadline;
        // The gap is counted only after a first byte, from the last byte's arrival; expired reads
        // complete with no error and the bytes they got.
        const bool gap = read.interval != 0 && read.done > 0 &&
                         now - read.lastByte > std::chrono::milliseconds(read.interval);
        if (late || gap)
            complete(*read.completion, read.done, 0);
    }
    for (auto it = m_writes.begin(); it != m_writes.end();) {
        PendingWrite& write = *it++;
        if (write.deadline && now >= *write.deadline) {
            if (write.done < write.count)
                m_errors |= SerialError::TxFull;
            complete(*write.completion, write.done, 0);
        }
    }
}

// Without events that need sampling, or device support for them, m_nextSample is cleared so
// nextTimeout() stops waking run() periodically.
void SerialChannel::sample(Clock::time_point now)
{
    const bool lines = (m_eventMask & LineEvents) && m_linesAvailable;
    const bool counters = (m_eventMask & CountEvents) && m_countsAvailable;
    if (!lines && !counters) {
        m_nextSample.reset();
        return;
    }
    if (m_nextSample && now < *m_nextSample)
        return;
    if (lines)
        readLines(true);
    if (counters)
        readCounts();
    m_nextSample = now + SampleEvery;
}

// Unsupported modem lines are given up on for good; other errors just skip this sample. With
// report false only the baseline is recorded. Ring is reported only when RI comes on; the other
// lines on either edge.
void SerialChannel::readLines(bool report)
{
    if (!m_linesAvailable)
        return;
    int bits = 0;
    if (const int error = m_device->modemLines(bits)) {
        if (unsupported(error))
            m_linesAvailable = false;
        return;
    }
    const int changed = bits ^ m_lines;
    m_lines = bits;
    if (!report)
        return;
    std::uint32_t events = 0;
    if (changed & TIOCM_CTS)
        events |= SerialEvent::Cts;
    if (changed & TIOCM_DSR)
        events |= SerialEvent::Dsr;
    if (changed & TIOCM_CD)
        events |= SerialEvent::Rlsd;
    if ((changed & TIOCM_RI) && (bits & TIOCM_RI))
        events |= SerialEvent::Ring;
    raise(events);
}

// Any counter that differs from the last reading sets its error bit and event; for example frame
// going from 3 to 5 gives Frame and Error. Both overrun counters map to Overrun.
void SerialChannel::readCounts()
{
    if (!m_countsAvailable)
        return;
    SerialErrorCounts now;
    if (const int error = m_device->errorCounts(now)) {
        if (unsupported(error))
            m_countsAvailable = false;
        return;
    }
    std::uint32_t errors = 0;
    std::uint32_t events = 0;
    if (now.frame != m_counts.frame) {
        errors |= SerialError::Frame;
        events |= SerialEvent::Error;
    }
    if (now.parity != m_counts.parity) {
        errors |= SerialError::Parity;
        events |= SerialEvent::Error;
    }
    if (now.overrun != m_counts.overrun || now.bufferOverrun != m_counts.bufferOverrun) {
        errors |= SerialError::Overrun;
        events |= SerialEvent::Error;
    }
    if (now.brk != m_counts.brk) {
        errors |= SerialError::Break;
        events |= SerialEvent::Break;
    }
    m_counts = now;
    m_errors |= errors;
    raise(events);
}

// TxEmpty waits until the kernel's output queue is empty; while it still holds bytes, m_nextSample
// is pulled in so this is checked again within 10 ms. A device that cannot report its queue counts
// as empty.
void SerialChannel::checkTxEmpty(std::unique_lock<std::mutex>& lock, Clock::time_point now)
{
    if (!m_txEmptyPending)
        return;
    if (!m_output.empty() || m_priority || !m_writes.empty()) {
        m_txEmptyPending = false;
        return;
    }
    unsigned kernel = 0;
    const int error = m_device->outputPending(kernel);
    if (error == 0 && kernel > 0) {
        m_nextSample = m_nextSample ? std::min(*m_nextSample, now + SampleEvery) : now + SampleEvery;
        return;
    }
    m_txEmptyPending = false;
    if (m_rtsRaised) {
        // The kernel's queue is empty, so only the last character is still on the wire.
        SerialDevice* device = m_device.get();
        lock.unlock();
        device->drain();
        lock.lock();
        if (m_output.empty() && !m_priority) {
            m_device->changeModemLines(TIOCM_RTS, false);
            m_rtsRaised = false;
        }
    }
    raise(SerialEvent::TxEmpty);
}

// Takes the earliest of the next sample, read and write deadlines and read gaps. One extra
// millisecond is added to a gap because expire() needs it to strictly exceed the interval. The
// result is rounded up so poll does not wake early and spin, for example 2.3 ms becomes 3. It is
// -1 to wait without limit, and capped at an hour.
int SerialChannel::nextTimeout(Clock::time_point now) const
{
    std::optional<Clock::time_point> next = m_nextSample;
    const auto consider = [&](Clock::time_point when) {
        if (!next || when < *next)
            next = when;
    };
    for (const PendingRead& read : m_reads) {
        if (read.deadline)
            consider(*read.deadline);
        if (read.interval != 0 && read.done > 0)
            consider(read.lastByte + std::chrono::milliseconds(read.interval) + std::chrono::milliseconds(1));
    }
    for (const PendingWrite& write : m_writes)
        if (write.deadline)
            consider(*write.deadline);
    if (!next)
        return -1;
    if (*next <= now)
        return 0;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return int(std::min<long long>(wait, 60LL * 60 * 1000));
}
