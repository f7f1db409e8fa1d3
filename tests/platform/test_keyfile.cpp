// The file that stands in for a registry key: its text format, damaged files, atomic
// owner-only replacement and the failures a write must report.

#include "platform/KeyFile.h"
#include "tests/support/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Masks st_mode with 07777 so the file-type bits drop out and only the permission bits are
// compared with 0600. A failed stat gives 0, which never equals 0600, so a missing file fails the
// comparison instead of passing it.
mode_t permissionBits(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Counts the copies a write set aside by matching plain files named "*.damaged-*", sorted by name.
// The config file itself never matches the pattern.
QStringList damagedCopies(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.damaged-*")}, QDir::Files, QDir::Name);
}

// Flattens the entries into (name, value) pairs in stored order. EXPECT_EQ then checks the kept
// spelling of each name and the order of entries, which lookups alone would not show.
QList<QPair<QString, QString>> pairs(const KeyValues& values)
{
    QList<QPair<QString, QString>> result;
    for (const KeyValues::Entry& entry : values.entries())
        result.append({entry.name, entry.value});
    return result;
}

// Builds a string from a single UTF-16 code unit, so the tests can hold unpaired surrogates that a
// literal could not spell.
QString lone(char16_t unit)
{
    return QString(QChar(unit));
}

// Texts that a line format with escapes could get wrong.
QStringList awkwardTexts()
{
    // The list mixes the separator, backslash sequences that look like escapes, line ends, outer
    // blanks, text beyond the BMP, unpaired and reversed surrogates, a leading byte-order mark,
    // NUL and other controls. Its first entry is the empty string.
    return {
        QString(),
        QStringLiteral(" "),
        QStringLiteral("  blanks before and after  "),
        QStringLiteral("a=b"),
        QStringLiteral("="),
        QStringLiteral("==x=="),
        QStringLiteral("line one\nline two"),
        QStringLiteral("\r\n"),
        QStringLiteral("ends in a line feed\n"),
        QStringLiteral("\r"),
        QStringLiteral("tab\there"),
        QStringLiteral("back\\slash"),
        QStringLiteral("\\"),
        QStringLiteral("trailing\\"),
        QStringLiteral("\\n is not a line feed"),
        QStringLiteral("\\u0041"),
        QStringLiteral("\\="),
        QStringLiteral("\\u12"),
        QStringLiteral("#looks like a comment"),
        QStringLiteral("[section]"),
        QStringLiteral("\"quoted\" and 'quoted'"),
        QStringLiteral("Ünïcödé ñ ß Ωmega"),
        QStringLiteral("日本語のテキスト"),
        QStringLiteral("outside the BMP: 😀 𝄞"),
        lone(0xD800),
        lone(0xDC00) + QStringLiteral("x"),
        lone(0xDC00) + lone(0xD800),
        QStringLiteral("a") + lone(0xDBFF),
        QString(QChar(0xFEFF)) + QStringLiteral("starts with a byte-order mark"),
        QStringLiteral("separators\u2028\u2029"),
        QString(QChar(0)) + QStringLiteral("nul inside") + QString(QChar(0)),
        QStringLiteral("\x01\x1f\x7f controls"),
        QString(QChar(0xFFFD)) + QString(QChar(0xFFFF)),
    };
}

// Each test gets a fresh temporary folder that is removed afterwards. SetUp aborts the test if the
// folder could not be made, so path() always points into an existing folder.
class KeyFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    // The fixture does not create this file; tests start from a missing file unless they write
    // one.
    QString path() const { return folder.filePath(QStringLiteral("kavenor.conf")); }

    QTemporaryDir folder;
};

// A set whose name equals an existing one, ignoring case, replaces the value but keeps the first
// spelling and position.
TEST(KeyValuesTest, NamesMatchWithoutRegardToCaseAndKeepTheirFirstSpelling)
{
    KeyValues values;
    values.set(QStringLiteral("SQLport"), QStringLiteral("1"));
    values.set(QStringLiteral("SQLPort"), QStringLiteral("2"));
    values.set(QStringLiteral("sqlPORT"), QStringLiteral("3"));
    values.set(QStringLiteral("Other"), QString());

    EXPECT_EQ(values.value(QStringLiteral("SQLPORT")), QStringLiteral("3"));
    EXPECT_TRUE(values.contains(QStringLiteral("other")));
    EXPECT_FALSE(values.contains(QStringLiteral("Missing")));
    EXPECT_EQ(values.value(QStringLiteral("Missing")), QString());
    // Three sets leave a single entry: its spelling comes from the first call and its value from
    // the last. An empty value still counts as contained, while a missing name reads as a null
    // QString.
    const QList<QPair<QString, QString>> expected = {{"SQLport", "3"}, {"Other", ""}};
    EXPECT_EQ(pairs(values), expected);
}

// The index must find exactly the names that a case-insensitive comparison calls equal.
TEST(KeyValuesTest, TheIndexMatchesNamesAsACaseInsensitiveComparisonDoes)
{
    // The names pair case variants with near misses: a trailing blank, a dropped accent, ß against
    // SS and capital ẞ, final sigma, dotted İ, a pair beyond the BMP, lone surrogates and the
    // empty name.
    const QStringList names = {
        QStringLiteral("SQLport"),
        QStringLiteral("SQLPORT"),
        QStringLiteral("sqlport "),
        QStringLiteral("École"),
        QStringLiteral("ÉCOLE"),
        QStringLiteral("ecole"),
        QStringLiteral("Straße"),
        QStringLiteral("STRASSE"),
        QStringLiteral("STRAẞE"),
        QStringLiteral("ΣΟΦΟΣ"),
        QStringLiteral("σοφος"),
        QStringLiteral("σοφοσ"),
        QStringLiteral("Key"),
        QStringLiteral("KEY"),
        QStringLiteral("İstanbul"),
        QStringLiteral("istanbul"),
        QStringLiteral("𐐀"),
        QStringLiteral("𐐨"),
        lone(0xD801),
        lone(0xDC00),
        QString(),
    };
    for (const QString& stored : names) {
        KeyValues values;
        values.set(stored, QStringLiteral("stored"));
        for (const QString& asked : names) {
            // The expected answer comes from QString::compare with Qt::CaseInsensitive itself. The
            // index must therefore agree with that comparison for every ordered pair of names,
            // whatever it decides for ß or sigma.
            const bool same = stored.compare(asked, Qt::CaseInsensitive) == 0;
            EXPECT_EQ(values.contains(asked), same) << (stored + QStringLiteral(" / ") + asked).toStdString();
            EXPECT_EQ(values.value(asked), same ? QStringLiteral("stored") : QString())
                << (stored + QStringLiteral(" / ") + asked).toStdString();
        }
    }
}

TEST(KeyValuesTest, ThousandsOfNamesKeepTheirOrderAndAreFoundInAnyCase)
{
    KeyValues values;
    // The loop stores 8000 names in order. The next loop sets every seventh name again (0, 7, 14,
    // …) spelled in capitals, which must update the entry in place rather than append a new one.
    for (int i = 0; i < 8000; ++i)
        values.set(QStringLiteral("Name%1").arg(i), QString::number(i));
    for (int i = 0; i < 8000; i += 7)
        values.set(QStringLiteral("NAME%1").arg(i), QStringLiteral("changed %1").arg(i));

    // The count is still 8000, so each capitalised set found its existing entry.
    ASSERT_EQ(values.entries().size(), 8000);
    for (int i = 0; i < 8000; ++i) {
        EXPECT_EQ(values.entries().at(i).name, QStringLiteral("Name%1").arg(i));
        // Lookups use lower case. The check i % 7 == 0 picks the changed entries, so 14 reads
        // "changed 14" and 15 reads "15".
        EXPECT_EQ(values.value(QStringLiteral("name%1").arg(i)),
                  i % 7 == 0 ? QStringLiteral("changed %1").arg(i) : QString::number(i));
    }
    // A whole round trip must keep every entry, in order, and report no damage.
    const KeyFileContents back = DecodeKeyFile(EncodeKeyFile(values));
    EXPECT_FALSE(back.damaged);
    EXPECT_EQ(pairs(back.values), pairs(values));
}

TEST(KeyFileFormatTest, EveryTextSurvivesAsNameAndAsValue)
{
    const QStringList texts = awkwardTexts();
    for (const QString& text : texts) {
        KeyValues values;
        values.set(QStringLiteral("Before"), QStringLiteral("first"));
        // The text is used both as a name and as a value. Its neighbours show any text that leaks
        // across a line end, as an extra or altered entry. "After" puts more text behind a value
        // that may end in a backslash.
        values.set(text, text);
        values.set(QStringLiteral("After"), text + QStringLiteral("=tail"));

        const QByteArray bytes = EncodeKeyFile(values);
        const KeyFileContents back = DecodeKeyFile(bytes);
        // The written bytes are attached to each failure message so the line format can be
        // inspected.
        const std::string shown = QString::fromUtf8(bytes).toStdString();
        EXPECT_FALSE(back.damaged) << shown;
        EXPECT_EQ(pairs(back.values), pairs(values)) << shown;
    }
}

TEST(KeyFileFormatTest, WritesOneValidUtf8LinePerValue)
{
    KeyValues values;
    // Names come from the current entry count ("Name 0", "Name 1", …), so each text gets its own
    // name. The first text is the empty string, hence the first line "Name 0=".
    for (const QString& text : awkwardTexts())
        values.set(QStringLiteral("Name ") + QString::number(values.entries().size()), text);
    const QByteArray bytes = EncodeKeyFile(values);

    // There is exactly one line feed per entry and none elsewhere. Line feeds, carriage returns
    // and NUL inside texts must all be written as escapes.
    EXPECT_EQ(bytes.count('\n'), values.entries().size());
    EXPECT_TRUE(bytes.endsWith('\n'));
    EXPECT_FALSE(bytes.contains('\r'));
    EXPECT_FALSE(bytes.contains('\0'));
    // The strict decoder must report no error, so lone surrogates have to be escaped rather than
    // written as invalid UTF-8.
    QStringDecoder strict(QStringDecoder::Utf8);
    const QString decoded = strict.decode(bytes);
    EXPECT_FALSE(strict.hasError());
    EXPECT_EQ(decoded.split(QLatin1Char('\n')).first(), QStringLiteral("Name 0="));
}

// Holds one decoding case: a label for failure messages, the raw bytes, the entries expected in
// order, and whether damage must be reported.
struct DecodeCase {
    const char* what;
    QByteArray bytes;
    QList<QPair<QString, QString>> entries;
    bool damaged;
};

TEST(KeyFileFormatTest, ReadsEveryReadableEntryOfADamagedFile)
{
    // Blank lines, CRLF line ends and a leading byte-order mark are not damage. Each unreadable
    // line is dropped on its own, its neighbours are kept, and damage is reported. A name repeated
    // (ignoring case or outer blanks) keeps the first line's value and also counts as damage. The
    // NUL case passes its length, 14, because a plain literal would end at the embedded NUL.
    const QList<DecodeCase> cases = {
        {"empty file", "", {}, false},
        {"clean", "A=1\nB=x=y\n", {{"A", "1"}, {"B", "x=y"}}, false},
        {"blank line", "A=1\n\nB=2\n", {{"A", "1"}, {"B", "2"}}, false},
        {"Windows line ends", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}, false},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "A=1\n",
         {{"A", "1"}},
         false},
        {"line without separator", "A=1\nno separator\nC=3\n", {{"A", "1"}, {"C", "3"}}, true},
        {"separator only escaped", "A=1\nB\\=2\nC=3\n", {{"A", "1"}, {"C", "3"}}, true},
        {"invalid UTF-8", "A=1\n\xFF\xFE=2\nC=3\n", {{"A", "1"}, {"C", "3"}}, true},
        {"overlong UTF-8", "A=1\nB=\xC0\x80\nC=3\n", {{"A", "1"}, {"C", "3"}}, true},
        {"UTF-8 of a surrogate", "A=1\nB=\xED\xA0\x80\nC=3\n", {{"A", "1"}, {"C", "3"}}, true},
        {"cut UTF-8 sequence", "A=1\nB=\xE6\x97\nC=3\n", {{"A", "1"}, {"C", "3"}}, true},
        {"raw NUL", QByteArray("A=1\nB=x\0y\nC=3\n", 14), {{"A", "1"}, {"C", "3"}}, true},
        {"raw control", "A=1\nB=x\x01y\nC=3\n", {{"A", "1"}, {"C", "3"}}, true},
        {"raw tab beside the separator", "A=1\nB\t=2\nC=3\n", {{"A", "1"}, {"C", "3"}}, true},
        {"name twice", "A=1\na=2\nB=3\n", {{"A", "1"}, {"B", "3"}}, true},
        {"name twice apart from blanks", "A=1\n A =2\nB=3\n", {{"A", "1"}, {"B", "3"}}, true},
    };
    for (const DecodeCase& c : cases) {
        const KeyFileContents contents = DecodeKeyFile(c.bytes);
        EXPECT_EQ(pairs(contents.values), c.entries) << c.what;
        EXPECT_EQ(contents.damaged, c.damaged) << c.what;
    }
}

// Lines as an operator types them into an editor: a backslash that starts none of the escapes
// is an ordinary character, blanks around the name and the value are not part of them, and the
// last line may lack its line feed. None of this is damage.
TEST(KeyFileFormatTest, HandWrittenLinesReadAsTheyAreMeant)
{
    const QList<DecodeCase> cases = {
        {"backslash in a password", "SQLPassword=Sea\\Shell1\n", {{"SQLPassword", "Sea\\Shell1"}}, false},
        {"folder path",
         "BackupDataPath=C:\\Backups\\Kavenor\\x.bak\n",
         {{"BackupDataPath", "C:\\Backups\\Kavenor\\x.bak"}},
         false},
        {"backslash in a name", "Odd\\Name=1\n", {{"Odd\\Name", "1"}}, false},
        {"short \\u", "A=\\u12\n", {{"A", "\\u12"}}, false},
        {"\\u with a non-hex digit", "A=\\u12G4\n", {{"A", "\\u12G4"}}, false},
        {"backslash at line end", "A=x\\\nB=2\n", {{"A", "x\\"}, {"B", "2"}}, false},
        {"lone backslash before the separator", "A\\ =1\n", {{"A\\", "1"}}, false},
        {"escapes still work", "A=a\\tb\\nc\\\\n\\u0041\\=\n", {{"A", "a\tb\nc\\nA="}}, false},
        {"escaped separator in a name", "a\\=b=c\n", {{"a=b", "c"}}, false},
        {"blanks around the separator", "SQLPassword = secret\n", {{"SQLPassword", "secret"}}, false},
        {"blanks at both ends", "   Name   =   two  words   \n", {{"Name", "two  words"}}, false},
        {"blanks only", "A=   \n", {{"A", ""}}, false},
        {"escaped blanks stay", "\\u0020A\\u0020=\\u0020 x \\u0020\n", {{" A ", "  x  "}}, false},
        {"no line feed at the end", "A=1\nC=3", {{"A", "1"}, {"C", "3"}}, false},
        {"ends inside an escape", "A=1\nC=\\u00", {{"A", "1"}, {"C", "\\u00"}}, false},
    };
    for (const DecodeCase& c : cases) {
        const KeyFileContents contents = DecodeKeyFile(c.bytes);
        EXPECT_EQ(pairs(contents.values), c.entries) << c.what;
        EXPECT_EQ(contents.damaged, c.damaged) << c.what;
    }
}

TEST(KeyFileFormatTest, BlanksAtEitherEndAreWrittenAsEscapes)
{
    KeyValues values;
    values.set(QStringLiteral(" a b "), QStringLiteral("  x  "));
    values.set(QStringLiteral("B"), QStringLiteral(" "));
    values.set(QStringLiteral("C"), QStringLiteral("in side"));
    EXPECT_EQ(EncodeKeyFile(values),
              QByteArray("\\u0020a b\\u0020=\\u0020 x \\u0020\nB=\\u0020\nC=in side\n"));
}

TEST(KeyFileFormatTest, BinaryJunkIsReadWithoutCrashing)
{
    // A fixed seed gives the same 64 KiB of random bytes on every run.
    QRandomGenerator random(20240101);
    QByteArray junk(65536, Qt::Uninitialized);
    for (char& byte : junk)
        byte = char(random.bounded(256));
    // The junk sits between two good lines. Decoding must report damage and still read both lines,
    // so a run of bad bytes cannot swallow the lines around it.
    QByteArray mixed = "Keep=this one\n" + junk + "\nAlso=kept\n";

    const KeyFileContents contents = DecodeKeyFile(mixed);
    EXPECT_TRUE(contents.damaged);
    EXPECT_EQ(contents.values.value(QStringLiteral("Keep")), QStringLiteral("this one"));
    EXPECT_EQ(contents.values.value(QStringLiteral("Also")), QStringLiteral("kept"));
    // What survived must be writable and come back the same.
    EXPECT_EQ(pairs(DecodeKeyFile(EncodeKeyFile(contents.values)).values), pairs(contents.values));
}

TEST_F(KeyFileTest, MissingFileReadsEmptyAndFirstWriteCreatesIt)
{
    const KeyFile key(path());
    EXPECT_TRUE(key.read().entries().isEmpty());

    // The third write matches "SQLport" ignoring case. It changes the value on disk but keeps the
    // first spelling.
    key.write(QStringLiteral("Dummy"), QStringLiteral("Dummy"));
    key.write(QStringLiteral("SQLport"), QStringLiteral("5432"));
    key.write(QStringLiteral("SQLPort"), QStringLiteral("6543"));

    EXPECT_EQ(readBytes(path()), QByteArray("Dummy=Dummy\nSQLport=6543\n"));
    EXPECT_EQ(key.read().value(QStringLiteral("sqlport")), QStringLiteral("6543"));
    // QDir::Hidden includes dot-files. A leftover temporary or damaged copy of any kind would
    // therefore appear beside the config file.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("kavenor.conf")});
}

// The file is 0600 on creation and again after it was made 0644 by hand. The replacement therefore
// takes none of the old file's mode, while its entries, such as A, carry over into the new file.
TEST_F(KeyFileTest, FileIsOwnerOnlyAlsoWhenItReplacesAWorldReadableOne)
{
    const KeyFile key(path());
    key.write(QStringLiteral("A"), QStringLiteral("1"));
    EXPECT_EQ(permissionBits(path()), mode_t(0600));

    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);
    key.write(QStringLiteral("B"), QStringLiteral("2"));
    EXPECT_EQ(permissionBits(path()), mode_t(0600));
    EXPECT_EQ(key.read().value(QStringLiteral("A")), QStringLiteral("1"));
}

// Nothing is cached between calls. A change made behind the KeyFile is seen by the next read, and
// the next write rewrites the file from the current contents plus the one change.
TEST_F(KeyFileTest, EveryReadSeesTheFileAsItIsNow)
{
    const KeyFile key(path());
    key.write(QStringLiteral("A"), QStringLiteral("1"));
    writeBytes(path(), "A=changed outside\n");
    EXPECT_EQ(key.read().value(QStringLiteral("A")), QStringLiteral("changed outside"));
    key.write(QStringLiteral("B"), QStringLiteral("2"));
    EXPECT_EQ(readBytes(path()), QByteArray("A=changed outside\nB=2\n"));
}

TEST_F(KeyFileTest, DamagedFileIsSetAsideBeforeTheRewrite)
{
    // The bytes hold a line without a separator, a raw control, invalid UTF-8 and a last line with
    // no line feed. Only Keep and Last are readable.
    const QByteArray damaged = "Keep=1\nbroken line\nAlso=x\x01y\n\xFF\xFF\nLast=2";
    writeBytes(path(), damaged);
    const KeyFile key(path());

    // Reading alone changes nothing.
    EXPECT_EQ(key.read().value(QStringLiteral("Last")), QStringLiteral("2"));
    EXPECT_EQ(readBytes(path()), damaged);
    EXPECT_TRUE(damagedCopies(folder.path()).isEmpty());

    // Only a write sets the damaged bytes aside, before replacing them with the readable entries.
    key.write(QStringLiteral("New"), QStringLiteral("3"));

    const QStringList copies = damagedCopies(folder.path());
    ASSERT_EQ(copies.size(), 1);
    // The copy is named after the file plus ".damaged-", keeps the exact damaged bytes and is
    // owner-only. The new file holds the readable entries in their order, followed by the new one.
    EXPECT_TRUE(copies.first().startsWith(QStringLiteral("kavenor.conf.damaged-")));
    EXPECT_EQ(readBytes(folder.filePath(copies.first())), damaged);
    EXPECT_EQ(permissionBits(folder.filePath(copies.first())), mode_t(0600));
    EXPECT_EQ(readBytes(path()), QByteArray("Keep=1\nLast=2\nNew=3\n"));

    // The rewritten file is clean: no second copy.
    key.write(QStringLiteral("New"), QStringLiteral("4"));
    EXPECT_EQ(damagedCopies(folder.path()).size(), 1);
}

// The operator's own line stays as typed in meaning: no copy set aside, nothing replaced.
TEST_F(KeyFileTest, AHandEditedBackslashIsKeptAndIsNoDamage)
{
    // In this file "\S" and "\D" are no escapes and stay as written, while "\\" is an escape for
    // one backslash. "\\new" therefore reads as a backslash followed by "new", never as a line
    // feed.
    writeBytes(path(), "SQLPassword = Sea\\Shell1\nBackupDataPath=D:\\Data\\\\new\\\\names.bak\n");
    const KeyFile key(path());
    EXPECT_EQ(key.read().value(QStringLiteral("SQLPassword")), QStringLiteral("Sea\\Shell1"));

    // The write rewrites the file. A fresh KeyFile must then read the same values, so backslashes
    // kept from the hand-written lines must come out escaped.
    key.write(QStringLiteral("Dummy"), QStringLiteral("Dummy"));

    EXPECT_TRUE(damagedCopies(folder.path()).isEmpty());
    const KeyFile fresh(path());
    EXPECT_EQ(fresh.read().value(QStringLiteral("SQLPassword")), QStringLiteral("Sea\\Shell1"));
    // "\n" written by an operator who followed the README's advice on doubling.
    EXPECT_EQ(fresh.read().value(QStringLiteral("BackupDataPath")),
              QStringLiteral("D:\\Data\\new\\names.bak"));
    EXPECT_FALSE(DecodeKeyFile(readBytes(path())).damaged);
}

TEST_F(KeyFileTest, AFileReplacedByAnotherProgramIsReadAgainAndItsEntriesKept)
{
    const KeyFile key(path());
    key.write(QStringLiteral("A"), QStringLiteral("1"));
    key.write(QStringLiteral("B"), QStringLiteral("2"));

    // Another program writes a file of the same size and renames it into place.
    const QString other = folder.filePath(QStringLiteral("other"));
    // The new bytes have the same count as the file KeyFile wrote, so the next read cannot rely on
    // size to see that the file was replaced.
    writeBytes(other, "A=9\nC=3\n");
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path()).constData()), 0);

    EXPECT_EQ(key.read().value(QStringLiteral("A")), QStringLiteral("9"));
    key.write(QStringLiteral("D"), QStringLiteral("4"));
    // D is added to the other program's entries; B, written before the replacement, is gone.
    EXPECT_EQ(readBytes(path()), QByteArray("A=9\nC=3\nD=4\n"));

    // Removed by another program: nothing is held over from before.
    ASSERT_TRUE(QFile::remove(path()));
    EXPECT_TRUE(key.read().entries().isEmpty());
    key.write(QStringLiteral("E"), QStringLiteral("5"));
    EXPECT_EQ(readBytes(path()), QByteArray("E=5\n"));
}

TEST_F(KeyFileTest, EachDamageGetsACopyOfItsOwnEvenWithinOneSecond)
{
    const KeyFile key(path());
    // The two damaged versions are written and replaced in quick succession. Neither copy may
    // overwrite the other, and more than two copies are allowed.
    writeBytes(path(), "first damage\n");
    key.write(QStringLiteral("A"), QStringLiteral("1"));
    writeBytes(path(), "second damage\n");
    key.write(QStringLiteral("A"), QStringLiteral("2"));

    const QStringList copies = damagedCopies(folder.path());
    ASSERT_GE(copies.size(), 2);
    QList<QByteArray> contents;
    for (const QString& copy : copies)
        contents << readBytes(folder.filePath(copy));
    EXPECT_TRUE(contents.contains(QByteArray("first damage\n")));
    EXPECT_TRUE(contents.contains(QByteArray("second damage\n")));
}

TEST_F(KeyFileTest, WriteThatCannotHappenThrowsAndLeavesNoTrace)
{
    // A regular file serves as the parent folder in one case. A directory stands at the file's
    // path in another.
    const QString blocker = folder.filePath(QStringLiteral("plain file"));
    writeBytes(blocker, "not a folder\n");
    const QString atFolder = folder.filePath(QStringLiteral("a folder.conf"));
    ASSERT_TRUE(QDir().mkdir(atFolder));

    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"folder missing", folder.filePath(QStringLiteral("gone/kavenor.conf"))},
        {"below a regular file", blocker + QStringLiteral("/kavenor.conf")},
        {"a folder where the file belongs", atFolder},
    };
    // Each write must throw KeyFileError with the path in its message; a write that returns is a
    // failure. A read of the same path afterwards must give no entries without throwing.
    for (const auto& c : cases) {
        try {
            KeyFile(c.path).write(QStringLiteral("A"), QStringLiteral("1"));
            ADD_FAILURE() << c.what << ": no error";
        } catch (const KeyFileError& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(c.path)) << error.what();
        }
        EXPECT_TRUE(KeyFile(c.path).read().entries().isEmpty()) << c.what;
    }
    // The blocker's bytes are unchanged, and the folder holds only the two entries made here. The
    // failed writes left no temporary file behind.
    EXPECT_EQ(readBytes(blocker), QByteArray("not a folder\n"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("a folder.conf"), QStringLiteral("plain file")}));
}

TEST_F(KeyFileTest, PipeWhereTheFileBelongsDoesNotHang)
{
    // A plain open of a FIFO waits for its other end. The read must still return no entries and
    // the write must throw, both without waiting.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    const KeyFile key(path());
    EXPECT_TRUE(key.read().entries().isEmpty());
    EXPECT_THROW(key.write(QStringLiteral("A"), QStringLiteral("1")), KeyFileError);
}

TEST_F(KeyFileTest, MakeFolderCreatesParentsAndRefusesBelowAFile)
{
    // makeFolder creates missing parents and succeeds again for an existing folder. It returns
    // false for a path that is a file, a path below a file, or an empty path.
    EXPECT_TRUE(KeyFile::makeFolder(folder.filePath(QStringLiteral("a/b/c"))));
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("a/b/c"))).isDir());
    EXPECT_TRUE(KeyFile::makeFolder(folder.filePath(QStringLiteral("a/b/c"))));

    writeBytes(folder.filePath(QStringLiteral("file")), "x");
    EXPECT_FALSE(KeyFile::makeFolder(folder.filePath(QStringLiteral("file"))));
    EXPECT_FALSE(KeyFile::makeFolder(folder.filePath(QStringLiteral("file/sub"))));
    EXPECT_FALSE(KeyFile::makeFolder(QString()));
}

} // namespace
