// Label commands sent through the serial port to a pseudo-terminal arrive whole, byte for byte.

#include "devices/LabelCommands.h"
#include "devices/SerialPort.h"
#include "tests/support/SerialFixtures.h"
#include "tests/support/TestHelpers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every test gets its own pseudo-terminal pair and a serial port already open on it, so the bytes
// the port writes can be read back from the printer end.
class LabelPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The label printer settings are globals, so they are reset before and after each test to
        // keep one test's printer type or font from leaking into the next.
        ResetLabelPrinterValues();
        // Set after the reset so the reset cannot change it; the expected Zebra byte stream is
        // written for a label of this height.
        LabelHeight = 100;
        // If the pseudo-terminal could not be made, setup stops here rather than opening the port
        // on an empty path.
        ASSERT_FALSE(pty.path.isEmpty());
        // The port asks this callback for its device path; it ignores the port type and always
        // answers with the pseudo-terminal, so all output goes there.
        port.SetDevicePathSource([this](TPortType) { return pty.path; });
        port.SetEvents({});
        // Opening here gives each test a port in its opened state; the Datamax test shows that
        // opening also resets the current font and the field count.
        port.Open();
    }
    void TearDown() override
    {
        // Closed before the globals are reset, so the port is no longer in use when its settings
        // are cleared.
        port.Close();
        ResetLabelPrinterValues();
    }

    // Everything the printer end received, once expected bytes have come and nothing follows.
    QByteArray received(qsizetype expected)
    {
        // Blocks until the expected number of bytes has arrived, then waits up to 200 ms for one
        // more; any extra byte makes the comparison fail, so trailing output is caught too.
        QByteArray bytes = pty.receive(expected);
        bytes += pty.receive(1, 200ms);
        return bytes;
    }

    PtyPair pty;
    TSerialPort port;
};

TEST_F(LabelPortTest, AZebraLabelStoredAndPrinted)
{
    LabelPrinterType = QStringLiteral("Zebra");
    // Before any command the current font is "9".
    EXPECT_EQ(port.Label.CurrentFont, QStringLiteral("9"));
    port.FormatMode();
    port.Text(3, 20, 15, QStringLiteral("Kavenor"));
    port.TextRot(90, 2, 30, 15, QStringLiteral("Smith, Ann"));
    port.Barcode(QLatin1Char('A'), QString(), QString(), 30, 40, 15, QStringLiteral("12C&G"));
    // A text of only spaces still sends its orientation, font and position, but the expected
    // stream shows no ^FD data for it.
    port.Text(3, 50, 15, QStringLiteral("   "));
    port.Box(10, 10, 100, 50, 2);
    port.RegField();
    // Storing wraps the format in ^DF with R:STOREFMT.ZPL, and recalling opens a new label with
    // ^XF on the same name; the quantity goes out as ^PQ2 before the closing ^XZ.
    port.StoreLabel();
    port.RecallStoredLabel(false);
    port.Quantity(2);
    port.Print();
    // Four fields were counted: the two texts, the barcode and the blank text, which matches the
    // ^FN4 sent by RegField.
    EXPECT_EQ(port.Label.FieldCount, 4);
    EXPECT_FALSE(port.Label.LabelFormatMode);

    const QByteArray expected = "~EF^XA^DFR:STOREFMT.ZPL^FS"
                                "^FWN^A0N,28^FT0030,0160^FDKavenor^FS"
                                "^AD^FT0030,0141^A0B,22^FDSmith, Ann^FS"
                                "^FT0030,0166^BY2,4^B3N,,60,Y^FD12>;>8^FS"
                                "^FWN^A0N,28^FT0030,0100"
                                "^FT0010,180^GB100,50,2"
                                "^FN4^FS"
                                "^XZ"
                                "^XA^XFR:STOREFMT.ZPL^FS"
                                "^PQ2"
                                "^XZ";
    EXPECT_EQ(received(expected.size()), expected);
}

TEST_F(LabelPortTest, ADatamaxLabelWithControlBytesAndAccents)
{
    LabelPrinterType = QStringLiteral("Datamax");
    port.SetFont(2);
    port.FormatMode();
    // The expected bytes show the text sent in Windows-1252: é as byte 0xE9 and the euro sign as
    // byte 0x80.
    port.Text(2, 10, 20, QStringLiteral("Caf\u00e9 \u20ac5"));
    port.Barcode(QLatin1Char('E'), QStringLiteral("12"), QStringLiteral("4"), 30, 40, 15,
                 QStringLiteral("123"));
    port.Print();
    // An empty status string is expected once the label has printed.
    EXPECT_EQ(port.Status(), QString());

    const QByteArray expected("\x02"
                              "L\r"
                              "FB-\r1211002"
                              "00100020Caf\xe9 \x80"
                              "5\r"
                              "1EC4030"
                              "00400015123\r"
                              "\x02"
                              "E\r"
                              "\x01"
                              "A");
    EXPECT_EQ(received(expected.size()), expected);

    // Opening again starts the font and the field count afresh.
    port.Label.FieldCount = 3;
    port.Open();
    EXPECT_EQ(port.Label.CurrentFont, QStringLiteral("9"));
    EXPECT_EQ(port.Label.FieldCount, 0);
}

TEST_F(LabelPortTest, AGraphicThatCannotBeReadSendsNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The folder path ends in a slash because graphic paths are built by appending a file name to
    // it.
    GraphicFolder = folder.path() + QLatin1Char('/');
    writeBytes(folder.filePath(QStringLiteral("bad.bmp")),
               "BM not really a bitmap, but long enough to look at."
               "..........................................");
    // A file that does not exist throws for both printer types.
    for (const char* type : {"Datamax", "Zebra"}) {
        LabelPrinterType = QLatin1String(type);
        EXPECT_THROW(port.LoadGraphic(QStringLiteral("B"), QStringLiteral("gone"), QStringLiteral("G")),
                     LabelGraphicError);
    }
    // This call runs with the printer type the loop left behind, Zebra; a file that starts with
    // "BM" but is no bitmap throws as well.
    EXPECT_THROW(port.LoadGraphic(QStringLiteral("B"), QStringLiteral("bad"), QStringLiteral("B")),
                 LabelGraphicError);
    // None of the failed loads wrote anything to the port, so the printer end stays silent for 200
    // ms.
    EXPECT_TRUE(pty.receive(1, 200ms).isEmpty());
}

} // namespace
