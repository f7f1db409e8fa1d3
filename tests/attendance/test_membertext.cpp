// The member display text: how an entry is built, how its role mark is read, given and
// taken away, for names that hold commas, brackets and blanks.

#include "attendance/MemberText.h"

#include <gtest/gtest.h>

namespace {

struct Member {
    QString name;
    QString given;
};

const Member Brown{"Brown", "Alice"};
const Member Junior{"Smith, Jr", "John"};        // a comma in the surname
const Member Annie{"Nguyen", "Ann (Annie)"};     // a bracket in the given name
const Member Blank{"Lee", "Ann "};               // a trailing blank
const Member Tricky{"O'Neill (T)", " Mary (TA"}; // brackets that look like marks

TEST(MemberText, DisplayTextIsNameCommaBlankGivenNameUntrimmed)
{
    EXPECT_EQ(MemberDisplayText("Brown", "Alice"), "Brown, Alice");
    EXPECT_EQ(MemberDisplayText("Lee", "Ann "), "Lee, Ann ");
    EXPECT_EQ(MemberDisplayText("", ""), ", ");
    EXPECT_EQ(MemberDisplayText("Smith, Jr", "John"), "Smith, Jr, John");
}

TEST(MemberText, LoadedRoleLosesItsBracketsAndAnEmptyOneGivesNoMark)
{
    const struct {
        QString role;
        QString mark;
    } cases[] = {
        {"T", " (T)"}, {"(T)", " (T)"}, {"TA", " (TA)"}, {"()", ""}, {")(", ""}, {"", ""}, {"A)S", " (AS)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoleMarkFromStored(c.role), c.mark) << c.role.toStdString();
        EXPECT_EQ(LoadedEntryText("Brown", "Alice", c.role), "Brown, Alice" + c.mark);
    }
}

TEST(MemberText, RoleMarkIsWhatFollowsTheMembersOwnText)
{
    const struct {
        Member member;
        QString role;
        QString letters;
    } cases[] = {
        {Brown, "", ""},   {Brown, "TA", "TA"}, {Junior, "", ""}, {Junior, "S", "S"},     {Annie, "", ""},
        {Annie, "T", "T"}, {Blank, "A", "A"},   {Tricky, "", ""}, {Tricky, "TAS", "TAS"},
    };
    for (const auto& c : cases) {
        const QString entry = LoadedEntryText(c.member.name, c.member.given, c.role);
        EXPECT_EQ(RoleLettersOf(entry, c.member.name, c.member.given), c.letters) << entry.toStdString();
        EXPECT_EQ(WithoutRoleMark(entry, c.member.name, c.member.given),
                  MemberDisplayText(c.member.name, c.member.given))
            << entry.toStdString();
    }
}

TEST(MemberText, GivingRolesAppendsLettersInTheOrderGiven)
{
    const struct {
        Member member;
        QString letters; // given one after the other
        QString expected;
    } cases[] = {
        {Brown, "T", "Brown, Alice (T)"},        {Brown, "TT", "Brown, Alice (T)"},
        {Brown, "AT", "Brown, Alice (AT)"},      {Brown, "TA", "Brown, Alice (TA)"},
        {Brown, "SAT", "Brown, Alice (SAT)"},    {Annie, "T", "Nguyen, Ann (Annie) (T)"},
        {Annie, "A", "Nguyen, Ann (Annie) (A)"}, // the "A" inside the given name is no mark
        {Junior, "ST", "Smith, Jr, John (ST)"},  {Tricky, "T", "O'Neill (T),  Mary (TA (T)"},
        {Blank, "A", "Lee, Ann  (A)"},
    };
    for (const auto& c : cases) {
        QString entry = MemberDisplayText(c.member.name, c.member.given);
        for (QChar letter : c.letters)
            entry = WithRoleLetter(entry, c.member.name, c.member.given, letter);
        EXPECT_EQ(entry, c.expected);
    }
}

TEST(MemberText, UnmarkRemovesEveryLetterAndLeavesAnEntryWithoutMarkAsItIs)
{
    EXPECT_EQ(WithoutRoleMark("Brown, Alice (TAS)", "Brown", "Alice"), "Brown, Alice");
    EXPECT_EQ(WithoutRoleMark("Brown, Alice", "Brown", "Alice"), "Brown, Alice");
    EXPECT_EQ(WithoutRoleMark("Nguyen, Ann (Annie)", "Nguyen", "Ann (Annie)"), "Nguyen, Ann (Annie)");
    EXPECT_EQ(WithoutRoleMark("Nguyen, Ann (Annie) (TA)", "Nguyen", "Ann (Annie)"), "Nguyen, Ann (Annie)");
}

TEST(MemberText, AnEntryThatDoesNotStartWithItsMemberReadsTheLastBracketedSuffix)
{
    EXPECT_EQ(RoleMarkOf("Someone, Else (TA)", "Brown", "Alice"), " (TA)");
    EXPECT_EQ(RoleMarkOf("Someone, Else", "Brown", "Alice"), "");
}

// The lists draw an entry with each name's disguising characters shown as codes and each name set
// apart when it runs right to left; the entry itself is never changed.
TEST(MemberText, AnEntryIsDrawnWithItsNamesKeptApart)
{
    const QString fsi(QChar(0x2068));
    const QString pdi(QChar(0x2069));
    const struct {
        QString entry, name, given, drawn;
    } cases[] = {
        {"Brown, Alice (TA)", "Brown", "Alice", "Brown, Alice (TA)"},
        {"Ross\u202E, Ann (T)", "Ross\u202E", "Ann", "Ross\u27E8U+202E\u27E9, Ann (T)"},
        {"A\tB, C\nD", "A\tB", "C\nD", "A\u27E8U+0009\u27E9B, C\u27E8U+000A\u27E9D"},
        {"\u05DB\u05D4\u05DF, \u05D3\u05D5\u05D3 (S)", "\u05DB\u05D4\u05DF", "\u05D3\u05D5\u05D3",
         fsi + "\u05DB\u05D4\u05DF" + pdi + ", " + fsi + "\u05D3\u05D5\u05D3" + pdi + " (S)"},
        // An entry not built from its member's names is drawn as one text.
        {"\u05D0 \u202E", "Other", "Name", fsi + "\u05D0 \u27E8U+202E\u27E9" + pdi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        EXPECT_EQ(DrawnEntryText(c.entry, c.name, c.given), c.drawn);
    }
}

TEST(MemberText, TrimBlanksRemovesOnlyOuterBlanks)
{
    EXPECT_EQ(TrimBlanks("  Ann  "), "Ann");
    EXPECT_EQ(TrimBlanks("Ann Marie"), "Ann Marie");
    EXPECT_EQ(TrimBlanks("   "), "");
    EXPECT_EQ(TrimBlanks("\tAnn"), "\tAnn");
}

} // namespace
