// The figures beside the attendance report give its numbers for the same rows: the attendance
// trend's totals over a random set equal the report's over members who each have rows of their
// own.

#include "attendance/AttendanceTrend.h"
#include "data/PgConnection.h"
#include "data/SqlText.h"
#include "reports/AttendanceFigures.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const QDate Start(2024, 1, 1);
const QDate End(2024, 12, 31);

class SameFiguresTest : public ProgramTablesTest {
protected:
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kv_samefigures")); }
};

// Every member has rows of its own (distinct numbers): the trend's rows are then exactly the
// rows the report gives its members, and the sums of the two agree.
TEST_F(SameFiguresTest, TotalsOfARandomSetEqualTheReportsOverItsMembers)
{
    std::mt19937 random(20240619);
    const QStringList groups{"Not Present", "On Leave", "Rescue", "Radio", "First Aid"};
    connection.execute(R"(INSERT INTO "Names" ("Name", "Given Name", "Member No") )"
                       R"(SELECT 'M' || i, 'G', i::text FROM generate_series(1, 40) i)");
    std::vector<std::tuple<QString, PgValue, PgValue>> rows;
    for (int day = 0; day < 60; ++day) {
        for (int member = 1; member <= 40; ++member) {
            if (random() % 4 == 0)
                continue;
            rows.emplace_back(QDate(2024, 2, 1).addDays(day * 3).toString("yyyyMMdd"),
                              QString::number(member), groups[static_cast<int>(random() % groups.size())]);
        }
    }
    addAttendance(rows);

    long long present = 0, absent = 0, onLeave = 0;
    for (const MemberFigures& member : ReadAttendanceFigures(connection, Start, End)) {
        present += member.present;
        absent += member.absent;
        onLeave += member.onLeave;
    }
    const AttendanceTrend trend = ReadAttendanceTrend(connection, Start, End);
    long long trendPresent = 0, trendAbsent = 0, trendOnLeave = 0, inGroups = 0;
    for (const TrendDay& day : trend.days) {
        trendPresent += day.present;
        trendAbsent += day.absent;
        trendOnLeave += day.onLeave;
    }
    for (long long total : trend.groupTotals())
        inGroups += total;
    EXPECT_EQ(trend.days.size(), 60U);
    EXPECT_GT(present, 0);
    EXPECT_EQ(trendPresent, present);
    EXPECT_EQ(trendAbsent, absent);
    EXPECT_EQ(trendOnLeave, onLeave);
    EXPECT_EQ(inGroups, present);
    EXPECT_EQ(trend.groups, (QStringList{"First Aid", "Radio", "Rescue"}));
}

} // namespace
