// Backup files from anywhere: names and codes that would be SQL, junk, huge lines and values,
// characters 0, and names that would reach outside the folder. A canary table must come
// through every case untouched.

#include "tests/support/RestoreFixture.h"

#include <QDir>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Feeds hostile backup files to the restore in single-file mode. Table names, column names and
// size entries taken from the file must end up as data and never as statement text. Bad or
// oversized files must be refused with a fixed message before any table exists. SetUp adds a
// one-row canary table, restoreFile writes a file, clears op.messages, restores it and returns the
// messages, and expectCanary then checks that canary still reads 'alive'.
class HostileFileTest : public RestoreFixture {
protected:
    void SetUp() override
    {
        RestoreFixture::SetUp();
        connection.execute(
            QStringLiteral("CREATE TABLE canary (a text); INSERT INTO canary VALUES ('alive')"));
    }
    void expectCanary()
    {
        EXPECT_EQ(Rows(connection, QStringLiteral("SELECT a FROM canary")), QStringList({"alive"}));
    }
    // Restores the one file in single-file mode and returns the messages shown.
    QStringList restoreFile(const QString& name, const QByteArray& contents)
    {
        write(name, contents);
        op.messages.clear();
        restore(file(name));
        return op.messages;
    }
};

// This message is expected for every file in which no delimiter is found, including an empty file.
const QString DelimiterMessage = QStringLiteral("Delimiter Not Found in Backup File - File Not Restored");

TEST_F(HostileFileTest, NamesAndCodesAreNeverSql)
{
    struct Case {
        QString file;
        QByteArray contents;
        QString table;
        QStringList columns;
        QStringList rows; // the first column's values
    };
    // Each case gives the exact table and column names the restore must create, and the values of
    // its first column. Quotes, semicolons and comment marks from the file name or header line
    // must reach the catalogue exactly as written. In the last two cases the size entry of b is
    // not taken, only column a is created, and no message is shown.
    const Case cases[] = {
        {QStringLiteral("x\"; DROP TABLE canary; --.bak"),
         "a\t\r\n5\r\nv\t\r\n",
         QStringLiteral("x\"; DROP TABLE canary; --"),
         {"a"},
         {"v"}},
        {QStringLiteral("q.bak"),
         "a\"b\tc); DROP TABLE canary; --\t\r\n5\t5\r\nv\tw\t\r\n",
         QStringLiteral("q"),
         {"a\"b", "c); DROP TABLE canary; --"},
         {"v"}},
        {QStringLiteral("code.bak"),
         "a\tb\tc\t\r\n5\t5); DROP TABLE canary; --\t5\r\nv\tw\tx\t\r\n",
         QStringLiteral("code"),
         {"a"},
         {"v"}},
        {QStringLiteral("lower.bak"), "a\tb\t\r\n5\tm\r\nv\tw\t\r\n", QStringLiteral("lower"), {"a"}, {"v"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_EQ(restoreFile(c.file, c.contents), QStringList());
        EXPECT_EQ(ColumnNames(connection, c.table), c.columns);
        EXPECT_EQ(Rows(connection, QStringLiteral("SELECT ") + SqlIdentifier(c.columns.front()) +
                                       QStringLiteral(" FROM ") + SqlIdentifier(c.table)),
                  c.rows);
        expectCanary();
    }
}

TEST_F(HostileFileTest, JunkEmptyAndOversizedFiles)
{
    // A fixed seed keeps the 64 KB of junk identical on every run.
    QRandomGenerator random(20240105);
    QByteArray junk(64 * 1024, '\0');
    for (char& c : junk)
        c = static_cast<char>(random.bounded(256));
    // Every tab, comma, vertical tab and line feed becomes x, so this copy holds none of the
    // characters the test treats as delimiters.
    QByteArray junkWithoutDelimiter = junk;
    for (char& c : junkWithoutDelimiter) {
        if (c == '\t' || c == ',' || c == '\v' || c == '\n')
            c = 'x';
    }
    // wide names c1 to c500, each followed by a tab. wideCodes holds 499 size entries of 1, and
    // the 500-column case appends the 500th.
    QByteArray wide;
    for (int k = 1; k <= 500; ++k)
        wide += "c" + QByteArray::number(k) + "\t";
    QByteArray wideCodes;
    for (int k = 1; k <= 499; ++k)
        wideCodes += "1\t";

    struct Case {
        const char* name;
        QByteArray contents;
        QStringList messages;
    };
    const Case cases[] = {
        {"empty", "", {DelimiterMessage}},
        {"junk without a delimiter", junkWithoutDelimiter, {DelimiterMessage}},
        {"100 MB first line without a delimiter",
         QByteArray(100 * 1024 * 1024, 'n') + "\r\n5\r\n",
         {DelimiterMessage}},
        {"500 columns",
         wide + "\r\n" + wideCodes + "1\r\n",
         {file(QStringLiteral("t.bak")) + " Has More Than 499 Columns - File Not Restored"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(restoreFile(QStringLiteral("t.bak"), c.contents), c.messages);
        // to_regclass gives null when no relation named t exists, so a refused file must not leave
        // even an empty table behind.
        EXPECT_EQ(connection.exec(QStringLiteral("SELECT to_regclass('t')")).rows[0][0], std::nullopt);
        expectCanary();
        EXPECT_FALSE(op.busy);
    }

    // Junk with delimiters is read as whatever it holds; nothing breaks.
    const QStringList messages = restoreFile(QStringLiteral("junk.bak"), "a\tb\t\r\n5\tM\r\n" + junk);
    // Junk placed after a valid header is read as rows of whatever it holds. At least one row must
    // reach table junk, and the messages are printed only when this check fails.
    EXPECT_GT(CountRows(connection, QStringLiteral("junk")), 0) << messages.join('|').toStdString();
    expectCanary();

    // 499 columns are fine.
    const QByteArray names499 = wide.left(wide.indexOf("c500"));
    // names499 stops just before c500, keeping c1 to c499 with their tabs. With 499 size entries
    // and one row of 499 values, this is accepted with no message.
    EXPECT_EQ(restoreFile(QStringLiteral("w.bak"),
                          names499 + "\r\n" + wideCodes + "\r\n" + QByteArray("v\t").repeated(499)),
              QStringList());
    EXPECT_EQ(ColumnNames(connection, QStringLiteral("w")).size(), 499);
}

TEST_F(HostileFileTest, AHundredMegabyteValueIsRestoredWhole)
{
    // The value is 104857600 bytes of v, with \x02 first and E last so both ends can be checked.
    QByteArray value(100 * 1024 * 1024, 'v');
    value[0] = '\x02';
    value[value.size() - 1] = 'E';
    EXPECT_EQ(restoreFile(QStringLiteral("big.bak"), "a\tbig\t\r\n5\tM\r\nx\t" + value + "\t\r\n"),
              QStringList());
    // The length must be the full 104857600. The md5 comparison expects the first byte to come
    // back as a line break, followed by 104857598 v's and the final E.
    EXPECT_EQ(Rows(connection,
                   QStringLiteral(
                       "SELECT a, length(big), md5(big) = md5(E'\\n' || repeat('v', %1) || 'E') FROM big")
                       .arg(100 * 1024 * 1024 - 2)),
              QStringList({"x|104857600|t"}));
    expectCanary();
}

TEST_F(HostileFileTest, CharactersZeroAndTheLastLine)
{
    // The column name na\0me and the value v\0x each hold a character 0. The file ends right after
    // last, with no trailing tab or line end.
    static const char raw[] = "na\0me\tv\t\r\n10\t10\r\none\tv\0x\t\r\ntwo\tlast";
    // The 0 is dropped from the column name, leaving name. The value holding a 0 is left unset and
    // reported once, and the unterminated last line still becomes the row two|last.
    EXPECT_EQ(restoreFile(QStringLiteral("z.bak"), QByteArray(raw, sizeof raw - 1)),
              QStringList({"1 value of z could not be read and was left unset"}));
    EXPECT_EQ(ColumnNames(connection, QStringLiteral("z")), QStringList({"name", "v"}));
    EXPECT_EQ(Rows(connection, QStringLiteral("SELECT name, v FROM z ORDER BY name")),
              QStringList({"one|NULL", "two|last"}));
    expectCanary();
}

TEST_F(HostileFileTest, ATableNameThatLeavesTheFolderHasNoFile)
{
    // base holds x.bak one level above inner, where the table name ../x would lead if it were
    // joined to inner as a path.
    QTemporaryDir base;
    const QString inner = base.filePath(QStringLiteral("inner"));
    ASSERT_TRUE(QDir().mkpath(inner));
    // A file the name would reach if it were used as a path.
    writeBytes(base.filePath(QStringLiteral("x.bak")), "a\t\r\n5\r\nescaped\t\r\n");
    writeBytes(inner + QStringLiteral("/ok.bak"), "a\t\r\n5\r\nin\t\r\n");
    connection.execute(
        QStringLiteral(R"(CREATE TABLE "../x" (a character varying(5)); INSERT INTO "../x" VALUES ('kept');
                                         CREATE TABLE ok (a character varying(5));)"));
    // Restoring inner/All.bak looks for each table's file in inner. ../x is reported Not Found
    // under that literal name and keeps 'kept', while ok receives 'in' and the run returns true.
    EXPECT_TRUE(restore(inner + QStringLiteral("/All.bak")));
    EXPECT_TRUE(op.messages.contains(inner + QStringLiteral("/../x.bak Not Found")))
        << op.messages.join('|').toStdString();
    EXPECT_EQ(Rows(connection, QStringLiteral("SELECT a FROM \"../x\"")), QStringList({"kept"}));
    EXPECT_EQ(Rows(connection, QStringLiteral("SELECT a FROM ok")), QStringList({"in"}));
    expectCanary();
}

} // namespace
