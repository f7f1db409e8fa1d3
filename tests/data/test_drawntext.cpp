// Stored text as it is drawn: every character that can reverse or hide the text around it shows
// as its code, right-to-left letters keep their direction to themselves, and everything else is
// drawn exactly as stored.

#include "data/DrawnText.h"

#include <QChar>
#include <QString>

#include <gtest/gtest.h>

namespace {

const QString Fsi(QChar(0x2068));
const QString Pdi(QChar(0x2069));

QString Code(char32_t c)
{
    return QStringLiteral("\u27E8U+%1\u27E9").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

TEST(DrawnText, EveryDisguisingCharacterShowsAsItsCode)
{
    const char32_t disguising[] = {
        0x202E, 0x202D, 0x202A, 0x202B, 0x202C,         // overrides and embeddings
        0x2066, 0x2067, 0x2068, 0x2069,                 // isolates
        0x200E, 0x200F, 0x061C,                         // marks
        0x0001, 0x0009, 0x000A, 0x000D, 0x001B, 0x001F, // C0 controls, tab, LF and CR among them
        0x007F,                                         // DEL
        0x0080, 0x0085, 0x009F,                         // C1 controls
        0x2028, 0x2029,                                 // line and paragraph separators
    };
    for (const char32_t c : disguising) {
        SCOPED_TRACE(Code(c).toStdString());
        EXPECT_TRUE(IsDisguisingCharacter(c));
        const QString stored = QStringLiteral("Smith") + QChar(c) + QStringLiteral("rossessA sa");
        const QString shown = QStringLiteral("Smith") + Code(c) + QStringLiteral("rossessA sa");
        EXPECT_EQ(VisibleText(stored), shown);
        EXPECT_EQ(DrawnText(stored), shown);
        // Shown once, the text holds nothing more to show.
        EXPECT_EQ(VisibleText(shown), shown);
    }
    EXPECT_EQ(VisibleText(QString(QChar(0x202E))), QStringLiteral("\u27E8U+202E\u27E9"));
    EXPECT_EQ(VisibleText(QStringLiteral("a\tb\tc")),
              QStringLiteral("a\u27E8U+0009\u27E9b\u27E8U+0009\u27E9c"));
}

TEST(DrawnText, OrdinaryTextIsDrawnAsStored)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("Brown, Alice (TA)"),
        QStringLiteral("O'Neill, S\u00E9an \"Jo\""),
        QStringLiteral("\u00C9lise \u00D8vergaard"),
        QStringLiteral("M\u00FCller-L\u00FCdenscheidt"),
        QStringLiteral("\u5F20\u4F1F"),                  // Chinese letters run left to right
        QStringLiteral("\u0646\u200C\u0627\u0645"),      // a joiner that Persian names need stays
        QStringLiteral("\U0001F600 emoji \u00A0 blank"), // a character beyond the first plane
        QStringLiteral("=1+1"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(VisibleText(text), text);
        if (!text.contains(QChar(0x0646))) {
            EXPECT_EQ(DrawnText(text), text);
        }
    }
}

// Hebrew and Arabic names stay as they are: the letters are never changed, the name is set apart
// in a direction of its own, so it neither turns the words beside it nor is turned by them.
TEST(DrawnText, RightToLeftNamesKeepTheirDirectionToThemselves)
{
    const struct {
        QString stored;
        QString drawn;
    } cases[] = {
        {QStringLiteral("\u05DB\u05D4\u05DF"), Fsi + QStringLiteral("\u05DB\u05D4\u05DF") + Pdi},
        {QStringLiteral("\u0645\u062D\u0645\u062F"), Fsi + QStringLiteral("\u0645\u062D\u0645\u062F") + Pdi},
        {QStringLiteral("\u0661\u0662"), Fsi + QStringLiteral("\u0661\u0662") + Pdi}, // Arabic digits
        {QStringLiteral("\u05DB\u202E\u05D4"), Fsi + QStringLiteral("\u05DB\u27E8U+202E\u27E9\u05D4") + Pdi},
        {QStringLiteral("Team \u05D0"), Fsi + QStringLiteral("Team \u05D0") + Pdi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(DrawnText(c.stored), c.drawn);
        EXPECT_EQ(VisibleText(c.stored), c.drawn.mid(1, c.drawn.size() - 2));
    }
    EXPECT_EQ(InForm(QStringLiteral("\u05DB"), TextForm::Stored), QStringLiteral("\u05DB"));
    EXPECT_EQ(InForm(QStringLiteral("\u05DB"), TextForm::Drawn), Fsi + QStringLiteral("\u05DB") + Pdi);
}

TEST(DrawnText, AMessageKeepsItsLinesAndShowsEachAsDrawn)
{
    EXPECT_EQ(DrawnLines(QStringLiteral("The file \"a\u202Eb\" could not be written:\nNo space left")),
              QStringLiteral("The file \"a\u27E8U+202E\u27E9b\" could not be written:\nNo space left"));
    EXPECT_EQ(DrawnLines(QStringLiteral("one\n\u05D0\nthree")),
              QStringLiteral("one\n") + Fsi + QStringLiteral("\u05D0") + Pdi + QStringLiteral("\nthree"));
}

} // namespace
