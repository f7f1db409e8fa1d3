// Events of the serial port for each way of delivering them: on the right thread, once per
// arrival, together in their fixed order; closing and destroying the port from inside a
// handler and while the other end floods it; and, through a scripted line, what a
// pseudo-terminal cannot show (modem lines, break, line errors, DTR and RTS).

#include "tests/support/SerialFixtures.h"

#include <QPointer>

#include <string>

namespace {

// Holds one async record for the life of a scope and releases it on destruction. Copying is
// deleted so the record is released exactly once, even when an assertion leaves the test early.
struct AsyncRecord {
    PAsync record = CreateAsyncRecord();
    AsyncRecord() = default;
    AsyncRecord(const AsyncRecord&) = delete;
    AsyncRecord& operator=(const AsyncRecord&) = delete;
    ~AsyncRecord() { ReleaseAsyncRecord(record); }
};

// Gives each sync method a readable name for the generated test names. A value outside the three
// handled cases reads "?".
const char* SyncName(TSyncMethod method)
{
    switch (method) {
    case smThreadSync:
        return "smThreadSync";
    case smWindowSync:
        return "smWindowSync";
    case smNone:
        return "smNone";
    }
    return "?";
}

// What the handlers saw, in order, from whichever thread they ran on.
struct Journal {
    // Guards both vectors together, because under smNone the handlers add entries from the port's
    // own thread while the test reads them from the main thread.
    std::mutex mutex;
    std::vector<std::string> entries;
    // Parallel to entries: the thread at each index is the one that added the entry at the same
    // index.
    std::vector<QThread*> threads;

    void add(std::string entry)
    {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
        threads.push_back(QThread::currentThread());
    }
    // Returns a copy taken under the lock, so the caller can compare it while handlers keep
    // adding.
    std::vector<std::string> seen()
    {
        std::lock_guard lock(mutex);
        return entries;
    }
    std::size_t size()
    {
        std::lock_guard lock(mutex);
        return entries.size();
    }
    // True only if every recorded entry came from the main thread (or every one from another
    // thread, when mainThread is false). An empty journal gives false, so a test cannot pass by
    // seeing no events at all.
    bool allOn(bool mainThread)
    {
        std::lock_guard lock(mutex);
        for (QThread* thread : threads)
            if ((thread == MainThread()) != mainThread)
                return false;
        return !threads.empty();
    }
};

// Installs one handler per event that appends a text entry. The handlers capture the journal by
// reference, so the journal must outlive any delivery to this port.
void Record(TSerialPort& port, Journal& journal)
{
    port.OnRxChar = [&](QObject*, int count) {
        journal.add("RxChar " + std::to_string(count));
    };
    port.OnTxEmpty = [&](QObject*) {
        journal.add("TxEmpty");
    };
    port.OnBreak = [&](QObject*) {
        journal.add("Break");
    };
    port.OnRing = [&](QObject*) {
        journal.add("Ring");
    };
    port.OnCTSChange = [&](QObject*, bool on) {
        journal.add(on ? "CTS on" : "CTS off");
    };
    port.OnDSRChange = [&](QObject*, bool on) {
        journal.add(on ? "DSR on" : "DSR off");
    };
    port.OnRLSDChange = [&](QObject*, bool on) {
        journal.add(on ? "RLSD on" : "RLSD off");
    };
    port.OnRxFlag = [&](QObject*) {
        journal.add("RxFlag");
    };
    port.OnRx80Full = [&](QObject*) {
        journal.add("Rx80Full");
    };
    // Builds "Error" followed by the name of each contained error, in the order of this table
    // rather than the order of detection. For example, frame plus break gives "Error Frame Break".
    port.OnError = [&](QObject*, TComErrors errors) {
        std::string text = "Error";
        const std::pair<TComError, const char*> names[] = {
            {ceFrame, " Frame"}, {ceRxParity, " Parity"}, {ceOverrun, " Overrun"}, {ceBreak, " Break"},
            {ceIO, " IO"},       {ceMode, " Mode"},       {ceRxOver, " RxOver"},   {ceTxFull, " TxFull"},
        };
        for (const auto& [error, name] : names)
            if (errors.Contains(error))
                text += name;
        journal.add(text);
    };
}

// Each parameterised suite below runs once per value here.
constexpr TSyncMethod SyncMethods[] = {smThreadSync, smWindowSync, smNone};

class SerialEventTest : public ::testing::TestWithParam<TSyncMethod> {
protected:
    void SetUp() override
    {
        // The thread count is taken before the port exists, so TearDown can check that every
        // thread the port started has ended.
        threads = RunningThreads();
        port = std::make_unique<TSerialPort>();
        PointAt(*port, pty);
        // Set before Open, because changing the sync method of a connected port raises.
        port->SetSyncMethod(GetParam());
        Record(*port, journal);
    }
    void TearDown() override
    {
        // Destroying the port must stop its threads. After DestructionFromInsideOnRxChar has
        // released the pointer, this resets nothing.
        port.reset();
        EXPECT_TRUE(WaitFor([&] { return RunningThreads() == threads; })) << "a thread was left behind";
    }
    // smThreadSync and smWindowSync are expected to deliver on the main thread; smNone delivers on
    // the port's own thread.
    bool onMain() const { return GetParam() != smNone; }

    int threads = 0;
    PtyPair pty;
    Journal journal;
    std::unique_ptr<TSerialPort> port;
};

TEST_P(SerialEventTest, RxCharOncePerArrivalWithTheCount)
{
    port->SetEvents({evRxChar});
    port->Open();
    pty.send("abc");
    // The count is what waits in the input queue, not the size of one arrival. Nothing is read
    // here, so a first event may report fewer than three, but the last one must say 3.
    ASSERT_TRUE(WaitFor([&] { return port->InputCount() == 3 && journal.size() > 0; }));
    // Lets any event still on its way land before the number of calls is fixed.
    RunFor(50ms);
    const std::size_t calls = journal.size();
    EXPECT_EQ(journal.seen().back(), "RxChar 3");
    EXPECT_TRUE(journal.allOn(onMain()));
    // Bytes already reported are not reported again.
    RunFor(150ms);
    EXPECT_EQ(journal.size(), calls);
    // One more byte on top of three unread ones: the handler must report 4.
    pty.send("d");
    ASSERT_TRUE(WaitFor([&] { return journal.size() > calls; }));
    EXPECT_EQ(journal.seen().back(), "RxChar 4");
}

TEST_P(SerialEventTest, EventsArrivingTogetherComeInTheirOrder)
{
    port->SetEvents({evRxChar, evRxFlag, evRx80Full});
    port->SetEventChar('#');
    // With an input size of ten, eighty percent is eight bytes, so the ninth byte crosses it.
    port->Buffer().SetInputSize(10);
    port->Open();
    // Nine bytes are past 80 % of ten, and the last one is the event character.
    pty.send("abcdefgh#");
    ASSERT_TRUE(WaitFor([&] { return journal.size() >= 3; }));
    RunFor(50ms);
    // One arrival raises all three, and they are delivered in this fixed order whatever was
    // detected first.
    EXPECT_EQ(journal.seen(), (std::vector<std::string>{"RxChar 9", "RxFlag", "Rx80Full"}));
    EXPECT_TRUE(journal.allOn(onMain()));
}

TEST_P(SerialEventTest, Rx80FullOnlyPastEightyPercent)
{
    port->SetEvents({evRx80Full});
    // Eighty percent of 100 is 80. Exactly 80 queued bytes must raise nothing, and the 81st must
    // raise the event once.
    port->Buffer().SetInputSize(100);
    port->Open();
    pty.send(QByteArray(80, 'x'));
    ASSERT_TRUE(WaitFor([&] { return port->InputCount() == 80; }));
    RunFor(100ms);
    EXPECT_EQ(journal.size(), 0u);
    pty.send("y");
    ASSERT_TRUE(WaitFor([&] { return journal.size() == 1; }));
    EXPECT_EQ(journal.seen(), std::vector<std::string>{"Rx80Full"});
}

TEST_P(SerialEventTest, TxEmptyAfterTheLastByte)
{
    port->SetEvents({evTxEmpty});
    port->Open();
    port->WriteStr(QByteArray("out"));
    ASSERT_TRUE(WaitFor([&] { return journal.size() == 1; }));
    EXPECT_EQ(journal.seen(), std::vector<std::string>{"TxEmpty"});
    EXPECT_TRUE(journal.allOn(onMain()));
    // The bytes really reached the other end, so the event followed the actual transmission.
    EXPECT_EQ(pty.receive(3), QByteArray("out"));
}

TEST_P(SerialEventTest, CloseFromInsideOnRxChar)
{
    port->SetEvents({evRxChar});
    int closed = 0;
    port->OnClose = [&](QObject*) {
        ++closed;
    };
    port->OnRxChar = [&](QObject* sender, int) {
        journal.add("RxChar");
        // Closes the port that raised the event, from inside its own handler.
        static_cast<TSerialPort*>(sender)->Close();
    };
    port->Open();
    pty.send("x");
    ASSERT_TRUE(WaitFor([&] { return closed == 1; }));
    EXPECT_FALSE(port->Connected());
    // Only one delivery, though the port closed while delivering it.
    EXPECT_EQ(journal.size(), 1u);
    // The port's threads end even though Close ran inside one of its handlers.
    EXPECT_TRUE(WaitFor([&] { return RunningThreads() == threads; }));
    // The port opens again as usual.
    port->Open();
    pty.send("y");
    // The handler closes the port again after the second byte, so reaching 2 shows that events
    // flow after reopening.
    ASSERT_TRUE(WaitFor([&] { return closed == 2; }));
}

TEST_P(SerialEventTest, DestructionFromInsideOnRxChar)
{
    // 'x' is both received data and the event character, so one byte raises RxChar and then
    // RxFlag. RxChar comes first and deletes the port, so RxFlag must never run.
    port->SetEvents({evRxChar, evRxFlag});
    port->SetEventChar('x');
    // Ownership leaves the unique_ptr, so TearDown does not delete the port a second time.
    TSerialPort* raw = port.release();
    QPointer<QObject> alive(raw);
    // Atomic because the handler may run on another thread under smNone.
    std::atomic<bool> deleted = false;
    raw->OnRxChar = [&](QObject* sender, int) {
        delete sender;
        deleted = true;
    };
    raw->OnRxFlag = [&](QObject*) {
        journal.add("RxFlag after destruction");
    };
    raw->Open();
    pty.send("x");
    ASSERT_TRUE(WaitFor([&] { return deleted.load(); }));
    EXPECT_TRUE(WaitFor([&] { return RunningThreads() == threads; }));
    RunFor(50ms);
    EXPECT_EQ(journal.size(), 0u) << "no handler runs for a port that is gone";
}

TEST_P(SerialEventTest, CloseWhileTheOtherEndFloods)
{
    // Drains up to 512 bytes per event, so reading, arrival and closing all overlap.
    port->OnRxChar = [&](QObject* sender, int) {
        QByteArray bytes;
        static_cast<TSerialPort*>(sender)->ReadStr(bytes, 512);
    };
    port->Open();
    std::atomic<bool> stop = false;
    // Writes 4096-byte chunks to the master side until stopped. A failed write waits 100
    // microseconds before retrying rather than spinning.
    std::thread flood([&] {
        const QByteArray chunk(4096, 'f');
        while (!stop)
            if (::write(pty.master.get(), chunk.constData(), size_t(chunk.size())) < 0)
                std::this_thread::sleep_for(100us);
    });
    RunFor(200ms);
    // Close must return and disconnect while data is still pouring in.
    port->Close();
    EXPECT_FALSE(port->Connected());
    // The writer is stopped only after Close, so the whole close happens under load. It is joined
    // before the fixture's pseudo-terminal is destroyed, because the writer uses its master
    // descriptor.
    stop = true;
    flood.join();
}

INSTANTIATE_TEST_SUITE_P(EachSyncMethod, SerialEventTest, ::testing::ValuesIn(SyncMethods),
                         [](const auto& info) { return std::string(SyncName(info.param)); });

// ---- a scripted line ----

class ScriptedEventTest : public ::testing::TestWithParam<TSyncMethod> {
protected:
    void SetUp() override
    {
        // Set before Open, because a connected port refuses a different sync method.
        port.SetSyncMethod(GetParam());
        Record(port, journal);
    }
    ScriptedPort port;
    Journal journal;
};

TEST_P(ScriptedEventTest, ModemLineChangesWithTheirState)
{
    port.SetEvents({evCTS, evDSR, evRLSD, evRing});
    port.Open();
    // Raising only CTS on the scripted line must give exactly one event.
    port.line->lines = TIOCM_CTS;
    ASSERT_TRUE(WaitFor([&] { return journal.size() == 1; }));
    EXPECT_EQ(journal.seen(), std::vector<std::string>{"CTS on"});
    // Everything changes at once: delivered together, in their fixed order.
    port.line->lines = TIOCM_DSR | TIOCM_CD | TIOCM_RI;
    ASSERT_TRUE(WaitFor([&] { return journal.size() == 5; }));
    // CTS falls while DSR, carrier and ring rise: four new entries, making five. Ring comes before
    // the line changes, and carrier is reported as RLSD.
    EXPECT_EQ(journal.seen(), (std::vector<std::string>{"CTS on", "Ring", "CTS off", "DSR on", "RLSD on"}));
    EXPECT_TRUE(journal.allOn(GetParam() != smNone));
    // ModemSignals reflects the current line state, with carrier as msRLSD.
    EXPECT_EQ(port.ModemSignals(), TModemSignals({msDSR, msRLSD, msRing}));
    RunFor(50ms);
    EXPECT_EQ(journal.size(), 5u) << "lines that stay as they are raise nothing";
}

TEST_P(ScriptedEventTest, BreakAndLineErrors)
{
    // Runs once without and once with parity checking, reusing the same port and journal.
    for (const bool check : {false, true}) {
        SCOPED_TRACE(check ? "parity checked" : "parity not checked");
        port.Parity().SetCheck(check);
        port.SetEvents({evBreak, evError});
        port.Open();
        // One bump raises break, frame and parity together, as a single detection.
        port.line->bump([](SerialErrorCounts& c) {
            ++c.brk;
            ++c.frame;
            ++c.parity;
        });
        ASSERT_TRUE(WaitFor([&] { return journal.size() == 2; }));
        // A break gives both a Break event and an Error entry. Parity appears in the error only
        // when checking is on.
        EXPECT_EQ(journal.seen(), (std::vector<std::string>{"Break", check ? "Error Frame Parity Break"
                                                                           : "Error Frame Break"}));
        // An overrun on its own must raise a separate Error entry.
        port.line->bump([](SerialErrorCounts& c) { ++c.overrun; });
        ASSERT_TRUE(WaitFor([&] { return journal.size() == 3; }));
        EXPECT_EQ(journal.seen().back(), "Error Overrun");
        // The port is closed before the journal is emptied, so no handler adds entries while the
        // vectors are cleared without the lock, and the next round counts from zero.
        port.Close();
        journal.entries.clear();
        journal.threads.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(EachSyncMethod, ScriptedEventTest, ::testing::ValuesIn(SyncMethods),
                         [](const auto& info) { return std::string(SyncName(info.param)); });

TEST(ScriptedLine, LastErrorsLeaveOutParityUnlessChecked)
{
    ScriptedPort port;
    port.SetEvents({});
    port.Open();
    // Without parity checking, a parity error is not kept at all.
    port.line->bump([](SerialErrorCounts& c) { ++c.parity; });
    EXPECT_TRUE(port.LastErrors().Empty());
    port.Parity().SetCheck(true);
    port.line->bump([](SerialErrorCounts& c) { ++c.parity; });
    // Reading the errors clears them, so an immediate second read is empty.
    EXPECT_EQ(port.LastErrors(), TComErrors({ceRxParity}));
    EXPECT_TRUE(port.LastErrors().Empty());
}

TEST(ScriptedLine, DtrAndRtsForEachControlValue)
{
    using Call = ScriptedLine::Call;
    struct Case {
        TDTRFlowControl dtr;
        TRTSFlowControl rts;
        std::vector<Call> calls;
        bool hardwareFlow;
    };
    // Each row lists the line calls Open must make. Handshake makes none and turns hardware flow
    // on instead, and toggle starts with RTS low.
    const Case cases[] = {
        {dtrDisable, rtsDisable, {{TIOCM_DTR, false}, {TIOCM_RTS, false}}, false},
        {dtrEnable, rtsEnable, {{TIOCM_DTR, true}, {TIOCM_RTS, true}}, false},
        {dtrHandshake, rtsHandshake, {}, true},
        {dtrEnable, rtsToggle, {{TIOCM_DTR, true}, {TIOCM_RTS, false}}, false},
    };
    for (const Case& c : cases) {
        ScriptedPort port;
        port.SetEvents({});
        port.FlowControl().SetControlDTR(c.dtr);
        port.FlowControl().SetControlRTS(c.rts);
        port.Open();
        EXPECT_EQ(port.line->calls(), c.calls);
        EXPECT_EQ(port.line->applied.hardwareFlow, c.hardwareFlow);
        // Forgets the calls made at Open, so the explicit SetDTR and SetRTS calls are compared on
        // their own. They reach the line whatever control value was chosen.
        port.line->forgetCalls();
        port.SetDTR(true);
        port.SetRTS(false);
        EXPECT_EQ(port.line->calls(), (std::vector<Call>{{TIOCM_DTR, true}, {TIOCM_RTS, false}}));
    }
}

TEST(ScriptedLine, RtsFollowsTheOutputWhenToggled)
{
    using Call = ScriptedLine::Call;
    ScriptedPort port;
    port.SetEvents({});
    port.FlowControl().SetControlRTS(rtsToggle);
    port.Open();
    // The calls made by Open are dropped, so only the toggling caused by the write is seen.
    port.line->forgetCalls();
    port.WriteStr(QByteArray("frame"));
    EXPECT_EQ(port.line->receive(5), QByteArray("frame"));
    // RTS is raised before the frame and lowered after it. The wait is needed because the lowering
    // can come after the bytes have reached the other end.
    ASSERT_TRUE(WaitFor([&] { return port.line->calls().size() == 2; }));
    EXPECT_EQ(port.line->calls(), (std::vector<Call>{{TIOCM_RTS, true}, {TIOCM_RTS, false}}));
}

TEST(ScriptedLine, BreakAndXonXoff)
{
    ScriptedPort port;
    port.Open();
    port.SetBreak(true);
    port.SetBreak(false);
    port.SetXonXoff(false);
    port.SetXonXoff(true);
    // SetBreak and SetXonXoff each pass straight to the line, in the order called.
    EXPECT_EQ(port.line->breaks, (std::vector<bool>{true, false}));
    EXPECT_EQ(port.line->flow, (std::vector<bool>{false, true}));
}

TEST(ScriptedLine, MarkedBytesAreReplacedWhenAsked)
{
    // 0xFF 0x00 b marks a byte b that came with a parity error; 0xFF 0xFF is a real 0xFF.
    const QByteArray marked("a\xFF\x00"
                            "bc\xFF\xFF"
                            "d",
                            8);
    for (const bool replace : {false, true}) {
        ScriptedPort port;
        port.SetEvents({});
        port.Parity().SetCheck(true);
        port.Parity().SetReplace(replace);
        port.Parity().SetReplaceChar('*');
        port.Open();
        // Splitting after the first FF puts the marker across two arrivals, so the port must carry
        // its decoding state between reads.
        port.line->send(marked.left(2));
        port.line->send(marked.mid(2));
        // The eight raw bytes decode to five: a, b, c, FF, d.
        ASSERT_TRUE(WaitFor([&] { return port.InputCount() == 5; }));
        QByteArray text;
        port.ReadStr(text, 10);
        EXPECT_EQ(text, replace ? QByteArray("a*c\xFF"
                                             "d")
                                : QByteArray("abc\xFF"
                                             "d"));
    }
}

TEST(ScriptedLine, InputFlowControlHoldsBackInsteadOfDropping)
{
    for (const bool flow : {false, true}) {
        SCOPED_TRACE(flow ? "with input flow control" : "without");
        ScriptedPort port;
        port.SetEvents({});
        port.Buffer().SetInputSize(100);
        port.FlowControl().SetXonXoffIn(flow);
        port.Open();
        TComTimeouts wait;
        // An interval of zero with no totals makes a read wait for its full count with no
        // deadline.
        wait.SetReadInterval(0);
        port.SetTimeouts(wait);
        // A read that waits takes the first bytes straight into its buffer.
        QByteArray first;
        AsyncRecord pending;
        // A read of ten is pending when the bytes arrive, so those ten never enter the input
        // queue.
        port.ReadStrAsync(first, 10, pending.record);
        QByteArray sent;
        // 200 bytes cycling through A to Z, so any lost or reordered byte shows in the final
        // comparison.
        for (int i = 0; i < 200; ++i)
            sent.append(char('A' + i % 26));
        port.line->send(sent);
        EXPECT_EQ(port.WaitForAsync(pending.record), 10u);
        // Back to the default time-outs, under which a read returns at once with whatever is
        // waiting.
        port.SetTimeouts(TComTimeouts());
        // With input flow control, the port is expected to stop the queue at 75 and hold the rest
        // back; without it, the queue fills to 100 and the excess is dropped with RxOver.
        const std::uint32_t held = flow ? 75 : 100;
        ASSERT_TRUE(WaitFor([&] { return port.InputCount() == held; }));
        // Nothing more may enter the queue after it has settled.
        RunFor(50ms);
        EXPECT_EQ(port.InputCount(), held);
        EXPECT_EQ(port.LastErrors().Contains(ceRxOver), !flow);
        if (!flow)
            continue;
        // Reading makes room, and nothing was lost.
        QByteArray all = first;
        // Each read frees room, and the held-back bytes flow in. The loop ends only once all 200
        // bytes, including the first ten, have been collected.
        ASSERT_TRUE(WaitFor([&] {
            QByteArray part;
            port.ReadStr(part, 200);
            all += part;
            return all.size() == sent.size();
        }));
        EXPECT_EQ(all, sent);
    }
}

} // namespace
