// The change history of the program's work: each kind of change (a day saved new and again, a
// rename, grid edits of the members' and the requirements' tables, a restore, psql, a rollback)
// with the entries it leaves and their words; the words narrowed to a member; two operators
// saving at once; a save whose backend is ended.

#include "attendance/ChangeWords.h"
#include "attendance/DayStore.h"
#include "attendance/NamedLists.h"
#include "attendance/TrainingRequirements.h"
#include "data/ApplicationName.h"
#include "data/Backup.h"
#include "data/ConfigStore.h"
#include "data/QueryModel.h"
#include "data/Restore.h"
#include "data/Tables.h"
#include "data/TrainingRequirementsTable.h"
#include "data/Udf.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/HistoryEntries.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/StoredDay.h"
#include "tests/support/TestHelpers.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// Stored dates are yyyyMMdd text, one week apart; the history words show them as dd/MM/yyyy, so
// 20261205 reads as 05/12/2026.
const QString Day1 = QStringLiteral("20261205");
const QString Day2 = QStringLiteral("20261212");

// The entries vector is moved into the panel, so the caller's vector is taken over rather than
// copied.
PanelToSave Panel(const QString& group, const QString& venue, std::vector<EntryToSave> entries)
{
    return {group, venue, std::move(entries)};
}

// Roles is a string of role letters; the expected words read "T" as Trainer and "A" as Assessor.
// Ticked is false unless a case sets it.
EntryToSave Entry(const QString& name, const QString& given, const QString& roles = {}, bool ticked = false)
{
    return {name, given, roles, ticked};
}

// These four members are seeded in SetUp with member numbers 101 to 104; passed to DayOf as its
// last list, they are saved into "Not Present".
const MemberName Brown{"Brown", "Alice"};
const MemberName Lee{"Lee", "Ann"};
const MemberName Cole{"Cole", "Bob"};
const MemberName Dunn{"Dunn", "Dan"};

// Every test gets its own database, kv_historywords. SetUp resets the history and seeds four
// members, two groups, two venues and Brown's one qualification.
class HistoryWordsTest : public ProgramTablesTest {
protected:
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kv_historywords")); }
    // SetUp runs again for every history case, so it must leave the same start each time: no
    // history schema, no history table and a fresh configuration store.
    void SetUp() override
    {
        ProgramTablesTest::SetUp();
        // Dropping the schema and the table means the chain starts with no entries. The last test
        // relies on this when it expects the first entry to be numbered 1.
        exec(R"(DROP SCHEMA IF EXISTS kavenor_history CASCADE; DROP TABLE IF EXISTS "Change History")");
        exec(
            R"(INSERT INTO "Names" VALUES ('Brown', 'Alice', '101', 'Red', '', 'T'), ('Lee', 'Ann', '102', 'Red', '', ''),
                                           ('Cole', 'Bob', '103', 'Blue', '', 'A'), ('Dunn', 'Dan', '104', 'Blue', '', '');
                INSERT INTO "Combo Boxes" VALUES ('Group', 'Ropes'), ('Group', 'Knots'), ('Venue', 'Hall'),
                                                 ('Venue', 'Yard');
                INSERT INTO "Qualifications" ("Name", "Given Name", "Qualification", "Competent",
                                              "Certificate Received") VALUES ('Brown', 'Alice', 'First Aid', 'Y', 'N'))");
        // The table is rebuilt from the program's own statement, so its columns match what
        // RequirementsListStatement and the requirements grid expect.
        exec("DROP TABLE IF EXISTS " + SqlIdentifier(Table::TrainingRequirements));
        exec(TrainingRequirementsTableStatement());
        // EnsureChangeHistory rebuilds the history that was just dropped. Every count and every
        // chain check below depends on it succeeding.
        ASSERT_TRUE(EnsureChangeHistory(connection));
        // The configuration store is pointed at this fixture's temporary folder, then reset and
        // probed, so it reads from that folder rather than from what an earlier test left.
        qputenv("KAVENOR_CONFIG_DIR", folder.path().toLocal8Bit());
        ResetConfigurationStore();
        ProbeConfigurationStore();
    }
    // The store is reset again so that nothing that follows reads from the temporary folder, which
    // is deleted with the fixture.
    void TearDown() override { ResetConfigurationStore(); }
    void exec(const QString& sql) { connection.execute(sql); }
    // Runs sql through psql, as someone at the server would.
    void psql(const QString& sql)
    {
        // The password goes in through PGPASSWORD so psql never prompts. The -X flag skips any
        // startup file, and ON_ERROR_STOP=1 turns a failing statement into a nonzero exit code,
        // which is checked below together with stderr.
        const TestServer& s = TestServer::get();
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGPASSWORD", s.password);
        process.setProcessEnvironment(env);
        process.start("/usr/lib/postgresql/15/bin/psql",
                      {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", s.host, "-p", QString::number(s.port), "-U",
                       s.user, "-d", db->name(), "-c", sql});
        // The wait is capped at 30000 ms; a psql that hangs fails the test instead of blocking it.
        ASSERT_TRUE(process.waitForFinished(30000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
    // This is the operator text that entries made through the test's own connection should carry:
    // the server login combined with the program's application name.
    QString kavenor() const
    {
        return OperatorText(TestServer::get().user, QString::fromUtf8(ProgramApplicationName()));
    }
    // What the entries after the one numbered after say: "table|operator|change".
    QStringList told(long long after)
    {
        // Only entries numbered above after are listed; after is the number NewestHistoryEntry
        // gave before the change. Each line is joined with '|' in the same shape as
        // HistoryCase::expected.
        QStringList lines;
        for (const HistoryEntry& e : HistoryEntriesAfter(connection, after))
            lines << e.table + QLatin1Char('|') + OperatorText(e.login, e.operatorName) + QLatin1Char('|') +
                         ChangeText(e);
        return lines;
    }

    // The scripted operator answers prompts from its answers and fileAnswers queues and keeps
    // every message it is shown. The loop checks that the message list is empty, so any unexpected
    // warning fails the case.
    ScriptedOperator op;
    // The folder holds the configuration store and the backup files, and it is removed when the
    // fixture ends.
    QTemporaryDir folder;
};

// The entries that before makes are left out because the newest entry number is read after it
// runs. An empty expected list means the change must leave no entry at all.
struct HistoryCase {
    const char* what;
    std::function<void()> before; // entries made here are not looked at
    std::function<void()> change;
    QStringList expected; // "table|operator|change", oldest first
};

TEST_F(HistoryWordsTest, EachKindOfChangeLeavesItsEntriesInWords)
{
    const QString me = kavenor();
    const QString atServer = TestServer::get().user + QStringLiteral(" with psql");
    // BackupTables writes into the same folder; the restore case reads this Names file back.
    const QString backup = folder.filePath(QStringLiteral("Names.bak"));
    // Brown and Lee are in Ropes at Hall, Cole is in Knots at Yard as Assessor, and Dunn is
    // absent. Several cases save this day first and compare their change against it.
    const DayToSave firstDay = DayOf(Day1,
                                     {Panel("Ropes", "Hall", {Entry("Brown", "Alice"), Entry("Lee", "Ann")}),
                                      Panel("Knots", "Yard", {Entry("Cole", "Bob", "A")})},
                                     {Dunn});
    const HistoryCase cases[] = {
        {"a new day saved",
         {},
         [&] {
             // Each member gets one clause, and members are listed by surname (Brown, Cole, Dunn,
             // Lee), not in the order they were given. Absentees read "added to Not Present".
             SaveDay(connection, DayOf(Day1,
                                       {Panel("Ropes", "Hall", {Entry("Brown", "Alice", "T")}),
                                        Panel("Knots", "Yard", {Entry("Cole", "Bob")})},
                                       {Lee, Dunn}));
         },
         {"Attendance|" + me +
          "|training day 05/12/2026: Brown, Alice added to Ropes at Hall as Trainer; Cole, Bob added to "
          "Knots at "
          "Yard; Dunn, Dan added to Not Present; Lee, Ann added to Not Present"}},
        {"a day saved with names new to the lists",
         {},
         [&] { SaveDay(connection, DayOf(Day1, {Panel("Abseil", "Tower", {Entry("Brown", "Alice")})})); },
         {"Attendance|" + me + "|training day 05/12/2026: Brown, Alice added to Abseil at Tower",
          "Combo Boxes|" + me + "|group name Abseil added to the lists; venue Tower added to the lists"}},
        {"a re-save with members moved, roles and competence changed",
         [&] { SaveDay(connection, firstDay); },
         [&] {
             // Saved in Supervisor mode against firstDay: Dunn moves into Ropes, Lee moves out to
             // Not Present, Brown gains the Trainer role and Cole loses the Assessor role. Among
             // the tick changes, only Cole's is told, as "marked not competent".
             SaveDay(connection,
                     DayOf(Day1,
                           {Panel("Ropes", "Hall",
                                  {Entry("Brown", "Alice", "T", true), Entry("Dunn", "Dan", "", true)}),
                            Panel("Knots", "Yard", {Entry("Cole", "Bob", "", false)})},
                           {Lee}, ProgramMode::Supervisor));
         },
         {"Attendance|" + me +
          "|training day 05/12/2026: Brown, Alice marked Trainer; Cole, Bob unmarked Assessor, marked not "
          "competent; "
          "Dunn, Dan moved from Not Present to Ropes at Hall; Lee, Ann moved from Ropes at Hall to Not "
          "Present"}},
        {"a re-save with no change",
         [&] { SaveDay(connection, firstDay); },
         [&] { SaveDay(connection, firstDay); },
         {}},
        {"a day saved again as non-scheduled",
         [&] { SaveDay(connection, firstDay); },
         [&] {
             // The only differences from firstDay are the User mode and the non-scheduled flag.
             // Dunn is still passed as absent, yet the expected words tell his Not Present row as
             // removed.
             SaveDay(connection,
                     DayOf(Day1,
                           {Panel("Ropes", "Hall", {Entry("Brown", "Alice"), Entry("Lee", "Ann")}),
                            Panel("Knots", "Yard", {Entry("Cole", "Bob", "A")})},
                           {Dunn}, ProgramMode::User, true));
         },
         {"Attendance|" + me +
          "|training day 05/12/2026: marked non-scheduled; Dunn, Dan removed from Not Present"}},
        {"a rename across dates",
         [&] {
             // Ropes ends with two rows on Day1 (Brown and Lee) and one on Day2, which gives the
             // rename's "3 attendances over 2 training days".
             SaveDay(connection, firstDay);
             SaveDay(connection, DayOf(Day2, {Panel("Ropes", "Hall", {Entry("Brown", "Alice")})}));
         },
         [&] { RenameNamedEntry(connection, NamedListKind::Group, "Ropes", "Rope Work"); },
         {"Attendance|" + me +
              "|group Ropes renamed to Rope Work on 3 attendances over 2 training days: 05/12/2026 and "
              "12/12/2026",
          "Combo Boxes|" + me + "|group name Ropes renamed to Rope Work"}},
        {"a grid edit",
         [&] { SaveDay(connection, DayOf(Day1, {Panel("Ropes", "Hall", {Entry("Lee", "Ann")})})); },
         [&] {
             // Passing an empty string and "zzzzzzzz" as the two range ends opens every Attendance
             // row. Row 0 is Lee's only row, and setting Group writes through to the database; the
             // words name the venue once because it did not change.
             PgQuery query(connection);
             OpenTableQuery(query, "Attendance", "Date", "", "zzzzzzzz");
             QueryModel model(query);
             ASSERT_TRUE(model.setData(model.index(0, model.columnOf("Group")), "Knots"));
         },
         {"Attendance|" + me + "|training day 05/12/2026: Lee, Ann moved from Ropes to Knots at Hall"}},
        {"a grid delete of one of two identical rows",
         [&] {
             // The two rows are identical and inserted directly; the entries this makes fall
             // before the case's starting number.
             exec(
                 R"(INSERT INTO "Attendance" VALUES ('20261205','Lee','Ann','102','Ropes','Y','',NULL,'Hall'),
                                                     ('20261205','Lee','Ann','102','Ropes','Y','',NULL,'Hall'))");
         },
         [&] {
             PgQuery query(connection);
             OpenTableQuery(query, "Attendance", "Date", "", "zzzzzzzz");
             QueryModel model(query);
             // Only one of the two identical rows may go: one row must remain, and the entry must
             // tell one removal.
             model.deleteRow(model.snapshot(0));
             EXPECT_EQ(CountRows(connection, "Attendance"), 1);
         },
         {"Attendance|" + me + "|training day 05/12/2026: Lee, Ann removed from Ropes"}},
        {"a member put on leave and a qualification's certificate received in the grids",
         {},
         [&] {
             PgQuery names(connection);
             // Both range ends are "Lee", so row 0 is Lee's row. The Qualifications grid holds
             // only the row seeded for Brown, and each table's edit gives its own entry, in the
             // order the edits were made.
             OpenTableQuery(names, "Names", "Name", "Lee", "Lee");
             QueryModel model(names);
             ASSERT_TRUE(model.setData(model.index(0, model.columnOf("On Leave")), "Y"));
             PgQuery qualifications(connection);
             OpenTableQuery(qualifications, "Qualifications", "Name", "", "zzzz");
             QueryModel grid(qualifications);
             ASSERT_TRUE(grid.setData(grid.index(0, grid.columnOf("Certificate Received")), "Y"));
         },
         {"Names|" + me + "|member Lee, Ann: now on leave",
          "Qualifications|" + me +
              "|qualification First Aid of Brown, Alice: Certificate Received changed from \"N\" to \"Y\""}},
        {"training requirements changed and removed in their grid",
         [&] {
             // Ropes needs 3 times in 12 months with no group; Knots needs 1 time in 6 months for
             // Blue.
             exec(
                 R"(INSERT INTO "Training Requirements" VALUES ('Ropes', 3, 12, NULL), ('Knots', 1, 6, 'Blue'))");
         },
         [&] {
             PgQuery query(connection);
             query.setSql(RequirementsListStatement());
             query.setUpdateTable(Table::TrainingRequirements);
             query.open();
             QueryModel model(query);
             // Rows are found by their Group value, so the test does not depend on the order the
             // list statement returns them in. The indexOf result is narrowed to int for index()
             // and snapshot().
             const int ropes = static_cast<int>(column(model, "Group").indexOf("Ropes"));
             ASSERT_TRUE(model.setData(model.index(ropes, model.columnOf("Times")), "4"));
             model.deleteRow(model.snapshot(static_cast<int>(column(model, "Group").indexOf("Knots"))));
         },
         {"Training Requirements|" + me +
              "|requirement Ropes: 3 times in 12 months changed to Ropes: 4 times in 12 months",
          "Training Requirements|" + me + "|requirement Knots: 1 time in 6 months (Blue) removed"}},
        {"a restore",
         [&] {
             // The scripted file answer sends the backup of all tables, written with tab
             // separators and the C locale, into the folder. Extra is then added, so Names holds 5
             // rows before the restore.
             PgQuery query(connection);
             op.fileAnswers.push_back(folder.filePath("Backup All.bak"));
             BackupTables(connection, query, QLatin1Char('\t'), QLocale::c());
             exec(R"(INSERT INTO "Names" ("Name", "Given Name") VALUES ('Extra', 'Eve'))");
         },
         [&] {
             PgQuery query(connection);
             // The true answer confirms the restore, and the file answer picks the Names backup.
             // Restoring it gives the 4 seeded rows, and the words tell "5 rows before, 4 after"
             // in a single Names entry.
             op.answers.push_back(true);
             op.fileAnswers.push_back(backup);
             ASSERT_TRUE(RestoreTables(connection, query, QLocale::c()));
         },
         {"Names|" + me + "|Names restored from " + backup + ": 5 rows before, 4 after"}},
        {"a change made with psql",
         {},
         [&] {
             // A change made outside the program is recorded as well, under the server login with
             // psql. Its two column changes are told in one entry, separated by a comma.
             psql(R"(UPDATE "Names" SET "Training Group" = 'Green', "Status" = 'TS' WHERE "Name" = 'Brown')");
         },
         {"Names|" + atServer +
          "|member Brown, Alice: training group changed from \"Red\" to \"Green\", registered as Skills "
          "Expert"}},
        {"a transaction rolled back",
         {},
         [&] {
             // The callback throws when SaveDay reports the "rows written" step, and SaveDay
             // passes the PgError on. The empty expected list shows that the rolled-back
             // transaction left no entry.
             EXPECT_THROW(SaveDay(connection, firstDay,
                                  [](const QString& step) {
                                      if (step == "rows written")
                                          throw PgError("the operator's machine gave up");
                                  }),
                          PgError);
         },
         {}},
    };
    for (const HistoryCase& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp is called again for every case, so no case sees another's rows or entries. An
        // ASSERT that fails inside SetUp or inside a lambda only returns from that function, and
        // the loop goes on to its checks.
        SetUp();
        if (c.before)
            c.before();
        ASSERT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
        // The starting number is read after before has run, so told() shows only what the change
        // itself wrote.
        const long long before = NewestHistoryEntry(connection);
        c.change();
        EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
        EXPECT_EQ(told(before), c.expected);
        // After each case, the whole chain, including the entries made by before, must still check
        // as intact.
        EXPECT_TRUE(CheckChangeHistory(connection).intact);
    }
}

// The row is built by hand as column and value pairs, with no database. Member No is always "1"
// and Non Scheduled is null.
HistoryRow AttendanceRow(const QString& name, const QString& given, const QString& group,
                         const QString& venue, const QString& role, const QString& competent)
{
    return {{"Date", "20261205"}, {"Name", name},           {"Given Name", given},
            {"Member No", "1"},   {"Group", group},         {"Role", role},
            {"Venue", venue},     {"Competent", competent}, {"Non Scheduled", std::nullopt}};
}

TEST(HistoryWords, AnEntryReadsAsAnOfficerWouldSayIt)
{
    // When is built from local 19:40:12 and shown back as 19:40 local, so the seconds are dropped.
    HistoryEntry entry;
    entry.when = QDateTime(QDate(2026, 12, 12), QTime(19, 40, 12)).toUTC();
    entry.login = "kavenor";
    entry.operatorName = "Kavenor jsmith@office-pc";
    entry.table = "Attendance";
    // Brown's removed Not Present row and added Ropes row are paired into one move that also gains
    // the Trainer role. Lee's removed row has no added match, so it reads as a plain removal.
    entry.removed = {AttendanceRow("Brown", "Alice", "Not Present", "", "", ""),
                     AttendanceRow("Lee", "Ann", "Knots", "Yard", "", "Y")};
    entry.added = {AttendanceRow("Brown", "Alice", "Ropes", "Hall", "T", "Y")};
    // The operator shown is the part of operatorName after the program's name.
    EXPECT_EQ(EntryWords(entry),
              "12/12/2026 19:40, jsmith@office-pc, training day 05/12/2026: Brown, Alice moved "
              "from Not Present to Ropes at Hall, marked Trainer; Lee, Ann removed from Knots");
    // The competence of a member among the absent, stored where there was none: told, not lost.
    HistoryEntry absent;
    absent.table = "Attendance";
    // A null competence and "N" count as different, so the change is told even though the member
    // is absent.
    absent.removed = {{{"Date", "20261205"},
                       {"Name", "Lee"},
                       {"Given Name", "Ann"},
                       {"Group", "Not Present"},
                       {"Competent", std::nullopt}}};
    absent.added = {{{"Date", "20261205"},
                     {"Name", "Lee"},
                     {"Given Name", "Ann"},
                     {"Group", "Not Present"},
                     {"Competent", "N"}}};
    EXPECT_EQ(ChangeText(absent), "training day 05/12/2026: Lee, Ann marked not competent");
    // With an empty application name, only the login is shown.
    EXPECT_EQ(OperatorText("postgres", "psql"), "postgres with psql");
    EXPECT_EQ(OperatorText("postgres", ""), "postgres");

    // A restore entry is told from its note and its two row counts alone; it needs no rows.
    HistoryEntry restore;
    restore.table = "Attendance";
    restore.kind = HistoryKind::Restore;
    restore.note = "/home/office/backup/Attendance.bak";
    restore.rowsBefore = 800000;
    restore.rowsAfter = 799998;
    EXPECT_EQ(ChangeText(restore),
              "Attendance restored from /home/office/backup/Attendance.bak: 800000 rows before, "
              "799998 after");
    HistoryEntry emptied;
    emptied.table = "Combo Boxes";
    emptied.kind = HistoryKind::Emptied;
    emptied.removed = {{{"Type", "Venue"}, {"Data", "Hall"}}};
    EXPECT_EQ(ChangeText(emptied), "Combo Boxes emptied: venue Hall removed from the lists");
    // A table without words of its own lists each column with its value in quotes.
    HistoryEntry other;
    other.table = "Stock";
    other.added = {{{"ID", "A1"}, {"Name", "Rope"}}};
    EXPECT_EQ(ChangeText(other), "Stock: row (ID \"A1\", Name \"Rope\") added");
}

// The words keep the stored values for the CSV file; as drawn, each value shows a character that
// could disguise the words as its code, and a right-to-left name keeps its direction to itself.
TEST(HistoryWords, StoredValuesAreDrawnSoThatTheyCannotTurnTheWordsAround)
{
    // These two characters are expected around the right-to-left venue in the drawn change, so
    // that its direction stays inside it.
    const QString fsi(QChar(0x2068));
    const QString pdi(QChar(0x2069));
    HistoryEntry entry;
    entry.when = QDateTime(QDate(2026, 12, 12), QTime(19, 40, 12)).toUTC();
    entry.login = "kavenor";
    entry.operatorName = "Kavenor j\tsmith@office-pc";
    entry.table = "Attendance";
    entry.removed = {AttendanceRow("Ross\u202E", "Ann", "Not Present", "", "", "")};
    entry.added = {AttendanceRow("Ross\u202E", "Ann", "Ropes\n", "\u05D0\u05D5\u05DC\u05DD 2", "", "Y")};
    // The line keeps two forms. The stored form keeps raw characters for the CSV, and the drawn
    // form shows each tab, newline or formatting character as its U+ code in angle brackets.
    const HistoryLine line = LineOf(entry);
    EXPECT_EQ(line.operatorText, "j\tsmith@office-pc");
    EXPECT_EQ(line.change, "training day 05/12/2026: Ross\u202E, Ann moved from Not Present to Ropes\n at "
                           "\u05D0\u05D5\u05DC\u05DD 2");
    EXPECT_EQ(line.drawnOperator, "j\u27E8U+0009\u27E9smith@office-pc");
    EXPECT_EQ(line.drawnChange,
              "training day 05/12/2026: Ross\u27E8U+202E\u27E9, Ann moved from Not Present to "
              "Ropes\u27E8U+000A\u27E9 at " +
                  fsi + "\u05D0\u05D5\u05DC\u05DD 2" + pdi);
    EXPECT_EQ(DrawnLineWords(line),
              LocalTimeText(line.when) + ", " + line.drawnOperator + ", " + line.drawnChange);
    EXPECT_EQ(LineWords(line), LocalTimeText(line.when) + ", " + line.operatorText + ", " + line.change);
}

TEST_F(HistoryWordsTest, TheWordsNarrowedToAMemberTellOnlyTheirPart)
{
    // Lee has only the Day1 Ropes row; Brown has one row on each day.
    SaveDay(connection,
            DayOf(Day1, {Panel("Ropes", "Hall", {Entry("Brown", "Alice"), Entry("Lee", "Ann")})}));
    SaveDay(connection, DayOf(Day2, {Panel("Ropes", "Hall", {Entry("Brown", "Alice")})}));
    const long long before = NewestHistoryEntry(connection);
    RenameNamedEntry(connection, NamedListKind::Group, "Ropes", "Rope Work");
    // front() is the Attendance entry; the rename writes the Combo Boxes entry after it.
    const HistoryEntry rename = HistoryEntriesAfter(connection, before).front();
    ASSERT_EQ(rename.table, "Attendance");
    // When the focused member has one affected row, the rename is told as a move on that day.
    EXPECT_EQ(ChangeText(rename, MemberFocus{"Lee", "Ann"}),
              "training day 05/12/2026: Lee, Ann moved from Ropes to Rope Work at Hall");
    // With Brown's two rows, the rename stays a summary but counts only Brown's rows: 2, not the 3
    // in the full words. The trailing space in "Alice " still matches.
    EXPECT_EQ(
        ChangeText(rename, MemberFocus{"Brown", "Alice "}),
        "group Ropes renamed to Rope Work on 2 attendances over 2 training days: 05/12/2026 and 12/12/2026");
}

class HistoryAtOnceTest : public HistoryWordsTest {
protected:
    // Holds the chain's head on a connection of its own until release: every commit that writes
    // an entry waits for it meanwhile.
    void holdChainHead()
    {
        // The holder has a connection of its own, and its lock on the chain_head row lasts until
        // the rollback in release.
        db->connect(holder);
        holder.begin();
        holder.exec("SELECT * FROM kavenor_history.chain_head FOR UPDATE");
    }
    void release() { holder.rollback(); }
    PgConnection holder;
};

TEST_F(HistoryAtOnceTest, TwoOperatorsSavingAtOnceGiveTwoWholeEntriesInOneChain)
{
    // Two saves of two days, and a grid edit beside them, all at the commit at once.
    holdChainHead();
    // Each thread fills only its own slot; an empty slot means that thread raised no exception.
    std::string errors[3];
    std::thread saves[] = {
        std::thread([&] {
            try {
                // Each thread opens its own connection rather than sharing the fixture's.
                PgConnection a;
                db->connect(a);
                SaveDay(a,
                        DayOf(Day1, {Panel("Ropes", "Hall", {Entry("Brown", "Alice"), Entry("Lee", "Ann")})},
                              {Dunn}));
            } catch (const std::exception& e) {
                errors[0] = e.what();
            }
        }),
        std::thread([&] {
            try {
                PgConnection b;
                db->connect(b);
                SaveDay(b,
                        DayOf(Day2, {Panel("Knots", "Yard", {Entry("Cole", "Bob"), Entry("Dunn", "Dan")})}));
            } catch (const std::exception& e) {
                errors[1] = e.what();
            }
        }),
        std::thread([&] {
            try {
                PgConnection c;
                db->connect(c);
                c.execute(R"(UPDATE "Names" SET "Training Group" = 'Green' WHERE "Name" = 'Cole')");
            } catch (const std::exception& e) {
                errors[2] = e.what();
            }
        }),
    };
    // The first save and the grid edit wait at their commits for the chain, the second save for
    // the first one's lock on the named lists.
    EXPECT_TRUE(LockWaitersReach(connection, 3));
    release();
    for (std::thread& t : saves)
        t.join();
    for (const std::string& error : errors)
        EXPECT_EQ(error, "");

    const std::vector<HistoryEntry> all = AllHistoryEntries(connection);
    // There are three entries: one for each saved day and one for the Names update.
    ASSERT_EQ(all.size(), 3u);
    QStringList days;
    for (const HistoryEntry& e : all) {
        if (e.table == "Attendance") {
            days << ChangeText(e);
        } else {
            EXPECT_EQ(ChangeText(e), "member Cole, Bob: training group changed from \"Blue\" to \"Green\"");
        }
    }
    // The order in which the two saves commit is not fixed, so their words are sorted before they
    // are compared.
    days.sort();
    EXPECT_EQ(days,
              QStringList({"training day 05/12/2026: Brown, Alice added to Ropes at Hall; Dunn, Dan added to "
                           "Not Present; Lee, Ann added to Ropes at Hall",
                           "training day 12/12/2026: Cole, Bob added to Knots at Yard; Dunn, Dan added to "
                           "Knots at Yard"}));
    const ChainCheck check = CheckChangeHistory(connection);
    EXPECT_TRUE(check.intact) << check.failure.toStdString();
    EXPECT_EQ(check.entries, 3);
}

TEST_F(HistoryAtOnceTest, ASaveWhoseBackendIsEndedLeavesNoEntry)
{
    PgConnection saving;
    db->connect(saving);
    // The backend pid is read so that the fixture's connection can end this session from outside.
    const QString pid = *saving.exec("SELECT pg_backend_pid()").rows[0][0];
    const DayToSave day = DayOf(Day1, {Panel("Ropes", "Hall", {Entry("Brown", "Alice")})}, {Lee});
    // Ended with the day's rows written, before the commit.
    EXPECT_THROW(SaveDay(saving, day,
                         [&](const QString& step) {
                             if (step == "rows written")
                                 connection.exec("SELECT pg_terminate_backend(" + pid + ", 5000)");
                         }),
                 PgError);
    EXPECT_TRUE(AllHistoryEntries(connection).empty());

    // Ended at the commit, while it waits to seal its entry.
    holdChainHead();
    // The session was ended, so it reconnects and gets a new backend pid.
    saving.open();
    const QString second = *saving.exec("SELECT pg_backend_pid()").rows[0][0];
    std::string error;
    std::thread save([&] {
        try {
            SaveDay(saving, day);
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    // One waiter means the save has reached its commit and is blocked on the held chain head.
    EXPECT_TRUE(LockWaitersReach(connection, 1));
    connection.exec("SELECT pg_terminate_backend(" + second + ", 5000)");
    save.join();
    EXPECT_NE(error, "");
    release();
    // Neither ended save leaves an entry, an attendance row or a pending row.
    EXPECT_TRUE(AllHistoryEntries(connection).empty());
    EXPECT_EQ(CountRows(connection, "Attendance"), 0);
    EXPECT_EQ(Rows(connection, "SELECT count(*) FROM kavenor_history.pending"), QStringList{"0"});

    // The next save gets the first entry, in an intact chain.
    SaveDay(connection, day);
    ASSERT_EQ(AllHistoryEntries(connection).size(), 1u);
    EXPECT_EQ(AllHistoryEntries(connection).front().entry, 1);
    EXPECT_TRUE(CheckChangeHistory(connection).intact);
}

} // namespace
