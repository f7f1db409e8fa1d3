#pragma once
// Dates as the tables store them, eight digits "yyyymmdd", and the forms they are shown in.

#include <QDate>
#include <QString>

// Day, month and year of a stored date: "dd/mm/yyyy", "dd/mm/yy" with the short year, and the
// same digits without the slashes when separators is false. Characters 7-8 are the day, 5-6
// the month, 1-4 (3-4 for the short year) the year; nothing is checked.
QString StoredDateToText(const QString& stored, bool separators, bool shortYear);

// The date of a stored date; an invalid date unless stored is eight digits naming a real day.
QDate StoredDateToDate(const QString& stored);
// A date as the tables store it.
QString DateToStoredText(const QDate& date);
