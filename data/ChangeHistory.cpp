/*
 * Installs a hash-chained change history in the program's database, and reads and checks it.
 * EnsureChangeHistory runs the history's SQL as the database's owner when it is missing and hands
 * each watched table that lacks its enabled triggers to kavenor_history.watch, under an advisory
 * lock. ReadChangeHistory turns a HistoryFilter into one SELECT and streams the entries through a
 * cursor, parsing their jsonb rows into HistoryRow values. CheckChangeHistory recomputes each
 * entry's SHA-256 over its columns and the previous entry's hash, in one snapshot, and compares
 * the end with the chain head. A record check keeps an entry count and hash as text, and
 * CompareWithRecordCheck later checks the chain against them.
 */
#include "data/ChangeHistory.h"

#include "data/Operator.h"
#include "data/Tables.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QTimeZone>

namespace {

// The trigger names of the history on each table; a table with fewer enabled triggers of these
// than the list holds counts as unwatched, and the list's size is that count.
const QStringList HistoryTriggers = {
    QStringLiteral("kavenor_history_added"),
    QStringLiteral("kavenor_history_changed"),
    QStringLiteral("kavenor_history_removed"),
    QStringLiteral("kavenor_history_emptied"),
};

// Entries read from the server at a time: a day recorded whole is a few hundred kilobytes.
constexpr int FetchEntries = 50;

// SQL NULL and an empty text both read as an empty string.
QString Text(const PgValue& value)
{
    return value.value_or(QString());
}

// The server writes a boolean as "t" or "f"; a result with no rows reads as false.
bool IsTrue(const PgResultSet& result)
{
    return !result.rows.empty() && result.rows.front().front() == QLatin1String("t");
}

// Each text is quoted as a literal; the cast gives an empty list a type, since ARRAY[] alone has
// none.
QString TextArray(const QStringList& texts)
{
    QStringList literals;
    for (const QString& text : texts)
        literals << SqlLiteral(text);
    return QStringLiteral("ARRAY[") + literals.join(QStringLiteral(", ")) + QStringLiteral("]::text[]");
}

// Quoted as an identifier first, so names in mixed case or with spaces, such as "Combo Boxes",
// resolve to that exact table.
QString RegclassOf(const QString& table)
{
    return SqlLiteral(SqlIdentifier(table)) + QStringLiteral("::regclass");
}

// The program's tables that exist and lack an enabled trigger of the history.
QStringList UnwatchedTables(PgConnection& connection)
{
    // Keeps the names whose table exists and which have fewer enabled history triggers than there
    // are names in HistoryTriggers ('D' marks a disabled trigger); sorted, so the notice lists
    // them in a fixed order.
    const PgResultSet found = connection.exec(
        QStringLiteral("SELECT n FROM unnest(%1) AS n WHERE to_regclass(quote_ident(n)) IS NOT NULL AND "
                       "(SELECT count(*) FROM pg_trigger AS g WHERE g.tgrelid = to_regclass(quote_ident(n)) "
                       "AND g.tgname = ANY (%2) AND g.tgenabled <> 'D') < %3 ORDER BY n")
            .arg(TextArray(WatchedProgramTables()), TextArray(HistoryTriggers))
            .arg(HistoryTriggers.size()));
    QStringList tables;
    for (const PgRow& row : found.rows)
        tables << Text(row[0]);
    return tables;
}

bool HistoryInstalled(PgConnection& connection)
{
    // Both the table and the function kavenor_history.watch must exist; with only one of them the
    // history counts as not installed and is installed again.
    return IsTrue(connection.exec(QStringLiteral(
        "SELECT to_regclass('\"Change History\"') IS NOT NULL AND EXISTS (SELECT FROM pg_proc AS p "
        "JOIN pg_namespace AS n ON n.oid = p.pronamespace WHERE n.nspname = 'kavenor_history' AND "
        "p.proname = 'watch')")));
}

// Runs the history's SQL as the database's owner, so that its functions work with the owner's
// rights whichever login installed them.
void InstallAsOwner(PgConnection& connection)
{
    // One row: the database's owner, whether the current login is a superuser, the schema that new
    // objects go into, and the current login.
    const PgResultSet who = connection.exec(QStringLiteral(
        "SELECT pg_get_userbyid(d.datdba), r.rolsuper, current_schema(), current_user FROM pg_database AS d, "
        "pg_roles AS r WHERE d.datname = current_database() AND r.rolname = current_user"));
    // current_schema() is NULL when no schema of the search path exists, and the install SQL needs
    // a schema to put in place of @schema@.
    if (who.rows.empty() || !who.rows[0][2])
        throw PgError(QStringLiteral("The database has no schema to keep the change history in."));
    const QString owner = Text(who.rows[0][0]);
    const bool superuser = who.rows[0][1] == QLatin1String("t");
    // The role is switched only when a superuser installs into a database another login owns;
    // otherwise the current login installs it. SET LOCAL would last until the transaction ends;
    // RESET ROLE returns at once.
    const bool asOwner = superuser && owner != Text(who.rows[0][3]);
    if (asOwner)
        connection.execute(QStringLiteral("SET LOCAL ROLE ") + SqlIdentifier(owner));
    connection.execute(ChangeHistoryInstallSql(SqlIdentifier(*who.rows[0][2])));
    if (asOwner)
        connection.execute(QStringLiteral("RESET ROLE"));
}

// What the operator must know of the history at start; it is no failure of the start.
void Tell(const QString& text)
{
    Operator::current().showNotice(QStringLiteral("Kavenor"), text, NoticeKind::Warning);
}

QString QuotedList(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
}

// Turns a jsonb value back into the text a column would give: JSON null becomes a missing value, a
// number its shortest form (12.0 gives "12"), an array or object its compact JSON.
PgValue JsonText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default: {
        const QJsonDocument nested =
            value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
        return QString::fromUtf8(nested.toJson(QJsonDocument::Compact));
    }
    }
}

// Text that is no JSON array gives no rows; an element that is no object becomes a row of one
// column with an empty name.
std::vector<HistoryRow> RowsOf(const PgValue& json)
{
    std::vector<HistoryRow> rows;
    const QJsonArray array = QJsonDocument::fromJson(Text(json).toUtf8()).array();
    rows.reserve(static_cast<size_t>(array.size()));
    // The rows of one table come with the same columns: they share one list.
    auto columns = std::make_shared<QStringList>();
    for (const QJsonValue& element : array) {
        std::vector<PgValue> values;
        if (!element.isObject()) {
            rows.emplace_back(std::make_shared<const QStringList>(QStringList{QString()}),
                              std::vector<PgValue>{JsonText(element)});
            continue;
        }
        const QJsonObject object = element.toObject();
        values.reserve(static_cast<size_t>(object.size()));
        // Rows share the previous row's list only when they have as many keys and each key in the
        // same place; QJsonObject walks its keys sorted, as keys() lists them.
        bool same = object.size() == columns->size();
        qsizetype at = 0;
        for (auto it = object.begin(); it != object.end(); ++it, ++at) {
            same = same && it.key() == columns->at(at);
            values.push_back(JsonText(it.value()));
        }
        // Later rows share the new list; earlier rows keep theirs. For objects with keys {a,b},
        // {a,b}, {c}, the first two share one list and the third has its own.
        if (!same)
            columns = std::make_shared<QStringList>(object.keys());
        rows.emplace_back(columns, std::move(values));
    }
    return rows;
}

// A missing value stays missing; text that is no whole number gives 0.
std::optional<long long> Number(const PgValue& value)
{
    if (!value)
        return std::nullopt;
    return value->toLongLong();
}

// Any other text, the empty one included, is an ordinary change.
HistoryKind KindOf(const QString& text)
{
    if (text == QLatin1String("Restore"))
        return HistoryKind::Restore;
    if (text == QLatin1String("Emptied"))
        return HistoryKind::Emptied;
    return HistoryKind::Change;
}

// Every column of an entry, the time as UTC epoch microseconds and the rows as the server
// writes jsonb out: what the hash is made over.
const QString EntryColumns = QStringLiteral(
    R"("Entry", (extract(epoch FROM "When") * 1000000)::bigint, "Login", "Operator", "Table", "Kind", )"
    R"("Note", "Rows Before", "Rows After", "Removed", "Added", "Hash")");

// The condition that a row r of the jsonb rows is the filter's member's.
QString IsMembersRow(const HistoryFilter& filter)
{
    // Name must match exactly; Given Name matches after spaces are trimmed from both ends of both
    // sides, so "Ann " matches "Ann".
    return QStringLiteral(R"(r ->> 'Name' = %1 AND btrim(r ->> 'Given Name', ' ') = btrim(%2, ' '))")
        .arg(SqlLiteral(filter.memberName.value_or(QString())),
             SqlLiteral(filter.memberGivenName.value_or(QString())));
}

// The entry's columns for reading; with a member chosen, the rows of the member tables narrowed
// to that member's by the server, which spares sending a day recorded whole for one name.
QString MemberRowsOnly(const HistoryFilter& filter)
{
    // With no member chosen, the columns are read as stored.
    if (!filter.memberName)
        return EntryColumns;
    // jsonb_agg over no rows gives NULL; coalesce makes that an empty array, which RowsOf reads as
    // no rows. Tables outside the three keep their arrays whole.
    const QString rows = QStringLiteral(
        R"(CASE WHEN "Table" IN ('Attendance', 'Names', 'Qualifications') THEN (SELECT coalesce(jsonb_agg(r), '[]') )"
        R"(FROM jsonb_array_elements("%1") AS r WHERE %2) ELSE "%1" END)");
    const QString member = IsMembersRow(filter);
    // The two expressions take the place of "Removed" and "Added", so every column keeps its
    // position, and the Hash stays at index 11.
    return QString(EntryColumns)
        .replace(QStringLiteral(R"("Removed", "Added")"), rows.arg(QStringLiteral("Removed"), member) +
                                                              QStringLiteral(", ") +
                                                              rows.arg(QStringLiteral("Added"), member));
}

// The instant a local date begins, as a timestamp literal.
QString StartOfLocalDay(const QDate& date)
{
    // Midnight of the date in local time, converted to UTC: in a zone ten hours ahead of UTC, the
    // day begins at 14:00 UTC of the day before.
    return SqlLiteral(QDateTime(date, QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs)) +
           QStringLiteral("::timestamptz");
}

QString RowsContain(const QString& column, const QString& value)
{
    // jsonb containment: [{column: value}] matches any array holding an element whose column has
    // that value, whatever other keys the element has.
    const QJsonDocument pattern(QJsonArray{QJsonObject{{column, value}}});
    const QString literal = SqlLiteral(QString::fromUtf8(pattern.toJson(QJsonDocument::Compact)));
    return QStringLiteral(R"(("Removed" @> %1::jsonb OR "Added" @> %1::jsonb))").arg(literal);
}

QString FilterCondition(const HistoryFilter& filter)
{
    // Starts from "true" so the WHERE clause stays valid when no filter is set.
    QStringList conditions{QStringLiteral("true")};
    if (filter.changedFrom)
        conditions << QStringLiteral(R"("When" >= )") + StartOfLocalDay(*filter.changedFrom);
    // The bound is the start of the next day with a strict comparison, so the last day counts
    // whole.
    if (filter.changedTo)
        conditions << QStringLiteral(R"("When" < )") + StartOfLocalDay(filter.changedTo->addDays(1));
    // Attendance entries with a row of that day, written as yyyyMMdd in Date, in either array;
    // every restore of Attendance is kept, whatever its rows.
    if (filter.trainingDay) {
        conditions << QStringLiteral(R"(("Table" = 'Attendance' AND ("Kind" = 'Restore' OR %1)))")
                          .arg(RowsContain(Column::Date,
                                           filter.trainingDay->toString(QStringLiteral("yyyyMMdd"))));
    }
    // Restores of the three member tables are kept whatever their rows; any other entry needs a
    // row of the member among its removed and added rows together.
    if (filter.memberName) {
        conditions
            << QStringLiteral(
                   R"((("Kind" = 'Restore' AND "Table" IN ('Names', 'Attendance', 'Qualifications')) OR )"
                   R"(EXISTS (SELECT FROM jsonb_array_elements("Removed" || "Added") AS r WHERE %1)))")
                   .arg(IsMembersRow(filter));
    }
    if (filter.byOperator) {
        // Login and application name must both match.
        conditions << QStringLiteral(R"("Login" = %1 AND "Operator" = %2)")
                          .arg(SqlLiteral(filter.byOperator->login),
                               SqlLiteral(filter.byOperator->application));
    }
    return conditions.join(QStringLiteral(" AND "));
}

// Reads the statement's rows through a cursor, a block at a time, inside the open transaction,
// telling the progress of long work as title (total rows when known, else -1).
void ForEachRow(PgConnection& connection, const QString& sql, const QString& title, long long total,
                const std::function<void(const PgRow&)>& each)
{
    // DECLARE without WITH HOLD is only allowed inside a transaction block; an exception from each
    // ends the loop early, and the cursor ends with its transaction.
    ProgressScope progress(title);
    long long done = 0;
    const QString cursor = connection.nextCursorName();
    connection.execute(QStringLiteral("DECLARE ") + cursor + QStringLiteral(" NO SCROLL CURSOR FOR ") + sql);
    for (;;) {
        const PgResultSet block = connection.exec(QStringLiteral("FETCH %1 FROM ").arg(FetchEntries) + cursor,
                                                  StatementKind::Session);
        for (const PgRow& row : block.rows)
            each(row);
        done += static_cast<long long>(block.rows.size());
        progress.step(ChangeHistoryTable, done, total);
        // A short block ends the reading: 120 rows come as 50, 50 and 20; 100 rows take a third,
        // empty fetch.
        if (block.rows.size() < static_cast<size_t>(FetchEntries))
            break;
    }
    connection.execute(QStringLiteral("CLOSE ") + cursor, StatementKind::Session);
}

// The field's UTF-8 byte count, a colon, then the bytes: "Ann" gives "3:Ann", and NULL and empty
// both give "0:". The length keeps "ab" then "c" ("2:ab1:c") apart from "a" then "bc" ("1:a2:bc").
void AppendField(QByteArray& form, const PgValue& value)
{
    const QByteArray bytes = Text(value).toUtf8();
    form += QByteArray::number(bytes.size());
    form += ':';
    form += bytes;
}

// The hash of one entry row (in EntryColumns order) after the entry whose hash is previous, as
// data/ChangeHistory.sql makes it.
QString EntryHash(const PgRow& row, const QString& previous)
{
    // Columns 0 to 10, everything but the stored Hash, then the previous hash ("0:" for the first
    // entry); toHex gives 64 lowercase hex digits.
    QByteArray form;
    for (int column = 0; column < 11; ++column)
        AppendField(form, row[static_cast<size_t>(column)]);
    AppendField(form, previous);
    return QString::fromLatin1(QCryptographicHash::hash(form, QCryptographicHash::Sha256).toHex());
}

// What reading a history that is not there says, in place of the server's words.
void RequireHistory(PgConnection& connection)
{
    // 42P01 is PostgreSQL's code for an undefined table, kept so callers can tell this case as
    // they would the server's error.
    if (!HistoryTableExists(connection)) {
        throw PgError(QStringLiteral("This database keeps no change history yet. Kavenor sets it up when it "
                                     "starts; see the message it showed then."),
                      QStringLiteral("42P01"));
    }
}

// (3, 3) gives "entry 3 is missing"; (3, 5) gives "entries 3 to 5 are missing".
QString Missing(long long first, long long last)
{
    return first == last ? QStringLiteral("entry %1 is missing").arg(first)
                         : QStringLiteral("entries %1 to %2 are missing").arg(first).arg(last);
}

QString EntryFails(long long entry)
{
    return QStringLiteral("Entry %1 of the change history fails the check: ").arg(entry);
}

} // namespace

// The column list may be shared by many rows; the values line up with it by position.
HistoryRow::HistoryRow(std::shared_ptr<const QStringList> columns, std::vector<PgValue> values)
    : m_columns(std::move(columns)), m_values(std::move(values))
{
}

// Keeps the given order; with a name given twice, value() finds the first.
HistoryRow::HistoryRow(std::initializer_list<std::pair<QString, PgValue>> fields)
{
    QStringList columns;
    for (const auto& [column, value] : fields) {
        columns << column;
        m_values.push_back(value);
    }
    m_columns = std::make_shared<const QStringList>(std::move(columns));
}

const QStringList& HistoryRow::columns() const
{
    // A row built without a list reads as having no columns.
    static const QStringList none;
    return m_columns ? *m_columns : none;
}

// An unknown column, or one past the stored values, reads as missing, the same as SQL NULL.
PgValue HistoryRow::value(const QString& column) const
{
    const qsizetype at = columns().indexOf(column);
    return at >= 0 && static_cast<size_t>(at) < m_values.size() ? m_values[static_cast<size_t>(at)]
                                                                : std::nullopt;
}

// Compares by column name, not position, so the same fields in another order are equal.
bool HistoryRow::operator==(const HistoryRow& other) const
{
    if (columns().size() != other.columns().size())
        return false;
    for (const QString& column : columns()) {
        if (!other.contains(column) || other.value(column) != value(column))
            return false;
    }
    return true;
}

QString ChangeHistoryInstallSql(const QString& quotedSchema)
{
    // Every @schema@ in the SQL takes the quoted schema.
    return QString::fromUtf8(ChangeHistorySqlText()).replace(QStringLiteral("@schema@"), quotedSchema);
}

const QStringList& WatchedProgramTables()
{
    static const QStringList tables = {Table::Attendance, Table::ComboBoxes, Table::Names,
                                       Table::Qualifications, Table::TrainingRequirements};
    return tables;
}

// Without a transaction when everything is in place. Inside it, a table already listed in
// kavenor_history.watched but unwatched had its triggers removed or switched off and is named to
// the operator; a table not listed yet is watched without a notice.
bool EnsureChangeHistory(PgConnection& connection)
{
    try {
        const bool installed = HistoryInstalled(connection);
        const QStringList unwatched = UnwatchedTables(connection);
        if (installed && unwatched.isEmpty())
            return true;
        QStringList switchedOff;
        connection.transaction([&] {
            // Triggers wait for the tables' writers; a busy table gets them at a later start.
            connection.execute(QStringLiteral("SET LOCAL lock_timeout = '2s'"));
            // Programs that start together wait here for each other, so only one installs or
            // watches at a time.
            connection.exec(QStringLiteral(
                "SELECT pg_advisory_xact_lock(hashtextextended('kavenor-change-history', 0))"));
            if (installed) {
                for (const PgRow& row :
                     connection
                         .exec(QStringLiteral(
                                   "SELECT table_name FROM kavenor_history.watched WHERE table_name = "
                                   "ANY (%1) ORDER BY table_name")
                                   .arg(TextArray(unwatched)))
                         .rows)
                    switchedOff << Text(row[0]);
            } else {
                InstallAsOwner(connection);
            }
            for (const QString& table : unwatched)
                connection.exec(QStringLiteral("SELECT kavenor_history.watch(%1)").arg(RegclassOf(table)));
        });
        if (!switchedOff.isEmpty()) {
            Tell(QStringLiteral(
                     "The change history was not kept for %1: the database's triggers for it had been "
                     "removed or switched off, so changes made meanwhile are not in the history. "
                     "They have been switched on again.")
                     .arg(QuotedList(switchedOff)));
        }
        // Returns false only when a PgError came from the checks or the transaction; the operator
        // is told either way.
        return true;
    } catch (const PgError& error) {
        Tell(
            QStringLiteral("The change history could not be set up, so changes are not recorded until it is. "
                           "Everything else works as before; Kavenor tries again at its next start.\n%1")
                .arg(error.message()));
        return false;
    }
}

void WatchTableWhenHistoryKept(PgConnection& connection, const QString& table)
{
    // Does nothing on a database without the history, so a table made later can call it
    // unconditionally.
    if (!HistoryInstalled(connection))
        return;
    connection.exec(QStringLiteral("SELECT kavenor_history.watch(%1)").arg(RegclassOf(table)));
}

QString RestoreNoteStatement(const QString& file)
{
    // With true as the third argument, the setting lasts only until the current transaction ends.
    return QStringLiteral("SELECT set_config('kavenor.note', %1, true)").arg(SqlLiteral(file));
}

// Asks for limit + 1 entries, newest first, and hands at most limit to each; the count returned
// includes the extra one, so with limit 100 and more entries stored it returns 101, and a count
// above limit means more entries exist.
long long ReadChangeHistory(PgConnection& connection, const HistoryFilter& filter, long long limit,
                            const std::function<void(const HistoryEntry&)>& each)
{
    RequireHistory(connection);
    long long count = 0;
    connection.transaction([&] {
        const QString sql =
            QStringLiteral(R"(SELECT %1 FROM "Change History" WHERE %2 ORDER BY "Entry" DESC LIMIT %3)")
                .arg(MemberRowsOnly(filter), FilterCondition(filter))
                .arg(limit + 1);
        ForEachRow(connection, sql, ChangeHistoryTable, -1, [&](const PgRow& row) {
            if (++count > limit)
                return;
            HistoryEntry entry;
            entry.entry = Text(row[0]).toLongLong();
            // Microseconds divided by 1000: the time keeps whole milliseconds only.
            entry.when = QDateTime::fromMSecsSinceEpoch(Text(row[1]).toLongLong() / 1000, QTimeZone::utc());
            entry.login = Text(row[2]);
            entry.operatorName = Text(row[3]);
            entry.table = Text(row[4]);
            entry.kind = KindOf(Text(row[5]));
            entry.note = Text(row[6]);
            entry.rowsBefore = Number(row[7]);
            entry.rowsAfter = Number(row[8]);
            entry.removed = RowsOf(row[9]);
            entry.added = RowsOf(row[10]);
            entry.hash = Text(row[11]);
            each(entry);
        });
    });
    return count;
}

std::vector<HistoryOperator> ReadHistoryOperators(PgConnection& connection)
{
    RequireHistory(connection);
    std::vector<HistoryOperator> operators;
    // Each distinct pair of login and application name, sorted by login, then by application name.
    for (const PgRow& row :
         connection
             .exec(QStringLiteral(R"(SELECT DISTINCT "Login", "Operator" FROM "Change History" )"
                                  R"(ORDER BY "Login", "Operator")"))
             .rows)
        operators.push_back({Text(row[0]), Text(row[1])});
    return operators;
}

// hashOfEntry names the entry whose stored hash is reported in check.hashOfEntry.
ChainCheck CheckChangeHistory(PgConnection& connection, long long hashOfEntry)
{
    ChainCheck check;
    if (!HistoryTableExists(connection)) {
        check.kept = false;
        return check;
    }
    connection.transaction([&] {
        // The chain head and the entries from one snapshot.
        connection.execute(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
        std::optional<std::pair<long long, QString>> head;
        connection.savepoint([&] {
            const PgResultSet found = connection.exec(
                QStringLiteral("SELECT last_entry, last_hash FROM kavenor_history.chain_head"));
            // With no row, head stays empty and only the entries themselves are checked.
            if (!found.rows.empty())
                head = std::make_pair(Text(found.rows[0][0]).toLongLong(), Text(found.rows[0][1]));
        });
        // Entries must run 1, 2, 3 and on without a gap; after the first failure every further row
        // is passed over.
        long long expected = 1;
        QString previous;
        const auto fail = [&](long long entry, const QString& why) {
            check.intact = false;
            check.failedEntry = entry;
            check.failure = why;
        };
        ForEachRow(connection,
                   QStringLiteral(R"(SELECT %1 FROM "Change History" ORDER BY "Entry")").arg(EntryColumns),
                   QStringLiteral("Check History"), head ? head->first : -1, [&](const PgRow& row) {
                       if (!check.intact)
                           return;
                       const long long entry = Text(row[0]).toLongLong();
                       // With entry 4 expected and entry 6 read, the failure names entry 6 with
                       // "entries 4 to 5 are missing before it."
                       if (entry > expected) {
                           fail(entry, EntryFails(entry) + Missing(expected, entry - 1) +
                                           QStringLiteral(" before it."));
                           return;
                       }
                       // A number lower than expected, such as a repeated one.
                       if (entry < expected) {
                           fail(entry, EntryFails(entry) +
                                           QStringLiteral("it stands where entry %1 belongs.").arg(expected));
                           return;
                       }
                       const QString stored = Text(row[11]);
                       if (EntryHash(row, previous) != stored) {
                           fail(entry,
                                EntryFails(entry) +
                                    QStringLiteral("its content, or the entry before it, has been changed "
                                                   "since it was written."));
                           return;
                       }
                       // The hash is noted only after that entry has passed its checks.
                       if (entry == hashOfEntry)
                           check.hashOfEntry = stored;
                       previous = stored;
                       expected = entry + 1;
                       ++check.entries;
                   });
        // The head may not name more entries than were read, and when it names exactly as many,
        // its hash must equal the last one computed.
        if (check.intact && head) {
            if (head->first > check.entries) {
                fail(check.entries + 1,
                     QStringLiteral(
                         "The change history fails the check at its end: %1, though the chain's head "
                         "names entry %2.")
                         .arg(Missing(check.entries + 1, head->first))
                         .arg(head->first));
            } else if (head->first == check.entries && head->second != previous) {
                fail(check.entries, EntryFails(check.entries) +
                                        QStringLiteral("the chain's head holds another hash for it."));
            }
        }
        // The hash of the last entry that passed, or empty when none did.
        check.newestHash = previous;
    });
    return check;
}

QString ChainCheckMessage(const ChainCheck& check)
{
    if (!check.kept)
        return QStringLiteral("This database keeps no change history.");
    if (!check.intact)
        return check.failure;
    if (check.entries == 0)
        return QStringLiteral("The change history holds no entries yet.");
    // The hash is shortened to its first 16 hex digits.
    return QStringLiteral("Every entry of the change history is intact: %1 %2, the newest hash begins %3.")
        .arg(check.entries)
        .arg(check.entries == 1 ? QStringLiteral("entry") : QStringLiteral("entries"))
        .arg(check.newestHash.left(16));
}

RecordCheck MakeRecordCheck(const ChainCheck& check, const QString& database, const QDateTime& made)
{
    // The time is kept in UTC, as RecordCheckText writes it and ParseRecordCheck reads it.
    return {made.toUTC(), database, check.entries, check.newestHash};
}

QString DatabaseDescription(const PgConnection& connection)
{
    // For instance "Kavenor at host:5432".
    return QStringLiteral("%1 at %2:%3")
        .arg(connection.database(), connection.server())
        .arg(connection.port());
}

QString LocalTimeText(const QDateTime& when)
{
    return when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QStringList RecordCheckLines(const RecordCheck& record)
{
    return {
        QStringLiteral("Made: %1 (%2 UTC)")
            .arg(LocalTimeText(record.made),
                 record.made.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
        QStringLiteral("Database: ") + record.database,
        QStringLiteral("Entries: %1").arg(record.entries),
        QStringLiteral("Newest hash: ") + record.newestHash,
    };
}

QByteArray RecordCheckText(const RecordCheck& record)
{
    // ParseRecordCheck accepts only text whose first line is this header.
    QByteArray text("Kavenor change history record check\n");
    for (const QString& line : RecordCheckLines(record))
        text += line.toUtf8() + '\n';
    return text;
}

std::optional<RecordCheck> ParseRecordCheck(const QByteArray& text)
{
    // Lines may come in any order, unknown lines are passed over, and a repeated line overrides an
    // earlier one.
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.front().trimmed() != QLatin1String("Kavenor change history record check"))
        return std::nullopt;
    RecordCheck record;
    bool counted = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Made: "))) {
            // The 19 characters after the first "(" are read as a UTC time; a missing or
            // unreadable time leaves made invalid without failing the parse.
            const qsizetype open = line.indexOf(QLatin1Char('('));
            record.made =
                QDateTime::fromString(line.mid(open + 1, 19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            record.made.setTimeZone(QTimeZone::utc());
        } else if (line.startsWith(QLatin1String("Database: "))) {
            record.database = line.mid(10);
        } else if (line.startsWith(QLatin1String("Entries: "))) {
            record.entries = line.mid(9).toLongLong(&counted);
        } else if (line.startsWith(QLatin1String("Newest hash: "))) {
            // Lowercased, to match the lowercase hex the check computes.
            record.newestHash = line.mid(13).toLower();
        }
    }
    // Accepted only with a count that was read and is not negative, and a 64-character hash, or no
    // hash for zero entries.
    const bool hashRead =
        record.newestHash.size() == 64 || (record.entries == 0 && record.newestHash.isEmpty());
    if (!counted || record.entries < 0 || !hashRead)
        return std::nullopt;
    return record;
}

QString RecordCheckFileName(const QDateTime& made)
{
    // Local time to the minute, so two checks made in the same minute get the same name.
    return QStringLiteral("Record Check %1.txt")
        .arg(made.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmm")));
}

QString CompareWithRecordCheck(PgConnection& connection, const RecordCheck& record, bool* unchanged)
{
    // Set to false first, so every early return leaves it false.
    if (unchanged)
        *unchanged = false;
    // Asking for the hash of entry record.entries gives the hash of the entry that was newest when
    // the record was made.
    const ChainCheck check = CheckChangeHistory(connection, record.entries);
    const QString of =
        QStringLiteral("The record check of %1 (%2)").arg(LocalTimeText(record.made), record.database);
    if (!check.kept || !check.intact)
        return ChainCheckMessage(check);
    if (check.entries < record.entries) {
        return QStringLiteral(
                   "%1 counts %2 entries, but the change history holds only %3: the newest entries "
                   "have been removed since.")
            .arg(of)
            .arg(record.entries)
            .arg(check.entries);
    }
    // With zero recorded entries there is no hash to compare.
    if (record.entries > 0 && check.hashOfEntry != record.newestHash) {
        return QStringLiteral(
                   "%1 holds another hash for entry %2 than the change history: the history up to it "
                   "has been rewritten since.")
            .arg(of)
            .arg(record.entries);
    }
    if (unchanged)
        *unchanged = true;
    return QStringLiteral(
               "The change history still holds the %1 entries of the record check of %2 unchanged, and "
               "every entry up to the newest (%3) is intact.")
        .arg(record.entries)
        .arg(LocalTimeText(record.made))
        .arg(check.entries);
}

// Only the table is looked for, not the function of the history, unlike HistoryInstalled.
bool HistoryTableExists(PgConnection& connection)
{
    return IsTrue(connection.exec(QStringLiteral("SELECT to_regclass('\"Change History\"') IS NOT NULL")));
}
