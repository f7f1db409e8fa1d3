// The shared query builders (statement texts byte for byte, and on a real server) and the
// small text and clock routines.

#include "data/PgQuery.h"
#include "data/Udf.h"
#include "tests/support/DatabaseFixtures.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// Checks the statement texts of the shared query builders byte for byte, then runs the query
// openers on a server database filled with accented, quoted, null and over-long names. It also
// covers field splitting, character dropping and stripping, and half-to-even rounding.
// WaitMilliseconds is tested against FakeClock, which replaces the time-of-day source for its
// lifetime, so waits are measured in clock reads instead of real time.
struct TableCase {
    const char* table;
    const char* key;
    const char* low;
    const char* high;
    const char* order;
    const char* fields;
    const char* expected;
};

// The order text works as follows. Empty orders by the key, and D or A sort the key descending or
// ascending. NIL drops ORDER BY, and a name orders by that column. DISTINCT with no column list
// selects only the key, distinctly. A D in second place makes the sort descending, but a D in
// third place is just a column name. Note that "Certificate " and "Received" are two adjacent
// literals that join into one field.
const TableCase tableCases[] = {
    {"Names", "Name", "", "zzzzzzzzzzzzzzzzz", "", "",
     R"(SELECT * from "Names" WHERE ("Name" >= '') AND ("Name" <= 'zzzzzzzzzzzzzzzzz') ORDER BY "Name")"},
    {"Names", "Training Group", "", "zzzzzzzz", "DISTINCT", "",
     R"(SELECT DISTINCT "Training Group"  from "Names" WHERE ("Training Group" >= '') AND ("Training Group" <= 'zzzzzzzz') ORDER BY "Training Group")"},
    {"Qualifications", "Certificate Received", "N", "Y", "",
     "Date Assessed,Member No,Name,Given Name,Qualification,Attended,Competent,Certificate "
     "Received,Notes,Confirmed in RMS",
     R"(SELECT "Date Assessed","Member No","Name","Given Name","Qualification","Attended","Competent","Certificate Received","Notes","Confirmed in RMS" from "Qualifications" WHERE ("Certificate Received" >= 'N') AND ("Certificate Received" <= 'Y') ORDER BY "Certificate Received")"},
    {"Attendance", "Date", "00000000", "99999999", "Group", "",
     R"(SELECT * from "Attendance" WHERE ("Date" >= '00000000') AND ("Date" <= '99999999') ORDER BY "Group")"},
    {"Attendance", "Date", "1", "2", "D", "",
     R"(SELECT * from "Attendance" WHERE ("Date" >= '1') AND ("Date" <= '2') ORDER BY "Date" DESC)"},
    {"Attendance", "Date", "1", "2", "A", "",
     R"(SELECT * from "Attendance" WHERE ("Date" >= '1') AND ("Date" <= '2') ORDER BY "Date" ASC)"},
    {"Attendance", "Date", "1", "2", "NIL", "",
     R"(SELECT * from "Attendance" WHERE ("Date" >= '1') AND ("Date" <= '2'))"},
    {"Attendance", "Date", "1", "2", "Name,D", "",
     R"(SELECT * from "Attendance" WHERE ("Date" >= '1') AND ("Date" <= '2') ORDER BY "Name" DESC)"},
    {"Attendance", "Date", "1", "2", "Name,Given Name", "",
     R"(SELECT * from "Attendance" WHERE ("Date" >= '1') AND ("Date" <= '2') ORDER BY "Name","Given Name")"},
    {"Attendance", "Date", "1", "2", "Name,Given Name,Member No", "",
     R"(SELECT * from "Attendance" WHERE ("Date" >= '1') AND ("Date" <= '2') ORDER BY "Name","Given Name","Member No")"},
    {"Attendance", "Date", "1", "2", "Name,Given Name,D", "",
     R"(SELECT * from "Attendance" WHERE ("Date" >= '1') AND ("Date" <= '2') ORDER BY "Name","Given Name","D")"},
    // The column list wins over DISTINCT, which then names an order column.
    {"Names", "Name", "", "z", "DISTINCT", "Name",
     R"(SELECT "Name" from "Names" WHERE ("Name" >= '') AND ("Name" <= 'z') ORDER BY "DISTINCT")"},
    // An empty field ends the column list.
    {"T", "K", "", "", "", "A,,B", R"(SELECT "A" from "T" WHERE ("K" >= '') AND ("K" <= '') ORDER BY "K")"},
    // Quotes in values are doubled; quotes in names too (the safe form of the names).
    {"Names", "Name", "O'Neill", "O'Neill", "", "",
     R"(SELECT * from "Names" WHERE ("Name" >= 'O''Neill') AND ("Name" <= 'O''Neill') ORDER BY "Name")"},
    {"Na\"mes", "Na\"me", "", "", "Or\"d", "Co\"l",
     R"(SELECT "Co""l" from "Na""mes" WHERE ("Na""me" >= '') AND ("Na""me" <= '') ORDER BY "Or""d")"},
};

TEST(QueryTexts, TableQueryStatementsByteForByte)
{
    for (const TableCase& c : tableCases) {
        // The order and fields are printed on a mismatch so the failing case can be identified.
        EXPECT_EQ(TableQueryText(c.table, c.key, c.low, c.high, c.order, c.fields).toStdString(), c.expected)
            << "order " << c.order << " fields " << c.fields;
    }
}

TEST(QueryTexts, KeyRangeAndEmptyStatements)
{
    // The key must equal its value, while the low and high bounds apply to the second field. With
    // an empty order, the key orders the rows.
    EXPECT_EQ(
        KeyRangeQueryText("Combo Boxes", "Type", "Group", "Data", "", "zzzzzzzzzzzzzzz", "").toStdString(),
        R"(SELECT * from "Combo Boxes" WHERE (("Type" = 'Group') AND (("Data" >= '') AND ("Data" <= 'zzzzzzzzzzzzzzz'))) ORDER BY "Type")");
    // The apostrophe in O'Neill is doubled, in the equality test and in the range bounds alike.
    EXPECT_EQ(
        KeyRangeQueryText("Names", "Name", "O'Neill", "Given Name", "Ann", "Ann", "").toStdString(),
        R"(SELECT * from "Names" WHERE (("Name" = 'O''Neill') AND (("Given Name" >= 'Ann') AND ("Given Name" <= 'Ann'))) ORDER BY "Name")");
    EXPECT_EQ(
        KeyRangeQueryText("Attendance", "Date", "1", "Name", "", "", "Date,Name,Member No").toStdString(),
        R"(SELECT * from "Attendance" WHERE (("Date" = '1') AND (("Name" >= '') AND ("Name" <= ''))) ORDER BY "Date","Name,Member No")");
    // LIMIT 0 returns no rows but still reports the table's columns.
    EXPECT_EQ(EmptyTableQueryText("Qualifications").toStdString(),
              R"(SELECT * from "Qualifications" LIMIT 0)");
}

TEST(TextRoutines, GetDelimitedField)
{
    const struct {
        const char* s;
        int n;
        char c;
        const char* expected;
    } cases[] = {
        {"Smith, John (T)", 1, ',', "Smith"},
        {"Smith, John (T)", 2, ',', " John (T)"},
        {"Smith, John (T)", 3, ',', ""},
        {"a,,b", 2, ',', ""},
        {"a,,b", 3, ',', "b"},
        {"192.168.1.20", 4, '.', "20"},
        {"192.168.1.20", 5, '.', ""},
        {"192.168.1.20", 1, '.', "192"},
        {"no separator", 1, ',', "no separator"},
        {"no separator", 2, ',', ""},
        {"", 1, ',', ""},
        {",", 1, ',', ""},
        {",", 2, ',', ""},
        {"a,", 2, ',', ""},
    };
    // Fields count from 1. Asking past the last field, or for an empty field between or after
    // separators, gives empty text. Without any separator, field 1 is the whole string.
    for (const auto& c : cases) {
        EXPECT_EQ(GetDelimitedField(QString::fromUtf8(c.s), c.n, QLatin1Char(c.c)).toStdString(), c.expected)
            << c.s << " field " << c.n;
    }
    // Non-ASCII letters come through whole in the field that is returned.
    EXPECT_EQ(GetDelimitedField(QStringLiteral("Øvergaard, Åse"), 2, QLatin1Char(',')),
              QStringLiteral(" Åse"));
}

TEST(TextRoutines, DropLastCharAndStripChar)
{
    // DropLastChar of a single character, or of empty text, gives empty text.
    EXPECT_EQ(DropLastChar(QStringLiteral("Smith,")), QStringLiteral("Smith"));
    EXPECT_EQ(DropLastChar(QStringLiteral("x")), QString());
    EXPECT_EQ(DropLastChar(QString()), QString());
    // StripChar removes every occurrence of the character, not only those at the ends: "(T)A)"
    // loses both of its ')'.
    EXPECT_EQ(StripChar(QStringLiteral("(T)A)"), QLatin1Char(')')), QStringLiteral("(TA"));
    EXPECT_EQ(StripChar(QStringLiteral("()"), QLatin1Char('(')), QStringLiteral(")"));
    EXPECT_EQ(StripChar(QString(), QLatin1Char('(')), QString());
}

TEST(TextRoutines, RoundHalvesToEven)
{
    const struct {
        double in;
        int out;
    } cases[] = {{0.5, 0},    {1.5, 2},    {2.5, 2},   {-0.5, 0}, {-1.5, -2},
                 {2.4999, 2}, {2.5001, 3}, {67.5, 68}, {66.5, 66}};
    // Exact halves go to the even neighbour, so 66.5 gives 66, 67.5 gives 68 and -1.5 gives -2.
    // Every other value rounds to the nearest whole number.
    for (const auto& c : cases)
        EXPECT_EQ(RoundEven(c.in), c.out) << c.in;
}

// A scripted time of day. Each read returns the current time, then moves it on by stepMs and
// counts the read. The destructor puts back the default source by passing an empty function.
class FakeClock {
public:
    explicit FakeClock(QTime start, int stepMs) : m_now(start), m_step(stepMs)
    {
        SetTimeOfDaySource([this] {
            ++reads;
            const QTime t = m_now;
            m_now = m_now.addMSecs(m_step);
            return t;
        });
    }
    ~FakeClock() { SetTimeOfDaySource({}); }
    int reads = 0;

private:
    QTime m_now;
    int m_step;
};

TEST(WaitMilliseconds, WaitsUntilTheTimeOfDayHasMovedOn)
{
    FakeClock clock(QTime(10, 0, 0, 0), 100);
    WaitMilliseconds(1000, false);
    // One read for the start, then one every 100 ms until 10:00:01.000 is read.
    EXPECT_EQ(clock.reads, 11);
}

TEST(WaitMilliseconds, CarriesSecondsMinutesAndHours)
{
    // Adding 100 ms to 10:59:59.950 must carry into the seconds, minutes and hours. At 10 ms per
    // read, reaching the target takes ten steps after the first read.
    FakeClock clock(QTime(10, 59, 59, 950), 10);
    WaitMilliseconds(100, false);
    // The target is 11:00:00.050, reached at the eleventh read.
    EXPECT_EQ(clock.reads, 11);
}

TEST(WaitMilliseconds, TargetPastMidnightEndsAtOnce)
{
    // Each read moves the clock by only 1 ms, so two reads means the start plus a single
    // comparison.
    FakeClock clock(QTime(23, 59, 55, 0), 1);
    WaitMilliseconds(10000, false);
    // The target wraps to 00:00:05, which is not later than 23:59:55: no waiting.
    EXPECT_EQ(clock.reads, 2);
}

TEST(WaitMilliseconds, RealClockWaitsAtLeastTheTime)
{
    QElapsedTimer t;
    t.start();
    WaitMilliseconds(30, true);
    // Near midnight the wait ends early by design; elsewhere it lasts the time asked.
    if (QTime::currentTime() > QTime(0, 0, 1)) {
        EXPECT_GE(t.elapsed(), 29);
    }
}

class QueriesOnServer : public SuiteDatabaseTest {
protected:
    static void SetUpTestSuite()
    {
        // Builds the program's tables once for the suite and loads six Names rows. They include an
        // apostrophe, two accented names, a NULL training group, a NULL name and a name of 19 z's.
        createDatabase(QStringLiteral("kv_udf"));
        PgConnection c;
        db->connect(c);
        CreateProgramTables(c);
        c.execute(QStringLiteral("INSERT INTO \"Names\" VALUES ('Brown','Alice','10001','Red',''),"
                                 "('O''Neill','Ann','10002','Blue',''),('Élise','Marie','10003','Red',''),"
                                 "('Øvergaard','Åse','10004',NULL,''),(NULL,'Nobody','10005','Red',''),"
                                 "('zzzzzzzzzzzzzzzzzzz','Late','10006','Red','')"));
    }
};

// Walks every row from first to eof and collects the named column's value from each.
QStringList column(PgQuery& q, const QString& name)
{
    QStringList out;
    for (q.first(); !q.eof(); q.next())
        out << q.value(name);
    return out;
}

TEST_F(QueriesOnServer, MembersListIncludesAccentedNamesAndSkipsNullKeys)
{
    PgQuery q(connection);
    // With no order text, the rows come back ordered by Name, so Brown comes first.
    OpenTableQuery(q, "Names", "Name", "", "zzzzzzzzzzzzzzzzz");
    const QStringList names = column(q, "Name");
    EXPECT_TRUE(names.contains(QStringLiteral("Élise")));
    EXPECT_TRUE(names.contains(QStringLiteral("Øvergaard")));
    EXPECT_EQ(names.size(), 4) << names.join(';').toStdString(); // the null name never matches, nor 19 z
    EXPECT_EQ(names.first(), QStringLiteral("Brown"));
}

TEST_F(QueriesOnServer, QuotedKeyMatchesAndReversedBoundsGiveNothing)
{
    PgQuery q(connection);
    // Only one row has the name O'Neill and the given name Ann, and it matches through the doubled
    // quote.
    OpenKeyRangeQuery(q, "Names", "Name", "O'Neill", "Given Name", "Ann", "Ann");
    ASSERT_EQ(q.rowCount(), 1);
    EXPECT_EQ(q.value("member no"), QStringLiteral("10002"));

    // A low bound of z above a high bound of a can never hold, so no row matches.
    OpenTableQuery(q, "Names", "Name", "z", "a");
    EXPECT_EQ(q.rowCount(), 0);
    EXPECT_EQ(q.value("Name"), QString()); // an empty result reads as empty text
    EXPECT_THROW(q.value("No Such Column"), PgError);
}

TEST_F(QueriesOnServer, DistinctTrainingGroupsAndBadOrderText)
{
    PgQuery q(connection);
    // Each training group comes back once. The NULL group fails the >= '' test and is left out.
    OpenTableQuery(q, "Names", "Training Group", "", "zzzzzzzz", "DISTINCT");
    EXPECT_EQ(column(q, "Training Group"), (QStringList{"Blue", "Red"}));

    // Opening the query with this order text is expected to throw PgError.
    EXPECT_THROW(OpenKeyRangeQuery(q, "Attendance", "Date", "1", "Name", "", "", "Date,Name,Member No"),
                 PgError);
}

TEST_F(QueriesOnServer, SerialColumnIsHiddenFromGrids)
{
    // A column named serial, of type serial, stays in the result but is flagged hidden for grids.
    // The empty-table query flags it the same way.
    connection.execute("CREATE TABLE \"WithSerial\"(\"serial\" serial, \"A\" character varying(5))");
    connection.execute("INSERT INTO \"WithSerial\"(\"A\") VALUES ('x')");
    PgQuery q(connection);
    OpenTableQuery(q, "WithSerial", "A", "", "zzz");
    ASSERT_EQ(q.columnCount(), 2);
    EXPECT_TRUE(q.isColumnHidden(q.columnIndex("serial")));
    EXPECT_FALSE(q.isColumnHidden(q.columnIndex("A")));
    OpenEmptyTableQuery(q, "WithSerial");
    EXPECT_EQ(q.rowCount(), 0);
    EXPECT_TRUE(q.isColumnHidden(0));
    OpenEmptyTableQuery(q, "Names");
    // The empty query on Names still reports all six of its columns.
    EXPECT_EQ(q.columnCount(), 6);
}

} // namespace
