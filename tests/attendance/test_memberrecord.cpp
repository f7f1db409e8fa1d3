// A member's record without a window: the members offered and the ones a typed text finds, the
// details of `Names` with and without `Status`, the months a range counts and the days of one.

#include "DatabaseFixtures.h"
#include "TestHelpers.h"
#include "attendance/MemberRecord.h"
#include "data/DateText.h"
#include "data/PgConnection.h"

#include <gtest/gtest.h>

namespace {

QStringList Texts(const std::vector<MemberParts>& members, const std::vector<int>& found)
{
    QStringList texts;
    for (const int m : found)
        texts << MemberText(members[static_cast<size_t>(m)]);
    return texts;
}

TEST(FindMembers, EachWordTypedStartsAWordOfTheNamesOrTheNumber)
{
    const std::vector<MemberParts> members{
        {"1001", "Brown", "Alice"},     {"1002", "Van Der Berg", "Anna Maria"}, {"1003", "O'Neill", "Sean"},
        {"2001", "Browning", "Bob"},    {"", "\u00C9lise", "Zo\u00E9"},         {"1010", "Lane", "Al"},
        {"3001", "  Blank", "Given  "},
    };
    const struct {
        const char* typed;
        QStringList found;
    } cases[] = {
        {"brown", {"1001 Brown, Alice", "2001 Browning, Bob"}},
        {"Brown, Al", {"1001 Brown, Alice"}},
        {"al", {"1001 Brown, Alice", "1010 Lane, Al"}},
        {"berg maria", {"1002 Van Der Berg, Anna Maria"}},
        {"der", {"1002 Van Der Berg, Anna Maria"}},
        {"100", {"1001 Brown, Alice", "1002 Van Der Berg, Anna Maria", "1003 O'Neill, Sean"}},
        {"1010", {"1010 Lane, Al"}},
        {"o'n", {"1003 O'Neill, Sean"}},
        {"elise zoe", {" \u00C9lise, Zo\u00E9"}},
        {"\u00C9LISE", {" \u00C9lise, Zo\u00E9"}},
        {"blank giv", {"3001   Blank, Given  "}},
        {"rown", {}},
        {"brown bob al", {}},
        {"", {}},
        {" , ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Texts(members, FindMembers(members, QString::fromUtf8(c.typed))), c.found) << c.typed;
}

TEST(RoleWords, LettersOfStatusBecomeWordsInAFixedOrder)
{
    EXPECT_EQ(RoleWords("SAT"), (QStringList{"Trainer", "Assessor", "Skills Expert"}));
    EXPECT_EQ(RoleWords("A"), QStringList{"Assessor"});
    EXPECT_EQ(RoleWords("tas"), QStringList{});
    EXPECT_EQ(RoleWords(""), QStringList{});
}

MemberDay Day(const QString& stored, const PgValue& group)
{
    return MemberDay{stored, StoredDateToDate(stored), group, {}, {}, {}, {}};
}

TEST(CountMonths, EveryMonthOfTheRangeCountsItsDays)
{
    const std::vector<MemberDay> days{
        Day("20240131", "Rescue"),     Day("20240101", "Not Present"), Day("20240215", "On Leave"),
        Day("20240229", std::nullopt), Day("20240410", "Radio"),       Day("20240230", "Rescue"),
        Day("20231231", "Rescue"),     Day("20240501", "Rescue"),
    };
    const std::vector<MonthCounts> months = CountMonths(days, QDate(2024, 1, 15), QDate(2024, 4, 30));
    QStringList counts;
    for (const MonthCounts& m : months)
        counts << QStringLiteral("%1 %2/%3/%4")
                      .arg(m.month.toString("yyyy-MM"))
                      .arg(m.present)
                      .arg(m.absent)
                      .arg(m.onLeave);
    // The 30th of February names no day; December and May lie outside.
    EXPECT_EQ(counts, (QStringList{"2024-01 1/1/0", "2024-02 1/0/1", "2024-03 0/0/0", "2024-04 1/0/0"}));
    EXPECT_TRUE(CountMonths(days, QDate(2024, 5, 1), QDate(2024, 4, 1)).empty());
    EXPECT_EQ(CountMonths({}, QDate(2023, 3, 1), QDate(2025, 2, 3)).size(), 24U);

    QStringList february;
    for (const MemberDay& d : DaysOfMonth(days, QDate(2024, 2, 1)))
        february << d.stored;
    EXPECT_EQ(february, (QStringList{"20240215", "20240229"}));
    EXPECT_EQ(MemberDayText(days[3]), "29/02/2024");
    EXPECT_EQ(MemberDayText(days[5]), "20240230");
}

TEST(DefaultRecordStart, TwentyFourCalendarMonthsUpToToday)
{
    EXPECT_EQ(DefaultRecordStart(QDate(2025, 2, 3)), QDate(2023, 3, 1));
    EXPECT_EQ(DefaultRecordStart(QDate(2024, 12, 31)), QDate(2023, 1, 1));
    EXPECT_EQ(DefaultRecordStart(QDate(2024, 2, 29)), QDate(2022, 3, 1));
}

class MemberRecordTest : public ProgramTablesTest {
protected:
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kv_memberrecord")); }
};

TEST_F(MemberRecordTest, MembersWithANumberInTheListsOrder)
{
    connection.execute(
        QStringLiteral("INSERT INTO \"Names\" (\"Name\", \"Given Name\", \"Member No\") VALUES "
                       "('Zane', 'Zed', '1'), ('\u00C9lise', 'Amy', '2'), ('Eagle', 'Bo', ''), "
                       "('Null', 'Number', NULL), (NULL, 'Only', '3'), ('Brown', 'Al', '9'), "
                       "('Brown', 'Al', '10')"));
    QStringList texts;
    for (const MemberParts& m : ReadRecordMembers(connection))
        texts << MemberText(m);
    EXPECT_EQ(texts, (QStringList{"3 , Only", "10 Brown, Al", "9 Brown, Al", " Eagle, Bo",
                                  "2 \u00C9lise, Amy", "1 Zane, Zed"}));
}

TEST_F(MemberRecordTest, DetailsAsStoredAndRolesOnlyWhereTheTableHasStatus)
{
    // A table made before the program created `Status`.
    connection.execute(R"(ALTER TABLE "Names" DROP COLUMN "Status")");
    connection.execute(R"(INSERT INTO "Names" VALUES ('O''Neill ', ' Sean "Jr"', '7', 'Blue, Team', 'Y'), )"
                       R"(('Brown', 'Al', '8', NULL, ''))");
    const MemberDetails sean = ReadMemberDetails(connection, {"7", "O'Neill ", " Sean \"Jr\""});
    EXPECT_EQ(sean.trainingGroup, "Blue, Team");
    EXPECT_TRUE(sean.onLeave);
    EXPECT_FALSE(sean.roles.has_value());

    connection.execute(R"(ALTER TABLE "Names" ADD COLUMN "Status" character varying(10))");
    connection.execute(R"(UPDATE "Names" SET "Status" = 'AT' WHERE "Member No" = '7')");
    EXPECT_EQ(ReadMemberDetails(connection, {"7", "O'Neill ", " Sean \"Jr\""}).roles, "Trainer, Assessor");
    const MemberDetails al = ReadMemberDetails(connection, {"8", "Brown", "Al"});
    EXPECT_EQ(al.roles, "");
    EXPECT_FALSE(al.onLeave);
    EXPECT_EQ(al.trainingGroup, "");
    // A member removed since the list was read keeps what the list knew.
    const MemberDetails gone = ReadMemberDetails(connection, {"9", "Gone", "Member"});
    EXPECT_EQ(MemberText(gone.member), "9 Gone, Member");
    EXPECT_EQ(gone.roles, "");
}

} // namespace
