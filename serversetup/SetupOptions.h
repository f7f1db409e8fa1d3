#pragma once
// What kavenor-server-setup is asked to do: its command line, read into options, and the
// office network of --listen.

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A command line that cannot be followed; the text says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// --listen ADDRESS/PREFIX: the server's own address on the office network and that network.
struct ListenSpec {
    QHostAddress address;
    QString addressText; // as listen_addresses takes it: "192.168.1.20"
    QString network;     // as pg_hba.conf takes it, host bits cleared: "192.168.1.0/24"
};

// Throws UsageError for anything but an IPv4 or IPv6 address, a slash and a prefix length, and
// for the prefix length 0, which would take in every address there is. option names the
// option in the message ("--listen").
ListenSpec ParseListen(const QString& text, const QString& option = QStringLiteral("--listen"));

struct SetupOptions {
    int port = 5432;
    QString socketDir = QStringLiteral("/var/run/postgresql");
    QString superuser = QStringLiteral("postgres");
    // The desktop user whose configuration file gets the login.
    QString user;
    bool print = false;
    bool newPassword = false;
    std::optional<ListenSpec> listen;
    // --close: take away what --listen added for that network; nothing else is done.
    std::optional<ListenSpec> close;
    // Make a new certificate of the helper's own for the addresses the server listens on.
    bool newCertificate = false;
};

// Reads the arguments (without the program's name); user is the default of --user. Throws
// UsageError. Sets helpOrVersion (and returns defaults) when --help or --version was asked;
// the text to show is then in shownText.
SetupOptions ParseSetupOptions(const QStringList& arguments, const QString& defaultUser, bool* helpOrVersion,
                               QString* shownText);
