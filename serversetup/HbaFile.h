#pragma once
// The lines of the server's client authentication file (pg_hba.conf) that let Kavenor's logins
// (every member of the group role kavenor_operators) log in to the database Kavenor from an
// office network: over TLS only, with their passwords. The server takes the first line that
// matches a connection, so the lines stand before every other line for TCP connections; they
// name only that database and that group, so every other role's access stays as it was.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The group role the lines name; the program's logins are its members.
inline constexpr char OperatorsRole[] = "kavenor_operators";

// The comment and the two lines for network: a connection without TLS is rejected, one with
// TLS is asked for its password. The comment keeps the listen addresses --listen added for the
// network.
QStringList KavenorHbaLines(const QString& network, const QStringList& addedAddresses = {});

// True when contents holds the lines for network ahead of every other line for TCP
// connections (blanks, quoting and trailing comments aside; commented-out lines do not count).
bool HbaAdmitsOverTlsOnly(const QByteArray& contents, const QString& network);

// contents with the lines for network in front of the first line for TCP connections that is
// not one of these lines (at the end when there is none), and a comment line right above that
// line left with it; their comment also keeps addedAddress, a listen address --listen added
// for the network. contents itself when all that is there already. Lines for other networks and
// every other line keep their bytes.
QByteArray HbaWithKavenorLines(const QByteArray& contents, const QString& network,
                               const QString& addedAddress = {});

// contents without the lines for network (and without the single line earlier versions of the
// helper appended), every other byte kept.
QByteArray HbaWithoutKavenorLines(const QByteArray& contents, const QString& network);

// The listen addresses that --listen added for network, as the comment above its lines keeps
// them; nothing when there is no such comment (lines of an earlier version, or its comment
// taken away).
std::optional<QStringList> HbaAddedListenAddresses(const QByteArray& contents, const QString& network);

// The networks that contents has Kavenor's lines for.
QStringList HbaKavenorNetworks(const QByteArray& contents);
