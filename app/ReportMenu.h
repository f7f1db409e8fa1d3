#pragma once
// What the main window's "Report" menu prints: the training day as the window shows it.

#include "reports/PrintSchedule.h"

class TfmMain;

// The date, and for each panel its group name, venue and entries in list order, with each
// entry's role letters read apart from the member's names.
ScheduleDay ScheduleOnScreen(const TfmMain& window);
