// The stored form of the passwords: Argon2id strings, the "NIL" rule for empty boxes and a
// missing value, and stored values that are no hash of this program.

#include "PasswordHash.h"
#include "TestHelpers.h"

#include <sodium.h>

#include <QByteArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// An Argon2 string made with the given algorithm and limits.
QString HashWith(const QString& password, unsigned long long opsLimit, size_t memLimit, int algorithm)
{
    const QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    EXPECT_EQ(crypto_pwhash_str_alg(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                                    opsLimit, memLimit, algorithm),
              0);
    return QString::fromLatin1(out);
}

TEST(PasswordHash, IsASaltedArgon2idStringThatMatchesOnlyItsPassword)
{
    const QString first = HashPassword(QStringLiteral("Secret1"));
    const QString second = HashPassword(QStringLiteral("Secret1"));
    EXPECT_TRUE(first.startsWith(QStringLiteral("$argon2id$")));
    EXPECT_FALSE(first.contains(QStringLiteral("Secret1")));
    EXPECT_NE(first, second) << "each hash has a salt of its own";
    EXPECT_TRUE(IsPasswordHash(first));

    const struct {
        const char* typed;
        bool matches;
    } cases[] = {
        {"Secret1", true}, {"secret1", false}, {"SECRET1", false}, {"Secret1 ", false},
        {"Secret", false}, {"", false},        {"NIL", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PasswordMatchesHash(first, QString::fromUtf8(c.typed)), c.matches) << c.typed;
        EXPECT_EQ(PasswordMatchesHash(second, QString::fromUtf8(c.typed)), c.matches) << c.typed;
    }
}

TEST(PasswordHash, KeepsEveryCharacterOfThePassword)
{
    const QString password = QStringLiteral("Ünï ç0dé `[]\\;',./-=");
    const QString hash = HashPassword(password);
    EXPECT_TRUE(PasswordMatchesHash(hash, password));
    EXPECT_FALSE(PasswordMatchesHash(hash, password.left(password.size() - 1)));
    EXPECT_FALSE(PasswordMatchesHash(hash, QStringLiteral("Unï ç0dé `[]\\;',./-=")));
}

TEST(PasswordHash, AValueOfAnyOtherFormMatchesNothingAndAsksNothing)
{
    const QString ours = HashPassword(QStringLiteral("abc"));
    QString longerWork = ours;
    longerWork.replace(QRegularExpression(QStringLiteral("t=\\d+")), QStringLiteral("t=4294967295"));
    QString moreMemory = ours;
    moreMemory.replace(QRegularExpression(QStringLiteral("m=\\d+")), QStringLiteral("m=4194304"));
    const QString values[] = {
        QStringLiteral("abc"),
        QStringLiteral("NIL"),
        QStringLiteral("$argon2id$"),
        longerWork,
        moreMemory,
        HashWith(QStringLiteral("abc"), crypto_pwhash_OPSLIMIT_INTERACTIVE + 1,
                 crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13),
        HashWith(QStringLiteral("abc"), 3, crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2I13),
        QString(300, QLatin1Char('$')),
    };
    for (const QString& value : values) {
        EXPECT_FALSE(IsPasswordHash(value)) << value.toStdString();
        EXPECT_FALSE(PasswordMatchesHash(value, QStringLiteral("abc"))) << value.toStdString();
        EXPECT_FALSE(StoredPasswordMatches(value, QStringLiteral("abc"))) << value.toStdString();
        EXPECT_FALSE(StoredPasswordMatches(value, QStringLiteral("NIL"))) << value.toStdString();
        EXPECT_FALSE(StoredPasswordIsSet(value)) << value.toStdString();
    }

    // Damaged in its hash part, the value keeps its form but matches nothing.
    QString damaged = ours;
    damaged[damaged.size() - 1] = damaged.back() == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_FALSE(PasswordMatchesHash(damaged, QStringLiteral("abc")));
    EXPECT_FALSE(PasswordMatchesHash(ours + QStringLiteral("AAAA"), QStringLiteral("abc")));
    EXPECT_FALSE(PasswordMatchesHash(ours.left(ours.size() - 4), QStringLiteral("abc")));
}

TEST(PasswordHash, AnEmptyBoxAndAMissingValueCountAsNil)
{
    EXPECT_EQ(PasswordEntryText(QString()), QStringLiteral("NIL"));
    EXPECT_EQ(PasswordEntryText(QStringLiteral(" ")), QStringLiteral(" "));
    EXPECT_EQ(PasswordEntryText(QStringLiteral("nil")), QStringLiteral("nil"));
    EXPECT_EQ(PasswordValueName(QStringLiteral("User")), QStringLiteral("UserPassword"));
    EXPECT_EQ(PasswordValueName(QStringLiteral("Supervisor")), QStringLiteral("SupervisorPassword"));

    const QString nil = HashPassword(QStringLiteral("NIL"));
    const QString word = HashPassword(QStringLiteral("WORD"));
    const struct {
        QString stored;
        const char* typed;
        bool matches;
    } cases[] = {
        {QString(), "NIL", true}, {QString(), "nil", false}, {QString(), "", false},
        {nil, "NIL", true},       {nil, "nil", false},       {nil, "Nil", false},
        {word, "NIL", false},     {word, "WORD", true},      {word, "word", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoredPasswordMatches(c.stored, QString::fromUtf8(c.typed)), c.matches)
            << c.typed << " against " << (c.stored.isEmpty() ? "nothing" : "a hash");

    EXPECT_FALSE(StoredPasswordIsSet(QString()));
    EXPECT_FALSE(StoredPasswordIsSet(nil));
    EXPECT_TRUE(StoredPasswordIsSet(word));
}

} // namespace
