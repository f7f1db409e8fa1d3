#include "PasswordHash.h"

#include <sodium.h>

#include <QByteArray>

namespace {

const QString Nil = QStringLiteral("NIL");
constexpr char Argon2idPrefix[] = "$argon2id$";

void StartLibrary()
{
    // sodium_init may be called again and again; it answers 1 once the library is ready.
    static const int started = sodium_init();
    if (started < 0)
        throw PasswordHashError("The password library could not be started.");
}

} // namespace

QString PasswordEntryText(const QString& boxText)
{
    return boxText.isEmpty() ? Nil : boxText;
}

QString PasswordValueName(const QString& kind)
{
    return kind + QStringLiteral("Password");
}

QString HashPassword(const QString& password)
{
    StartLibrary();
    const QByteArray bytes = password.toUtf8();
    char hashed[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hashed, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw PasswordHashError("The password could not be stored: not enough memory.");
    return QString::fromLatin1(hashed);
}

bool IsPasswordHash(const QString& stored)
{
    StartLibrary();
    const QByteArray hash = stored.toUtf8();
    if (hash.size() >= static_cast<qsizetype>(crypto_pwhash_STRBYTES) || !hash.startsWith(Argon2idPrefix))
        return false;
    // Other limits than ours (a value edited by hand, or made elsewhere) could ask for any
    // amount of time and memory; such a value is no password of this program.
    return crypto_pwhash_str_needs_rehash(hash.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0;
}

bool PasswordMatchesHash(const QString& stored, const QString& password)
{
    if (!IsPasswordHash(stored))
        return false;
    const QByteArray hash = stored.toUtf8();
    const QByteArray bytes = password.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), bytes.constData(),
                                    static_cast<unsigned long long>(bytes.size())) == 0;
}

bool StoredPasswordMatches(const QString& stored, const QString& entryText)
{
    if (stored.isEmpty())
        return entryText == Nil;
    return PasswordMatchesHash(stored, entryText);
}

bool StoredPasswordIsSet(const QString& stored)
{
    // A value that is not one of our hashes matches nothing, "NIL" included, and asks nothing.
    return IsPasswordHash(stored) && !PasswordMatchesHash(stored, Nil);
}
