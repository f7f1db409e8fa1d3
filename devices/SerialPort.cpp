/*
 * Drives a serial device as a port component whose settings, events and errors follow a
 * Win32-style comm model. Four settings objects belong to the port, and each setter pushes its
 * change to the open device through the port's matching Apply method. Open opens the device,
 * applies every setting and, when events are chosen, starts a TComThread that waits on the channel
 * and hands event bits to the port's handlers. These run on that thread, as one queued call on the
 * main thread, or as one posted event per bit to a hidden object. A shared State with a ticket and
 * a None/Queued/Running delivery flag lets Stop wait for, drop or defer a delivery. Reads and
 * writes start an operation on a completion record and wait for it, and every failure is raised as
 * an EComPort carrying a table code and the OS error.
 */
#include "devices/SerialPort.h"

#include "data/ConfigStore.h"
#include "data/Udf.h"
#include "devices/Windows1252.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <sys/ioctl.h>
#include <system_error>
#include <thread>

namespace {

// Indexed by FBaudRate's numeric value in LineSettings. Value 6 gives 9600, and value 12 gives
// 115200.
constexpr unsigned Rates[] = {110,   300,   600,   1200,  2400,  4800,  9600,
                              14400, 19200, 38400, 56000, 57600, 115200};

// The event mask bit of each event, in the order events that arrive together are delivered.
struct EventBit {
    TEvent event;
    std::uint32_t bit;
};
// Also the order used to build the channel mask in the TComThread constructor, to split a
// window-sync delivery into one posted event per bit, and to call handlers in raiseEvents. A mask
// with both Cts and RxChar calls the RxChar handler first.
constexpr EventBit DeliveryOrder[] = {
    {evRxChar, SerialEvent::RxChar},     {evTxEmpty, SerialEvent::TxEmpty}, {evBreak, SerialEvent::Break},
    {evRing, SerialEvent::Ring},         {evCTS, SerialEvent::Cts},         {evDSR, SerialEvent::Dsr},
    {evRxFlag, SerialEvent::RxFlag},     {evRLSD, SerialEvent::Rlsd},       {evError, SerialEvent::Error},
    {evRx80Full, SerialEvent::Rx80Full},
};

// The message a port's hidden window receives for each event of a delivery.
constexpr QEvent::Type PortMessage = QEvent::Type(1025);

// The errno values a device gives for a modem-line request it does not support; only SetLine
// ignores them.
bool unsupported(int error)
{
    return error == ENOTTY || error == EINVAL;
}

// False when no application object exists yet.
bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

// ---- errors ----

QString ComErrorText(int code)
{
    // Code n maps to entry n - 1, so code 1 is the open failure and code 14 is the sync-method
    // refusal.
    static const char* const Texts[] = {
        "Unable to open com port",
        "WriteFile function failed",
        "ReadFile function failed",
        "Invalid Async parameter",
        "PurgeComm function failed",
        "Unable to get async status",
        "SetCommState function failed",
        "SetCommTimeouts failed",
        "SetupComm function failed",
        "ClearCommError function failed",
        "GetCommModemStatus function failed",
        "EscapeCommFunction function failed",
        "TransmitCommChar function failed",
        "Cannot set SyncMethod while connected",
    };
    // Codes outside 1 to 14, including 0, which WaitForAsync uses for an unknown kind, give an
    // empty text.
    if (code < 1 || code > int(std::size(Texts)))
        return {};
    return QString::fromLatin1(Texts[code - 1]);
}

// Example: code 9 with OS error 5 gives "SetupComm function failed (win error code: 5)".
EComPort::EComPort(int ACode, int AWinCode)
    : EComPort(ACode, AWinCode, ComErrorText(ACode) + QStringLiteral(" (win error code: %1)").arg(AWinCode))
{
}

EComPort::EComPort(int ACode, int AWinCode, const QString& message)
    : std::runtime_error(message.toStdString()), m_code(ACode), m_winCode(AWinCode)
{
}

// Uses -1 as the OS code and leaves the code suffix out of the message, for errors the port
// detects itself, such as a null record (code 4).
EComPort EComPort::CreateNoWinCode(int ACode)
{
    return EComPort(ACode, -1, ComErrorText(ACode));
}

// ---- asynchronous records ----

PAsync CreateAsyncRecord()
{
    // The caller owns the record and must pass it to ReleaseAsyncRecord.
    return new TAsync;
}

// A null pointer is ignored. The completion is cancelled before the record is deleted.
void ReleaseAsyncRecord(PAsync AsyncPtr)
{
    if (!AsyncPtr)
        return;
    AsyncPtr->Completion.cancel();
    delete AsyncPtr;
}

namespace {

// Scope guard used by Write, Read and ReadStr, so the record is released even when starting or
// waiting throws. Copying is deleted so that exactly one guard releases each record.
struct AsyncRecord {
    PAsync record = CreateAsyncRecord();
    AsyncRecord() = default;
    AsyncRecord(const AsyncRecord&) = delete;
    AsyncRecord& operator=(const AsyncRecord&) = delete;
    ~AsyncRecord() { ReleaseAsyncRecord(record); }
};

} // namespace

// ---- settings objects ----

void TComSettings::CannotAssign(const TComSettings& Dest) const
{
    // Always throws, so AssignTo never continues after a destination of another settings type.
    throw AssignError(std::string("Cannot assign a ") + ClassName() + " to a " + Dest.ClassName());
}

// Copies the fields directly rather than through the setters, so no Apply step runs; the port's
// Set methods apply the whole group once after Assign.
void TComTimeouts::AssignTo(TComSettings& Dest) const
{
    auto* dest = dynamic_cast<TComTimeouts*>(&Dest);
    if (!dest)
        CannotAssign(Dest);
    dest->FReadInterval = FReadInterval;
    dest->FReadTotalM = FReadTotalM;
    dest->FReadTotalC = FReadTotalC;
    dest->FWriteTotalM = FWriteTotalM;
    dest->FWriteTotalC = FWriteTotalC;
}

// An equal value does nothing. Otherwise the field is stored first and all timeouts are reapplied,
// so a failing apply (EComPort 8) leaves the new value stored. A settings object without a port,
// or a port that is not connected, just keeps the value.
void TComTimeouts::Changed(std::int32_t& field, std::int32_t value)
{
    if (field == value)
        return;
    field = value;
    if (FComPort)
        FComPort->ApplyTimeoutSettings();
}

void TComTimeouts::SetReadInterval(std::int32_t Value)
{
    Changed(FReadInterval, Value);
}
void TComTimeouts::SetReadTotalMultiplier(std::int32_t Value)
{
    Changed(FReadTotalM, Value);
}
void TComTimeouts::SetReadTotalConstant(std::int32_t Value)
{
    Changed(FReadTotalC, Value);
}
void TComTimeouts::SetWriteTotalMultiplier(std::int32_t Value)
{
    Changed(FWriteTotalM, Value);
}
void TComTimeouts::SetWriteTotalConstant(std::int32_t Value)
{
    Changed(FWriteTotalC, Value);
}

void TComFlowControl::AssignTo(TComSettings& Dest) const
{
    auto* dest = dynamic_cast<TComFlowControl*>(&Dest);
    if (!dest)
        CannotAssign(Dest);
    dest->FOutCTSFlow = FOutCTSFlow;
    dest->FOutDSRFlow = FOutDSRFlow;
    dest->FControlDTR = FControlDTR;
    dest->FControlRTS = FControlRTS;
    dest->FXonXoffOut = FXonXoffOut;
    dest->FXonXoffIn = FXonXoffIn;
    dest->FDSRSensitivity = FDSRSensitivity;
    dest->FTxContinueOnXoff = FTxContinueOnXoff;
    dest->FXonChar = FXonChar;
    dest->FXoffChar = FXoffChar;
}

// Any flow-control field reapplies the whole line setup, including the DTR and RTS levels; a
// failure throws EComPort 7 with the field already changed.
template <typename T> void TComFlowControl::Changed(T& field, T value)
{
    if (field == value)
        return;
    field = value;
    if (FComPort)
        FComPort->ApplyLineSettings();
}

void TComFlowControl::SetOutCTSFlow(bool Value)
{
    Changed(FOutCTSFlow, Value);
}
void TComFlowControl::SetOutDSRFlow(bool Value)
{
    Changed(FOutDSRFlow, Value);
}
void TComFlowControl::SetControlDTR(TDTRFlowControl Value)
{
    Changed(FControlDTR, Value);
}
void TComFlowControl::SetControlRTS(TRTSFlowControl Value)
{
    Changed(FControlRTS, Value);
}
void TComFlowControl::SetXonXoffOut(bool Value)
{
    Changed(FXonXoffOut, Value);
}
void TComFlowControl::SetXonXoffIn(bool Value)
{
    Changed(FXonXoffIn, Value);
}
void TComFlowControl::SetDSRSensitivity(bool Value)
{
    Changed(FDSRSensitivity, Value);
}
void TComFlowControl::SetTxContinueOnXoff(bool Value)
{
    Changed(FTxContinueOnXoff, Value);
}
void TComFlowControl::SetXonChar(unsigned char Value)
{
    Changed(FXonChar, Value);
}
void TComFlowControl::SetXoffChar(unsigned char Value)
{
    Changed(FXoffChar, Value);
}

void TComParity::AssignTo(TComSettings& Dest) const
{
    auto* dest = dynamic_cast<TComParity*>(&Dest);
    if (!dest)
        CannotAssign(Dest);
    dest->FBits = FBits;
    dest->FCheck = FCheck;
    dest->FReplace = FReplace;
    dest->FReplaceChar = FReplaceChar;
}

// Same rule as flow control: each change reapplies the whole line setup.
template <typename T> void TComParity::Changed(T& field, T value)
{
    if (field == value)
        return;
    field = value;
    if (FComPort)
        FComPort->ApplyLineSettings();
}

void TComParity::SetBits(TParityBits Value)
{
    Changed(FBits, Value);
}
void TComParity::SetCheck(bool Value)
{
    Changed(FCheck, Value);
}
void TComParity::SetReplace(bool Value)
{
    Changed(FReplace, Value);
}
void TComParity::SetReplaceChar(unsigned char Value)
{
    Changed(FReplaceChar, Value);
}

void TComBuffer::AssignTo(TComSettings& Dest) const
{
    auto* dest = dynamic_cast<TComBuffer*>(&Dest);
    if (!dest)
        CannotAssign(Dest);
    dest->FInputSize = FInputSize;
    dest->FOutputSize = FOutputSize;
}

// Each size change reapplies both queue sizes; a failure is EComPort 9.
void TComBuffer::Changed(std::uint32_t& field, std::uint32_t value)
{
    if (field == value)
        return;
    field = value;
    if (FComPort)
        FComPort->ApplyBufferSizes();
}

void TComBuffer::SetInputSize(std::uint32_t Value)
{
    Changed(FInputSize, Value);
}
void TComBuffer::SetOutputSize(std::uint32_t Value)
{
    Changed(FOutputSize, Value);
}

// ---- the event thread ----

struct TComThread::State {
    // None means nothing is pending, Queued means posted to the main thread but not begun, and
    // Running means handlers are executing on the thread in runner.
    enum class Delivery { None, Queued, Running };

    // Guards FComPort, window, delivery, ticket, runner and releaseAfterDelivery.
    std::mutex mutex;
    // Notified whenever delivery returns to None, which both postAndWait and Stop wait for.
    std::condition_variable changed;
    // Null once the port has let go of the thread; handlers are then no longer called.
    TSerialPort* FComPort = nullptr;
    // The last mask the wait returned, written only by the event thread.
    std::uint32_t FMask = 0;
    // Set by SignalStop and checked by run and postAndWait, so a stop both ends the loop and
    // refuses new posts.
    ManualResetEvent FStopEvent;
    // Shares the object with the port's FHandle, so the thread keeps it alive after the port drops
    // its own reference.
    std::shared_ptr<SerialChannel> channel;
    // Copied once at construction; SetSyncMethod refuses changes while connected.
    TSyncMethod syncMethod = smThreadSync;
    // Touched by the event thread only while the port still holds it.
    QObject* window = nullptr;
    std::thread thread;
    Delivery delivery = Delivery::None;
    // Each posted delivery takes the next number. runDelivery ignores a call whose number is no
    // longer current or whose delivery Stop has dropped. For example, after Stop drops ticket 5,
    // the queued call for 5 finds delivery None and raises nothing.
    std::uint64_t ticket = 0;
    // Lets Stop tell that it is being called from inside a handler on the delivering thread.
    std::thread::id runner;
    // The port let go while its handler ran on the thread that delivers: whoever delivers
    // ends the thread once the handler has returned.
    bool releaseAfterDelivery = false;

    void run(const std::shared_ptr<State>& self);
    void deliver(std::uint32_t mask, const std::shared_ptr<State>& self);
    void raiseEvents(std::uint32_t bits);
    bool postAndWait(std::uint32_t bits, const std::shared_ptr<State>& self);
    void runDelivery(std::uint64_t number, std::uint32_t bits);
};

namespace {

// The hidden object on the main thread that smWindowSync sends each event to.
class TPortWindow : public QObject {
public:
    // Runs on the main thread, because Open moves the window there.
    bool event(QEvent* e) override;
};

// WParam holds the event bits. The shared state keeps State alive while the event sits in the
// queue, even if the TComThread is destroyed, and the ticket lets a dropped or stale event be
// ignored.
class TPortEvent : public QEvent {
public:
    TPortEvent(std::uint32_t wParam, std::shared_ptr<TComThread::State> state, std::uint64_t ticket)
        : QEvent(PortMessage), WParam(wParam), LParam(0), m_state(std::move(state)), m_ticket(ticket)
    {
    }
    const std::uint32_t WParam;
    const std::uint32_t LParam;
    std::shared_ptr<TComThread::State> m_state;
    std::uint64_t m_ticket;
};

// Any other event type goes to QObject.
bool TPortWindow::event(QEvent* e)
{
    if (e->type() != PortMessage)
        return QObject::event(e);
    auto* message = static_cast<TPortEvent*>(e);
    // The state outlives this call even when the port is closed or destroyed inside it.
    const std::shared_ptr<TComThread::State> state = message->m_state;
    state->runDelivery(message->m_ticket, message->WParam);
    return true;
}

} // namespace

// Copies the port's channel, sync method and window into State, so the running thread never reads
// those port members. The event mask is set on the channel before the thread starts. The thread's
// lambda holds its own shared_ptr, so State outlives this object when the thread is detached or
// joined later.
TComThread::TComThread(TSerialPort* AComPort) : m_state(std::make_shared<State>())
{
    State& s = *m_state;
    s.FComPort = AComPort;
    s.channel = AComPort->FHandle;
    s.syncMethod = AComPort->FSyncMethod;
    s.window = AComPort->FWindow;
    std::uint32_t mask = 0;
    for (const EventBit& entry : DeliveryOrder)
        if (AComPort->FEvents.Contains(entry.event))
            mask |= entry.bit;
    s.channel->setEventMask(mask);
    s.thread = std::thread([state = m_state] { state->run(state); });
}

// Stop is skipped when it already ran, which also covers the case where Stop returned early from
// inside a handler.
TComThread::~TComThread()
{
    if (!m_stopped)
        Stop();
}

// Waking the waiter makes a blocked waitEvents return, so the thread sees the stop without waiting
// for device activity.
void TComThread::SignalStop()
{
    m_state->FStopEvent.set();
    m_state->channel->wakeEventWaiter();
}

// Returns true only when called from a handler on the thread that is delivering. Waiting or
// joining there would block on itself, so it only detaches the port and leaves the end of the
// thread to the deliverer: runDelivery joins it on the main thread, and run detaches it under
// smNone. Otherwise it waits out a running delivery, clears FComPort and joins, returning false.
bool TComThread::Stop()
{
    m_stopped = true;
    SignalStop();
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    // Dropping the delivery wakes postAndWait, which then returns false because the stop is set.
    if (s.delivery == State::Delivery::Queued) {
        // Never begun: dropped, so the thread need not wait for the main thread.
        s.delivery = State::Delivery::None;
        s.changed.notify_all();
    }
    if (s.delivery == State::Delivery::Running && s.runner == std::this_thread::get_id()) {
        s.FComPort = nullptr;
        s.releaseAfterDelivery = true;
        return true;
    }
    // The lock is held from the end of this wait until FComPort is cleared, so a delivery that
    // starts later finds no port and raises nothing.
    s.changed.wait(lock, [&] { return s.delivery != State::Delivery::Running; });
    s.FComPort = nullptr;
    lock.unlock();
    // The lock is released before joining because run takes the mutex as its last step.
    if (s.thread.joinable())
        s.thread.join();
    return false;
}

// Loops until the wait returns anything but events, meaning a stop or a failure, or until a
// delivery ends with the stop set. Pending I/O is then purged and cancelled on both queues before
// the thread ends.
void TComThread::State::run(const std::shared_ptr<State>& self)
{
    for (;;) {
        std::uint32_t mask = 0;
        if (channel->waitEvents(mask, FStopEvent) != SerialChannel::Wait::Events)
            break;
        FMask = mask;
        deliver(mask, self);
        if (FStopEvent.isSet())
            break;
    }
    channel->purge(true, true);
    channel->cancelAll(true, true);
    std::lock_guard lock(mutex);
    // Stopped from a handler on this very thread: nobody is left to wait for it.
    if (releaseAfterDelivery && syncMethod == smNone)
        thread.detach();
}

// Without synchronization, or when no application exists, handlers get the whole mask on this
// thread. Thread sync posts the whole mask as one call. Window sync posts one event per bit and
// stops at the first post refused by a stop or a released port. For example, RxChar|Error becomes
// two posts, each waited for in turn.
void TComThread::State::deliver(std::uint32_t mask, const std::shared_ptr<State>& self)
{
    if (syncMethod == smNone || !QCoreApplication::instance()) {
        {
            std::lock_guard lock(mutex);
            delivery = Delivery::Running;
            runner = std::this_thread::get_id();
        }
        raiseEvents(mask);
        std::lock_guard lock(mutex);
        delivery = Delivery::None;
        runner = {};
        changed.notify_all();
        return;
    }
    if (syncMethod == smThreadSync) {
        postAndWait(mask, self);
        return;
    }
    for (const EventBit& entry : DeliveryOrder)
        if ((mask & entry.bit) && !postAndWait(entry.bit, self))
            return;
}

// Blocks the event thread until the main thread has run the handlers or Stop has dropped the post.
// It refuses to post once stopping or after the port is released, and returns false when the stop
// was set by the time the wait ends.
bool TComThread::State::postAndWait(std::uint32_t bits, const std::shared_ptr<State>& self)
{
    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex);
        if (FStopEvent.isSet() || !FComPort)
            return false;
        number = ++ticket;
        delivery = Delivery::Queued;
    }
    if (syncMethod == smThreadSync) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, number, bits] { self->runDelivery(number, bits); },
            Qt::QueuedConnection);
    } else {
        // window is read under the lock; a null window ends the delivery without posting.
        std::lock_guard lock(mutex);
        if (!window) {
            delivery = Delivery::None;
            return false;
        }
        QCoreApplication::postEvent(window, new TPortEvent(bits, self, number));
    }
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return delivery == Delivery::None; });
    return !FStopEvent.isSet();
}

// Runs on the main thread. It records that thread as runner, so a Stop called from a handler is
// recognised. When Stop deferred the end of the thread, the join happens here, after notify_all
// and outside the lock. The event thread needs both to leave postAndWait and finish run.
void TComThread::State::runDelivery(std::uint64_t number, std::uint32_t bits)
{
    {
        std::lock_guard lock(mutex);
        if (ticket != number || delivery != Delivery::Queued)
            return;
        delivery = Delivery::Running;
        runner = std::this_thread::get_id();
    }
    raiseEvents(bits);
    bool release = false;
    {
        std::lock_guard lock(mutex);
        delivery = Delivery::None;
        runner = {};
        release = releaseAfterDelivery;
        changed.notify_all();
    }
    if (release && thread.joinable())
        thread.join();
}

// FComPort is re-read under the lock before each event, so a handler that closes the port stops
// the remaining events of the same delivery. RaiseEvent runs without the lock because a handler
// may call Stop, which takes it.
void TComThread::State::raiseEvents(std::uint32_t bits)
{
    for (const EventBit& entry : DeliveryOrder) {
        if (!(bits & entry.bit))
            continue;
        TSerialPort* port = nullptr;
        {
            std::lock_guard lock(mutex);
            port = FComPort;
        }
        if (!port)
            return;
        port->RaiseEvent(entry.event);
    }
}

// ---- the port ----

TSerialPort::TSerialPort(QObject* AOwner)
    : QObject(AOwner), FBuffer(std::make_unique<TComBuffer>(this)),
      FParity(std::make_unique<TComParity>(this)), FTimeouts(std::make_unique<TComTimeouts>(this)),
      FFlowControl(std::make_unique<TComFlowControl>(this))
{
}

// Whatever Close throws, including from OnClose, is swallowed. The release steps are repeated, and
// each does nothing when it already ran.
TSerialPort::~TSerialPort()
{
    try {
        Close();
    } catch (...) {
        // A handler of OnClose that fails cannot stop the port from going away.
        ReleaseEventThread();
        CloseDevice();
        FConnected = false;
    }
}

// FPort 0 gives "COM1".
QString TSerialPort::PortDeviceName() const
{
    return QStringLiteral("COM%1").arg(int(FPort) + 1);
}

// Port value 2 reads the key "SerialDeviceCOM3" and, when that is empty, falls back to
// "/dev/ttyS2".
QString TSerialPort::ConfiguredDevicePath(TPortType Port)
{
    QString configured = ReadConfigValue(QStringLiteral("SerialDeviceCOM%1").arg(int(Port) + 1));
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral("/dev/ttyS%1").arg(int(Port));
}

// A set FDevicePathSource replaces the configured lookup.
QString TSerialPort::DevicePath() const
{
    return FDevicePathSource ? FDevicePathSource(FPort) : ConfiguredDevicePath(FPort);
}

// 0xFFFFFFFF stands for no open channel or a negative descriptor.
std::uint32_t TSerialPort::Handle() const
{
    const int fd = FHandle ? FHandle->descriptor() : -1;
    return fd >= 0 ? std::uint32_t(fd) : 0xFFFFFFFF;
}

// Throws with the caller's table code and EBADF on a closed port; for example, InputCount on a
// closed port gives EComPort 10.
SerialChannel& TSerialPort::Channel(int code) const
{
    if (!FHandle)
        throw EComPort(code, EBADF);
    return *FHandle;
}

void TSerialPort::OpenDevice()
{
    std::unique_ptr<SerialDevice> device;
    // Any nonzero error from opening is reported as code 1 with that OS error.
    if (const int error = TerminalDevice::open(DevicePath(), device))
        throw EComPort(1, error);
    AttachDevice(std::move(device));
}

// FHandle is replaced only when the channel was created; a failure throws code 1 and keeps the old
// handle.
void TSerialPort::AttachDevice(std::unique_ptr<SerialDevice> device)
{
    int error = 0;
    std::shared_ptr<SerialChannel> channel = SerialChannel::create(std::move(device), error);
    if (!channel)
        throw EComPort(1, error);
    FHandle = std::move(channel);
}

// Does nothing when no channel is held.
void TSerialPort::CloseDevice()
{
    if (!FHandle)
        return;
    FHandle->close();
    FHandle.reset();
}

// The first failure throws and skips the remaining groups.
void TSerialPort::ApplyPortSettings()
{
    ApplyLineSettings();
    ApplyTimeoutSettings();
    ApplyBufferSizes();
}

// An already open port only resets Label. FConnected is set before the settings are applied
// because every Apply method returns early on a closed port. The window is created before the
// thread because the TComThread constructor copies FWindow. With no events chosen, no thread or
// window is created.
void TSerialPort::Open()
{
    if (FConnected) {
        Label.ResetForOpen();
        return;
    }
    OpenDevice();
    FConnected = true;
    try {
        ApplyPortSettings();
        if (FEvents.Empty()) {
            FThreadCreated = false;
        } else {
            if (FSyncMethod == smWindowSync) {
                FWindow = new TPortWindow;
                if (const QCoreApplication* app = QCoreApplication::instance())
                    FWindow->moveToThread(app->thread());
            }
            FEventThread = std::make_unique<TComThread>(this);
            FThreadCreated = true;
        }
    } catch (const std::system_error& e) {
        ReleaseEventThread();
        CloseDevice();
        FConnected = false;
        throw EComPort(1, e.code().value());
    } catch (...) {
        ReleaseEventThread();
        CloseDevice();
        FConnected = false;
        throw;
    }
    // OnOpen runs only after the device, settings and thread are all in place.
    if (TNotifyEvent handler = OnOpen)
        handler(this);
    Label.ResetForOpen();
}

// When Stop reports a call from inside a handler, the window may be the object whose event is
// running, so it is deleted later rather than at once. The same applies when this runs off the
// main thread, where the window lives.
void TSerialPort::ReleaseEventThread()
{
    bool fromDelivery = false;
    if (FEventThread) {
        fromDelivery = FEventThread->Stop();
        FEventThread.reset();
    }
    FThreadCreated = false;
    if (FWindow) {
        // The window may be the one delivering right now, or live on another thread.
        if (fromDelivery || !onMainThread())
            FWindow->deleteLater();
        else
            delete FWindow;
        FWindow = nullptr;
    }
}

// A closed port does nothing and does not call OnClose. Pending operations are cancelled before
// the thread is stopped and the device closed, and OnClose runs last, with FConnected already
// false.
void TSerialPort::Close()
{
    if (!FConnected)
        return;
    if (FHandle)
        FHandle->cancelAll(true, true);
    ReleaseEventThread();
    CloseDevice();
    FConnected = false;
    if (TNotifyEvent handler = OnClose)
        handler(this);
}

void TSerialPort::SetConnected(bool Value)
{
    if (Value)
        Open();
    else
        Close();
}

// Data bits are the enum value plus 5, so value 3 gives 8. Any stop-bit value other than one or
// one and a half maps to two. The parity table is indexed by the Bits value: 0 none, 1 odd, 2
// even, 3 mark, 4 space. Hardware flow is on for CTS output flow or RTS handshake.
SerialLineSettings TSerialPort::LineSettings() const
{
    SerialLineSettings s;
    s.baudRate = Rates[FBaudRate];
    s.dataBits = int(FDataBits) + 5;
    s.stopBits = FStopBits == sbOneStopBit     ? SerialStopBits::One
                 : FStopBits == sbOne5StopBits ? SerialStopBits::OnePointFive
                                               : SerialStopBits::Two;
    static constexpr SerialParity Parities[] = {SerialParity::None, SerialParity::Odd, SerialParity::Even,
                                                SerialParity::Mark, SerialParity::Space};
    s.parity = Parities[FParity->Bits()];
    s.parityCheck = FParity->Check();
    s.xonXoffOut = FFlowControl->XonXoffOut();
    s.xonXoffIn = FFlowControl->XonXoffIn();
    s.xonChar = FFlowControl->XonChar();
    s.xoffChar = FFlowControl->XoffChar();
    s.hardwareFlow = FFlowControl->OutCTSFlow() || FFlowControl->ControlRTS() == rtsHandshake;
    return s;
}

// Called only from ApplyLineSettings, after its FHandle check; other errors become EComPort 7.
void TSerialPort::SetLine(int bits, bool on)
{
    const int error = FHandle->changeModemLines(bits, on);
    // A device without modem lines keeps the rest of its settings.
    if (error && !unsupported(error))
        throw EComPort(7, error);
}

// On a closed port the stored settings simply wait for the next Open. The line parameters go
// first, then the input rules, then the DTR and RTS levels. Handshake modes leave their line to
// the driver, and RTS toggle starts with RTS low.
void TSerialPort::ApplyLineSettings()
{
    if (!FConnected || !FHandle)
        return;
    const SerialLineSettings line = LineSettings();
    if (const int error = FHandle->applyLine(line))
        throw EComPort(7, error);
    SerialInputRules rules;
    rules.discardNull = FDiscardNull;
    rules.eventChar = FEventChar;
    // Marked bytes are replaced only when parity checking and replacement are both on.
    rules.replaceMarked = FParity->Check() && FParity->Replace();
    rules.replaceChar = FParity->ReplaceChar();
    rules.inputFlow = line.xonXoffIn || line.hardwareFlow;
    rules.rtsToggle = FFlowControl->ControlRTS() == rtsToggle;
    FHandle->setInputRules(rules);
    switch (FFlowControl->ControlDTR()) {
    case dtrDisable:
        SetLine(TIOCM_DTR, false);
        break;
    case dtrEnable:
        SetLine(TIOCM_DTR, true);
        break;
    case dtrHandshake:
        break;
    }
    switch (FFlowControl->ControlRTS()) {
    case rtsDisable:
    case rtsToggle:
        SetLine(TIOCM_RTS, false);
        break;
    case rtsEnable:
        SetLine(TIOCM_RTS, true);
        break;
    case rtsHandshake:
        break;
    }
}

// The signed fields are cast to unsigned, so -1 becomes 0xFFFFFFFF; a failure is EComPort 8.
void TSerialPort::ApplyTimeoutSettings()
{
    if (!FConnected || !FHandle)
        return;
    SerialTimeouts t;
    t.readInterval = std::uint32_t(FTimeouts->ReadInterval());
    t.readMultiplier = std::uint32_t(FTimeouts->ReadTotalMultiplier());
    t.readConstant = std::uint32_t(FTimeouts->ReadTotalConstant());
    t.writeMultiplier = std::uint32_t(FTimeouts->WriteTotalMultiplier());
    t.writeConstant = std::uint32_t(FTimeouts->WriteTotalConstant());
    if (const int error = FHandle->setTimeouts(t))
        throw EComPort(8, error);
}

// A failure is EComPort 9.
void TSerialPort::ApplyBufferSizes()
{
    if (!FConnected || !FHandle)
        return;
    if (const int error = FHandle->setQueueSizes(FBuffer->InputSize(), FBuffer->OutputSize()))
        throw EComPort(9, error);
}

// Each of these setters does nothing for an unchanged value and otherwise reapplies the line
// setup, which only takes effect while connected.
void TSerialPort::SetBaudRate(TBaudRate Value)
{
    if (Value == FBaudRate)
        return;
    FBaudRate = Value;
    ApplyLineSettings();
}

void TSerialPort::SetDataBits(TDataBits Value)
{
    if (Value == FDataBits)
        return;
    FDataBits = Value;
    ApplyLineSettings();
}

void TSerialPort::SetStopBits(TStopBits Value)
{
    if (Value == FStopBits)
        return;
    FStopBits = Value;
    ApplyLineSettings();
}

void TSerialPort::SetDiscardNull(bool Value)
{
    if (Value == FDiscardNull)
        return;
    FDiscardNull = Value;
    ApplyLineSettings();
}

void TSerialPort::SetEventChar(unsigned char Value)
{
    if (Value == FEventChar)
        return;
    FEventChar = Value;
    ApplyLineSettings();
}

// An open port is closed and reopened on the new device, so OnClose and OnOpen both run.
void TSerialPort::SetPort(TPortType Value)
{
    if (Value == FPort)
        return;
    FPort = Value;
    if (FConnected) {
        Close();
        Open();
    }
}

// While connected this throws code 14, because the running thread copied the method when it
// started.
void TSerialPort::SetSyncMethod(TSyncMethod Value)
{
    if (Value == FSyncMethod)
        return;
    if (FConnected)
        throw EComPort::CreateNoWinCode(14);
    FSyncMethod = Value;
}

// Assign copies all the fields without per-field applies, and then one apply covers the whole
// group.
void TSerialPort::SetParity(const TComParity& Value)
{
    FParity->Assign(Value);
    ApplyLineSettings();
}

void TSerialPort::SetFlowControl(const TComFlowControl& Value)
{
    FFlowControl->Assign(Value);
    ApplyLineSettings();
}

void TSerialPort::SetTimeouts(const TComTimeouts& Value)
{
    FTimeouts->Assign(Value);
    ApplyTimeoutSettings();
}

void TSerialPort::SetBuffer(const TComBuffer& Value)
{
    FBuffer->Assign(Value);
    ApplyBufferSizes();
}

// ---- queues, lines and errors ----

std::uint32_t TSerialPort::InputCount()
{
    std::uint32_t input = 0;
    std::uint32_t output = 0;
    if (const int error = Channel(10).counts(input, output))
        throw EComPort(10, error);
    return input;
}

std::uint32_t TSerialPort::OutputCount()
{
    std::uint32_t input = 0;
    std::uint32_t output = 0;
    if (const int error = Channel(10).counts(input, output))
        throw EComPort(10, error);
    return output;
}

// RI maps to msRing and CD maps to msRLSD; a failure is EComPort 11.
TModemSignals TSerialPort::ModemSignals()
{
    int bits = 0;
    if (const int error = Channel(11).modemLines(bits))
        throw EComPort(11, error);
    TModemSignals on;
    if (bits & TIOCM_CTS)
        on.Include(msCTS);
    if (bits & TIOCM_DSR)
        on.Include(msDSR);
    if (bits & TIOCM_RI)
        on.Include(msRing);
    if (bits & TIOCM_CD)
        on.Include(msRLSD);
    return on;
}

TComStateFlags TSerialPort::StateFlags()
{
    SerialStatus status;
    if (const int error = Channel(10).status(status))
        throw EComPort(10, error);
    TComStateFlags flags;
    if (status.ctsHold)
        flags.Include(fCtsHold);
    if (status.transmitPending)
        flags.Include(fTxim);
    return flags;
}

// A parity error is reported only when parity checking is on.
TComErrors TSerialPort::LastErrors()
{
    std::uint32_t word = 0;
    if (const int error = Channel(10).takeErrors(word))
        throw EComPort(10, error);
    TComErrors errors;
    if (word & SerialError::Frame)
        errors.Include(ceFrame);
    if ((word & SerialError::Parity) && FParity->Check())
        errors.Include(ceRxParity);
    if (word & SerialError::Overrun)
        errors.Include(ceOverrun);
    if (word & SerialError::RxOver)
        errors.Include(ceRxOver);
    if (word & SerialError::TxFull)
        errors.Include(ceTxFull);
    if (word & SerialError::Break)
        errors.Include(ceBreak);
    if (word & SerialError::IO)
        errors.Include(ceIO);
    if (word & SerialError::Mode)
        errors.Include(ceMode);
    return errors;
}

// Unlike SetLine, an unsupported-line error is not ignored here; it throws EComPort 12.
void TSerialPort::SetDTR(bool OnOff)
{
    if (const int error = Channel(12).changeModemLines(TIOCM_DTR, OnOff))
        throw EComPort(12, error);
}

void TSerialPort::SetRTS(bool OnOff)
{
    if (const int error = Channel(12).changeModemLines(TIOCM_RTS, OnOff))
        throw EComPort(12, error);
}

void TSerialPort::SetXonXoff(bool OnOff)
{
    if (const int error = Channel(12).flowOutput(OnOff))
        throw EComPort(12, error);
}

void TSerialPort::SetBreak(bool OnOff)
{
    if (const int error = Channel(12).setBreak(OnOff))
        throw EComPort(12, error);
}

// A failure is EComPort 5, the same code AbortAllAsync uses.
void TSerialPort::ClearBuffer(bool Input, bool Output)
{
    if (const int error = Channel(5).purge(Input, Output))
        throw EComPort(5, error);
}

void TSerialPort::AbortAllAsync()
{
    if (const int error = Channel(5).cancelAll(true, true))
        throw EComPort(5, error);
}

// The char is cast to unsigned char so that bytes above 127 are passed as 128 to 255.
void TSerialPort::TransmitChar(char Ch)
{
    if (const int error = Channel(13).transmit(static_cast<unsigned char>(Ch)))
        throw EComPort(13, error);
}

// ---- reads and writes ----

std::uint32_t TSerialPort::WriteAsync(const void* Buffer, std::uint32_t Count, PAsync AsyncPtr)
{
    if (!AsyncPtr)
        throw EComPort::CreateNoWinCode(4);
    AsyncPtr->Kind = okWrite;
    if (const int error = Channel(2).startWrite(AsyncPtr->Completion, Buffer, Count))
        throw EComPort(2, error);
    const SerialCompletion& done = AsyncPtr->Completion;
    return done.completed() && done.error() == 0 ? done.bytes() : 0;
}

std::uint32_t TSerialPort::WriteStrAsync(const QByteArray& Str, PAsync AsyncPtr)
{
    return WriteAsync(Str.constData(), std::uint32_t(Str.size()), AsyncPtr);
}

// Same rules as WriteAsync, with read code 3.
std::uint32_t TSerialPort::ReadAsync(void* Buffer, std::uint32_t Count, PAsync AsyncPtr)
{
    if (!AsyncPtr)
        throw EComPort::CreateNoWinCode(4);
    AsyncPtr->Kind = okRead;
    if (const int error = Channel(3).startRead(AsyncPtr->Completion, Buffer, Count))
        throw EComPort(3, error);
    const SerialCompletion& done = AsyncPtr->Completion;
    return done.completed() && done.error() == 0 ? done.bytes() : 0;
}

// Str is sized to Count before the read so the buffer exists. A 20-millisecond wait through
// WaitMilliseconds follows the start.
std::uint32_t TSerialPort::ReadStrAsync(QByteArray& Str, std::uint32_t Count, PAsync AsyncPtr)
{
    Str.resize(qsizetype(Count));
    const std::uint32_t result = ReadAsync(Str.data(), Count, AsyncPtr);
    WaitMilliseconds(20, false);
    return result;
}

// Blocks until the operation ends. An error throws code 2 for writes, 3 for reads and 0 for any
// other kind; otherwise the bytes transferred are returned.
std::uint32_t TSerialPort::WaitForAsync(PAsync AsyncPtr)
{
    if (!AsyncPtr)
        throw EComPort::CreateNoWinCode(4);
    AsyncPtr->Completion.wait();
    if (const int error = AsyncPtr->Completion.error())
        throw EComPort(AsyncPtr->Kind == okWrite ? 2 : AsyncPtr->Kind == okRead ? 3 : 0, error);
    return AsyncPtr->Completion.bytes();
}

// A pending operation returns false. One that finished with an error throws code 6 rather than its
// read or write code.
bool TSerialPort::IsAsyncCompleted(PAsync AsyncPtr)
{
    if (!AsyncPtr)
        throw EComPort::CreateNoWinCode(4);
    if (!AsyncPtr->Completion.completed())
        return false;
    if (const int error = AsyncPtr->Completion.error())
        throw EComPort(6, error);
    return true;
}

// Synchronous: starts the write and waits on a record that the guard releases even when either
// step throws.
std::uint32_t TSerialPort::Write(const void* Buffer, std::uint32_t Count)
{
    AsyncRecord async;
    WriteAsync(Buffer, Count, async.record);
    return WaitForAsync(async.record);
}

std::uint32_t TSerialPort::WriteStr(const QByteArray& Str)
{
    return Write(Str.constData(), std::uint32_t(Str.size()));
}

// The text is encoded as Windows-1252 bytes, and the return value counts bytes.
std::uint32_t TSerialPort::WriteStr(const QString& Str)
{
    return WriteStr(ToWindows1252(Str));
}

std::uint32_t TSerialPort::Read(void* Buffer, std::uint32_t Count)
{
    AsyncRecord async;
    ReadAsync(Buffer, Count, async.record);
    return WaitForAsync(async.record);
}

// Str is shortened to the bytes actually read; with Count 64 and 10 bytes read, Str ends at length
// 10.
std::uint32_t TSerialPort::ReadStr(QByteArray& Str, std::uint32_t Count)
{
    AsyncRecord async;
    ReadStrAsync(Str, Count, async.record);
    const std::uint32_t read = WaitForAsync(async.record);
    Str.truncate(qsizetype(read));
    return read;
}

std::uint32_t TSerialPort::ReadStr(QString& Str, std::uint32_t Count)
{
    QByteArray bytes;
    const std::uint32_t read = ReadStr(bytes, Count);
    // The bytes are decoded as Windows-1252, and the return value is the byte count, not the
    // length of the text.
    Str = FromWindows1252(bytes);
    return read;
}

// ---- events ----

void TSerialPort::RaiseEvent(TEvent event)
{
    // The handler is copied first: it may destroy this port, and with it the original.
    // A handler's argument that cannot be read any more (the device has gone) skips it, and
    // a failing handler must not take the event thread or the main loop down with it.
    try {
        switch (event) {
        case evRxChar:
            // The count is read when the handler runs, not when the event arrived. If that read
            // throws, the handler is skipped and the catch below absorbs the error.
            if (TRxCharEvent handler = OnRxChar)
                handler(this, int(InputCount()));
            break;
        case evTxEmpty:
            if (TNotifyEvent handler = OnTxEmpty)
                handler(this);
            break;
        case evBreak:
            if (TNotifyEvent handler = OnBreak)
                handler(this);
            break;
        case evRing:
            if (TNotifyEvent handler = OnRing)
                handler(this);
            break;
        case evCTS:
            // The CTS, DSR and RLSD handlers get the current line level, read as they run.
            if (TComSignalEvent handler = OnCTSChange)
                handler(this, ModemSignals().Contains(msCTS));
            break;
        case evDSR:
            if (TComSignalEvent handler = OnDSRChange)
                handler(this, ModemSignals().Contains(msDSR));
            break;
        case evRxFlag:
            if (TNotifyEvent handler = OnRxFlag)
                handler(this);
            break;
        case evRLSD:
            if (TComSignalEvent handler = OnRLSDChange)
                handler(this, ModemSignals().Contains(msRLSD));
            break;
        case evError:
            // The error handler gets the errors taken from the channel at delivery time.
            if (TComErrorEvent handler = OnError)
                handler(this, LastErrors());
            break;
        case evRx80Full:
            if (TNotifyEvent handler = OnRx80Full)
                handler(this);
            break;
        }
    } catch (...) {
    }
}
