/*
 * Turns the command line of kavenor-server-setup into a SetupOptions value, throwing UsageError
 * with a message that names the option for anything it cannot follow. ParseSetupOptions declares
 * the options with QCommandLineParser, checks each value in turn and hands --listen and --close to
 * ParseListen. ParseListen checks the ADDRESS/PREFIX text and derives the network with networkOf.
 * Help and version stop parsing early and hand back text to show instead of options.
 */
#include "serversetup/SetupOptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The address with every bit after the first prefixLength cleared.
QHostAddress networkOf(const QHostAddress& address, int prefixLength)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        // A prefix of 0 is handled on its own because shifting a 32-bit value by 32 is undefined
        // in C++.
        const quint32 mask = prefixLength == 0 ? 0 : ~quint32(0) << (32 - prefixLength);
        return QHostAddress(address.toIPv4Address() & mask);
    }
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 0; i < 16; ++i) {
        // These are the bits this byte keeps. With prefix 20, bytes 0 and 1 keep 8, byte 2 keeps 4
        // (mask 0xF0), and bytes 3 to 15 keep none and are cleared.
        const int kept = std::clamp(prefixLength - 8 * i, 0, 8);
        bytes[i] &= static_cast<quint8>(kept == 0 ? 0 : 0xFF << (8 - kept));
    }
    return QHostAddress(bytes);
}

} // namespace

ListenSpec ParseListen(const QString& text, const QString& option)
{
    // Only the shape is checked here: characters that can occur in an address, a slash and one to
    // three digits. The address itself and the prefix range are checked below, and a scope suffix
    // such as %eth0 does not match.
    static const QRegularExpression form(QStringLiteral("^([0-9A-Fa-f:.]+)/([0-9]{1,3})$"));
    const QRegularExpressionMatch match = form.match(text);
    QHostAddress address;
    // Only the full dotted form of an IPv4 address: the system's parser also takes "192.168.1",
    // which is not what anyone means.
    const bool parsed =
        match.hasMatch() && address.setAddress(match.captured(1)) &&
        (address.protocol() == QAbstractSocket::IPv6Protocol || address.toString() == match.captured(1));
    // IPv4 text that does not read back unchanged from toString is turned away, while IPv6 text
    // passes in any form the system's parser accepts.
    if (!parsed)
        throw UsageError(QStringLiteral("%1 needs the server's address and the office network's "
                                        "prefix length, as ADDRESS/PREFIX (192.168.1.20/24), not \"%2\"")
                             .arg(option, text)
                             .toStdString());
    const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    const int prefixLength = match.captured(2).toInt();
    // The pattern lets up to three digits through, so a value such as 999 reaches this check.
    if (prefixLength > (v4 ? 32 : 128))
        throw UsageError(QStringLiteral("%1: the prefix length of an %2 address is at most %3, not %4")
                             .arg(option, v4 ? QStringLiteral("IPv4") : QStringLiteral("IPv6"))
                             .arg(v4 ? 32 : 128)
                             .arg(prefixLength)
                             .toStdString());
    if (prefixLength == 0)
        throw UsageError(
            QStringLiteral("%1: the prefix length 0 takes in every address there is, not an office "
                           "network; give the network's own prefix length (192.168.1.20/24)")
                .arg(option)
                .toStdString());
    return {address, address.toString(),
            networkOf(address, prefixLength).toString() + QLatin1Char('/') + QString::number(prefixLength)};
}

// Both out-pointers are dereferenced without checks, so they must be valid. They are written only
// once the command line has parsed.
SetupOptions ParseSetupOptions(const QStringList& arguments, const QString& defaultUser, bool* helpOrVersion,
                               QString* shownText)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Gives Kavenor a login of its own on the PostgreSQL server of this computer: the role "
                       "kavenor (no superuser), the database Kavenor it owns, and the connection settings "
                       "in a desktop user's configuration file."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("The server's port (5432)."),
                                  QStringLiteral("PORT"), QStringLiteral("5432"));
    const QCommandLineOption socketDir(QStringLiteral("socket-dir"),
                                       QStringLiteral("The folder of the server's local socket "
                                                      "(/var/run/postgresql)."),
                                       QStringLiteral("FOLDER"), QStringLiteral("/var/run/postgresql"));
    const QCommandLineOption superuser(QStringLiteral("superuser"),
                                       QStringLiteral("The superuser to log in as (postgres)."),
                                       QStringLiteral("NAME"), QStringLiteral("postgres"));
    const QCommandLineOption user(QStringLiteral("user"),
                                  QStringLiteral("The desktop user whose configuration file gets the login "
                                                 "(the user who called sudo, else the caller)."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption print(
        QStringLiteral("print"), QStringLiteral("Print the five connection values instead of writing them."));
    const QCommandLineOption newPassword(QStringLiteral("new-password"),
                                         QStringLiteral("Give the role kavenor a new password."));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Open the server to the office network, over TLS only."),
                                    QStringLiteral("ADDRESS/PREFIX"));
    const QCommandLineOption close(
        QStringLiteral("close"),
        QStringLiteral("Take away what --listen added for that network: its lines in "
                       "the server's hba_file and its listen address."),
        QStringLiteral("ADDRESS/PREFIX"));
    const QCommandLineOption newCertificate(
        QStringLiteral("new-certificate"),
        QStringLiteral("With --listen or --close: make a new self-signed certificate for the addresses the "
                       "server listens on."));
    parser.addOptions({port, socketDir, superuser, user, print, newPassword, listen, close, newCertificate});

    // QCommandLineParser takes the first entry as the program name, so a name is put in front of
    // arguments, which hold only the options.
    if (!parser.parse(QStringList{QStringLiteral("kavenor-server-setup")} + arguments))
        throw UsageError(parser.errorText().toStdString());
    // With help or version set, none of the other values is checked and a default SetupOptions
    // comes back, so the caller must show shownText and not use the options.
    if (parser.isSet(help) || parser.isSet(version)) {
        *helpOrVersion = true;
        *shownText = parser.isSet(help) ? parser.helpText() : QStringLiteral("kavenor-server-setup 1.03\n");
        return {};
    }
    *helpOrVersion = false;
    if (!parser.positionalArguments().isEmpty())
        throw UsageError(QStringLiteral("unexpected argument \"%1\"")
                             .arg(parser.positionalArguments().constFirst())
                             .toStdString());

    SetupOptions options;
    bool ok = false;
    // toInt fails on text such as "54x", leaving ok false, so the range check below also rejects
    // text that is not a number.
    options.port = parser.value(port).toInt(&ok);
    if (!ok || options.port < 1 || options.port > 65535)
        throw UsageError(QStringLiteral("--port needs a number from 1 to 65535, not \"%1\"")
                             .arg(parser.value(port))
                             .toStdString());
    options.socketDir = parser.value(socketDir);
    // Only a leading slash is required; whether the folder exists is not checked here.
    if (!options.socketDir.startsWith(QLatin1Char('/')))
        throw UsageError(QStringLiteral("--socket-dir needs an absolute folder, not \"%1\"")
                             .arg(options.socketDir)
                             .toStdString());
    options.superuser = parser.value(superuser);
    if (options.superuser.isEmpty())
        throw UsageError("--superuser needs a name");
    // defaultUser comes from the caller. An explicit empty --user is rejected the same way as an
    // empty default.
    options.user = parser.isSet(user) ? parser.value(user) : defaultUser;
    if (options.user.isEmpty())
        throw UsageError("--user needs a name");
    options.print = parser.isSet(print);
    options.newPassword = parser.isSet(newPassword);
    if (parser.isSet(listen))
        options.listen = ParseListen(parser.value(listen));
    if (parser.isSet(close)) {
        // This check reads print and newPassword, so it must stay after they are set above.
        // --new-certificate is still allowed together with --close.
        if (parser.isSet(listen) || options.print || options.newPassword)
            throw UsageError("--close takes away an office network and does nothing else: give it without "
                             "--listen, --print and --new-password");
        options.close = ParseListen(parser.value(close), QStringLiteral("--close"));
    }
    options.newCertificate = parser.isSet(newCertificate);
    // listen and close test false unless their option was given, so --new-certificate on its own
    // is rejected.
    if (options.newCertificate && !options.listen && !options.close)
        throw UsageError("--new-certificate goes with --listen or --close");
    return options;
}
