#include "serversetup/ServerSetup.h"

#include "data/Bootstrap.h"
#include "data/ConfigStore.h"
#include "data/PgConnection.h"
#include "platform/KeyFile.h"
#include "serversetup/Certificate.h"
#include "serversetup/HbaFile.h"
#include "serversetup/Identity.h"
#include "serversetup/Secrets.h"
#include "serversetup/SetupOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <optional>
#include <stdexcept>
#include <unistd.h>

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

class ServerSetup {
public:
    explicit ServerSetup(SetupOptions options)
        : m_options(std::move(options)), m_out(stdout), m_err(stderr),
          m_notes(m_options.print ? m_err : m_out)
    {
    }
    void run();

private:
    void note(const QString& text) { m_notes << "kavenor-server-setup: " << text << Qt::endl; }
    QString passwordInConfiguration();
    void connectAsSuperuser(PgConnection& connection, const QString& database);
    void ensureRole();
    void ensureDatabase();
    int handOverDatabase();
    void writeConfiguration();
    void printValues();
    void openToNetwork();
    QString setting(const QString& name);
    QString certificateFor(const QString& dataDirectory, const ListenSpec& listen);
    void admitNetwork(const QString& network);
    void reloadSettings();
    void restartServer();

    SetupOptions m_options;
    QTextStream m_out;
    QTextStream m_err;
    QTextStream& m_notes;
    SystemUser m_desktop;
    std::optional<SystemUser> m_postgresUser;
    QString m_configuredPassword;
    QString m_configurationFile;
    QString m_password;
    PgConnection m_server;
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
    m_configuredPassword = passwordInConfiguration();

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

    ensureRole();
    ensureDatabase();
    if (m_options.print)
        printValues();
    else
        writeConfiguration();
    if (m_options.listen)
        openToNetwork();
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
                     e.message(),
                     RunningAsRoot()
                         ? QStringLiteral("Is the server running, and are --port and --socket-dir right?")
                         : QStringLiteral("Run it as root (sudo), or name a superuser with --superuser "
                                          "and its password in PGPASSWORD.")));
    }
}

void ServerSetup::ensureRole()
{
    const PgResultSet found = m_server.exec(
        QStringLiteral("SELECT rolsuper OR rolcreaterole OR rolcreatedb OR rolreplication OR "
                       "rolbypassrls OR NOT rolcanlogin, rolpassword FROM pg_authid WHERE rolname = ") +
        SqlLiteral(Role));
    const QString name = SqlIdentifier(Role);
    const QString attributes =
        QStringLiteral(" LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS");
    if (found.rows.empty()) {
        m_password = NewPassword();
        m_server.execute(QStringLiteral("CREATE ROLE ") + name + attributes + QStringLiteral(" PASSWORD ") +
                         SqlLiteral(m_server.encryptPassword(m_password, Role)));
        note(QStringLiteral(
            "role kavenor created: a login that is no superuser and may create neither roles nor "
            "databases"));
        return;
    }

    // Membership in a role with such rights, however indirect, would give them back through
    // SET ROLE.
    const PgResultSet above = m_server.exec(
        QStringLiteral(
            "WITH RECURSIVE above(roleid) AS (SELECT roleid FROM pg_auth_members WHERE member = "
            "%1::regrole UNION SELECT m.roleid FROM pg_auth_members m JOIN above a ON m.member = "
            "a.roleid) SELECT string_agg(rolname, ', ' ORDER BY rolname) FROM pg_roles WHERE oid IN "
            "(SELECT roleid FROM above) AND (rolsuper OR rolcreaterole)")
            .arg(SqlLiteral(Role)));
    if (above.rows[0][0])
        throw SetupFailure(
            QStringLiteral("the role kavenor is a member of %1, which lets it act as a superuser or "
                           "create roles; revoke that (REVOKE <role> FROM kavenor) and run again")
                .arg(*above.rows[0][0]));
    const PgValue verifier = found.rows[0][1];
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

    if (isTrue(found.rows[0][0])) {
        m_server.execute(QStringLiteral("ALTER ROLE ") + name + attributes);
        note(QStringLiteral("role kavenor made an ordinary login: no superuser, may create neither roles nor "
                            "databases"));
    }
    if (keep) {
        m_password = m_configuredPassword;
        note(QStringLiteral("role kavenor kept, with its password"));
        return;
    }
    m_password = NewPassword();
    m_server.execute(QStringLiteral("ALTER ROLE ") + name + QStringLiteral(" PASSWORD ") +
                     SqlLiteral(m_server.encryptPassword(m_password, Role)));
    note(QStringLiteral("role kavenor has a new password"));
}

void ServerSetup::ensureDatabase()
{
    const PgResultSet found = m_server.exec(
        QStringLiteral(
            "SELECT pg_get_userbyid(datdba), datlocprovider = 'c' AND datcollate IN ('C', 'POSIX') "
            "FROM pg_database WHERE datname = ") +
        SqlLiteral(ProgramDatabaseName));
    if (found.rows.empty()) {
        // The ICU root collation whatever the cluster's default: under a byte order, names such as
        // "Élise" sort after the "zzz" bound of the program's lists and drop out of them.
        m_server.execute(QStringLiteral("CREATE DATABASE %1 OWNER %2 TEMPLATE template0 ENCODING 'UTF8' "
                                        "LOCALE_PROVIDER icu ICU_LOCALE 'und' LOCALE 'C.UTF-8'")
                             .arg(SqlIdentifier(ProgramDatabaseName), SqlIdentifier(Role)));
        note(QStringLiteral("database Kavenor created, owned by kavenor, with the ICU root collation"));
        return;
    }
    const bool ownerChanged = found.rows[0][0] != Role;
    if (ownerChanged)
        m_server.execute(QStringLiteral("ALTER DATABASE %1 OWNER TO %2")
                             .arg(SqlIdentifier(ProgramDatabaseName), SqlIdentifier(Role)));
    const int handed = handOverDatabase();
    note(ownerChanged || handed > 0
             ? QStringLiteral("database Kavenor handed to kavenor, with its %1 tables and views").arg(handed)
             : QStringLiteral("database Kavenor kept: kavenor owns it and everything in it"));
    if (isTrue(found.rows[0][1]))
        note(QStringLiteral("note: the database Kavenor sorts text in byte order, so names such as \"Élise\" "
                            "sort after \"zzz\" and drop out of the program's lists"));
}

// Every table, view and sequence of the database becomes the role's, and so does the schema
// public when a role other than the database's owner holds it; sequences that belong to a
// table's column go with their table. Returns the number of tables and views handed over.
int ServerSetup::handOverDatabase()
{
    PgConnection database;
    connectAsSuperuser(database, ProgramDatabaseName);
    const QString role = SqlIdentifier(Role);
    int handed = 0;
    database.transaction([&] {
        const PgResultSet schema = database.exec(
            QStringLiteral("SELECT pg_get_userbyid(nspowner) FROM pg_namespace WHERE nspname = 'public'"));
        if (!schema.rows.empty() && schema.rows[0][0] != Role &&
            schema.rows[0][0] != QLatin1String("pg_database_owner"))
            database.execute(QStringLiteral("ALTER SCHEMA public OWNER TO ") + role);
        const PgResultSet relations = database.exec(
            QStringLiteral("SELECT CASE c.relkind WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW' "
                           "WHEN 'f' THEN 'FOREIGN TABLE' WHEN 'S' THEN 'SEQUENCE' ELSE 'TABLE' END, "
                           "n.nspname, c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = "
                           "c.relnamespace WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f', 'S') AND n.nspname "
                           "<> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%' AND c.relowner <> "
                           "%1::regrole AND NOT (c.relkind = 'S' AND EXISTS (SELECT 1 FROM pg_depend d "
                           "WHERE d.classid = 'pg_class'::regclass AND d.objid = c.oid AND d.deptype IN "
                           "('a', 'i'))) ORDER BY c.relkind = 'S', n.nspname, c.relname")
                .arg(SqlLiteral(Role)));
        for (const PgRow& row : relations.rows) {
            database.execute(QStringLiteral("ALTER %1 %2.%3 OWNER TO %4")
                                 .arg(*row[0], SqlIdentifier(*row[1]), SqlIdentifier(*row[2]), role));
            if (row[0] != QLatin1String("SEQUENCE"))
                ++handed;
        }
    });
    return handed;
}

void ServerSetup::writeConfiguration()
{
    const ConfigurationHome home(m_desktop);
    const ActingAs as(m_desktop);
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
    QString server = m_options.listen ? m_options.listen->addressText : QString();
    if (server.isEmpty()) {
        for (const QString& address : listEntries(setting(QStringLiteral("listen_addresses")))) {
            if (address != QLatin1String("*") && address != QLatin1String("localhost") &&
                !QHostAddress(address).isLoopback()) {
                server = address;
                break;
            }
        }
    }
    if (server.isEmpty())
        server = QHostInfo::localHostName();
    KeyValues values;
    values.set(QStringLiteral("SQLConnection"), server);
    values.set(QStringLiteral("SQLPort"), QString::number(m_options.port));
    values.set(QStringLiteral("SQLUserName"), Role);
    values.set(QStringLiteral("SQLPassword"), m_password);
    values.set(QStringLiteral("SQLDatabaseName"), ProgramDatabaseName);
    m_out << QString::fromUtf8(EncodeKeyFile(values)) << Qt::flush;
}

QString ServerSetup::setting(const QString& name)
{
    return m_server.exec(QStringLiteral("SELECT current_setting(%1)").arg(SqlLiteral(name)))
        .rows[0][0]
        .value_or(QString());
}

void ServerSetup::openToNetwork()
{
    const ListenSpec& listen = *m_options.listen;
    const PgResultSet source = m_server.exec(QStringLiteral(
        "SELECT source FROM pg_settings WHERE name = 'listen_addresses' AND source = 'command line'"));
    if (!source.rows.empty())
        throw SetupFailure(
            QStringLiteral("the server is started with listen_addresses on its command line, which "
                           "the server's own settings cannot change; add %1 there")
                .arg(listen.addressText));

    const QString dataDirectory = setting(QStringLiteral("data_directory"));
    const QString certificate = certificateFor(dataDirectory, listen);
    QFile certificateFile(certificate);
    if (!certificateFile.open(QIODevice::ReadOnly))
        throw SetupFailure(QStringLiteral("cannot read the server's certificate %1: %2")
                               .arg(certificate, certificateFile.errorString()));
    note(QStringLiteral("the server's TLS certificate %1 has the SHA-256 fingerprint %2")
             .arg(certificate, CertificateFingerprint(certificateFile.readAll())));
    if (setting(QStringLiteral("ssl")) != QLatin1String("on"))
        m_server.execute(QStringLiteral("ALTER SYSTEM SET ssl = on"));

    // What the server will listen on after its next start: the last value in its files.
    const PgResultSet pending = m_server.exec(QStringLiteral(
        "SELECT setting FROM pg_file_settings WHERE name = 'listen_addresses' ORDER BY seqno DESC LIMIT 1"));
    const QString listening = pending.rows.empty() ? setting(QStringLiteral("listen_addresses"))
                                                   : pending.rows[0][0].value_or(QString());
    QStringList addresses = listEntries(listening);
    if (!addresses.contains(QLatin1String("*")) && !addresses.contains(listen.addressText)) {
        if (addresses.isEmpty())
            addresses << QStringLiteral("localhost");
        addresses << listen.addressText;
        m_server.execute(QStringLiteral("ALTER SYSTEM SET listen_addresses = ") +
                         SqlLiteral(addresses.join(QLatin1Char(','))));
    }

    admitNetwork(listen.network);
    reloadSettings();
    if (addresses != listEntries(setting(QStringLiteral("listen_addresses"))))
        restartServer();
    note(
        QStringLiteral("other computers of the network: run kavenor-server-setup --print here for their five "
                       "values, and see \"Server login\" in Kavenor's README for checking the certificate"));
}

// The certificate the server is to present: the one its settings name, or else a new
// self-signed one in the data directory (server.crt and server.key, owned by the server's
// system user).
QString ServerSetup::certificateFor(const QString& dataDirectory, const ListenSpec& listen)
{
    const QDir data(dataDirectory);
    QString configuredCertificate = data.absoluteFilePath(setting(QStringLiteral("ssl_cert_file")));
    const QString configuredKey = data.absoluteFilePath(setting(QStringLiteral("ssl_key_file")));
    if (QFileInfo::exists(configuredCertificate) && QFileInfo::exists(configuredKey))
        return configuredCertificate;

    QString certificate = data.filePath(QStringLiteral("server.crt"));
    const QString key = data.filePath(QStringLiteral("server.key"));
    const bool haveCertificate = QFileInfo::exists(certificate);
    if (haveCertificate != QFileInfo::exists(key))
        throw SetupFailure(
            QStringLiteral("the data directory holds %1 but not %2; move it away and run again")
                .arg(haveCertificate ? certificate : key, haveCertificate ? key : certificate));
    if (!haveCertificate) {
        static const QRegularExpression hostForm(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
        QString host = QHostInfo::localHostName();
        if (!hostForm.match(host).hasMatch())
            host = QStringLiteral("kavenor-server");
        const CertificateFiles files =
            MakeSelfSignedCertificate(host, {QStringLiteral("localhost")},
                                      {listen.address, QHostAddress(QHostAddress::LocalHost),
                                       QHostAddress(QHostAddress::LocalHostIPv6)});
        const auto owner = OwnerOf(dataDirectory);
        if (!owner)
            throw SetupFailure(QStringLiteral("cannot look at the data directory %1").arg(dataDirectory));
        const ActingAs as(*owner);
        WriteCertificateFiles(files, certificate, key);
        note(QStringLiteral("self-signed TLS certificate made: %1").arg(certificate));
    }
    for (const auto& [name, file] :
         {std::pair{QStringLiteral("ssl_cert_file"), QStringLiteral("server.crt")},
          std::pair{QStringLiteral("ssl_key_file"), QStringLiteral("server.key")}}) {
        if (setting(name) != file)
            m_server.execute(QStringLiteral("ALTER SYSTEM SET %1 = %2").arg(name, SqlLiteral(file)));
    }
    return certificate;
}

// Adds the role's line for network to the server's hba_file unless it is there. The first time
// the server is opened to a network, its superuser first gets a random password that nobody is
// shown: a password it had may be one that is publicly known. A superuser without a password
// (peer login only) stays so, and a password this run logged in with is kept, so that whoever
// runs this keeps their way in.
void ServerSetup::admitNetwork(const QString& network)
{
    const QString hbaFile = setting(QStringLiteral("hba_file"));
    const auto owner = OwnerOf(hbaFile);
    if (!owner)
        throw SetupFailure(QStringLiteral("cannot look at the server's hba_file %1").arg(hbaFile));
    QByteArray contents;
    {
        const ActingAs as(*owner);
        QFile file(hbaFile);
        if (!file.open(QIODevice::ReadOnly))
            throw SetupFailure(QStringLiteral("cannot read %1: %2").arg(hbaFile, file.errorString()));
        contents = file.readAll();
    }
    if (HbaHasKavenorLine(contents, network))
        return;

    const PgResultSet superuser = m_server.exec(
        QStringLiteral("SELECT rolpassword IS NOT NULL FROM pg_authid WHERE rolname = current_user"));
    if (isTrue(superuser.rows[0][0])) {
        if (m_server.usedPassword()) {
            note(QStringLiteral(
                     "the password of %1 was used to log in here and is kept; change it once you have "
                     "another way in")
                     .arg(m_options.superuser));
        } else {
            m_server.execute(QStringLiteral("ALTER ROLE CURRENT_USER PASSWORD ") +
                             SqlLiteral(m_server.encryptPassword(NewPassword(), m_options.superuser)));
            note(QStringLiteral("the password of %1 replaced by a random one that is not shown")
                     .arg(m_options.superuser));
        }
    }
    {
        const ActingAs as(*owner);
        AppendKavenorHbaLine(hbaFile, network);
    }
    note(QStringLiteral("%1: kavenor may log in to Kavenor from %2, over TLS only").arg(hbaFile, network));
}

// The server reads its files again; this session takes the new settings at one of its next
// statements, and only then judges hostssl lines by them.
void ServerSetup::reloadSettings()
{
    m_server.execute(QStringLiteral("SELECT pg_reload_conf()"));
    for (int tries = 0; tries < 50 && setting(QStringLiteral("ssl")) != QLatin1String("on"); ++tries)
        QThread::msleep(100);
    const PgResultSet errors = m_server.exec(QStringLiteral(
        "SELECT string_agg('line ' || line_number || ': ' || error, '; ') FROM pg_hba_file_rules "
        "WHERE error IS NOT NULL"));
    if (errors.rows[0][0])
        throw SetupFailure(
            QStringLiteral("the server's %1 has lines it cannot read (%2); the server keeps its old "
                           "rules until they are mended")
                .arg(setting(QStringLiteral("hba_file")), *errors.rows[0][0]));
}

void ServerSetup::restartServer()
{
    static const QRegularExpression debianConfig(
        QStringLiteral("^/etc/postgresql/([^/]+)/([^/]+)/postgresql\\.conf$"));
    const QRegularExpressionMatch debian = debianConfig.match(setting(QStringLiteral("config_file")));
    const QString pgCtlCluster = QStandardPaths::findExecutable(QStringLiteral("pg_ctlcluster"));
    if (debian.hasMatch() && !pgCtlCluster.isEmpty()) {
        const QStringList arguments = {debian.captured(1), debian.captured(2), QStringLiteral("restart")};
        if (!RunningAsRoot()) {
            note(QStringLiteral("restart the server to apply these settings: sudo pg_ctlcluster %1")
                     .arg(arguments.join(QLatin1Char(' '))));
            return;
        }
        m_server.close();
        QProcess restart;
        restart.setProcessChannelMode(QProcess::MergedChannels);
        restart.start(pgCtlCluster, arguments);
        if (!restart.waitForFinished(120000) || restart.exitStatus() != QProcess::NormalExit ||
            restart.exitCode() != 0)
            throw SetupFailure(QStringLiteral("pg_ctlcluster %1 failed:\n%2")
                                   .arg(arguments.join(QLatin1Char(' ')),
                                        QString::fromLocal8Bit(restart.readAll()).trimmed()));
        note(QStringLiteral("server restarted (pg_ctlcluster %1)").arg(arguments.join(QLatin1Char(' '))));
        return;
    }
    const PgResultSet bin =
        m_server.exec(QStringLiteral("SELECT setting FROM pg_config WHERE name = 'BINDIR'"));
    const QString pgCtl = QDir(bin.rows.empty() ? QString() : bin.rows[0][0].value_or(QString()))
                              .filePath(QStringLiteral("pg_ctl"));
    const QString dataDirectory = setting(QStringLiteral("data_directory"));
    const auto owner = OwnerOf(dataDirectory);
    QString command = shellQuoted(pgCtl) + QStringLiteral(" restart -D ") + shellQuoted(dataDirectory);
    if (owner && owner->uid != ::geteuid())
        command = QStringLiteral("sudo -u ") + shellQuoted(owner->name) + QLatin1Char(' ') + command;
    note(QStringLiteral("restart the server to apply these settings: ") + command);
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
    try {
        ServerSetup(std::move(options)).run();
    } catch (const std::exception& e) {
        err << "kavenor-server-setup: " << QString::fromUtf8(e.what()) << Qt::endl;
        return 1;
    }
    return 0;
}
