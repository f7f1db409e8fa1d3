// The program's CSV files: RFC 4180 quoting, CR LF line ends, UTF-8 without a byte-order mark, the
// apostrophe before a cell that a spreadsheet would take for a formula, and a file written whole
// or not at all.

#include "data/CsvFile.h"
#include "tests/support/TestHelpers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(CsvField, QuotesWhatNeedsItAndGuardsFormulaStarts)
{
    const struct {
        QString text;
        QByteArray field;
    } cases[] = {
        {"", ""},
        {"Adams", "Adams"},
        {"O'Neill, Jr", "\"O'Neill, Jr\""},
        {"Sean \"S\"", "\"Sean \"\"S\"\"\""},
        {"Line\nBreak", "\"Line\nBreak\""},
        {"Carriage\rReturn", "\"Carriage\rReturn\""},
        {"\u00C9lise", "\xC3\x89lise"},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1", "'+1"},
        {"-12", "'-12"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"=1,2", "\"'=1,2\""},
        // Only the first character counts.
        {"a=b", "a=b"},
        {" =1", " =1"},
        {"'quoted", "'quoted"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(c.text), c.field) << c.text.toStdString();
}

TEST(CsvText, RowsEndInCarriageReturnAndLineFeedWithoutAByteOrderMark)
{
    CsvText csv;
    csv.addRow({"Member No", "Surname"});
    csv.addRow({"", "\u00D8vergaard"});
    csv.addRow({});
    EXPECT_EQ(csv.bytes(), QByteArray("Member No,Surname\r\n,\xC3\x98vergaard\r\n\r\n"));
}

TEST(WriteCsvFile, ReplacesTheFileOnlyWhenWrittenWholeAndSaysWhyNot)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/out.csv";
    writeBytes(path, "old content");
    EXPECT_EQ(WriteCsvFile(path, "a,b\r\n", "Not exported."), QString());
    EXPECT_EQ(readBytes(path), QByteArray("a,b\r\n"));

    const QString missing = dir.path() + "/no such folder/out.csv";
    const QString failure = WriteCsvFile(missing, "a,b\r\n", "Not exported.");
    EXPECT_TRUE(failure.startsWith("Not exported.\nThe file \"" + missing + "\" could not be written:\n"))
        << failure.toStdString();
    EXPECT_FALSE(QFile::exists(missing));
}

} // namespace
