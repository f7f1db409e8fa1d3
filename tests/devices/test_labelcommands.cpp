// The label-printer command set: the bytes of every command in each language, the state the
// commands keep, the exact rounding, centred texts measured in Arial, and graphic downloads
// from one-bit bitmaps (and damaged ones).

#include "devices/LabelCommands.h"
#include "tests/support/TestHelpers.h"

#include <QDir>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Writes the bytes as a quoted string: printable ASCII from 32 to 126 goes out as itself, and
// every other byte, the backslash included, goes out as \x with two upper-case hex digits, so 0x02
// reads \x02 and a backslash reads \x5C.
void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"';
    for (const char c : bytes) {
        // The cast keeps bytes above 127 positive; a plain char may be signed, and a negative
        // value would index outside the hex digit table.
        const auto u = static_cast<unsigned char>(c);
        // Escaping the backslash itself keeps the output unambiguous: no printable run can look
        // like an escape, so two byte arrays print the same only when they are equal.
        if (u >= 32 && u < 127 && c != '\\')
            *os << c;
        else
            *os << "\\x"
                << "0123456789ABCDEF"[u >> 4] << "0123456789ABCDEF"[u & 15];
    }
    *os << '"';
}

// Gives the escaped form as a std::string, so gtest compares and prints readable text rather than
// raw control bytes.
std::string Shown(const QByteArray& bytes)
{
    std::ostringstream os;
    PrintTo(bytes, &os);
    return os.str();
}

// The escaping is one-to-one, so comparing the shown strings is the same as comparing the bytes,
// and a failure shows both sides with every control character spelled out.
#define EXPECT_BYTES(actual, expected) EXPECT_EQ(Shown(actual), Shown(expected))

// The order here is the order of the five expected byte arrays in each SimpleCase; index k in
// SimpleCommandsInEachLanguage picks both.
const char* const Languages[] = {"Datamax", "Zebra", "Zebra EPL", "Intermec ESIM", "Intermec"};

// Widths the fake measure gives; the real one is tested on its own below.
const QHash<QString, int> FakeWidths{{QStringLiteral("ABC"), 100}, {QStringLiteral("W55"), 55}};

// The commands read global settings (LabelPrinterType, LabelHeight, LabelRotated, BoldText and the
// text measure), so every test starts and ends from the reset values and none leaks into the next.
class LabelCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLabelPrinterValues();
        // Every computed Y position in the cases below depends on this height of 100.
        LabelHeight = 100;
        // Texts not in the table measure as zero width, so only "ABC" (100) and "W55" (55) give a
        // real centred column under this fake measure.
        InstallLabelTextMeasure([](const QString& text) { return FakeWidths.value(text, 0); });
    }
    void TearDown() override
    {
        ResetLabelPrinterValues();
        // An empty function removes the measure again; a test that needs the real one installs its
        // own.
        InstallLabelTextMeasure({});
    }
};

using Command = std::function<QByteArray(LabelCommandSet&)>;

// One expected command: the language to select, the call to make and its exact bytes. Rotated and
// bold set LabelRotated and BoldText before the call, and both default to off.
struct BytesCase {
    const char* what;
    const char* printer;
    Command call;
    QByteArray expected;
    bool rotated = false;
    bool bold = false;
};

// The globals are set before the LabelCommandSet is built. ResetForOpen makes the current font "9"
// and FieldCount 0, as FontAndOpeningState checks, so every case starts from font 9.
QByteArray RunCase(const BytesCase& c)
{
    LabelPrinterType = QLatin1String(c.printer);
    LabelRotated = c.rotated;
    BoldText = c.bold;
    LabelCommandSet printer;
    printer.ResetForOpen();
    return c.call(printer);
}

// Captures the literal pointers by value, so the command can still run after this builder returns;
// UTF-8 decoding lets cases pass accented and CJK characters.
Command Text(int size, int y, int x, const char* text)
{
    return [=](LabelCommandSet& p) {
        return p.Text(size, y, x, QString::fromUtf8(text));
    };
}

Command Centered(int size, int y, int width, const char* text)
{
    return [=](LabelCommandSet& p) {
        return p.TextCentered(size, y, width, QString::fromUtf8(text));
    };
}

// QLatin1String here means the rotated cases use plain ASCII text only.
Command Rot(int rotation, int size, int y, int x, const char* text)
{
    return [=](LabelCommandSet& p) {
        return p.TextRot(rotation, size, y, x, QLatin1String(text));
    };
}

// Wide and narrow are passed as text, so cases can give numbers, empty strings for the defaults,
// or values that are not numbers.
Command Bar(char letter, const char* wide, const char* narrow, int height, int y, int x, const char* data)
{
    return [=](LabelCommandSet& p) {
        return p.Barcode(QLatin1Char(letter), QLatin1String(wide), QLatin1String(narrow), height, y, x,
                         QLatin1String(data));
    };
}

// Takes the same arguments as Bar, for the turned barcode call BarcodeV.
Command BarV(char letter, const char* wide, const char* narrow, int height, int y, int x, const char* data)
{
    return [=](LabelCommandSet& p) {
        return p.BarcodeV(QLatin1Char(letter), QLatin1String(wide), QLatin1String(narrow), height, y, x,
                          QLatin1String(data));
    };
}

// The font line that every Intermec barcode sends between BH and PB, spliced into the expected
// bytes.
const QByteArray BarFont("BARFONT \"Swiss 721 BT\",8,0,0,1,1,100 ON\r");

// What the methods compute, with LabelHeight 100 and the current font "9".
const BytesCase computedCases[] = {
    // Texts: padding, the "009" size, Zebra sizes and Y from the other edge.
    {"Datamax text, size above 9", "Datamax", Text(12, 5, 7, "Hi"),
     "FB-\r1911009"
     "00050007Hi\r"},
    {"Datamax text in bold", "Datamax", Text(3, 5, 7, "Hi"),
     "FB+\r1911003"
     "00050007Hi\r",
     false, true},
    {"Datamax text, negative position", "Datamax", Text(3, -5, 7, "Hi"),
     "FB-\r1911003"
     "00-50007Hi\r"},
    {"Datamax text, a character outside the code page", "Datamax", Text(3, 5, 7, "\xc3\xa9\xe4\xb8\xad"),
     "FB-\r1911003"
     "00050007\xe9?\r"},
    {"Zebra text", "Zebra", Text(3, 20, 15, "Hi"), "^FWN^A0N,28^FT0030,0160^FDHi^FS"},
    {"Zebra text, unknown size", "Zebra", Text(16, 20, 15, "Hi"), "^FWN^A0N,0^FT0030,0160^FDHi^FS"},
    {"Intermec text", "Intermec", Text(3, 20, 15, "Hi"), "PP 15,20\rFT \"Swiss 721 BT\",3\rPT \"Hi\"\r"},
    {"Zebra EPL has no plain text", "Zebra EPL", Text(3, 20, 15, "Hi"), ""},
    {"Datamax TextV1, never bold", "Datamax", [](LabelCommandSet& p) { return p.TextV1(2, 10, 20, "A"); },
     "2911002"
     "00100020A\r",
     false, true},
    {"Datamax TextV2", "Datamax", [](LabelCommandSet& p) { return p.TextV2(12, 10, 20, "A"); },
     "4911009"
     "00100020A\r"},
    {"Zebra TextV1", "Zebra", [](LabelCommandSet& p) { return p.TextV1(2, 10, 20, "A"); },
     "^A0R,22^FT0040,0180^FDA^FS"},
    {"Zebra TextV2", "Zebra", [](LabelCommandSet& p) { return p.TextV2(2, 10, 20, "A"); },
     "^A0B,22^FT0040,0180^FDA^FS"},
    {"Datamax text in the current font", "Datamax",
     [](LabelCommandSet& p) {
         // Font 3 replaces the 9 in the header: the expected record starts 1311001 where font 9
         // gives 1911001.
         p.SetFont(3);
         return p.Text(1, 1, 1, "x");
     },
     "FB-\r1311001"
     "00010001x\r"},

    // Centred texts: the measured column (100 pixels for "ABC"), its factors and the negative case.
    {"Datamax centred, size 1", "Datamax", Centered(1, 5, 52, "ABC"),
     "FB-\r1911001"
     "00050061ABC\r"},
    {"Datamax centred, size 0", "Datamax", Centered(0, 5, 52, "ABC"),
     "FB-\r1911000"
     "00050068ABC\r"},
    {"Datamax centred, size 2", "Datamax", Centered(2, 5, 52, "ABC"),
     "FB-\r1911002"
     "00050050ABC\r"},
    {"Datamax centred, bold", "Datamax", Centered(2, 5, 52, "ABC"),
     "FB+\r1911002"
     "00050045ABC\r",
     false, true},
    {"Datamax centred, wider than the label", "Datamax", Centered(2, 5, 10, "ABC"),
     "FB-\r1911002"
     "00050000ABC\r"},
    // Round(55 x 1.1) is 60, not 61 as in binary floating point.
    {"Datamax centred, bold at an exact half", "Datamax", Centered(2, 5, 16, "W55"),
     "FB+\r1911002"
     "00050001W55\r",
     false, true},
    {"Zebra centred", "Zebra", Centered(3, 20, 40, "ABCD"), "^FWN^A0N,28^FT0014,0160^FDABCD^FS"},
    {"Zebra centred, a half goes down to even", "Zebra", Centered(3, 20, 41, "ABCD"),
     "^FWN^A0N,28^FT0014,0160^FDABCD^FS"},
    {"Zebra centred, a half goes up to even", "Zebra", Centered(3, 20, 43, "ABCD"),
     "^FWN^A0N,28^FT0016,0160^FDABCD^FS"},
    {"Zebra centred, counted in characters sent", "Zebra", Centered(3, 20, 40, "\xc3\xa9\xc3\xa9"),
     "^FWN^A0N,28^FT0017,0160^FD\xe9\xe9^FS"},
    {"Zebra centred, negative column", "Zebra", Centered(3, 20, 4, "ABCD"),
     "^FWN^A0N,28^FT00-4,0160^FDABCD^FS"},

    // Rotated texts: the rotation maps, the turned label and each language's positions.
    {"EPL text at 90", "Zebra EPL", Rot(90, 3, 20, 15, "Hi"), "A15,162,0,3,1,1,3,\"Hi\"\n"},
    {"EPL text at 180 on a turned label", "Zebra EPL", Rot(180, 3, 20, 15, "Hi"),
     "A80,151,0,3,1,1,12,\"Hi\"\n", true},
    {"EPL text at an unknown rotation", "Zebra EPL", Rot(45, 3, 20, 15, "Hi"), "A15,162,0,3,1,1,,\"Hi\"\n"},
    {"ESIM text at 0", "Intermec ESIM", Rot(0, 2, 20, 15, "Hi"), "A30,131,0,3,1,1,N,\"Hi\"\n"},
    {"ESIM text at 90, X kept at 0", "Intermec ESIM", Rot(90, 4, 20, 15, "Hi"), "A0,135,3,2,2,2,N,\"Hi\"\n"},
    {"ESIM text at 270, unknown size", "Intermec ESIM", Rot(270, 11, 20, 15, "Hi"),
     "A118,135,1,11,1,1,N,\"Hi\"\n"},
    {"ESIM text at 180", "Intermec ESIM", Rot(180, 10, 20, 15, "Hi"), "A30,237,2,3,6,6,N,\"Hi\"\n"},
    {"ESIM text at 0 on a turned label", "Intermec ESIM", Rot(0, 3, 20, 15, "Hi"),
     "A130,125,3,4,1,1,N,\"Hi\"\n", true},
    // 300 x 2.045 is exactly 613.5.
    {"ESIM text at an exact half", "Intermec ESIM", Rot(180, 1, -200, 10, "X"), "A20,614,2,2,1,1,N,\"X\"\n"},
    {"Datamax text at 90 keeps font 9", "Datamax",
     [](LabelCommandSet& p) {
         // Font 2 is set here, yet the expected header still carries 9, so rotated Datamax text
         // does not use the current font.
         p.SetFont(2);
         return p.TextRot(90, 12, 20, 15, "Hi");
     },
     "FB-\r4911009"
     "00200015Hi\r"},
    {"Datamax text at 0 on a turned label", "Datamax", Rot(0, 3, 20, 15, "Hi"),
     "FB-\r4911003"
     "00250080Hi\r",
     true},
    {"Datamax text at 270 on a turned label", "Datamax", Rot(270, 3, 20, 15, "Hi"),
     "FB-\r3911003"
     "00250080Hi\r",
     true},
    {"Datamax text at an unknown rotation", "Datamax", Rot(45, 3, 20, 15, "Hi"),
     "FB-\r911003"
     "00200015Hi\r"},
    {"Zebra text at 0", "Zebra", Rot(0, 3, 20, 15, "Hi"), "^AD^FT0030,0162^A0N,28^FDHi^FS"},
    {"Zebra text at 90", "Zebra", Rot(90, 3, 20, 15, "Hi"), "^AD^FT0030,0162^A0B,28^FDHi^FS"},
    {"Zebra text at 180", "Zebra", Rot(180, 3, 20, 15, "Hi"), "^AD^FT0030,0162^A0I,28^FDHi^FS"},
    {"Zebra text at 270", "Zebra", Rot(270, 3, 20, 15, "Hi"), "^AD^FT0030,0162^A0R,28^FDHi^FS"},
    {"Zebra text at 90 on a turned label", "Zebra", Rot(90, 3, 20, 15, "Hi"),
     "^AD^FT0160,0151^A0N,28^FDHi^FS", true},
    {"Zebra text at an unknown rotation", "Zebra", Rot(45, 3, 20, 15, "Hi"), "^AD^FT0030,0162^FDHi^FS"},
    {"Intermec text at 270", "Intermec", Rot(270, 4, 20, 15, "Hi"),
     "PP 29,40\rFT \"Swiss 721 BT\",12\rALIGN 1\rDIR 4\rPT \"Hi\"\r"},
    {"Intermec text at 90, unknown size", "Intermec", Rot(90, 11, 20, 15, "Hi"),
     "PP 29,40\rFT \"Swiss 721 BT\",11\rALIGN 1\rDIR 2\rPT \"Hi\"\r"},
    // 10 x 1.95 is exactly 19.5; a negative Y goes out as 0.
    {"Intermec text at an exact half, negative Y", "Intermec", Rot(0, 1, -5, 10, "X"),
     "PP 20,0\rFT \"Swiss 721 BT\",5\rALIGN 1\rDIR 1\rPT \"X\"\r"},
    {"Intermec text at an unknown rotation", "Intermec", Rot(45, 10, 20, 15, "X"),
     "PP 29,40\rFT \"Swiss 721 BT\",50\rALIGN 1\rPT \"X\"\r"},

    // Lines and pictures.
    {"Datamax box", "Datamax", [](LabelCommandSet& p) { return p.Box(15, 20, 100, 50, 2); },
     "1X11000"
     "00200015B100050002002\r"},
    {"Zebra box", "Zebra", [](LabelCommandSet& p) { return p.Box(15, 20, 100, 50, 2); },
     "^FT0015,160^GB100,50,2"},
    {"Datamax graphic", "Datamax", [](LabelCommandSet& p) { return p.Graphic(20, 15, "LOGO"); },
     "1Y11000"
     "00200015LOGO\r"},
    {"Datamax double graphic", "Datamax", [](LabelCommandSet& p) { return p.GraphicX2(20, 15, "LOGO"); },
     "1Y22000"
     "00200015LOGO\r"},
    {"Zebra graphic", "Zebra", [](LabelCommandSet& p) { return p.Graphic(20, 15, "LOGO"); },
     "^FT30,168^XGR:LOGO.GRF,1,1,^FS"},
    // 50 x 1.99 is exactly 99.5.
    {"Zebra graphic at an exact half", "Zebra", [](LabelCommandSet& p) { return p.Graphic(20, 50, "L"); },
     "^FT100,168^XGR:L.GRF,1,1,^FS"},
    {"Zebra double graphic", "Zebra", [](LabelCommandSet& p) { return p.GraphicX2(20, 15, "LOGO"); },
     "^FT29,170^XGR:LOGO.GRF,2,2,^FS"},

    // Barcodes: letter maps, factors, default widths and data changes.
    {"EPL barcode F", "Zebra EPL", Bar('F', "", "", 30, 20, 15, "123"), "B15,198,0,E30,4,9,60,B,\"123\"\n"},
    {"EPL barcode d, given widths", "Zebra EPL", Bar('d', "7", "5", 30, 20, 15, "123"),
     "B15,198,0,2,8,10,60,N,\"123\"\n"},
    {"EPL barcode D", "Zebra EPL", Bar('D', "", "", 30, 20, 15, "123"), "B15,198,0,2,4,9,60,B,\"123\"\n"},
    {"EPL barcode of another letter", "Zebra EPL", Bar('X', "", "", 30, 20, 15, "123"),
     "B15,198,0,X,4,9,60,,\"123\"\n"},
    {"EPL barcode G on a turned label", "Zebra EPL", Bar('G', "", "", 30, 20, 15, "123"),
     "B80,187,0,E80,4,9,60,B,\"123\"\n", true},
    {"ESIM barcode a, data without G, & and C", "Intermec ESIM", Bar('a', "", "", 30, 20, 15, "12G&C3"),
     "B30,50,0,3,4,9,60,N,\"123\"\n"},
    {"ESIM barcode L", "Intermec ESIM", Bar('L', "", "", 30, 20, 15, "123"),
     "B30,50,0,2C,4,9,60,B,\"123\"\n"},
    {"ESIM barcode q", "Intermec ESIM", Bar('q', "", "", 30, 20, 15, "123"),
     "B30,50,0,1E,4,9,60,N,\"123\"\n"},
    {"ESIM barcode B", "Intermec ESIM", Bar('B', "", "", 30, 20, 15, "123"),
     "B30,50,0,UA0,4,9,60,B,\"123\"\n"},
    {"ESIM barcode of another letter", "Intermec ESIM", Bar('Z', "", "", 30, 20, 15, "123"),
     "B30,50,0,Z,4,9,60,,\"123\"\n"},
    {"Datamax barcode, wide 12 as a letter", "Datamax", Bar('A', "12", "3", 30, 20, 15, "123"),
     "1AC3030"
     "00200015123\r"},
    {"Datamax barcode, wide 10 is A", "Datamax", Bar('A', "10", "3", 30, 20, 15, "123"),
     "1AA3030"
     "00200015123\r"},
    {"Datamax barcode, wide 9 stays", "Datamax", Bar('A', "9", "3", 30, 20, 15, "123"),
     "1A93030"
     "00200015123\r"},
    {"Datamax barcode, widths that are no numbers", "Datamax", Bar('a', "x", "", 30, 20, 15, "123"),
     "1ax030"
     "00200015123\r"},
    {"Datamax barcode on a turned label", "Datamax", Bar('A', "12", "3", 30, 20, 15, "123"),
     "4AC3030"
     "00250080123\r",
     true},
    {"Zebra barcode A, data changes", "Zebra", Bar('A', "", "", 30, 20, 15, "1C&G"),
     "^FT0030,0211^BY2,4^B3N,,60,Y^FD1>;>8^FS"},
    {"Zebra barcode a, no readable line", "Zebra", Bar('a', "", "", 30, 20, 15, "1"),
     "^FT0030,0211^BY2,4^B3N,,60,N^FD1^FS"},
    // 45 x 0.7 is exactly 31.5.
    {"Zebra barcode A at an exact half", "Zebra", Bar('A', "45", "45", 30, 20, 15, "1"),
     "^FT0030,0211^BY32,32^B3N,,60,Y^FD1^FS"},
    {"Zebra barcode B", "Zebra", Bar('B', "", "", 30, 20, 15, "1"), "^FT0030,0211^BY3,6^BUN,60,Y^FD1^FS"},
    {"Zebra barcode C", "Zebra", Bar('C', "", "", 30, 20, 15, "1"), "^FT0030,0211^BY3,6^B9N,60,Y^FD1^FS"},
    {"Zebra barcode D", "Zebra", Bar('D', "", "", 30, 20, 15, "1"), "^FT0030,0211^BY2,4^B2N,60,Y^FD1^FS"},
    {"Zebra barcode E", "Zebra", Bar('E', "", "", 30, 20, 15, "1"), "^FT0030,0211^BY2,4^BCN,60,Y^FD1^FS"},
    {"Zebra barcode F", "Zebra", Bar('F', "", "", 30, 20, 15, "1"), "^FT0030,0211^BY3,6^BEN,60,Y^FD1^FS"},
    {"Zebra barcode G", "Zebra", Bar('G', "", "", 30, 20, 15, "1"), "^FT0030,0211^BY3,6^B8N,60,Y^FD1^FS"},
    {"Zebra barcode I", "Zebra", Bar('I', "", "", 30, 20, 15, "1"), "^FT0030,0211^BY3,6^BKN,,60,Y^FD1^FS"},
    {"Zebra barcode J", "Zebra", Bar('J', "", "", 30, 20, 15, "1"), "^FT0030,0211^BY3,6^BJN,60,Y^FD1^FS"},
    {"Zebra barcode K", "Zebra", Bar('K', "", "", 30, 20, 15, "1"), "^FT0030,0211^BY3,6^BPN,,60,Y^FD1^FS"},
    {"Zebra barcode L", "Zebra", Bar('L', "", "", 30, 20, 15, "1"), "^FT0030,0211^BY2,5^BIN,60,Y^FD1^FS"},
    {"Zebra barcode O", "Zebra", Bar('O', "", "", 30, 20, 15, "1"), "^FT0030,0211^BY3,6^BAN,60,Y^FD1^FS"},
    {"Zebra barcode q", "Zebra", Bar('q', "", "", 30, 20, 15, "1"), "^FT0030,0211^BY2,5^BCN,60,N,N,N^FD1^FS"},
    {"Zebra barcode S", "Zebra", Bar('S', "", "", 30, 20, 15, "1"), "^FT0030,0211^BY3,6^BCN,60,Y,N,Y^FD1^FS"},
    {"Zebra barcode p stays unreachable", "Zebra", Bar('p', "", "", 30, 20, 15, "1"), "^FT0030,0211^FD1^FS"},
    {"Zebra barcode on a turned label", "Zebra", Bar('A', "", "", 30, 20, 15, "1"),
     "^FT0160,0200^BY2,4^B3N,,60,Y^FD1^FS", true},
    {"Intermec barcode", "Intermec", Bar('A', "", "", 30, 20, 15, "123"),
     QByteArray("PP 27,40\rDIR 1\rALIGN 1\rBT \"INT2OF5\"\rBR 2,1\rBM 3\rBH 60\r") + BarFont +
         "PB \"123\"\r"},
    {"Intermec barcode, wide 5 halves to even", "Intermec", Bar('A', "5", "", 30, 20, 15, "1"),
     QByteArray("PP 27,40\rDIR 1\rALIGN 1\rBT \"INT2OF5\"\rBR 2,1\rBM 2\rBH 60\r") + BarFont + "PB \"1\"\r"},
    {"ESIM turned barcode", "Intermec ESIM", BarV('G', "", "", 30, 20, 70, "12G"),
     "B30,117,3,E80,3,3,60,B,\"12G\"\n"},
    {"ESIM turned barcode, X kept at 0, widths as given", "Intermec ESIM",
     BarV('x', "8", "4", 30, 20, 15, "1"), "B0,117,3,x,4,8,60,,\"1\"\n"},
    {"Datamax turned barcode", "Datamax", BarV('a', "5", "2", 30, 20, 15, "1"),
     "4a52030"
     "002000151\r"},
    // 25 x 2.3 is exactly 57.5.
    {"Intermec turned barcode d", "Intermec", BarV('d', "", "", 30, 25, 15, "9"),
     QByteArray("PP 30,58\rDIR 4\rALIGN 1\rBT \"INT2OF5\"\rBR 2,1\rBM 2\rBH 60\r") + BarFont + "PB \"9\"\r"},
    {"Intermec turned barcode of another letter", "Intermec", BarV('A', "5", "", 30, 25, 15, "9"),
     QByteArray("PP 30,58\rDIR 4\rALIGN 1\rBT \"CODE128\"\rBR 2,1\rBM 2\rBH 60\r") + BarFont + "PB \"9\"\r"},
    {"Zebra turned barcode B", "Zebra", BarV('B', "", "", 30, 20, 15, "C1"),
     "^FT0035,0200^BY3,3^BUB,60,Y^FD>;1^FS"},
    {"Zebra turned barcode Q", "Zebra", BarV('Q', "", "", 30, 20, 15, "1"),
     "^FT0035,0200^BY3,3^BCB,60,Y,N,Y^FD1^FS"},
    {"Zebra turned barcode s", "Zebra", BarV('s', "", "", 30, 20, 15, "1"),
     "^FT0035,0200^BY3,3^BCB,60,N,N,Y^FD1^FS"},
    {"Zebra turned barcode A, widths unscaled", "Zebra", BarV('A', "7", "2", 30, 20, 15, "1"),
     "^FT0035,0200^BY2,7^B3B,,60,Y^FD1^FS"},
    {"Zebra turned barcode p stays unreachable", "Zebra", BarV('p', "", "", 30, 20, 15, "1"),
     "^FT0035,0200^BY3,3^FD1^FS"},
    {"BarcodeV2 whatever the language", "",
     [](LabelCommandSet& p) { return p.BarcodeV2(QLatin1Char('a'), "5", "2", 30, 20, 15, "1"); },
     "4a52030"
     "002000151\r"},
    {"BarcodeV2 for Zebra", "Zebra",
     [](LabelCommandSet& p) { return p.BarcodeV2(QLatin1Char('A'), "5", "2", 30, 20, 15, "1"); },
     "4A52030"
     "002000151\r"},
};

// Each case builds a fresh printer through RunCase. Worked examples from the table: the Zebra text
// at size 3 gets height 28 from ConvertToZebraSize and, with LabelHeight 100, sends X 15 as 0030
// and Y 20 as 0160, which is (100 − 20) × 2. The Datamax centred "ABC", measured at 100, at size 2
// in a 52-wide column lands at 0050, that is (200 − 100) / 2 with 52 units taken as 200 columns.
// Bold scales the width to 110, giving 45.
TEST_F(LabelCommandTest, BytesOfTheComputedCommands)
{
    for (const BytesCase& c : computedCases) {
        SCOPED_TRACE(c.what);
        // Datamax records pad numbers with PadLeftWith, so a Y of -5 becomes 00-5. A size of 12 is
        // sent as 009. A character outside Latin-1 goes out as ?, while é becomes the single byte
        // E9.
        EXPECT_BYTES(RunCase(c), c.expected);
    }
}

// One command across all five languages plus no language. The bytes array holds the expected
// output in the order of Languages, and an empty entry means that language sends nothing.
struct SimpleCase {
    const char* method;
    Command call;
    // Datamax, Zebra, Zebra EPL, Intermec ESIM, Intermec
    std::array<QByteArray, 5> bytes;
};

const SimpleCase simpleCases[] = {
    {"Feed",
     [](LabelCommandSet& p) { return p.Feed(); },
     {"\x02"
      "F\r",
      "~PH", "N\nP1\n", "N\nP1\n", "FF\r"}},
    {"Heat", [](LabelCommandSet& p) { return p.Heat("20"); }, {"H20\r", "^MD30", "D15\n", "D15\n", ""}},
    {"Speed", [](LabelCommandSet& p) { return p.Speed("B"); }, {"PB\r", "", "S1\n", "S1\n", ""}},
    {"Slew", [](LabelCommandSet& p) { return p.Slew("5"); }, {"S5\r", "", "", "", ""}},
    {"Print",
     [](LabelCommandSet& p) { return p.Print(); },
     {"\x02"
      "E\r",
      "^XZ", "P1\n", "P1\n", "PF\r"}},
    {"PrintLabel",
     [](LabelCommandSet& p) { return p.PrintLabel(); },
     {"\x02"
      "G\r",
      "^XZ", "P1\n", "P1\n", "PF\r"}},
    {"FormatMode",
     [](LabelCommandSet& p) { return p.FormatMode(); },
     {"\x02"
      "L\r",
      "~EF^XA^DFR:STOREFMT.ZPL^FS", "N\n", "N\nZB\nR0,0\n", ""}},
    {"StoreLabel",
     [](LabelCommandSet& p) { return p.StoreLabel(); },
     {"\x02"
      "X\r",
      "^XZ", "", "", ""}},
    {"RecallStoredLabel blank",
     [](LabelCommandSet& p) { return p.RecallStoredLabel(true); },
     {"", "^XA", "", "", ""}},
    {"RecallStoredLabel",
     [](LabelCommandSet& p) { return p.RecallStoredLabel(false); },
     {"", "^XA^XFR:STOREFMT.ZPL^FS", "", "", ""}},
    {"Test",
     [](LabelCommandSet& p) { return p.Test(); },
     {"\x02"
      "T\r",
      "~WC", "U\n", "U\n", ""}},
    {"Reset",
     [](LabelCommandSet& p) { return p.Reset(); },
     {"\x01"
      "#\r",
      "", "", "", ""}},
    {"Offset",
     [](LabelCommandSet& p) { return p.Offset(7); },
     {"\x02"
      "O0007\r",
      "", "", "", ""}},
    {"Offset too wide to pad",
     [](LabelCommandSet& p) { return p.Offset(12345); },
     {"\x02"
      "O12345\r",
      "", "", "", ""}},
    {"BackFeed",
     [](LabelCommandSet& p) { return p.BackFeed(5); },
     {"\x02"
      "f005\r",
      "", "", "", ""}},
    {"ColumnOffset",
     [](LabelCommandSet& p) { return p.ColumnOffset(12); },
     {"\x02"
      "C0012\r",
      "^LH0012,", "", "", ""}},
    {"RowOffset",
     [](LabelCommandSet& p) { return p.RowOffset(12); },
     {"\x02"
      "R0012\r",
      "^LT-12", "", "", ""}},
    {"Quantity", [](LabelCommandSet& p) { return p.Quantity(3); }, {"Q0003\r", "^PQ3", "", "", ""}},
    {"PresentDistance",
     [](LabelCommandSet& p) { return p.PresentDistance(25, "T"); },
     {"\x02"
      "Kf0025\r",
      "^MMT", "", "", ""}},
    {"ClearMemory",
     [](LabelCommandSet& p) { return p.ClearMemory("B"); },
     {"\x02"
      "qB\r",
      "^EG", "", "", ""}},
    {"ClearModule",
     [](LabelCommandSet& p) { return p.ClearModule("G"); },
     {"\x02"
      "qG\r",
      "^EG", "", "", ""}},
    {"DisableSOH",
     [](LabelCommandSet& p) { return p.DisableSOH(); },
     {"\x01"
      "D\r",
      "", "", "", ""}},
    {"EnableSOH",
     [](LabelCommandSet& p) { return p.EnableSOH(); },
     {"\x01"
      "E\r",
      "", "", "", ""}},
    {"SetDotSize", [](LabelCommandSet& p) { return p.SetDotSize(2); }, {"D22\r", "", "", "", ""}},
    {"RegFill",
     [](LabelCommandSet& p) { return p.RegFill(3, "x"); },
     {"\x02"
      "U03x\r",
      "^FN3^FDx^FS", "", "", ""}},
    {"RegField", [](LabelCommandSet& p) { return p.RegField(); }, {"U\r", "^FN0^FS", "", "", ""}},
};

TEST_F(LabelCommandTest, SimpleCommandsInEachLanguage)
{
    // For each command and language, a fresh LabelCommandSet is built without ResetForOpen, so the
    // simple commands are checked against a new object's state. For example, Heat "20" gives ^MD30
    // on Zebra (20 × 1.5) but D15 on EPL and ESIM, and Offset pads to four digits yet sends 12345
    // whole.
    for (const SimpleCase& c : simpleCases) {
        for (int k = 0; k < 5; ++k) {
            SCOPED_TRACE(std::string(c.method) + " for " + Languages[k]);
            LabelPrinterType = QLatin1String(Languages[k]);
            LabelCommandSet printer;
            EXPECT_BYTES(c.call(printer), c.bytes[k]);
        }
        // This trace lives until the end of the outer loop body, so it names the no-printer check;
        // with LabelPrinterType cleared, every simple command must send nothing.
        SCOPED_TRACE(std::string(c.method) + " with no printer chosen");
        LabelPrinterType.clear();
        LabelCommandSet printer;
        EXPECT_BYTES(c.call(printer), QByteArray());
    }
}

TEST_F(LabelCommandTest, CommandsThatAreTheSameInEveryLanguage)
{
    // These five commands are checked against every type, including an empty one and a lower-case
    // "zebra", so their bytes must not depend on LabelPrinterType.
    const std::pair<Command, QByteArray> cases[] = {
        {[](LabelCommandSet& p) { return p.MonitorMode(); }, "\x02"
                                                             "P\r"},
        {[](LabelCommandSet& p) { return p.EdgeSensor(); }, "\x02"
                                                            "e\r"},
        {[](LabelCommandSet& p) { return p.ReflectiveSensor(); }, "\x02"
                                                                  "r\r"},
        {[](LabelCommandSet& p) { return p.ClearFlash(); }, "\x02"
                                                            "u\r"},
        {[](LabelCommandSet& p) { return p.Status(); }, "\x01"
                                                        "A"},
    };
    for (const char* type : {"", "Datamax", "Zebra", "Zebra EPL", "Intermec ESIM", "Intermec", "zebra"}) {
        LabelPrinterType = QLatin1String(type);
        LabelCommandSet printer;
        for (const auto& [call, expected] : cases)
            EXPECT_BYTES(call(printer), expected) << type;
        // A new object reports none of the four status flags set, whatever the type.
        EXPECT_FALSE(printer.PaperOut());
        EXPECT_FALSE(printer.Busy());
        EXPECT_FALSE(printer.RibbonOut());
        EXPECT_FALSE(printer.Paused());
    }
}

TEST_F(LabelCommandTest, WithNoPrinterChosenOnlyTheCommonCommandsSendAnything)
{
    // Relies on ResetLabelPrinterValues in SetUp leaving no printer type: the language-specific
    // commands give empty bytes, while EdgeSensor, one of the common commands, still sends its
    // bytes.
    LabelCommandSet printer;
    EXPECT_TRUE(printer.Feed().isEmpty());
    EXPECT_TRUE(printer.Print().isEmpty());
    EXPECT_TRUE(printer.Text(3, 20, 15, "Hi").isEmpty());
    EXPECT_TRUE(printer.Barcode(QLatin1Char('A'), "", "", 30, 20, 15, "1").isEmpty());
    EXPECT_BYTES(printer.EdgeSensor(), "\x02"
                                       "e\r");
    // The names are compared exactly.
    LabelPrinterType = QStringLiteral("zebra");
    // The same object is used after the type changes, so the commands read LabelPrinterType on
    // each call, and the lower-case name matches no language.
    EXPECT_TRUE(printer.Feed().isEmpty());
}

TEST_F(LabelCommandTest, HeatSettings)
{
    struct Case {
        const char* printer;
        const char* setting;
        QByteArray expected;
    };
    // Zebra multiplies a setting that parses as a 32-bit decimal integer by 1.5 and rounds halves
    // to even: 9 gives 14, and -3 gives -4.5, which becomes -4. The product may pass the int
    // range: 2147483647 gives 3221225470.5, rounded to the even 3221225470. Anything else,
    // including spaces, decimals, hex, a lone sign and 2147483648, falls back to 15. EPL sends 15
    // for 20 (and ESIM for 16) but keeps 12 and -40, and sends 10 for text that is not a number;
    // Datamax copies the text.
    const Case cases[] = {
        {"Zebra", "20", "^MD30"},
        {"Zebra", "x", "^MD15"},
        {"Zebra", "", "^MD15"},
        {"Zebra", " 5", "^MD15"},
        {"Zebra", "5.", "^MD15"},
        {"Zebra", "0x10", "^MD15"},
        {"Zebra", "+", "^MD15"},
        {"Zebra", "\xd9\xa3", "^MD15"}, // an Arabic-Indic three is no decimal digit here
        {"Zebra", "+7", "^MD10"},       // 10.5 goes to the even 10
        {"Zebra", "9", "^MD14"},        // 13.5 goes to the even 14
        {"Zebra", "-3", "^MD-4"},
        {"Zebra", "2147483647", "^MD3221225470"},
        {"Zebra", "-2147483648", "^MD-3221225472"},
        {"Zebra", "2147483648", "^MD15"},
        {"Zebra", "99999999999999999999", "^MD15"},
        {"Zebra EPL", "20", "D15\n"},
        {"Zebra EPL", "abc", "D10\n"},
        {"Zebra EPL", "12", "D12\n"},
        {"Zebra EPL", "-40", "D-40\n"},
        {"Intermec ESIM", "16", "D15\n"},
        {"Datamax", "20x", "H20x\r"},
        {"Intermec", "20", ""},
    };
    for (const Case& c : cases) {
        LabelPrinterType = QLatin1String(c.printer);
        LabelCommandSet printer;
        // Each case uses a fresh object for its language, and a failure message names both the
        // printer and the setting.
        EXPECT_BYTES(printer.Heat(QString::fromUtf8(c.setting)), c.expected) << c.printer << " " << c.setting;
    }
}

TEST_F(LabelCommandTest, SpeedRangesCompareTheSettingsBytes)
{
    // Speed compares the setting's bytes with letter ranges rather than looking at its first
    // letter. A to C give S1, D to G give S2, and H or anything above, lower case and byte 233
    // included, gives S3. "B9" sorts below "C" and so gives S1. "CA" sorts between "C" and "D",
    // and "GZ" between "G" and "H", so both fall in no range. Empty text, digits and "@" sort
    // below "A" and send nothing.
    const std::pair<const char*, QByteArray> cases[] = {
        {"A", "S1\n"}, {"B9", "S1\n"}, {"C", "S1\n"}, {"CA", ""},           {"D", "S2\n"},
        {"G", "S2\n"}, {"GZ", ""},     {"H", "S3\n"}, {"Z", "S3\n"},        {"a", "S3\n"},
        {"", ""},      {"1", ""},      {"@", ""},     {"\xc3\xa9", "S3\n"}, // byte 233, above "H"
    };
    // Both languages share one table, so EPL and ESIM speeds must stay identical.
    for (const char* printerType : {"Zebra EPL", "Intermec ESIM"}) {
        LabelPrinterType = QLatin1String(printerType);
        LabelCommandSet printer;
        for (const auto& [setting, expected] : cases)
            EXPECT_BYTES(printer.Speed(QString::fromUtf8(setting)), expected)
                << printerType << " " << setting;
    }
}

TEST_F(LabelCommandTest, ZebraFieldsWhileAFormatIsStored)
{
    LabelPrinterType = QStringLiteral("Zebra");
    LabelCommandSet printer;
    printer.ResetForOpen();
    // A nonzero start shows that FormatMode itself zeroes the count.
    printer.FieldCount = 7;

    EXPECT_BYTES(printer.FormatMode(), "~EF^XA^DFR:STOREFMT.ZPL^FS");
    EXPECT_TRUE(printer.LabelFormatMode);
    EXPECT_EQ(printer.FieldCount, 0);

    // A blank text sends its position and font but no data, and still counts.
    EXPECT_BYTES(printer.Text(3, 20, 15, "   "), "^FWN^A0N,28^FT0030,0160");
    EXPECT_EQ(printer.FieldCount, 1);
    EXPECT_BYTES(printer.Text(3, 20, 15, " A "), "^FWN^A0N,28^FT0030,0160^FD A ^FS");
    EXPECT_EQ(printer.FieldCount, 2);
    // Empty rotated text and blank centred text drop their ^FD part, just as the blank plain text
    // does.
    EXPECT_BYTES(printer.TextRot(0, 3, 20, 15, ""), "^AD^FT0030,0162^A0N,28");
    EXPECT_BYTES(printer.TextCentered(3, 20, 40, " "), "^FWN^A0N,28^FT0018,0160");
    // A barcode whose data is all zeros is empty.
    EXPECT_BYTES(printer.Barcode(QLatin1Char('A'), "", "", 30, 20, 15, "000"),
                 "^FT0030,0211^BY2,4^B3N,,60,Y");
    EXPECT_BYTES(printer.BarcodeV(QLatin1Char('B'), "", "", 30, 20, 15, ""), "^FT0035,0200^BY3,3^BUB,60,Y");
    // "010" is not all zeros, so its data goes out.
    EXPECT_BYTES(printer.Barcode(QLatin1Char('B'), "", "", 30, 20, 15, "010"),
                 "^FT0030,0211^BY3,6^BUN,60,Y^FD010^FS");
    // A blank is no zero.
    EXPECT_BYTES(printer.Barcode(QLatin1Char('B'), "", "", 30, 20, 15, " "),
                 "^FT0030,0211^BY3,6^BUN,60,Y^FD ^FS");
    // Eight fields were sent in format mode: four texts, blank or not, and four barcodes, empty or
    // not. That count is why RegField now numbers ^FN8.
    EXPECT_EQ(printer.FieldCount, 8);
    EXPECT_BYTES(printer.RegField(), "^FN8^FS");

    // StoreLabel on Zebra ends format mode. After it, a blank text sends its ^FD again and no
    // longer adds to FieldCount, which stays at 8.
    EXPECT_BYTES(printer.StoreLabel(), "^XZ");
    EXPECT_FALSE(printer.LabelFormatMode);
    EXPECT_BYTES(printer.Text(3, 20, 15, "   "), "^FWN^A0N,28^FT0030,0160^FD   ^FS");
    EXPECT_EQ(printer.FieldCount, 8);
}

TEST_F(LabelCommandTest, WhichCommandsEndTheStoredFormat)
{
    LabelCommandSet printer;
    const std::pair<const char*, std::function<void()>> enders[] = {
        {"Print for Intermec",
         [&] {
             // The comma operator sets the type first and then makes the call, so each call runs
             // under the language it names.
             LabelPrinterType = QStringLiteral("Intermec"), printer.Print();
         }},
        {"Print with no printer",
         [&] {
             LabelPrinterType.clear(), printer.Print();
         }},
        {"PrintLabel for Datamax",
         [&] {
             LabelPrinterType = QStringLiteral("Datamax"), printer.PrintLabel();
         }},
        {"StoreLabel for Zebra",
         [&] {
             LabelPrinterType = QStringLiteral("Zebra"), printer.StoreLabel();
         }},
    };
    for (const auto& [what, end] : enders) {
        // Each ender starts from format mode on, using the same object.
        printer.LabelFormatMode = true;
        end();
        EXPECT_FALSE(printer.LabelFormatMode) << what;
    }
    LabelPrinterType = QStringLiteral("Datamax");
    printer.LabelFormatMode = true;
    // Datamax StoreLabel sends its bytes but leaves format mode on, unlike Zebra.
    EXPECT_BYTES(printer.StoreLabel(), "\x02"
                                       "X\r");
    EXPECT_TRUE(printer.LabelFormatMode);
    LabelPrinterType = QStringLiteral("Zebra EPL");
    printer.FieldCount = 4;
    // EPL FormatMode does not zero FieldCount, unlike the Zebra FormatMode in the test above. It
    // also does not clear the mode, which is still on from the Datamax step.
    printer.FormatMode();
    EXPECT_TRUE(printer.LabelFormatMode);
    EXPECT_EQ(printer.FieldCount, 4);
}

TEST_F(LabelCommandTest, FontAndOpeningState)
{
    LabelCommandSet printer;
    // SetFont stores the number as decimal text with no range check, negative values included.
    printer.SetFont(12);
    EXPECT_EQ(printer.CurrentFont, QStringLiteral("12"));
    printer.SetFont(-1);
    EXPECT_EQ(printer.CurrentFont, QStringLiteral("-1"));
    printer.FieldCount = 5;
    printer.LabelFormatMode = true;
    // ResetForOpen puts back font "9" and a zero count but leaves LabelFormatMode as it was.
    printer.ResetForOpen();
    EXPECT_EQ(printer.CurrentFont, QStringLiteral("9"));
    EXPECT_EQ(printer.FieldCount, 0);
    EXPECT_TRUE(printer.LabelFormatMode);
}

TEST_F(LabelCommandTest, TextRoutines)
{
    struct PadCase {
        const char* text;
        char c;
        int width;
        const char* expected;
    };
    // PadLeftWith only adds fill on the left up to the width and never cuts. A longer text, width
    // 0 or a negative width leave the text as it is, and a minus sign counts as an ordinary
    // character, giving 00-5.
    const PadCase pads[] = {
        {"5", '0', 3, "005"},   {"12345", '0', 4, "12345"}, {"", '*', 2, "**"},
        {"-5", '0', 4, "00-5"}, {"ab", ' ', 0, "ab"},       {"ab", ' ', -3, "ab"},
    };
    for (const PadCase& p : pads)
        EXPECT_EQ(PadLeftWith(QLatin1String(p.text), QLatin1Char(p.c), p.width), QLatin1String(p.expected))
            << p.text;

    // StripBlanks removes spaces only, anywhere in the text. Tabs and newlines stay, and an
    // all-space text gives a null QString.
    EXPECT_EQ(StripBlanks(QStringLiteral(" a b  c ")), QStringLiteral("abc"));
    EXPECT_EQ(StripBlanks(QStringLiteral("\ta\n")), QStringLiteral("\ta\n"));
    EXPECT_EQ(StripBlanks(QStringLiteral("   ")), QString());

    // Sizes 1 to 15 map through a fixed table in which 10 gives 140 and 11 drops to 120. Sizes 0,
    // 16 and negative sizes give 0, which the Zebra text case shows as ^A0N,0.
    const std::pair<int, int> sizes[] = {{1, 17},   {2, 22},   {3, 28},   {4, 36},   {5, 48},   {6, 55},
                                         {7, 73},   {8, 90},   {9, 110},  {10, 140}, {11, 120}, {12, 130},
                                         {13, 140}, {14, 150}, {15, 160}, {0, 0},    {16, 0},   {-1, 0}};
    for (const auto& [size, zebra] : sizes)
        EXPECT_EQ(ConvertToZebraSize(size), zebra) << size;
}

TEST_F(LabelCommandTest, RoundingIsExactWithHalvesToEven)
{
    struct Case {
        qint64 numerator;
        qint64 denominator;
        qint64 expected;
    };
    // RoundRatio divides exactly in integers and rounds a half to the even neighbour: 5/2 is 2,
    // 7/2 is 4, -5/2 is -2 and -1/2 is 0. The last rows are the exact halves the command cases
    // depend on: 25 × 23 / 10 = 57.5 gives 58, 55 × 11 / 10 = 60.5 gives 60, and 45 × 7 / 10 =
    // 31.5 gives 32. In binary floating point, 1.1 and 0.7 are not exact, which can push such
    // halves off by one.
    const Case cases[] = {
        {5, 2, 2},          {7, 2, 4},    {-5, 2, -2},       {-7, 2, -4},       {-1, 2, 0},
        {1, 2, 0},          {3, 2, 2},    {1, 3, 0},         {2, 3, 1},         {-2, 3, -1},
        {0, 7, 0},          {14, 7, 2},   {25 * 23, 10, 58}, {55 * 11, 10, 60}, {45 * 7, 10, 32},
        {-45 * 7, 10, -32}, {99, 100, 1}, {149, 100, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundRatio(c.numerator, c.denominator), c.expected) << c.numerator << "/" << c.denominator;
}

TEST_F(LabelCommandTest, CentredDatamaxTextsNeedAMeasure)
{
    InstallLabelTextMeasure({});
    LabelPrinterType = QStringLiteral("Datamax");
    LabelCommandSet printer;
    // Without a measure, a centred Datamax text throws std::logic_error rather than use a width of
    // its own. The same object on Zebra still returns bytes, since Zebra centres by character
    // count.
    EXPECT_THROW(printer.TextCentered(2, 5, 52, QStringLiteral("ABC")), std::logic_error);
    // Zebra counts characters and needs none.
    LabelPrinterType = QStringLiteral("Zebra");
    EXPECT_FALSE(printer.TextCentered(2, 5, 52, QStringLiteral("ABC")).isEmpty());
}

// The column of a centred Datamax text measured in Arial's metric twin at an 11-pixel height.
TEST_F(LabelCommandTest, CentredDatamaxTextsMeasuredInArial)
{
    QFont arial(QStringLiteral("Liberation Sans"));
    arial.setPixelSize(11);
    // Liberation Sans has Arial's widths. The ASSERT stops the test when the system substitutes
    // another family, since other widths would give other columns.
    ASSERT_EQ(QFontInfo(arial).family(), QStringLiteral("Liberation Sans"));
    const QFontMetrics metrics(arial);
    // The lambda holds its own copy of the metrics, so the measure stays valid after this test
    // body returns; TearDown removes it.
    InstallLabelTextMeasure([metrics](const QString& text) { return metrics.horizontalAdvance(text); });
    LabelPrinterType = QStringLiteral("Datamax");
    LabelCommandSet printer;
    printer.ResetForOpen();

    for (const QString& text :
         {QStringLiteral("Kavenor"), QStringLiteral("Training Day 12/06"), QStringLiteral("W"),
          QStringLiteral("A much longer line of text than the label holds")}) {
        // The expectation comes from the same metrics, so the test checks the centring arithmetic
        // rather than fixed pixel counts.
        const int measured = metrics.horizontalAdvance(text);
        ASSERT_GT(measured, 0);
        // A label 52 units wide is 200 printer columns.
        const double column = std::nearbyint((200 - measured) * 0.5);
        // A text wider than 200 columns is placed at column 0000, never at a negative one, unlike
        // the Zebra case that sends 00-4.
        const QByteArray expectedColumn =
            column < 0 ? QByteArray("0000") : QByteArray::number(qint64(column)).rightJustified(4, '0');
        // At size 2 the measured width is used unscaled, as the fake "ABC" case shows (100 pixels
        // give column 50). text.toLatin1 matches the sent bytes because all four texts are ASCII.
        EXPECT_BYTES(printer.TextCentered(2, 5, 52, text), "FB-\r1911002"
                                                           "0005" +
                                                               expectedColumn + text.toLatin1() + "\r")
            << text.toStdString();
    }
}

// A one-bit-per-pixel bitmap: a 62-byte header with a two-colour palette, then the rows from the
// bottom up, each padded to four bytes with filler the printer must never see.
QByteArray OneBitBitmap(qint32 width, const QList<QByteArray>& rowsTopDown)
{
    // Appends the value as size bytes, least significant first, the order of every BMP header
    // field.
    const auto le = [](QByteArray& b, quint32 value, int size) {
        for (int k = 0; k < size; ++k)
            b.append(char((value >> (8 * k)) & 0xFF));
    };
    // Each row takes whole 32-bit words: 13 pixels give (13 + 31) / 32 × 4 = 4 bytes, while 33 and
    // 40 pixels give 8.
    const qint32 stride = (width + 31) / 32 * 4;
    const auto height = qint32(rowsTopDown.size());
    QByteArray b("BM");
    // Writes the file size, then two reserved fields as zero, then the pixel-data offset 62, which
    // is the 14-byte file header plus the 40-byte info header plus the 8-byte palette.
    le(b, 62 + stride * height, 4);
    le(b, 0, 4);
    le(b, 62, 4);
    // Info header: its size 40, width at offset 18, height at 22 (positive means bottom-up), one
    // plane, one bit per pixel at 28, compression 0 at 30, image size, 2835 pixels per metre both
    // ways, and two palette colours. The damaged-bitmap cases overwrite these offsets.
    le(b, 40, 4);
    le(b, quint32(width), 4);
    le(b, quint32(height), 4);
    le(b, 1, 2);
    le(b, 1, 2);
    le(b, 0, 4);
    le(b, stride * height, 4);
    le(b, 2835, 4);
    le(b, 2835, 4);
    le(b, 2, 4);
    le(b, 0, 4);
    // Palette entry 0 is black and entry 1 is white, each stored as blue, green, red and a zero
    // byte, so a 0 bit is a black pixel.
    b.append(QByteArray("\x00\x00\x00\x00\xff\xff\xff\x00", 8));
    // Rows are written last row first. Each is padded to the stride with 0xAB, which would show up
    // in the output if a reader sent padding.
    for (qsizetype r = height - 1; r >= 0; --r)
        b.append(rowsTopDown.at(r).leftJustified(stride, char(0xAB)));
    return b;
}

// Overwrites size bytes at the offset with the value, least significant first, to change one
// header field.
void SetLittleEndian(QByteArray& b, int offset, quint32 value, int size)
{
    for (int k = 0; k < size; ++k)
        b[offset + k] = char((value >> (8 * k)) & 0xFF);
}

// Points GraphicFolder at a fresh temporary folder for each test, adding the trailing slash here;
// the folder and its files go away with the fixture.
class LoadGraphicTest : public LabelCommandTest {
protected:
    void SetUp() override
    {
        LabelCommandTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        GraphicFolder = folder.path() + QLatin1Char('/');
    }
    QString path(const char* name) const { return folder.filePath(QLatin1String(name)); }

    QTemporaryDir folder;
};

// Zebra sends the bitmap as ~DG hex: the total byte count in four digits, the bytes per row in
// three, then the rows top-down with every bit inverted, because entry 0 of this palette is black.
// For example, the first 40-pixel row 00 FF 0F F0 AA becomes FF00F00F55, and no padding byte
// appears.
TEST_F(LoadGraphicTest, ZebraDownloadOfOneBitBitmaps)
{
    struct Case {
        const char* what;
        qint32 width;
        QList<QByteArray> rows;
        QByteArray expected;
    };
    // A last partial byte keeps only its pixel bits after inversion. For 13 pixels, the all-zero
    // row gives FF F8 rather than FF FF, and 07 inverts to F8, whose low three bits are past the
    // width. For 33 pixels, 7F inverts to 80, and only the top bit remains.
    const Case cases[] = {
        {"40 pixels: five bytes a row, the fifth whole",
         40,
         {QByteArray("\x00\xff\x0f\xf0\xaa", 5), QByteArray("\x01\x02\x03\x04\x05", 5),
          QByteArray(5, char(0xFF))},
         "~DGLOGO.GRF,0015,005,FF00F00F55FEFDFCFBFA0000000000"},
        {"13 pixels: the last byte keeps five bits",
         13,
         {QByteArray(2, '\0'), QByteArray("\xff\x07", 2)},
         "~DGLOGO.GRF,0004,002,FFF800F8"},
        {"33 pixels: a fifth byte with one bit",
         33,
         {QByteArray("\x00\x00\x00\x00\x7f", 5)},
         "~DGLOGO.GRF,0005,005,FFFFFFFF80"},
        {"8 pixels: one whole byte", 8, {QByteArray(1, '\x0f')}, "~DGLOGO.GRF,0001,001,F0"},
    };
    LabelPrinterType = QStringLiteral("Zebra");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same file name is reused, so each case replaces the previous case's bitmap.
        writeBytes(path("logo.bmp"), OneBitBitmap(c.width, c.rows));
        LabelCommandSet printer;
        // The expected header carries the third argument, LOGO, as the graphic's name.
        EXPECT_BYTES(printer.LoadGraphic(QStringLiteral("B"), QStringLiteral("logo"), QStringLiteral("LOGO")),
                     c.expected);
    }
}

// Each damaged file must raise LabelGraphicError whose text contains both a reason and the full
// path of the file.
TEST_F(LoadGraphicTest, DamagedBitmapsAreRefusedWithAClearError)
{
    // A valid 40 by 3 bitmap. Each case damages a copy of it in one header field, so only that
    // field can cause the refusal.
    const QByteArray good = OneBitBitmap(40, {QByteArray(5, '\0'), QByteArray(5, '\0'), QByteArray(5, '\0')});
    const auto changed = [&good](int offset, quint32 value, int size) {
        QByteArray b = good;
        SetLittleEndian(b, offset, value, size);
        return b;
    };
    struct Case {
        const char* what;
        std::optional<QByteArray> file; // none: no file at all
        const char* message;
    };
    // Offsets follow OneBitBitmap: 28 is bits per pixel, 30 compression, 18 width and 22 height,
    // and -3 as a height means top-down rows. Width 0 and a negative height share one message. A
    // height or width of 0x7FFFFFFF asks for far more bytes than the file holds and must be
    // refused by size.
    const Case cases[] = {
        {"missing", std::nullopt, "Cannot open file"},
        {"empty", QByteArray(), "not a one-bit-per-pixel bitmap: no bitmap header"},
        {"header cut short", good.left(61), "no bitmap header"},
        {"not a bitmap", QByteArray("GIF89a") + good.mid(6), "no bitmap header"},
        {"eight bits a pixel", changed(28, 8, 2), "not one uncompressed bit each"},
        {"compressed", changed(30, 1, 4), "not one uncompressed bit each"},
        {"no width", changed(18, 0, 4), "stored bottom-up"},
        {"stored top-down", changed(22, quint32(-3), 4), "stored bottom-up"},
        {"last row cut short", good.left(good.size() - 4), "run past the end of the file"},
        {"height far beyond the file", changed(22, 0x7FFFFFFF, 4), "run past the end of the file"},
        {"width far beyond the file", changed(18, 0x7FFFFFFF, 4), "run past the end of the file"},
    };
    LabelPrinterType = QStringLiteral("Zebra");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is removed first, so the missing case does not see the previous case's file.
        QFile::remove(path("logo.bmp"));
        if (c.file)
            writeBytes(path("logo.bmp"), *c.file);
        LabelCommandSet printer;
        try {
            printer.LoadGraphic(QStringLiteral("B"), QStringLiteral("logo"), QStringLiteral("LOGO"));
            // Reaching this line means LoadGraphic returned instead of throwing; any other
            // exception type escapes the try and fails the test.
            ADD_FAILURE() << "no error";
        } catch (const LabelGraphicError& error) {
            const QString message = QString::fromUtf8(error.what());
            EXPECT_TRUE(message.contains(QLatin1String(c.message))) << message.toStdString();
            EXPECT_TRUE(message.contains(path("logo.bmp"))) << message.toStdString();
        }
    }
}

// For Datamax, the file goes out byte for byte, wrapped in two SOH D lines, an STX IC record
// naming the format letter and graphic, and a closing carriage return.
TEST_F(LoadGraphicTest, DatamaxSendsTheFileAsItIs)
{
    const QByteArray bmp = OneBitBitmap(13, {QByteArray(2, '\0')});
    const QByteArray pcx("\x0a\x05\x01\x01PCX\x00\xff", 9);
    writeBytes(path("logo.bmp"), bmp);
    writeBytes(path("logo.pcx"), pcx);
    LabelPrinterType = QStringLiteral("Datamax");
    LabelCommandSet printer;
    // Type B reads logo.bmp and names the graphic LOGO, while type P reads logo.pcx and puts the
    // file name logo in the record instead.
    EXPECT_BYTES(printer.LoadGraphic(QStringLiteral("B"), QStringLiteral("logo"), QStringLiteral("LOGO")),
                 QByteArray("\x01"
                            "D\r\x01"
                            "D\r\x02"
                            "ICBLOGO\r") +
                     bmp + "\r");
    EXPECT_BYTES(printer.LoadGraphic(QStringLiteral("P"), QStringLiteral("logo"), QStringLiteral("LOGO")),
                 QByteArray("\x01"
                            "D\r\x01"
                            "D\r\x02"
                            "ICPlogo\r") +
                     pcx + "\r");
    // An unknown type reads nothing and sends only the framing.
    EXPECT_BYTES(printer.LoadGraphic(QStringLiteral("X"), QStringLiteral("logo"), QStringLiteral("LOGO")),
                 "\x01"
                 "D\r\x01"
                 "D\r\r");
    // A missing file still throws for Datamax.
    EXPECT_THROW(printer.LoadGraphic(QStringLiteral("B"), QStringLiteral("gone"), QStringLiteral("GONE")),
                 LabelGraphicError);

    // The other languages read no file.
    for (const char* type : {"Zebra EPL", "Intermec ESIM", "Intermec", ""}) {
        // These languages return empty bytes even though "gone" does not exist, so they never open
        // the file.
        LabelPrinterType = QLatin1String(type);
        EXPECT_TRUE(printer.LoadGraphic(QStringLiteral("B"), QStringLiteral("gone"), QStringLiteral("GONE"))
                        .isEmpty());
    }
}

} // namespace
