#pragma once
// The training requirements as one printed document: per requirement its summary line and the
// members who fall short of it, with what they attended, what they still need and when they last
// attended in its group. Long texts are broken over lines rather than cut or run into the next
// column.

#include <QDate>
#include <QFont>
#include <QString>
#include <QStringList>

struct RequirementsView;

// "Training Requirements at 03/02/2025".
QString TrainingRequirementsTitle(const QDate& date);

// The document on the chosen printer (or the preview). Throws PrintError.
void PrintTrainingRequirements(const RequirementsView& view);

// text broken at blanks (inside a word where one word is too long) into lines no wider than width
// pixels in font; an empty text gives one empty line.
QStringList FitToWidth(const QString& text, const QFont& font, int width);
