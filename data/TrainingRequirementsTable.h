#pragma once
// The table of training requirements (its names are in data/Tables.h): its limits, the statement
// that creates it, and its creation on a database that lacks it. A requirement asks each member it applies to
// to attend training in one group at least "Times" times within "Months" calendar months.

#include <QString>

class PgConnection;

// The limits the table holds its rows to.
inline constexpr int RequirementGroupLength = 200;
inline constexpr int RequirementTrainingGroupLength = 25;
inline constexpr int RequirementMonthsMost = 120;

// CREATE TABLE with the columns in their order. The table itself refuses a row that breaks the
// limits, whichever way it comes (the grid, a restore, another program).
QString TrainingRequirementsTableStatement();

// Whether the catalogue shows the table. Throws PgError.
bool TrainingRequirementsTableExists(PgConnection& connection);

// Creates the table when the catalogue shows it missing, waiting only briefly for locks. A
// failure leaves the database as it was, is told to the operator once and ends nothing; false
// then.
bool EnsureTrainingRequirementsTable(PgConnection& connection);
