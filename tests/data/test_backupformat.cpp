// The backup file's rules shared by the backup and the restore: codes, numbers, dates, marks,
// encodings and the line reader.

#include "data/BackupFormat.h"
#include "tests/support/TestHelpers.h"

#include <QDate>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds a column with only its type oid and size set; -1 stands for no size.
PgColumn Column(unsigned int oid, int size = -1)
{
    PgColumn c;
    c.typeOid = oid;
    c.size = size;
    return c;
}

TEST(BackupFormat, TypeCodesFollowTheColumnType)
{
    // Only one type uses its size as its code: with 30 the code is "30", and with no size it is
    // empty.
    EXPECT_EQ(BackupTypeCode(Column(1043, 30)), "30");
    EXPECT_EQ(BackupTypeCode(Column(1043)), "");
    EXPECT_EQ(BackupTypeCode(Column(16)), "B");
    EXPECT_EQ(BackupTypeCode(Column(25)), "M");
    // Three oids share N. The loop below shows that types without a code of their own give an
    // empty code.
    for (const unsigned int number : {1700u, 700u, 701u})
        EXPECT_EQ(BackupTypeCode(Column(number)), "N");
    EXPECT_EQ(BackupTypeCode(Column(1082)), "D");
    for (const unsigned int other : {23u, 20u, 1114u, 1042u, 2950u})
        EXPECT_EQ(BackupTypeCode(Column(other)), "");
}

TEST(BackupFormat, KindsAndSizeCodesAreExact)
{
    EXPECT_EQ(KindOfCode("M"), ColumnKind::M);
    EXPECT_EQ(KindOfCode("N"), ColumnKind::N);
    EXPECT_EQ(KindOfCode("B"), ColumnKind::B);
    EXPECT_EQ(KindOfCode("D"), ColumnKind::D);
    // KindOfCode matches the four letters exactly and is case-sensitive. A size, an empty code, a
    // doubled letter or a padded one all count as C.
    for (const char* c : {"m", "30", "", "MM", " M"})
        EXPECT_EQ(KindOfCode(c), ColumnKind::C) << c;
    EXPECT_TRUE(IsSizeCode("30"));
    // IsSizeCode accepts plain ASCII digits only. Spaces, signs, exponents, trailing characters
    // and a non-ASCII character are all refused.
    for (const char* c : {"", "3 0", "30)", "-1", "1e3", "٣"})
        EXPECT_FALSE(IsSizeCode(QString::fromUtf8(c))) << c;
}

TEST(BackupFormat, TabsAndLineBreaksTravelAsMarks)
{
    QByteArray out;
    // AppendMarked writes a tab as \x01 and the CR LF pair as \x03\x02. AppendUnmarked reverses
    // this and appends after the bytes already there rather than replacing them.
    AppendMarked(out, "a\tb\r\nc");
    EXPECT_EQ(out, QByteArray("a\x01"
                              "b\x03\x02"
                              "c"));
    QByteArray back("kept ");
    AppendUnmarked(back, out);
    EXPECT_EQ(back, QByteArray("kept a\tb\r\nc"));
}

struct NumberCase {
    const char* locale;
    const char* server;
    const char* written;
};

TEST(BackupFormat, NumbersKeepTheServersDigitsWithTheLocalesSeparator)
{
    // WriteBackupNumber drops trailing fractional zeros and any point left bare, so "2.000" gives
    // "2". It swaps the point for the locale's decimal separator and keeps digits past double
    // precision; NaN and the infinities pass unchanged.
    const NumberCase cases[] = {
        {"C", "1.500", "1.5"},
        {"C", "2.000", "2"},
        {"C", "100", "100"},
        {"de_DE", "-0.250", "-0,25"},
        {"de_DE", "12345678901234567890.1234567890", "12345678901234567890,123456789"},
        {"de_DE", "1.5e+20", "1,5e+20"},
        {"en_US", "1234.5", "1234.5"},
        {"de_DE", "NaN", "NaN"},
        {"de_DE", "-Infinity", "-Infinity"},
    };
    for (const NumberCase& c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(WriteBackupNumber(c.server, locale), QByteArray(c.written)) << c.locale << " " << c.server;
        const std::optional<QByteArray> read = ReadBackupNumber(c.written, locale);
        ASSERT_TRUE(read.has_value()) << c.written;
        // Reading back is compared only as doubles, because the written text has lost the trailing
        // zeros the server sent.
        EXPECT_EQ(QByteArray(*read).toDouble(), QByteArray(c.server).toDouble()) << c.written;
    }
    // Under de_DE the point is not the separator, so "1.2.3" fails, and "1,2,3" fails because it
    // has more than one separator.
    for (const char* bad : {"", "abc", "1,2,3", "1.2.3", "--1", "1e", "0x10"})
        EXPECT_FALSE(ReadBackupNumber(bad, QLocale(QStringLiteral("de_DE"))).has_value()) << bad;
    // In the C locale the point is the separator, and the text comes back unchanged.
    EXPECT_EQ(ReadBackupNumber("1.5", QLocale::c()), QByteArray("1.5"));
    EXPECT_TRUE(IsWholeNumber("-12"));
    EXPECT_FALSE(IsWholeNumber("1.0"));
    // IsWholeNumber wants digits after an optional minus, so "-" alone fails and so does a
    // decimal.
    EXPECT_FALSE(IsWholeNumber("-"));
}

TEST(BackupFormat, DatesHaveAFourDigitYearAndTwoDigitYearsStayNearToday)
{
    const QDate day(2024, 1, 5);
    const QLocale us(QStringLiteral("en_US"));
    const QLocale de(QStringLiteral("de_DE"));
    EXPECT_EQ(us.toString(day, BackupDateFormat(us)), "1/5/2024");
    EXPECT_EQ(de.toString(day, BackupDateFormat(de)), "05.01.2024");
    // Each locale's date form, ja_JP's included, must read back to the same day.
    for (const QLocale& locale : {us, de, QLocale::c(), QLocale(QStringLiteral("ja_JP"))})
        EXPECT_EQ(ReadBackupDate(locale.toString(day, BackupDateFormat(locale)), locale), day)
            << locale.name().toStdString();

    const int thisYear = QDate::currentDate().year();
    // A two-digit year from one year back is read as that year. One from sixty years back is read
    // as forty years ahead, so two-digit years fall in a window around the current year, not in a
    // fixed century.
    const int nearYear = thisYear - 1;
    const QString twoDigits = QStringLiteral("1/5/%1").arg(nearYear % 100, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(ReadBackupDate(twoDigits, us), QDate(nearYear, 1, 5));
    const int farYear = thisYear - 60;
    EXPECT_EQ(ReadBackupDate(QStringLiteral("1/5/%1").arg(farYear % 100, 2, 10, QLatin1Char('0')), us),
              QDate(farYear + 100, 1, 5));
    // An ISO date is accepted under a locale whose own form differs, as under de_DE here.
    EXPECT_EQ(ReadBackupDate(QStringLiteral("2024-01-05"), de), day);
    // An impossible month or day, a word and a date without a year all fail.
    for (const char* bad : {"", "13/45/2024", "tomorrow", "5.1."})
        EXPECT_FALSE(ReadBackupDate(QString::fromLatin1(bad), us).has_value()) << bad;
}

TEST(BackupFormat, Utf8IsCheckedAcrossPieces)
{
    const QByteArray good = QStringLiteral("Zoë 😀 ok").toUtf8();
    Utf8Check whole;
    whole.feed(good);
    EXPECT_TRUE(whole.valid());
    Utf8Check split;
    // Feeding one byte at a time gives the same verdict as feeding the whole, so a character split
    // across pieces is carried over from one feed to the next.
    for (const char c : good)
        split.feed(QByteArrayView(&c, 1));
    EXPECT_TRUE(split.valid());
    const struct {
        QByteArray bytes;
        bool cutOffAtEnd;
    } bad[] = {
        {"caf\xE9 ok", false},        {"\xC0\x80", false},
        {"\xED\xA0\x80", false},      {"\xF4\x90\x80\x80", false},
        {"\xE2\x82 \xE2\x82", false}, {"Zo\xC3", true},
        {"\xE2\x82", true},           {"ok \xF0\x9F\x98", true},
        {"\xE0\x80", false},          {"\xFF", false},
    };
    // cutOffAtEnd is set only where the input ends inside an unfinished character; every other
    // case here is only invalid.
    for (const auto& b : bad) {
        Utf8Check check;
        check.feed(b.bytes);
        EXPECT_FALSE(check.valid()) << b.bytes.toHex().constData();
        EXPECT_EQ(check.cutOffAtEnd(), b.cutOffAtEnd) << b.bytes.toHex().constData();
    }
}

TEST(BackupFormat, Windows1252BecomesUtf8)
{
    QByteArray out;
    // The bytes above 0x7F are read as Windows-1252 characters and come out as UTF-8, giving é, €,
    // “ and ” here.
    AppendWindows1252AsUtf8(out, "caf\xE9 \x80 \x93x\x94");
    EXPECT_EQ(QString::fromUtf8(out), QStringLiteral("café € “x”"));
}

struct ReaderCase {
    const char* name;
    QByteArray content;
    QList<QByteArray> lines;
    bool windows1252;
};

TEST(BackupFormat, TheReaderEndsLinesAtLfAndNeverKeepsACr)
{
    // Lines end at LF, and every CR is dropped, not only one before LF. A leading BOM is skipped,
    // a last line with no end is still returned, and an empty line gives an empty entry. A file
    // that is not UTF-8 is flagged Windows-1252, and its lines come back as UTF-8.
    const ReaderCase cases[] = {
        {"crlf", "a\tb\t\r\n30\t\r\nx\ty\t\r\n", {"a\tb\t", "30\t", "x\ty\t"}, false},
        {"lf and no last end", "a\t\nM\nlast", {"a\t", "M", "last"}, false},
        {"bom", "\xEF\xBB\xBFName\t\r\n", {"Name\t"}, false},
        {"windows-1252", "Name\t\r\n30\r\nRen\xE9\t\r\n", {"Name\t", "30", "Ren\xC3\xA9\t"}, true},
        {"stray cr", "a\rb\t\r\r\n", {"ab\t"}, false},
        {"empty line kept", "a\t\r\n\r\nb\t\r\n", {"a\t", "", "b\t"}, false},
        {"empty file", "", {}, false},
    };
    QTemporaryDir dir;
    for (const ReaderCase& c : cases) {
        const QString path = dir.filePath(QStringLiteral("f.bak"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        BackupFileReader reader;
        ASSERT_TRUE(reader.open(path)) << c.name;
        EXPECT_EQ(reader.isWindows1252(), c.windows1252) << c.name;
        QList<QByteArray> lines;
        QByteArray line;
        while (reader.nextLine(line))
            lines << line;
        EXPECT_FALSE(reader.failed()) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
        // lineNumber counts the lines returned so far, so after the last one it equals the line
        // count. After rewind the first line comes back again, and an empty file still gives none.
        EXPECT_EQ(reader.lineNumber(), c.lines.size()) << c.name;
        ASSERT_TRUE(reader.rewind());
        EXPECT_EQ(reader.nextLine(line), !c.lines.isEmpty()) << c.name;
    }
    // open fails for a missing path and also for a folder.
    BackupFileReader missing;
    EXPECT_FALSE(missing.open(dir.filePath(QStringLiteral("none.bak"))));
    BackupFileReader folder;
    EXPECT_FALSE(folder.open(dir.path()));
}

TEST(BackupFormat, AFileWhoseLastCharacterIsCutOffIsReadAsUtf8)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bak"));
    const struct {
        const char* name;
        QByteArray content;
        QList<QByteArray> lines;
        long long cutOffLine; // 0: none
    } cases[] = {
        {"in the last row",
         "Name\t\r\n30\r\nZo\xC3\xAB\t\r\nRen\xC3",
         {"Name\t", "30", "Zo\xC3\xAB\t", "Ren\xC3"},
         4},
        {"a character of its own", "a\t\r\n5\r\nx\t\r\n\xE2\x82", {"a\t", "5", "x\t", "\xE2\x82"}, 4},
        {"whole", "a\t\r\n5\r\nRen\xC3\xA9\t\r\n", {"a\t", "5", "Ren\xC3\xA9\t"}, 0},
    };
    // An unfinished character at the very end of the file does not make it Windows-1252. That line
    // keeps its raw bytes and is flagged as cut off.
    for (const auto& c : cases) {
        writeBytes(path, c.content);
        BackupFileReader reader;
        ASSERT_TRUE(reader.open(path)) << c.name;
        EXPECT_FALSE(reader.isWindows1252()) << c.name;
        QList<QByteArray> lines;
        QByteArray line;
        long long cutOff = 0;
        while (reader.nextLine(line)) {
            lines << line;
            // lineCutOff is checked after each line, so cutOff holds the number of the line whose
            // last character was cut off, or 0.
            if (reader.lineCutOff())
                cutOff = reader.lineNumber();
        }
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(cutOff, c.cutOffLine) << c.name;
    }
    // The same bytes further in are no UTF-8.
    writeBytes(path, "a\t\r\n5\r\nRen\xC3\t\r\nx\t\r\n");
    BackupFileReader reader;
    ASSERT_TRUE(reader.open(path));
    // isWindows1252 is already decided at open, before any line is read.
    EXPECT_TRUE(reader.isWindows1252());
}

} // namespace
