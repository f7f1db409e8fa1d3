// The attendance report and the printed schedule over the seeded data set (bench/seed.sql):
// View over one year for every member, View and both documents as PDF at 600 dpi, and a
// schedule of six panels of 40 members as PDF. View's limit is one GROUP BY count per member
// over the same days, timed in the same run; the printing cases have targets of their own.
//
// Connection: KAVENOR_TEST_PGHOST, KAVENOR_TEST_PGPORT, KAVENOR_TEST_PGUSER,
// KAVENOR_TEST_PGPASSWORD; database: KAVENOR_BENCH_DB.

#include "bench/BenchSupport.h"
#include "data/Operator.h"
#include "data/PgConnection.h"
#include "data/SqlText.h"
#include "forms/AttendanceReport.h"
#include "forms/Fonts.h"
#include "reports/PrintSchedule.h"
#include "reports/ReportEngine.h"

#include <QApplication>
#include <QDateEdit>
#include <QFileInfo>
#include <QPdfWriter>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The report's period; main puts it into the window's date edits and report_view builds the
// limit's bounds from the same two values, so View and the limit cover the same days.
const QDate Start(2024, 1, 1);
const QDate End(2024, 12, 31);

// A second connection, used only for the limit statement, so timing it never waits behind the
// report window's connection.
PgConnection* server = nullptr; // the limits' connection
// Both pointers are set in main's lambda to objects local to it; they are valid only while
// runCases runs.
TfmAttendanceReport* report = nullptr;
// Path of the temporary folder the PDFs go to; it must be set before any PdfPrinter opens a
// document.
QString outputFolder;

// A printer that receives each document as a PDF at 600 dpi, as a print job would carry it.
class PdfPrinter final : public PrintTarget {
public:
    // Each document gets a fresh writer at 600 dpi and a file named by its number, so a repeated
    // number overwrites the earlier file; assigning m_writer destroys the previous document's
    // writer.
    QPagedPaintDevice* documentDevice(const QString& title, int number) override
    {
        m_path = QStringLiteral("%1/document%2.pdf").arg(outputFolder).arg(number);
        m_writer = std::make_unique<QPdfWriter>(m_path);
        m_writer->setResolution(600);
        m_writer->setTitle(title);
        return m_writer.get();
    }
    // Adds the file's size on disk to bytes and reports success only for a non-empty file.
    bool documentDone() override
    {
        bytes += QFileInfo(m_path).size();
        return QFileInfo(m_path).size() > 0;
    }
    // Summed over every document of every iteration; the pdf_kb counters divide it by the
    // iteration count.
    long long bytes = 0;

private:
    QString m_path;
    std::unique_ptr<QPdfWriter> m_writer;
};

// Counts rows from the top until the first row with no item in column 1, so empty rows at the end
// of the grid are left out: items in rows 0 to 6 of a 10-row grid give 7.
int FilledRows(const QTableWidget* grid)
{
    int rows = 0;
    while (rows < grid->rowCount() && grid->item(rows, 1))
        ++rows;
    return rows;
}

// Only View is timed; after each click the clock is paused while the same days are counted per
// member with one GROUP BY on the other connection, and the median of those runs becomes limit_ms.
// The row counters read the grids as the last View left them.
void report_view(benchmark::State& state)
{
    std::vector<double> limits;
    // Both bounds are quoted yyyyMMdd text, and each end is inclusive.
    const QString limit =
        QStringLiteral(R"(SELECT "Member No", count(*) FROM "Attendance" WHERE "Date" >= %1 )"
                       R"(AND "Date" <= %2 GROUP BY "Member No")")
            .arg(SqlLiteral(Start.toString("yyyyMMdd")), SqlLiteral(End.toString("yyyyMMdd")));
    RoundTrips trips;
    for (auto _ : state) {
        trips.count([] { report->btViewClick(); });
        // Paused so the limit's time stays out of View's measured time.
        state.PauseTiming();
        limits.push_back(Milliseconds([&] { server->exec(limit); }));
        state.ResumeTiming();
    }
    state.counters["limit_ms"] = Median(limits);
    trips.report(state);
    state.counters["members"] = static_cast<double>(report->figures().size());
    state.counters["attendance_rows"] = FilledRows(report->sgAttendance);
    state.counters["absentee_rows"] = FilledRows(report->sgAbsentees);
}

void report_print(benchmark::State& state)
{
    auto printer = std::make_shared<PdfPrinter>();
    // The cast assumes Operator::current() is the BenchOperator that main hands to
    // RunBenchProgram; from here on each printed document goes to this PdfPrinter.
    static_cast<BenchOperator&>(Operator::current()).printer = printer;
    RoundTrips trips;
    for (auto _ : state)
        trips.count([] { report->btPrintClick(); });
    trips.report(state);
    // Average PDF size per iteration in KiB: three iterations that together wrote 3,072 KiB give
    // 1,024.
    state.counters["pdf_kb"] =
        static_cast<double>(printer->bytes) / 1024.0 / static_cast<double>(state.iterations());
}

// The day is built before the timed loop, so only choosing the printer and printing are measured.
void schedule_print(benchmark::State& state)
{
    ScheduleDay day;
    day.date = QDate(2024, 6, 1);
    // Indexed by panel number, so it needs a name for each of the PanelCount panels.
    const QStringList groups{"Rescue", "First Aid", "Navigation", "Radio", "Rope Work", "Driving"};
    for (int p = 0; p < PanelCount; ++p) {
        day.panels[p].groupName = groups[p];
        day.panels[p].venue = QStringLiteral("Main Hall");
        for (int k = 0; k < 40; ++k) {
            // A member whose k ends in 0 carries "T" and one ending in 1 carries "A", four of each
            // per panel of 40; panel 1 with k 0 gives "Member40, Given0 (T)", and k 5 gives
            // "Member45, Given5" with no letters.
            const QString letters = k % 10 == 0   ? QStringLiteral("T")
                                    : k % 10 == 1 ? QStringLiteral("A")
                                                  : QString();
            const QString text = QStringLiteral("Member%1, Given%2").arg(p * 40 + k).arg(k) +
                                 (letters.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(letters));
            day.panels[p].entries.push_back({text, letters});
        }
    }
    auto printer = std::make_shared<PdfPrinter>();
    static_cast<BenchOperator&>(Operator::current()).printer = printer;
    for (auto _ : state) {
        // A failed printer choice ends the whole program with status 3 instead of timing a case
        // that printed nothing.
        if (!ChoosePrinter())
            std::exit(3);
        PrintScheduleDocument(day, 1.0);
    }
    state.counters["pdf_kb"] =
        static_cast<double>(printer->bytes) / 1024.0 / static_cast<double>(state.iterations());
}

// Wall-clock time: View waits for the server, printing for the PDF writer.
BENCHMARK(report_view)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(report_print)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(schedule_print)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace

// The lambda's locals, the temporary folder, both connections and the report window, live only
// until runCases returns, which is why the cases reach them through the file's pointers set just
// before it.
int main(int argc, char** argv)
{
    BenchOperator op;
    return RunBenchProgram(argc, argv, {true, true, &op, [](const std::function<void()>& runCases) {
                                            // Removed, with the PDFs in it, when the lambda
                                            // returns.
                                            QTemporaryDir folder;
                                            outputFolder = folder.path();
                                            PgConnection connection;
                                            PgConnection limits;
                                            ConnectToBenchDatabase(connection);
                                            ConnectToBenchDatabase(limits);
                                            TfmAttendanceReport window(connection);
                                            // Set before any case runs, so every View and print
                                            // covers Start to End.
                                            window.dtpStartdate->setDate(Start);
                                            window.dtpEndDate->setDate(End);
                                            report = &window;
                                            server = &limits;
                                            runCases();
                                        }});
}
