// Ten thousand openings and closings of a serial port leave no descriptor and no thread
// behind, whichever way the port delivers its events.

#include "tests/support/SerialFixtures.h"

namespace {

TEST(SerialStress, TenThousandOpenCloseCycles)
{
    PtyPair pty;
    const int descriptors = OpenDescriptors();
    const int threads = RunningThreads();
    constexpr TSyncMethod methods[] = {smThreadSync, smWindowSync, smNone};
    int opened = 0;
    for (int cycle = 0; cycle < 10000; ++cycle) {
        TSerialPort port;
        PointAt(port, pty);
        port.SetSyncMethod(methods[cycle % 3]);
        if (cycle % 4 == 3)
            port.SetEvents({});
        port.OnOpen = [&](QObject*) {
            ++opened;
        };
        port.Open();
        if (cycle % 100 == 0) {
            port.WriteStr(QByteArray("s"));
            ASSERT_EQ(pty.receive(1), QByteArray("s")) << "cycle " << cycle;
        }
        port.Close();
        if (cycle % 500 == 0)
            QCoreApplication::processEvents();
    }
    EXPECT_EQ(opened, 10000);
    EXPECT_TRUE(WaitFor([&] { return RunningThreads() == threads; })) << RunningThreads() << " threads";
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

} // namespace
