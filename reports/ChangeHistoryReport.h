#pragma once
// The change history on paper and as a CSV file, and the one page of a record check.

#include "attendance/ChangeWords.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

QString ChangeHistoryTitle();
// "Change History": the choice of entries (one line each), then every entry, its line of when,
// who, what table and its number, and its change in words over as many lines as it needs. An
// entry starts a new page rather than leave its first lines alone at the foot of one. A
// PrintError says what was not printed. printed: when it is printed, as its heading says.
void PrintChangeHistory(const QStringList& choice, const std::vector<HistoryLine>& lines,
                        const QDateTime& printed = QDateTime::currentDateTimeUtc());

QString RecordCheckTitle();
// One page: when the record check was made, of which database, the number of entries and the
// newest hash, and how to use it.
void PrintRecordCheck(const RecordCheck& record);

// The lines as CSV: a header row and one row per entry, newest first.
QByteArray ChangeHistoryCsv(const std::vector<HistoryLine>& lines);
// "Change History <yyyymmdd>.csv".
QString ChangeHistoryCsvName(const QDate& date);
// Writes the CSV whole or not at all; a message saying that the export failed and why, empty on
// success.
QString WriteChangeHistoryCsv(const QString& path, const std::vector<HistoryLine>& lines);
