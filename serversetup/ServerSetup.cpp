#include "serversetup/ServerSetup.h"

#include "data/Bootstrap.h"
#include "data/ConfigStore.h"
#include "data/PgConnection.h"
#include "platform/KeyFile.h"
#include "serversetup/Certificate.h"
#include "serversetup/HbaFile.h"
#include "serversetup/Identity.h"
#include "serversetup/Secrets.h"
#include "serversetup/ServerFiles.h"
#include "serversetup/SetupOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLocalSocket>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString Role = QStringLiteral("kavenor");
const QString ProgramExecutable = QStringLiteral("kavenor");

// A step that cannot be done; the text says why and what to do.
class SetupFailure : public std::runtime_error {
public:
    explicit SetupFailure(const QString& text) : std::runtime_error(text.toStdString()) {}
};

QString shellQuoted(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=@%+-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The entries of a setting that lists several, such as listen_addresses.
QStringList listEntries(const QString& value)
{
    QStringList entries;
    for (const QString& entry : value.split(QLatin1Char(','))) {
        if (!entry.trimmed().isEmpty())
            entries << entry.trimmed();
    }
    return entries;
}

bool isTrue(const PgValue& value)
{
    return value == QLatin1String("t");
}

// A file of the server's, read with its owner's rights (the server's system user may be the
// only one who can). Throws std::runtime_error.
QByteArray readAsOwner(const QString& path)
{
    std::optional<ActingAs> as;
    if (const auto owner = OwnerOf(path))
        as.emplace(*owner);
    return ReadWholeFile(path);
}

QString defaultUser()
{
    if (RunningAsRoot()) {
        QString sudoUser = qEnvironmentVariable("SUDO_USER");
        if (!sudoUser.isEmpty())
            return sudoUser;
    }
    const auto caller = LookUpUser(::getuid());
    return caller ? caller->name : QString();
}

// While it lives, the program's configuration folders are user's: the program finds them
// through HOME and the XDG folders of whoever runs it. KAVENOR_CONFIG_DIR, when set, names the
// folder for both, as it does for the program. libpq reads HOME as well, so it is put back.
class ConfigurationHome {
public:
    explicit ConfigurationHome(const SystemUser& user)
        : m_home(qgetenv("HOME")), m_hadHome(qEnvironmentVariableIsSet("HOME")),
          m_configHome(qgetenv("XDG_CONFIG_HOME")),
          m_hadConfigHome(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        if (!qEnvironmentVariableIsEmpty("KAVENOR_CONFIG_DIR"))
            return;
        qputenv("HOME", QFile::encodeName(user.home));
        if (user.uid != ::getuid())
            qunsetenv("XDG_CONFIG_HOME");
    }
    ~ConfigurationHome()
    {
        restore("HOME", m_home, m_hadHome);
        restore("XDG_CONFIG_HOME", m_configHome, m_hadConfigHome);
    }
    ConfigurationHome(const ConfigurationHome&) = delete;
    ConfigurationHome& operator=(const ConfigurationHome&) = delete;

private:
    static void restore(const char* name, const QByteArray& value, bool wasSet)
    {
        if (wasSet)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    QByteArray m_home;
    bool m_hadHome;
    QByteArray m_configHome;
    bool m_hadConfigHome;
};

// The cluster's version and name when Debian's postgresql-common manages it (its configuration
// under /etc/postgresql, or under PG_CLUSTER_CONF_ROOT as pg_ctlcluster reads it) and
// pg_ctlcluster is there; empty otherwise.
QStringList debianCluster(const QString& configFile)
{
    QString root = qEnvironmentVariable("PG_CLUSTER_CONF_ROOT", QStringLiteral("/etc/postgresql"));
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    const QRegularExpression form(QLatin1Char('^') + QRegularExpression::escape(root) +
                                  QStringLiteral("/([^/]+)/([^/]+)/postgresql\\.conf$"));
    const QRegularExpressionMatch match = form.match(configFile);
    if (!match.hasMatch() || QStandardPaths::findExecutable(QStringLiteral("pg_ctlcluster")).isEmpty())
        return {};
    return {match.captured(1), match.captured(2)};
}

void runPgCtlCluster(const QStringList& cluster, const QString& action)
{
    const QStringList arguments = cluster + QStringList{action};
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStandardPaths::findExecutable(QStringLiteral("pg_ctlcluster")), arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw SetupFailure(
            QStringLiteral("pg_ctlcluster %1 failed:\n%2")
                .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()).trimmed()));
}

// What a run has changed so far, each change with the way to take it back and the words for
// doing it by hand. A run that fails takes its changes back, last first: the files first (they
// need no server), then, with the server running again, what lives in the server.
class Journal {
public:
    enum class Needs { Files, Server };
    void add(const QString& what, Needs needs, std::function<void()> undo, const QString& byHand)
    {
        m_changes.push_back({what, needs, std::move(undo), byHand});
    }
    bool empty() const { return m_changes.empty(); }
    void clear() { m_changes.clear(); }

    // Takes every change back; serverUp makes sure the server runs again and reads its files.
    // Returns the changes that could not be taken back, each with the words for doing it by hand.
    QStringList takeBack(const std::function<void()>& serverUp, QStringList* takenBack)
    {
        QStringList left;
        const auto undo = [&](Needs needs) {
            for (auto change = m_changes.rbegin(); change != m_changes.rend(); ++change) {
                if (change->needs != needs)
                    continue;
                try {
                    change->undo();
                    *takenBack << change->what;
                } catch (const std::exception& e) {
                    left << QStringLiteral("%1 (%2); to take it back: %3")
                                .arg(change->what, QString::fromUtf8(e.what()), change->byHand);
                }
            }
        };
        undo(Needs::Files);
        bool serverRuns = true;
        try {
            serverUp();
        } catch (const std::exception& e) {
            serverRuns = false;
            left << QStringLiteral("the server does not run again: %1").arg(QString::fromUtf8(e.what()));
        }
        if (serverRuns) {
            undo(Needs::Server);
        } else {
            for (auto change = m_changes.rbegin(); change != m_changes.rend(); ++change) {
                if (change->needs == Needs::Server)
                    left << QStringLiteral("%1; to take it back: %2").arg(change->what, change->byHand);
            }
        }
        m_changes.clear();
        return left;
    }

private:
    struct Change {
        QString what;
        Needs needs;
        std::function<void()> undo;
        QString byHand;
    };
    std::vector<Change> m_changes;
};

// The role attributes that decide what a role may do, as ALTER ROLE takes them.
struct RoleAttributes {
    bool super = false, createRole = false, createDb = false, replication = false, bypassRls = false,
         login = false;
    static QString columns()
    {
        return QStringLiteral(
            "rolsuper, rolcreaterole, rolcreatedb, rolreplication, rolbypassrls, rolcanlogin");
    }
    static RoleAttributes of(const PgRow& row, size_t first)
    {
        const auto flag = [&](size_t i) {
            return row[first + i] == QLatin1String("t");
        };
        return {flag(0), flag(1), flag(2), flag(3), flag(4), flag(5)};
    }
    QString clause() const
    {
        const auto word = [](bool on, const char* name) {
            return QLatin1Char(' ') + (on ? QString() : QStringLiteral("NO")) + QLatin1String(name);
        };
        return word(super, "SUPERUSER") + word(createRole, "CREATEROLE") + word(createDb, "CREATEDB") +
               word(replication, "REPLICATION") + word(bypassRls, "BYPASSRLS") + word(login, "LOGIN");
    }
    bool operator==(const RoleAttributes&) const = default;
};

class ServerSetup {
public:
    explicit ServerSetup(SetupOptions options)
        : m_options(std::move(options)), m_out(stdout), m_err(stderr),
          m_notes(m_options.print ? m_err : m_out)
    {
    }
    void run();
    // After a failure: takes back what the run changed and says what it could not.
    void takeBack();

private:
    void note(const QString& text) { m_notes << "kavenor-server-setup: " << text << Qt::endl; }
    QString passwordInConfiguration();
    void connectAsSuperuser(PgConnection& connection, const QString& database);
    QString loginHint(const PgConnection& connection) const;
    PgConnection& server();
    void lockRun();
    void lockConfigurationFolder(bool mayMakeIt);
    QStringList rolesAbove(const QString& role);
    void ensureOperatorsRole();
    void ensureRole();
    void ensureDatabase();
    void handOverDatabase(bool ownerChanged);
    QString configurationFileToWrite();
    void writeConfiguration();
    void renewPassword();
    void printValues();
    QString serverNameForClients();
    void openToNetwork();
    void closeNetwork();
    QString setting(const QString& name);
    QStringList pendingListenAddresses();
    void setListenAddresses(const QStringList& addresses);
    void keepFileForTakingBack(const QString& path, const QString& what);
    QString certificateFor(const QStringList& listening, const QString& newAddress);
    void makeHelperCertificate(const QString& certificate, const QString& key,
                               const QList<QHostAddress>& addresses, bool replacing);
    void admitNetwork(const QString& network, const QString& addedAddress);
    void rewriteHba(const QByteArray& contents);
    void reloadSettings();
    void restartServer();
    void serverUp();

    SetupOptions m_options;
    QTextStream m_out;
    QTextStream m_err;
    QTextStream& m_notes;
    SystemUser m_desktop;
    std::optional<SystemUser> m_postgresUser;
    QString m_configuredPassword;
    QString m_configurationFile;
    QString m_password;
    bool m_renewPassword = false;
    PgConnection m_server;
    FileLock m_clusterLock;
    FileLock m_configurationLock;
    Journal m_journal;
    QString m_configFile;
    QString m_hbaFile;
    QByteArray m_hba;
    bool m_restarted = false;
};

void ServerSetup::run()
{
    if (m_options.listen && !m_options.listen->address.isLoopback() &&
        !QNetworkInterface::allAddresses().contains(m_options.listen->address))
        throw SetupFailure(
            QStringLiteral("%1 is not an address of this computer (--listen names the server's own address)")
                .arg(m_options.listen->addressText));
    const auto desktop = LookUpUser(m_options.user);
    if (!desktop)
        throw SetupFailure(
            QStringLiteral("there is no user %1 on this computer (--user)").arg(m_options.user));
    m_desktop = *desktop;
    if (!RunningAsRoot() && m_desktop.uid != ::geteuid())
        throw SetupFailure(
            QStringLiteral("only root may work on the configuration file of another user (%1); "
                           "run it with sudo")
                .arg(m_desktop.name));
    if (RunningAsRoot()) {
        m_postgresUser = LookUpUser(QStringLiteral("postgres"));
        if (!m_postgresUser)
            throw SetupFailure(
                QStringLiteral("there is no system user postgres, as whom root logs in to the "
                               "server; is PostgreSQL installed (Debian package postgresql)?"));
    }
    SetExecutableName(ProgramExecutable);

    connectAsSuperuser(m_server, QStringLiteral("postgres"));
    const PgResultSet who =
        m_server.exec(QStringLiteral("SELECT current_setting('server_version_num')::integer, rolsuper FROM "
                                     "pg_roles WHERE rolname = current_user"));
    if (who.rows.empty() || !isTrue(who.rows[0][1]))
        throw SetupFailure(QStringLiteral("%1 is not a superuser of the server; name one with --superuser")
                               .arg(m_options.superuser));
    if (who.rows[0][0].value_or(QString()).toInt() < 150000)
        throw SetupFailure(
            QStringLiteral("the server is older than PostgreSQL 15, which Kavenor's database needs"));

    lockRun();
    if (m_options.close) {
        closeNetwork();
        m_journal.clear();
        return;
    }
    // --new-password writes the user's file even with --print: the old password stops working
    // everywhere, this computer included.
    const bool writesConfiguration = !m_options.print || m_options.newPassword;
    lockConfigurationFolder(writesConfiguration);
    m_configuredPassword = passwordInConfiguration();
    if (writesConfiguration) {
        // Before anything changes: a file that cannot be written stops the run here.
        const ConfigurationHome home(m_desktop);
        const ActingAs as(m_desktop);
        configurationFileToWrite();
    }

    ensureOperatorsRole();
    ensureRole();
    ensureDatabase();
    if (m_renewPassword)
        renewPassword();
    else if (writesConfiguration)
        writeConfiguration();
    if (m_options.listen)
        openToNetwork();
    if (m_options.print)
        printValues();
    m_journal.clear();
}

void ServerSetup::takeBack()
{
    if (m_journal.empty())
        return;
    QStringList takenBack;
    const QStringList left = m_journal.takeBack([this] { serverUp(); }, &takenBack);
    if (!takenBack.isEmpty())
        m_err << "kavenor-server-setup: taken back, as before this run: "
              << takenBack.join(QStringLiteral("; ")) << Qt::endl;
    for (const QString& change : left)
        m_err << "kavenor-server-setup: left as this run made it: " << change << Qt::endl;
}

// The password of the role as the desktop user's configuration file has it (the first of the
// program's folders that holds the file); empty when the file names another login.
QString ServerSetup::passwordInConfiguration()
{
    const ConfigurationHome home(m_desktop);
    const ActingAs as(m_desktop);
    const QString fileName = TitleFromExecutableName(ProgramExecutable) + QStringLiteral(".conf");
    for (const QString& folder : ConfigurationCandidates()) {
        const QString path = QDir(folder).filePath(fileName);
        if (!QFileInfo::exists(path))
            continue;
        m_configurationFile = path;
        const KeyValues values = KeyFile(path).read();
        return values.value(QStringLiteral("SQLUserName")) == Role
                   ? values.value(QStringLiteral("SQLPassword"))
                   : QString();
    }
    return {};
}

void ServerSetup::connectAsSuperuser(PgConnection& connection, const QString& database)
{
    connection.setServer(m_options.socketDir);
    connection.setPort(m_options.port);
    connection.setUserName(m_options.superuser);
    // A server that asks for a password on its socket gets the one libpq's variable names.
    connection.setPassword(qEnvironmentVariable("PGPASSWORD"));
    connection.setDatabase(database);
    try {
        std::optional<ActingAs> as;
        if (m_postgresUser)
            as.emplace(*m_postgresUser);
        connection.open();
    } catch (const PgError& e) {
        throw SetupFailure(
            QStringLiteral(
                "cannot log in to the PostgreSQL server of this computer (socket folder %1, port %2) as "
                "%3%4:\n%5\n%6")
                .arg(m_options.socketDir)
                .arg(m_options.port)
                .arg(m_options.superuser,
                     m_postgresUser ? QStringLiteral(" (as the system user postgres)") : QString(),
                     e.message(), loginHint(connection)));
    }
}

// What to do about a login that failed, by what failed: no server on the socket, a password
// asked for or refused, or a server that will not let this system user in as that role.
QString ServerSetup::loginHint(const PgConnection& connection) const
{
    QLocalSocket socket;
    socket.connectToServer(
        QDir(m_options.socketDir).filePath(QStringLiteral(".s.PGSQL.%1").arg(m_options.port)));
    if (!socket.waitForConnected(5000))
        return QStringLiteral("Is the server running, and are --port and --socket-dir right?");
    socket.abort();
    const PgOpenFailure& failure = connection.lastOpenFailure();
    if (failure.needsPassword)
        return QStringLiteral("The server asks for the password of %1: put it in PGPASSWORD.")
            .arg(m_options.superuser);
    if (failure.usedPassword)
        return QStringLiteral("The server runs, but refused the password of %1 (PGPASSWORD or ~/.pgpass).")
            .arg(m_options.superuser);
    const QString systemUser =
        m_postgresUser ? m_postgresUser->name : LookUpUser(::geteuid()).value_or(SystemUser{}).name;
    return QStringLiteral(
               "The server runs, but does not let the system user %1 in as %2: on the local socket a "
               "system user logs in as the role of its own name (peer authentication) unless the "
               "server's pg_ident.conf maps it to another, and %2 may not be a role of the server. %3")
        .arg(systemUser, m_options.superuser,
             m_postgresUser
                 ? QStringLiteral("Leave --superuser out to log in as postgres.")
                 : QStringLiteral("Run it as root (sudo), or name a superuser with --superuser and its "
                                  "password in PGPASSWORD."));
}

// The superuser session, opened again when a restart has ended it.
PgConnection& ServerSetup::server()
{
    if (!m_server.isOpen())
        connectAsSuperuser(m_server, QStringLiteral("postgres"));
    return m_server;
}

// One run at a time on a server: the lock is a file lock on the server's configuration file,
// which outlives the sessions a restart ends. A second run waits, then opens its session anew
// (the first may have restarted the server) and finds done what the first did. Whoever may not
// open that file (an ordinary user on a server of another's) holds the server's own advisory
// lock instead, for the life of the session.
void ServerSetup::lockRun()
{
    m_configFile = setting(QStringLiteral("config_file"));
    const QString& configFile = m_configFile;
    const auto waiting = [&] {
        note(QStringLiteral(
            "another run of kavenor-server-setup works on this server; waiting for it to end"));
    };
    {
        std::optional<ActingAs> as;
        if (const auto owner = OwnerOf(configFile))
            as.emplace(*owner);
        m_clusterLock = FileLock::take(configFile, waiting);
    }
    if (m_clusterLock.held()) {
        m_server.close();
        server();
        return;
    }
    const QString key = QStringLiteral("hashtextextended('kavenor-server-setup', 0)");
    if (!isTrue(m_server.exec(QStringLiteral("SELECT pg_try_advisory_lock(%1)").arg(key)).rows[0][0])) {
        waiting();
        m_server.exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(key));
    }
}

// One run at a time on a user's configuration too: the lock is on the folder of the file, the
// first of the program's folders that there is (or, when the run writes, that can be made).
void ServerSetup::lockConfigurationFolder(bool mayMakeIt)
{
    const ConfigurationHome home(m_desktop);
    const ActingAs as(m_desktop);
    for (const QString& folder : ConfigurationCandidates()) {
        if (!QFileInfo(folder).isDir() && !(mayMakeIt && KeyFile::makeFolder(folder)))
            continue;
        m_configurationLock = FileLock::take(folder, [&] {
            note(QStringLiteral("another run of kavenor-server-setup writes in %1; waiting for it to end")
                     .arg(folder));
        });
        if (m_configurationLock.held())
            return;
    }
}

// The roles with the rights of a superuser or of creating roles that role is a member of,
// however indirectly: membership would give those rights through SET ROLE.
QStringList ServerSetup::rolesAbove(const QString& role)
{
    const PgResultSet above = m_server.exec(
        QStringLiteral(
            "WITH RECURSIVE above(roleid) AS (SELECT roleid FROM pg_auth_members WHERE member = "
            "%1::regrole UNION SELECT m.roleid FROM pg_auth_members m JOIN above a ON m.member = "
            "a.roleid) SELECT rolname FROM pg_roles WHERE oid IN (SELECT roleid FROM above) AND (rolsuper OR "
            "rolcreaterole) ORDER BY rolname")
            .arg(SqlLiteral(role)));
    QStringList names;
    for (const PgRow& row : above.rows)
        names << row[0].value_or(QString());
    return names;
}

// The group role that the server's hba_file lines name: no login, no rights of its own. The
// program's logins are its members, so that lines naming it cover every one of them.
void ServerSetup::ensureOperatorsRole()
{
    const QString role = QLatin1String(OperatorsRole);
    const QString name = SqlIdentifier(role);
    const RoleAttributes wanted{};
    const PgResultSet found = m_server.exec(QStringLiteral("SELECT %1 FROM pg_roles WHERE rolname = %2")
                                                .arg(RoleAttributes::columns(), SqlLiteral(role)));
    if (found.rows.empty()) {
        m_server.execute(QStringLiteral("CREATE ROLE ") + name + wanted.clause());
        m_journal.add(
            QStringLiteral("the group role %1 created").arg(role), Journal::Needs::Server,
            [this, name] { server().execute(QStringLiteral("DROP ROLE ") + name); },
            QStringLiteral("DROP ROLE %1").arg(name));
        note(QStringLiteral(
                 "group role %1 created: no login and no rights of its own; Kavenor's logins are its "
                 "members, and the server's hba_file lines name it")
                 .arg(role));
        return;
    }
    const QStringList above = rolesAbove(role);
    if (!above.isEmpty())
        throw SetupFailure(
            QStringLiteral("the role %1 is a member of %2, which lets its members act as a "
                           "superuser or create roles; revoke that (REVOKE <role> FROM %1) and run "
                           "again")
                .arg(role, above.join(QStringLiteral(", "))));
    const RoleAttributes had = RoleAttributes::of(found.rows[0], 0);
    if (had == wanted)
        return;
    m_server.execute(QStringLiteral("ALTER ROLE ") + name + wanted.clause());
    m_journal.add(
        QStringLiteral("the attributes of %1").arg(role), Journal::Needs::Server,
        [this, name, had] { server().execute(QStringLiteral("ALTER ROLE ") + name + had.clause()); },
        QStringLiteral("ALTER ROLE %1%2").arg(name, had.clause()));
    note(QStringLiteral("group role %1 made a role without login or rights of its own").arg(role));
}

void ServerSetup::ensureRole()
{
    const QString name = SqlIdentifier(Role);
    const QString operators = SqlIdentifier(QLatin1String(OperatorsRole));
    const RoleAttributes wanted{false, false, false, false, false, true};
    const PgResultSet found = m_server.exec(
        QStringLiteral("SELECT rolpassword, %1, pg_has_role(oid, %2::regrole, 'member') FROM pg_authid WHERE "
                       "rolname = %3")
            .arg(RoleAttributes::columns(), SqlLiteral(QString::fromLatin1(OperatorsRole)),
                 SqlLiteral(Role)));
    if (found.rows.empty()) {
        m_password = NewPassword();
        m_server.execute(QStringLiteral("CREATE ROLE ") + name + wanted.clause() +
                         QStringLiteral(" IN ROLE ") + operators + QStringLiteral(" PASSWORD ") +
                         SqlLiteral(m_server.encryptPassword(m_password, Role)));
        m_journal.add(
            QStringLiteral("the role kavenor created"), Journal::Needs::Server,
            [this, name] { server().execute(QStringLiteral("DROP ROLE ") + name); },
            QStringLiteral("DROP ROLE %1").arg(name));
        note(QStringLiteral(
            "role kavenor created: a login that is no superuser and may create neither roles nor "
            "databases, a member of kavenor_operators"));
        return;
    }

    const QStringList above = rolesAbove(Role);
    if (!above.isEmpty())
        throw SetupFailure(
            QStringLiteral("the role kavenor is a member of %1, which lets it act as a superuser or "
                           "create roles; revoke that (REVOKE <role> FROM kavenor) and run again")
                .arg(above.join(QStringLiteral(", "))));
    const PgValue verifier = found.rows[0][0];
    const bool keep = !m_options.newPassword && !m_configuredPassword.isEmpty() && verifier &&
                      PasswordMatchesVerifier(m_configuredPassword, *verifier, Role);
    if (!keep && !m_options.newPassword)
        throw SetupFailure(
            QStringLiteral(
                "the role kavenor exists, but its password is not in the configuration file of %1 (%2). "
                "Run again with --new-password to give it a new one; every computer that uses the old "
                "one then needs the new values (--print shows them).")
                .arg(m_desktop.name,
                     m_configurationFile.isEmpty() ? QStringLiteral("there is none") : m_configurationFile));

    const RoleAttributes had = RoleAttributes::of(found.rows[0], 1);
    if (had != wanted) {
        m_server.execute(QStringLiteral("ALTER ROLE ") + name + wanted.clause());
        m_journal.add(
            QStringLiteral("the attributes of kavenor"), Journal::Needs::Server,
            [this, name, had] { server().execute(QStringLiteral("ALTER ROLE ") + name + had.clause()); },
            QStringLiteral("ALTER ROLE %1%2").arg(name, had.clause()));
        note(QStringLiteral("role kavenor made an ordinary login: no superuser, may create neither roles nor "
                            "databases"));
    }
    if (!isTrue(found.rows[0][7])) {
        m_server.execute(QStringLiteral("GRANT %1 TO %2").arg(operators, name));
        m_journal.add(
            QStringLiteral("kavenor made a member of kavenor_operators"), Journal::Needs::Server,
            [this, operators, name] {
                server().execute(QStringLiteral("REVOKE %1 FROM %2").arg(operators, name));
            },
            QStringLiteral("REVOKE %1 FROM %2").arg(operators, name));
        note(QStringLiteral("role kavenor made a member of kavenor_operators"));
    }
    if (keep) {
        m_password = m_configuredPassword;
        note(QStringLiteral("role kavenor kept, with its password"));
        return;
    }
    m_renewPassword = true;
}

// The new password and the user's configuration file change together: the password is set in
// a transaction that commits only once the file holds it, so that a file that cannot be
// written leaves the old password working on every computer.
void ServerSetup::renewPassword()
{
    const PgResultSet old = m_server.exec(
        QStringLiteral("SELECT rolpassword FROM pg_authid WHERE rolname = %1").arg(SqlLiteral(Role)));
    const PgValue verifier = old.rows.empty() ? PgValue() : old.rows[0][0];
    m_password = NewPassword();
    m_server.transaction([&] {
        m_server.execute(QStringLiteral("ALTER ROLE ") + SqlIdentifier(Role) + QStringLiteral(" PASSWORD ") +
                         SqlLiteral(m_server.encryptPassword(m_password, Role)));
        writeConfiguration();
    });
    // A verifier given as the password is kept as it is, so the old password comes back whole.
    const QString restore = QStringLiteral("ALTER ROLE ") + SqlIdentifier(Role) +
                            QStringLiteral(" PASSWORD ") +
                            (verifier ? SqlLiteral(*verifier) : QStringLiteral("NULL"));
    m_journal.add(
        QStringLiteral("the new password of kavenor"), Journal::Needs::Server,
        [this, restore] { server().execute(restore); },
        QStringLiteral("kavenor-server-setup --new-password, and the new values on every computer"));
    note(QStringLiteral("role kavenor has a new password"));
}

void ServerSetup::ensureDatabase()
{
    const PgResultSet found = m_server.exec(
        QStringLiteral(
            "SELECT pg_get_userbyid(datdba), datlocprovider = 'c' AND datcollate IN ('C', 'POSIX') "
            "FROM pg_database WHERE datname = ") +
        SqlLiteral(ProgramDatabaseName));
    const QString database = SqlIdentifier(ProgramDatabaseName);
    if (found.rows.empty()) {
        // The ICU root collation whatever the cluster's default: under a byte order, names such as
        // "Élise" sort after the "zzz" bound of the program's lists and drop out of them.
        m_server.execute(QStringLiteral("CREATE DATABASE %1 OWNER %2 TEMPLATE template0 ENCODING 'UTF8' "
                                        "LOCALE_PROVIDER icu ICU_LOCALE 'und' LOCALE 'C.UTF-8'")
                             .arg(database, SqlIdentifier(Role)));
        m_journal.add(
            QStringLiteral("the database Kavenor created"), Journal::Needs::Server,
            [this, database] {
                server().execute(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(database));
            },
            QStringLiteral("DROP DATABASE %1").arg(database));
        note(QStringLiteral("database Kavenor created, owned by kavenor, with the ICU root collation"));
        return;
    }
    const QString owner = found.rows[0][0].value_or(QString());
    if (owner != Role) {
        m_server.execute(QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(database, SqlIdentifier(Role)));
        const QString back =
            QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(database, SqlIdentifier(owner));
        m_journal.add(
            QStringLiteral("the database Kavenor handed to kavenor"), Journal::Needs::Server,
            [this, back] { server().execute(back); }, back);
    }
    handOverDatabase(owner != Role);
    if (isTrue(found.rows[0][1]))
        note(QStringLiteral("note: the database Kavenor sorts text in byte order, so names such as \"Élise\" "
                            "sort after \"zzz\" and drop out of the program's lists"));
}

// Every table, view and sequence of the database becomes the role's, and so does the schema
// public when a role other than the database's owner holds it; sequences that belong to a
// table's column go with their table.
void ServerSetup::handOverDatabase(bool ownerChanged)
{
    PgConnection database;
    connectAsSuperuser(database, ProgramDatabaseName);
    const QString role = SqlIdentifier(Role);
    QStringList back;
    int handed = 0;
    database.transaction([&] {
        const PgResultSet schema = database.exec(
            QStringLiteral("SELECT pg_get_userbyid(nspowner) FROM pg_namespace WHERE nspname = 'public'"));
        if (!schema.rows.empty() && schema.rows[0][0] != Role &&
            schema.rows[0][0] != QLatin1String("pg_database_owner")) {
            database.execute(QStringLiteral("ALTER SCHEMA public OWNER TO ") + role);
            back << QStringLiteral("ALTER SCHEMA public OWNER TO ") + SqlIdentifier(*schema.rows[0][0]);
        }
        const PgResultSet relations = database.exec(
            QStringLiteral(
                "SELECT CASE c.relkind WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW' "
                "WHEN 'f' THEN 'FOREIGN TABLE' WHEN 'S' THEN 'SEQUENCE' ELSE 'TABLE' END, "
                "n.nspname, c.relname, pg_get_userbyid(c.relowner) FROM pg_class c JOIN pg_namespace n "
                "ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f', 'S') AND "
                "n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%' AND c.relowner <> "
                "%1::regrole AND NOT (c.relkind = 'S' AND EXISTS (SELECT 1 FROM pg_depend d "
                "WHERE d.classid = 'pg_class'::regclass AND d.objid = c.oid AND d.deptype IN "
                "('a', 'i'))) ORDER BY c.relkind = 'S', n.nspname, c.relname")
                .arg(SqlLiteral(Role)));
        for (const PgRow& row : relations.rows) {
            const QString object =
                QStringLiteral("%1 %2.%3").arg(*row[0], SqlIdentifier(*row[1]), SqlIdentifier(*row[2]));
            database.execute(QStringLiteral("ALTER %1 OWNER TO %2").arg(object, role));
            back << QStringLiteral("ALTER %1 OWNER TO %2").arg(object, SqlIdentifier(*row[3]));
            if (row[0] != QLatin1String("SEQUENCE"))
                ++handed;
        }
    });
    note(ownerChanged || !back.isEmpty()
             ? QStringLiteral("database Kavenor handed to kavenor, with its %1 tables and views").arg(handed)
             : QStringLiteral("database Kavenor kept: kavenor owns it and everything in it"));
    if (back.isEmpty())
        return;
    m_journal.add(
        QStringLiteral("the tables, views and sequences of Kavenor handed to kavenor"),
        Journal::Needs::Server,
        [this, back] {
            PgConnection again;
            connectAsSuperuser(again, ProgramDatabaseName);
            again.transaction([&] {
                for (const QString& statement : back)
                    again.execute(statement);
            });
        },
        QStringLiteral("in the database Kavenor: ") + back.join(QStringLiteral("; ")));
}

// The user's configuration file that a run writes: in the first of the program's folders that
// there is or can be made and that the user may write in, as the program takes it (the file is
// replaced whole, so the folder decides). Nothing is written, so a run refused later leaves no
// file behind. Called as the user.
QString ServerSetup::configurationFileToWrite()
{
    const QString fileName = TitleFromExecutableName(ProgramExecutable) + QStringLiteral(".conf");
    const auto may = [](const QString& path, int how) {
        return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), how, AT_EACCESS) == 0;
    };
    for (const QString& folder : ConfigurationCandidates()) {
        if (!KeyFile::makeFolder(folder) || !may(folder, W_OK | X_OK))
            continue;
        QString file = QDir(folder).filePath(fileName);
        if (!QFileInfo::exists(file) || may(file, R_OK))
            return file;
    }
    throw SetupFailure(QStringLiteral("cannot write the configuration file of %1 in any of %2")
                           .arg(m_desktop.name, ConfigurationCandidates().join(QStringLiteral(", "))));
}

// The five values into the user's file, through the program's own store; a failed run puts the
// file back as it was (or removes it, when there was none).
void ServerSetup::writeConfiguration()
{
    const ConfigurationHome home(m_desktop);
    const ActingAs as(m_desktop);
    const QString file = configurationFileToWrite();
    std::optional<QByteArray> had;
    if (QFileInfo::exists(file)) {
        try {
            had = ReadWholeFile(file);
        } catch (const std::runtime_error& e) {
            throw SetupFailure(QString::fromUtf8(e.what()));
        }
    }
    const SystemUser user = m_desktop;
    m_journal.add(
        QStringLiteral("the login in %1").arg(file), Journal::Needs::Files,
        [file, had, user] {
            const ActingAs as(user);
            if (had)
                ReplaceFile(file, *had, S_IRUSR | S_IWUSR);
            else if (QFileInfo::exists(file) && !QFile::remove(file))
                throw std::runtime_error(QStringLiteral("cannot remove %1").arg(file).toStdString());
        },
        had ? QStringLiteral("put back the login %1 had").arg(file) : QStringLiteral("remove %1").arg(file));
    ProbeConfigurationStore();
    if (ConfigurationInMemory())
        throw SetupFailure(QStringLiteral("cannot write the configuration file of %1 in any of %2")
                               .arg(m_desktop.name, ConfigurationCandidates().join(QStringLiteral(", "))));
    const std::pair<QString, QString> values[] = {
        {QStringLiteral("SQLConnection"), QStringLiteral("localhost")},
        {QStringLiteral("SQLPort"), QString::number(m_options.port)},
        {QStringLiteral("SQLUserName"), Role},
        {QStringLiteral("SQLPassword"), m_password},
        {QStringLiteral("SQLDatabaseName"), ProgramDatabaseName},
    };
    bool changed = false;
    try {
        for (const auto& [name, value] : values) {
            if (ReadConfigValue(name) != value) {
                WriteConfigValue(name, value);
                changed = true;
            }
        }
    } catch (const ConfigError& e) {
        throw SetupFailure(QString::fromUtf8(e.what()));
    }
    note((changed ? QStringLiteral("login written to %1 (user %2)")
                  : QStringLiteral("login in %1 (user %2) already right"))
             .arg(ConfigurationFilePath(), m_desktop.name));
}

void ServerSetup::printValues()
{
    KeyValues values;
    values.set(QStringLiteral("SQLConnection"), serverNameForClients());
    values.set(QStringLiteral("SQLPort"), QString::number(m_options.port));
    values.set(QStringLiteral("SQLUserName"), Role);
    values.set(QStringLiteral("SQLPassword"), m_password);
    values.set(QStringLiteral("SQLDatabaseName"), ProgramDatabaseName);
    m_out << QString::fromUtf8(EncodeKeyFile(values)) << Qt::flush;
}

// The server's name for the other computers: the --listen address, else the first address the
// server listens on beyond this computer, else this computer's host name; with TLS on, the
// first of these that the server's certificate names, else a name the certificate holds, so
// that a client that checks the name (verify-full) accepts it.
QString ServerSetup::serverNameForClients()
{
    QStringList candidates;
    if (m_options.listen)
        candidates << m_options.listen->addressText;
    for (const QString& address : listEntries(setting(QStringLiteral("listen_addresses")))) {
        if (address != QLatin1String("*") && address != QLatin1String("localhost") &&
            !QHostAddress(address).isLoopback() && !candidates.contains(address))
            candidates << address;
    }
    candidates << QHostInfo::localHostName();
    if (setting(QStringLiteral("ssl")) != QLatin1String("on"))
        return candidates.first();
    const QString certificate = QDir(setting(QStringLiteral("data_directory")))
                                    .absoluteFilePath(setting(QStringLiteral("ssl_cert_file")));
    CertificateNames names;
    try {
        names = ReadCertificateNames(readAsOwner(certificate));
    } catch (const std::runtime_error&) {
        return candidates.first();
    }
    for (const QString& candidate : candidates) {
        if (names.names(candidate))
            return candidate;
    }
    for (const QString& name : names.dnsNames) {
        if (name != QLatin1String("localhost") && !name.startsWith(QLatin1Char('*')))
            return name;
    }
    for (const QHostAddress& address : names.addresses) {
        if (!address.isLoopback())
            return address.toString();
    }
    return candidates.first();
}

QString ServerSetup::setting(const QString& name)
{
    return server()
        .exec(QStringLiteral("SELECT current_setting(%1)").arg(SqlLiteral(name)))
        .rows[0][0]
        .value_or(QString());
}

// What the server will listen on after its next start: the last value in its files.
QStringList ServerSetup::pendingListenAddresses()
{
    const PgResultSet pending = server().exec(QStringLiteral(
        "SELECT setting FROM pg_file_settings WHERE name = 'listen_addresses' ORDER BY seqno DESC LIMIT 1"));
    return listEntries(pending.rows.empty() ? setting(QStringLiteral("listen_addresses"))
                                            : pending.rows[0][0].value_or(QString()));
}

// Sets listen_addresses through the server's own settings file; a list that the other files
// give anyway takes the entry out of it, so that --close leaves no trace of --listen.
void ServerSetup::setListenAddresses(const QStringList& addresses)
{
    const PgResultSet others = server().exec(QStringLiteral(
        "SELECT setting FROM pg_file_settings WHERE name = 'listen_addresses' AND sourcefile <> "
        "current_setting('data_directory') || '/postgresql.auto.conf' ORDER BY seqno DESC LIMIT 1"));
    const QStringList without = listEntries(others.rows.empty() ? QStringLiteral("localhost")
                                                                : others.rows[0][0].value_or(QString()));
    if (addresses == without)
        server().execute(QStringLiteral("ALTER SYSTEM RESET listen_addresses"));
    else
        server().execute(QStringLiteral("ALTER SYSTEM SET listen_addresses = ") +
                         SqlLiteral(addresses.join(QLatin1Char(','))));
}

// Keeps the bytes of a server file (its owner reads it) so that a failed run puts them back;
// a file that was not there is removed again.
void ServerSetup::keepFileForTakingBack(const QString& path, const QString& what)
{
    const QString folder = QFileInfo(path).absolutePath();
    const auto owner = OwnerOf(QFileInfo::exists(path) ? path : folder);
    if (!owner)
        throw SetupFailure(QStringLiteral("cannot look at %1").arg(folder));
    std::optional<QByteArray> bytes;
    {
        const ActingAs as(*owner);
        if (QFileInfo::exists(path)) {
            try {
                bytes = ReadWholeFile(path);
            } catch (const std::runtime_error& e) {
                throw SetupFailure(QString::fromUtf8(e.what()) +
                                   (RunningAsRoot() ? QString() : QStringLiteral("; run it as root (sudo)")));
            }
        }
    }
    const mode_t mode = ModeOf(path, 0600);
    m_journal.add(
        what, Journal::Needs::Files,
        [path, bytes, mode, owner] {
            const ActingAs as(*owner);
            if (bytes)
                ReplaceFile(path, *bytes, mode);
            else if (QFileInfo::exists(path) && !QFile::remove(path))
                throw std::runtime_error(QStringLiteral("cannot remove %1").arg(path).toStdString());
        },
        bytes ? QStringLiteral("put back %1 as it was (the server's log shows what changed)").arg(path)
              : QStringLiteral("remove %1").arg(path));
}

void ServerSetup::openToNetwork()
{
    const ListenSpec& listen = *m_options.listen;
    const PgResultSet source = server().exec(QStringLiteral(
        "SELECT source FROM pg_settings WHERE name = 'listen_addresses' AND source = 'command line'"));
    if (!source.rows.empty())
        throw SetupFailure(
            QStringLiteral("the server is started with listen_addresses on its command line, which "
                           "the server's own settings cannot change; add %1 there")
                .arg(listen.addressText));

    const QString dataDirectory = setting(QStringLiteral("data_directory"));
    keepFileForTakingBack(QDir(dataDirectory).filePath(QStringLiteral("postgresql.auto.conf")),
                          QStringLiteral("the server's settings (ALTER SYSTEM)"));
    m_hbaFile = setting(QStringLiteral("hba_file"));
    keepFileForTakingBack(m_hbaFile, QStringLiteral("the lines of %1").arg(m_hbaFile));
    m_hba = readAsOwner(m_hbaFile);

    QStringList addresses = pendingListenAddresses();
    const bool listensAlready =
        addresses.contains(QLatin1String("*")) || addresses.contains(listen.addressText);
    if (!listensAlready) {
        if (addresses.isEmpty())
            addresses << QStringLiteral("localhost");
        addresses << listen.addressText;
    }
    const QString certificate = certificateFor(addresses, listen.addressText);
    if (setting(QStringLiteral("ssl")) != QLatin1String("on"))
        server().execute(QStringLiteral("ALTER SYSTEM SET ssl = on"));
    if (!listensAlready)
        setListenAddresses(addresses);

    admitNetwork(listen.network, listensAlready ? QString() : listen.addressText);
    reloadSettings();
    if (addresses != listEntries(setting(QStringLiteral("listen_addresses"))))
        restartServer();
    note(
        QStringLiteral("other computers of the network: run kavenor-server-setup --print here for their five "
                       "values, and see \"Server login\" in Kavenor's README for checking the certificate %1")
            .arg(certificate));
}

// --close: the lines --listen added for the network, and the listen addresses it added for it
// (kept in the comment above the lines; for lines without one, the address given) unless
// another network's lines keep them too. The certificate stays unless --new-certificate asks.
void ServerSetup::closeNetwork()
{
    const ListenSpec& closing = *m_options.close;
    m_hbaFile = setting(QStringLiteral("hba_file"));
    try {
        m_hba = readAsOwner(m_hbaFile);
    } catch (const std::runtime_error& e) {
        throw SetupFailure(QString::fromUtf8(e.what()));
    }
    const QByteArray without = HbaWithoutKavenorLines(m_hba, closing.network);
    const bool hadLines = without != m_hba;
    QStringList added = HbaAddedListenAddresses(m_hba, closing.network)
                            .value_or(hadLines ? QStringList{closing.addressText} : QStringList());
    QStringList kept;
    for (const QString& network : HbaKavenorNetworks(without)) {
        for (const QString& address : HbaAddedListenAddresses(without, network).value_or(QStringList())) {
            if (added.removeAll(address) > 0)
                kept << address;
        }
    }
    QStringList addresses = pendingListenAddresses();
    QStringList unlistened;
    for (const QString& address : added) {
        if (addresses.removeAll(address) > 0)
            unlistened << address;
    }
    if (!hadLines && unlistened.isEmpty() && !m_options.newCertificate) {
        note(QStringLiteral("nothing to close: %1 has no lines of Kavenor's for %2")
                 .arg(m_hbaFile, closing.network));
        return;
    }
    const QString dataDirectory = setting(QStringLiteral("data_directory"));
    keepFileForTakingBack(QDir(dataDirectory).filePath(QStringLiteral("postgresql.auto.conf")),
                          QStringLiteral("the server's settings (ALTER SYSTEM)"));
    keepFileForTakingBack(m_hbaFile, QStringLiteral("the lines of %1").arg(m_hbaFile));
    if (hadLines) {
        rewriteHba(without);
        note(QStringLiteral("%1: Kavenor's lines for %2 taken out").arg(m_hbaFile, closing.network));
    }
    if (!unlistened.isEmpty()) {
        if (addresses.isEmpty())
            addresses << QStringLiteral("localhost");
        setListenAddresses(addresses);
        note(QStringLiteral("the server no longer listens on %1 once it is restarted")
                 .arg(unlistened.join(QStringLiteral(", "))));
    }
    if (!kept.isEmpty())
        note(
            QStringLiteral("the server keeps listening on %1, which Kavenor's lines for another network also "
                           "added")
                .arg(kept.join(QStringLiteral(", "))));
    if (m_options.newCertificate)
        certificateFor(addresses, QString());
    reloadSettings();
    if (addresses != listEntries(setting(QStringLiteral("listen_addresses"))))
        restartServer();
    note(QStringLiteral("the role kavenor, its password, the database Kavenor and TLS stay; see \"Removing "
                        "Kavenor\" in Kavenor's README for taking them away"));
}

// The certificate the server is to present, for a server that is to listen on listening:
// the one its settings name, made anew when the helper made it and it lacks one of those
// addresses (or --new-certificate asks); a certificate of another's is left alone, and the run
// says what it lacks. A server without one gets a new self-signed one in the data directory
// (server.crt and server.key, owned by the server's system user).
QString ServerSetup::certificateFor(const QStringList& listening, const QString& newAddress)
{
    const QDir data(setting(QStringLiteral("data_directory")));
    const QString configuredCertificate = data.absoluteFilePath(setting(QStringLiteral("ssl_cert_file")));
    const QString configuredKey = data.absoluteFilePath(setting(QStringLiteral("ssl_key_file")));
    QList<QHostAddress> wanted = {QHostAddress(QHostAddress::LocalHost),
                                  QHostAddress(QHostAddress::LocalHostIPv6)};
    // A server that listens on every address ("*") is dialled at the address --listen named.
    for (const QString& entry : listening + QStringList{newAddress}) {
        const QHostAddress address(entry);
        if (!address.isNull() && !wanted.contains(address))
            wanted << address;
    }
    const QString ownCertificate = data.filePath(QStringLiteral("server.crt"));
    const QString ownKey = data.filePath(QStringLiteral("server.key"));
    QString certificate = ownCertificate;
    QString key = ownKey;
    if (QFileInfo::exists(configuredCertificate) && QFileInfo::exists(configuredKey)) {
        certificate = configuredCertificate;
        key = configuredKey;
    } else if (QFileInfo::exists(ownCertificate) != QFileInfo::exists(ownKey)) {
        const bool haveCertificate = QFileInfo::exists(ownCertificate);
        throw SetupFailure(
            QStringLiteral("the data directory holds %1 but not %2; move it away and run again")
                .arg(haveCertificate ? ownCertificate : ownKey, haveCertificate ? ownKey : ownCertificate));
    }

    if (!QFileInfo::exists(certificate)) {
        makeHelperCertificate(certificate, key, wanted, false);
    } else {
        CertificateNames names;
        try {
            names = ReadCertificateNames(readAsOwner(certificate));
        } catch (const std::runtime_error& e) {
            throw SetupFailure(QString::fromUtf8(e.what()));
        }
        QList<QHostAddress> missing;
        for (const QHostAddress& address : wanted) {
            if (!names.addresses.contains(address))
                missing << address;
        }
        if (names.madeByHelper && (m_options.newCertificate || !missing.isEmpty())) {
            makeHelperCertificate(certificate, key,
                                  m_options.newCertificate ? wanted : names.addresses + missing, true);
        } else if (!names.madeByHelper && m_options.newCertificate) {
            if (QFileInfo::exists(ownCertificate) || QFileInfo::exists(ownKey))
                throw SetupFailure(
                    QStringLiteral("%1 is a certificate that kavenor-server-setup did not make; move "
                                   "it and its key away and run again")
                        .arg(ownCertificate));
            certificate = ownCertificate;
            key = ownKey;
            makeHelperCertificate(certificate, key, wanted, false);
        } else if (!names.madeByHelper) {
            QStringList lacking;
            for (const QString& entry : listening + QStringList{newAddress, QHostInfo::localHostName()}) {
                // This computer's own names are not what other computers dial.
                const QHostAddress address(entry);
                if (!entry.isEmpty() && entry != QLatin1String("*") && entry != QLatin1String("localhost") &&
                    address != QHostAddress(QHostAddress::LocalHost) &&
                    address != QHostAddress(QHostAddress::LocalHostIPv6) && !names.names(entry) &&
                    !lacking.contains(entry))
                    lacking << entry;
            }
            if (!lacking.isEmpty())
                note(QStringLiteral(
                         "the server's TLS certificate %1 was not made by kavenor-server-setup and is left "
                         "alone; it does not name %2, so a client that checks the server's name "
                         "(SQLSSLMode=verify-full) must dial a name it holds (%3), or run again with "
                         "--new-certificate for a certificate of the helper's own")
                         .arg(certificate, lacking.join(QStringLiteral(", ")),
                              (names.dnsNames +
                               [&] {
                                   QStringList texts;
                                   for (const QHostAddress& address : names.addresses)
                                       texts << address.toString();
                                   return texts;
                               }())
                                  .join(QStringLiteral(", "))));
        }
    }

    note(QStringLiteral("the server's TLS certificate %1 has the SHA-256 fingerprint %2")
             .arg(certificate, CertificateFingerprint(readAsOwner(certificate))));
    for (const auto& [name, file] : {std::pair{QStringLiteral("ssl_cert_file"), certificate},
                                     std::pair{QStringLiteral("ssl_key_file"), key}}) {
        if (data.absoluteFilePath(setting(name)) != file) {
            const QString value =
                QFileInfo(file).absolutePath() == data.absolutePath() ? QFileInfo(file).fileName() : file;
            server().execute(QStringLiteral("ALTER SYSTEM SET %1 = %2").arg(name, SqlLiteral(value)));
        }
    }
    return certificate;
}

// A self-signed certificate of the helper's own for addresses, this computer's name and
// localhost, written as the data directory's owner: new files, or in place of the helper's
// earlier certificate, which a failed run puts back.
void ServerSetup::makeHelperCertificate(const QString& certificate, const QString& key,
                                        const QList<QHostAddress>& addresses, bool replacing)
{
    static const QRegularExpression hostForm(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    QString host = QHostInfo::localHostName();
    if (!hostForm.match(host).hasMatch())
        host = QStringLiteral("kavenor-server");
    CertificateFiles files;
    try {
        files = MakeSelfSignedCertificate(host, {QStringLiteral("localhost")}, addresses);
    } catch (const std::runtime_error& e) {
        throw SetupFailure(QString::fromUtf8(e.what()));
    }
    const QString folder = QFileInfo(certificate).absolutePath();
    const auto owner = OwnerOf(folder);
    if (!owner)
        throw SetupFailure(QStringLiteral("cannot look at %1").arg(folder));
    QStringList named;
    for (const QHostAddress& address : addresses)
        named << address.toString();
    const ActingAs as(*owner);
    try {
        if (replacing) {
            const CertificateFiles old{ReadWholeFile(certificate), ReadWholeFile(key)};
            ReplaceCertificateFiles(files, old, certificate, key);
            m_journal.add(
                QStringLiteral("the certificate %1 and its key").arg(certificate), Journal::Needs::Files,
                [old, files, certificate, key, owner] {
                    const ActingAs as(*owner);
                    ReplaceCertificateFiles(old, files, certificate, key);
                },
                QStringLiteral("put back the certificate and key the server had"));
            note(QStringLiteral(
                     "new self-signed TLS certificate %1 in place of the helper's earlier one, naming %2, "
                     "%3 and localhost: computers that check the certificate (SQLSSLRootCert) need this "
                     "new one as their root certificate; copy it to each of them again")
                     .arg(certificate, named.join(QStringLiteral(", ")), host));
        } else {
            WriteCertificateFiles(files, certificate, key);
            m_journal.add(
                QStringLiteral("the certificate %1 and its key made").arg(certificate), Journal::Needs::Files,
                [certificate, key, owner] {
                    const ActingAs as(*owner);
                    if (!QFile::remove(certificate) || !QFile::remove(key))
                        throw std::runtime_error(
                            QStringLiteral("cannot remove %1").arg(certificate).toStdString());
                },
                QStringLiteral("remove %1 and %2").arg(certificate, key));
            note(QStringLiteral("self-signed TLS certificate made: %1, naming %2, %3 and localhost")
                     .arg(certificate, named.join(QStringLiteral(", ")), host));
        }
    } catch (const std::runtime_error& e) {
        throw SetupFailure(QString::fromUtf8(e.what()));
    }
}

// Puts the lines for network in front of the server's other lines for TCP connections unless
// they are there. The first time the server is opened to a network, its superuser first gets a
// random password that nobody is shown: a password it had may be one that is publicly known. A
// superuser without a password (peer login only) stays so, and a password this run logged in
// with is kept, so that whoever runs this keeps their way in.
void ServerSetup::admitNetwork(const QString& network, const QString& addedAddress)
{
    if (HbaAdmitsOverTlsOnly(m_hba, network)) {
        // Only the comment above the lines learns of an address added to the network.
        const QByteArray noted = HbaWithKavenorLines(m_hba, network, addedAddress);
        if (noted != m_hba)
            rewriteHba(noted);
        return;
    }
    const PgResultSet superuser =
        server().exec(QStringLiteral("SELECT rolpassword FROM pg_authid WHERE rolname = current_user"));
    if (superuser.rows[0][0]) {
        if (m_server.usedPassword()) {
            note(QStringLiteral(
                     "the password of %1 was used to log in here and is kept; change it once you have "
                     "another way in")
                     .arg(m_options.superuser));
        } else {
            const QString name = SqlIdentifier(m_options.superuser);
            const QString restore =
                QStringLiteral("ALTER ROLE %1 PASSWORD %2").arg(name, SqlLiteral(*superuser.rows[0][0]));
            m_server.execute(QStringLiteral("ALTER ROLE CURRENT_USER PASSWORD ") +
                             SqlLiteral(m_server.encryptPassword(NewPassword(), m_options.superuser)));
            m_journal.add(
                QStringLiteral("the password of %1").arg(m_options.superuser), Journal::Needs::Server,
                [this, restore] { server().execute(restore); },
                QStringLiteral("ALTER ROLE %1 PASSWORD '<the password it had>'").arg(name));
            note(QStringLiteral("the password of %1 replaced by a random one that is not shown")
                     .arg(m_options.superuser));
        }
    }
    rewriteHba(HbaWithKavenorLines(m_hba, network, addedAddress));
    note(QStringLiteral(
             "%1: Kavenor's logins (the members of %2) may log in to Kavenor from %3 over TLS only; "
             "lines in front of the file's other lines for the network say so")
             .arg(m_hbaFile, QLatin1String(OperatorsRole), network));
}

void ServerSetup::rewriteHba(const QByteArray& contents)
{
    const auto owner = OwnerOf(m_hbaFile);
    if (!owner)
        throw SetupFailure(QStringLiteral("cannot look at the server's hba_file %1").arg(m_hbaFile));
    const ActingAs as(*owner);
    try {
        ReplaceFile(m_hbaFile, contents, ModeOf(m_hbaFile, 0640));
    } catch (const std::runtime_error& e) {
        throw SetupFailure(QString::fromUtf8(e.what()));
    }
    m_hba = contents;
}

// The server reads its files again; this session takes the new settings at one of its next
// statements, and only then judges hostssl lines by them.
void ServerSetup::reloadSettings()
{
    server().execute(QStringLiteral("SELECT pg_reload_conf()"));
    const QString wanted = m_options.listen ? QStringLiteral("on") : setting(QStringLiteral("ssl"));
    for (int tries = 0; tries < 50 && setting(QStringLiteral("ssl")) != wanted; ++tries)
        QThread::msleep(100);
    const PgResultSet errors = server().exec(QStringLiteral(
        "SELECT string_agg('line ' || line_number || ': ' || error, '; ') FROM pg_hba_file_rules "
        "WHERE error IS NOT NULL"));
    if (errors.rows[0][0])
        throw SetupFailure(
            QStringLiteral("the server's %1 has lines it cannot read (%2); mend them and run again")
                .arg(setting(QStringLiteral("hba_file")), *errors.rows[0][0]));
}

void ServerSetup::restartServer()
{
    const QStringList cluster = debianCluster(setting(QStringLiteral("config_file")));
    if (!cluster.isEmpty()) {
        const QString command =
            QStringLiteral("pg_ctlcluster %1 restart").arg(cluster.join(QLatin1Char(' ')));
        if (!RunningAsRoot()) {
            note(QStringLiteral("restart the server to apply these settings: sudo ") + command);
            return;
        }
        m_server.close();
        m_restarted = true;
        runPgCtlCluster(cluster, QStringLiteral("restart"));
        note(QStringLiteral("server restarted (%1)").arg(command));
        return;
    }
    const PgResultSet bin =
        server().exec(QStringLiteral("SELECT setting FROM pg_config WHERE name = 'BINDIR'"));
    const QString pgCtl = QDir(bin.rows.empty() ? QString() : bin.rows[0][0].value_or(QString()))
                              .filePath(QStringLiteral("pg_ctl"));
    const QString dataDirectory = setting(QStringLiteral("data_directory"));
    const auto owner = OwnerOf(dataDirectory);
    QString command = shellQuoted(pgCtl) + QStringLiteral(" restart -D ") + shellQuoted(dataDirectory);
    if (owner && owner->uid != ::geteuid())
        command = QStringLiteral("sudo -u ") + shellQuoted(owner->name) + QLatin1Char(' ') + command;
    note(QStringLiteral("restart the server to apply these settings: ") + command);
}

// After the files are put back: a server this run restarted is restarted again (or started,
// when the restart left it stopped), and the server reads its files again.
void ServerSetup::serverUp()
{
    if (m_restarted) {
        // Started again with the files as they were, whether the restart left it running or not.
        m_server.close();
        bool runs = true;
        try {
            server();
        } catch (const SetupFailure&) {
            runs = false;
        }
        m_server.close();
        runPgCtlCluster(debianCluster(m_configFile),
                        runs ? QStringLiteral("restart") : QStringLiteral("start"));
    }
    server().execute(QStringLiteral("SELECT pg_reload_conf()"));
}
} // namespace

int RunServerSetup(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kavenor-server-setup"));
    QTextStream err(stderr);
    SetupOptions options;
    try {
        bool shown = false;
        QString text;
        options = ParseSetupOptions(QCoreApplication::arguments().mid(1), defaultUser(), &shown, &text);
        if (shown) {
            QTextStream(stdout) << text;
            return 0;
        }
    } catch (const UsageError& e) {
        err << "kavenor-server-setup: " << QString::fromUtf8(e.what()) << "\n"
            << "Try kavenor-server-setup --help.\n";
        return 2;
    }
    ServerSetup setup(std::move(options));
    try {
        setup.run();
    } catch (const std::exception& e) {
        err << "kavenor-server-setup: " << QString::fromUtf8(e.what()) << Qt::endl;
        setup.takeBack();
        return 1;
    }
    return 0;
}
