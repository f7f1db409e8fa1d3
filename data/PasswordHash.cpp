#include "data/PasswordHash.h"

#include <sodium.h>

#include <QByteArray>
#include <QRegularExpression>

namespace {

const QString Nil = QStringLiteral("NIL");
// The length of the tag crypto_pwhash_str writes after the salt.
constexpr qsizetype StringHashBytes = 32;

void StartLibrary()
{
    // sodium_init may be called again and again; it answers 1 once the library is ready.
    static const int started = sodium_init();
    if (started < 0)
        throw PasswordHashError("The password library could not be started.");
}

// Base64 without padding of exactly size bytes, in the one spelling libsodium writes and reads.
bool IsCanonicalBase64(const QByteArray& text, qsizetype size)
{
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == size &&
           decoded.decoded.toBase64(QByteArray::OmitTrailingEquals) == text;
}

// The string as libsodium writes it, with limits that a check can afford: a value from another
// program, cut off or edited by hand could otherwise ask for any time and memory, or keep its
// form and match nothing without a word.
bool IsReadableHash(const QString& hash)
{
    static const QRegularExpression form(
        QStringLiteral("^\\$argon2id\\$v=19\\$m=(0|[1-9][0-9]{0,9}),t=(0|[1-9][0-9]{0,9}),p=1\\$([A-Za-z0-9+/"
                       "]+)\\$([A-Za-z0-9+/]+)$"));
    // The expression admits only ASCII, so characters and bytes count alike.
    if (hash.size() >= static_cast<qsizetype>(crypto_pwhash_STRBYTES))
        return false;
    const QRegularExpressionMatch parts = form.match(hash);
    if (!parts.hasMatch())
        return false;
    const unsigned long long memoryKiB = parts.captured(1).toULongLong();
    const unsigned long long passes = parts.captured(2).toULongLong();
    return memoryKiB * 1024 >= crypto_pwhash_MEMLIMIT_MIN &&
           memoryKiB * 1024 <= crypto_pwhash_MEMLIMIT_MODERATE && passes >= crypto_pwhash_OPSLIMIT_MIN &&
           passes <= crypto_pwhash_OPSLIMIT_MODERATE &&
           IsCanonicalBase64(parts.captured(3).toLatin1(), crypto_pwhash_SALTBYTES) &&
           IsCanonicalBase64(parts.captured(4).toLatin1(), StringHashBytes);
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
    return IsReadableHash(stored);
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

bool PasswordHashNeedsRenewal(const QString& stored)
{
    return IsPasswordHash(stored) &&
           crypto_pwhash_str_needs_rehash(stored.toUtf8().constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
}

bool StoredPasswordMatches(const QString& stored, const QString& entryText)
{
    if (stored.isEmpty())
        return entryText == Nil;
    return PasswordMatchesHash(stored, entryText);
}

bool StoredPasswordUnreadable(const QString& stored)
{
    return !stored.isEmpty() && !IsPasswordHash(stored);
}

bool StoredPasswordIsSet(const QString& stored)
{
    return !stored.isEmpty() && !PasswordMatchesHash(stored, Nil);
}
