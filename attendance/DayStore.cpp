/*
 * Writes a training day's `Attendance` rows and looks members up by name. SaveDay does all its
 * work inside one connection.transaction call. It takes the day's lock and the named-list lock,
 * then deletes the day's rows and keeps their names, groups and competence. It then reads the
 * member directory, builds the new rows with BuildDayRows and inserts them in batches from
 * InsertStatements. Finally it stores the panels' group and venue names. MemberDirectory indexes
 * `Names` rows by exact and by trimmed given name, the first row winning, and the optional hook is
 * told of each step.
 */
#include "attendance/DayStore.h"

#include "attendance/MemberText.h"
#include "attendance/NamedLists.h"
#include "data/Operator.h"
#include "data/PgQuery.h"
#include "data/Tables.h"
#include "data/Udf.h"

#include <QDate>

#include <set>
#include <tuple>

namespace {

// A null value becomes an empty string.
QString text(const PgValue& value)
{
    return value.value_or(QString());
}

const QString Yes = QStringLiteral("Y");
const QString No = QStringLiteral("N");

using CompetenceKey = std::tuple<QString, QString, QString>;

// An empty hook is skipped, so a save may run without step reports.
void Step(const SaveStepHook& hook, const QString& step)
{
    if (hook)
        hook(step);
}

} // namespace

QString DayKeyOf(const QDate& date)
{
    // The four-digit year, two-digit month and two-digit day make keys sort in date order as plain
    // text; the key is both the stored `Date` and the lock's key.
    return date.toString(QStringLiteral("yyyyMMdd"));
}

MemberDirectory::MemberDirectory(std::vector<MemberRecord> rows) : m_rows(std::move(rows))
{
    // Rows are held by index into m_rows, which the constructor fills once and nothing here
    // changes afterwards.
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        const MemberRecord& m = m_rows[static_cast<size_t>(i)];
        // The first row of a member wins, as a look-up that reads the first row found would.
        if (!m_exact.contains({m.name, m.givenName}))
            m_exact.insert({m.name, m.givenName}, i);
        // This is the fallback key: ("Lee", "Ann ") is also indexed as ("Lee", "Ann").
        const QPair<QString, QString> trimmed{m.name, TrimBlanks(m.givenName)};
        if (!m_trimmed.contains(trimmed))
            m_trimmed.insert(trimmed, i);
    }
}

const MemberRecord* MemberDirectory::findExact(const QString& name, const QString& givenName) const
{
    const auto exact = m_exact.constFind({name, givenName});
    // The pointer refers into the directory's own rows and lives only as long as the directory.
    return exact != m_exact.constEnd() ? &m_rows[static_cast<size_t>(*exact)] : nullptr;
}

const MemberRecord* MemberDirectory::find(const QString& name, const QString& givenName) const
{
    // Exact match first, so when both "Ann" and "Ann " rows exist, each finds its own row; only
    // then is the trimmed key tried.
    if (const MemberRecord* exact = findExact(name, givenName))
        return exact;
    const auto trimmed = m_trimmed.constFind({name, TrimBlanks(givenName)});
    if (trimmed != m_trimmed.constEnd())
        return &m_rows[static_cast<size_t>(*trimmed)];
    return nullptr;
}

MemberDirectory ReadMemberDirectory(PgConnection& connection)
{
    // Ordering by `Name` alone leaves the server to order rows that share a name, and that order
    // decides which duplicate the directory keeps.
    const PgResultSet result = connection.exec(
        QStringLiteral("SELECT \"Name\", \"Given Name\", \"Member No\", \"On Leave\", \"Training Group\" "
                       "FROM \"Names\" ORDER BY \"Name\""));
    std::vector<MemberRecord> rows;
    rows.reserve(result.rows.size());
    for (const PgRow& row : result.rows)
        rows.push_back({text(row[0]), text(row[1]), row[2], row[3], row[4]});
    return MemberDirectory(std::move(rows));
}

void OpenMembersQuery(PgQuery& query)
{
    OpenTableQuery(query, Table::Names, Column::Name, QString(), QString(17, QLatin1Char('z')));
}

void OpenMemberQuery(PgQuery& query, const QString& name, const QString& givenName)
{
    // The exact given name is tried first; the trimmed comparison runs only when that finds
    // nothing.
    OpenKeyRangeQuery(query, Table::Names, Column::Name, name, Column::GivenName, givenName, givenName);
    if (!query.isEmpty())
        return;
    query.close();
    // btrim with ' ' strips only spaces from the stored given name, which is compared with the
    // trimmed argument; both values pass through SqlLiteral.
    query.setSql(QStringLiteral("SELECT * from \"Names\" WHERE (\"Name\" = ") + SqlLiteral(name) +
                 QStringLiteral(") AND (btrim(\"Given Name\", ' ') = ") + SqlLiteral(TrimBlanks(givenName)) +
                 QStringLiteral(") ORDER BY \"Name\""));
    query.setUpdateTable(Table::Names);
    query.open();
    query.hideColumn(QStringLiteral("serial"));
}

std::vector<AttendanceRecord> BuildDayRows(const DayToSave& day, const std::vector<OldDayRow>& oldRows,
                                           const MemberDirectory& members)
{
    std::set<CompetenceKey> notCompetent;
    for (const OldDayRow& old : oldRows) {
        // Absent members' rows keep the given name as typed, group rows keep it trimmed.
        if (old.competent != Yes)
            notCompetent.insert({old.name, TrimBlanks(old.givenName), old.group});
    }
    // Every row of a non-scheduled day stores "Y"; otherwise every row stores null.
    const PgValue nonScheduled = day.nonScheduled ? PgValue(Yes) : PgValue();

    std::vector<AttendanceRecord> rows;
    for (const PanelToSave& panel : day.panels) {
        for (const EntryToSave& entry : panel.entries) {
            AttendanceRecord row;
            row.date = day.dayKey;
            row.group = panel.group;
            row.venue = panel.venue;
            row.name = entry.name;
            row.role = entry.roleLetters;
            // Group rows store trimmed given names, matching the keys of notCompetent.
            row.givenName = TrimBlanks(entry.givenName);
            QString competent = Yes;
            if (notCompetent.count({row.name, row.givenName, row.group}) > 0)
                competent = No;
            // Supervisor mode replaces the kept mark with the screen's tick.
            if (day.mode == ProgramMode::Supervisor)
                competent = entry.ticked ? Yes : No;
            row.competent = competent;
            row.nonScheduled = nonScheduled;
            // The trimmed fallback of find lets a given name typed with extra blanks in `Names`
            // still supply the member number.
            if (const MemberRecord* member = members.find(row.name, row.givenName))
                row.memberNo = member->memberNo;
            rows.push_back(std::move(row));
        }
    }
    // A non-scheduled day stores no not-present or on-leave rows.
    if (day.nonScheduled)
        return rows;
    for (const MemberName& absent : day.notPresent) {
        AttendanceRecord row;
        row.date = day.dayKey;
        row.group = NotPresentGroup;
        row.name = absent.name;
        // Absent rows keep the given name as typed, cut to 25 characters, and leave venue, role,
        // competence and the non-scheduled mark unset.
        row.givenName = absent.givenName.left(25);
        const MemberRecord* member = members.find(row.name, row.givenName);
        if (member) {
            row.memberNo = member->memberNo;
            // Any non-empty On Leave value files the absent member under the on-leave group
            // instead.
            if (!text(member->onLeave).isEmpty())
                row.group = OnLeaveGroup;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

QString DayLockStatement(const QString& dayKey)
{
    // A transaction-scoped advisory lock keyed by a hash of the prefixed day key makes two saves
    // of the same day run one after the other; the lock is released when the transaction ends.
    return QStringLiteral("SELECT pg_advisory_xact_lock(hashtextextended('kavenor-day:' || ") +
           SqlLiteral(dayKey) + QStringLiteral(", 0))");
}

// Rows are batched: 5 rows with rowsPerStatement 2 give three statements of 2, 2 and 1 rows; no
// rows give an empty list.
QStringList InsertStatements(const std::vector<AttendanceRecord>& rows, int rowsPerStatement)
{
    static const QString head = QStringLiteral(
        "INSERT INTO \"Attendance\" (\"Date\", \"Name\", \"Given Name\", \"Member No\", \"Group\", "
        "\"Competent\", \"Role\", \"Non Scheduled\", \"Venue\") VALUES ");
    QStringList statements;
    QString sql;
    int inStatement = 0;
    for (const AttendanceRecord& row : rows) {
        // The head opens each batch, and a comma separates the rows within it.
        sql += inStatement == 0 ? head : QStringLiteral(", ");
        sql += QLatin1Char('(') + SqlLiteral(row.date) + QStringLiteral(", ") + SqlLiteral(row.name) +
               QStringLiteral(", ") + SqlLiteral(row.givenName) + QStringLiteral(", ") +
               SqlLiteral(row.memberNo) + QStringLiteral(", ") + SqlLiteral(row.group) +
               QStringLiteral(", ") + SqlLiteral(row.competent) + QStringLiteral(", ") +
               SqlLiteral(row.role) + QStringLiteral(", ") + SqlLiteral(row.nonScheduled) +
               QStringLiteral(", ") + SqlLiteral(row.venue) + QLatin1Char(')');
        if (++inStatement == rowsPerStatement) {
            statements << sql;
            sql.clear();
            inStatement = 0;
        }
    }
    // This emits the last, partly filled batch.
    if (inStatement > 0)
        statements << sql;
    return statements;
}

QString DaySaveRefusal(const DayToSave& day, bool mergedGroups)
{
    for (const PanelToSave& panel : day.panels) {
        // Only a panel that has entries needs a group; an empty panel without one passes.
        if (!panel.entries.empty() && panel.group.isEmpty())
            return QStringLiteral("Group Name(s) not selected");
    }
    // The missing-group message takes precedence over the merged-groups one.
    if (mergedGroups)
        return MergedDayMessage;
    // An empty string means the save may go ahead.
    return {};
}

QString DayNotSavedText()
{
    return QStringLiteral("The day was not saved; the screen still holds it.");
}

QString SaveFailedMessage(const QString& reason)
{
    return FailureText(DayNotSavedText(), reason);
}

void SaveDay(PgConnection& connection, const DayToSave& day, const SaveStepHook& hook)
{
    connection.transaction([&] {
        // The day lock comes first, so two saves of the same day never interleave their delete and
        // insert.
        connection.exec(DayLockStatement(day.dayKey));
        // The named lists' lock before the day's rows: a rename takes it first and then changes
        // rows of every day, so a save that took it only after deleting its rows would wait for
        // the rename while the rename waits for those rows.
        connection.exec(NamedListLockStatement());
        Step(hook, QStringLiteral("locked"));

        // RETURNING hands back the old rows, so user mode can keep earlier "not competent" marks
        // through the rewrite.
        const PgResultSet deleted = connection.exec(
            QStringLiteral("DELETE FROM \"Attendance\" WHERE \"Date\" = ") + SqlLiteral(day.dayKey) +
            QStringLiteral(" RETURNING \"Name\", \"Given Name\", \"Group\", \"Competent\""));
        std::vector<OldDayRow> oldRows;
        oldRows.reserve(deleted.rows.size());
        for (const PgRow& row : deleted.rows)
            oldRows.push_back({text(row[0]), text(row[1]), text(row[2]), row[3]});
        Step(hook, QStringLiteral("deleted"));

        // The directory is read after the locks, inside the same transaction as the writes.
        const MemberDirectory members = ReadMemberDirectory(connection);
        Step(hook, QStringLiteral("members read"));

        for (const QString& statement : InsertStatements(BuildDayRows(day, oldRows, members)))
            connection.execute(statement);
        Step(hook, QStringLiteral("rows written"));

        // One group and one venue per panel, in panel order, empty names included.
        QStringList groups;
        QStringList venues;
        for (const PanelToSave& panel : day.panels) {
            groups << panel.group;
            venues << panel.venue;
        }
        StoreNewNames(connection, groups, venues);
        Step(hook, QStringLiteral("names stored"));
    });
}
