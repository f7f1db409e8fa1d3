// A member's record without a window: the members offered and the ones a typed text finds, the
// details of `Names` with and without `Status`, the months a range counts and the days of one.

#include "attendance/MemberFigures.h"
#include "attendance/MemberRecord.h"
#include "attendance/TrainingRequirements.h"
#include "data/DateText.h"
#include "data/PgConnection.h"
#include "data/SqlText.h"
#include "data/Tables.h"
#include "data/TrainingRequirementsTable.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Turns the positions that FindMembers returns back into each member's display text, in the order
// returned, so a failing case prints readable names rather than bare numbers; each position is
// taken as an index into `members`.
QStringList Texts(const std::vector<MemberParts>& members, const std::vector<int>& found)
{
    QStringList texts;
    for (const int m : found)
        texts << MemberText(members[static_cast<size_t>(m)]);
    return texts;
}

// Going by the cases: matching ignores case and accents; each typed word must begin a word of the
// surname, the given name or the number ("rown" finds nothing); every typed word must match
// ("brown bob al" finds nothing); the comma, hyphen and apostrophe split or drop out, so "oneill",
// "O’Neill" and "jones" all match. "100" finds 1001 to 1003 but not 1010. Text with no words finds
// no one.
TEST(FindMembers, EachWordTypedStartsAWordOfTheNamesOrTheNumber)
{
    const std::vector<MemberParts> members{
        {"1001", "Brown", "Alice"},     {"1002", "Van Der Berg", "Anna Maria"}, {"1003", "O'Neill", "Sean"},
        {"2001", "Browning", "Bob"},    {"", "\u00C9lise", "Zo\u00E9"},         {"1010", "Lane", "Al"},
        {"3001", "  Blank", "Given  "}, {"4001", "Smith-Jones", "Kim"},
    };
    // Each case pairs a typed text with the texts expected, listed in the order of `members`; the
    // member with an empty number shows with a leading blank.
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
        {"oneill", {"1003 O'Neill, Sean"}},
        {"O\u2019Neill", {"1003 O'Neill, Sean"}},
        {"jones", {"4001 Smith-Jones, Kim"}},
        {"smith-jo", {"4001 Smith-Jones, Kim"}},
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

// The result's order is fixed at Trainer, Assessor, Skills Expert, whatever order the letters come
// in ("SAT"). Only capital T, A and S count, so "tas" gives no words.
TEST(RoleWords, LettersOfStatusBecomeWordsInAFixedOrder)
{
    EXPECT_EQ(RoleWords("SAT"), (QStringList{"Trainer", "Assessor", "Skills Expert"}));
    EXPECT_EQ(RoleWords("A"), QStringList{"Assessor"});
    EXPECT_EQ(RoleWords("tas"), QStringList{});
    EXPECT_EQ(RoleWords(""), QStringList{});
}

// Sets only the stored text, its parsed date and the group; the other four fields keep their
// defaults. An impossible stored text such as "20240230" yields a date that the month counts skip.
MemberDay Day(const QString& stored, const PgValue& group)
{
    return MemberDay{stored, StoredDateToDate(stored), group, {}, {}, {}, {}};
}

// Each month of the range counts whole, even where the range starts mid-month: with a start of 15
// January, the Not Present row of 1 January still counts as absent. A day with no group counts as
// present, as the null row of 29 February shows (Feb: 1 present, 1 on leave).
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
    // A start that falls after the end yields no months, and no error.
    EXPECT_TRUE(CountMonths(days, QDate(2024, 5, 1), QDate(2024, 4, 1)).empty());
    // With no days there is still one entry per calendar month: March 2023 through February 2025
    // is 24 entries.
    EXPECT_EQ(CountMonths({}, QDate(2023, 3, 1), QDate(2025, 2, 3)).size(), 24U);

    QStringList february;
    // Only days whose dates parse and fall in February are kept, in the order given; the
    // impossible 30 February is dropped.
    for (const MemberDay& d : DaysOfMonth(days, QDate(2024, 2, 1)))
        february << d.stored;
    EXPECT_EQ(february, (QStringList{"20240215", "20240229"}));
    // A valid stored date is shown as dd/MM/yyyy; a stored text that names no day is shown
    // unchanged.
    EXPECT_EQ(MemberDayText(days[3]), "29/02/2024");
    EXPECT_EQ(MemberDayText(days[5]), "20240230");
}

// The start is the first of the month 23 months before today's month, so today's month makes the
// 24th: 3 February 2025 gives 1 March 2023, and 29 February 2024 gives 1 March 2022.
TEST(DefaultRecordStart, TwentyFourCalendarMonthsUpToToday)
{
    EXPECT_EQ(DefaultRecordStart(QDate(2025, 2, 3)), QDate(2023, 3, 1));
    EXPECT_EQ(DefaultRecordStart(QDate(2024, 12, 31)), QDate(2023, 1, 1));
    EXPECT_EQ(DefaultRecordStart(QDate(2024, 2, 29)), QDate(2022, 3, 1));
}

// All tests of this fixture share the database named here. Each test gets the base fixture's
// tables along with a freshly made Training Requirements table.
class MemberRecordTest : public ProgramTablesTest {
protected:
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kv_memberrecord")); }
    void SetUp() override
    {
        ProgramTablesTest::SetUp();
        // IF EXISTS is needed because one test drops this table. Making it again leaves each test
        // with an empty requirements table, whatever the test before it did.
        connection.execute(QStringLiteral("DROP TABLE IF EXISTS ") +
                           SqlIdentifier(Table::TrainingRequirements));
        connection.execute(TrainingRequirementsTableStatement());
    }

    // Values go through SqlLiteral so that apostrophes such as the one in O'Neill are quoted. The
    // training group and on-leave values default to an empty PgValue.
    void addMember(const MemberParts& m, const PgValue& trainingGroup = {}, const PgValue& onLeave = {})
    {
        connection.execute(QStringLiteral(R"(INSERT INTO "Names" ("Name", "Given Name", "Member No", )"
                                          R"("Training Group", "On Leave") VALUES (%1, %2, %3, %4, %5))")
                               .arg(SqlLiteral(m.name), SqlLiteral(m.givenName), SqlLiteral(m.memberNo),
                                    SqlLiteral(trainingGroup), SqlLiteral(onLeave)));
    }
    // A day of the member as saving a day stores it: the given name without outer blanks.
    void addDay(const MemberParts& m, const QString& date, const PgValue& group, const QString& venue = {})
    {
        // Role, Competent and Non Scheduled are fixed at 'T', 'Y' and 'N', which is why every
        // day's cells end in T|Y|N.
        connection.execute(
            QStringLiteral(
                R"(INSERT INTO "Attendance" ("Date", "Name", "Given Name", "Member No", "Group", )"
                R"("Venue", "Role", "Competent", "Non Scheduled") VALUES (%1, %2, %3, %4, %5, %6, 'T', 'Y', 'N'))")
                .arg(SqlLiteral(date), SqlLiteral(m.name), SqlLiteral(m.givenName.trimmed()),
                     SqlLiteral(m.memberNo), SqlLiteral(group), SqlLiteral(venue)));
    }
    // Renders all four totals as one text so the comparison with figuresText shows all four on a
    // mismatch.
    static QString totalsText(const RecordTotals& t)
    {
        return QStringLiteral("%1/%2/%3 run %4").arg(t.present).arg(t.absent).arg(t.onLeave).arg(t.run);
    }
    // The same format as totalsText, so a record's totals and the report's figures compare as
    // equal strings.
    static QString figuresText(const MemberFigures& f)
    {
        return QStringLiteral("%1/%2/%3 run %4").arg(f.present).arg(f.absent).arg(f.onLeave).arg(f.run);
    }
};

// The record's totals are the attendance report's figures for the member and range, whichever
// way its rows are matched: numbers two members share, empty numbers told apart by the names
// (the given name stored without its outer blanks), runs broken by a day present or on leave,
// runs that are every day, rows outside the range.
TEST_F(MemberRecordTest, TotalsEqualTheAttendanceReportsForEveryMemberAndRange)
{
    // Indices matter below. 0 and 1 share the number 5. 2–4 have empty numbers and one surname,
    // told apart only by given name; 3's " Bo " is stored with blanks in Names but trimmed by
    // addDay. 5 is only ever absent. 6 never gets a row.
    const std::vector<MemberParts> members{
        {"5", "Shared", "One"},  {"5", "Shared", "Two"},        {"", "Empty", "Ann"},
        {"", "Empty", " Bo "},   {"", "Empty", "Cy"},           {"7", "Always", "Absent"},
        {"8", "Never", "There"}, {"9", "O'Neill", "S\u00E9an"}, {"10", "Leave", "Late"},
        {"11", "Run", "Broken"},
    };
    for (const MemberParts& m : members)
        addMember(m);
    // Hand-picked runs: three absences after the last day present, a run ended by a day on leave,
    // absences only, and a row of another member with an empty number and the same surname.
    for (const auto& [member, date, group] :
         std::vector<std::tuple<int, QString, PgValue>>{{9, "20240105", "Rescue"},
                                                        {9, "20240112", "Not Present"},
                                                        {9, "20240119", "Not Present"},
                                                        {9, "20240126", "Not Present"},
                                                        {8, "20240105", "Not Present"},
                                                        {8, "20240112", "On Leave"},
                                                        {5, "20240105", "Not Present"},
                                                        {5, "20240112", "Not Present"},
                                                        {3, "20240105", "Not Present"},
                                                        {2, "20240105", "Radio"},
                                                        {2, "20231231", "Not Present"},
                                                        {2, "20250101", "Not Present"},
                                                        {7, "20240105", std::nullopt}})
        addDay(members[static_cast<size_t>(member)], date, group);
    // A fixed seed keeps the random rows the same on every run. "Not Present" appears twice in the
    // groups, so an absence is drawn twice as often as any other group.
    std::mt19937 random(20241219);
    const QStringList groups{"Not Present", "On Leave", "Rescue", "Radio", "Not Present"};
    // 120 steps of four days from 1 November 2023 reach into February 2025, past every range
    // tested.
    for (int day = 0; day < 120; ++day) {
        for (size_t m = 0; m < members.size(); ++m) {
            // About one member-day in three is skipped, which leaves gaps. Member 6 is always
            // skipped so that some member has no rows at all.
            if (m == 6 || random() % 3 == 0)
                continue;
            addDay(members[m], QDate(2023, 11, 1).addDays(day * 4).toString("yyyyMMdd"),
                   m == 5 ? QString("Not Present") : groups[static_cast<int>(random() % groups.size())]);
        }
    }

    // Three ranges: all of 2024; one ending on 20240126, the last of member 9's hand-picked
    // absences; and one crossing the new year up to 20240105.
    for (const auto& [start, end] :
         {std::pair{QDate(2024, 1, 1), QDate(2024, 12, 31)}, std::pair{QDate(2024, 1, 1), QDate(2024, 1, 26)},
          std::pair{QDate(2023, 12, 1), QDate(2024, 1, 5)}}) {
        SCOPED_TRACE((start.toString() + " to " + end.toString()).toStdString());
        const std::vector<MemberFigures> report = ReadAttendanceFigures(connection, start, end);
        // The report carries one entry per row of Names, the member with no rows included.
        ASSERT_EQ(report.size(), members.size());
        long long runs = 0;
        for (const MemberFigures& figures : report) {
            // The member is rebuilt from the report's own number and names, so the record is read
            // for exactly the member the report counted.
            const MemberParts member{figures.memberNo, figures.name, figures.givenName};
            SCOPED_TRACE(MemberText(member).toStdString());
            const MemberRecordData record = ReadMemberRecord(connection, member, start, end);
            EXPECT_EQ(totalsText(record.totals), figuresText(figures));
            // The days listed are the rows counted.
            EXPECT_EQ(static_cast<long long>(record.days.size()),
                      figures.present + figures.absent + figures.onLeave);
            runs += figures.run;
        }
        // Ensures at least one run of absences was nonzero, so the run comparison above is not met
        // only by zeros.
        EXPECT_GT(runs, 0);
    }
}

// A member without rows gets zero totals and an empty month for each month of the range; a range
// without training days, or one that ends before it begins, is no error.
TEST_F(MemberRecordTest, AMemberWithoutRowsAndARangeWithoutTrainingDays)
{
    const MemberParts none{"12", "No", "Rows"};
    const MemberParts some{"13", "Some", "Rows"};
    addMember(none);
    addMember(some);
    addDay(some, "20240110", "Rescue");
    // A requirement with a NULL group, 2 times in 12 months, which the standing below shows
    // applying to a member with no rows.
    connection.execute(R"(INSERT INTO "Training Requirements" VALUES ('Rescue', 2, 12, NULL))");

    // 1 February 2022 to 31 January 2024 spans 24 months, so the month count below is 24.
    const MemberRecordData empty = ReadMemberRecord(connection, none, QDate(2022, 2, 1), QDate(2024, 1, 31));
    EXPECT_EQ(totalsText(empty.totals), "0/0/0 run 0");
    EXPECT_TRUE(empty.days.empty());
    // With no days the attendance part reads "none" rather than a share.
    EXPECT_EQ(RecordTotalsText(empty.totals),
              "Present 0, absent 0, on leave 0; attendance none; current run of absences 0");
    const std::vector<MonthCounts> months = CountMonths(empty.days, empty.start, empty.end);
    EXPECT_EQ(months.size(), 24U);
    EXPECT_TRUE(std::all_of(months.begin(), months.end(),
                            [](const MonthCounts& m) { return m.present + m.absent + m.onLeave == 0; }));
    ASSERT_EQ(empty.standing.size(), 1U);
    // The cells are the requirement's text, times attended (0), times still needed (2) and the
    // last day attended, "never" when there is none.
    EXPECT_EQ(StandingCells(empty.standing.front()),
              (QStringList{"Rescue: 2 times in 12 months", "0", "2", "never"}));

    // The first range holds no training day of the member; the second ends before it begins. Both
    // give zero totals, and the details still name the member.
    for (const auto& [start, end] : {std::pair{QDate(2024, 2, 1), QDate(2024, 3, 31)},
                                     std::pair{QDate(2024, 3, 1), QDate(2024, 1, 1)}}) {
        const MemberRecordData record = ReadMemberRecord(connection, some, start, end);
        EXPECT_EQ(totalsText(record.totals), "0/0/0 run 0");
        EXPECT_TRUE(record.days.empty());
        EXPECT_EQ(record.details.member, some);
    }
    // January holds the one Rescue day of 10 January: 1 present and no run of absences.
    EXPECT_EQ(totalsText(ReadMemberRecord(connection, some, QDate(2024, 1, 1), QDate(2024, 1, 31)).totals),
              "1/0/0 run 0");

    // A database where the requirements' table could not be made: the rest of the record.
    connection.execute(QStringLiteral("DROP TABLE ") + SqlIdentifier(Table::TrainingRequirements));
    const MemberRecordData without =
        ReadMemberRecord(connection, some, QDate(2024, 1, 1), QDate(2024, 1, 31));
    EXPECT_TRUE(without.standing.empty());
    EXPECT_EQ(without.days.size(), 1U);
}

// The days of the member only, newest first, their texts as stored; a member of an empty number
// gets the rows of its own names and no one else's.
TEST_F(MemberRecordTest, DaysNewestFirstAsStoredAndOnlyTheMembersOwn)
{
    // Ann's given name carries outer blanks, so her rows are stored as "Ann". The numbered member
    // has the same trimmed names, and Annie shares the surname; neither one's rows may count as
    // Ann's.
    const MemberParts ann{"", "Empty", " Ann "};
    const MemberParts other{"", "Empty", "Annie"};
    const MemberParts numbered{"4", "Empty", "Ann"};
    for (const MemberParts& m : {ann, other, numbered})
        addMember(m);
    addDay(ann, "20240105", "Rescue", "Hall \"B\", \u00C9cole");
    addDay(ann, "20240301", "Not Present");
    addDay(ann, "20240201", "On Leave", "  ");
    addDay(other, "20240215", "Radio");
    addDay(numbered, "20240216", "Radio");
    // A day before the range, which must not be listed.
    addDay(ann, "20231231", "Rescue");

    const std::vector<MemberDay> days =
        ReadMemberDays(connection, ann, QDate(2024, 1, 1), QDate(2024, 12, 31));
    QStringList lines;
    for (const MemberDay& day : days)
        lines << MemberDayCells(day).join('|');
    // Newest first: March, February, January. Each row's cells are date, group, venue, role,
    // competent and non scheduled. An empty venue stays empty and a blank venue keeps its two
    // blanks.
    EXPECT_EQ(lines, (QStringList{"01/03/2024|Not Present||T|Y|N", "01/02/2024|On Leave|  |T|Y|N",
                                  "05/01/2024|Rescue|Hall \"B\", \u00C9cole|T|Y|N"}));

    MemberRecordData record;
    record.details.member = ann;
    record.start = QDate(2024, 1, 1);
    record.end = QDate(2024, 12, 31);
    record.days = days;
    // A venue starting with "=" is written with a leading apostrophe, so a spreadsheet shows it as
    // text rather than as a formula.
    record.days.front().venue = "=SUM(A1)";
    // The header comes first and lines end in CRLF. The field holding a quote and a comma is
    // enclosed in quotes, with each inner quote doubled. The accented letter is written as UTF-8.
    EXPECT_EQ(MemberDaysCsv(record),
              QByteArray("Date,Group,Venue,Role,Competent,Non Scheduled\r\n"
                         "01/03/2024,Not Present,'=SUM(A1),T,Y,N\r\n"
                         "01/02/2024,On Leave,  ,T,Y,N\r\n") +
                  QString("05/01/2024,Rescue,\"Hall \"\"B\"\", \u00C9cole\",T,Y,N\r\n").toUtf8());
    // With an empty member number the name carries only the range's two dates.
    EXPECT_EQ(MemberDaysCsvName(record), "Member Record 20240101-20241231.csv");
    record.details.member.memberNo = "A/12 ";
    // The slash and the trailing blank of the number are left out of the file name.
    EXPECT_EQ(MemberDaysCsvName(record), "Member Record A12 20240101-20241231.csv");
}

// The member's rows the qualifications list shows: a certificate mark from "N" to "Y", of the
// member's number and both names.
TEST_F(MemberRecordTest, QualificationsAreTheRowsTheListShowsOfTheMember)
{
    // Only the member's own rows count: the row with number 5 and the one given "Seanna" are left
    // out. Certificate marks Z, A and null are excluded too. The rows come out ordered by
    // qualification, and their cells are date, qualification, attended, competent, certificate and
    // confirmed.
    const MemberParts member{"4", "O'Neill", "Sean"};
    addMember(member);
    for (const auto& [number, given, qualification, certificate] :
         std::vector<std::tuple<QString, QString, QString, PgValue>>{{"4", "Sean", "First Aid", "N"},
                                                                     {"4", "Sean", "Rescue \"Heavy\"", "Y"},
                                                                     {"4", "Sean", "Chainsaw", "P"},
                                                                     {"4", "Sean", "Radio", "Z"},
                                                                     {"4", "Sean", "Driving", std::nullopt},
                                                                     {"4", "Sean", "Boat", "A"},
                                                                     {"5", "Sean", "Storm", "N"},
                                                                     {"4", "Seanna", "Flood", "N"}})
        connection.execute(
            QStringLiteral(
                R"(INSERT INTO "Qualifications" ("Name", "Given Name", "Member No", "Qualification", )"
                R"("Date Assessed", "Attended", "Competent", "Certificate Received", "Confirmed in RMS") )"
                R"(VALUES ('O''Neill', %1, %2, %3, '20240102', 'Y', 'N', %4, 'N'))")
                .arg(SqlLiteral(given), SqlLiteral(number), SqlLiteral(qualification),
                     SqlLiteral(certificate)));
    QStringList rows;
    for (const MemberQualification& q : ReadMemberQualifications(connection, member))
        rows << QualificationCells(q).join('|');
    EXPECT_EQ(rows, (QStringList{"02/01/2024|Chainsaw|Y|N|P|N", "02/01/2024|First Aid|Y|N|N|N",
                                 "02/01/2024|Rescue \"Heavy\"|Y|N|Y|N"}));
}

// The standing against each requirement that applies to the member is what the requirements'
// view counts for the member, met or not, on the range's last day and whether on leave or not.
TEST_F(MemberRecordTest, StandingIsWhatTheRequirementsViewCountsForTheMember)
{
    const MemberParts blue{"20", "Blue", "Member"};
    const MemberParts away{"", "Away", "Member"};
    // Both members belong to group Blue; the second is also marked on leave.
    addMember(blue, QString("Blue"));
    addMember(away, QString("Blue"), QString("Y"));
    for (const QString& date : QStringList{"20240105", "20240301", "20240315"})
        addDay(blue, date, "Rescue");
    // The 16th lies after the record's end of 15 March.
    addDay(blue, "20240316", "Rescue");
    addDay(blue, "20240201", "Radio");
    addDay(away, "20240310", "Rescue");
    // The columns are requirement, times, months and group, with a NULL group applying to all
    // members. The Red requirement should not apply to members of Blue.
    for (const QString& values : QStringList{"('Rescue', 4, 3, NULL)", "('Radio', 1, 1, 'Blue')",
                                             "('Radio', 1, 12, 'Red')", "('Rescue', 1, 12, 'Blue')"})
        connection.execute(R"(INSERT INTO "Training Requirements" VALUES )" + values);

    const QDate date(2024, 3, 15);
    const MemberRecordData record = ReadMemberRecord(connection, blue, QDate(2023, 4, 1), date);
    QStringList standing;
    for (const RequirementStanding& s : record.standing)
        standing << StandingCells(s).join('|');
    // The requirement of the group Red does not apply; the day after the range does not count.
    EXPECT_EQ(standing, (QStringList{"Radio: 1 time in 1 month (Blue)|0|1|01/02/2024",
                                     "Rescue: 4 times in 3 months|3|1|15/03/2024",
                                     "Rescue: 1 time in 12 months (Blue)|3|met|15/03/2024"}));
    // With the flag set, the on-leave member is included; the four shortfalls are Radio and the
    // three-month Rescue for each member. Away's lone Rescue day of 10 March leaves it 3 short.
    const RequirementsView view = ReadRequirementsView(connection, date, true);
    // Each shortfall is matched by requirement text to the member's directly read standing, and
    // the two must agree on attended, needed and the last day attended.
    for (const RequirementShortfall& s : view.shortfalls) {
        const MemberParts member{s.memberNo, s.name, s.givenName};
        const std::vector<RequirementStanding> of = ReadMemberStanding(connection, date, member);
        const QString text = RequirementText(view.requirements.at(static_cast<size_t>(s.requirement)));
        const auto at = std::find_if(of.begin(), of.end(),
                                     [&](const RequirementStanding& r) { return r.requirement == text; });
        ASSERT_NE(at, of.end()) << text.toStdString();
        EXPECT_EQ(at->attended, s.attended);
        EXPECT_EQ(at->needed, s.needed);
        EXPECT_EQ(at->lastAttended, s.lastAttended);
    }
    EXPECT_EQ(view.shortfalls.size(), 4U);
    // On leave: the view leaves the member out unless asked, the record shows the standing.
    EXPECT_EQ(ReadMemberStanding(connection, date, away).size(), 3U);
}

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
    // Only the row with a NULL number is left out; an empty number stays, and a NULL name shows as
    // empty and comes first. É sorts beside E, after "Eagle". The two Al Browns are ordered by
    // number as text, so "10" precedes "9".
    EXPECT_EQ(texts, (QStringList{"3 , Only", "10 Brown, Al", "9 Brown, Al", " Eagle, Bo",
                                  "2 \u00C9lise, Amy", "1 Zane, Zed"}));
}

TEST_F(MemberRecordTest, DetailsAsStoredAndRolesOnlyWhereTheTableHasStatus)
{
    // A table made before the program created `Status`.
    connection.execute(R"(ALTER TABLE "Names" DROP COLUMN "Status")");
    // The insert lists no columns, so it relies on Names holding exactly name, given name, number,
    // training group and on leave, in that order, once Status is gone.
    connection.execute(R"(INSERT INTO "Names" VALUES ('O''Neill ', ' Sean "Jr"', '7', 'Blue, Team', 'Y'), )"
                       R"(('Brown', 'Al', '8', NULL, ''))");
    const MemberDetails sean = ReadMemberDetails(connection, {"7", "O'Neill ", " Sean \"Jr\""});
    EXPECT_EQ(sean.trainingGroup, "Blue, Team");
    EXPECT_TRUE(sean.onLeave);
    // Without a Status column the roles have no value at all, which tells apart a table that lacks
    // the column from a member with no roles.
    EXPECT_FALSE(sean.roles.has_value());

    connection.execute(R"(ALTER TABLE "Names" ADD COLUMN "Status" character varying(10))");
    connection.execute(R"(UPDATE "Names" SET "Status" = 'AT' WHERE "Member No" = '7')");
    // The role letters become words in RoleWords' fixed order, joined by a comma and a blank.
    EXPECT_EQ(ReadMemberDetails(connection, {"7", "O'Neill ", " Sean \"Jr\""}).roles, "Trainer, Assessor");
    const MemberDetails al = ReadMemberDetails(connection, {"8", "Brown", "Al"});
    // A NULL training group reads as empty text, and an empty on-leave mark reads as not on leave.
    EXPECT_EQ(al.roles, "");
    EXPECT_FALSE(al.onLeave);
    EXPECT_EQ(al.trainingGroup, "");
    // A member removed since the list was read keeps what the list knew.
    const MemberDetails gone = ReadMemberDetails(connection, {"9", "Gone", "Member"});
    EXPECT_EQ(MemberText(gone.member), "9 Gone, Member");
    EXPECT_EQ(gone.roles, "");
}

} // namespace
