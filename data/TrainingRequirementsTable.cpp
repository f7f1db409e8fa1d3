/*
 * Creates the training requirements table when the catalogue lacks it. It checks first with
 * to_regclass, then creates the table inside one transaction with a short lock wait. After a
 * failure it checks again, since another session may have made the table. If the table is still
 * missing, the operator gets a warning with the server's message and the caller gets false.
 */
#include "data/TrainingRequirementsTable.h"

#include "data/Operator.h"
#include "data/PgConnection.h"
#include "data/Tables.h"

bool TrainingRequirementsTableExists(PgConnection& connection)
{
    // The identifier is quoted before it is made a literal, so to_regclass keeps the name's
    // capitals and blank; for a missing table it gives null rather than an error.
    const PgResultSet found = connection.exec(
        QStringLiteral("SELECT to_regclass(%1)").arg(SqlLiteral(SqlIdentifier(Table::TrainingRequirements))));
    return !found.rows.empty() && found.rows.front().front().has_value();
}

QString TrainingRequirementsTableStatement()
{
    return QStringLiteral(
               "CREATE TABLE %1(%2 character varying(%6) NOT NULL CHECK (btrim(%2) <> ''),"
               "%3 integer NOT NULL CHECK (%3 >= 1),%4 integer NOT NULL CHECK (%4 BETWEEN 1 AND %7),"
               "%5 character varying(%8))")
        .arg(SqlIdentifier(Table::TrainingRequirements), SqlIdentifier(Column::Group),
             SqlIdentifier(Column::Times), SqlIdentifier(Column::Months),
             SqlIdentifier(Column::TrainingGroup), QString::number(RequirementGroupLength),
             QString::number(RequirementMonthsMost), QString::number(RequirementTrainingGroupLength));
}

bool EnsureTrainingRequirementsTable(PgConnection& connection)
{
    try {
        if (TrainingRequirementsTableExists(connection))
            return true;
        connection.transaction([&] {
            // SET LOCAL ends with the transaction, so the two-second lock limit applies only to
            // this CREATE.
            connection.execute(QStringLiteral("SET LOCAL lock_timeout = '2s'"));
            connection.execute(TrainingRequirementsTableStatement());
        });
        return true;
    } catch (const PgError& error) {
        // Another copy of the program starting at the same moment may have created it.
        try {
            if (!connection.inTransaction() && TrainingRequirementsTableExists(connection))
                return true;
        } catch (const PgError&) {
            // Told below with the first failure.
        }
        Operator::current().showNotice(
            QStringLiteral("Kavenor"),
            QStringLiteral("The table \"%1\" could not be created, so the training requirements cannot be "
                           "kept until it is. Everything else works as before.\n%2")
                .arg(Table::TrainingRequirements, error.message()),
            NoticeKind::Warning);
        return false;
    }
}
