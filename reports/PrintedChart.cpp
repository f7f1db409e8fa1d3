#include "reports/PrintedChart.h"

#include "data/Udf.h"
#include "reports/ReportEngine.h"

// The height is the page width times the chart's height-to-width ratio: an 800×400 chart at page
// width 4000 is 2000 high. An empty size gives height 0.
void PrintChart(const PrintedChart& chart)
{
    const int height =
        chart.size.isEmpty()
            ? 0
            : RoundEven(ReportPageWidth * static_cast<double>(chart.size.height()) / chart.size.width());
    PrintDrawing(height, chart.draw);
}
