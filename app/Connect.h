#pragma once
// Connecting the program to its database at start: the ladder of attempts, and what the
// operator is shown when every attempt has failed.

#include <QString>

class PgConnection;

// The connection error message shown when every connection attempt has failed.
QString ConnectionErrorMessage();

// Opens connection through the ladder of attempts. On failure shows the connection error
// message and the settings dialog and returns "Fail"; otherwise "OK". attempt receives the
// number of the attempt that opened the connection (0 on failure).
QString ConnectDatabase(PgConnection& connection, const QString& databaseName, int* attempt = nullptr);
