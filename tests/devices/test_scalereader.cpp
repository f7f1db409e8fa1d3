// The weighing-scale reader: weight strings of each model family, every error line and stop,
// the buffer across ticks, 1-based positions, read failures, and a long random stream.

#include "devices/ScaleReader.h"
#include "devices/Windows1252.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// A reader whose lines and shown weights are kept for the test.
struct RecordingReader {
    // Every line the reader reports, in order, including the two echo lines of each tick.
    QStringList lines;
    // Every weight passed to the display callback.
    QStringList shown;
    // The reader reports through two callbacks, one for log lines and one for the weight to show;
    // both append here.
    ScaleReader reader{[this](const QString& line) { lines << line; },
                       [this](const QString& weight) {
                           shown << weight;
                       }};

    // Wraps text as a successful read, the outcome a port tick gives when characters arrived.
    void feed(const QString& text) { reader.Tick({ScalePortOutcome::TextRead, text}); }
    // The lines after the two that echo what was read.
    QStringList findings() const
    {
        // Drops the "Data Read" and "Cumulative Data Read" echoes that every text tick produces,
        // leaving only what the reader concluded from the buffer.
        QStringList kept;
        for (const QString& line : lines) {
            if (!line.startsWith(QLatin1String("Data Read: ")) &&
                !line.startsWith(QLatin1String("Cumulative Data Read: ")))
                kept << line;
        }
        return kept;
    }
};

// The scale settings, buffer and latest weight are globals, so each test starts and ends from the
// reset state.
class ScaleReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScaleState(); }
    void TearDown() override { ResetScaleState(); }
};

const QString Stx = QStringLiteral("\x02");

// A generic model with fixed-length strings: STX, a 7-character weight, a stability mark, CR.
void FixedLength()
{
    // Positions are 1-based: in Good, STX is at 1, the weight "+012.50" fills 2 to 8, the
    // stability mark "S" is at 9 and CR is at 10, so the length is 10.
    ScaleType = QStringLiteral("AND FV");
    ScaleStringLength = 10;
    ScaleStartChar = Stx;
    // A second start character is also accepted; the "@" case shows a string that begins with it.
    ScaleStartChar2 = QStringLiteral("@");
    ScaleEndChar = QStringLiteral("\r");
    ScaleWeightStart = 2;
    ScaleWeightLength = 7;
    ScaleStableChar = QStringLiteral("S");
    ScaleStablePos = 9;
}

void VariableLength()
{
    // Only start and end characters are set; the weight is whatever lies between them, so strings
    // of any length are read.
    ScaleType = QStringLiteral("RICE LAKE");
    ScaleStartChar = QStringLiteral("=");
    ScaleEndChar = QStringLiteral("\r");
}

void Ohaus()
{
    // The weight is eight characters from position 2: for "W  12.34 kg\r\n" that gives "  12.34 ",
    // and the shown weight keeps only "12.34".
    ScaleType = QStringLiteral("OHAUS");
    ScaleStartChar = QStringLiteral("W");
    ScaleEndChar = QStringLiteral("\n");
    ScaleWeightStart = 2;
    ScaleWeightLength = 8;
}

void Marel()
{
    // No weight position is set; the cases show the weight taken from the third tab-separated
    // field.
    ScaleType = QStringLiteral("MAREL");
    ScaleStartChar = QStringLiteral("S");
    ScaleEndChar = QStringLiteral("\n");
}

// STX, six digits, CR: the whole weight is the six digits.
void DecimalModel(const char* type, int decimals, int weightLength = 6)
{
    ScaleType = QLatin1String(type);
    // STX, the digits and CR: with six digits the string is 8 characters long.
    ScaleStringLength = 2 + weightLength;
    ScaleStartChar = Stx;
    ScaleEndChar = QStringLiteral("\r");
    ScaleWeightStart = 2;
    ScaleWeightLength = weightLength;
    // The decimals place a point counted from the right of the digits; the cases show that only
    // TOLEDO and DIGI DS770 models use it.
    ScaleDecimals = decimals;
}

// One table row: the settings to apply, what to feed, and the lines, weight and buffer expected
// afterwards.
struct ReaderCase {
    const char* name;
    std::function<void()> settings;
    QStringList ticks;    // what the port read at each tick
    QStringList findings; // every line after the echo of what was read
    QString weight;       // LatestWeightText afterwards
    QString buffer;       // ScaleBuffer afterwards
    // Checked only when the last finding is a "Latest Weight" line, so rows that end in an error
    // leave it false.
    bool stable = false;
};

const QString Good = Stx + QStringLiteral("+012.50S\r");

// Rows run in order in one test, each from a reset state; rows whose findings end before "Latest
// Weight" expect that no weight was shown and that the buffer was either kept or emptied, as its
// last field says.
const ReaderCase readerCases[] = {
    // Generic, fixed length.
    {"fixed: a whole string",
     FixedLength,
     {Good},
     {QStringLiteral("Valid String: ") + Good, QStringLiteral("Valid Weight: +012.50"),
      QStringLiteral("Latest Weight: +012.50")},
     QStringLiteral("+012.50"),
     {},
     true},
    {"fixed: noise in front",
     FixedLength,
     {QStringLiteral("xx") + Good},
     {QStringLiteral("Valid String: ") + Good, QStringLiteral("Valid Weight: +012.50"),
      QStringLiteral("Latest Weight: +012.50")},
     QStringLiteral("+012.50"),
     {},
     true},
    {"fixed: a string split over two ticks waits for its end",
     FixedLength,
     {Stx + QStringLiteral("+01"), QStringLiteral("2.50S\r")},
     {QStringLiteral("Valid String: ") + Good, QStringLiteral("Valid Weight: +012.50"),
      QStringLiteral("Latest Weight: +012.50")},
     QStringLiteral("+012.50"),
     {},
     true},
    {"fixed: the last of two strings counts",
     FixedLength,
     {Stx + QStringLiteral("+001.00S\r") + Stx + QStringLiteral("+002.00S\r")},
     {QStringLiteral("Valid String: ") + Stx + QStringLiteral("+002.00S\r"),
      QStringLiteral("Valid Weight: +002.00"), QStringLiteral("Latest Weight: +002.00")},
     QStringLiteral("+002.00"),
     {},
     true},
    {"fixed: the second start character",
     FixedLength,
     {QStringLiteral("@-000.75S\r")},
     {QStringLiteral("Valid String: @-000.75S\r"), QStringLiteral("Valid Weight: -000.75"),
      QStringLiteral("Latest Weight: -000.75")},
     QStringLiteral("-000.75"),
     {},
     true},
    {"fixed: an unstable reading goes on",
     FixedLength,
     {Stx + QStringLiteral("+012.50M\r")},
     {QStringLiteral("ERROR - Unstable: ") + Stx + QStringLiteral("+012.50M\r"),
      QStringLiteral("Valid String: ") + Stx + QStringLiteral("+012.50M\r"),
      QStringLiteral("Valid Weight: +012.50"), QStringLiteral("Latest Weight: +012.50")},
     QStringLiteral("+012.50"),
     {},
     false},
    {"fixed: a wrong check character stops and keeps the buffer",
     [] {
         // Only the check-character settings are added on top of the fixed-length model.
         FixedLength();
         ScaleCheckChar = QStringLiteral("+");
         // Position 2 holds "-" in this string, not "+", so the check fails, no weight is reported
         // and the whole buffer is kept for later.
         ScaleCheckPos = 2;
     },
     {Stx + QStringLiteral("-012.50S\r")},
     {QStringLiteral("ERROR - Incorrect Check Char: ") + Stx + QStringLiteral("-012.50S\r")},
     {},
     Stx + QStringLiteral("-012.50S\r")},
    {"fixed: a start character in the wrong place stops and keeps the buffer",
     FixedLength,
     {QStringLiteral("ab\x02+12.50S\r")},
     {QStringLiteral("ERROR - Start Character not found in expected position: ab\x02+12.50S\r")},
     {},
     QStringLiteral("ab\x02+12.50S\r")},
    {"fixed: an end character too near the front stops and keeps the buffer",
     FixedLength,
     {QStringLiteral("\r123456789")},
     {QStringLiteral("ERROR - String not long enough to find start character: \r123456789")},
     {},
     QStringLiteral("\r123456789")},
    {"fixed: no end character shows the control characters and empties the buffer",
     FixedLength,
     {Stx + QStringLiteral("+012.50S ")},
     {QStringLiteral("ERROR - Cant find End Char:[#2]+012.50S[#32]")},
     {},
     {}},
    {"fixed: a received byte 128 is shown by its character's code",
     FixedLength,
     {FromWindows1252(QByteArray("\x80"
                                 "abcdefghi"))},
     {QStringLiteral("ERROR - Cant find End Char:[#8364]abcdefghi")},
     {},
     {}},
    {"fixed: nine characters wait",
     FixedLength,
     {Stx + QStringLiteral("+012.50S")},
     {},
     {},
     Stx + QStringLiteral("+012.50S")},

    // Generic, variable length.
    {"variable: ten characters after the start character",
     VariableLength,
     {QStringLiteral("ab=  1.2345678\r")},
     {QStringLiteral("Valid String:   1.234567"), QStringLiteral("Valid Weight:   1.234567"),
      QStringLiteral("Latest Weight: 1.234567")},
     QStringLiteral("1.234567"),
     {},
     true},
    {"variable: five characters wait for the next tick",
     VariableLength,
     {QStringLiteral("=1.2\r"), QStringLiteral("x")},
     {QStringLiteral("Valid String: 1.2"), QStringLiteral("Valid Weight: 1.2"),
      QStringLiteral("Latest Weight: 1.2")},
     QStringLiteral("1.2"),
     {},
     true},
    {"variable: no start character stops without a line",
     VariableLength,
     {QStringLiteral("123456\r")},
     {},
     {},
     QStringLiteral("123456\r")},
    {"variable: empty start and end characters never find an end",
     [] { ScaleType = QStringLiteral("AND FV"); },
     {QStringLiteral("\x01"
                     "AB CD\x7f")},
     {QStringLiteral("ERROR - Cant find End Char:[#1]AB[#32]CD[#127]")},
     {},
     {}},

    // OHAUS.
    {"OHAUS: a whole string",
     Ohaus,
     {QStringLiteral("junkW  12.34 kg\r\n")},
     {QStringLiteral("Valid Raw Weight String: W  12.34 kg\r\n"), QStringLiteral("Weight String:   12.34 "),
      QStringLiteral("Latest Weight: 12.34")},
     QStringLiteral("12.34"),
     {}},
    {"OHAUS: no k keeps the string from its start character",
     Ohaus,
     {QStringLiteral("xxW  12.34 lb\r\n")},
     {QStringLiteral("Valid Raw Weight String: W  12.34 lb\r\n"),
      QStringLiteral("Verify Character not in String: W  12.34 lb\r\n")},
     {},
     QStringLiteral("W  12.34 lb\r\n")},
    {"OHAUS: no end character keeps the buffer",
     Ohaus,
     {QStringLiteral("W  12.34 kg")},
     {QStringLiteral("ERROR - Cant find End Char:W  12.34 kg")},
     {},
     QStringLiteral("W  12.34 kg")},
    {"OHAUS: no start character keeps the buffer",
     Ohaus,
     {QStringLiteral("  12.34 kg\r\n")},
     {QStringLiteral("Cant find Start Char:   12.34 kg\r\n")},
     {},
     QStringLiteral("  12.34 kg\r\n")},
    {"OHAUS: the string is cut at 100 characters",
     Ohaus,
     {QStringLiteral("W") + QString(150, QLatin1Char('k')) + QStringLiteral("\n")},
     {QStringLiteral("Valid Raw Weight String: W") + QString(99, QLatin1Char('k')),
      QStringLiteral("Weight String: kkkkkkkk"), QStringLiteral("Latest Weight: ")},
     {},
     {}},
    {"OHAUS: a string that follows a missing end character",
     Ohaus,
     {QStringLiteral("W  1.5"), QStringLiteral(" kg\r\n")},
     {QStringLiteral("ERROR - Cant find End Char:W  1.5"),
      QStringLiteral("Valid Raw Weight String: W  1.5 kg\r\n"), QStringLiteral("Weight String:   1.5 kg"),
      QStringLiteral("Latest Weight: 1.5")},
     QStringLiteral("1.5"),
     {}},

    // MAREL.
    {"MAREL: the third tab field",
     Marel,
     {QStringLiteral("S\tNET\t 1.250 kg\t\r\n")},
     {QStringLiteral("Valid Raw Weight String: S\tNET\t 1.250 kg\t\r\n"),
      QStringLiteral("Weight String:  1.250 kg"), QStringLiteral("Latest Weight: 1.250")},
     QStringLiteral("1.250"),
     {}},
    {"MAREL: no k",
     Marel,
     {QStringLiteral("S\tNET\t 1.250 lb\t\r\n")},
     {QStringLiteral("Valid Raw Weight String: S\tNET\t 1.250 lb\t\r\n"),
      QStringLiteral("Verify Character not in String: S\tNET\t 1.250 lb\t\r\n")},
     {},
     QStringLiteral("S\tNET\t 1.250 lb\t\r\n")},

    // Decimal points.
    {"TOLEDO: two decimals",
     [] { DecimalModel("TOLEDO 8510", 2); },
     {Stx + QStringLiteral("012345\r")},
     {QStringLiteral("Valid String: ") + Stx + QStringLiteral("012345\r"),
      QStringLiteral("Valid Weight: 012345"), QStringLiteral("Latest Weight: 0123.45")},
     QStringLiteral("0123.45"),
     {},
     true},
    {"TOLEDO: no decimals puts the point at the end",
     [] { DecimalModel("TOLEDO", 0); },
     {Stx + QStringLiteral("012345\r")},
     {QStringLiteral("Valid String: ") + Stx + QStringLiteral("012345\r"),
      QStringLiteral("Valid Weight: 012345"), QStringLiteral("Latest Weight: 012345.")},
     QStringLiteral("012345."),
     {},
     true},
    {"TOLEDO: more decimals than digits puts the point first",
     [] { DecimalModel("TOLEDO LYNX", 3, 2); },
     {Stx + QStringLiteral("12\r")},
     {QStringLiteral("Valid String: ") + Stx + QStringLiteral("12\r"), QStringLiteral("Valid Weight: 12"),
      QStringLiteral("Latest Weight: 0.12")},
     QStringLiteral("0.12"),
     {},
     true},
    {"TOLED is not TOLEDO",
     [] { DecimalModel("TOLED 8510", 2); },
     {Stx + QStringLiteral("012345\r")},
     {QStringLiteral("Valid String: ") + Stx + QStringLiteral("012345\r"),
      QStringLiteral("Valid Weight: 012345"), QStringLiteral("Latest Weight: 012345")},
     QStringLiteral("012345"),
     {},
     true},
    {"DIGI DS770: two decimals",
     [] { DecimalModel("DIGI DS770", 2); },
     {Stx + QStringLiteral("012345\r")},
     {QStringLiteral("Valid String: ") + Stx + QStringLiteral("012345\r"),
      QStringLiteral("Valid Weight: 012345"), QStringLiteral("Latest Weight: 0123.45")},
     QStringLiteral("0123.45"),
     {},
     true},
    {"DIGI DS770: no decimals, no point",
     [] { DecimalModel("DIGI DS770", 0); },
     {Stx + QStringLiteral("012345\r")},
     {QStringLiteral("Valid String: ") + Stx + QStringLiteral("012345\r"),
      QStringLiteral("Valid Weight: 012345"), QStringLiteral("Latest Weight: 012345")},
     QStringLiteral("012345"),
     {},
     true},
    {"DIGI DS770: a weight that begins with the point gets a 0",
     [] { DecimalModel("DIGI DS770", 6); },
     {Stx + QStringLiteral("012345\r")},
     {QStringLiteral("Valid String: ") + Stx + QStringLiteral("012345\r"),
      QStringLiteral("Valid Weight: 012345"), QStringLiteral("Latest Weight: 0.012345")},
     QStringLiteral("0.012345"),
     {},
     true},

    // Positions count from 1.
    {"a weight starting at 0 starts at the first character",
     [] {
         // Only the weight position settings are added on top of the fixed-length model.
         FixedLength();
         // A start of 0 is read as position 1, so three characters give STX "+0"; the latest
         // weight keeps only the number characters, "+0".
         ScaleWeightStart = 0;
         ScaleWeightLength = 3;
     },
     {Good},
     {QStringLiteral("Valid String: ") + Good, QStringLiteral("Valid Weight: ") + Stx + QStringLiteral("+0"),
      QStringLiteral("Latest Weight: +0")},
     QStringLiteral("+0"),
     {},
     true},
    {"a weight starting after the last character is empty",
     [] {
         // Only the weight position settings are added on top of the fixed-length model.
         FixedLength();
         // Position 11 lies past the 10-character string, so the weight is empty rather than an
         // error.
         ScaleWeightStart = 11;
         ScaleWeightLength = 3;
     },
     {Good},
     {QStringLiteral("Valid String: ") + Good, QStringLiteral("Valid Weight: "),
      QStringLiteral("Latest Weight: ")},
     {},
     {},
     true},
    {"a weight length past the end stops at the end",
     [] {
         // Only the weight position settings are added on top of the fixed-length model.
         FixedLength();
         // From position 8 a length of 50 stops at the string's end, giving "0S\r", and the latest
         // weight keeps only "0".
         ScaleWeightStart = 8;
         ScaleWeightLength = 50;
     },
     {Good},
     {QStringLiteral("Valid String: ") + Good, QStringLiteral("Valid Weight: 0S\r"),
      QStringLiteral("Latest Weight: 0")},
     QStringLiteral("0"),
     {},
     true},
    {"a check position of 0 matches no character",
     [] {
         // Only the check-character settings are added on top of the fixed-length model.
         FixedLength();
         ScaleCheckChar = Stx;
         // Unlike the weight start, a check position of 0 is not moved to 1, so even STX at the
         // front fails the check.
         ScaleCheckPos = 0;
     },
     {Good},
     {QStringLiteral("ERROR - Incorrect Check Char: ") + Good},
     {},
     Good},
    {"a check position after the last character matches no character",
     [] {
         // Only the check-character settings are added on top of the fixed-length model.
         FixedLength();
         ScaleCheckChar = QStringLiteral("\r");
         // CR sits at position 10; position 11 holds nothing, so the check fails.
         ScaleCheckPos = 11;
     },
     {Good},
     {QStringLiteral("ERROR - Incorrect Check Char: ") + Good},
     {},
     Good},
    {"a check character of two characters matches none",
     [] {
         // Only the check-character settings are added on top of the fixed-length model.
         FixedLength();
         // The check compares one position with the whole check string, so a two-character string
         // never matches, even though STX "+" does begin the string.
         ScaleCheckChar = Stx + QStringLiteral("+");
         ScaleCheckPos = 1;
     },
     {Good},
     {QStringLiteral("ERROR - Incorrect Check Char: ") + Good},
     {},
     Good},
    {"the first position holds the first character",
     [] {
         // Only the check-character settings are added on top of the fixed-length model.
         FixedLength();
         ScaleCheckChar = Stx;
         // STX is at position 1, so the check passes and the string is read as usual.
         ScaleCheckPos = 1;
     },
     {Good},
     {QStringLiteral("Valid String: ") + Good, QStringLiteral("Valid Weight: +012.50"),
      QStringLiteral("Latest Weight: +012.50")},
     QStringLiteral("+012.50"),
     {},
     true},
    {"a stability position of 0 is unstable",
     [] {
         // Only the stability position is changed on top of the fixed-length model.
         FixedLength();
         // Position 0 holds no character, so the "S" is never found; the reading is logged as
         // unstable but still reported.
         ScaleStablePos = 0;
     },
     {Good},
     {QStringLiteral("ERROR - Unstable: ") + Good, QStringLiteral("Valid String: ") + Good,
      QStringLiteral("Valid Weight: +012.50"), QStringLiteral("Latest Weight: +012.50")},
     QStringLiteral("+012.50"),
     {},
     false},

    // The 1000-character limit.
    {"more than 1000 characters are dropped without a line",
     Ohaus,
     {QString(600, QLatin1Char('x')), QString(401, QLatin1Char('x'))},
     {QStringLiteral("ERROR - Cant find End Char:") + QString(600, QLatin1Char('x'))},
     {},
     {}},
    {"1000 characters are still searched",
     Ohaus,
     {QString(600, QLatin1Char('x')), QString(400, QLatin1Char('x'))},
     {QStringLiteral("ERROR - Cant find End Char:") + QString(600, QLatin1Char('x')),
      QStringLiteral("ERROR - Cant find End Char:") + QString(1000, QLatin1Char('x'))},
     {},
     QString(1000, QLatin1Char('x'))},
};

TEST_F(ScaleReaderTest, WeightStringsOfEachModelFamily)
{
    // Every case runs in one test; the trace names the case when an expectation fails.
    for (const ReaderCase& c : readerCases) {
        SCOPED_TRACE(c.name);
        // Reset again inside the loop because each case's settings, buffer and latest weight would
        // otherwise carry into the next.
        ResetScaleState();
        c.settings();
        RecordingReader r;
        for (const QString& tick : c.ticks)
            r.feed(tick);
        EXPECT_EQ(r.findings(), c.findings);
        EXPECT_EQ(LatestWeightText, c.weight);
        EXPECT_EQ(ScaleBuffer, c.buffer);
        // The display callback and the stability flag are checked only when a weight was reported,
        // which the reader ends with a "Latest Weight" line; otherwise nothing may have been
        // shown.
        if (!c.findings.isEmpty() && c.findings.last().startsWith(QLatin1String("Latest Weight: "))) {
            EXPECT_EQ(r.shown, QStringList{c.weight});
            EXPECT_EQ(ScaleStable, c.stable);
        } else {
            EXPECT_TRUE(r.shown.isEmpty());
        }
    }
}

// Each text tick first echoes the characters just read, then the whole buffer after appending
// them.
TEST_F(ScaleReaderTest, EveryTickEchoesWhatWasReadAndTheWholeBuffer)
{
    FixedLength();
    RecordingReader r;
    r.feed(Stx + QStringLiteral("+01"));
    r.feed(QStringLiteral("2.50S\r"));
    // The first tick has only the partial string, so both echoes hold STX "+01" and nothing else
    // follows, because no end character has arrived.
    EXPECT_EQ(r.lines.mid(0, 2),
              (QStringList{QStringLiteral("Data Read: ") + Stx + QStringLiteral("+01"),
                           QStringLiteral("Cumulative Data Read: ") + Stx + QStringLiteral("+01")}));
    // The second tick's cumulative echo holds the joined string, Good.
    EXPECT_EQ(r.lines.mid(2, 2), (QStringList{QStringLiteral("Data Read: 2.50S\r"),
                                              QStringLiteral("Cumulative Data Read: ") + Good}));
    // Seven lines: two echoes from each tick plus the three findings of the whole string.
    EXPECT_EQ(r.lines.size(), 7);
}

TEST_F(ScaleReaderTest, NoDataDoesNothing)
{
    FixedLength();
    // A partial string and an old weight are set by hand to show that a tick with no data neither
    // touches the buffer nor reports the weight again.
    ScaleBuffer = Stx + QStringLiteral("+0");
    LatestWeightText = QStringLiteral("5");
    RecordingReader r;
    r.reader.Tick({ScalePortOutcome::NoData, {}});
    EXPECT_TRUE(r.lines.isEmpty());
    EXPECT_TRUE(r.shown.isEmpty());
    EXPECT_EQ(ScaleBuffer, Stx + QStringLiteral("+0"));
}

TEST_F(ScaleReaderTest, AReadFailureReportsKeepsTheLastWeightAndEmptiesTheBuffer)
{
    FixedLength();
    RecordingReader r;
    r.feed(Good);
    // Leaves STX "+0" in the buffer so the failure below has something to clear.
    r.feed(Stx + QStringLiteral("+0"));
    // Only the lines from the failed tick are checked.
    r.lines.clear();
    r.shown.clear();
    r.reader.Tick({ScalePortOutcome::ReadFailure, {}});
    // A failure logs one error line, then reports the last good weight again and shows it.
    EXPECT_EQ(r.lines, (QStringList{QStringLiteral("ERROR in Scale Routine"),
                                    QStringLiteral("Latest Weight: +012.50")}));
    EXPECT_EQ(r.shown, QStringList{QStringLiteral("+012.50")});
    EXPECT_EQ(LatestWeightText, QStringLiteral("+012.50"));
    EXPECT_TRUE(ScaleBuffer.isEmpty());
}

TEST_F(ScaleReaderTest, PauseAndPollCharacters)
{
    // With nothing set, ticks run and there is nothing to poll.
    EXPECT_TRUE(ScaleReader::TickRuns());
    EXPECT_TRUE(ScaleReader::PollTexts().isEmpty());
    ScalePollChar2 = QLatin1Char('W');
    // Only poll characters that are set are listed, so setting the second alone gives one entry.
    EXPECT_EQ(ScaleReader::PollTexts(), QStringList{QStringLiteral("W")});
    ScalePollChar1 = QChar(0x20AC);
    // The first poll character comes before the second; the euro sign, outside Latin-1, is kept as
    // it is.
    EXPECT_EQ(ScaleReader::PollTexts(), (QStringList{QString(QChar(0x20AC)), QStringLiteral("W")}));
    ScalePaused = true;
    // Pausing the scale stops ticks from running.
    EXPECT_FALSE(ScaleReader::TickRuns());
}

TEST_F(ScaleReaderTest, NumberAndControlCharacterRoutines)
{
    // Number characters are the digits, the point and both signs.
    for (const char c : QByteArray("0123456789.-+"))
        EXPECT_TRUE(IsNumberChar(QLatin1Char(c))) << c;
    // Space, comma, slash, colon, tab and exponent letters are not, so "1e3" would lose its "e".
    for (const char c : QByteArray(" ,/:eE\t"))
        EXPECT_FALSE(IsNumberChar(QLatin1Char(c))) << c;
    EXPECT_FALSE(IsNumberChar(QChar(0x0663))); // an Arabic-Indic digit is not a number character here

    // Every character that is not a number character is dropped and the rest keep their order: "
    // +12.5 kg " becomes "+12.5", and text with no number character becomes empty.
    const std::pair<QString, QString> kept[] = {
        {QStringLiteral(" +12.5 kg "), QStringLiteral("+12.5")},
        {QStringLiteral("ST,GS,-0001.20lb"), QStringLiteral("-0001.20")},
        {QStringLiteral("kg"), QString()},
    };
    for (const auto& [text, expected] : kept)
        EXPECT_EQ(KeepNumberChars(text), expected);

    // Characters from 33 to 126 pass through; space, lower codes and 127 or above become "[#"
    // followed by the Unicode code and "]", so a Windows-1252 byte 0x80 shows as [#8364], the euro
    // sign's code.
    const std::pair<QString, QString> shown[] = {
        {QStringLiteral("\x02"
                        "AB C\r\n"),
         QStringLiteral("[#2]AB[#32]C[#13][#10]")},
        {QStringLiteral("!~"), QStringLiteral("!~")},
        {QStringLiteral("\x7f"), QStringLiteral("[#127]")},
        {FromWindows1252(QByteArray("\x80\xe9")), QStringLiteral("[#8364][#233]")},
        {QString(), QString()},
    };
    for (const auto& [text, expected] : shown)
        EXPECT_EQ(ShowControlChars(text), expected);
}

TEST_F(ScaleReaderTest, SupportedModelsAndLanguages)
{
    // The list has 37 names, includes the families used above, and is sorted without regard to
    // case.
    const QStringList models = SupportedScaleModels();
    ASSERT_EQ(models.size(), 37);
    EXPECT_EQ(models.first(), QStringLiteral("ACOM PC-100R"));
    EXPECT_EQ(models.last(), QStringLiteral("VISHAY"));
    for (const char* name : {"OHAUS", "MAREL", "DIGI DS770", "TOLEDO 8510", "GEDGE GS1650 (32C)"})
        EXPECT_TRUE(models.contains(QLatin1String(name))) << name;
    QStringList sorted = models;
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(models, sorted);
    // Exactly two languages are offered, English first.
    EXPECT_EQ(ScaleLanguages(), (QStringList{QStringLiteral("ENGLISH"), QStringLiteral("SPANISH")}));
}

// A long stream of bytes, mostly the characters the weight strings are made of, fed in random
// pieces: nothing fails, the buffer stays bounded, every weight holds number characters only,
// and weight strings slipped in among the noise are still found.
TEST_F(ScaleReaderTest, ARandomStreamAcrossTicksForEveryFamily)
{
    // One setup per model family; DIGI DS770 with 9 decimals places the point before more digits
    // than the six sent.
    const std::function<void()> families[] = {FixedLength,
                                              VariableLength,
                                              Ohaus,
                                              Marel,
                                              [] { DecimalModel("TOLEDO 8510", 2); },
                                              [] {
                                                  DecimalModel("DIGI DS770", 9);
                                              }};
    // Mostly the characters the weight strings are built from, including STX, the start characters
    // and both line ends, so partial strings form often.
    const QByteArray alphabet("0123456789.+-kgl \t\r\n\x02\x03=SWM@");
    // A fixed seed makes the stream the same on every run, so a failure can be reproduced.
    std::mt19937 random(20240613);
    for (const auto& family : families) {
        // Each family starts from a reset state, without the previous family's buffer or weight.
        ResetScaleState();
        family();
        RecordingReader r;
        int weights = 0;
        qint64 fed = 0;
        while (fed < 60000) {
            QByteArray chunk;
            // Chunks hold 0 to 39 bytes, so some ticks carry empty text.
            const int size = int(random() % 40);
            for (int k = 0; k < size; ++k)
                chunk.append(random() % 4 == 0 ? char(random() % 256)
                                               : alphabet.at(int(random() % alphabet.size())));
            // About one chunk in 25 carries one well-formed string for each family, so every
            // family sees strings it can read among the noise.
            if (random() % 25 == 0)
                chunk.append(QByteArray("\x02+012.50S\r=1.5\rW 3.5 kg\nS\tN\t 4.5 kg\n\x02"
                                        "012345\r"));
            // Counts the bytes before decoding, so a family stops after about 60000 bytes fed.
            fed += chunk.size();
            // Only lines added by this tick are scanned below.
            const qsizetype before = r.lines.size();
            // About one tick in 50 is a read failure, which empties the buffer.
            if (random() % 50 == 0)
                r.reader.Tick({ScalePortOutcome::ReadFailure, {}});
            else
                r.feed(FromWindows1252(chunk));
            // The buffer never grows past 1000 characters, whatever is fed.
            ASSERT_LE(ScaleBuffer.size(), 1000);
            // Whatever was read, the latest weight holds number characters only.
            for (const QChar c : LatestWeightText)
                ASSERT_TRUE(IsNumberChar(c)) << LatestWeightText.toStdString();
            // Fixed-length, variable and decimal models report "Valid Weight" lines, OHAUS and
            // MAREL report "Weight String" lines, so both count as a found weight.
            for (qsizetype k = before; k < r.lines.size(); ++k)
                weights += r.lines.at(k).startsWith(QLatin1String("Valid Weight: ")) ||
                           r.lines.at(k).startsWith(QLatin1String("Weight String: "));
        }
        // Each family must have found at least one weight in its stream.
        EXPECT_GT(weights, 0) << ScaleType.toStdString();
    }
}

} // namespace
