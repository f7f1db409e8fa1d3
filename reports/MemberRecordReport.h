#pragma once
// A member's record on paper: the member's details, the range and its totals, the chart of the
// member's months, the standing against the training requirements, the qualifications still
// tracked and every training day of the range.

#include "reports/PrintedChart.h"

#include <QString>

struct MemberParts;
struct MemberRecordData;

// "Member Record: Brown, Alice".
QString MemberRecordTitle(const MemberParts& member);

// One document on the chosen printer (portrait); chart is the chart the window shows. A
// PrintError says it was not printed.
void PrintMemberRecordDocument(const MemberRecordData& record, const PrintedChart& chart);
