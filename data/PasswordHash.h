#pragma once
// The stored form of the user and supervisor passwords: libsodium's Argon2id strings, salted
// and slow, so that the configuration file gives no password away. Nothing here logs or shows a
// password or a hash.

#include <QString>

#include <stdexcept>

class PasswordHashError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An entry box's text as it is compared and stored: an empty box counts as "NIL".
QString PasswordEntryText(const QString& boxText);

// The configuration value that holds the password of kind ("User", "Supervisor").
QString PasswordValueName(const QString& kind);

// A new Argon2id string (interactive limits, fresh salt) for password. Throws
// PasswordHashError when the library cannot start or the memory cannot be had.
QString HashPassword(const QString& password);

// True when stored is an Argon2id string in libsodium's form whose limits are at most
// libsodium's moderate ones, so that checking it takes a bounded time and memory. Its form and
// limits are read before any work is done.
bool IsPasswordHash(const QString& stored);

// True when stored is such a string made from password. A value of any other form never matches.
bool PasswordMatchesHash(const QString& stored, const QString& password);

// True when stored is such a string made with other limits than HashPassword uses: once it has
// matched, it is worth storing again with the program's own.
bool PasswordHashNeedsRenewal(const QString& stored);

// The comparison the password dialog makes: an absent or empty stored value counts as the
// stored "NIL", so that the first password of a new installation can be set.
bool StoredPasswordMatches(const QString& stored, const QString& entryText);

// True when stored holds a value that is no password hash this program can check (another
// algorithm, a damaged or cut-off string, limits beyond the moderate ones). Such a value is a
// password nothing matches: it must never count as no password.
bool StoredPasswordUnreadable(const QString& stored);

// True when stored holds a password the operator must give: any value but an absent one or a
// hash of "NIL". An unreadable value is one, which no entry matches.
bool StoredPasswordIsSet(const QString& stored);
