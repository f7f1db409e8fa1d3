#pragma once
// What the program declares to the server as its application_name: "Kavenor <OS account>@<host>".
// The change history records it as the operator of a change; the server keeps at most 63 bytes
// of it.

#include <QByteArray>
#include <QString>

// The name the server keeps at most, in bytes.
inline constexpr int ApplicationNameBytes = 63;

// "Kavenor account@host" in UTF-8, cut to ApplicationNameBytes on a character boundary.
QByteArray ApplicationNameFor(const QString& account, const QString& host);

// For the account this program runs as on this machine.
QByteArray ProgramApplicationName();
