// kavenor-server-setup: its command line, the pieces it works with (the office network, the
// server's client authentication lines, passwords and their verifiers), and the program itself
// on throw-away clusters of its own: it replaces the superuser's password and changes the
// server's settings, so it never runs on the shared test server.

#include "data/Bootstrap.h"
#include "data/PgConnection.h"
#include "platform/KeyFile.h"
#include "serversetup/Certificate.h"
#include "serversetup/HbaFile.h"
#include "serversetup/Identity.h"
#include "serversetup/Secrets.h"
#include "serversetup/SetupOptions.h"
#include "tests/support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString buildDir()
{
    return QString::fromLocal8Bit(qgetenv("KAVENOR_BUILD_DIR"));
}

QString helperPath()
{
    return buildDir() + QStringLiteral("/serversetup/kavenor-server-setup");
}

struct FileState {
    QByteArray bytes;
    uid_t owner = 0;
    mode_t mode = 0;
    bool operator==(const FileState&) const = default;
};

FileState stateOf(const QString& path)
{
    FileState state;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        state.bytes = file.readAll();
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        state.owner = info.st_uid;
        state.mode = info.st_mode & 07777;
    }
    return state;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// ---------------------------------------------------------------- command line and pieces

TEST(ListenSpec, AddressAndNetworkWithTheHostBitsCleared)
{
    const struct {
        QString text, address, network;
    } cases[] = {
        {"192.168.1.20/24", "192.168.1.20", "192.168.1.0/24"},
        {"10.1.2.3/8", "10.1.2.3", "10.0.0.0/8"},
        {"172.16.5.9/20", "172.16.5.9", "172.16.0.0/20"},
        {"127.0.0.2/32", "127.0.0.2", "127.0.0.2/32"},
        {"192.168.1.20/0", "192.168.1.20", "0.0.0.0/0"},
        {"fd00:1:2:3::5/64", "fd00:1:2:3::5", "fd00:1:2:3::/64"},
        {"2001:db8::ff/121", "2001:db8::ff", "2001:db8::80/121"},
    };
    for (const auto& c : cases) {
        const ListenSpec spec = ParseListen(c.text);
        EXPECT_EQ(spec.addressText, c.address) << c.text.toStdString();
        EXPECT_EQ(spec.network, c.network) << c.text.toStdString();
    }
}

TEST(ListenSpec, AnythingButAnAddressASlashAndAPrefixIsRefused)
{
    for (const QString text :
         {"192.168.1.20", "192.168.1.20/33", "300.1.1.1/24", "server/24", "192.168.1.20/24 trust",
          "192.168.1.20/24,0.0.0.0/0", "", "fd00::1/129", "192.168.1.20/-1", "192.168.1.20/", "192.168.1/24"})
        EXPECT_THROW(ParseListen(text), UsageError) << text.toStdString();
}

TEST(SetupOptions, DefaultsAndEveryOption)
{
    bool shown = true;
    QString text;
    const SetupOptions defaults = ParseSetupOptions({}, "alice", &shown, &text);
    EXPECT_FALSE(shown);
    EXPECT_EQ(defaults.port, 5432);
    EXPECT_EQ(defaults.socketDir, "/var/run/postgresql");
    EXPECT_EQ(defaults.superuser, "postgres");
    EXPECT_EQ(defaults.user, "alice");
    EXPECT_FALSE(defaults.print || defaults.newPassword || defaults.listen);

    const SetupOptions all =
        ParseSetupOptions({"--port", "5433", "--socket-dir", "/tmp/pg", "--superuser", "admin", "--user",
                           "bob", "--print", "--new-password", "--listen", "192.168.1.20/24"},
                          "alice", &shown, &text);
    EXPECT_EQ(all.port, 5433);
    EXPECT_EQ(all.socketDir, "/tmp/pg");
    EXPECT_EQ(all.superuser, "admin");
    EXPECT_EQ(all.user, "bob");
    EXPECT_TRUE(all.print && all.newPassword);
    ASSERT_TRUE(all.listen);
    EXPECT_EQ(all.listen->network, "192.168.1.0/24");

    ParseSetupOptions({"--help"}, "alice", &shown, &text);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(text.contains("--listen")) << text.toStdString();
}

TEST(SetupOptions, CommandLinesThatCannotBeFollowed)
{
    const QList<QStringList> cases = {
        {"--port", "0"},        {"--port", "65536"}, {"--port", "54x2"},
        {"--socket-dir", "pg"}, {"--superuser", ""}, {"--user", ""},
        {"--colour"},           {"extra"},           {"--listen", "10.0.0.5"},
    };
    for (const QStringList& args : cases) {
        bool shown = false;
        QString text;
        EXPECT_THROW(ParseSetupOptions(args, "alice", &shown, &text), UsageError)
            << args.join(' ').toStdString();
    }
}

TEST(HbaFile, TheLineCountsOnlyWhenItIsThereForThatNetwork)
{
    const QString net = QStringLiteral("192.168.1.0/24");
    const struct {
        QByteArray contents;
        bool present;
    } cases[] = {
        {"hostssl Kavenor kavenor 192.168.1.0/24 scram-sha-256\n", true},
        {"local all all peer\nhostssl\tKavenor   kavenor\t192.168.1.0/24  scram-sha-256  # ours\n", true},
        {"hostssl \"Kavenor\" \"kavenor\" 192.168.1.0/24 scram-sha-256", true},
        {"# hostssl Kavenor kavenor 192.168.1.0/24 scram-sha-256\n", false},
        {"hostssl Kavenor kavenor 192.168.2.0/24 scram-sha-256\n", false},
        {"host Kavenor kavenor 192.168.1.0/24 scram-sha-256\n", false},
        {"hostssl kavenor kavenor 192.168.1.0/24 scram-sha-256\n", false},
        {"hostssl Kavenor kavenor 192.168.1.0/24 md5\n", false},
        {"hostssl Kavenor kavenor 192.168.1.0/24 scram-sha-256 clientcert=verify-full\n", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HbaHasKavenorLine(c.contents, net), c.present) << c.contents.toStdString();
}

TEST(HbaFile, AppendingKeepsModeAndEndsAnUnfinishedLastLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("pg_hba.conf");
    writeFile(path, "local all all peer");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    AppendKavenorHbaLine(path, "10.0.0.0/8");
    const FileState after = stateOf(path);
    EXPECT_EQ(after.mode, 0640u);
    EXPECT_TRUE(after.bytes.startsWith("local all all peer\n#")) << after.bytes.toStdString();
    EXPECT_TRUE(after.bytes.endsWith("\nhostssl Kavenor kavenor 10.0.0.0/8 scram-sha-256\n"));
    EXPECT_TRUE(HbaHasKavenorLine(after.bytes, "10.0.0.0/8"));
    EXPECT_THROW(AppendKavenorHbaLine(dir.filePath("missing"), "10.0.0.0/8"), std::runtime_error);
}

TEST(Secrets, NewPasswordsAreLongLettersAndDigitsAndNeverRepeat)
{
    const QRegularExpression form(QStringLiteral("^[A-Za-z0-9]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString password = NewPassword();
        EXPECT_TRUE(form.match(password).hasMatch()) << password.toStdString();
        seen.insert(password);
    }
    EXPECT_EQ(seen.size(), 200);
}

TEST(Secrets, AnMd5VerifierMadeByLibpq)
{
    char* made = PQencryptPassword("kestrel 7", "kavenor");
    const QString verifier = QString::fromLatin1(made);
    PQfreemem(made);
    EXPECT_TRUE(PasswordMatchesVerifier("kestrel 7", verifier, "kavenor"));
    EXPECT_FALSE(PasswordMatchesVerifier("kestrel 7", verifier, "postgres"));
    EXPECT_FALSE(PasswordMatchesVerifier("kestrel 8", verifier, "kavenor"));
    EXPECT_FALSE(PasswordMatchesVerifier("kestrel 7", QString(), "kavenor"));
    EXPECT_FALSE(PasswordMatchesVerifier("kestrel 7", "SCRAM-SHA-256$4096:c2FsdA==$broken", "kavenor"));
}

TEST(Certificate, FingerprintOfTheFirstCertificateInPem)
{
    const CertificateFiles files = MakeSelfSignedCertificate("kavenor-test", {}, {QHostAddress("127.0.0.1")});
    QTemporaryDir dir;
    WriteCertificateFiles(files, dir.filePath("server.crt"), dir.filePath("server.key"));
    EXPECT_EQ(stateOf(dir.filePath("server.key")).mode, 0600u);
    EXPECT_THROW(WriteCertificateFiles(files, dir.filePath("server.crt"), dir.filePath("other.key")),
                 std::runtime_error);
    EXPECT_FALSE(QFile::exists(dir.filePath("other.key"))) << "a failed pair leaves no half behind";

    QProcess openssl;
    openssl.start("openssl",
                  {"x509", "-noout", "-fingerprint", "-sha256", "-in", dir.filePath("server.crt")});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    const QString expected = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed().section('=', 1);
    EXPECT_EQ(CertificateFingerprint("text before\n" + files.certificate), expected);
    EXPECT_EQ(CertificateFingerprint(files.key), QString());
}

// ---------------------------------------------------------------- on a cluster of its own

// A PostgreSQL cluster in a temporary folder, made the way Debian makes one: peer login on the
// local socket for the system user that runs it, byte-order text (so the helper's choice of
// collation shows), and the given client authentication lines. As root it is run by the
// postgres system user.
class OwnCluster {
public:
    explicit OwnCluster(const QByteArray& hba)
    {
        superuserSystemUser =
            RunningAsRoot() ? *LookUpUser(QStringLiteral("postgres")) : *LookUpUser(::getuid());
        superuser = superuserSystemUser.name;
        dir = QDir::tempPath() + QStringLiteral("/kavenor-setup-") + QString::number(::getpid()) +
              QLatin1Char('-') + QString::number(++count);
        QDir().mkpath(dir);
        ::chmod(QFile::encodeName(dir).constData(), 0700);
        if (RunningAsRoot() && ::chown(QFile::encodeName(dir).constData(), superuserSystemUser.uid,
                                       superuserSystemUser.gid) != 0)
            ADD_FAILURE() << "chown " << dir.toStdString();
        data = dir + QStringLiteral("/data");
        run("initdb", {"-D", data, "-U", superuser, "--auth-local=peer", "--auth-host=scram-sha-256", "-E",
                       "UTF8", "--locale=C", "--no-sync"});
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
        probe.close();
        asOwner([&] {
            QFile conf(data + QStringLiteral("/postgresql.conf"));
            conf.open(QIODevice::Append);
            conf.write("listen_addresses = '127.0.0.1'\nunix_socket_directories = '" +
                       QFile::encodeName(dir) + "'\nfsync = off\n");
            QFile rules(data + QStringLiteral("/pg_hba.conf"));
            rules.open(QIODevice::WriteOnly | QIODevice::Truncate);
            rules.write(hba);
        });
        start();
    }
    ~OwnCluster()
    {
        run("pg_ctl", {"-D", data, "-m", "immediate", "-w", "stop"});
        QDir(dir).removeRecursively();
    }

    void start()
    {
        run("pg_ctl",
            {"-D", data, "-l", dir + "/server.log", "-w", "-o", "-p " + QString::number(port), "start"});
    }
    void restart() { run("pg_ctl", {"-D", data, "-l", dir + "/server.log", "-w", "-m", "fast", "restart"}); }

    // Runs work with the rights of the cluster's system user (peer login, its files).
    template <typename Work> void asOwner(Work work)
    {
        const ActingAs as(superuserSystemUser);
        work();
    }
    // A superuser session over the socket.
    void connect(PgConnection& connection, const QString& database = QStringLiteral("postgres"))
    {
        connection.setServer(dir);
        connection.setPort(port);
        connection.setUserName(superuser);
        connection.setDatabase(database);
        asOwner([&] { connection.open(); });
    }
    QStringList rows(const QString& sql, const QString& database = QStringLiteral("postgres"))
    {
        PgConnection connection;
        connect(connection, database);
        return Rows(connection, sql);
    }
    void exec(const QString& sql, const QString& database = QStringLiteral("postgres"))
    {
        PgConnection connection;
        connect(connection, database);
        connection.execute(sql);
    }

    SystemUser superuserSystemUser;
    QString superuser;
    QString dir;
    QString data;
    int port = 0;

private:
    void run(const QString& tool, const QStringList& arguments)
    {
        const QString program = QStringLiteral("/usr/lib/postgresql/15/bin/") + tool;
        QProcess process;
        process.setWorkingDirectory("/");
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (RunningAsRoot())
            process.start("runuser", QStringList{"-u", superuser, "--", program} + arguments);
        else
            process.start(program, arguments);
        if (!process.waitForFinished(120000) || process.exitCode() != 0)
            ADD_FAILURE() << tool.toStdString() << ": " << process.readAll().toStdString();
    }
    static inline int count = 0;
};

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
    QString all() const { return out + err; }
};

// Runs kavenor-server-setup on the cluster for user, with the configuration folder, unless
// arguments name others.
Outcome runHelper(QStringList arguments, const OwnCluster& on, const SystemUser& user,
                  const QString& configFolder)
{
    const auto orDefault = [&](const QString& option, const QString& value) {
        if (!arguments.contains(option))
            arguments << option << value;
    };
    orDefault("--port", QString::number(on.port));
    orDefault("--socket-dir", on.dir);
    orDefault("--user", user.name);
    if (!RunningAsRoot())
        orDefault("--superuser", on.superuser);
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KAVENOR_CONFIG_DIR", configFolder);
    env.remove("PGPASSWORD");
    helper.setProcessEnvironment(env);
    helper.start(helperPath(), arguments);
    Outcome outcome;
    if (!helper.waitForFinished(120000)) {
        ADD_FAILURE() << "kavenor-server-setup did not finish";
        helper.kill();
        helper.waitForFinished();
    }
    outcome.exitCode = helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
    outcome.out = QString::fromUtf8(helper.readAllStandardOutput());
    outcome.err = QString::fromUtf8(helper.readAllStandardError());
    return outcome;
}

// The desktop user the helper writes for: as root another user than the caller, so that the
// file's owner shows; otherwise the caller.
SystemUser desktopUser()
{
    if (RunningAsRoot()) {
        if (const auto nobody = LookUpUser(QStringLiteral("nobody")))
            return *nobody;
    }
    return *LookUpUser(::getuid());
}

class ServerSetupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Like Debian's own: the program logs in over TCP on this computer with its password.
        cluster = std::make_unique<OwnCluster>("local all kavenor scram-sha-256\n"
                                               "local all all peer\n"
                                               "host all all 127.0.0.1/32 scram-sha-256\n"
                                               "host all all ::1/128 scram-sha-256\n");
    }
    static void TearDownTestSuite() { cluster.reset(); }
    void SetUp() override
    {
        cluster->exec("DROP DATABASE IF EXISTS \"Kavenor\" WITH (FORCE)");
        cluster->exec("DROP ROLE IF EXISTS kavenor");
        config = makeConfigFolder(desktop);
    }

    // A configuration folder the user may write to.
    std::unique_ptr<QTemporaryDir> makeConfigFolder(const SystemUser& user)
    {
        auto folder = std::make_unique<QTemporaryDir>();
        if (::chown(QFile::encodeName(folder->path()).constData(), user.uid, user.gid) != 0)
            ADD_FAILURE() << "chown " << folder->path().toStdString();
        return folder;
    }
    QString configFile() const { return config->filePath("kavenor.conf"); }
    KeyValues configValues() const { return DecodeKeyFile(stateOf(configFile()).bytes).values; }

    Outcome setup(const QStringList& arguments = {})
    {
        return runHelper(arguments, *cluster, desktop, config->path());
    }

    // The role's login on the socket with password, as a program would make it.
    void openAsRole(PgConnection& connection, const QString& password)
    {
        connection.setServer(cluster->dir);
        connection.setPort(cluster->port);
        connection.setUserName("kavenor");
        connection.setPassword(password);
        connection.setDatabase(ProgramDatabaseName);
        connection.open();
    }
    bool logsIn(const QString& password)
    {
        PgConnection connection;
        try {
            openAsRole(connection, password);
            return true;
        } catch (const PgError&) {
            return false;
        }
    }
    QString verifier()
    {
        return cluster->rows("SELECT rolpassword FROM pg_authid WHERE rolname = 'kavenor'").value(0);
    }

    static inline std::unique_ptr<OwnCluster> cluster;
    const SystemUser desktop = desktopUser();
    std::unique_ptr<QTemporaryDir> config;
};

TEST_F(ServerSetupTest, FirstRunMakesAnOrdinaryLoginItsDatabaseAndTheUsersConfiguration)
{
    const Outcome outcome = setup();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.all().toStdString();

    EXPECT_EQ(cluster->rows(
                  "SELECT rolsuper, rolcreaterole, rolcreatedb, rolreplication, rolbypassrls, rolcanlogin "
                  "FROM pg_roles WHERE rolname = 'kavenor'"),
              QStringList{"f|f|f|f|f|t"});
    EXPECT_EQ(cluster->rows("SELECT pg_get_userbyid(datdba), datlocprovider, daticulocale, "
                            "pg_encoding_to_char(encoding) FROM pg_database WHERE datname = 'Kavenor'"),
              QStringList{"kavenor|i|und|UTF8"})
        << "the ICU root collation, although the cluster sorts in byte order";

    const FileState file = stateOf(configFile());
    EXPECT_EQ(file.mode, 0600u);
    EXPECT_EQ(file.owner, desktop.uid);
    const KeyValues values = configValues();
    EXPECT_EQ(values.value("SQLConnection"), "localhost");
    EXPECT_EQ(values.value("SQLPort"), QString::number(cluster->port));
    EXPECT_EQ(values.value("SQLUserName"), "kavenor");
    EXPECT_EQ(values.value("SQLDatabaseName"), "Kavenor");
    const QString password = values.value("SQLPassword");
    EXPECT_EQ(password.size(), 32);
    EXPECT_FALSE(outcome.all().contains(password)) << "the password is never shown";

    EXPECT_TRUE(logsIn(password));
    EXPECT_FALSE(logsIn(password + "x"));
    PgConnection role;
    openAsRole(role, password);
    EXPECT_THROW(role.execute("CREATE ROLE kavenor_helper"), PgError);
    EXPECT_THROW(role.execute("CREATE DATABASE kavenor_other"), PgError);
    role.execute("CREATE TABLE mine (a text)");
}

TEST_F(ServerSetupTest, ASecondRunChangesNothing)
{
    ASSERT_EQ(setup().exitCode, 0);
    const FileState file = stateOf(configFile());
    const QString roleBefore = verifier();
    const QStringList databaseBefore =
        cluster->rows("SELECT oid, datdba FROM pg_database WHERE datname = 'Kavenor'");

    const Outcome again = setup();
    ASSERT_EQ(again.exitCode, 0) << again.all().toStdString();
    EXPECT_TRUE(again.out.contains("kept")) << again.out.toStdString();
    EXPECT_EQ(stateOf(configFile()), file);
    EXPECT_EQ(verifier(), roleBefore);
    EXPECT_EQ(cluster->rows("SELECT oid, datdba FROM pg_database WHERE datname = 'Kavenor'"), databaseBefore);
}

TEST_F(ServerSetupTest, PrintShowsTheFiveValuesAndWritesNothing)
{
    ASSERT_EQ(setup().exitCode, 0);
    const FileState file = stateOf(configFile());
    const Outcome printed = setup({"--print"});
    ASSERT_EQ(printed.exitCode, 0) << printed.all().toStdString();
    const KeyValues values = DecodeKeyFile(printed.out.toUtf8()).values;
    ASSERT_EQ(values.entries().size(), 5) << printed.out.toStdString();
    // The cluster listens on loopback only, so other computers are told the host's name.
    EXPECT_EQ(values.value("SQLConnection"), QHostInfo::localHostName());
    EXPECT_EQ(values.value("SQLPort"), QString::number(cluster->port));
    EXPECT_EQ(values.value("SQLUserName"), "kavenor");
    EXPECT_EQ(values.value("SQLPassword"), configValues().value("SQLPassword"));
    EXPECT_EQ(values.value("SQLDatabaseName"), "Kavenor");
    EXPECT_EQ(stateOf(configFile()), file);
}

TEST_F(ServerSetupTest, NewPasswordReplacesTheOldOne)
{
    ASSERT_EQ(setup().exitCode, 0);
    const QString old = configValues().value("SQLPassword");
    const Outcome renewed = setup({"--new-password"});
    ASSERT_EQ(renewed.exitCode, 0) << renewed.all().toStdString();
    const QString fresh = configValues().value("SQLPassword");
    EXPECT_NE(fresh, old);
    EXPECT_TRUE(logsIn(fresh));
    EXPECT_FALSE(logsIn(old));
}

TEST_F(ServerSetupTest, AnExistingRoleWhosePasswordIsNotKnownHereIsLeftAlone)
{
    ASSERT_EQ(setup().exitCode, 0);
    const QString before = verifier();
    const auto otherConfig = makeConfigFolder(desktop);
    const Outcome refused = runHelper({}, *cluster, desktop, otherConfig->path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("--new-password")) << refused.err.toStdString();
    EXPECT_EQ(verifier(), before);
    EXPECT_FALSE(QFile::exists(otherConfig->filePath("kavenor.conf")));
}

TEST_F(ServerSetupTest, AnExistingDatabaseAndRoleAreHandedOverAndMadeOrdinary)
{
    cluster->exec("CREATE ROLE kavenor LOGIN SUPERUSER CREATEROLE CREATEDB PASSWORD 'old secret'");
    cluster->exec("CREATE DATABASE \"Kavenor\"");
    for (const QString& statement : ProgramTableStatements())
        cluster->exec(statement, ProgramDatabaseName);
    cluster->exec("ALTER TABLE \"Names\" ADD COLUMN serial serial", ProgramDatabaseName);
    cluster->exec("CREATE VIEW \"Trainers\" AS SELECT * FROM \"Names\"", ProgramDatabaseName);
    cluster->exec("CREATE SEQUENCE \"Loose Numbers\"", ProgramDatabaseName);
    writeFile(configFile(), "SQLUserName=kavenor\nSQLPassword=old secret\n");

    const Outcome outcome = setup();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.all().toStdString();
    EXPECT_EQ(
        cluster->rows("SELECT rolsuper, rolcreaterole, rolcreatedb FROM pg_roles WHERE rolname = 'kavenor'"),
        QStringList{"f|f|f"});
    EXPECT_EQ(cluster->rows("SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = 'Kavenor'"),
              QStringList{"kavenor"});
    EXPECT_EQ(
        cluster->rows("SELECT relname, pg_get_userbyid(relowner) FROM pg_class WHERE relnamespace = "
                      "'public'::regnamespace AND relkind IN ('r', 'v', 'S') ORDER BY relname",
                      ProgramDatabaseName),
        QStringList({"Attendance|kavenor", "Combo Boxes|kavenor", "Loose Numbers|kavenor", "Names|kavenor",
                     "Names_serial_seq|kavenor", "Qualifications|kavenor", "Trainers|kavenor"}));
    EXPECT_EQ(configValues().value("SQLPassword"), "old secret") << "the password it had is kept";
    EXPECT_TRUE(logsIn("old secret"));
}

TEST_F(ServerSetupTest, ARoleThatCanBecomeASuperuserIsRefused)
{
    ASSERT_EQ(setup().exitCode, 0);
    cluster->exec("GRANT " + SqlIdentifier(cluster->superuser) + " TO kavenor");
    const Outcome refused = setup();
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("member of " + cluster->superuser)) << refused.err.toStdString();
    cluster->exec("REVOKE " + SqlIdentifier(cluster->superuser) + " FROM kavenor");
}

TEST_F(ServerSetupTest, WhatCannotBeDoneIsSaidAndChangesNothing)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const QString closedPort = QString::number(probe.serverPort());
    probe.close();
    const struct {
        QStringList arguments;
        int exitCode;
        QString says;
    } cases[] = {
        {{"--user", "kavenor-no-such-user"}, 1, "no user kavenor-no-such-user"},
        // Checked as text against this computer's addresses; never dialled.
        {{"--listen", "10.0.0.5/8"}, 1, "10.0.0.5 is not an address of this computer"},
        {{"--listen", "10.0.0.5"}, 2, "ADDRESS/PREFIX"},
        {{"--port", "0"}, 2, "--port"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = setup(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(outcome.err.contains(c.says)) << outcome.err.toStdString();
    }
    const Outcome noServer = setup({"--port", closedPort});
    EXPECT_EQ(noServer.exitCode, 1);
    EXPECT_TRUE(noServer.err.contains("cannot log in to the PostgreSQL server"))
        << noServer.err.toStdString();
    EXPECT_TRUE(cluster->rows("SELECT 1 FROM pg_roles WHERE rolname = 'kavenor'").isEmpty());
    EXPECT_FALSE(QFile::exists(configFile()));
}

// The program itself on the login the helper made: it starts, finds the database empty, creates
// its tables there as their owner and shows its main window.
TEST_F(ServerSetupTest, TheProgramStartsOnTheLoginAndCreatesItsTables)
{
    const SystemUser self = *LookUpUser(::getuid());
    const auto own = makeConfigFolder(self);
    ASSERT_EQ(runHelper({}, *cluster, self, own->path()).exitCode, 0);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KAVENOR_CONFIG_DIR", own->path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KAVENOR_EXIT_WHEN_READY", "1");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(buildDir() + "/app/kavenor", {"TEST"});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(
        cluster->rows("SELECT tablename, tableowner FROM pg_tables WHERE schemaname = 'public' ORDER BY 1",
                      ProgramDatabaseName),
        QStringList({"Attendance|kavenor", "Change History|kavenor", "Combo Boxes|kavenor", "Names|kavenor",
                     "Qualifications|kavenor", "Training Requirements|kavenor"}));
    // The change history's functions work with the login's rights, not a superuser's.
    EXPECT_EQ(cluster->rows("SELECT DISTINCT pg_get_userbyid(proowner) FROM pg_proc WHERE pronamespace = "
                            "'kavenor_history'::regnamespace",
                            ProgramDatabaseName),
              QStringList{"kavenor"});
}

// --listen on a cluster whose only way in for the role is the line the helper adds: the office
// network is stood in for by 127.0.0.0/8, with the server's address 127.0.0.2.
TEST(ServerSetupListen, OpensTheServerToTheNetworkOverTlsOnlyAndOnce)
{
    OwnCluster cluster("local all kavenor scram-sha-256\nlocal all all peer\n");
    cluster.exec("ALTER ROLE " + SqlIdentifier(cluster.superuser) + " PASSWORD 'Tr4v!nek'");
    const SystemUser self = *LookUpUser(::getuid());
    QTemporaryDir config;
    const auto run = [&] {
        const Outcome outcome = runHelper({"--listen", "127.0.0.2/8"}, cluster, self, config.path());
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        return outcome.out;
    };
    const QString superuserVerifier =
        "SELECT rolpassword FROM pg_authid WHERE rolname = " + SqlLiteral(cluster.superuser);

    const QString first = run();
    EXPECT_TRUE(first.contains("pg_ctl restart -D " + cluster.data)) << first.toStdString();
    const QString certificate = cluster.data + "/server.crt";
    QProcess openssl;
    openssl.start("openssl", {"x509", "-noout", "-fingerprint", "-sha256", "-in", certificate});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    const QString fingerprint =
        QString::fromLatin1(openssl.readAllStandardOutput()).trimmed().section('=', 1);
    EXPECT_FALSE(fingerprint.isEmpty());
    EXPECT_TRUE(first.contains(fingerprint)) << first.toStdString();
    const FileState key = stateOf(cluster.data + "/server.key");
    EXPECT_EQ(key.mode, 0600u);
    EXPECT_EQ(key.owner, cluster.superuserSystemUser.uid);
    const QString replaced = cluster.rows(superuserVerifier).value(0);
    EXPECT_FALSE(PasswordMatchesVerifier("Tr4v!nek", replaced, cluster.superuser))
        << "the superuser's password is replaced";
    EXPECT_NE(replaced, "NULL");
    cluster.restart();

    const QString password =
        DecodeKeyFile(stateOf(config.filePath("kavenor.conf")).bytes).values.value("SQLPassword");
    const auto open = [&](const QString& mode, const QString& rootCertificate) {
        PgConnection connection;
        connection.setServer("127.0.0.2");
        connection.setPort(cluster.port);
        connection.setUserName("kavenor");
        connection.setPassword(password);
        connection.setDatabase(ProgramDatabaseName);
        connection.setSslMode(mode);
        connection.setSslRootCert(rootCertificate);
        connection.open();
        return Rows(connection, "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
    };
    EXPECT_THROW(open("disable", {}), PgError) << "no login without TLS";
    EXPECT_EQ(open("require", {}), QStringList{"t"});
    // The certificate names the server's address, so a client that checks it accepts it; a
    // root certificate file name with a blank and quotes reaches libpq intact.
    QTemporaryDir clientDir;
    const QString odd = clientDir.filePath("it's a \"root\" cert.crt");
    ASSERT_TRUE(QFile::copy(certificate, odd));
    EXPECT_EQ(open("verify-full", odd), QStringList{"t"});
    const QString stranger = clientDir.filePath("stranger.crt");
    WriteCertificateFiles(MakeSelfSignedCertificate("stranger", {}, {QHostAddress("127.0.0.2")}), stranger,
                          clientDir.filePath("stranger.key"));
    EXPECT_THROW(open("verify-full", stranger), PgError) << "a certificate from another server is refused";

    const FileState hba = stateOf(cluster.data + "/pg_hba.conf");
    const FileState settings = stateOf(cluster.data + "/postgresql.auto.conf");
    const FileState certificateBefore = stateOf(certificate);
    EXPECT_EQ(hba.bytes.count("hostssl Kavenor kavenor 127.0.0.0/8 scram-sha-256"), 1);
    EXPECT_TRUE(settings.bytes.contains("listen_addresses = '127.0.0.1,127.0.0.2'"))
        << settings.bytes.toStdString();
    EXPECT_TRUE(settings.bytes.contains("ssl = 'on'"));

    const QString second = run();
    EXPECT_FALSE(second.contains("restart")) << second.toStdString();
    EXPECT_EQ(stateOf(cluster.data + "/pg_hba.conf"), hba);
    EXPECT_EQ(stateOf(cluster.data + "/postgresql.auto.conf"), settings);
    EXPECT_EQ(stateOf(certificate), certificateBefore);
    EXPECT_EQ(cluster.rows(superuserVerifier).value(0), replaced);
}

} // namespace
