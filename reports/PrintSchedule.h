#pragma once
// The training day's schedule on one landscape page: the title, and for each of the six group
// panels its group name, venue and members in three boxes, trainers and assessors in bold.
// Takes the day as plain data, so it prints what the main window shows, saved or not.

#include "attendance/PanelPlacement.h"

#include <QDate>
#include <QString>

#include <array>
#include <vector>

struct ScheduleEntry {
    QString text;        // the member display text as the list shows it
    QString roleLetters; // the letters of its role mark ("TA"), apart from the names
    QString name;        // the member's names, which the entry is drawn with
    QString givenName;
};

struct SchedulePanel {
    QString groupName;
    QString venue;
    std::vector<ScheduleEntry> entries; // in list order
};

struct ScheduleDay {
    QDate date;
    std::array<SchedulePanel, PanelCount> panels; // panel 1 first
};

// Dates on printed pages: day, month and four-digit year with "/", whatever the language.
QString PrintedDate(const QDate& date);
QString ScheduleTitle(const QDate& date);

// Draws the schedule as one document on the chosen printer, scaled by scale (the printer
// scale). The caller has chosen the printer.
void PrintScheduleDocument(const ScheduleDay& day, double scale);
