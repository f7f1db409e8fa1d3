// The configuration store: the probe, start-up values and their defaults, names without
// regard to case, the store held in memory when nothing can be written, and the failures.

#include "data/ConfigStore.h"
#include "platform/KeyFile.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestHelpers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lists the entries of the key file at path as name and value pairs in stored order, decoded by
// DecodeKeyFile, so the tests compare the order and the spelling of names as well as the values.
QList<QPair<QString, QString>> storedPairs(const QString& path)
{
    const KeyFileContents contents = DecodeKeyFile(readBytes(path));
    QList<QPair<QString, QString>> result;
    for (const KeyValues::Entry& entry : contents.values.entries())
        result.append({entry.name, entry.value});
    return result;
}

// Gives the SHA-256 of the text's UTF-8 bytes as lowercase hex, so a default can be compared
// without writing it out in the test.
QString sha256(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Puts an environment variable back as it was when the test ends.
class EnvironmentGuard {
public:
    // Records whether the variable was set and its value at construction. qgetenv alone gives an
    // empty array for an unset variable, so the flag keeps unset apart from set but empty.
    explicit EnvironmentGuard(const char* name)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name))
    {
    }
    ~EnvironmentGuard()
    {
        // A variable that was unset is unset again rather than left set to an empty value.
        if (m_wasSet)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; every use here passes a string
    // literal.
    const char* m_name;
    bool m_wasSet;
    QByteArray m_value;
};

// Counts how often one file of a folder is opened, as the kernel reports it. The kernel merges
// an open into an identical report not yet collected, so callers collect after every step.
class OpenCounter {
public:
    // The descriptor is non-blocking, so opens() stops when the queue is empty instead of waiting.
    // The watch is on the folder, whose events carry the name of the file opened. m_watch stays -1
    // when the descriptor could not be made.
    OpenCounter(const QString& folder, const QString& fileName)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_name(QFile::encodeName(fileName))
    {
        if (m_fd >= 0)
            m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~OpenCounter()
    {
        // Closing the inotify descriptor also drops its watch.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    // A counter without a descriptor or a watch counts nothing, so tests assert this before
    // relying on opens().
    bool isValid() const { return m_fd >= 0 && m_watch >= 0; }
    // The opens since the last call.
    int opens()
    {
        int count = 0;
        // Aligned for the event header that is cast onto it. One read may return many events, each
        // a fixed header followed by len bytes of name.
        alignas(struct inotify_event) char buffer[65536];
        // Reads until the non-blocking read finds nothing more, so every queued event is taken and
        // the next call starts from an empty queue.
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return count;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                // Events about the folder itself have len 0 and no name. QByteArray stops at the
                // first NUL, so the padding after a name is left out of the comparison.
                if (event->len > 0 && QByteArray(event->name) == m_name)
                    ++count;
                // The next event begins after the header and the padded name: with the 16-byte
                // header and len 16 it moves on by 32 bytes.
                at += ssize_t(sizeof(struct inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    int m_watch = -1;
    QByteArray m_name;
};

// Each test gets a fresh temporary folder as the configuration folder and a store reset to its
// state before the probe. The executable name is fixed to "kavenor", so the key file is
// kavenor.conf. TearDown resets again and clears the name, so no state reaches the next test.
class ConfigStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the folder every path below would be wrong, so the test stops here.
        ASSERT_TRUE(folder.isValid());
        // Set before the reset and before any probe, since the probe takes its folder from this
        // variable.
        qputenv("KAVENOR_CONFIG_DIR", folder.path().toLocal8Bit());
        ResetConfigurationStore();
        SetExecutableNameForTesting(QStringLiteral("kavenor"));
    }
    void TearDown() override
    {
        ResetConfigurationStore();
        SetExecutableNameForTesting(QString());
    }

    // The key file is the key name plus ".conf" in the test folder: "kavenor" gives
    // <folder>/kavenor.conf.
    QString keyPath(const QString& keyName = QStringLiteral("kavenor")) const
    {
        return folder.filePath(keyName + QStringLiteral(".conf"));
    }
    // The probe must come first: before it, reads give empty text and writes throw, as
    // StoreIsClosedBeforeTheProbe checks.
    void start()
    {
        ProbeConfigurationStore();
        ReadStartupConfiguration();
    }

    // Declared before folder, so it captures the variable before SetUp changes it. Being destroyed
    // last, it puts the variable back after TearDown.
    EnvironmentGuard configDir{"KAVENOR_CONFIG_DIR"};
    QTemporaryDir folder;
    // op.messages collects what the store shows the operator; most tests expect it to stay empty.
    ScriptedOperator op;
};

// Dummy comes first, from the probe, then the five connection defaults in the order start-up asks
// for them. PrinterScale gets no entry in the file and its factor stays 1.0.
TEST_F(ConfigStoreTest, FirstStartWritesTheFivePrimaryDefaultsButNoPrinterScale)
{
    start();

    EXPECT_EQ(ConfigurationKeyName(), QStringLiteral("kavenor"));
    EXPECT_EQ(ConfigurationRoot(), folder.path());
    EXPECT_EQ(ConfigurationFilePath(), keyPath());
    EXPECT_FALSE(ConfigurationInMemory());
    EXPECT_TRUE(op.messages.isEmpty());

    // The port is stored under the spelling "SQLport", and the password default is whatever
    // FallbackPassword1 gives.
    const QList<QPair<QString, QString>> expected = {
        {"Dummy", "Dummy"},
        {"SQLDatabaseName", "postgres"},
        {"SQLUserName", "postgres"},
        {"SQLPassword", FallbackPassword1()},
        {"SQLConnection", "localhost"},
        {"SQLport", "5432"},
    };
    EXPECT_EQ(storedPairs(keyPath()), expected);

    EXPECT_EQ(ConnectionSettings.databaseName, QStringLiteral("postgres"));
    EXPECT_EQ(ConnectionSettings.userName, QStringLiteral("postgres"));
    EXPECT_EQ(ConnectionSettings.password, FallbackPassword1());
    EXPECT_EQ(ConnectionSettings.server, QStringLiteral("localhost"));
    EXPECT_EQ(ConnectionSettings.port, QStringLiteral("5432"));
    EXPECT_EQ(PrinterScaleFactor, 1.0);
}

// A file that already holds every default is left byte for byte as it was, so a second start
// rewrites nothing.
TEST_F(ConfigStoreTest, SecondStartWritesNothingNew)
{
    start();
    const QByteArray afterFirst = readBytes(keyPath());

    // Reset between the two starts, so the second start reads the file rather than anything held
    // from the first.
    ResetConfigurationStore();
    start();

    EXPECT_EQ(readBytes(keyPath()), afterFirst);
    EXPECT_EQ(ConnectionSettings.port, QStringLiteral("5432"));
}

TEST_F(ConfigStoreTest, StoredValuesAreReadUnchangedAndKeepTheirSpelling)
{
    // SQLPort and sqldatabasename differ in case from the names start-up asks for, and
    // SQLConnection is empty.
    writeBytes(keyPath(), "SQLPort=6543\nSQLConnection=\nsqldatabasename=Kavenor\n");
    start();

    EXPECT_EQ(ConnectionSettings.port, QStringLiteral("6543"));
    // An empty stored value counts as absent, so the server gets localhost.
    EXPECT_EQ(ConnectionSettings.server, QStringLiteral("localhost"));
    EXPECT_EQ(ConnectionSettings.databaseName, QStringLiteral("Kavenor"));
    // The localhost default is written in the entry's own place. Entries keep their stored
    // spellings, and values absent from the file are appended after them.
    const QList<QPair<QString, QString>> expected = {
        {"SQLPort", "6543"}, {"SQLConnection", "localhost"}, {"sqldatabasename", "Kavenor"},
        {"Dummy", "Dummy"},  {"SQLUserName", "postgres"},    {"SQLPassword", FallbackPassword1()},
    };
    EXPECT_EQ(storedPairs(keyPath()), expected);
}

TEST_F(ConfigStoreTest, PrinterScaleIsReadButNeverWritten)
{
    // stored is the text after "PrinterScale=", factor the factor expected, and read what both the
    // file and ReadConfigValue give back.
    const struct {
        QString stored;
        double factor;
        QString read;
    } cases[] = {
        {QStringLiteral("abc"), 1.0, QStringLiteral("abc")},
        {QStringLiteral("1.5"), 1.5, QStringLiteral("1.5")},
        {QLocale::system().toString(2.25), 2.25, QLocale::system().toString(2.25)},
        {QStringLiteral(" 0.75 "), 0.75, QStringLiteral("0.75")},
        {QStringLiteral("\\u0020 0.5"), 0.5, QStringLiteral("  0.5")},
        {QString(), 1.0, QString()},
        {QStringLiteral("1.5x"), 1.0, QStringLiteral("1.5x")},
        {QStringLiteral("nan"), 1.0, QStringLiteral("nan")},
        {QStringLiteral("inf"), 1.0, QStringLiteral("inf")},
        // A hand-edited scale beyond what the printed pages can take is no scale.
        {QStringLiteral("1e7"), 1.0, QStringLiteral("1e7")},
        {QStringLiteral("10.5"), 1.0, QStringLiteral("10.5")},
        {QStringLiteral("0.09"), 1.0, QStringLiteral("0.09")},
        {QStringLiteral("0"), 1.0, QStringLiteral("0")},
        {QStringLiteral("-2"), 1.0, QStringLiteral("-2")},
        {QStringLiteral("0.1"), 0.1, QStringLiteral("0.1")},
        {QStringLiteral("10"), 10.0, QStringLiteral("10")},
    };
    for (const auto& c : cases) {
        // Each case starts from a file holding only its own line, and from a reset store so the
        // factor is read afresh.
        ResetConfigurationStore();
        QFile::remove(keyPath());
        const QByteArray stored = "PrinterScale=" + c.stored.toUtf8() + "\n";
        writeBytes(keyPath(), stored);

        start();

        EXPECT_EQ(PrinterScaleFactor, c.factor) << c.stored.toStdString();
        // PrinterScale stays the first entry because start-up appends its defaults after what is
        // already there.
        EXPECT_EQ(storedPairs(keyPath()).first(), (QPair<QString, QString>("PrinterScale", c.read)))
            << c.stored.toStdString();
        EXPECT_EQ(ReadConfigValue(QStringLiteral("PrinterScale")), c.read);
    }

    // With no PrinterScale entry at all, the factor is 1.0 and start-up does not add one.
    ResetConfigurationStore();
    QFile::remove(keyPath());
    start();
    EXPECT_EQ(PrinterScaleFactor, 1.0);
    EXPECT_FALSE(readBytes(keyPath()).contains("PrinterScale"));
}

// The system's number format is fixed when a program starts, so the decimal-comma case runs
// this test program again under a German locale.
TEST_F(ConfigStoreTest, PrinterScaleFollowsTheSystemDecimalSeparator)
{
    // This branch runs only in the child started below, where LC_ALL selects a locale with a
    // decimal comma. The assertion stops the child if that locale did not give a comma, so the
    // cases never run under a point. The C form "1.5" is still accepted beside "1,5".
    if (qEnvironmentVariableIsSet("KAVENOR_TEST_DECIMAL_COMMA")) {
        ASSERT_EQ(QLocale::system().decimalPoint(), QStringLiteral(","));
        const struct {
            const char* stored;
            double factor;
        } cases[] = {{"1,5", 1.5}, {"0,75", 0.75}, {"1.5", 1.5}, {"abc", 1.0}};
        for (const auto& c : cases) {
            ResetConfigurationStore();
            writeBytes(keyPath(), QByteArray("PrinterScale=") + c.stored + "\n");
            start();
            EXPECT_EQ(PrinterScaleFactor, c.factor) << c.stored;
        }
        return;
    }
    // The child is this same executable, filtered to this one test. It gets the system environment
    // plus the locale and the marker that selects the branch above.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    environment.insert(QStringLiteral("KAVENOR_TEST_DECIMAL_COMMA"), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    // Merged channels, so the failure message carries everything the child printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ConfigStoreTest.") +
                 QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())});
    // Waits up to 120000 ms, two minutes.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 alone would also come from a filter that matched no test, so the output
    // must show that exactly one test passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

// Only the probe runs, so the file holds Dummy and what this test writes.
TEST_F(ConfigStoreTest, NamesMatchWithoutRegardToCase)
{
    ProbeConfigurationStore();
    WriteConfigValue(QStringLiteral("SQLport"), QStringLiteral("1"));
    EXPECT_EQ(ReadConfigValue(QStringLiteral("SQLPort")), QStringLiteral("1"));
    EXPECT_EQ(ReadConfigValue(QStringLiteral("sqlPORT")), QStringLiteral("1"));

    // A write under another spelling replaces the value but keeps the name as first written. An
    // absent name reads as empty text.
    WriteConfigValue(QStringLiteral("SQLPORT"), QStringLiteral("2"));
    const QList<QPair<QString, QString>> expected = {{"Dummy", "Dummy"}, {"SQLport", "2"}};
    EXPECT_EQ(storedPairs(keyPath()), expected);
    EXPECT_EQ(ReadConfigValue(QStringLiteral("Absent")), QString());
}

TEST_F(ConfigStoreTest, EveryTextRoundTripsThroughTheFile)
{
    // The texts cover empty text, blanks at both ends, equals signs, line breaks, a tab,
    // backslashes and escape-like text, characters beyond the first plane, unpaired surrogates, a
    // byte-order mark, NUL and a control character.
    const QStringList texts = {
        QString(),
        QStringLiteral("  blanks  "),
        QStringLiteral("a=b==c"),
        QStringLiteral("two\nlines\r\nand a tab\t."),
        QStringLiteral("C:\\Backups\\Kavenor\\names.bak"),
        QStringLiteral("\\n\\u0041\\"),
        QStringLiteral("Ünïcödé, 日本語, 😀𝄞"),
        QString(QChar(0xD800)) + QStringLiteral("unpaired") + QString(QChar(0xDC00)),
        QString(QChar(0xFEFF)) + QString(QChar(0)) + QStringLiteral("\x01"),
    };
    ProbeConfigurationStore();
    // The names hold a blank; they are written as "Value n" and read back as "value n", so the
    // case rule is exercised too.
    for (int i = 0; i < texts.size(); ++i)
        WriteConfigValue(QStringLiteral("Value %1").arg(i), texts.at(i));

    // A later run reads what an earlier one wrote.
    ResetConfigurationStore();
    // The reset between writing and reading makes every value come from the file rather than from
    // memory.
    ProbeConfigurationStore();
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(ReadConfigValue(QStringLiteral("value %1").arg(i)), texts.at(i)) << i;
}

TEST_F(ConfigStoreTest, EachAccessReadsTheFileAnew)
{
    ProbeConfigurationStore();
    WriteConfigValue(QStringLiteral("BackupDataPath"), QStringLiteral("/old"));
    // Replaces the whole file, as another program would.
    writeBytes(keyPath(), "BackupDataPath=/changed elsewhere\nOther=kept\n");

    EXPECT_EQ(ReadConfigValue(QStringLiteral("BackupDataPath")), QStringLiteral("/changed elsewhere"));
    // A write starts from the file as it now is, so the entry Other written from outside is kept.
    WriteConfigValue(QStringLiteral("UserPassword"), QStringLiteral("x"));
    EXPECT_EQ(ReadConfigValue(QStringLiteral("Other")), QStringLiteral("kept"));
}

// A password with a backslash typed into the file by hand is used as typed; the file is neither
// set aside nor given the default password.
TEST_F(ConfigStoreTest, AHandEditedBackslashDoesNotLockTheOperatorOut)
{
    // In the file these read SQLConnection = db.example, SQLPassword=Sea\Shell1 and
    // SQLUserName=kav\\nor. Blanks around the separator are dropped, a backslash before S stays as
    // typed, and the doubled backslash reads as one, giving kav\nor with a real backslash.
    const QByteArray typed = "SQLConnection = db.example\nSQLPassword=Sea\\Shell1\nSQLUserName=kav\\\\nor\n";
    writeBytes(keyPath(), typed);

    start();

    EXPECT_EQ(ConnectionSettings.password, QStringLiteral("Sea\\Shell1"));
    EXPECT_EQ(ConnectionSettings.server, QStringLiteral("db.example"));
    EXPECT_EQ(ConnectionSettings.userName, QStringLiteral("kav\\nor"));
    // No message appears and no damaged copy is made, because such a file is taken as readable.
    EXPECT_TRUE(op.messages.isEmpty());
    EXPECT_TRUE(
        QDir(folder.path()).entryList({QStringLiteral("kavenor.conf.damaged-*")}, QDir::Files).isEmpty());
    const QList<QPair<QString, QString>> kept = {
        {"SQLConnection", "db.example"},
        {"SQLPassword", "Sea\\Shell1"},
        {"SQLUserName", "kav\\nor"},
    };
    // The three entries keep their places and values when start-up appends the defaults after
    // them.
    EXPECT_EQ(storedPairs(keyPath()).first(3), kept);

    // The next run reads the same.
    ResetConfigurationStore();
    start();
    EXPECT_EQ(ConnectionSettings.password, QStringLiteral("Sea\\Shell1"));
    EXPECT_EQ(ConnectionSettings.userName, QStringLiteral("kav\\nor"));
}

// Start-up reads a file of thousands of values once, not once per value; a change made by
// another program is still read, once, at the next access, and kept by the next write.
TEST_F(ConfigStoreTest, ABigFileIsReadOnceAndChangesFromOutsideAreStillSeen)
{
    // Opens of kavenor.conf are counted, so reading the file once per value would show as many
    // opens rather than one.
    constexpr int Count = 8000;
    QByteArray bytes;
    for (int i = 0; i < Count; ++i)
        bytes += "Setting" + QByteArray::number(i) + "=value " + QByteArray::number(i) + "\n";
    bytes += "SQLPort=6543\n";
    writeBytes(keyPath(), bytes);
    // The counter is made after the file is written, so the test's own write is not counted.
    OpenCounter counter(folder.path(), QStringLiteral("kavenor.conf"));
    ASSERT_TRUE(counter.isValid());

    start();
    int opens = counter.opens();
    // Reads every 97th entry, 83 reads from Setting0 to Setting7954, asked for as SETTINGn to
    // exercise the case rule.
    for (int i = 0; i < Count; i += 97) {
        EXPECT_EQ(ReadConfigValue(QStringLiteral("SETTING%1").arg(i)), QStringLiteral("value %1").arg(i));
        opens += counter.opens();
    }
    // Start-up and all 83 reads together open the file once.
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(ConnectionSettings.port, QStringLiteral("6543"));

    QList<QPair<QString, QString>> stored = storedPairs(keyPath());
    ASSERT_EQ(stored.size(), Count + 6); // SQLPort, Dummy and the four other primary defaults
    // Start-up keeps the 8000 settings at the top in their stored order.
    for (int i = 0; i < Count; ++i)
        ASSERT_EQ(stored.at(i), (QPair<QString, QString>(QStringLiteral("Setting%1").arg(i),
                                                         QStringLiteral("value %1").arg(i))));

    // The append and the readBytes before it open the file too. The opens() call discards those,
    // so only the store's opens are counted.
    writeBytes(keyPath(), readBytes(keyPath()) + "Outside=1\n");
    counter.opens();
    EXPECT_EQ(ReadConfigValue(QStringLiteral("outside")), QStringLiteral("1"));
    // The read after the outside change is the single open expected; the next read, the write and
    // the read after it add none.
    opens = counter.opens();
    EXPECT_EQ(ReadConfigValue(QStringLiteral("Setting5")), QStringLiteral("value 5"));
    opens += counter.opens();
    WriteConfigValue(QStringLiteral("BackupDataPath"), QStringLiteral("/backups"));
    opens += counter.opens();
    EXPECT_EQ(ReadConfigValue(QStringLiteral("BackupDataPath")), QStringLiteral("/backups"));
    opens += counter.opens();
    EXPECT_EQ(opens, 1);

    stored = storedPairs(keyPath());
    // The two new entries follow the 8006 earlier ones: Outside at index 8006, added from outside,
    // and BackupDataPath last, appended by the write.
    ASSERT_EQ(stored.size(), Count + 8);
    EXPECT_EQ(stored.at(Count + 6), (QPair<QString, QString>("Outside", "1")));
    EXPECT_EQ(stored.last(), (QPair<QString, QString>("BackupDataPath", "/backups")));
    // The rewritten file is readable and writable by its owner alone.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(keyPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode_t(0600));
}

TEST_F(ConfigStoreTest, NoWritableFolderKeepsTheStoreInMemory)
{
    // A plain file stands where a folder would have to be made, so nothing can be created below
    // it.
    const QString blocker = folder.filePath(QStringLiteral("plain file"));
    writeBytes(blocker, "in the way\n");
    qputenv("KAVENOR_CONFIG_DIR", (blocker + QStringLiteral("/config")).toLocal8Bit());

    start();

    // One message appears and the store falls back to memory with no root or file path. The
    // defaults still fill the connection settings.
    EXPECT_EQ(op.messages, QStringList{QStringLiteral("Unable to write to system registry")});
    EXPECT_TRUE(ConfigurationInMemory());
    EXPECT_EQ(ConfigurationRoot(), QString());
    EXPECT_EQ(ConfigurationFilePath(), QString());
    EXPECT_EQ(ConnectionSettings.databaseName, QStringLiteral("postgres"));
    EXPECT_EQ(ConnectionSettings.port, QStringLiteral("5432"));
    EXPECT_EQ(ReadConfigValue(QStringLiteral("SQLPort")), QStringLiteral("5432"));

    // Writes go to memory, match names without regard to case and leave the blocking file alone.
    WriteConfigValue(QStringLiteral("PrinterScale"), QStringLiteral("1.25"));
    EXPECT_EQ(ReadConfigValue(QStringLiteral("printerscale")), QStringLiteral("1.25"));
    EXPECT_EQ(readBytes(blocker), QByteArray("in the way\n"));

    // A reset leaves memory mode and drops everything held there.
    ResetConfigurationStore();
    EXPECT_FALSE(ConfigurationInMemory());
    EXPECT_EQ(ReadConfigValue(QStringLiteral("PrinterScale")), QString());
}

TEST_F(ConfigStoreTest, ProbeTakesTheFirstWritableCandidate)
{
    // The guards restore both XDG variables when the test ends. KAVENOR_CONFIG_DIR is unset, so
    // the XDG folders decide.
    EnvironmentGuard home("XDG_CONFIG_HOME");
    EnvironmentGuard system("XDG_CONFIG_DIRS");
    qunsetenv("KAVENOR_CONFIG_DIR");
    const QString blocker = folder.filePath(QStringLiteral("plain file"));
    writeBytes(blocker, "in the way\n");
    const QString userBase = folder.filePath(QStringLiteral("user"));
    const QString systemBase = folder.filePath(QStringLiteral("system"));
    qputenv("XDG_CONFIG_HOME", userBase.toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", (blocker + QLatin1Char(':') + systemBase).toLocal8Bit());

    // The user folder comes first, then each entry of XDG_CONFIG_DIRS in order, each with /Kavenor
    // added.
    const QStringList candidates = ConfigurationCandidates();
    ASSERT_EQ(candidates.size(), 3);
    EXPECT_EQ(candidates.at(0), userBase + QStringLiteral("/Kavenor"));
    EXPECT_EQ(candidates.at(1), blocker + QStringLiteral("/Kavenor"));
    EXPECT_EQ(candidates.at(2), systemBase + QStringLiteral("/Kavenor"));

    // The user folder is writable, so the probe creates it with its key file.
    ProbeConfigurationStore();
    EXPECT_EQ(ConfigurationRoot(), candidates.at(0));
    EXPECT_TRUE(QFile::exists(candidates.at(0) + QStringLiteral("/kavenor.conf")));

    // The user's folder blocked: the first system folder cannot hold it either.
    ResetConfigurationStore();
    // The user base becomes a file, and the second candidate lies below the plain file, so the
    // third candidate is taken.
    QDir(userBase).removeRecursively();
    writeBytes(userBase, "blocked too\n");
    ProbeConfigurationStore();
    EXPECT_EQ(ConfigurationRoot(), candidates.at(2));
    // The probe alone writes only Dummy. No message appears, since a candidate was found.
    EXPECT_EQ(storedPairs(candidates.at(2) + QStringLiteral("/kavenor.conf")),
              (QList<QPair<QString, QString>>{{"Dummy", "Dummy"}}));
    EXPECT_TRUE(op.messages.isEmpty());

    // When set, the variable is the single candidate, used as given without /Kavenor.
    qputenv("KAVENOR_CONFIG_DIR", folder.path().toLocal8Bit());
    EXPECT_EQ(ConfigurationCandidates(), QStringList{folder.path()});
}

TEST_F(ConfigStoreTest, DamagedFileKeepsItsReadableEntriesAndIsSetAside)
{
    // Holds a line of raw bytes and a line without a separator. It also holds an entry with a
    // backslash escape that the decoder keeps as typed, and a last line without a line end.
    const QByteArray damaged = "SQLPort=6543\n\x01\x02\xFF junk\nno separator\n"
                               "SQLConnection=db.example\nBroken=\\x\nUserPassword=abc";
    writeBytes(keyPath(), damaged);

    start();

    // The readable entries are used, the last one included.
    EXPECT_EQ(ConnectionSettings.port, QStringLiteral("6543"));
    EXPECT_EQ(ConnectionSettings.server, QStringLiteral("db.example"));
    EXPECT_EQ(ReadConfigValue(QStringLiteral("UserPassword")), QStringLiteral("abc"));
    // The file as it was is kept byte for byte in one copy named kavenor.conf.damaged-*, and the
    // key file is rewritten so it decodes without damage.
    const QStringList copies =
        QDir(folder.path()).entryList({QStringLiteral("kavenor.conf.damaged-*")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readBytes(folder.filePath(copies.first())), damaged);
    EXPECT_FALSE(DecodeKeyFile(readBytes(keyPath())).damaged);
    // The unreadable lines are gone. SQLPort and SQLConnection already exist, so only Dummy and
    // the three other defaults are appended.
    const QList<QPair<QString, QString>> expected = {
        {"SQLPort", "6543"},         {"SQLConnection", "db.example"},
        {"Broken", "\\x"},           {"UserPassword", "abc"},
        {"Dummy", "Dummy"},          {"SQLDatabaseName", "postgres"},
        {"SQLUserName", "postgres"}, {"SQLPassword", FallbackPassword1()},
    };
    EXPECT_EQ(storedPairs(keyPath()), expected);
}

TEST_F(ConfigStoreTest, FileIsReadableAndWritableByItsOwnerOnly)
{
    writeBytes(keyPath(), "SQLPort=6543\n");
    // The file starts out readable by everyone.
    ASSERT_EQ(::chmod(QFile::encodeName(keyPath()).constData(), 0644), 0);

    ProbeConfigurationStore();
    // One write is enough for the file to end with mode 0600.
    WriteConfigValue(QStringLiteral("SQLPassword"), QStringLiteral("secret"));

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(keyPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode_t(0600));
}

// The title keeps the first character as it is, lowers the rest, drops any folder and cuts at the
// first dot. So "KAVENOR.bin.old" gives "Kavenor", "kavenor" stays lowercase, and ".hidden" leaves
// nothing.
TEST_F(ConfigStoreTest, TitleComesFromTheExecutableName)
{
    const struct {
        const char* fileName;
        const char* title;
    } cases[] = {
        {"kavenor", "kavenor"}, {"Kavenor-Test.exe", "Kavenor-test"},
        {"KAVENOR", "Kavenor"}, {"/opt/Kavenor/KAVENOR.bin.old", "Kavenor"},
        {"ÉCOLE.exe", "École"}, {"k", "k"},
        {".hidden", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TitleFromExecutableName(QString::fromUtf8(c.fileName)), QString::fromUtf8(c.title))
            << c.fileName;

    // Without an override, the title comes from the running executable, this test program.
    SetExecutableNameForTesting(QString());
    EXPECT_EQ(ProgramTitle(), QStringLiteral("test_configstore"));
}

// The key name is the title, so a renamed executable reads and writes another key file and leaves
// kavenor.conf as it was.
TEST_F(ConfigStoreTest, RenamedExecutableUsesAnotherKeyAndStartsFromTheDefaults)
{
    writeBytes(keyPath(), "SQLPort=6543\nSQLDatabaseName=Kavenor\n");
    SetExecutableNameForTesting(QStringLiteral("Kavenor-Test.exe"));

    start();

    EXPECT_EQ(ConfigurationKeyName(), QStringLiteral("Kavenor-test"));
    EXPECT_EQ(ConfigurationFilePath(), keyPath(QStringLiteral("Kavenor-test")));
    EXPECT_EQ(ConnectionSettings.port, QStringLiteral("5432"));
    EXPECT_EQ(ConnectionSettings.databaseName, QStringLiteral("postgres"));
    EXPECT_EQ(readBytes(keyPath()), QByteArray("SQLPort=6543\nSQLDatabaseName=Kavenor\n"));

    ResetConfigurationStore();
    // "KAVENOR" gives Kavenor.conf, a file apart from kavenor.conf.
    SetExecutableNameForTesting(QStringLiteral("KAVENOR"));
    ProbeConfigurationStore();
    EXPECT_EQ(ConfigurationFilePath(), keyPath(QStringLiteral("Kavenor")));
}

TEST_F(ConfigStoreTest, FailedWriteThrowsAndLeavesTheEarlierFileWhole)
{
    start();
    const QByteArray before = readBytes(keyPath());

    // A file size limit makes the write itself fail part-way, even for root.
    struct rlimit saved {};
    // The limit is set 10 bytes above the current file size, so adding a 200-character value
    // passes it: with a 150-byte file the limit is 160. Ignoring SIGXFSZ turns the overrun into a
    // failed write instead of ending the process.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = rlim_t(before.size() + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool thrown = false;
    try {
        WriteConfigValue(QStringLiteral("BackupDataPath"), QString(200, QLatin1Char('x')));
    } catch (const ConfigError& error) {
        thrown = true;
        // The error names the key file.
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(keyPath())) << error.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(thrown);
    // The earlier file is left whole and no temporary file stays beside it, hidden ones included.
    EXPECT_EQ(readBytes(keyPath()), before);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("kavenor.conf")});
}

TEST_F(ConfigStoreTest, WriteFailsWhenTheFolderIsGoneOrReplacedByAFile)
{
    QTemporaryDir outer;
    const QString root = outer.filePath(QStringLiteral("config"));
    qputenv("KAVENOR_CONFIG_DIR", root.toLocal8Bit());
    ProbeConfigurationStore();
    ASSERT_EQ(ConfigurationRoot(), root);

    // The folder vanishes after a successful probe.
    ASSERT_TRUE(QDir(root).removeRecursively());
    // The write throws instead of making the folder again, and reads then give empty text.
    EXPECT_THROW(WriteConfigValue(QStringLiteral("A"), QStringLiteral("1")), ConfigError);
    EXPECT_EQ(ReadConfigValue(QStringLiteral("Dummy")), QString());
    EXPECT_FALSE(QFileInfo::exists(root));

    // A file where the folder was also makes the write throw, and the file is left untouched.
    writeBytes(root, "a file now\n");
    EXPECT_THROW(WriteConfigValue(QStringLiteral("A"), QStringLiteral("1")), ConfigError);
    EXPECT_EQ(readBytes(root), QByteArray("a file now\n"));
}

TEST_F(ConfigStoreTest, StoreIsClosedBeforeTheProbe)
{
    // A key file that exists is still neither read nor written without a probe.
    writeBytes(keyPath(), "SQLPort=6543\n");
    EXPECT_EQ(ConfigurationRoot(), QString());
    EXPECT_EQ(ConfigurationFilePath(), QString());
    EXPECT_EQ(ReadConfigValue(QStringLiteral("SQLPort")), QString());
    EXPECT_THROW(WriteConfigValue(QStringLiteral("SQLPort"), QStringLiteral("1")), ConfigError);
    EXPECT_EQ(readBytes(keyPath()), QByteArray("SQLPort=6543\n"));
}

TEST_F(ConfigStoreTest, BuiltInPasswordsAreSettingsWithDefaults)
{
    // The defaults are compared by hash.
    ProbeConfigurationStore();
    // The defaults, checked without spelling them out a second time.
    EXPECT_EQ(sha256(FallbackPassword1()),
              QStringLiteral("9ccc2560c17ad43325b71fe049263dc67d0b6d9edba2935816cf55e4299c90ce"));
    EXPECT_EQ(sha256(FallbackPassword2()),
              QStringLiteral("91b68f80da8ed52bdc535d4b51d3cd237735c9f040e620fdae1230b489a91f5d"));
    EXPECT_EQ(sha256(SiblingToolPassword()),
              QStringLiteral("3b81cdafcb32225a2a98c2ab18db105bc0d748bd53796286ad2bf9e72059ee75"));

    // Writes under any spelling replace the built-in passwords, while an empty SiblingToolPassword
    // falls back to its default.
    WriteConfigValue(QStringLiteral("SQLFallbackPassword1"), QStringLiteral("one"));
    WriteConfigValue(QStringLiteral("sqlfallbackpassword2"), QStringLiteral("two"));
    WriteConfigValue(QStringLiteral("SiblingToolPassword"), QString());
    EXPECT_EQ(FallbackPassword1(), QStringLiteral("one"));
    EXPECT_EQ(FallbackPassword2(), QStringLiteral("two"));
    EXPECT_EQ(sha256(SiblingToolPassword()),
              QStringLiteral("3b81cdafcb32225a2a98c2ab18db105bc0d748bd53796286ad2bf9e72059ee75"));

    // The default database password follows the setting.
    ReadStartupConfiguration();
    EXPECT_EQ(ConnectionSettings.password, QStringLiteral("one"));
}

TEST_F(ConfigStoreTest, ResetReturnsToTheStateBeforeTheProbe)
{
    // Starts from a factor other than 1.0, so the reset visibly restores it.
    writeBytes(keyPath(), "PrinterScale=1.5\n");
    start();
    ASSERT_EQ(PrinterScaleFactor, 1.5);

    ResetConfigurationStore();

    // Key name, root, memory mode, factor and connection settings all return to their values
    // before the probe, and reads give empty text again.
    EXPECT_EQ(ConfigurationKeyName(), QString());
    EXPECT_EQ(ConfigurationRoot(), QString());
    EXPECT_FALSE(ConfigurationInMemory());
    EXPECT_EQ(PrinterScaleFactor, 1.0);
    EXPECT_EQ(ConnectionSettings.databaseName, QString());
    EXPECT_EQ(ConnectionSettings.password, QString());
    EXPECT_EQ(ConnectionSettings.port, QString());
    EXPECT_EQ(ReadConfigValue(QStringLiteral("PrinterScale")), QString());
}

} // namespace
