// The stored form of the passwords: Argon2id strings, the "NIL" rule for empty boxes and a
// missing value, and stored values that are no hash of this program.

#include "data/PasswordHash.h"
#include "tests/support/TestHelpers.h"

#include <sodium.h>

#include <QByteArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(PasswordHash, IsASaltedArgon2idStringThatMatchesOnlyItsPassword)
{
    // The same password is hashed twice, so the two results can be compared.
    const QString first = HashPassword(QStringLiteral("Secret1"));
    const QString second = HashPassword(QStringLiteral("Secret1"));
    EXPECT_TRUE(first.startsWith(QStringLiteral("$argon2id$")));
    EXPECT_FALSE(first.contains(QStringLiteral("Secret1")));
    EXPECT_NE(first, second) << "each hash has a salt of its own";
    EXPECT_TRUE(IsPasswordHash(first));

    // Apart from the exact password, every entry differs from it by case, a trailing space, a
    // missing character, being empty or being the word NIL, and none of them may match.
    const struct {
        const char* typed;
        bool matches;
    } cases[] = {
        {"Secret1", true}, {"secret1", false}, {"SECRET1", false}, {"Secret1 ", false},
        {"Secret", false}, {"", false},        {"NIL", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PasswordMatchesHash(first, QString::fromUtf8(c.typed)), c.matches) << c.typed;
        // Both salted hashes must give the same answer for each typed value.
        EXPECT_EQ(PasswordMatchesHash(second, QString::fromUtf8(c.typed)), c.matches) << c.typed;
    }
}

TEST(PasswordHash, KeepsEveryCharacterOfThePassword)
{
    // Non-ASCII letters, a backslash, quotes and punctuation must all reach the hash unchanged.
    const QString password = QStringLiteral("Ünï ç0dé `[]\\;',./-=");
    const QString hash = HashPassword(password);
    EXPECT_TRUE(PasswordMatchesHash(hash, password));
    // Dropping only the last character must already fail.
    EXPECT_FALSE(PasswordMatchesHash(hash, password.left(password.size() - 1)));
    // Only the first letter differs, "U" in place of "Ü", and the password must not match.
    EXPECT_FALSE(PasswordMatchesHash(hash, QStringLiteral("Unï ç0dé `[]\\;',./-=")));
}

TEST(PasswordHash, AValueOfAnyOtherFormCannotBeReadAndIsAPasswordNothingMatches)
{
    const QString ours = HashPassword(QStringLiteral("abc"));
    // Copies the valid hash and rewrites the part the pattern finds, so each case differs from a
    // readable hash in just one field.
    const auto edited = [&](const char* pattern, const char* replacement) {
        QString value = ours;
        return value.replace(QRegularExpression(QString::fromLatin1(pattern)),
                             QString::fromLatin1(replacement));
    };
    const struct {
        const char* name;
        QString value;
    } cases[] = {
        {"plain text", QStringLiteral("abc")},
        {"the word NIL", QStringLiteral("NIL")},
        {"a blank", QStringLiteral(" ")},
        {"the prefix alone", QStringLiteral("$argon2id$")},
        {"cut off", ours.left(ours.size() - 4)},
        {"cut off in the salt", ours.left(ours.indexOf(QLatin1String(",p=1$")) + 10)},
        {"longer", ours + QStringLiteral("AAAA")},
        {"huge passes", edited("t=\\d+", "t=4294967295")},
        {"huge memory", edited("m=\\d+", "m=4194304")},
        {"a pass beyond the moderate limit", edited("t=\\d+", "t=4")},
        {"memory beyond the moderate limit", edited("m=\\d+", "m=262145")},
        {"no passes", edited("t=\\d+", "t=0")},
        {"two lanes", edited("p=1", "p=2")},
        {"another version", edited("v=19", "v=16")},
        {"argon2i", HashPasswordWith(QStringLiteral("abc"), 3, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                                     crypto_pwhash_ALG_ARGON2I13)},
        {"another algorithm", QStringLiteral("$6$salt$Q6bVv2Z8r1vXp4o7n9eJ0l")},
        {"dollars", QString(300, QLatin1Char('$'))},
        {"not ASCII", edited("\\$argon2id", "$argon2íd")},
    };
    // Each unreadable value must count as a password that is set, so it is never taken for an
    // absent one, and no typed value can match it, not even "NIL" or an empty entry.
    for (const auto& c : cases) {
        EXPECT_FALSE(IsPasswordHash(c.value)) << c.name;
        EXPECT_TRUE(StoredPasswordUnreadable(c.value)) << c.name;
        EXPECT_TRUE(StoredPasswordIsSet(c.value)) << c.name << ": it must never count as no password";
        EXPECT_FALSE(PasswordHashNeedsRenewal(c.value)) << c.name;
        for (const char* typed : {"abc", "NIL", ""})
            EXPECT_FALSE(StoredPasswordMatches(c.value, QString::fromLatin1(typed)))
                << c.name << ' ' << typed;
    }

    // Damaged inside its hash, the value keeps its form: a hash of some other password.
    QString damaged = ours;
    // The position ten characters from the end lies in the hash part, and writing 'A' or 'B' keeps
    // to its base64 alphabet, so the string stays readable.
    const qsizetype middle = damaged.size() - 10;
    damaged[middle] = damaged[middle] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_TRUE(IsPasswordHash(damaged));
    EXPECT_FALSE(PasswordMatchesHash(damaged, QStringLiteral("abc")));
    // An empty string is an absent value, which is separate from an unreadable one.
    EXPECT_FALSE(StoredPasswordUnreadable(QString())) << "an absent value is no password";
    EXPECT_FALSE(StoredPasswordUnreadable(ours));
}

// Hashes whose limits differ from the ones HashPassword uses, up to the moderate ones, still
// verify and are flagged for renewal, while a fresh HashPassword result is not.
TEST(PasswordHash, OtherLimitsUpToTheModerateOnesAreCheckedAndNeedRenewal)
{
    const struct {
        const char* name;
        unsigned long long opsLimit;
        size_t memLimit;
    } cases[] = {
        {"one pass more", crypto_pwhash_OPSLIMIT_INTERACTIVE + 1, crypto_pwhash_MEMLIMIT_INTERACTIVE},
        {"the moderate limits", crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE},
        {"the least memory", crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN},
    };
    for (const auto& c : cases) {
        const QString stored =
            HashPasswordWith(QStringLiteral("Secret1"), c.opsLimit, c.memLimit, crypto_pwhash_ALG_ARGON2ID13);
        EXPECT_TRUE(IsPasswordHash(stored)) << c.name;
        EXPECT_FALSE(StoredPasswordUnreadable(stored)) << c.name;
        EXPECT_TRUE(StoredPasswordMatches(stored, QStringLiteral("Secret1"))) << c.name;
        EXPECT_FALSE(StoredPasswordMatches(stored, QStringLiteral("secret1"))) << c.name;
        EXPECT_TRUE(PasswordHashNeedsRenewal(stored)) << c.name;
    }
    EXPECT_FALSE(PasswordHashNeedsRenewal(HashPassword(QStringLiteral("Secret1"))));
}

// Only an empty entry becomes "NIL": a blank or a lower-case "nil" is kept as typed.
TEST(PasswordHash, AnEmptyBoxAndAMissingValueCountAsNil)
{
    EXPECT_EQ(PasswordEntryText(QString()), QStringLiteral("NIL"));
    EXPECT_EQ(PasswordEntryText(QStringLiteral(" ")), QStringLiteral(" "));
    EXPECT_EQ(PasswordEntryText(QStringLiteral("nil")), QStringLiteral("nil"));
    EXPECT_EQ(PasswordValueName(QStringLiteral("User")), QStringLiteral("UserPassword"));
    EXPECT_EQ(PasswordValueName(QStringLiteral("Supervisor")), QStringLiteral("SupervisorPassword"));

    // An absent stored value behaves like a hash of "NIL": each matches the exact upper-case word
    // only.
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

    // Neither the absent value nor a hash of "NIL" counts as a set password.
    EXPECT_FALSE(StoredPasswordIsSet(QString()));
    EXPECT_FALSE(StoredPasswordIsSet(nil));
    EXPECT_TRUE(StoredPasswordIsSet(word));
}

} // namespace
