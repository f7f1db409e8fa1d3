#pragma once
// Connecting the program to its database at start: the ladder of attempts, and what the
// operator is shown when every attempt has failed.

#include "data/Bootstrap.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

class PgConnection;

// The connection error message shown when every connection attempt has failed.
QString ConnectionErrorMessage();

// What the box shows below that message: the first attempt's reason as libpq gave it, then each
// other reason a later attempt gave, once, with the attempts that gave it ("Attempts 2 and 3
// (database "Kavenor"): ...").
QString ConnectionFailureReasons(const std::vector<AttemptFailure>& failures);

// What the operator is told when SQLSSLMode holds no value libpq knows; nothing when it does.
std::optional<QString> SslModeProblem(const QString& sslMode);

// What the operator is told when the program reached a server that is not on this machine
// (serverAddress is neither a loopback address nor one of ownAddresses; empty for a local
// socket) with one of its built-in passwords; nothing otherwise.
std::optional<QString> BuiltInPasswordWarning(const QString& serverAddress, const QString& password,
                                              const QList<QHostAddress>& ownAddresses);

// Opens connection through the ladder of attempts. On failure shows the connection error
// message with the reasons below it and the settings dialog and returns Fail; otherwise OK, after saying so
// once when a built-in password opened a server on another machine. An SQLSSLMode that libpq does not know is
// reported and gives Fail without an attempt. attempt receives the number of the attempt that opened the
// connection (0 on failure).
ConnectOutcome ConnectDatabase(PgConnection& connection, const QString& databaseName, int* attempt = nullptr);
