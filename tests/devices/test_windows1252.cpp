// Text to bytes and back in the code page the serial devices speak.

#include "devices/Windows1252.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

namespace {

TEST(Windows1252Text, EveryByteComesBackUnchanged)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = FromWindows1252(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(ToWindows1252(text), all);
}

TEST(Windows1252Text, CharactersAndTheirBytes)
{
    struct Case {
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {QStringLiteral("AZ az 09\r\n"), QByteArray("AZ az 09\r\n")},
        {QStringLiteral("\u00e9\u00ff\u00a0"), QByteArray("\xe9\xff\xa0")},
        {QStringLiteral("\u20ac\u201a\u0178\u2122\u0161"), QByteArray("\x80\x82\x9f\x99\x9a")},
        // The bytes the code page leaves undefined stand for the character of the same code.
        {QStringLiteral("\u0081\u008d\u008f\u0090\u009d"), QByteArray("\x81\x8d\x8f\x90\x9d")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToWindows1252(c.text), c.bytes) << c.text.toStdString();
        EXPECT_EQ(FromWindows1252(c.bytes), c.text) << c.text.toStdString();
    }
}

TEST(Windows1252Text, ACharacterTheCodePageLacksIsSentAsAQuestionMark)
{
    EXPECT_EQ(ToWindows1252(QStringLiteral("a\u4e2db")), QByteArray("a?b"));
    // U+0080 is not the character of byte 128 (that is the euro sign).
    EXPECT_EQ(ToWindows1252(QStringLiteral("\u0080")), QByteArray("?"));
    // A character outside the basic plane is one character, so one question mark.
    EXPECT_EQ(ToWindows1252(QString::fromUtf8("x\xF0\x9F\x98\x80y")), QByteArray("x?y"));
    // A lone half of a pair is no character either.
    EXPECT_EQ(ToWindows1252(QString(QChar(0xD83D))), QByteArray("?"));
}

} // namespace
