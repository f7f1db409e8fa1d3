#pragma once
// The lines of the server's client authentication file (pg_hba.conf) that let Kavenor's logins
// (every member of the group role kavenor_operators) log in to the database Kavenor from an
// office network: over TLS only, with their passwords. The server takes the first line that
// matches a connection, so the lines stand before every other line for TCP connections; they
// name only that database and that group, so every other role's access stays as it was.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The group role the lines name; the program's logins are its members.
inline constexpr char OperatorsRole[] = "kavenor_operators";

// The comment and the two lines for network: a connection without TLS is rejected, one with
// TLS is asked for its password.
QStringList KavenorHbaLines(const QString& network);

// True when contents holds the lines for network ahead of every other line for TCP
// connections (blanks, quoting and trailing comments aside; commented-out lines do not count).
bool HbaAdmitsOverTlsOnly(const QByteArray& contents, const QString& network);

// contents with the lines for network in front of the first line for TCP connections that is
// not one of these lines (at the end when there is none); contents itself when they are there
// already. Lines for other networks and every other line keep their bytes.
QByteArray HbaWithKavenorLines(const QByteArray& contents, const QString& network);

// contents without the lines for network (and without the single line earlier versions of the
// helper appended), every other byte kept.
QByteArray HbaWithoutKavenorLines(const QByteArray& contents, const QString& network);

// The networks that contents has Kavenor's lines for.
QStringList HbaKavenorNetworks(const QByteArray& contents);
