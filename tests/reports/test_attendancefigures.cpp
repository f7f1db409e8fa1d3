// The attendance report's figures against the real server: a fixture of members whose grid rows
// are known, the range and the listing bounds, the matching of members with an empty number,
// a seeded random set compared with the per-member loop the report once ran, the lists built
// in the program, the CSV text and file.

#include "attendance/NamedLists.h"
#include "data/SqlText.h"
#include "reports/AttendanceFigures.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/TestHelpers.h"

#include <QCollator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Most tests use this whole-year range.
const QDate Start(2024, 1, 1);
const QDate End(2024, 12, 31);

// A member and its days from 1 March 2024 on, one code per day: G a group, N "Not Present",
// L "On Leave", 0 a missing group.
struct FixtureMember {
    // Optional so that a NULL "Member No" can be told apart from an empty one.
    std::optional<QString> number;
    QString name;
    QString givenName;
    QString days;
};

class AttendanceFiguresTest : public ProgramTablesTest {
protected:
    // The database is created once for all tests of the suite.
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kv_attendancefigures")); }

    // Adds the member to `Names` and its days to `Attendance` (the given name stored as saving
    // a day stores it, without outer blanks).
    void add(const FixtureMember& m)
    {
        connection.execute(
            QStringLiteral(R"(INSERT INTO "Names" ("Name", "Given Name", "Member No") VALUES (%1, %2, %3))")
                .arg(SqlLiteral(m.name), SqlLiteral(m.givenName), SqlLiteral(m.number)));
        QStringList values;
        for (int i = 0; i < m.days.size(); ++i)
            values << row(QDate(2024, 3, 1).addDays(i), m, m.days[i]);
        if (!values.isEmpty())
            insertRows(values);
    }
    static QString row(const QDate& day, const FixtureMember& m, QChar code)
    {
        // Any code other than G, N or L gives a NULL group, which the figures count as present.
        // Member 1010's "N0NN", for example, gives present 1, absent 3 and run 2.
        const PgValue group = code == 'G'   ? PgValue("Rescue")
                              : code == 'N' ? PgValue("Not Present")
                              : code == 'L' ? PgValue("On Leave")
                                            : std::nullopt;
        return QStringLiteral("(%1, %2, %3, %4, %5)")
            .arg(SqlLiteral(day.toString("yyyyMMdd")), SqlLiteral(m.name), SqlLiteral(m.givenName.trimmed()),
                 SqlLiteral(m.number), SqlLiteral(group));
    }
    void insertRows(const QStringList& values)
    {
        connection.execute(
            R"(INSERT INTO "Attendance" ("Date", "Name", "Given Name", "Member No", "Group") VALUES )" +
            values.join(','));
    }

    // There are 21 members. Two lie outside the listing bounds: one with a NULL number and one
    // whose number starts with Ω. Two with empty numbers are matched by name, one of them with a
    // given name that has a trailing blank in "Names". Members 1011 and 1012 differ only in case,
    // and several names differ only in accent.
    void addFixture()
    {
        const FixtureMember members[] = {
            {"1001", "Adams", "Ann", "GGLNGL"},
            {"1002", "Baker", "Ben", "LL"},
            {"1003", "Clarke", "Cy", "GG"},
            {"1004", "Davies", "Di", "NNN"},
            {"1005", "Evans", "Ed", "GNNNNNNN"},
            {"1006", "Fisher", "Flo", "NGGGGGGG"},
            {"1007", "Grant", "Gus", QString(17, 'N') + QString(23, 'G')},
            {"1008", "Hall", "Hal", "GNN"},
            {"1009", "Hughes", "Hu", "NNLN"},
            {"1010", "Hunt", "Ian", "N0NN"},
            {"1011", "Jones", "Jo", "G"},
            {"1012", "JONES", "JO", "G"},
            {"1013", "Zane", "Zed", "NG"},
            {"1014", "\u00C9lise", "Amy", "NG"},
            {"1015", "Eagle", "Bo", "NG"},
            {"1016", "Fry", "Cal", "NG"},
            {"1017", "Adams", "Al", "NG"},
            {"", "Empty", "Em", "GG"},
            {"", "Void", "Vi ", "GN"},
            {"\u03A901", "Over", "Oz", "GG"},
            {std::nullopt, "Null", "Nu", "GG"},
        };
        for (const FixtureMember& m : members)
            add(m);
        // Days outside the range count for nothing.
        const FixtureMember adams{"1001", "Adams", "Ann", {}};
        insertRows({row(QDate(2023, 12, 31), adams, 'N'), row(QDate(2025, 1, 1), adams, 'N')});
    }

    // Joins each grid row as "value|member" so whole lists compare as strings.
    static QStringList texts(const std::vector<ReportRow>& rows)
    {
        QStringList list;
        for (const ReportRow& r : rows)
            list << r.first + '|' + r.second;
        return list;
    }
};

TEST_F(AttendanceFiguresTest, FixtureGivesTheExpectedGridRows)
{
    addFixture();
    const AttendanceLists lists = BuildAttendanceLists(ReadAttendanceFigures(connection, Start, End));
    // Percentages round halves to even. Member 1001 has 3 present of 4 counted days (75), 1005 has
    // 1 of 8 (12.5, rounded to 12) and 1006 has 7 of 8 (87.5, rounded to 88). Members with no
    // present or absent days are left out. Of the two members differing only in case, only the
    // first appears. Ties are in descending collation order, with the accented É sorting among the
    // Es.
    const QStringList attendance{
        "100|Jones, Jo", "100|Empty, Em", "100|Clarke, Cy", "88|Fisher, Flo", "75|Adams, Ann",
        "58|Grant, Gus", "50|Zane, Zed",  "50|Void, Vi ",   "50|Fry, Cal",    "50|\u00C9lise, Amy",
        "50|Eagle, Bo",  "50|Adams, Al",  "33|Hall, Hal",   "25|Hunt, Ian",   "12|Evans, Ed",
        "0|Hughes, Hu",  "0|Davies, Di",
    };
    EXPECT_EQ(texts(GridRows(lists.attendance)), attendance);
    // Only members with a current run appear, largest run first. A leave day ends a run, as 1009's
    // "NNLN" gives a run of 1.
    const QStringList absentees{"7|Evans, Ed", "3|Davies, Di", "2|Hunt, Ian",
                                "2|Hall, Hal", "1|Void, Vi ",  "1|Hughes, Hu"};
    EXPECT_EQ(texts(GridRows(lists.absentees)), absentees);
}

TEST_F(AttendanceFiguresTest, FiguresComeInMemberNumberOrderWithEveryListedMember)
{
    addFixture();
    // Empty numbers come first, in the order the members were added. Then come numbers in text
    // order. Both out-of-bounds members are missing.
    const std::vector<MemberFigures> figures = ReadAttendanceFigures(connection, Start, End);
    QStringList rows;
    for (const MemberFigures& f : figures)
        rows << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                    .arg(f.memberNo, f.name, f.givenName)
                    .arg(f.present)
                    .arg(f.absent)
                    .arg(f.onLeave)
                    .arg(f.run);
    const QStringList expected{
        "|Empty|Em|2|0|0|0",           "|Void|Vi |1|1|0|1",       "1001|Adams|Ann|3|1|2|0",
        "1002|Baker|Ben|0|0|2|0",      "1003|Clarke|Cy|2|0|0|0",  "1004|Davies|Di|0|3|0|3",
        "1005|Evans|Ed|1|7|0|7",       "1006|Fisher|Flo|7|1|0|0", "1007|Grant|Gus|23|17|0|0",
        "1008|Hall|Hal|1|2|0|2",       "1009|Hughes|Hu|0|3|1|1",  "1010|Hunt|Ian|1|3|0|2",
        "1011|Jones|Jo|1|0|0|0",       "1012|JONES|JO|1|0|0|0",   "1013|Zane|Zed|1|1|0|0",
        "1014|\u00C9lise|Amy|1|1|0|0", "1015|Eagle|Bo|1|1|0|0",   "1016|Fry|Cal|1|1|0|0",
        "1017|Adams|Al|1|1|0|0",
    };
    EXPECT_EQ(rows, expected);
}

TEST_F(AttendanceFiguresTest, CsvOfTheFixtureHoldsEveryMemberOfTheView)
{
    addFixture();
    QTemporaryDir dir;
    const QString path = dir.path() + "/Attendance 20240101-20241231.csv";
    ASSERT_EQ(WriteAttendanceCsv(path, ReadAttendanceFigures(connection, Start, End)), QString());
    // The file uses CRLF line ends, keeps the given name's trailing blank, and leaves the
    // percentage empty for member 1002, who has only leave days.
    const QStringList expected{
        "Member No,Surname,Given Name,Present,Absent,On Leave,Attendance %,Current Absence Run",
        ",Empty,Em,2,0,0,100,0",
        ",Void,Vi ,1,1,0,50,1",
        "1001,Adams,Ann,3,1,2,75,0",
        "1002,Baker,Ben,0,0,2,,0",
        "1003,Clarke,Cy,2,0,0,100,0",
        "1004,Davies,Di,0,3,0,0,3",
        "1005,Evans,Ed,1,7,0,12,7",
        "1006,Fisher,Flo,7,1,0,88,0",
        "1007,Grant,Gus,23,17,0,58,0",
        "1008,Hall,Hal,1,2,0,33,2",
        "1009,Hughes,Hu,0,3,1,0,1",
        "1010,Hunt,Ian,1,3,0,25,2",
        "1011,Jones,Jo,1,0,0,100,0",
        "1012,JONES,JO,1,0,0,100,0",
        "1013,Zane,Zed,1,1,0,50,0",
        "1014,\u00C9lise,Amy,1,1,0,50,0",
        "1015,Eagle,Bo,1,1,0,50,0",
        "1016,Fry,Cal,1,1,0,50,0",
        "1017,Adams,Al,1,1,0,50,0",
    };
    EXPECT_EQ(QString::fromUtf8(readBytes(path)), expected.join("\r\n") + "\r\n");
}

TEST_F(AttendanceFiguresTest, StartAfterEndListsNobody)
{
    addFixture();
    const std::vector<MemberFigures> figures = ReadAttendanceFigures(connection, End, Start);
    // 19 is the 21 fixture members less the two outside the listing bounds.
    EXPECT_EQ(figures.size(), 19U); // every listed member, without a figure
    const AttendanceLists lists = BuildAttendanceLists(figures);
    EXPECT_TRUE(lists.attendance.entries().empty());
    EXPECT_TRUE(lists.absentees.entries().empty());
}

TEST_F(AttendanceFiguresTest, RowsOnTheLatestDayEndARunWhenAnyOfThemWasNotAbsent)
{
    const FixtureMember m{"2001", "Same", "Day", {}};
    // No column list is given, so the values follow the table's column order: name, given name,
    // number.
    connection.execute(R"(INSERT INTO "Names" VALUES ('Same', 'Day', '2001'))");
    // On the second of these days one member has both an absent row and a group row.
    insertRows({row(QDate(2024, 5, 1), m, 'N'), row(QDate(2024, 5, 2), m, 'N'),
                row(QDate(2024, 5, 2), m, 'G'), row(QDate(2024, 5, 3), m, 'N'),
                row(QDate(2024, 5, 3), m, 'N')});
    const std::vector<MemberFigures> figures = ReadAttendanceFigures(connection, Start, End);
    ASSERT_EQ(figures.size(), 1U);
    EXPECT_EQ(figures[0].run, 2); // both rows of 3 May, after the group row of 2 May
    EXPECT_EQ(figures[0].absent, 4);
    EXPECT_EQ(figures[0].present, 1);
}

// The report as it was: two statements per member, the run counted back from the latest row.
std::vector<MemberFigures> PerMemberLoop(PgConnection& connection, const QDate& start, const QDate& end)
{
    // Dates are compared as yyyyMMdd text, so text order matches date order.
    const QString range =
        QStringLiteral(R"(("Date" >= %1) AND ("Date" <= %2))")
            .arg(SqlLiteral(start.toString("yyyyMMdd")), SqlLiteral(end.toString("yyyyMMdd")));
    std::vector<MemberFigures> result;
    // Lists members whose number lies between '' and 'zzzzzzzzzzzzz', ordered by number with ties
    // broken by ctid. A NULL number fails both comparisons.
    const PgResultSet members = connection.exec(
        R"(SELECT "Member No", "Name", "Given Name" from "Names" WHERE ("Member No" >= '') AND )"
        R"(("Member No" <= 'zzzzzzzzzzzzz') ORDER BY "Member No", ctid)");
    for (const PgRow& member : members.rows) {
        MemberFigures f{member[0].value_or(""), member[1].value_or(""), member[2].value_or("")};
        QString match = QStringLiteral(R"(("Member No" = %1))").arg(SqlLiteral(f.memberNo));
        // Members with an empty number are matched on surname and on given name, with blanks
        // trimmed on both sides, so "Vi " finds the "Vi" rows. A non-empty number alone picks the
        // rows, so members sharing a number share their counts.
        if (f.memberNo.isEmpty())
            match += QStringLiteral(
                         R"( AND coalesce("Name", '') = %1 AND btrim(coalesce("Given Name", ''), ' ') = )"
                         R"(btrim(%2, ' '))")
                         .arg(SqlLiteral(f.name), SqlLiteral(f.givenName));
        // Within a day, "Not Present" rows sort first. Any other row of the same day then ends the
        // run that is counted back from the latest row.
        const PgResultSet rows = connection.exec(
            QStringLiteral(R"(SELECT "Group" from "Attendance" WHERE %1 AND %2 ORDER BY "Date", )"
                           R"(("Group" IS DISTINCT FROM 'Not Present'))")
                .arg(match, range));
        for (const PgRow& r : rows.rows) {
            if (r[0] == PgValue("Not Present"))
                ++f.absent;
            else if (r[0] == PgValue("On Leave"))
                ++f.onLeave;
            else
                ++f.present;
        }
        // Counts the unbroken "Not Present" rows back from the latest one.
        for (auto r = rows.rows.rbegin(); r != rows.rows.rend() && (*r)[0] == PgValue("Not Present"); ++r)
            ++f.run;
        result.push_back(f);
    }
    return result;
}

// The lists as the report built them: three-digit texts kept sorted in the list order.
QStringList PartLists(const std::vector<MemberFigures>& figures, bool runs)
{
    QStringList list;
    for (const MemberFigures& f : figures) {
        const long long total = f.present + f.absent;
        long long number = 0;
        if (runs) {
            if (f.run == 0)
                continue;
            number = f.run;
        } else {
            if (total == 0)
                continue;
            // std::nearbyint in the default rounding mode rounds halves to even, so 100 × 1 / 8 =
            // 12.5 gives 12.
            number = static_cast<long long>(std::nearbyint(100.0 * f.present / total));
        }
        // The number is padded to three digits so that text order sorts the values. An entry the
        // collator finds equal to an existing one is skipped, which keeps the first.
        const QString text =
            QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')) + f.name + ", " + f.givenName;
        auto at = std::lower_bound(list.begin(), list.end(), text, [](const QString& a, const QString& b) {
            return ListCollator().compare(a, b) < 0;
        });
        if (at != list.end() && ListCollator().compare(*at, text) == 0)
            continue;
        list.insert(at, text);
    }
    QStringList rows;
    for (auto t = list.rbegin(); t != list.rend(); ++t)
        rows << QString::number(t->left(3).toInt()) + '|' + t->mid(3, 100);
    return rows;
}

TEST_F(AttendanceFiguresTest, FastFiguresMatchThePerMemberLoopOnARandomSet)
{
    // A fixed seed makes the random set the same on every run.
    std::mt19937 random(20240601);
    auto pick = [&](int n) {
        return static_cast<int>(random() % static_cast<unsigned>(n));
    };
    const QStringList surnames{"Adams", "adams", "Brown",   "Cole", "\u00C9vans",
                               "Evans", "Ng",    "O'Neill", "Zhu"};
    const QStringList given{"Al", "al", "Bea", "Cy", "Dee ", " Ed", "\u00C9lise"};
    QStringList values;
    QStringList names;
    for (int i = 0; i < 320; ++i) {
        FixtureMember m;
        // Out of 20: 12 members get their own number, 3 a number shared with another member, 3 an
        // empty number, 1 a NULL number and 1 a number above the bound.
        const int kind = pick(20);
        if (kind < 12)
            m.number = QString::number(30000 + i);
        else if (kind < 15)
            m.number = QString::number(30000 + pick(40)); // shared with another member
        else if (kind < 18)
            m.number = QString();
        else if (kind < 19)
            m.number = std::nullopt;
        else
            m.number = QStringLiteral("\u03A9%1").arg(i); // above the bound
        m.name = surnames[pick(surnames.size())];
        m.givenName = given[pick(given.size())];
        names << QStringLiteral("(%1, %2, %3)")
                     .arg(SqlLiteral(m.name), SqlLiteral(m.givenName), SqlLiteral(m.number));
        // Days inside and on both sides of the range, sometimes two rows on one day.
        for (int d = 0; d < 30; ++d) {
            // The first two days fall before Start. The rest are consecutive days inside the year,
            // and one day in eight gets a second row.
            const QDate day = d < 2 ? QDate(2023, 12, 30 + d) : QDate(2024, 11, 20).addDays(d);
            const int rowsThatDay = pick(8) == 0 ? 2 : 1;
            for (int r = 0; r < rowsThatDay; ++r) {
                const int g = pick(20);
                // Out of 20: 6 rows are absent, 2 on leave, 1 has no group and 11 have a group.
                const QChar code = g < 6 ? 'N' : g < 8 ? 'L' : g < 9 ? '0' : 'G';
                values << row(day, m, code);
            }
        }
        // A run reaching back to the start for some members.
        if (pick(10) == 0)
            values << row(QDate(2024, 12, 31), m, 'N');
    }
    connection.execute(R"(INSERT INTO "Names" ("Name", "Given Name", "Member No") VALUES )" +
                       names.join(','));
    insertRows(values);

    // The ranges are the whole year, a span inside the dated days, and a span ending at End that
    // takes in the extra row on End.
    for (const auto& [from, to] : {std::pair{Start, End}, std::pair{QDate(2024, 12, 1), QDate(2024, 12, 10)},
                                   std::pair{QDate(2024, 12, 15), End}}) {
        SCOPED_TRACE(from.toString("yyyyMMdd").toStdString());
        const std::vector<MemberFigures> fast = ReadAttendanceFigures(connection, from, to);
        const std::vector<MemberFigures> loop = PerMemberLoop(connection, from, to);
        ASSERT_EQ(fast.size(), loop.size());
        int withRuns = 0;
        for (size_t i = 0; i < fast.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(fast[i].memberNo, loop[i].memberNo);
            EXPECT_EQ(fast[i].name, loop[i].name);
            EXPECT_EQ(fast[i].givenName, loop[i].givenName);
            EXPECT_EQ(fast[i].present, loop[i].present);
            EXPECT_EQ(fast[i].absent, loop[i].absent);
            EXPECT_EQ(fast[i].onLeave, loop[i].onLeave);
            EXPECT_EQ(fast[i].run, loop[i].run);
            withRuns += fast[i].run > 0;
        }
        // More than ten members with runs keep the run comparison from passing on zeros alone.
        EXPECT_GT(withRuns, 10);
        const AttendanceLists lists = BuildAttendanceLists(fast);
        EXPECT_EQ(texts(GridRows(lists.attendance)), PartLists(loop, false));
        EXPECT_EQ(texts(GridRows(lists.absentees)), PartLists(loop, true));
    }
}

struct PercentCase {
    long long present;
    long long absent;
    std::optional<int> percent;
};

TEST(AttendancePercent, RoundsHalvesToEvenFromTheCounts)
{
    // {1, 199} is exactly 0.5 %, which rounds to 0. {0, 0} has no days counted, so it has no
    // percentage at all.
    const PercentCase cases[] = {
        {3, 1, 75},  {1, 7, 12}, {7, 1, 88},           {23, 17, 58}, {1, 199, 0}, {1, 399, 0},
        {5, 0, 100}, {0, 5, 0},  {0, 0, std::nullopt}, {1, 2, 33},   {2, 1, 67},  {1, 0, 100},
    };
    for (const PercentCase& c : cases)
        EXPECT_EQ(AttendancePercent(c.present, c.absent), c.percent)
            << c.present << " of " << c.present + c.absent;
}

TEST(ReportList, LongRunsKeepEveryDigitAndSortByValue)
{
    // The fields are number, surname, given name, present, absent, leave and run.
    std::vector<MemberFigures> figures{
        {"1", "Long", "Run", 0, 1200, 0, 1200},
        {"2", "Short", "Run", 0, 5, 0, 5},
        {"3", "Mid", "Run", 0, 999, 0, 999},
        {"4", "Also", "Long", 0, 1200, 0, 1200},
    };
    const AttendanceLists lists = BuildAttendanceLists(figures);
    const std::vector<ReportRow> rows = GridRows(lists.absentees);
    ASSERT_EQ(rows.size(), 4U);
    // Runs above 999 keep every digit and sort by value. Equal runs fall in descending collation
    // order of the member text.
    EXPECT_EQ(rows[0], ReportRow("1200", "Long, Run"));
    EXPECT_EQ(rows[1], ReportRow("1200", "Also, Long"));
    EXPECT_EQ(rows[2], ReportRow("999", "Mid, Run"));
    EXPECT_EQ(rows[3], ReportRow("5", "Short, Run"));
}

TEST(ReportList, TextsEqualIgnoringCaseAreAddedOnceTheFirstStaying)
{
    ReportList list;
    list.add(50, "Smith, Jo");
    list.add(50, "SMITH, JO");
    list.add(51, "SMITH, JO");
    list.add(50, "Smith, Joe");
    // A duplicate is judged on value and text together. SMITH, JO at 50 is dropped, but at 51 it
    // is kept. Entries are sorted by value, then by member text.
    ASSERT_EQ(list.entries().size(), 3U);
    EXPECT_EQ(list.entries()[0].member, "Smith, Jo");
    EXPECT_EQ(list.entries()[1].member, "Smith, Joe");
    EXPECT_EQ(list.entries()[2].member, "SMITH, JO");
}

TEST(ReportList, GridShowsAtMostAHundredCharactersOfTheMember)
{
    ReportList list;
    list.add(7, QString(150, 'x'));
    EXPECT_EQ(GridRows(list).at(0).second.size(), 100);
}

TEST(AttendanceCsv, HeaderQuotingAndEmptyPercentage)
{
    const std::vector<MemberFigures> figures{
        {"1001", "O'Neill, Jr", "Sean \"S\"", 3, 1, 2, 0},
        {"", "Line\nBreak", "\u00C9lise", 0, 0, 4, 0},
    };
    // Fields holding a comma, a quote or a line feed are quoted, with inner quotes doubled. Text
    // is written as UTF-8. No percentage is given when present and absent are both zero.
    EXPECT_EQ(
        AttendanceCsv(figures),
        QByteArray("Member No,Surname,Given Name,Present,Absent,On Leave,Attendance %,Current Absence Run\r\n"
                   "1001,\"O'Neill, Jr\",\"Sean \"\"S\"\"\",3,1,2,75,0\r\n"
                   ",\"Line\nBreak\",\xC3\x89lise,0,0,4,,0\r\n"));
    EXPECT_EQ(AttendanceCsvName(QDate(2024, 1, 2), QDate(2024, 12, 31)), "Attendance 20240102-20241231.csv");
}

// A leading -, + =, or @ gets a single quote put in front. A hyphen inside a text, as in
// "Adams-Smith", does not count.
TEST(AttendanceCsv, CellsThatStartLikeAFormulaAreWrittenAsText)
{
    // The counts are never negative, so only the texts of the members' table can start so.
    const std::vector<MemberFigures> figures{
        {"-5", "=cmd|' /C calc'!A0", "@SUM(1+1)", 1, 1, 0, 1},
        {"+61", "Adams-Smith", "Ann", 0, 0, 0, 0},
    };
    EXPECT_EQ(
        AttendanceCsv(figures),
        QByteArray("Member No,Surname,Given Name,Present,Absent,On Leave,Attendance %,Current Absence Run\r\n"
                   "'-5,'=cmd|' /C calc'!A0,'@SUM(1+1),1,1,0,50,1\r\n"
                   "'+61,Adams-Smith,Ann,0,0,0,,0\r\n"));
}

TEST(AttendanceCsv, FileIsReplacedOnlyWhenWrittenWhole)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/figures.csv";
    writeBytes(path, "old content");
    const std::vector<MemberFigures> figures{{"1", "A", "B", 1, 0, 0, 0}};
    // Success returns an empty string, and the file then holds exactly the CSV bytes, replacing
    // the old content.
    EXPECT_EQ(WriteAttendanceCsv(path, figures), QString());
    EXPECT_EQ(readBytes(path), AttendanceCsv(figures));

    const QString missing = dir.path() + "/no such folder/figures.csv";
    // Failure returns a reason that names the path and leaves no file there.
    const QString reason = WriteAttendanceCsv(missing, figures);
    EXPECT_TRUE(reason.contains(missing)) << reason.toStdString();
    EXPECT_FALSE(QFile::exists(missing));
}

} // namespace
