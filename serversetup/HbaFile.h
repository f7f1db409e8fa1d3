#pragma once
// The line of the server's client authentication file (pg_hba.conf) that lets the role
// kavenor log in to the database Kavenor from the office network: over TLS only, with its
// password.

#include <QByteArray>
#include <QString>

// "hostssl Kavenor kavenor <network> scram-sha-256"
QString KavenorHbaLine(const QString& network);

// True when contents already holds that line (blanks, quoting of the names and a trailing
// comment aside); a line that is commented out does not count.
bool HbaHasKavenorLine(const QByteArray& contents, const QString& network);

// Appends the line, with a comment saying what it is for, to the file at path; the file keeps
// its owner and mode. Throws std::runtime_error.
void AppendKavenorHbaLine(const QString& path, const QString& network);
