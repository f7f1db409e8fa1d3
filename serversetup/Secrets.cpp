/*
 * Draws random passwords with libsodium, and checks a password against a stored SCRAM-SHA-256 or
 * MD5 verifier by deriving the verifier anew from it and comparing the bytes.
 */
#include "serversetup/Secrets.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRegularExpression>

#include <sodium.h>

#include <stdexcept>

namespace {

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    // Lengths are compared first; sodium_memcmp then compares contents in a time that does not
    // depend on where they differ.
    return a.size() == b.size() && sodium_memcmp(a.constData(), b.constData(), a.size()) == 0;
}

// The server prepares a password with SASLprep before it derives the keys: an ASCII password,
// as this program makes them, is taken as it is, and compatibility normalisation covers what a
// person types beyond that.
QByteArray prepared(const QString& password)
{
    for (const QChar c : password) {
        // One character above 0x7F sends the whole password through NFKC; a pure ASCII password is
        // used as its UTF-8 bytes unchanged.
        if (c.unicode() > 0x7F)
            return password.normalized(QString::NormalizationForm_KC).toUtf8();
    }
    return password.toUtf8();
}

bool matchesScram(const QString& password, const QString& verifier)
{
    // SCRAM-SHA-256$<iterations>:<salt>$<StoredKey>:<ServerKey>
    static const QRegularExpression form(QStringLiteral("^SCRAM-SHA-256\\$([0-9]+):([A-Za-z0-9+/=]+)\\$"
                                                        "([A-Za-z0-9+/=]+):([A-Za-z0-9+/=]+)$"));
    const QRegularExpressionMatch match = form.match(verifier);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    const int iterations = match.captured(1).toInt(&ok);
    // A count too large for an int fails toInt and is refused, as is zero.
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(match.captured(2).toLatin1());
    // SaltedPassword is PBKDF2-HMAC-SHA-256 over the prepared password, 32 bytes; the client and
    // server keys are HMACs keyed with it, and the stored key is the SHA-256 of the client key.
    const QByteArray salted = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256,
                                                                 prepared(password), salt, iterations, 32);
    const QByteArray clientKey =
        QMessageAuthenticationCode::hash("Client Key", salted, QCryptographicHash::Sha256);
    const QByteArray serverKey =
        QMessageAuthenticationCode::hash("Server Key", salted, QCryptographicHash::Sha256);
    return sameBytes(QCryptographicHash::hash(clientKey, QCryptographicHash::Sha256),
                     QByteArray::fromBase64(match.captured(3).toLatin1())) &&
           sameBytes(serverKey, QByteArray::fromBase64(match.captured(4).toLatin1()));
}

} // namespace

QString NewPassword()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be started, so no password can be made");
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString password;
    for (int i = 0; i < 32; ++i)
        password += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    return password;
}

bool PasswordMatchesVerifier(const QString& password, const QString& verifier, const QString& role)
{
    if (verifier.startsWith(QLatin1String("SCRAM-SHA-256$")))
        return matchesScram(password, verifier);
    // "md5" plus the 32 hex digits of MD5(password followed by the role name) makes 35 characters.
    if (verifier.startsWith(QLatin1String("md5")) && verifier.size() == 35) {
        const QByteArray digest =
            QCryptographicHash::hash(password.toUtf8() + role.toUtf8(), QCryptographicHash::Md5).toHex();
        return sameBytes("md5" + digest, verifier.toLatin1());
    }
    return false;
}
