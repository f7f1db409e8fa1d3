/*
 * Reads the names the boxes offer from `Combo Boxes` and `Names`, sorts them with one shared
 * collator, stores names typed for a day and renames group or venue names. Each reader reopens the
 * PgQuery it is given, so the query's earlier rows are gone afterwards; ReopenMembersAfterLists
 * puts it back on `Names`. Both writers first run NamedListLockStatement, so one writer's read of
 * the known names and the inserts or updates that follow are ordered against another writer's.
 */
#include "attendance/NamedLists.h"

#include "attendance/PanelPlacement.h"
#include "data/PgConnection.h"
#include "data/PgQuery.h"
#include "data/Tables.h"
#include "data/Udf.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace {

const QString ComboHighBound = QStringLiteral("zzzzzzzzzzzzzzz");

bool ContainsIgnoringCase(const QStringList& list, const QString& text)
{
    // Case-insensitive, so "Hall" and "hall" count as one name.
    return std::any_of(list.begin(), list.end(),
                       [&](const QString& entry) { return entry.compare(text, Qt::CaseInsensitive) == 0; });
}

void InsertComboRows(PgConnection& connection, const QString& type, const QStringList& names)
{
    for (const QString& name : names) {
        // One INSERT per name; an empty names list runs nothing.
        connection.execute(QStringLiteral("INSERT INTO \"Combo Boxes\" (\"Type\", \"Data\") VALUES (") +
                           SqlLiteral(type) + QStringLiteral(", ") + SqlLiteral(name) + QLatin1Char(')'));
    }
}

} // namespace

const QCollator& ListCollator()
{
    // A function-local static: built once, on first use, and shared by every list.
    static const QCollator collator = [] {
        // Under the C locale a collator compares code points, which puts "Élise" after "Zoe".
        const QLocale system = QLocale::system();
        QCollator c(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

int CompareListText(const QString& a, const QString& b)
{
    const int order = ListCollator().compare(a, b);
    // Collator ties such as "alice" and "Alice" fall back to code-unit order, giving "Alice"
    // first, so the order is total and repeated sorts agree.
    return order != 0 ? order : QString::compare(a, b);
}

QStringList SortedForList(QStringList entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QString& a, const QString& b) { return CompareListText(a, b) < 0; });
    return entries;
}

int ListInsertPosition(const QStringList& entries, const QString& text)
{
    const QCollator& order = ListCollator();
    int at = 0;
    // Only the collator decides here, without the tie-break: entries ["alpha", "Beta"] and text
    // "beta" give 2, after the entry equal to it ignoring case.
    while (at < entries.size() && order.compare(entries[at], text) <= 0)
        ++at;
    return at;
}

QStringList ReadComboEntries(PgQuery& query, const QString& type)
{
    OpenKeyRangeQuery(query, Table::ComboBoxes, Column::Type, type, Column::Data, QString(), ComboHighBound);
    const int data = query.requireColumn(Column::Data);
    QStringList entries;
    // A null `Data` becomes empty text.
    for (int r = 0; r < query.rowCount(); ++r)
        entries << query.rawValue(r, data).value_or(QString());
    return entries;
}

QStringList ReadTrainingGroups(PgQuery& query)
{
    OpenTableQuery(query, Table::Names, Column::TrainingGroup, QString(), QStringLiteral("zzzzzzzz"),
                   QStringLiteral("DISTINCT"));
    QStringList groups;
    for (int r = 0; r < query.rowCount(); ++r)
        groups << query.rawValue(r, 0).value_or(QString());
    return groups;
}

QStringList ReadGroupNameEntries(PgQuery& query)
{
    // Group and Subject names merge into one list; a name stored under both types appears twice.
    return SortedForList(ReadComboEntries(query, QStringLiteral("Group")) +
                         ReadComboEntries(query, QStringLiteral("Subject")));
}

QStringList ReadVenueEntries(PgQuery& query)
{
    return SortedForList(ReadComboEntries(query, QStringLiteral("Venue")));
}

QStringList ReadTrainingGroupEntries(PgQuery& query)
{
    // "All" is sorted in with the rest, not put first; a members' training group also named "All"
    // appears twice.
    return SortedForList(ReadTrainingGroups(query) << AllTrainingGroups);
}

void ReopenMembersAfterLists(PgQuery& query)
{
    OpenTableQuery(query, Table::Names, Column::Name, QString(), QStringLiteral("zzzzzzzz"));
}

QStringList NamesToAdd(const QStringList& known, const QStringList& boxTexts)
{
    // all grows as texts are taken, so box texts "Hall" and "hall" yield only "Hall", the first
    // spelling.
    QStringList all = known;
    QStringList added;
    for (const QString& text : boxTexts) {
        if (text.isEmpty() || ContainsIgnoringCase(all, text))
            continue;
        all << text;
        added << text;
    }
    return added;
}

void StoreNewNames(PgConnection& connection, const QStringList& groupTexts, const QStringList& venueTexts)
{
    // The lists are shared by every day: two saves of different days must not both find a new
    // name missing and store it twice. Inside the save's transaction this lock is held until it
    // ends; outside one it only orders the reads.
    connection.exec(NamedListLockStatement());
    PgQuery known(connection);
    const QStringList knownGroups =
        ReadComboEntries(known, QStringLiteral("Group")) + ReadComboEntries(known, QStringLiteral("Subject"));
    // Group texts are checked against Group and Subject names but stored under "Group"; venue
    // texts only against Venue names.
    InsertComboRows(connection, QStringLiteral("Group"), NamesToAdd(knownGroups, groupTexts));
    const QStringList knownVenues = ReadComboEntries(known, QStringLiteral("Venue"));
    InsertComboRows(connection, QStringLiteral("Venue"), NamesToAdd(knownVenues, venueTexts));
}

QString NamedListLockStatement()
{
    // pg_advisory_xact_lock holds the lock until the transaction ends; hashtextextended with seed
    // 0 turns the fixed text into the same 64-bit key for every caller.
    return QStringLiteral("SELECT pg_advisory_xact_lock(hashtextextended('kavenor-named-lists', 0))");
}

QString RenameRefusal(NamedListKind kind, const QString& oldName, const QString& newName)
{
    const QString what = kind == NamedListKind::Group ? QStringLiteral("group") : QStringLiteral("venue");
    // Checks run in this order, so renaming "Not Present" to "" reports the empty new name first.
    if (oldName.isEmpty())
        return QStringLiteral("The box held no %1 name when it was entered:\nthere is nothing to rename.")
            .arg(what);
    if (newName.isEmpty())
        return QStringLiteral("A %1 name cannot be empty:\nnothing was renamed.").arg(what);
    if (kind == NamedListKind::Group && IsAbsenceGroup(oldName))
        return QStringLiteral("\"%1\" records absent members\nand cannot be renamed.").arg(oldName);
    if (kind == NamedListKind::Group && IsAbsenceGroup(newName))
        return QStringLiteral("\"%1\" records absent members:\na group cannot be renamed to it.")
            .arg(newName);
    return {};
}

void RenameNamedEntry(PgConnection& connection, NamedListKind kind, const QString& oldName,
                      const QString& newName)
{
    const bool group = kind == NamedListKind::Group;
    const QString types = group ? QStringLiteral("('Group', 'Subject')") : QStringLiteral("('Venue')");
    const QString column = group ? QStringLiteral("\"Group\"") : QStringLiteral("\"Venue\"");
    connection.transaction([&] {
        connection.exec(NamedListLockStatement());
        // The ctid subquery with LIMIT 1 changes only one `Combo Boxes` row even when several
        // carry oldName; when none does, `Attendance` is still renamed.
        connection.execute(
            QStringLiteral("UPDATE \"Combo Boxes\" SET \"Data\" = ") + SqlLiteral(newName) +
            QStringLiteral(" WHERE ctid = (SELECT ctid FROM \"Combo Boxes\" WHERE \"Data\" = ") +
            SqlLiteral(oldName) + QStringLiteral(" AND \"Type\" IN ") + types + QStringLiteral(" LIMIT 1)"));
        // Matches oldName exactly, case included, unlike NamesToAdd.
        connection.execute(QStringLiteral("UPDATE \"Attendance\" SET ") + column + QStringLiteral(" = ") +
                           SqlLiteral(newName) + QStringLiteral(" WHERE ") + column + QStringLiteral(" = ") +
                           SqlLiteral(oldName));
    });
}
