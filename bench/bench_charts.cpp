// The charts over the seeded data set (bench/seed.sql), the range fixed to the set's last day.
// trend_chart: the attendance trend of one year (365 days up to that day, as the window opens),
// its figures made from the day and group counts and both charts built and drawn at their screen
// size; the counts are read once before, so it times the program's own work and has no limit.
// trend_view: the same year through the window's View, read included; its limit is the one
// statement that counts the rows per day and group, timed in the same run. member_record_open,
// one member's record (400 days) over the 24 months up to that day opened in its window, its
// chart drawn; its limit is the one statement that reads the member's rows of the range.
//
// Connection: KAVENOR_TEST_PGHOST, KAVENOR_TEST_PGPORT, KAVENOR_TEST_PGUSER,
// KAVENOR_TEST_PGPASSWORD; database: KAVENOR_BENCH_DB.

#include "attendance/AttendanceTrend.h"
#include "bench/BenchSupport.h"
#include "data/Operator.h"
#include "data/PgConnection.h"
#include "data/SqlText.h"
#include "forms/AttendanceCharts.h"
#include "forms/AttendanceTrend.h"
#include "forms/MemberRecord.h"

#include <QApplication>
#include <QChart>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// The seeded set's training days run from 1 January 2024 for 400 days, at every scale.
const QDate LastDay = QDate(2024, 1, 1).addDays(399);

PgConnection* server = nullptr; // the limits' connection
TfmAttendanceTrend* trendWindow = nullptr;
TfmMemberRecord* recordWindow = nullptr;
int recordMember = -1; // the member's place in the record window's list

// The box's chart drawn as the screen shows it.
void DrawAsShown(ChartBox* box, QImage& image)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    DrawChart(*box->chart(), painter, QRectF(QPointF(0, 0), QSizeF(box->layoutSize())));
}

void trend_chart(benchmark::State& state)
{
    const std::vector<DayGroupCount> counts =
        ReadDayGroupCounts(*server, trendWindow->dtpStartDate->date(), LastDay);
    QImage trendImage(TrendChartSize, QImage::Format_RGB32);
    QImage groupImage(GroupChartSize, QImage::Format_RGB32);
    size_t days = 0;
    for (auto _ : state) {
        const AttendanceTrend trend = TrendOfCounts(counts);
        trendWindow->chTrend->showChart(MakeTrendChart(trend, trendWindow->dtpStartDate->date(), LastDay));
        trendWindow->chGroups->showChart(MakeGroupChart(trend));
        DrawAsShown(trendWindow->chTrend, trendImage);
        DrawAsShown(trendWindow->chGroups, groupImage);
        days = trend.days.size();
    }
    state.counters["days"] = static_cast<double>(days);
}

BENCHMARK(trend_chart)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void trend_view(benchmark::State& state)
{
    const QDate start = trendWindow->dtpStartDate->date();
    const QString limit =
        QStringLiteral(R"(SELECT "Date", "Group", count(*) FROM "Attendance" WHERE "Date" >= %1 )"
                       R"(AND "Date" <= %2 AND "Member No" IS NOT NULL GROUP BY 1, 2)")
            .arg(SqlLiteral(start.toString("yyyyMMdd")), SqlLiteral(LastDay.toString("yyyyMMdd")));
    QImage trendImage(TrendChartSize, QImage::Format_RGB32);
    QImage groupImage(GroupChartSize, QImage::Format_RGB32);
    std::vector<double> limits;
    RoundTrips trips;
    for (auto _ : state) {
        trips.count([&] {
            trendWindow->btViewClick();
            DrawAsShown(trendWindow->chTrend, trendImage);
            DrawAsShown(trendWindow->chGroups, groupImage);
        });
        state.PauseTiming();
        limits.push_back(Milliseconds([&] { server->exec(limit); }));
        state.ResumeTiming();
    }
    state.counters["limit_ms"] = Median(limits);
    trips.report(state);
    state.counters["days"] = static_cast<double>(trendWindow->trend().days.size());
    state.counters["groups"] = static_cast<double>(trendWindow->trend().groups.size());
}

BENCHMARK(trend_view)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void member_record_open(benchmark::State& state)
{
    const MemberParts& member = recordWindow->members().at(static_cast<size_t>(recordMember));
    const QString limit =
        QStringLiteral(R"(SELECT * FROM "Attendance" WHERE "Member No" = %1 AND "Date" >= %2 )"
                       R"(AND "Date" <= %3)")
            .arg(SqlLiteral(member.memberNo),
                 SqlLiteral(recordWindow->dtpStartDate->date().toString("yyyyMMdd")),
                 SqlLiteral(LastDay.toString("yyyyMMdd")));
    QImage image(MonthChartSize, QImage::Format_RGB32);
    std::vector<double> limits;
    RoundTrips trips;
    for (auto _ : state) {
        trips.count([&] {
            recordWindow->openMember(recordMember);
            DrawAsShown(recordWindow->chMonths, image);
        });
        state.PauseTiming();
        limits.push_back(Milliseconds([&] { server->exec(limit); }));
        state.ResumeTiming();
    }
    state.counters["limit_ms"] = Median(limits);
    trips.report(state);
    state.counters["days"] = static_cast<double>(recordWindow->record()->days.size());
    state.counters["requirements"] = static_cast<double>(recordWindow->record()->standing.size());
}

BENCHMARK(member_record_open)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    BenchOperator op;
    return RunBenchProgram(argc, argv,
                           {true, true, &op, [](const std::function<void()>& runCases) {
                                PgConnection connection;
                                PgConnection limits;
                                ConnectToBenchDatabase(connection);
                                ConnectToBenchDatabase(limits);
                                // The record shows the member's standing against them.
                                if (!SeedBenchRequirements(connection))
                                    throw std::runtime_error("the training requirements "
                                                             "could not be set up");
                                TfmAttendanceTrend trend(connection);
                                trend.dtpEndDate->setDate(LastDay);
                                trend.dtpStartDate->setDate(LastDay.addDays(-365));
                                trendWindow = &trend;
                                TfmMemberRecord record(connection);
                                record.show();
                                while (record.members().empty() && record.isVisible())
                                    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                                record.dtpEndDate->setDate(LastDay);
                                record.dtpStartDate->setDate(DefaultRecordStart(LastDay));
                                const std::vector<MemberParts>& members = record.members();
                                for (size_t m = 0; m < members.size() && recordMember < 0; ++m) {
                                    if (members[m].memberNo == QLatin1String("10001"))
                                        recordMember = static_cast<int>(m);
                                }
                                if (recordMember < 0)
                                    throw std::runtime_error("member 10001 is missing from the seeded set");
                                recordWindow = &record;
                                server = &limits;
                                runCases();
                            }});
}
