// The change history the server keeps: what an entry holds, the hash chain and what a change
// made by hand to the history does to its check, the record check kept outside, setting it up at
// start, restores, reading it through the filters, and the operator the program declares.

#include "data/ApplicationName.h"
#include "data/Backup.h"
#include "data/ConfigStore.h"
#include "data/Tables.h"
#include "data/TrainingRequirementsTable.h"
#include "tests/support/HistoryEntries.h"
#include "tests/support/RestoreFixture.h"

#include <QDir>
#include <QTimeZone>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// Tests the server-kept change history through the PostgreSQL connection that RestoreFixture
// provides. Each test writes to program tables with plain SQL, then reads the results back through
// AllHistoryEntries, CheckChangeHistory, the record-check functions or ReadChangeHistory and
// compares them with expected values. The fixture creates the program tables and installs the
// history before every test. Its helpers wipe and reinstall the history, seed four entries, and
// recompute hashes so that a careful rewrite can be simulated. Brown and Lee are attendance rows
// written as SQL literals, and AttendanceRow builds the same rows in the form an entry reports
// them. Two tests run without the fixture: one checks the record-check text format and one checks
// the application name the server is told.
const QString Brown = QStringLiteral("('20261205','Brown','Alice','1','Ropes','Y','T',NULL,'Hall')");
// Same day as Brown, so entries holding either row match the day filter; its Role is the empty
// string rather than NULL, which AttendanceRow reproduces as "".
const QString Lee = QStringLiteral("('20261205','Lee','Ann','2','Knots','Y','',NULL,'Yard')");

// Builds a row as an entry reports it, as column name to text value. Date and Competent are fixed
// to match both literals, and Non Scheduled is nullopt because the literals insert NULL there.
HistoryRow AttendanceRow(const QString& name, const QString& given, const QString& no, const QString& group,
                         const QString& role, const QString& venue)
{
    return {{"Date", "20261205"}, {"Name", name},     {"Given Name", given}, {"Member No", no},
            {"Group", group},     {"Competent", "Y"}, {"Role", role},        {"Non Scheduled", std::nullopt},
            {"Venue", venue}};
}

class ChangeHistoryTest : public RestoreFixture {
protected:
    // The order matters: the base set-up opens the connection, the tables must exist before
    // EnsureChangeHistory can attach to them, and a clean install must say nothing so that tests
    // counting op.messages start from zero.
    void SetUp() override
    {
        RestoreFixture::SetUp();
        CreateProgramTables(connection);
        ASSERT_TRUE(EnsureChangeHistory(connection));
        ASSERT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    }
    void exec(const QString& sql) { connection.execute(sql); }
    // Entries come back oldest first; index 0 is entry 1 in the tests below.
    std::vector<HistoryEntry> entries() { return AllHistoryEntries(connection); }
    // The history set up anew, empty.
    void startAgain()
    {
        // Dropping the schema with CASCADE removes what the history installed in it; the history
        // table goes separately. The tables are emptied only after that, so the emptying makes no
        // entry and the reinstalled history numbers from 1 again.
        exec(QStringLiteral(R"(DROP SCHEMA kavenor_history CASCADE; DROP TABLE "Change History";
                               TRUNCATE "Attendance", "Names")"));
        ASSERT_TRUE(EnsureChangeHistory(connection));
    }
    // Four entries: rows added, changed, a member added, rows removed.
    void fourEntries()
    {
        // Both rows go in one statement and so make one entry; each later statement runs on its
        // own and adds one more, with entry 3 on Names and entry 4 removing the Lee row.
        exec(QStringLiteral(R"(INSERT INTO "Attendance" VALUES %1, %2)").arg(Brown, Lee));
        exec(QStringLiteral(R"(UPDATE "Attendance" SET "Role" = 'A' WHERE "Name" = 'Brown')"));
        exec(QStringLiteral(R"(INSERT INTO "Names" ("Name", "Given Name") VALUES ('Brown', 'Alice'))"));
        exec(QStringLiteral(R"(DELETE FROM "Attendance" WHERE "Name" = 'Lee')"));
        ASSERT_EQ(entries().size(), 4u);
    }
    // The entry must exist: the first value of the first row is read without a check.
    QString hashOf(long long entry)
    {
        return *connection
                    .exec(QStringLiteral(R"(SELECT "Hash" FROM "Change History" WHERE "Entry" = %1)")
                              .arg(entry))
                    .rows[0][0];
    }
    // Rewrites the hashes from entry on and the chain head, as someone who knows how they are
    // made can.
    void rehashFrom(long long entry)
    {
        // The loop starts from the hash of the entry before, or '' for entry 1. It feeds each
        // entry's fields, with the time as microseconds since the epoch, through entry_text and
        // hashes the UTF-8 text with SHA-256 in hex; that result is both the entry's hash and the
        // input for the next. Setting the chain head to the last entry and hash leaves no gap at
        // the end. TamperWithHistory is needed because ordinary writes to the history are refused.
        TamperWithHistory(connection, QStringLiteral(R"(
            DO $$
            DECLARE
                e record;
                previous text := coalesce((SELECT "Hash" FROM "Change History" WHERE "Entry" = %1 - 1), '');
            BEGIN
                FOR e IN SELECT * FROM "Change History" WHERE "Entry" >= %1 ORDER BY "Entry" LOOP
                    previous := encode(sha256(convert_to(kavenor_history.entry_text(
                        e."Entry"::text, (extract(epoch FROM e."When") * 1000000)::bigint::text, e."Login",
                        e."Operator", e."Table", e."Kind", e."Note", e."Rows Before"::text, e."Rows After"::text,
                        e."Removed"::text, e."Added"::text, previous), 'UTF8')), 'hex');
                    UPDATE "Change History" SET "Hash" = previous WHERE "Entry" = e."Entry";
                END LOOP;
                UPDATE kavenor_history.chain_head SET last_entry = (SELECT max("Entry") FROM "Change History"),
                                                      last_hash = previous;
            END $$)")
                                          .arg(entry));
    }
};

TEST_F(ChangeHistoryTest, AnEntryHoldsTheNetChangeOfItsTransactionWithWhoAndWhen)
{
    // Inserting Brown and two copies of Lee is entry 1, with three rows added and none removed.
    exec(QStringLiteral(R"(INSERT INTO "Attendance" VALUES %1, %2, %2)").arg(Brown, Lee));
    // Every row of the day replaced: Brown's role changes, one of Lee's two identical rows goes.
    connection.transaction([&] {
        // Netting this transaction: deleting Brown(T), Lee and Lee, then inserting Brown(TA) and
        // Lee, matches one Lee against the other. That leaves Brown(T) and one Lee removed and
        // Brown(TA) added, as the expected lists show.
        exec(QStringLiteral(R"(DELETE FROM "Attendance")"));
        exec(QStringLiteral(R"(INSERT INTO "Attendance" VALUES %1)")
                 .arg(QString(Brown).replace("'T'", "'TA'")));
        exec(QStringLiteral(R"(INSERT INTO "Attendance" VALUES %1)").arg(Lee));
    });
    // The time is taken from the server rather than the local clock, so a skewed test machine
    // cannot fail the five-second comparison below.
    const QDateTime serverNow = QDateTime::fromMSecsSinceEpoch(
        connection.exec("SELECT (extract(epoch FROM now()) * 1000)::bigint").rows[0][0]->toLongLong(),
        QTimeZone::utc());
    const std::vector<HistoryEntry> all = entries();
    ASSERT_EQ(all.size(), 2u);
    const HistoryEntry& first = all[0];
    EXPECT_EQ(first.entry, 1);
    EXPECT_EQ(first.kind, HistoryKind::Change);
    EXPECT_TRUE(first.removed.empty());
    EXPECT_EQ(first.added.size(), 3u);

    const HistoryEntry& replaced = all[1];
    EXPECT_EQ(replaced.entry, 2);
    EXPECT_EQ(replaced.table, "Attendance");
    // The login is the role the test connection uses and the operator is the application name the
    // program sets on its connections.
    EXPECT_EQ(replaced.login, TestServer::get().user);
    EXPECT_EQ(replaced.operatorName, QString::fromUtf8(ProgramApplicationName()));
    EXPECT_LE(std::abs(replaced.when.secsTo(serverNow)), 5);
    EXPECT_EQ(replaced.removed,
              (std::vector<HistoryRow>{AttendanceRow("Brown", "Alice", "1", "Ropes", "T", "Hall"),
                                       AttendanceRow("Lee", "Ann", "2", "Knots", "", "Yard")}));
    EXPECT_EQ(replaced.added,
              (std::vector<HistoryRow>{AttendanceRow("Brown", "Alice", "1", "Ropes", "TA", "Hall")}));

    // The same rows written again, a transaction rolled back and an emptied table that comes back
    // as it was leave nothing; nothing is left pending either.
    connection.transaction([&] {
        exec(QStringLiteral(R"(DELETE FROM "Attendance")"));
        exec(QStringLiteral(R"(INSERT INTO "Attendance" VALUES %1, %2)")
                 .arg(QString(Brown).replace("'T'", "'TA'"), Lee));
    });
    connection.begin();
    exec(QStringLiteral(R"(UPDATE "Attendance" SET "Group" = 'Nowhere')"));
    connection.rollback();
    connection.transaction([&] {
        // The copy is taken inside the same transaction, so the refill restores exactly the
        // truncated rows and the net change is empty.
        exec(QStringLiteral(R"(CREATE TEMP TABLE kept AS SELECT * FROM "Attendance")"));
        exec(QStringLiteral(R"(TRUNCATE "Attendance")"));
        exec(QStringLiteral(R"(INSERT INTO "Attendance" SELECT * FROM kept)"));
    });
    EXPECT_EQ(entries().size(), 2u);
    EXPECT_EQ(Rows(connection, "SELECT count(*) FROM kavenor_history.pending"), QStringList{"0"});

    // Emptied for good: the rows it held.
    exec(QStringLiteral(R"(TRUNCATE "Attendance")"));
    const HistoryEntry emptied = entries().back();
    EXPECT_EQ(emptied.kind, HistoryKind::Emptied);
    EXPECT_EQ(emptied.removed.size(), 2u);
    EXPECT_TRUE(emptied.added.empty());
    EXPECT_TRUE(CheckChangeHistory(connection).intact);
}

TEST_F(ChangeHistoryTest, TheCheckFindsTheChainIntactOrNamesTheFirstEntryChangedByHand)
{
    fourEntries();
    // kept and intact are separate fields of the result, and both must hold for an untouched
    // history.
    const ChainCheck intact = CheckChangeHistory(connection);
    EXPECT_TRUE(intact.kept);
    EXPECT_TRUE(intact.intact);
    EXPECT_EQ(intact.entries, 4);
    EXPECT_EQ(intact.newestHash, hashOf(4));
    // The message quotes only the first 16 characters of the newest hash.
    EXPECT_EQ(
        ChainCheckMessage(intact),
        QStringLiteral("Every entry of the change history is intact: 4 entries, the newest hash begins %1.")
            .arg(hashOf(4).left(16)));

    // Each case gives a tamper, the entry the check must name first and its exact message.
    const struct {
        const char* name;
        QString tamper;
        long long failed;
        QString says;
    } cases[] = {
        {"one entry's rows changed",
         R"(UPDATE "Change History" SET "Added" = replace("Added"::text, 'Ropes', 'Knots')::jsonb WHERE "Entry" = 2)",
         2,
         "Entry 2 of the change history fails the check: its content, or the entry before it, has been "
         "changed "
         "since it was written."},
        {"a middle entry deleted", R"(DELETE FROM "Change History" WHERE "Entry" = 2)", 3,
         "Entry 3 of the change history fails the check: entry 2 is missing before it."},
        {"two entries swapped",
         R"(UPDATE "Change History" SET "Entry" = CASE "Entry" WHEN 2 THEN 3 ELSE 2 END WHERE "Entry" IN (2, 3))",
         2,
         "Entry 2 of the change history fails the check: its content, or the entry before it, has been "
         "changed "
         "since it was written."},
        {"an entry's time moved",
         R"(UPDATE "Change History" SET "When" = "When" - interval '1 day' WHERE "Entry" = 3)", 3,
         "Entry 3 of the change history fails the check: its content, or the entry before it, has been "
         "changed "
         "since it was written."},
        {"the first entry's login changed",
         R"(UPDATE "Change History" SET "Login" = 'someone' WHERE "Entry" = 1)", 1,
         "Entry 1 of the change history fails the check: its content, or the entry before it, has been "
         "changed "
         "since it was written."},
        {"the newest entries deleted", R"(DELETE FROM "Change History" WHERE "Entry" >= 3)", 3,
         "The change history fails the check at its end: entries 3 to 4 are missing, though the chain's head "
         "names entry 4."},
    };
    // Deleting entry 2 leaves 1, 3, 4, so the check stops at 3 and names the missing 2. Swapping 2
    // and 3 puts entry 3's content under number 2, which fails at 2. Moving entry 3's time fails
    // at 3 because the time is part of the hashed text. Deleting 3 and 4 while the chain head
    // still names 4 is reported at the end, with failedEntry 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a freshly installed history, so tampers never add up and the four
        // entries are numbered 1 to 4 again.
        startAgain();
        fourEntries();
        TamperWithHistory(connection, c.tamper);
        const ChainCheck check = CheckChangeHistory(connection);
        EXPECT_FALSE(check.intact);
        EXPECT_EQ(check.failedEntry, c.failed);
        EXPECT_EQ(ChainCheckMessage(check), c.says);
    }
}

TEST_F(ChangeHistoryTest, AnExportedRecordCheckExposesNewestEntriesRemovedAndAHistoryRewritten)
{
    fourEntries();
    // The record check is built from the check result, a description of the database and the time
    // it was made, and is then written and read back as a file.
    const RecordCheck kept = MakeRecordCheck(CheckChangeHistory(connection), DatabaseDescription(connection),
                                             QDateTime::currentDateTimeUtc());
    const QString file = folder.filePath(RecordCheckFileName(kept.made));
    writeBytes(file, RecordCheckText(kept));
    const std::optional<RecordCheck> read = ParseRecordCheck(readBytes(file));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->entries, 4);
    EXPECT_EQ(read->newestHash, hashOf(4));
    EXPECT_EQ(read->database, DatabaseDescription(connection));
    // The time is compared only to the second.
    EXPECT_EQ(read->made.toSecsSinceEpoch(), kept.made.toSecsSinceEpoch());

    // Later changes leave the record check's entries as they were.
    exec(QStringLiteral(R"(INSERT INTO "Combo Boxes" VALUES ('Group', 'Ropes'))"));
    exec(QStringLiteral(R"(INSERT INTO "Combo Boxes" VALUES ('Venue', 'Hall'))"));
    EXPECT_TRUE(CompareWithRecordCheck(connection, *read)
                    .startsWith("The change history still holds the 4 entries of the record check of"))
        << CompareWithRecordCheck(connection, *read).toStdString();

    // The newest entries removed together with the chain's head: the chain alone looks intact,
    // the record check does not.
    TamperWithHistory(connection, QStringLiteral(R"(DELETE FROM "Change History" WHERE "Entry" >= 3;
        UPDATE kavenor_history.chain_head SET last_entry = 2, last_hash = (SELECT "Hash" FROM "Change History"
                                                                             WHERE "Entry" = 2))"));
    // The chain check passes because the head matches the last remaining entry; only the count
    // kept outside shows the loss.
    EXPECT_TRUE(CheckChangeHistory(connection).intact);
    EXPECT_TRUE(CompareWithRecordCheck(connection, *read)
                    .endsWith("counts 4 entries, but the change history holds only 2: the newest entries "
                              "have been removed since."))
        << CompareWithRecordCheck(connection, *read).toStdString();
}

TEST_F(ChangeHistoryTest, AHistoryRewrittenWithFreshHashesChecksIntactButNotAgainstTheRecordCheck)
{
    fourEntries();
    // The database description is a literal here because the comparison below uses only the entry
    // count and hash.
    const RecordCheck kept =
        MakeRecordCheck(CheckChangeHistory(connection), QStringLiteral("Kavenor at here:5432"),
                        QDateTime::currentDateTimeUtc());
    TamperWithHistory(connection,
                      R"(UPDATE "Change History" SET "Login" = 'someone else' WHERE "Entry" = 2)");
    // The changed login breaks entry 2's hash. rehashFrom(2) then recomputes entries 2 to 4 and
    // the head, so the chain checks intact, but entry 4's hash no longer matches the one the
    // record check kept.
    EXPECT_EQ(CheckChangeHistory(connection).failedEntry, 2);
    rehashFrom(2);
    EXPECT_TRUE(CheckChangeHistory(connection).intact);
    EXPECT_TRUE(CompareWithRecordCheck(connection, kept)
                    .endsWith("holds another hash for entry 4 than the change history: the history up to it "
                              "has been rewritten since."))
        << CompareWithRecordCheck(connection, kept).toStdString();
}

TEST(RecordCheckText, ReadsBackWhatItWroteAndNothingElse)
{
    // The hash is 64 characters, the length of a SHA-256 hex digest.
    const RecordCheck record{QDateTime(QDate(2026, 12, 12), QTime(8, 40, 5), QTimeZone::utc()),
                             "Kavenor at pc:5432", 123, QString(64, QLatin1Char('a'))};
    const std::optional<RecordCheck> read = ParseRecordCheck(RecordCheckText(record));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->made, record.made);
    EXPECT_EQ(read->database, record.database);
    EXPECT_EQ(read->entries, 123);
    EXPECT_EQ(read->newestHash, record.newestHash);
    // Refused in order: a wrong first line, a hash shorter than 64 characters, an entry count that
    // is not a number, and empty input.
    for (const QByteArray& damaged :
         {QByteArray("Some other file\nEntries: 3\nNewest hash: " + QByteArray(64, 'a') + "\n"),
          QByteArray("Kavenor change history record check\nEntries: 3\nNewest hash: abc\n"),
          QByteArray("Kavenor change history record check\nEntries: three\nNewest hash: " +
                     QByteArray(64, 'a')),
          QByteArray()})
        EXPECT_FALSE(ParseRecordCheck(damaged)) << damaged.toStdString();
}

TEST_F(ChangeHistoryTest, EntriesAreWrittenByTheServerAloneAndNeverByHand)
{
    fourEntries();
    // The INSERT copies existing rows, so it would duplicate entries if it were accepted.
    for (const QString& sql :
         {QStringLiteral(R"(INSERT INTO "Change History" SELECT * FROM "Change History")"),
          QStringLiteral(R"(UPDATE "Change History" SET "Login" = 'x')"),
          QStringLiteral(R"(DELETE FROM "Change History" WHERE "Entry" = 4)"),
          QStringLiteral(R"(TRUNCATE "Change History")")}) {
        try {
            exec(sql);
            ADD_FAILURE() << "accepted: " << sql.toStdString();
        } catch (const PgError& e) {
            // 42501 is PostgreSQL's insufficient_privilege state; every one of insert, update,
            // delete and truncate must be refused that way, not merely fail.
            EXPECT_EQ(e.sqlState(), "42501") << e.message().toStdString();
        }
    }
    EXPECT_EQ(entries().size(), 4u);
    EXPECT_TRUE(CheckChangeHistory(connection).intact);
}

TEST_F(ChangeHistoryTest, AtStartATableFoundWithoutItsTriggersIsToldOnceAndRecordedAgain)
{
    // Nothing to do on a database that has it all: nothing said, nothing changed.
    EXPECT_TRUE(EnsureChangeHistory(connection));
    EXPECT_TRUE(op.messages.isEmpty());

    // Disabling this trigger on Names lets one insert go unrecorded, as a table found without its
    // triggers would.
    exec(QStringLiteral(R"(ALTER TABLE "Names" DISABLE TRIGGER kavenor_history_added)"));
    exec(QStringLiteral(R"(INSERT INTO "Names" ("Name") VALUES ('Unrecorded'))"));
    EXPECT_TRUE(entries().empty());
    // The next set-up puts the trigger back and says so exactly once. The messages checked below
    // then confirm that a second run on a complete install stays silent.
    EXPECT_TRUE(EnsureChangeHistory(connection));
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages[0].startsWith("The change history was not kept for \"Names\""))
        << op.messages[0].toStdString();
    exec(QStringLiteral(R"(INSERT INTO "Names" ("Name") VALUES ('Recorded'))"));
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].added[0].value("Name"), "Recorded");
    EXPECT_TRUE(EnsureChangeHistory(connection));
    EXPECT_EQ(op.messages.size(), 1);

    // A program table made later is recorded from then on without a word.
    exec(QStringLiteral("DROP TABLE IF EXISTS ") + SqlIdentifier(Table::TrainingRequirements));
    EXPECT_TRUE(EnsureTrainingRequirementsTable(connection));
    EXPECT_TRUE(EnsureChangeHistory(connection));
    EXPECT_EQ(op.messages.size(), 1);
    exec(QStringLiteral(R"(INSERT INTO "Training Requirements" VALUES ('Ropes', 3, 12, NULL))"));
    EXPECT_EQ(entries().back().table, Table::TrainingRequirements);
    // Row values come back as text, so the integer column reads "12".
    EXPECT_EQ(entries().back().added.at(0).value("Months"), "12");
}

TEST_F(ChangeHistoryTest, ASetUpThatCannotBeDoneIsToldOnceAndChangesNothing)
{
    // A table of that name that the program did not make.
    startAgain();
    // A foreign "Change History" with one integer column makes set-up fail. It must report once,
    // leave no transaction open and attach no kavenor_history trigger, while program tables keep
    // accepting writes.
    exec(QStringLiteral(R"(DROP SCHEMA kavenor_history CASCADE; DROP TABLE "Change History";
                           CREATE TABLE "Change History" (x integer))"));
    EXPECT_FALSE(EnsureChangeHistory(connection));
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages[0].startsWith("The change history could not be set up"))
        << op.messages[0].toStdString();
    EXPECT_FALSE(connection.inTransaction());
    EXPECT_EQ(CountRows(connection, "pg_trigger", "tgname LIKE 'kavenor_history%'"), 0);
    exec(QStringLiteral(R"(INSERT INTO "Names" ("Name") VALUES ('Still works'))"));

    // A table others are writing: the set-up waits briefly and gives up.
    exec(QStringLiteral(R"(DROP TABLE "Change History")"));
    // A second connection holds ROW EXCLUSIVE on Attendance in an open transaction, which
    // conflicts with the lock PostgreSQL takes to create a trigger. The set-up gives up, and the
    // history table not existing afterwards shows the attempt was rolled back whole.
    PgConnection other;
    db->connect(other);
    other.begin();
    other.execute(QStringLiteral(R"(LOCK TABLE "Attendance" IN ROW EXCLUSIVE MODE)"));
    EXPECT_FALSE(EnsureChangeHistory(connection));
    EXPECT_EQ(op.messages.size(), 2);
    EXPECT_EQ(connection.exec(QStringLiteral("SELECT to_regclass('\"Change History\"')")).rows[0][0],
              std::nullopt);
    // Once the other transaction ends, the same set-up succeeds and records the next insert.
    other.rollback();
    EXPECT_TRUE(EnsureChangeHistory(connection));
    exec(QStringLiteral(R"(INSERT INTO "Attendance" VALUES %1)").arg(Brown));
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(ChangeHistoryTest, ARestoreIsRecordedByFileAndCountsAndNeverWritesTheHistory)
{
    // The configuration store is pointed at the test's folder before it is reset and probed, and
    // it is reset again at the end so later tests do not inherit it.
    qputenv("KAVENOR_CONFIG_DIR", folder.path().toLocal8Bit());
    ResetConfigurationStore();
    ProbeConfigurationStore();
    exec(QStringLiteral(
             R"(INSERT INTO "Names" ("Name", "Given Name") VALUES ('Brown', 'Alice'), ('Lee', 'Ann');
                           INSERT INTO "Attendance" VALUES %1)")
             .arg(Brown));
    PgQuery q(connection);
    // This is the answer to the file question the backup asks.
    op.fileAnswers.push_back(file("Backup All.bak"));
    BackupTables(connection, q, QLatin1Char('\t'), QLocale::c());
    ASSERT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    // The backup writes the history like every table.
    EXPECT_EQ(readBytes(file("Change History.bak")).count("\r\n"), 2 + 2);

    // This row is added after the backup, so restoring Names takes it from 3 rows to 2. Attendance
    // still gets an entry at 1 to 1 because its rows are replaced.
    exec(QStringLiteral(R"(INSERT INTO "Names" ("Name", "Given Name") VALUES ('Cole', 'Bob'))"));
    const long long before = NewestHistoryEntry(connection);
    EXPECT_TRUE(restoreAll());
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    const std::vector<HistoryEntry> restored = HistoryEntriesAfter(connection, before);
    // One entry for each table whose rows the restore replaced; the empty tables restored empty
    // changed no row.
    const struct {
        QString table;
        long long before;
        long long after;
    } expected[] = {{"Attendance", 1, 1}, {"Names", 3, 2}};
    ASSERT_EQ(restored.size(), std::size(expected));
    for (size_t i = 0; i < restored.size(); ++i) {
        const HistoryEntry& e = restored[i];
        SCOPED_TRACE(e.table.toStdString());
        EXPECT_EQ(e.table, expected[i].table);
        EXPECT_EQ(e.kind, HistoryKind::Restore);
        // The note names the file each table was restored from, and restore entries carry counts
        // instead of rows.
        EXPECT_EQ(e.note, file(expected[i].table + ".bak"));
        EXPECT_EQ(e.rowsBefore, expected[i].before);
        EXPECT_EQ(e.rowsAfter, expected[i].after);
        EXPECT_TRUE(e.removed.empty() && e.added.empty());
    }
    // The row count equals the newest entry number plus two only because entries are numbered from
    // 1 without gaps.
    EXPECT_EQ(CountRows(connection, ChangeHistoryTable), before + 2);

    // The history's own file on its own is refused, and nothing changes.
    const long long now = NewestHistoryEntry(connection);
    EXPECT_FALSE(restore(file("Change History.bak")));
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_EQ(op.messages[0],
              "The change history is kept by the database server and is not restored from a backup "
              "file - File Not Restored");
    EXPECT_EQ(CountRows(connection, ChangeHistoryTable), now);

    // A table the restore makes is recorded from its first rows on.
    write("Stock.bak", "ID\tName\t\r\n36\t30\r\nA1\tRope\t\r\nA2\tHelmet\t\r\n");
    EXPECT_TRUE(restore(file("Stock.bak")));
    const HistoryEntry stock = entries().back();
    EXPECT_EQ(stock.table, "Stock");
    EXPECT_EQ(stock.kind, HistoryKind::Restore);
    EXPECT_EQ(stock.rowsBefore, 0);
    EXPECT_EQ(stock.rowsAfter, 2);
    exec(QStringLiteral(R"(DELETE FROM "Stock" WHERE "ID" = 'A1')"));
    EXPECT_EQ(entries().back().removed.size(), 1u);
    EXPECT_TRUE(CheckChangeHistory(connection).intact);
    ResetConfigurationStore();
}

TEST_F(ChangeHistoryTest, TheFiltersSelectByTimeDayMemberAndOperatorNewestFirst)
{
    exec(QStringLiteral(R"(INSERT INTO "Attendance" VALUES %1, %2)").arg(Brown, Lee));
    PgConnection other;
    db->connect(other);
    // The second connection shares the test's login but reports a different application name, so
    // its entry 2 has its own operator.
    other.execute(QStringLiteral("SET application_name = 'spreadsheet'"));
    other.execute(QStringLiteral(
        R"(INSERT INTO "Attendance" VALUES ('20261212','Lee','Ann','2','Knots','Y','',NULL,''))"));
    // The given name has trailing spaces, yet the member filter below still matches this entry.
    exec(QStringLiteral(R"(INSERT INTO "Names" ("Name", "Given Name") VALUES ('Brown', 'Alice  '))"));
    exec(QStringLiteral(R"(INSERT INTO "Combo Boxes" VALUES ('Group', 'Ropes'))"));
    // Entry 5 comes from this transaction, which carries the restore note. It appears under the
    // day and member filters even though its delete touched only a row of another day.
    connection.transaction([&] {
        exec(RestoreNoteStatement(QStringLiteral("/backups/Attendance.bak")));
        exec(QStringLiteral(R"(DELETE FROM "Attendance" WHERE "Date" = '20261212')"));
    });

    // Collects entry numbers in the order the callback receives them, newest first.
    const auto select = [&](const HistoryFilter& filter, long long limit = 100) {
        QList<long long> numbers;
        ReadChangeHistory(connection, filter, limit, [&](const HistoryEntry& e) { numbers << e.entry; });
        return numbers;
    };
    // Today is local; the date bounds are inclusive, so from and to both set to today return all
    // five entries, while tomorrow onward and up to yesterday return none.
    const QDate today = QDateTime::currentDateTime().date();
    HistoryFilter day;
    day.trainingDay = QDate(2026, 12, 5);
    HistoryFilter member;
    member.memberName = "Brown";
    member.memberGivenName = "Alice";
    HistoryFilter byOther;
    byOther.byOperator = HistoryOperator{TestServer::get().user, "spreadsheet"};
    HistoryFilter later;
    later.changedFrom = today.addDays(1);
    HistoryFilter earlier;
    earlier.changedTo = today.addDays(-1);
    HistoryFilter todayOnly;
    todayOnly.changedFrom = today;
    todayOnly.changedTo = today;
    EXPECT_EQ(select({}), (QList<long long>{5, 4, 3, 2, 1}));
    EXPECT_EQ(select(day), (QList<long long>{5, 1}));
    EXPECT_EQ(select(member), (QList<long long>{5, 3, 1}));
    // With a member chosen, a day's entry comes with that member's rows alone.
    std::vector<HistoryEntry> narrowed;
    ReadChangeHistory(connection, member, 100, [&](const HistoryEntry& e) { narrowed.push_back(e); });
    ASSERT_EQ(narrowed.size(), 3u);
    // The member's entry 1 is narrowed to Brown's row: Lee's row from the same insert is left out.
    ASSERT_EQ(narrowed.back().added.size(), 1u);
    EXPECT_EQ(narrowed.back().added[0].value("Name"), "Brown");
    EXPECT_EQ(narrowed.back().added[0].value("Group"), "Ropes");
    EXPECT_TRUE(narrowed.back().removed.empty());
    EXPECT_EQ(select(byOther), QList<long long>{2});
    EXPECT_TRUE(select(later).isEmpty());
    EXPECT_TRUE(select(earlier).isEmpty());
    EXPECT_EQ(select(todayOnly).size(), 5);
    // More than the limit: the newest ones, and the count says that there were more.
    QList<long long> newest;
    // With a limit of 2 the callback receives entries 5 and 4; the returned 3 is above the limit
    // and signals that more entries matched.
    EXPECT_EQ(ReadChangeHistory(connection, {}, 2, [&](const HistoryEntry& e) { newest << e.entry; }), 3);
    EXPECT_EQ(newest, (QList<long long>{5, 4}));

    const std::vector<HistoryOperator> operators = ReadHistoryOperators(connection);
    // Two distinct operators: the program's own and "spreadsheet", both under the same login.
    ASSERT_EQ(operators.size(), 2u);
    EXPECT_TRUE(std::find(operators.begin(), operators.end(), *byOther.byOperator) != operators.end());
}

TEST_F(ChangeHistoryTest, InstalledByASuperuserItBelongsToTheDatabasesOwner)
{
    const TestServer& s = TestServer::get();
    // A random suffix keeps the role and database names unique across runs.
    const QString owner =
        QStringLiteral("kv_history_owner_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString database = owner + QStringLiteral("_db");
    ExecOnServer(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(SqlIdentifier(owner)));
    ExecOnServer(
        QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(SqlIdentifier(database), SqlIdentifier(owner)));
    {
        PgConnection admin;
        admin.setServer(s.host);
        admin.setPort(s.port);
        admin.setUserName(s.adminUser);
        admin.setPassword(s.adminPassword);
        admin.setDatabase(database);
        admin.open();
        CreateProgramTables(admin);
        // Ownership goes to the new role, and to_regclass skips watched tables that
        // CreateProgramTables did not make; the quoted name is passed to it as a string literal.
        for (const QString& table : WatchedProgramTables()) {
            admin.execute(
                QStringLiteral("DO $$ BEGIN IF to_regclass(%1) IS NOT NULL THEN ALTER TABLE %2 OWNER TO "
                               "%3; END IF; END $$")
                    .arg(SqlLiteral(SqlIdentifier(table)), SqlIdentifier(table), SqlIdentifier(owner)));
        }
        // Although a superuser installs it, the schema's functions and the history table must
        // belong to the database owner. Entries still record the superuser's login as the one who
        // made the change.
        ASSERT_TRUE(EnsureChangeHistory(admin));
        EXPECT_EQ(Rows(admin, "SELECT DISTINCT pg_get_userbyid(proowner) FROM pg_proc WHERE pronamespace = "
                              "'kavenor_history'::regnamespace"),
                  QStringList{owner});
        EXPECT_EQ(
            Rows(admin,
                 "SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = '\"Change History\"'::regclass"),
            QStringList{owner});
        admin.execute(QStringLiteral(R"(INSERT INTO "Names" ("Name") VALUES ('Brown'))"));
        admin.execute(QStringLiteral(R"(TRUNCATE "Names")"));
        const std::vector<HistoryEntry> all = AllHistoryEntries(admin);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].login, s.adminUser);
        EXPECT_EQ(all[1].kind, HistoryKind::Emptied);
        EXPECT_TRUE(CheckChangeHistory(admin).intact);
    }
    // The database is dropped before the role because the role owns it.
    DropDatabaseIfExists(database);
    ExecOnServer(QStringLiteral("DROP ROLE %1").arg(SqlIdentifier(owner)));
}

TEST(ApplicationName, NamesTheAccountAndHostCutOnACharacterBoundary)
{
    // The result is the program's 8-byte prefix, then account@host.
    EXPECT_EQ(ApplicationNameFor("jsmith", "office-pc"), QByteArray("Kavenor jsmith@office-pc"));
    // "é" is two bytes: one that would be cut in two is left out whole, one that ends at the last
    // byte is kept.
    const QString a53 = QString(53, QLatin1Char('a'));
    // This gives 8 + 53 + 2 = 63 bytes, kept whole below, while 8 + 54 + 2 = 64 drops the two-byte
    // "é" and leaves 62. So the name holds at most 63 bytes, and neither long result keeps the
    // host.
    EXPECT_EQ(ApplicationNameFor(a53 + QLatin1Char('a') + QString::fromUtf8("é"), "pc"),
              QByteArray("Kavenor ") + QByteArray(54, 'a'));
    EXPECT_EQ(ApplicationNameFor(a53 + QString::fromUtf8("é"), "pc"),
              (QStringLiteral("Kavenor ") + a53 + QString::fromUtf8("é")).toUtf8());
    EXPECT_EQ(ApplicationNameFor(QString(60, QLatin1Char('b')), "pc").size(), ApplicationNameBytes);

    // What the server is told.
    PgConnection c;
    // This connection is made as the program makes its own, so the server reports the program's
    // application name.
    ConnectToTestServer(c);
    EXPECT_EQ(c.exec("SELECT current_setting('application_name')").rows[0][0],
              QString::fromUtf8(ProgramApplicationName()));
    EXPECT_TRUE(ProgramApplicationName().startsWith("Kavenor "));
    EXPECT_TRUE(ProgramApplicationName().contains('@'));
}

} // namespace
