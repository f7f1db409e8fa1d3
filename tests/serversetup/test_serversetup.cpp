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
#include "serversetup/ServerFiles.h"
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

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads KAVENOR_BUILD_DIR from the environment. When it is unset the result is empty, and every
// path built on it then starts at the root folder.
QString buildDir()
{
    return QString::fromLocal8Bit(qgetenv("KAVENOR_BUILD_DIR"));
}

// The helper under test is always taken from the build tree, never from the system's PATH.
QString helperPath()
{
    return buildDir() + QStringLiteral("/serversetup/kavenor-server-setup");
}

// The file's bytes, owner and permission bits, compared as one by the defaulted ==. A
// before-and-after comparison therefore catches a changed content, owner or mode alike.
struct FileState {
    QByteArray bytes;
    uid_t owner = 0;
    mode_t mode = 0;
    bool operator==(const FileState&) const = default;
};

// Neither step is required to succeed. A missing file gives empty bytes, owner 0 and mode 0, so
// two missing files compare equal. A file that stat sees but that cannot be opened keeps its real
// owner and mode with empty bytes.
FileState stateOf(const QString& path)
{
    FileState state;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        state.bytes = file.readAll();
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        state.owner = info.st_uid;
        // The mask keeps the permission bits plus setuid, setgid and sticky, and drops the
        // file-type bits. A regular file's 0100600 becomes 0600, which is the value the tests
        // compare against.
        state.mode = info.st_mode & 07777;
    }
    return state;
}

// Replaces the whole file. A failed open ends only this helper through ASSERT_TRUE, not the
// calling test, and no bytes are written.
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
        {"192.168.1.20/1", "192.168.1.20", "128.0.0.0/1"},
        {"fd00:1:2:3::5/64", "fd00:1:2:3::5", "fd00:1:2:3::/64"},
        {"2001:db8::ff/121", "2001:db8::ff", "2001:db8::80/121"},
    };
    // Each case reports its input text, so a failure shows which form went wrong.
    for (const auto& c : cases) {
        const ListenSpec spec = ParseListen(c.text);
        EXPECT_EQ(spec.addressText, c.address) << c.text.toStdString();
        EXPECT_EQ(spec.network, c.network) << c.text.toStdString();
    }
}

TEST(ListenSpec, AnythingButAnAddressASlashAndAPrefixIsRefused)
{
    // The refused forms are: no prefix, a prefix past 32 or 128, a byte over 255, a host name,
    // trailing words, a comma list, empty text, a negative prefix, a slash with nothing after it,
    // and an address of three bytes.
    for (const QString text :
         {"192.168.1.20", "192.168.1.20/33", "300.1.1.1/24", "server/24", "192.168.1.20/24 trust",
          "192.168.1.20/24,0.0.0.0/0", "", "fd00::1/129", "192.168.1.20/-1", "192.168.1.20/", "192.168.1/24"})
        EXPECT_THROW(ParseListen(text), UsageError) << text.toStdString();
}

// A prefix of 0 would let the program's logins in from every address there is.
TEST(ListenSpec, APrefixThatTakesInEveryAddressIsRefused)
{
    // Each of these must throw a UsageError whose text says "every address". If the parse returns
    // instead, ADD_FAILURE records it and the loop goes on with the next text.
    for (const QString text : {"192.168.1.20/0", "0.0.0.0/0", "::/0", "fd00::1/0"}) {
        try {
            ParseListen(text);
            ADD_FAILURE() << text.toStdString() << " was taken";
        } catch (const UsageError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains("every address")) << e.what();
        }
    }
}

TEST(SetupOptions, DefaultsAndEveryOption)
{
    // The flag starts true so that the parse without --help has to clear it.
    bool shown = true;
    QString text;
    // The second argument is the user taken when --user is absent, which the default parse shows
    // as the user field.
    const SetupOptions defaults = ParseSetupOptions({}, "alice", &shown, &text);
    EXPECT_FALSE(shown);
    EXPECT_EQ(defaults.port, 5432);
    EXPECT_EQ(defaults.socketDir, "/var/run/postgresql");
    EXPECT_EQ(defaults.superuser, "postgres");
    EXPECT_EQ(defaults.user, "alice");
    // With no options, print and newPassword are false and listen is empty.
    EXPECT_FALSE(defaults.print || defaults.newPassword || defaults.listen);

    // Every option at once, including --new-certificate together with --listen, which is the
    // combination that parses.
    const SetupOptions all = ParseSetupOptions({"--port", "5433", "--socket-dir", "/tmp/pg", "--superuser",
                                                "admin", "--user", "bob", "--print", "--new-password",
                                                "--listen", "192.168.1.20/24", "--new-certificate"},
                                               "alice", &shown, &text);
    EXPECT_EQ(all.port, 5433);
    EXPECT_EQ(all.socketDir, "/tmp/pg");
    EXPECT_EQ(all.superuser, "admin");
    EXPECT_EQ(all.user, "bob");
    EXPECT_TRUE(all.print && all.newPassword && all.newCertificate);
    ASSERT_TRUE(all.listen);
    EXPECT_EQ(all.listen->network, "192.168.1.0/24");
    // A command line that gives --listen leaves close empty.
    EXPECT_FALSE(all.close);

    // --close takes the same ADDRESS/PREFIX form as --listen and yields the same cleared network.
    const SetupOptions closing = ParseSetupOptions({"--close", "192.168.1.20/24"}, "alice", &shown, &text);
    ASSERT_TRUE(closing.close);
    EXPECT_EQ(closing.close->network, "192.168.1.0/24");
    // A --close command line sets neither listen nor newCertificate.
    EXPECT_FALSE(closing.listen || closing.newCertificate);

    // Only the effect on shown and text is checked here; the returned options are dropped.
    ParseSetupOptions({"--help"}, "alice", &shown, &text);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(text.contains("--listen")) << text.toStdString();
}

TEST(SetupOptions, CommandLinesThatCannotBeFollowed)
{
    // The refused command lines are: a port of 0 or 65536, a port with a letter, a relative socket
    // folder, an empty superuser or user, an unknown option, a stray word, and --listen without a
    // prefix. So are --close with /0, --close with --listen or with --new-password, and
    // --new-certificate alone, which the earlier test accepts when --listen is given.
    const QList<QStringList> cases = {
        {"--port", "0"},
        {"--port", "65536"},
        {"--port", "54x2"},
        {"--socket-dir", "pg"},
        {"--superuser", ""},
        {"--user", ""},
        {"--colour"},
        {"extra"},
        {"--listen", "10.0.0.5"},
        {"--close", "10.0.0.5/0"},
        {"--close", "10.0.0.5/8", "--listen", "10.0.0.5/8"},
        {"--close", "10.0.0.5/8", "--new-password"},
        {"--new-certificate"},
    };
    // shown and text are fresh for every case, so no case sees another's result.
    for (const QStringList& args : cases) {
        bool shown = false;
        QString text;
        EXPECT_THROW(ParseSetupOptions(args, "alice", &shown, &text), UsageError)
            << args.join(' ').toStdString();
    }
}

// Debian's own client authentication lines, as pg_createcluster writes them.
const QByteArray DebianHba =
    "local   all             postgres                                peer\n"
    "local   all             all                                     peer\n"
    "# IPv4 local connections:\n"
    "host    all             all             127.0.0.1/32            scram-sha-256\n"
    "host    all             all             ::1/128                 scram-sha-256\n"
    "local   replication     all                                     peer\n"
    "host    replication     all             127.0.0.1/32            scram-sha-256\n"
    "host    replication     all             ::1/128                 scram-sha-256\n";

// DebianHba has eight lines, so splitting it at line feeds gives nine pieces, the last one empty.
TEST(HbaFile, TheLinesStandInFrontOfEveryOtherLineForTcpAndComeOutWhole)
{
    const QString net = "192.168.1.0/24";
    const QString other = "10.0.0.0/8";
    // Inserts the comment and the two rules for the network.
    const QByteArray once = HbaWithKavenorLines(DebianHba, net);
    const QList<QByteArray> lines = once.split('\n');
    // Twelve pieces means three lines were added. Pieces 0 and 1 stay Debian's local lines, and
    // the new lines come before the comment that heads the first host line.
    ASSERT_EQ(lines.size(), 12) << once.toStdString();
    EXPECT_TRUE(lines[2].startsWith("# Kavenor's logins from 192.168.1.0/24")) << once.toStdString();
    EXPECT_EQ(lines[3], "hostnossl Kavenor +kavenor_operators 192.168.1.0/24 reject");
    EXPECT_EQ(lines[4], "hostssl Kavenor +kavenor_operators 192.168.1.0/24 scram-sha-256");
    EXPECT_EQ(lines[5], "# IPv4 local connections:") << "a comment stays with the line it speaks of";
    EXPECT_TRUE(lines[6].startsWith("host    all             all             127.0.0.1/32"));
    // The lines let in only the network they were written for; another network gets no such entry.
    EXPECT_TRUE(HbaAdmitsOverTlsOnly(once, net));
    EXPECT_FALSE(HbaAdmitsOverTlsOnly(once, other));
    // Adding the same network again returns the input byte for byte.
    EXPECT_EQ(HbaWithKavenorLines(once, net), once) << "a second run changes nothing";

    // A second network gets lines of its own, and adding either network again changes nothing.
    const QByteArray twice = HbaWithKavenorLines(once, other);
    EXPECT_TRUE(HbaAdmitsOverTlsOnly(twice, net) && HbaAdmitsOverTlsOnly(twice, other));
    EXPECT_EQ(HbaWithKavenorLines(twice, net), twice);
    // The networks found come out as net, then other.
    EXPECT_EQ(HbaKavenorNetworks(twice), QStringList({net, other}));
    // Removing a network takes back exactly its own three lines: once comes back byte for byte,
    // and removing both gives Debian's file again.
    EXPECT_EQ(HbaWithoutKavenorLines(twice, other), once);
    EXPECT_EQ(HbaWithoutKavenorLines(HbaWithoutKavenorLines(twice, net), other), DebianHba);

    // Files without a line for TCP, without a last line feed, empty, with the earlier single line.
    for (const QByteArray& contents :
         {QByteArray("local all all peer\n"), QByteArray("local all all peer"), QByteArray(),
          QByteArray("local all all peer\r\nhost all all 0.0.0.0/0 md5\r\n"),
          QByteArray("hostssl Kavenor kavenor 192.168.1.0/24 scram-sha-256\n")}) {
        // For each form (no TCP line, no final line feed, empty, CRLF line ends, the earlier
        // single hostssl line) the lines must take effect. Removing them must then give the same
        // bytes as removing from the original, so the older single line is taken away as well.
        const QByteArray with = HbaWithKavenorLines(contents, net);
        EXPECT_TRUE(HbaAdmitsOverTlsOnly(with, net)) << with.toStdString();
        EXPECT_EQ(HbaWithoutKavenorLines(with, net), HbaWithoutKavenorLines(contents, net))
            << with.toStdString();
    }
    // A file without a final line feed and without the program's lines comes back as it was; no
    // line feed is added.
    EXPECT_EQ(HbaWithoutKavenorLines("local all all peer", net), "local all all peer");
}

// The comment above the lines keeps the listen addresses --listen added, so that --close takes
// those away and no others.
TEST(HbaFile, TheListenAddressesAddedForANetworkAreKeptWithItsLines)
{
    // The third argument of HbaWithKavenorLines is a listen address, which is noted in the comment
    // above the network's lines.
    const QString net = "192.168.1.0/24";
    const QByteArray first = HbaWithKavenorLines(DebianHba, net, "192.168.1.20");
    EXPECT_EQ(HbaAddedListenAddresses(first, net), QStringList{"192.168.1.20"});
    const QByteArray second = HbaWithKavenorLines(first, net, "192.168.1.21");
    EXPECT_EQ(HbaAddedListenAddresses(second, net), QStringList({"192.168.1.20", "192.168.1.21"}));
    // The second address is added to the existing comment rather than as new lines, so the line
    // count stays the same.
    EXPECT_EQ(second.count('\n'), first.count('\n')) << "the lines stay; their comment learns the address";
    // An address already noted, or no address at all, leaves the file unchanged.
    EXPECT_EQ(HbaWithKavenorLines(second, net, "192.168.1.21"), second);
    EXPECT_EQ(HbaWithKavenorLines(second, net), second);
    // Removing the network drops the comment with every noted address, giving Debian's file again.
    EXPECT_EQ(HbaWithoutKavenorLines(second, net), DebianHba);

    // The result separates lines with no noted address (an empty list) from no lines for the
    // network at all (nullopt).
    const QByteArray unnoted = HbaWithKavenorLines(DebianHba, net);
    EXPECT_EQ(HbaAddedListenAddresses(unnoted, net), QStringList());
    EXPECT_EQ(HbaAddedListenAddresses(DebianHba, net), std::nullopt);
    // A comment in the earlier wording carries no address list, so HbaAddedListenAddresses gives
    // nullopt. Its line is still removed together with the comment.
    const QByteArray earlier = DebianHba + "# Kavenor's own login from the office network, over TLS only "
                                           "(kavenor-server-setup)\nhostssl Kavenor kavenor 192.168.1.0/24 "
                                           "scram-sha-256\n";
    EXPECT_EQ(HbaAddedListenAddresses(earlier, net), std::nullopt);
    EXPECT_EQ(HbaWithoutKavenorLines(earlier, net), DebianHba)
        << "an earlier version's line goes with its comment";
}

TEST(HbaFile, OverTlsOnlyIsTrueOnlyWhenNoOtherLineForTcpComesFirst)
{
    const QString net = "192.168.1.0/24";
    // Both rules are needed: the hostnossl reject line and, after it, the hostssl scram line, for
    // the group role on this network.
    const QByteArray ours = "hostnossl Kavenor +kavenor_operators 192.168.1.0/24 reject\n"
                            "hostssl Kavenor +kavenor_operators 192.168.1.0/24 scram-sha-256\n";
    const struct {
        QByteArray contents;
        bool overTlsOnly;
    } cases[] = {
        {ours, true},
        {"local all all peer\n" + ours + "host all all 192.168.1.0/24 md5\n", true},
        {"hostnossl \"Kavenor\"  +kavenor_operators\t192.168.1.0/24 reject # ours\n"
         "hostssl Kavenor +kavenor_operators 192.168.1.0/24 scram-sha-256\n",
         true},
        {"host all all 192.168.1.0/24 md5\n" + ours, false},
        {"host all all 127.0.0.1/32 scram-sha-256\n" + ours, false},
        {"# hostnossl Kavenor +kavenor_operators 192.168.1.0/24 reject\n"
         "hostssl Kavenor +kavenor_operators 192.168.1.0/24 scram-sha-256\n",
         false},
        {"hostssl Kavenor +kavenor_operators 192.168.1.0/24 scram-sha-256\n", false},
        {"hostssl Kavenor kavenor 192.168.1.0/24 scram-sha-256\n", false},
        {"hostnossl Kavenor +kavenor_operators 192.168.2.0/24 reject\n"
         "hostssl Kavenor +kavenor_operators 192.168.2.0/24 scram-sha-256\n",
         false},
        {"", false},
    };
    // Each failing case prints its whole file content.
    for (const auto& c : cases)
        EXPECT_EQ(HbaAdmitsOverTlsOnly(c.contents, net), c.overTlsOnly) << c.contents.toStdString();
}

// A password must be 32 characters drawn from the 62 letters and digits, so about 2^190 are
// possible. Two hundred draws that all land in the set therefore show that none repeats.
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
    // PQencryptPassword makes the MD5 form, salted with the role name, and returns memory that
    // libpq owns, freed here with PQfreemem.
    char* made = PQencryptPassword("kestrel 7", "kavenor");
    const QString verifier = QString::fromLatin1(made);
    PQfreemem(made);
    // Because the role name is part of the verifier, the same password checked for another role
    // must not match. A wrong password, an empty verifier and a broken SCRAM verifier all give
    // false rather than throwing.
    EXPECT_TRUE(PasswordMatchesVerifier("kestrel 7", verifier, "kavenor"));
    EXPECT_FALSE(PasswordMatchesVerifier("kestrel 7", verifier, "postgres"));
    EXPECT_FALSE(PasswordMatchesVerifier("kestrel 8", verifier, "kavenor"));
    EXPECT_FALSE(PasswordMatchesVerifier("kestrel 7", QString(), "kavenor"));
    EXPECT_FALSE(PasswordMatchesVerifier("kestrel 7", "SCRAM-SHA-256$4096:c2FsdA==$broken", "kavenor"));
}

TEST(Certificate, TheHelpersOwnAreMarkedAndTheirNamesRead)
{
    // A certificate made by the helper for a common name, one further DNS name and two addresses.
    const CertificateFiles own = MakeSelfSignedCertificate("kavenor-test", {"localhost"},
                                                           {QHostAddress("127.0.0.5"), QHostAddress("::1")});
    const CertificateNames names = ReadCertificateNames(own.certificate);
    EXPECT_TRUE(names.madeByHelper);
    // The DNS names read back start with the common name, followed by the extra names in the order
    // given.
    EXPECT_EQ(names.dnsNames, QStringList({"kavenor-test", "localhost"}));
    EXPECT_EQ(names.addresses, QList<QHostAddress>({QHostAddress("127.0.0.5"), QHostAddress("::1")}));
    // DNS names match regardless of letter case, and addresses match as addresses. A name that
    // only has a listed name as its first part, and an address not listed, do not match.
    for (const QString host : {"kavenor-test", "KAVENOR-TEST", "localhost", "127.0.0.5", "::1"})
        EXPECT_TRUE(names.names(host)) << host.toStdString();
    for (const QString host : {"127.0.0.6", "other", "kavenor-test.example"})
        EXPECT_FALSE(names.names(host)) << host.toStdString();

    // Like Debian's ssl-cert certificate: the host's name alone, and no mark.
    QTemporaryDir dir;
    // A certificate made with openssl carrying only a common name, as Debian's ssl-cert one does,
    // so it bears no mark from the helper. The wait allows 30 seconds; openssl's exit code is not
    // checked here.
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-days", "1", "-subj", "/CN=snakeoil-host", "-keyout",
                              dir.filePath("k"), "-out", dir.filePath("c")});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    const CertificateNames other = ReadCertificateNames(stateOf(dir.filePath("c")).bytes);
    EXPECT_FALSE(other.madeByHelper);
    // With no subject alternative names, the common name is taken as the name; an address it does
    // not carry does not match.
    EXPECT_TRUE(other.names("snakeoil-host")) << "the common name counts when nothing else is named";
    EXPECT_FALSE(other.names("127.0.0.1"));
    // Text that is not PEM throws instead of giving empty names.
    EXPECT_THROW(ReadCertificateNames("not a certificate"), std::runtime_error);
}

TEST(Certificate, FingerprintOfTheFirstCertificateInPem)
{
    const CertificateFiles files = MakeSelfSignedCertificate("kavenor-test", {}, {QHostAddress("127.0.0.1")});
    QTemporaryDir dir;
    // The key is written with mode 0600, owner-only.
    WriteCertificateFiles(files, dir.filePath("server.crt"), dir.filePath("server.key"));
    EXPECT_EQ(stateOf(dir.filePath("server.key")).mode, 0600u);
    // A second write that reuses server.crt with another key path throws, and the new key path is
    // not left on disk.
    EXPECT_THROW(WriteCertificateFiles(files, dir.filePath("server.crt"), dir.filePath("other.key")),
                 std::runtime_error);
    EXPECT_FALSE(QFile::exists(dir.filePath("other.key"))) << "a failed pair leaves no half behind";

    QProcess openssl;
    openssl.start("openssl",
                  {"x509", "-noout", "-fingerprint", "-sha256", "-in", dir.filePath("server.crt")});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    // openssl prints a label, "=", then the colon-separated digest. section('=', 1) keeps the part
    // after the "=", which is the form CertificateFingerprint must give.
    const QString expected = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed().section('=', 1);
    // Text before the PEM block is skipped.
    EXPECT_EQ(CertificateFingerprint("text before\n" + files.certificate), expected);
    // A PEM private key holds no certificate, so the fingerprint is empty.
    EXPECT_EQ(CertificateFingerprint(files.key), QString());
}

// ---------------------------------------------------------------- on a cluster of its own

// A PostgreSQL cluster in a temporary folder, made as the helper meets one. As root: by
// Debian's pg_createcluster, with its configuration under a PG_CLUSTER_CONF_ROOT of the test's
// own (so that the machine's clusters are never touched), run by the postgres system user and
// managed by pg_ctlcluster, with Debian's own pg_hba.conf and, where ssl-cert is installed, its
// certificate. As an ordinary user: initdb's cluster of that user, with Debian's lines written
// into its pg_hba.conf. Either way peer login on the local socket, byte-order text (so that the
// helper's choice of collation shows), and the given client authentication lines when some are
// given.
class OwnCluster {
public:
    // The certificate the server starts with: as made (Debian's ssl-cert one where installed),
    // none, or one of another's that names only the host, as Debian's does.
    enum class Certificate { AsMade, None, Others };

    // Builds the cluster and starts it. An empty hba keeps the lines the cluster was made with,
    // Debian's in both layouts. Certificate chooses the TLS setup described at the enum.
    explicit OwnCluster(const QByteArray& hba = {}, Certificate certificate = Certificate::AsMade)
    {
        // As root the cluster runs as the postgres system user, otherwise as the caller.
        // LookUpUser's result is dereferenced without a check, so that user must exist.
        superuserSystemUser =
            RunningAsRoot() ? *LookUpUser(QStringLiteral("postgres")) : *LookUpUser(::getuid());
        superuser = superuserSystemUser.name;
        // The process id plus a counter that grows for every cluster keeps the folders of
        // concurrent test programs, and of clusters in one program, apart.
        dir = QDir::tempPath() + QStringLiteral("/kavenor-setup-") + QString::number(::getpid()) +
              QLatin1Char('-') + QString::number(++count);
        QDir().mkpath(dir);
        ::chmod(QFile::encodeName(dir).constData(), 0700);
        // As root the folder is handed to the cluster's user, who must create the data folder and
        // socket in it.
        if (RunningAsRoot() && ::chown(QFile::encodeName(dir).constData(), superuserSystemUser.uid,
                                       superuserSystemUser.gid) != 0)
            ADD_FAILURE() << "chown " << dir.toStdString();
        data = dir + QStringLiteral("/data");
        // Listening on port 0 lets the kernel pick a free port. The port is released at once for
        // the server to take.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
        probe.close();
        if (RunningAsRoot()) {
            // Debian cluster names are made from the process id and counter, like the folder, so
            // clusters never collide.
            name = QStringLiteral("kavenor%1x%2").arg(::getpid()).arg(count);
            // Debian keeps each cluster's configuration under its root, version and cluster name,
            // outside the data folder.
            const QString conf = confRoot() + QStringLiteral("/15/") + name;
            configFile = conf + QStringLiteral("/postgresql.conf");
            hbaFile = conf + QStringLiteral("/pg_hba.conf");
            // -d, -p, -s and -l place the data, port, socket and log in the test's folder. The
            // arguments after "--" are passed on to initdb.
            run("/usr/bin/pg_createcluster",
                {"15", name, "-d", data, "-p", QString::number(port), "-s", dir, "-l", dir + "/server.log",
                 "--locale", "C", "-e", "UTF8", "--", "--no-sync"});
            // The appended lines come after the generated ones, so their values take effect. The
            // server listens on loopback only.
            appendSettings("listen_addresses = '127.0.0.1'\nfsync = off\nexternal_pid_file = '" +
                           QFile::encodeName(dir) + "/external.pid'\n");
        } else {
            // initdb's cluster keeps its configuration and client authentication file in the data
            // folder itself.
            configFile = data + QStringLiteral("/postgresql.conf");
            hbaFile = data + QStringLiteral("/pg_hba.conf");
            // The superuser is named after the caller, so peer login on the socket maps the
            // caller's system user to it.
            run(bin("initdb"), {"-D", data, "-U", superuser, "--auth-local=peer", "--auth-host=scram-sha-256",
                                "-E", "UTF8", "--locale=C", "--no-sync"});
            // The socket is put into the test's folder, since an ordinary user may not write the
            // default socket folder.
            asOwner([&] {
                QFile conf(configFile);
                conf.open(QIODevice::Append);
                conf.write("listen_addresses = '127.0.0.1'\nunix_socket_directories = '" +
                           QFile::encodeName(dir) + "'\nfsync = off\n");
            });
            // initdb's own lines are replaced by Debian's, so both layouts start alike.
            if (hba.isEmpty())
                writeHba(DebianHba);
        }
        // Given lines replace the file entirely in both layouts.
        if (!hba.isEmpty())
            writeHba(hba);
        // Debian's configuration names its ssl-cert snakeoil files when that package is installed;
        // this text test is how the certificate is found.
        const bool debianCertificate = stateOf(configFile).bytes.contains("ssl-cert-snakeoil");
        // These settings are appended for None, and for Others when Debian's certificate is
        // absent: TLS is turned off and the file names point at server.crt and server.key. In the
        // Others case the lines added next override them.
        if (certificate == Certificate::None || (certificate == Certificate::Others && !debianCertificate))
            appendSettings("ssl = off\nssl_cert_file = 'server.crt'\nssl_key_file = 'server.key'\n");
        // Others with Debian's certificate present keeps that one, since it also names only the
        // host.
        if (certificate == Certificate::Others && !debianCertificate)
            giveOthersCertificate(0600, true);
        // The server runs before any test uses the cluster.
        start();
    }
    // Stops the server without waiting for clients and removes its folder. In the Debian layout
    // pg_dropcluster also removes the cluster's configuration under the test's root.
    ~OwnCluster()
    {
        if (debian())
            run("/usr/bin/pg_dropcluster", {"--stop", "15", name});
        else
            run(bin("pg_ctl"), {"-D", data, "-m", "immediate", "-w", "stop"});
        QDir(dir).removeRecursively();
    }

    // Only the root branch of the constructor sets a name, so this is true exactly for
    // pg_createcluster's clusters.
    bool debian() const { return !name.isEmpty(); }
    // The non-Debian start passes the probed port on the server's command line through -o, since
    // initdb's configuration keeps the default port.
    void start()
    {
        if (debian())
            run("/usr/bin/pg_ctlcluster", {"15", name, "start"});
        else
            run(bin("pg_ctl"),
                {"-D", data, "-l", dir + "/server.log", "-w", "-o", "-p " + QString::number(port), "start"});
    }
    // pg_ctl restart reuses the options of the last start, which keeps the port.
    void restart()
    {
        if (debian())
            run("/usr/bin/pg_ctlcluster", {"15", name, "restart"});
        else
            run(bin("pg_ctl"), {"-D", data, "-l", dir + "/server.log", "-w", "-m", "fast", "restart"});
    }
    // The leading line feed keeps a last line without one from running into the new text. The last
    // value written for a setting is the one the server takes.
    void appendSettings(const QByteArray& lines)
    {
        asOwner([&] {
            QFile conf(configFile);
            conf.open(QIODevice::Append);
            conf.write("\n" + lines);
        });
    }
    // A certificate the helper did not make, like Debian's ssl-cert one (the host's name alone),
    // in the cluster's folder; its key with keyMode, which the server refuses at start when the
    // group or others may read it.
    void giveOthersCertificate(mode_t keyMode, bool sslOn)
    {
        // The certificate names only this host, in the common name and as the one DNS name, like
        // Debian's.
        const QString host = QHostInfo::localHostName();
        QProcess openssl;
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-days", "30", "-subj", "/CN=" + host, "-addext", "subjectAltName=DNS:" + host,
                       "-keyout", dir + "/others.key", "-out", dir + "/others.pem"});
        // An openssl failure is recorded with its error output, but the settings below are still
        // appended.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            ADD_FAILURE() << "openssl: " << openssl.readAllStandardError().toStdString();
        // The server reads these files as the cluster's user. Without root the chown only names
        // the caller again.
        for (const QString& file : {dir + "/others.key", dir + "/others.pem"}) {
            if (::chown(QFile::encodeName(file).constData(), superuserSystemUser.uid,
                        superuserSystemUser.gid) != 0)
                ADD_FAILURE() << "chown " << file.toStdString();
        }
        ::chmod(QFile::encodeName(dir + "/others.key").constData(), keyMode);
        // Appended after every earlier ssl line, so these three settings are the ones in force
        // after the next start. arg with two values fills %1 and %2; %2 appears twice.
        appendSettings(
            QStringLiteral("ssl = %1\nssl_cert_file = '%2/others.pem'\nssl_key_file = '%2/others.key'\n")
                .arg(sslOn ? "on" : "off", dir)
                .toUtf8());
    }
    // Reads the running server's value through a superuser session. A query without rows gives an
    // empty string.
    QString setting(const QString& name)
    {
        return rows("SELECT current_setting(" + SqlLiteral(name) + ")").value(0);
    }
    // After a run that changed what the server listens on: as root the helper restarted the
    // Debian cluster itself; otherwise it printed the command, which the test runs.
    void restartUnlessTheHelperDid()
    {
        // Without root the helper only printed a restart command, so the test restarts the cluster
        // itself.
        if (!debian())
            restart();
    }

    // Truncates and rewrites the whole file as the cluster's user, who owns it.
    void writeHba(const QByteArray& lines)
    {
        asOwner([&] {
            QFile rules(hbaFile);
            rules.open(QIODevice::WriteOnly | QIODevice::Truncate);
            rules.write(lines);
        });
    }

    // Runs work with the rights of the cluster's system user (peer login, its files).
    template <typename Work> void asOwner(Work work)
    {
        // The ActingAs object lives until work returns, so everything in work runs with the
        // cluster user's rights.
        const ActingAs as(superuserSystemUser);
        work();
    }
    // A superuser session over the socket.
    void connect(PgConnection& connection, const QString& database = QStringLiteral("postgres"))
    {
        // A host that is a folder makes libpq use the Unix socket in it, where the cluster's lines
        // allow peer login.
        connection.setServer(dir);
        connection.setPort(port);
        connection.setUserName(superuser);
        connection.setDatabase(database);
        // Only the open needs the owner's rights: peer login compares the connecting process's
        // system user with the role.
        asOwner([&] { connection.open(); });
    }
    // Opens a new connection for each query and closes it when done. Rows gives one string per row
    // with columns joined by "|", as the expectations show.
    QStringList rows(const QString& sql, const QString& database = QStringLiteral("postgres"))
    {
        // A fresh connection per query means no state carries from one query to the next.
        PgConnection connection;
        connect(connection, database);
        return Rows(connection, sql);
    }
    void exec(const QString& sql, const QString& database = QStringLiteral("postgres"))
    {
        // Like rows, but for statements whose result is not read; a failing statement is left to
        // PgConnection to report.
        PgConnection connection;
        connect(connection, database);
        connection.execute(sql);
    }
    // The server's own settings file, which ALTER SYSTEM writes.
    QString autoConf() const { return data + QStringLiteral("/postgresql.auto.conf"); }

    // The system user the server runs as, and whose rights asOwner takes.
    SystemUser superuserSystemUser;
    QString superuser;
    QString dir;
    QString data;
    QString configFile;
    QString hbaFile;
    QString name; // the Debian cluster's name; empty for initdb's
    // The TCP port probed in the constructor, also used for the socket file's name.
    int port = 0;

private:
    // Always version 15, matching the "15" passed to Debian's cluster tools.
    static QString bin(const QString& tool) { return QStringLiteral("/usr/lib/postgresql/15/bin/") + tool; }
    // The Debian clusters' configuration folder of this test program, which pg_ctlcluster (also when
    // the helper runs it) finds through PG_CLUSTER_CONF_ROOT.
    static QString confRoot()
    {
        // Made once per process on first use. Setting PG_CLUSTER_CONF_ROOT in the environment lets
        // pg_createcluster, pg_ctlcluster and the helper started later all inherit it.
        static const QString root = [] {
            const QString folder =
                QDir::tempPath() + QStringLiteral("/kavenor-setup-conf-") + QString::number(::getpid());
            QDir().mkpath(folder);
            qputenv("PG_CLUSTER_CONF_ROOT", QFile::encodeName(folder));
            // The folder is removed at exit by reading the variable back, since the lambda
            // captures nothing.
            std::atexit(
                [] { QDir(QString::fromLocal8Bit(qgetenv("PG_CLUSTER_CONF_ROOT"))).removeRecursively(); });
            return folder;
        }();
        return root;
    }
    void run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        // Children start in the root folder rather than the test's working folder.
        process.setWorkingDirectory("/");
        // Standard output and error are merged, so a failure shows everything the tool said.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // initdb and pg_ctl refuse root; Debian's tools take root and hand the work to postgres.
        if (RunningAsRoot() && program.startsWith(QLatin1String("/usr/lib/")))
            process.start("runuser", QStringList{"-u", superuser, "--", program} + arguments);
        else
            process.start(program, arguments);
        // A tool that runs past two minutes or exits non-zero is recorded as a failure, but the
        // test goes on.
        if (!process.waitForFinished(120000) || process.exitCode() != 0)
            ADD_FAILURE() << program.toStdString() << ": " << process.readAll().toStdString();
    }
    // Shared by all clusters of this process and only ever incremented, so each cluster gets a new
    // number.
    static inline int count = 0;
};

struct Outcome {
    // -1 stands for a run that crashed or was killed, as runHelper sets it; otherwise the helper's
    // exit code.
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
    // Adds an option only when the caller gave none. A test's own --port or --user therefore wins;
    // the check looks for the exact option word.
    const auto orDefault = [&](const QString& option, const QString& value) {
        if (!arguments.contains(option))
            arguments << option << value;
    };
    orDefault("--port", QString::number(on.port));
    orDefault("--socket-dir", on.dir);
    orDefault("--user", user.name);
    // As root the helper's default superuser fits the Debian cluster. Otherwise the cluster's
    // superuser is the caller's name and must be passed.
    if (!RunningAsRoot())
        orDefault("--superuser", on.superuser);
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KAVENOR_CONFIG_DIR", configFolder);
    // libpq reads PGPASSWORD. Removing it keeps a password from the test's environment from
    // letting the helper log in.
    env.remove("PGPASSWORD");
    helper.setProcessEnvironment(env);
    helper.start(helperPath(), arguments);
    Outcome outcome;
    // A run past two minutes is killed and waited for, so its output can still be read.
    if (!helper.waitForFinished(120000)) {
        ADD_FAILURE() << "kavenor-server-setup did not finish";
        helper.kill();
        helper.waitForFinished();
    }
    // A crash gives -1 instead of QProcess's meaningless exit code.
    outcome.exitCode = helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
    outcome.out = QString::fromUtf8(helper.readAllStandardOutput());
    outcome.err = QString::fromUtf8(helper.readAllStandardError());
    return outcome;
}

// The desktop user the helper writes for: as root another user than the caller, so that the
// file's owner shows; otherwise the caller.
SystemUser desktopUser()
{
    // As root, "nobody" is used when it exists, so the file's owner differs from the caller;
    // otherwise, or without that user, the caller.
    if (RunningAsRoot()) {
        if (const auto nobody = LookUpUser(QStringLiteral("nobody")))
            return *nobody;
    }
    return *LookUpUser(::getuid());
}

class ServerSetupTest : public ::testing::Test {
protected:
    // One cluster serves the whole suite. Its first line lets the role log in with its password
    // over the socket, ahead of Debian's peer lines.
    static void SetUpTestSuite()
    {
        // Debian's own lines, and one that lets the role in on the socket with its password for the
        // tests' own logins.
        cluster = std::make_unique<OwnCluster>("local all kavenor scram-sha-256\n" + DebianHba);
    }
    // Drops the cluster, which stops its server and removes its folders.
    static void TearDownTestSuite() { cluster.reset(); }
    // Each test starts as a first run: the database and role are dropped, and the configuration
    // folder is new. FORCE ends sessions still connected to the database, which DROP DATABASE
    // would otherwise refuse.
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
    // The key-value pairs of the user's file; a missing file gives empty text to decode.
    KeyValues configValues() const { return DecodeKeyFile(stateOf(configFile()).bytes).values; }

    // Runs the helper with the suite's cluster, the desktop user and this test's folder, plus any
    // arguments.
    Outcome setup(const QStringList& arguments = {})
    {
        return runHelper(arguments, *cluster, desktop, config->path());
    }

    // The role's login on the socket with password, as a program would make it.
    void openAsRole(PgConnection& connection, const QString& password)
    {
        // Over the socket, where the suite's first line makes the server check the password with
        // SCRAM.
        connection.setServer(cluster->dir);
        connection.setPort(cluster->port);
        connection.setUserName("kavenor");
        connection.setPassword(password);
        connection.setDatabase(ProgramDatabaseName);
        connection.open();
    }
    // A login refused by the server counts as false; other exceptions still propagate.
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
    // The stored verifier of the role; empty once the role is gone.
    QString verifier()
    {
        return cluster->rows("SELECT rolpassword FROM pg_authid WHERE rolname = 'kavenor'").value(0);
    }

    // Shared by every test of the suite; made and destroyed by the suite's setup and teardown.
    static inline std::unique_ptr<OwnCluster> cluster;
    const SystemUser desktop = desktopUser();
    // Replaced for every test in SetUp.
    std::unique_ptr<QTemporaryDir> config;
};

TEST_F(ServerSetupTest, FirstRunMakesAnOrdinaryLoginItsDatabaseAndTheUsersConfiguration)
{
    // A first run on a cluster with no program role or database.
    const Outcome outcome = setup();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.all().toStdString();

    // In column order: not a superuser, cannot create roles or databases, no replication or row
    // security bypass, and may log in.
    EXPECT_EQ(cluster->rows(
                  "SELECT rolsuper, rolcreaterole, rolcreatedb, rolreplication, rolbypassrls, rolcanlogin "
                  "FROM pg_roles WHERE rolname = 'kavenor'"),
              QStringList{"f|f|f|f|f|t"});
    // Provider "i" with locale "und" is ICU's root collation. The cluster itself sorts in byte
    // order, so this shows the helper chose it.
    EXPECT_EQ(cluster->rows("SELECT pg_get_userbyid(datdba), datlocprovider, daticulocale, "
                            "pg_encoding_to_char(encoding) FROM pg_database WHERE datname = 'Kavenor'"),
              QStringList{"kavenor|i|und|UTF8"})
        << "the ICU root collation, although the cluster sorts in byte order";

    // The user's file is private to the user (0600) and owned by them, even when the helper runs
    // as root.
    const FileState file = stateOf(configFile());
    EXPECT_EQ(file.mode, 0600u);
    EXPECT_EQ(file.owner, desktop.uid);
    const KeyValues values = configValues();
    EXPECT_EQ(values.value("SQLConnection"), "localhost");
    EXPECT_EQ(values.value("SQLPort"), QString::number(cluster->port));
    EXPECT_EQ(values.value("SQLUserName"), "kavenor");
    EXPECT_EQ(values.value("SQLDatabaseName"), "Kavenor");
    // The password the helper chose is 32 characters long and appears nowhere in the helper's
    // output.
    const QString password = values.value("SQLPassword");
    EXPECT_EQ(password.size(), 32);
    EXPECT_FALSE(outcome.all().contains(password)) << "the password is never shown";

    // The stored password works, and a different one is refused.
    EXPECT_TRUE(logsIn(password));
    EXPECT_FALSE(logsIn(password + "x"));
    PgConnection role;
    openAsRole(role, password);
    // The role can neither create roles nor databases, but may create tables in its own database.
    EXPECT_THROW(role.execute("CREATE ROLE kavenor_helper"), PgError);
    EXPECT_THROW(role.execute("CREATE DATABASE kavenor_other"), PgError);
    role.execute("CREATE TABLE mine (a text)");
}

TEST_F(ServerSetupTest, ASecondRunChangesNothing)
{
    // A first run followed by a second on an unchanged state.
    ASSERT_EQ(setup().exitCode, 0);
    const FileState file = stateOf(configFile());
    const QString roleBefore = verifier();
    const QStringList databaseBefore =
        cluster->rows("SELECT oid, datdba FROM pg_database WHERE datname = 'Kavenor'");

    // The second run keeps the file, the role's verifier and the database's oid and owner exactly,
    // and says "kept".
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
    // --print writes the key file to standard output instead of the user's file.
    const Outcome printed = setup({"--print"});
    ASSERT_EQ(printed.exitCode, 0) << printed.all().toStdString();
    const KeyValues values = DecodeKeyFile(printed.out.toUtf8()).values;
    // Exactly five keys, one for each value checked below.
    ASSERT_EQ(values.entries().size(), 5) << printed.out.toStdString();
    // The cluster listens on loopback only, so other computers are told the host's name.
    EXPECT_EQ(values.value("SQLConnection"), QHostInfo::localHostName());
    EXPECT_EQ(values.value("SQLPort"), QString::number(cluster->port));
    EXPECT_EQ(values.value("SQLUserName"), "kavenor");
    EXPECT_EQ(values.value("SQLPassword"), configValues().value("SQLPassword"));
    EXPECT_EQ(values.value("SQLDatabaseName"), "Kavenor");
    // --print leaves the user's file's bytes, owner and mode as they were.
    EXPECT_EQ(stateOf(configFile()), file);
}

TEST_F(ServerSetupTest, NewPasswordReplacesTheOldOne)
{
    ASSERT_EQ(setup().exitCode, 0);
    const QString old = configValues().value("SQLPassword");
    // Both the role's password and the user's file change, and only the new password logs in.
    const Outcome renewed = setup({"--new-password"});
    ASSERT_EQ(renewed.exitCode, 0) << renewed.all().toStdString();
    const QString fresh = configValues().value("SQLPassword");
    EXPECT_NE(fresh, old);
    EXPECT_TRUE(logsIn(fresh));
    EXPECT_FALSE(logsIn(old));
}

// A new password that cannot reach the user's file would lock every computer out: the run
// changes neither.
TEST_F(ServerSetupTest, ANewPasswordThatCannotBeWrittenDownIsNotGiven)
{
    // A folder the user may not write to makes the file impossible to replace.
    ASSERT_EQ(setup().exitCode, 0);
    const QString old = configValues().value("SQLPassword");
    const QString before = verifier();
    const FileState file = stateOf(configFile());
    ASSERT_EQ(::chmod(QFile::encodeName(config->path()).constData(), 0555), 0);
    // The folder's mode is restored straight after the run and before any check, so the temporary
    // folder can still be removed when a check fails.
    const Outcome failed = setup({"--new-password"});
    ::chmod(QFile::encodeName(config->path()).constData(), 0700);
    // Exit code 1, with a message naming the user. The role's verifier and the file stay as
    // before, so the old password still logs in.
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.contains("cannot write the configuration file of " + desktop.name))
        << failed.err.toStdString();
    EXPECT_EQ(verifier(), before);
    EXPECT_TRUE(logsIn(old));
    EXPECT_EQ(stateOf(configFile()), file);
}

TEST_F(ServerSetupTest, ANewPasswordPrintedIsWrittenToTheUsersFileToo)
{
    ASSERT_EQ(setup().exitCode, 0);
    const QString old = configValues().value("SQLPassword");
    // With --print the new password goes to standard output and into the user's file.
    const Outcome printed = setup({"--new-password", "--print"});
    ASSERT_EQ(printed.exitCode, 0) << printed.all().toStdString();
    const QString fresh = DecodeKeyFile(printed.out.toUtf8()).values.value("SQLPassword");
    EXPECT_NE(fresh, old);
    EXPECT_EQ(configValues().value("SQLPassword"), fresh);
    EXPECT_TRUE(logsIn(fresh));
}

TEST_F(ServerSetupTest, AnExistingRoleWhosePasswordIsNotKnownHereIsLeftAlone)
{
    ASSERT_EQ(setup().exitCode, 0);
    const QString before = verifier();
    const auto otherConfig = makeConfigFolder(desktop);
    // A fresh configuration folder has no password for the existing role. The run refuses, points
    // to --new-password, keeps the verifier and writes no file.
    const Outcome refused = runHelper({}, *cluster, desktop, otherConfig->path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("--new-password")) << refused.err.toStdString();
    EXPECT_EQ(verifier(), before);
    EXPECT_FALSE(QFile::exists(otherConfig->filePath("kavenor.conf")));
}

TEST_F(ServerSetupTest, AnExistingDatabaseAndRoleAreHandedOverAndMadeOrdinary)
{
    // A role with every power and a database owned by the superuser, as a setup made by hand might
    // leave them.
    cluster->exec("CREATE ROLE kavenor LOGIN SUPERUSER CREATEROLE CREATEDB PASSWORD 'old secret'");
    cluster->exec("CREATE DATABASE \"Kavenor\"");
    // The program's tables are created as the superuser, so they start out owned by it.
    for (const QString& statement : ProgramTableStatements())
        cluster->exec(statement, ProgramDatabaseName);
    // A serial column brings its own sequence. The view and the loose sequence check that every
    // relation kind is handed over.
    cluster->exec("ALTER TABLE \"Names\" ADD COLUMN serial serial", ProgramDatabaseName);
    cluster->exec("CREATE VIEW \"Trainers\" AS SELECT * FROM \"Names\"", ProgramDatabaseName);
    cluster->exec("CREATE SEQUENCE \"Loose Numbers\"", ProgramDatabaseName);
    // The user's file already holds the role's password.
    writeFile(configFile(), "SQLUserName=kavenor\nSQLPassword=old secret\n");

    const Outcome outcome = setup();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.all().toStdString();
    EXPECT_EQ(
        cluster->rows("SELECT rolsuper, rolcreaterole, rolcreatedb FROM pg_roles WHERE rolname = 'kavenor'"),
        QStringList{"f|f|f"});
    EXPECT_EQ(cluster->rows("SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = 'Kavenor'"),
              QStringList{"kavenor"});
    // Every table (r), view (v) and sequence (S) in public, including the serial column's
    // sequence, is now owned by the role.
    EXPECT_EQ(
        cluster->rows("SELECT relname, pg_get_userbyid(relowner) FROM pg_class WHERE relnamespace = "
                      "'public'::regnamespace AND relkind IN ('r', 'v', 'S') ORDER BY relname",
                      ProgramDatabaseName),
        QStringList({"Attendance|kavenor", "Combo Boxes|kavenor", "Loose Numbers|kavenor", "Names|kavenor",
                     "Names_serial_seq|kavenor", "Qualifications|kavenor", "Trainers|kavenor"}));
    // The known password is kept in the file and still logs in.
    EXPECT_EQ(configValues().value("SQLPassword"), "old secret") << "the password it had is kept";
    EXPECT_TRUE(logsIn("old secret"));
}

TEST_F(ServerSetupTest, ARoleThatCanBecomeASuperuserIsRefused)
{
    ASSERT_EQ(setup().exitCode, 0);
    // Membership in the superuser's role lets the role act as a superuser, so the next run must
    // refuse it.
    cluster->exec("GRANT " + SqlIdentifier(cluster->superuser) + " TO kavenor");
    const Outcome refused = setup();
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("member of " + cluster->superuser)) << refused.err.toStdString();
    // Taken back here because the cluster is shared with the suite's other tests.
    cluster->exec("REVOKE " + SqlIdentifier(cluster->superuser) + " FROM kavenor");
}

TEST_F(ServerSetupTest, WhatCannotBeDoneIsSaidAndChangesNothing)
{
    // A port that was free a moment ago, used below as one no server listens on.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const QString closedPort = QString::number(probe.serverPort());
    probe.close();
    // Exit code 2 marks a command line that cannot be followed, and 1 a run that could not do its
    // work.
    const struct {
        QStringList arguments;
        int exitCode;
        QString says;
    } cases[] = {
        {{"--user", "kavenor-no-such-user"}, 1, "no user kavenor-no-such-user"},
        // Checked as text against this computer's addresses; never dialled.
        {{"--listen", "10.0.0.5/8"}, 1, "10.0.0.5 is not an address of this computer"},
        {{"--listen", "10.0.0.5"}, 2, "ADDRESS/PREFIX"},
        {{"--listen", "127.0.0.5/0"}, 2, "every address"},
        {{"--port", "0"}, 2, "--port"},
        // The server runs: the hint is about the login, not about finding the server.
        {{"--superuser", "kavenor_nosuch"}, 1, "The server runs, but does not let the system user"},
    };
    // Each case must give its code and its text, and never the hint about a stopped server, since
    // the server does run.
    for (const auto& c : cases) {
        const Outcome outcome = setup(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(outcome.err.contains(c.says)) << outcome.err.toStdString();
        EXPECT_FALSE(outcome.err.contains("Is the server running")) << outcome.err.toStdString();
    }
    // Only when no server answers does the hint about --port and --socket-dir appear.
    const Outcome noServer = setup({"--port", closedPort});
    EXPECT_EQ(noServer.exitCode, 1);
    EXPECT_TRUE(noServer.err.contains("cannot log in to the PostgreSQL server"))
        << noServer.err.toStdString();
    EXPECT_TRUE(noServer.err.contains("Is the server running, and are --port and --socket-dir right?"))
        << noServer.err.toStdString();
    // No case created the role or the user's file.
    EXPECT_TRUE(cluster->rows("SELECT 1 FROM pg_roles WHERE rolname = 'kavenor'").isEmpty());
    EXPECT_FALSE(QFile::exists(configFile()));
}

// The program itself on the login the helper made: it starts, finds the database empty, creates
// its tables there as their owner and shows its main window.
TEST_F(ServerSetupTest, TheProgramStartsOnTheLoginAndCreatesItsTables)
{
    // The caller's own user and folder, so the program started below reads the file the helper
    // wrote.
    const SystemUser self = *LookUpUser(::getuid());
    const auto own = makeConfigFolder(self);
    ASSERT_EQ(runHelper({}, *cluster, self, own->path()).exitCode, 0);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KAVENOR_CONFIG_DIR", own->path());
    // The program needs no display, and is told through KAVENOR_EXIT_WHEN_READY to exit once it is
    // ready.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KAVENOR_EXIT_WHEN_READY", "1");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(buildDir() + "/app/kavenor", {"TEST"});
    // A program that does not finish within a minute fails the test here.
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0);
    // The tables are made by the program on its first start and are owned by the role.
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
    // The only lines are local ones, so TCP logins depend entirely on what the helper adds. There
    // is no certificate, so the helper must make one.
    OwnCluster cluster("local all kavenor scram-sha-256\nlocal all all peer\n",
                       OwnCluster::Certificate::None);
    // A known superuser password, to show afterwards that the helper replaced it.
    cluster.exec("ALTER ROLE " + SqlIdentifier(cluster.superuser) + " PASSWORD 'Tr4v!nek'");
    const SystemUser self = *LookUpUser(::getuid());
    QTemporaryDir config;
    // Both runs ask for the same network and address, so the second run should find its work done.
    const auto run = [&] {
        const Outcome outcome = runHelper({"--listen", "127.0.0.2/8"}, cluster, self, config.path());
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        return outcome.out;
    };
    const QString superuserVerifier =
        "SELECT rolpassword FROM pg_authid WHERE rolname = " + SqlLiteral(cluster.superuser);

    // As root the helper restarted the Debian cluster itself; otherwise it printed the pg_ctl
    // command for the data folder.
    const QString first = run();
    EXPECT_TRUE(first.contains(cluster.debian()
                                   ? "server restarted (pg_ctlcluster 15 " + cluster.name + " restart)"
                                   : "pg_ctl restart -D " + cluster.data))
        << first.toStdString();
    // The helper writes its certificate into the data folder.
    const QString certificate = cluster.data + "/server.crt";
    QProcess openssl;
    openssl.start("openssl", {"x509", "-noout", "-fingerprint", "-sha256", "-in", certificate});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    // The text after "=" in openssl's output is the fingerprint the helper must print.
    const QString fingerprint =
        QString::fromLatin1(openssl.readAllStandardOutput()).trimmed().section('=', 1);
    EXPECT_FALSE(fingerprint.isEmpty());
    EXPECT_TRUE(first.contains(fingerprint)) << first.toStdString();
    // The key belongs to the cluster's user with mode 0600, the only kind of key file the server
    // accepts.
    const FileState key = stateOf(cluster.data + "/server.key");
    EXPECT_EQ(key.mode, 0600u);
    EXPECT_EQ(key.owner, cluster.superuserSystemUser.uid);
    // The stored verifier no longer matches the old password, and is not reported as NULL.
    const QString replaced = cluster.rows(superuserVerifier).value(0);
    EXPECT_FALSE(PasswordMatchesVerifier("Tr4v!nek", replaced, cluster.superuser))
        << "the superuser's password is replaced";
    EXPECT_NE(replaced, "NULL");
    cluster.restartUnlessTheHelperDid();

    const QString password =
        DecodeKeyFile(stateOf(config.filePath("kavenor.conf")).bytes).values.value("SQLPassword");
    // A TCP login to the server's new address with the given TLS mode and root certificate,
    // returning pg_stat_ssl's view of it.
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
    // Without TLS the hostnossl reject line turns the login away.
    EXPECT_THROW(open("disable", {}), PgError) << "no login without TLS";
    EXPECT_EQ(open("require", {}), QStringList{"t"});
    // The certificate names the server's address, so a client that checks it accepts it; a
    // root certificate file name with a blank and quotes reaches libpq intact.
    QTemporaryDir clientDir;
    // A file name with a blank, an apostrophe and double quotes must reach libpq unchanged.
    const QString odd = clientDir.filePath("it's a \"root\" cert.crt");
    ASSERT_TRUE(QFile::copy(certificate, odd));
    EXPECT_EQ(open("verify-full", odd), QStringList{"t"});
    const QString stranger = clientDir.filePath("stranger.crt");
    // This certificate names the same address but comes from another key, so verify-full must
    // refuse the server.
    WriteCertificateFiles(MakeSelfSignedCertificate("stranger", {}, {QHostAddress("127.0.0.2")}), stranger,
                          clientDir.filePath("stranger.key"));
    EXPECT_THROW(open("verify-full", stranger), PgError) << "a certificate from another server is refused";

    const FileState hba = stateOf(cluster.hbaFile);
    const FileState settings = stateOf(cluster.autoConf());
    const FileState certificateBefore = stateOf(certificate);
    // Each of the two lines appears exactly once.
    EXPECT_EQ(hba.bytes.count("hostssl Kavenor +kavenor_operators 127.0.0.0/8 scram-sha-256"), 1);
    EXPECT_EQ(hba.bytes.count("hostnossl Kavenor +kavenor_operators 127.0.0.0/8 reject"), 1);
    // The helper's settings go through ALTER SYSTEM into postgresql.auto.conf, with the old
    // address kept first.
    EXPECT_TRUE(settings.bytes.contains("listen_addresses = '127.0.0.1,127.0.0.2'"))
        << settings.bytes.toStdString();
    EXPECT_TRUE(settings.bytes.contains("ssl = 'on'"));

    // The second run restarts nothing, leaves the lines, settings and certificate as they are, and
    // does not replace the superuser's password again.
    const QString second = run();
    EXPECT_FALSE(second.contains("restart")) << second.toStdString();
    EXPECT_EQ(stateOf(cluster.hbaFile), hba);
    EXPECT_EQ(stateOf(cluster.autoConf()), settings);
    EXPECT_EQ(stateOf(certificate), certificateBefore);
    EXPECT_EQ(cluster.rows(superuserVerifier).value(0), replaced);
}

// ---------------------------------------------------------------- the office network

// The office network is stood in for by 127.0.0.0/8: a client that dials 127.0.0.1 comes from
// it, and the server's address on it is 127.0.0.5.
class ServerSetupNetwork : public ::testing::Test {
protected:
    // Runs the helper with this test's cluster, the caller and the test's own folder.
    Outcome helper(OwnCluster& cluster, const QStringList& arguments)
    {
        return runHelper(arguments, cluster, self, config.path());
    }
    QString password() const
    {
        return DecodeKeyFile(stateOf(config.filePath("kavenor.conf")).bytes).values.value("SQLPassword");
    }
    // What pg_stat_ssl says of a login over TCP ("t" with TLS, "f" without), or "refused".
    static QString ssl(OwnCluster& cluster, const QString& host, const QString& user, const QString& password,
                       const QString& database, const QString& mode, const QString& rootCertificate = {})
    {
        PgConnection connection;
        connection.setServer(host);
        connection.setPort(cluster.port);
        connection.setUserName(user);
        connection.setPassword(password);
        connection.setDatabase(database);
        connection.setSslMode(mode);
        connection.setSslRootCert(rootCertificate);
        try {
            connection.open();
        } catch (const PgError& e) {
            return "refused: " + e.message();
        }
        // pg_stat_ssl holds one row for the session's own process.
        return Rows(connection, "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()").value(0);
    }

    // The caller, for whom every run of this suite writes.
    const SystemUser self = *LookUpUser(::getuid());
    QTemporaryDir config;
};

// Debian's "host all all 127.0.0.1/32 scram-sha-256" comes before any line appended at the end:
// the helper's lines stand in front of it, for its roles alone.
TEST_F(ServerSetupNetwork, OverTlsOnlyForTheHelpersRolesAndNoOtherRoleChanges)
{
    OwnCluster cluster;
    const QString superuser = cluster.superuser;
    cluster.exec("CREATE ROLE bookkeeper LOGIN PASSWORD 'Ledger 12'");
    cluster.exec("ALTER ROLE " + SqlIdentifier(superuser) + " PASSWORD 'Tr4v!nek'");
    // Before the run, a role's login without TLS is allowed.
    EXPECT_EQ(ssl(cluster, "127.0.0.1", "bookkeeper", "Ledger 12", "postgres", "disable"), "f");
    EXPECT_EQ(ssl(cluster, "127.0.0.1", superuser, "Tr4v!nek", "postgres", "disable"), "f");

    const Outcome opened = helper(cluster, {"--listen", "127.0.0.5/8"});
    ASSERT_EQ(opened.exitCode, 0) << opened.all().toStdString();
    EXPECT_TRUE(opened.out.contains("over TLS only")) << opened.out.toStdString();
    cluster.restartUnlessTheHelperDid();
    // The role is now refused without TLS and admitted with it.
    EXPECT_TRUE(ssl(cluster, "127.0.0.1", "kavenor", password(), "Kavenor", "disable").startsWith("refused"));
    EXPECT_EQ(ssl(cluster, "127.0.0.1", "kavenor", password(), "Kavenor", "require"), "t");
    // A login made later, a member of the group, is covered by the same lines.
    EXPECT_EQ(cluster.rows("SELECT rolcanlogin, rolsuper FROM pg_roles WHERE rolname = 'kavenor_operators'"),
              QStringList{"f|f"});
    // A login made after the run, as a member of the group, gets the same rules without a further
    // run.
    cluster.exec("CREATE ROLE clerk LOGIN PASSWORD 'Clerk 34' IN ROLE kavenor_operators");
    EXPECT_TRUE(ssl(cluster, "127.0.0.1", "clerk", "Clerk 34", "Kavenor", "disable").startsWith("refused"));
    EXPECT_EQ(ssl(cluster, "127.0.0.1", "clerk", "Clerk 34", "Kavenor", "require"), "t");
    // Every other role's access stays as it was (the superuser's password is the one the test set,
    // after the helper replaced it).
    cluster.exec("ALTER ROLE " + SqlIdentifier(superuser) + " PASSWORD 'Tr4v!nek'");
    // Roles outside the group still get in without TLS, to the program's database as well as to
    // others.
    EXPECT_EQ(ssl(cluster, "127.0.0.1", "bookkeeper", "Ledger 12", "Kavenor", "disable"), "f");
    EXPECT_EQ(ssl(cluster, "127.0.0.1", superuser, "Tr4v!nek", "postgres", "disable"), "f");
    EXPECT_EQ(ssl(cluster, "127.0.0.1", superuser, "Tr4v!nek", "Kavenor", "disable"), "f");
}

TEST_F(ServerSetupNetwork, ASecondAddressGetsACertificateThatNamesEveryAddress)
{
    OwnCluster cluster({}, OwnCluster::Certificate::None);
    ASSERT_EQ(helper(cluster, {"--listen", "127.0.0.5/8"}).exitCode, 0);
    cluster.restartUnlessTheHelperDid();
    const QString certificate = cluster.data + "/server.crt";
    const FileState first = stateOf(certificate);

    // The second address is not named by the first certificate, so the helper replaces it, keeps
    // the key at 0600, prints the new fingerprint and tells clients to take the new one.
    const Outcome second = helper(cluster, {"--listen", "127.0.0.6/8"});
    ASSERT_EQ(second.exitCode, 0) << second.all().toStdString();
    cluster.restartUnlessTheHelperDid();
    const FileState made = stateOf(certificate);
    EXPECT_NE(made.bytes, first.bytes);
    EXPECT_EQ(stateOf(cluster.data + "/server.key").mode, 0600u);
    EXPECT_TRUE(second.out.contains(CertificateFingerprint(made.bytes))) << second.out.toStdString();
    EXPECT_TRUE(second.out.contains("need this new one as their root certificate"))
        << second.out.toStdString();
    // Strict checking of the certificate succeeds on either address.
    for (const QString host : {"127.0.0.5", "127.0.0.6"})
        EXPECT_EQ(ssl(cluster, host, "kavenor", password(), "Kavenor", "verify-full", certificate), "t")
            << host.toStdString();

    // A certificate that already names the asked address is left exactly as it is.
    const Outcome again = helper(cluster, {"--listen", "127.0.0.6/8"});
    ASSERT_EQ(again.exitCode, 0) << again.all().toStdString();
    EXPECT_EQ(stateOf(certificate), made) << "a certificate that names every address is kept";
}

TEST_F(ServerSetupNetwork, ACertificateOfAnothersIsLeftAloneAndAClientIsToldANameItHolds)
{
    // The server starts with a certificate the helper did not make.
    OwnCluster cluster({}, OwnCluster::Certificate::Others);
    // The file's path is taken from the running server, since it differs between Debian's
    // certificate and the one the test made.
    const QString certificate = cluster.setting("ssl_cert_file");
    const FileState before = stateOf(certificate);
    const Outcome printed = helper(cluster, {"--listen", "127.0.0.5/8", "--print"});
    ASSERT_EQ(printed.exitCode, 0) << printed.all().toStdString();
    // The run leaves that certificate untouched, says so, and warns that it does not name the new
    // address.
    EXPECT_EQ(stateOf(certificate), before);
    EXPECT_TRUE(printed.err.contains("was not made by kavenor-server-setup and is left alone"))
        << printed.err.toStdString();
    EXPECT_TRUE(printed.err.contains("does not name 127.0.0.5")) << printed.err.toStdString();
    // The client is given a server name the certificate does name, so a checking client can still
    // verify it.
    const QString server = DecodeKeyFile(printed.out.toUtf8()).values.value("SQLConnection");
    EXPECT_TRUE(ReadCertificateNames(before.bytes).names(server)) << server.toStdString();
}

// A run that fails after it changed the server's settings takes back all it changed: the
// settings, the lines, the certificate it made, the superuser's password; and a server whose
// restart failed runs again.
TEST_F(ServerSetupNetwork, AListenRunThatFailsLeavesTheServerAsItWas)
{
    // A named way to make a run fail after it began changing the server, and the text its error
    // must contain.
    struct Case {
        const char* what;
        std::function<void(OwnCluster&)> spoil;
        const char* says;
    };
    // A line with a /33 prefix, written after the server started, is not read until the helper
    // makes the server read its lines.
    std::vector<Case> cases = {
        {"a line the server cannot read, written after its start",
         [](OwnCluster& cluster) {
             cluster.asOwner([&] {
                 QFile rules(cluster.hbaFile);
                 rules.open(QIODevice::Append);
                 rules.write("host all all 10.0.0.0/33 md5\n");
             });
         },
         "has lines it cannot read"},
    };
    // Only as root does the helper restart the server itself. A key readable by others, with TLS
    // still off, lets the current start succeed, while the helper's restart with TLS on then
    // fails.
    if (RunningAsRoot())
        cases.push_back({"a key the server refuses at start",
                         [](OwnCluster& cluster) {
                             cluster.giveOthersCertificate(0644, false);
                             cluster.restart();
                         },
                         "pg_ctlcluster"});
    // Each case gets a fresh cluster and is reported under its name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnCluster cluster({}, OwnCluster::Certificate::None);
        // A known superuser password, whose verifier must be back once the run is taken back.
        cluster.exec("ALTER ROLE " + SqlIdentifier(cluster.superuser) + " PASSWORD 'Tr4v!nek'");
        c.spoil(cluster);
        const QString verifier =
            "SELECT rolpassword FROM pg_authid WHERE rolname = " + SqlLiteral(cluster.superuser);
        const QStringList superuserBefore = cluster.rows(verifier);
        const FileState hba = stateOf(cluster.hbaFile);
        const FileState settings = stateOf(cluster.autoConf());
        // The data folder's file names, so that a certificate or key the run made and then took
        // back shows as left behind.
        const QStringList dataBefore = QDir(cluster.data).entryList(QDir::Files, QDir::Name);

        // The run must fail with code 1, say what went wrong and that its changes were taken back,
        // and never that anything was left as the run made it.
        const Outcome failed = helper(cluster, {"--listen", "127.0.0.5/8"});
        EXPECT_EQ(failed.exitCode, 1) << failed.all().toStdString();
        EXPECT_TRUE(failed.err.contains(c.says)) << failed.err.toStdString();
        EXPECT_TRUE(failed.err.contains("taken back")) << failed.err.toStdString();
        EXPECT_FALSE(failed.err.contains("left as this run made it")) << failed.err.toStdString();
        EXPECT_EQ(stateOf(cluster.hbaFile), hba);
        EXPECT_EQ(stateOf(cluster.autoConf()), settings);
        EXPECT_EQ(QDir(cluster.data).entryList(QDir::Files, QDir::Name), dataBefore);
        // The server answers again, with the superuser's old verifier.
        EXPECT_EQ(cluster.rows(verifier), superuserBefore) << "the server runs, with the password it had";
        // No role starting with "kavenor", no database and no user's file are left behind.
        EXPECT_EQ(cluster.rows("SELECT count(*) FROM pg_roles WHERE rolname LIKE 'kavenor%'"),
                  QStringList{"0"});
        EXPECT_EQ(cluster.rows("SELECT count(*) FROM pg_database WHERE datname = 'Kavenor'"),
                  QStringList{"0"});
        EXPECT_FALSE(QFile::exists(config.filePath("kavenor.conf")));
    }
}

// Two runs at once: the second waits for the first, then finds its work done.
TEST_F(ServerSetupNetwork, TwoRunsAtOnceGoOneAfterTheOther)
{
    OwnCluster cluster({}, OwnCluster::Certificate::None);
    // The test takes the lock on the cluster's configuration file first, so both runs must wait.
    FileLock held = FileLock::take(cluster.configFile, [] {});
    ASSERT_TRUE(held.held());
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < 2; ++i) {
        auto run = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KAVENOR_CONFIG_DIR", config.path());
        env.remove("PGPASSWORD");
        run->setProcessEnvironment(env);
        run->setProcessChannelMode(QProcess::MergedChannels);
        // The same arguments runHelper would add, built by hand because the runs are started in
        // parallel.
        QStringList arguments = {"--listen",     "127.0.0.5/8", "--port", QString::number(cluster.port),
                                 "--socket-dir", cluster.dir,   "--user", self.name};
        if (!RunningAsRoot())
            arguments << "--superuser" << cluster.superuser;
        run->start(helperPath(), arguments);
        runs.push_back(std::move(run));
    }
    std::vector<QByteArray> output(2);
    // Output is read until a run says it waits, ends, or is silent for a minute. A run still going
    // at that point is the one that waited.
    for (size_t i = 0; i < runs.size(); ++i) {
        while (!output[i].contains("waiting for it to end") && runs[i]->state() != QProcess::NotRunning &&
               runs[i]->waitForReadyRead(60000))
            output[i] += runs[i]->readAll();
        EXPECT_TRUE(output[i].contains("waiting for it to end")) << output[i].toStdString();
        EXPECT_EQ(runs[i]->state(), QProcess::Running) << "a run went on while another held the lock";
    }
    // Replacing the held lock with an empty one lets the waiting runs go on.
    held = FileLock();
    for (size_t i = 0; i < runs.size(); ++i) {
        ASSERT_TRUE(runs[i]->waitForFinished(120000));
        output[i] += runs[i]->readAll();
        EXPECT_EQ(runs[i]->exitCode(), 0) << output[i].toStdString();
    }
    // Exactly one of the two runs created the role; the other found it there.
    EXPECT_NE(output[0].contains("role kavenor created"), output[1].contains("role kavenor created"));
    // At least one run reports work it found already done as kept.
    EXPECT_TRUE(output[0].contains("kept") || output[1].contains("kept"));
    cluster.restartUnlessTheHelperDid();
    // Only one copy of the network's line ends up in the file.
    EXPECT_EQ(stateOf(cluster.hbaFile).bytes.count("hostssl Kavenor +kavenor_operators 127.0.0.0/8"), 1);
    EXPECT_EQ(ssl(cluster, "127.0.0.5", "kavenor", password(), "Kavenor", "require"), "t");
}

// --close takes away exactly what --listen added for that network, and nothing of another's.
TEST_F(ServerSetupNetwork, CloseTakesBackWhatListenAdded)
{
    OwnCluster cluster({}, OwnCluster::Certificate::None);
    // The authentication file together with the listen addresses the running server uses.
    const auto state = [&] {
        return std::pair{stateOf(cluster.hbaFile), cluster.setting("listen_addresses")};
    };
    // Every run must succeed, and the server is restarted when the helper did not do it, so the
    // setting read next is the one in force.
    const auto run = [&](const QStringList& arguments) {
        const Outcome outcome = helper(cluster, arguments);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.all().toStdString();
        cluster.restartUnlessTheHelperDid();
        return outcome.out;
    };
    const auto before = state();
    run({"--listen", "127.0.0.5/8"});
    // A second address of the same network, and a network of its own inside it.
    run({"--listen", "127.0.0.6/8"});
    const auto one = state();
    EXPECT_NE(one, before);
    run({"--listen", "127.1.0.7/16"});
    EXPECT_EQ(cluster.setting("listen_addresses"), "127.0.0.1,127.0.0.5,127.0.0.6,127.1.0.7");
    const FileState certificate = stateOf(cluster.data + "/server.crt");

    // Closing the inner network restores the state after the two /8 runs, keeps the certificate,
    // and leaves the /8 login working.
    run({"--close", "127.1.0.7/16"});
    EXPECT_EQ(state(), one);
    EXPECT_EQ(stateOf(cluster.data + "/server.crt"), certificate) << "the certificate stays";
    EXPECT_EQ(ssl(cluster, "127.0.0.5", "kavenor", password(), "Kavenor", "require"), "t");
    // Closing the /8 removes both addresses noted for it and gives back the state from before any
    // run.
    run({"--close", "127.0.0.5/8"});
    EXPECT_EQ(state(), before);
    // A third close finds nothing of that network and says so.
    EXPECT_TRUE(run({"--close", "127.0.0.5/8"}).contains("nothing to close"));
}

} // namespace
