// The attendance trend's figures against the real server: per day the rows present, absent and
// on leave and per group, counted as the attendance report counts them; the range, rows without
// a member number, a row without a group, a day that is no real date, group names in the
// program's order (case and accents kept apart).

#include "attendance/AttendanceTrend.h"
#include "data/PgConnection.h"
#include "data/SqlText.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

namespace {

// The figures as CSV: a group's name is outside input and may look like a formula; a day that
// names no real date keeps its stored text; no days leave the header alone.
TEST(TrendCsv, OneRowPerDayOneColumnPerGroupGuardedAgainstFormulas)
{
    const AttendanceTrend trend = TrendOfCounts({{"20240301", QString("=HYPERLINK(1)"), 2},
                                                 {"20240301", QString("Not Present"), 2},
                                                 {"20240230", QString("Rescue, Heavy"), 1},
                                                 {"20240230", QString("On Leave"), 1}});
    EXPECT_EQ(QString::fromUtf8(TrendCsv(trend)), "Date,Present,Absent,On Leave,Attendance %,'=HYPERLINK(1),"
                                                  "\"Rescue, Heavy\"\r\n"
                                                  "20240230,1,0,1,100,0,1\r\n"
                                                  "01/03/2024,2,2,0,50,2,0\r\n");
    EXPECT_EQ(TrendCsv(TrendOfCounts({})), "Date,Present,Absent,On Leave,Attendance %\r\n");
    EXPECT_EQ(TrendCsvName(QDate(2024, 1, 1), QDate(2024, 12, 31)), "Attendance Trend 20240101-20241231.csv");
}

const QDate Start(2024, 1, 1);
const QDate End(2024, 12, 31);

class AttendanceTrendTest : public ProgramTablesTest {
protected:
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kv_attendancetrend")); }

    // "day|present|absent|on leave|percent|per group" per day, and the groups.
    static QStringList lines(const AttendanceTrend& trend)
    {
        QStringList list{trend.groups.join(',')};
        for (const TrendDay& day : trend.days) {
            QStringList groups;
            for (long long n : day.groups)
                groups << QString::number(n);
            list << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                        .arg(day.stored, day.date.toString("dd/MM/yyyy"))
                        .arg(day.present)
                        .arg(day.absent)
                        .arg(day.onLeave)
                        .arg(day.percent() ? QString::number(*day.percent()) : "-", groups.join(','));
        }
        return list;
    }
};

TEST_F(AttendanceTrendTest, CountsEachDayAsTheReportCountsRows)
{
    addAttendance({
        {"20240301", "1", "Rescue"},
        {"20240301", "2", "Rescue"},
        {"20240301", "3", "Radio"},
        {"20240301", "4", "Not Present"},
        {"20240301", "5", "On Leave"},
        {"20240301", "", "rescue"},          // an empty number is a member's row
        {"20240301", std::nullopt, "Radio"}, // no number: nobody's row
        {"20240302", "1", "Not Present"},
        {"20240302", "2", "Not Present"},
        {"20240302", "3", std::nullopt}, // counts as present, in no group
        {"20240303", "1", "On Leave"},   // only on leave: no percentage
        {"20240304", "1", "\u00C9clair"},
        {"20240304", "2", "Fire"},
        {"20240304", "3", "Not Present"},
        {"2024013", "1", "Rescue"}, // within the range as text, no real day
        {"20231231", "1", "Rescue"},
        {"20250101", "1", "Rescue"},
    });
    const QStringList expected{
        "\u00C9clair,Fire,Radio,Rescue,rescue",   "2024013||1|0|0|100|0,0,0,1,0",
        "20240301|01/03/2024|4|1|1|80|0,0,1,2,1", "20240302|02/03/2024|1|2|0|33|0,0,0,0,0",
        "20240303|03/03/2024|0|0|1|-|0,0,0,0,0",  "20240304|04/03/2024|2|1|0|67|1,1,0,0,0",
    };
    const AttendanceTrend trend = ReadAttendanceTrend(connection, Start, End);
    EXPECT_EQ(lines(trend), expected);
    EXPECT_EQ(trend.groupTotals(), (std::vector<long long>{1, 1, 1, 3, 1}));
}

TEST_F(AttendanceTrendTest, RangeEndsAreIncludedAndAStartAfterTheEndGivesNoDay)
{
    addAttendance(
        {{"20240101", "1", "Rescue"}, {"20241231", "1", "Not Present"}, {"20240601", "1", "Radio"}});
    const AttendanceTrend whole = ReadAttendanceTrend(connection, Start, End);
    ASSERT_EQ(whole.days.size(), 3U);
    EXPECT_EQ(whole.days.front().stored, "20240101");
    EXPECT_EQ(whole.days.back().stored, "20241231");

    const AttendanceTrend reversed = ReadAttendanceTrend(connection, End, Start);
    EXPECT_TRUE(reversed.days.empty());
    EXPECT_TRUE(reversed.groups.isEmpty());
    EXPECT_TRUE(reversed.groupTotals().empty());
    EXPECT_TRUE(ReadAttendanceTrend(connection, QDate(2030, 1, 1), QDate(2030, 12, 31)).days.empty());
}

} // namespace
