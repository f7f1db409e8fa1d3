// Saving a training day: the rows that replace the day (competence, absence, leave, names as
// stored), when the screen may not be saved, and the save as one unit under a lock on the day
// against the real server: a backend ended half-way, two saves at once, a name too long for its
// column, the group and venue names stored with the day.

#include "attendance/DayStore.h"
#include "attendance/NamedLists.h"
#include "data/SqlText.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/StoredDay.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Day key given to every built row and every stored row, so each expected row begins with it.
const QString DayText = QStringLiteral("20250614");

// Shows a null PgValue as NULL, keeping it apart from an empty text, which prints as nothing
// between two bars.
QString Shown(const PgValue& value)
{
    return value ? *value : QStringLiteral("NULL");
}

// A row as the database tests print it: its columns joined by '|', null written NULL.
QStringList Printed(const std::vector<AttendanceRecord>& rows)
{
    QStringList printed;
    // Column order is date, name, given name, member number, group, competent, role,
    // non-scheduled, venue; so Hunt|Max|NULL|Knots|Y||NULL|West is a row with no member number,
    // competent, with no role, not non-scheduled, at venue West.
    for (const AttendanceRecord& r : rows)
        printed << QStringList{r.date,      r.name,
                               r.givenName, Shown(r.memberNo),
                               r.group,     Shown(r.competent),
                               r.role,      Shown(r.nonScheduled),
                               r.venue}
                       .join('|');
    return printed;
}

// A Names row with no training group; without an on-leave text the member is listed as Not Present
// when absent.
MemberRecord Member(const QString& name, const QString& given, const PgValue& no, const PgValue& onLeave = {})
{
    return {name, given, no, onLeave, {}};
}

PanelToSave Panel(const QString& group, const QString& venue, std::vector<EntryToSave> entries)
{
    return {group, venue, std::move(entries)};
}

// One BuildDayRows case: the screen to save, the rows the day held before (surname, given name,
// group, competent), the Names rows, and the rows expected in printed form.
struct RowsCase {
    const char* what;
    DayToSave day;
    std::vector<OldDayRow> oldRows;
    std::vector<MemberRecord> members;
    QStringList rows;
};

// Unless told otherwise a day is under DayText, in user mode, scheduled, with nobody in the
// not-present list.
DayToSave Day(std::vector<PanelToSave> panels, std::vector<MemberName> notPresent = {},
              ProgramMode mode = ProgramMode::User, bool nonScheduled = false)
{
    return DayOf(DayText, std::move(panels), std::move(notPresent), mode, nonScheduled);
}

// Group rows come panel by panel, then one absence row per not-present member with NULL
// competence; any on-leave text, N included, gives On Leave; the member number comes from the
// first Names row whose surname and given name match, else NULL.
TEST(DayRows, RowsReplaceTheDayAsTheScreenHoldsIt)
{
    // In user mode competence is N when a row before had the same surname, given name and whole
    // group with competence other than Y (N or NULL), otherwise Y, so an old group C:G does not
    // match C; in supervisor mode the tick alone decides. A non-scheduled day drops the
    // not-present list and marks every row Y.
    const RowsCase cases[] = {
        {"panels one after the other, then the not-present list; any On Leave text, N included, "
         "records leave; a member without a number or without a Names row gets none",
         Day({Panel("Ropes", "North", {{"Adams", "Kim", "", false}, {"Brown", "Alice", "", false}}),
              Panel("Knots", "West", {{"Cole", "Ben", "", false}, {"Hunt", "Max", "", false}}),
              Panel("First Aid", "", {{"Dunn", "Cy", "", false}})},
             {{"Eve", "Dee"}, {"Fox", "Al"}, {"Gray", "Jo"}, {"Stray", "Sam"}}),
         {},
         {Member("Adams", "Kim", "101"), Member("Brown", "Alice", "102"), Member("Cole", "Ben", "103"),
          Member("Dunn", "Cy", "104"), Member("Eve", "Dee", "105", "N"), Member("Fox", "Al", "106"),
          Member("Gray", "Jo", "107", "Y"), Member("Hunt", "Max", {})},
         {"20250614|Adams|Kim|101|Ropes|Y||NULL|North", "20250614|Brown|Alice|102|Ropes|Y||NULL|North",
          "20250614|Cole|Ben|103|Knots|Y||NULL|West", "20250614|Hunt|Max|NULL|Knots|Y||NULL|West",
          "20250614|Dunn|Cy|104|First Aid|Y||NULL|", "20250614|Eve|Dee|105|On Leave|NULL||NULL|",
          "20250614|Fox|Al|106|Not Present|NULL||NULL|", "20250614|Gray|Jo|107|On Leave|NULL||NULL|",
          "20250614|Stray|Sam|NULL|Not Present|NULL||NULL|"}},
        {"nobody placed: one absent or on-leave row per member and no other",
         Day({}, {{"Brown", "Alice"}, {"Cole", "Ben"}}),
         {},
         {Member("Brown", "Alice", "1"), Member("Cole", "Ben", "2", "Y")},
         {"20250614|Brown|Alice|1|Not Present|NULL||NULL|", "20250614|Cole|Ben|2|On Leave|NULL||NULL|"}},
        {"saved again in user mode, the absent of the day before are group rows, not competent",
         Day({Panel("On Leave", "", {{"Eve", "Dee", "", false}}),
              Panel("Not Present", "", {{"Fox", "Al", "", false}})}),
         {{"Eve", "Dee", "On Leave", {}}, {"Fox", "Al", "Not Present", {}}},
         {Member("Eve", "Dee", "105", "N"), Member("Fox", "Al", "106")},
         {"20250614|Eve|Dee|105|On Leave|N||NULL|", "20250614|Fox|Al|106|Not Present|N||NULL|"}},
        {"in user mode a competence a supervisor took away is kept in the same group",
         Day({Panel("Ropes", "", {{"Brown", "Alice", "", true}, {"Cole", "Ben", "", false}})}),
         {{"Brown", "Alice", "Ropes", QString("N")}, {"Cole", "Ben", "Ropes", QString("Y")}},
         {Member("Brown", "Alice", "1"), Member("Cole", "Ben", "2")},
         {"20250614|Brown|Alice|1|Ropes|N||NULL|", "20250614|Cole|Ben|2|Ropes|Y||NULL|"}},
        {"a group holding ':' is compared whole",
         Day({Panel("Module 2: First Aid", "", {{"Brown", "Alice", "", true}, {"Cole", "Ben", "", false}})}),
         {{"Brown", "Alice", "Module 2: First Aid", QString("N")},
          {"Cole", "Ben", "Module 2: First Aid", QString("Y")}},
         {Member("Brown", "Alice", "1"), Member("Cole", "Ben", "2")},
         {"20250614|Brown|Alice|1|Module 2: First Aid|N||NULL|",
          "20250614|Cole|Ben|2|Module 2: First Aid|Y||NULL|"}},
        {"a given name holding ':' is compared whole",
         Day({Panel("Ropes", "", {{"Smith", "Jo:Ann", "", false}, {"Cole", "Ben", "", false}})}),
         {{"Smith", "Jo:Ann", "Ropes", QString("N")}, {"Cole", "Ben", "Ropes", QString("Y")}},
         {Member("Smith", "Jo:Ann", "1"), Member("Cole", "Ben", "2")},
         {"20250614|Smith|Jo:Ann|1|Ropes|N||NULL|", "20250614|Cole|Ben|2|Ropes|Y||NULL|"}},
        {"a group holding ':' and a name holding a quote are compared whole",
         Day({Panel("a:b:c", "", {{"O'Neill", "Mary", "", false}, {"Cole", "Ben", "", false}})}),
         {{"O'Neill", "Mary", "a:b:c", QString("N")}, {"Cole", "Ben", "a:b:c", QString("Y")}},
         {Member("O'Neill", "Mary", "1"), Member("Cole", "Ben", "2")},
         {"20250614|O'Neill|Mary|1|a:b:c|N||NULL|", "20250614|Cole|Ben|2|a:b:c|Y||NULL|"}},
        {"moved to another group a member is competent there, even where name, given name and group "
         "joined with ':' read the same",
         Day({Panel("C", "", {{"A", "B", "", false}})}),
         {{"A", "B", "C:G", QString("N")}},
         {Member("A", "B", "1")},
         {"20250614|A|B|1|C|Y||NULL|"}},
        {"in supervisor mode the ticks decide, whatever the rows before",
         Day({Panel("Ropes", "", {{"Brown", "Alice", "", true}, {"Cole", "Ben", "", false}})}, {},
             ProgramMode::Supervisor),
         {{"Brown", "Alice", "Ropes", QString("N")}, {"Cole", "Ben", "Ropes", QString("Y")}},
         {Member("Brown", "Alice", "1"), Member("Cole", "Ben", "2")},
         {"20250614|Brown|Alice|1|Ropes|Y||NULL|", "20250614|Cole|Ben|2|Ropes|N||NULL|"}},
        {"a non-scheduled day stores only its groups, each marked",
         Day({Panel("Ropes", "North", {{"Brown", "Alice", "", false}})}, {{"Cole", "Ben"}}, ProgramMode::User,
             true),
         {},
         {Member("Brown", "Alice", "1"), Member("Cole", "Ben", "2")},
         {"20250614|Brown|Alice|1|Ropes|Y||Y|North"}},
        {"a non-scheduled day with nobody placed stores no row",
         Day({}, {{"Cole", "Ben"}}, ProgramMode::User, true),
         {},
         {Member("Cole", "Ben", "2")},
         {}},
        {"role marks are stored as their letters",
         Day({Panel("Ropes", "", {{"Brown", "Alice", "TA", false}, {"Nguyen", "Ann (Annie)", "S", false}})}),
         {},
         {Member("Brown", "Alice", "1"), Member("Nguyen", "Ann (Annie)", "2")},
         {"20250614|Brown|Alice|1|Ropes|Y|TA|NULL|", "20250614|Nguyen|Ann (Annie)|2|Ropes|Y|S|NULL|"}},
        {"a group row keeps the given name trimmed; an absent row keeps it as typed, at most 25 "
         "characters; both find the member",
         Day({Panel("Bob's \"Group\"", "St. Mary's",
                    {{"Lee", "Ann ", "", false}, {"Smith, Jr", "John", "", false}})},
             {{"Zoe", " Anne"}, {"Long", "Abcdefghijklmnopqrstuvwxyz1"}}),
         {},
         {Member("Lee", "Ann ", "3"), Member("Smith, Jr", "John", "1"), Member("Zoe", " Anne", "6"),
          Member("Long", "Abcdefghijklmnopqrstuvwxy", "7")},
         {"20250614|Lee|Ann|3|Bob's \"Group\"|Y||NULL|St. Mary's",
          "20250614|Smith, Jr|John|1|Bob's \"Group\"|Y||NULL|St. Mary's",
          "20250614|Zoe| Anne|6|Not Present|NULL||NULL|",
          "20250614|Long|Abcdefghijklmnopqrstuvwxy|7|Not Present|NULL||NULL|"}},
        {"an absent member saved again as a group row is trimmed and keeps the remembered competence",
         Day({Panel("Not Present", "", {{"Zoe", " Anne", "", false}})}),
         {{"Zoe", " Anne", "Not Present", {}}},
         {Member("Zoe", " Anne", "6")},
         {"20250614|Zoe|Anne|6|Not Present|N||NULL|"}},
        {"two members of one name both get the number of the first row found",
         Day({}, {{"Brown", "Alice"}, {"Brown", "Alice"}}),
         {},
         {Member("Brown", "Alice", "1"), Member("Brown", "Alice", "2")},
         {"20250614|Brown|Alice|1|Not Present|NULL||NULL|",
          "20250614|Brown|Alice|1|Not Present|NULL||NULL|"}},
    };
    // BuildDayRows needs no database: the old rows and the directory are passed in as plain
    // values.
    for (const RowsCase& c : cases)
        EXPECT_EQ(Printed(BuildDayRows(c.day, c.oldRows, MemberDirectory(c.members))), c.rows) << c.what;
}

TEST(DayRows, AScreenIsSavedOnlyWithAGroupNameForEveryUsedPanelAndNoSharedPanels)
{
    // Each case pairs a screen with whether groups share a panel and the refusal expected, an
    // empty text meaning the save may go ahead.
    const struct {
        const char* what;
        DayToSave day;
        bool merged;
        QString refusal;
    } cases[] = {
        {"named panels", Day({Panel("Ropes", "", {{"Brown", "Alice", "", false}})}), false, ""},
        {"a used panel without a name", Day({{}, {}, Panel("", "North", {{"Cole", "Ben", "", false}})}),
         false, "Group Name(s) not selected"},
        {"an empty panel without a name", Day({Panel("", "North", {})}), false, ""},
        {"groups sharing a panel", Day({Panel("Ropes", "", {{"Brown", "Alice", "", false}})}), true,
         MergedDayMessage},
        {"both: the missing name is said first", Day({Panel("", "", {{"Brown", "Alice", "", false}})}), true,
         "Group Name(s) not selected"},
    };
    // A panel without a name refuses only when it holds entries, and that refusal wins over the
    // shared-panel one.
    for (const auto& c : cases)
        EXPECT_EQ(DaySaveRefusal(c.day, c.merged), c.refusal) << c.what;
    // The failure text puts a fixed first line before the reason, on a line of its own.
    EXPECT_EQ(SaveFailedMessage("why"), "The day was not saved; the screen still holds it.\nwhy");
}

TEST(DayRows, RowsAreWrittenInStatementsOfAThousand)
{
    // 2500 identical rows with a quote in the surname, a null member number and a null
    // non-scheduled mark.
    std::vector<AttendanceRecord> rows(
        2500, AttendanceRecord{"20250614", "O'Neill", "Mary", {}, "G", QString("Y"), "", {}, "V"});
    const QStringList statements = InsertStatements(rows);
    // At most 1000 rows per statement gives 1000, 1000 and the remaining 500.
    ASSERT_EQ(statements.size(), 3);
    // Each row is written as a tuple of SQL literals in column order, the quote doubled and nulls
    // as NULL.
    EXPECT_EQ(statements[0].count("('20250614', 'O''Neill', 'Mary', NULL, 'G', 'Y', '', NULL, 'V')"), 1000);
    EXPECT_EQ(statements[2].count("('20250614'"), 500);
    // No rows means no statement at all rather than an empty INSERT.
    EXPECT_TRUE(InsertStatements({}).isEmpty());
    // pg_advisory_xact_lock holds until the transaction ends, by commit or rollback, and
    // hashtextextended turns the prefixed day key into the 64-bit key it takes, so each day has a
    // lock of its own.
    EXPECT_EQ(DayLockStatement("20250614"),
              "SELECT pg_advisory_xact_lock(hashtextextended('kavenor-day:' || '20250614', 0))");
}

class SaveDayTest : public ProgramTablesTest {
protected:
    // The suite's own database, created once and shared by its tests.
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kavenor_daystore")); }

    void member(const QString& name, const QString& given, const PgValue& no)
    {
        // Values go through SqlLiteral, so quotes are doubled and a null number becomes NULL.
        connection.execute(R"(INSERT INTO "Names" ("Name", "Given Name", "Member No") VALUES ()" +
                           SqlLiteral(name) + ", " + SqlLiteral(given) + ", " + SqlLiteral(no) + ")");
    }
    // A row of the day as another session stored it.
    void stored(const QString& name, const QString& given, const QString& group)
    {
        // Absence groups get NULL competence and others Y, as BuildDayRows writes them, so the day
        // looks as a save would have left it.
        connection.execute(R"(INSERT INTO "Attendance" ("Date", "Name", "Given Name", "Group", "Competent") )"
                           "VALUES (" +
                           SqlLiteral(DayText) + ", " + SqlLiteral(name) + ", " + SqlLiteral(given) + ", " +
                           SqlLiteral(group) + ", " +
                           SqlLiteral(IsAbsenceGroup(group) ? PgValue() : PgValue("Y")) + ")");
    }
    // Snapshots of the day's rows in the same printed form as Printed, compared before and after
    // each save.
    QStringList daySorted() { return AttendanceByMember(connection); }
    // The named lists as kind|name lines, such as Group|Knots.
    QStringList combos() { return NamedListRows(connection); }
    struct SecondSave {
        // Text of any exception the second action threw, empty when it succeeded.
        std::string error;
        // True when the second action had already finished as the first resumed, which means it
        // never waited on the first's locks.
        bool endedWhileTheFirstRan = false;
    };
    // Saves first on a connection of its own; when it reaches step, runs second on another in a
    // thread of its own and lets the first go on once the second waits for one of its locks (as
    // long as ten seconds).
    SecondSave whileSaving(const DayToSave& first, const QString& step,
                           const std::function<void(PgConnection&)>& second)
    {
        // Two connections of their own; the fixture's connection stays free to watch for lock
        // waiters while both are busy.
        PgConnection a;
        PgConnection b;
        db->connect(a);
        db->connect(b);
        SecondSave result;
        std::atomic<bool> done{false};
        std::thread other;
        // SaveDay calls this with each step's name as it reaches it; any step but the wanted one
        // passes straight through.
        SaveDay(a, first, [&](const QString& reached) {
            if (reached != step)
                return;
            // Started inside the callback, so the second action runs while the first save's
            // transaction is still open and its locks held.
            other = std::thread([&] {
                try {
                    // Caught here because an exception leaving a thread's function would end the
                    // program; its text is handed back instead.
                    second(b);
                } catch (const std::exception& e) {
                    result.error = e.what();
                }
                // Atomic because the main thread reads it while this thread may still be running.
                done = true;
            });
            // Holds the first save inside its callback until one session waits on a lock, which
            // here can only be the second action waiting on the first.
            LockWaitersReach(connection, 1);
            // Read before the first save resumes, so true here means the second finished without
            // waiting.
            result.endedWhileTheFirstRan = done.load();
        });
        // Joined only after the first save has returned and freed its locks, which lets the second
        // run to its end.
        other.join();
        return result;
    }
    SecondSave saveTwoAtOnce(const DayToSave& first, const DayToSave& second, const QString& step)
    {
        // The second action is a whole save of another screen on the other connection.
        return whileSaving(first, step, [&](PgConnection& b) { SaveDay(b, second); });
    }
};

TEST_F(SaveDayTest, NewNamesAreStoredOnceAndKnownOnesAreNot)
{
    member("Brown", "Alice", "1");
    member("Cole", "Ben", "2");
    // Entries already held, one of them a Subject, so the save must tell known names from new
    // ones.
    connection.execute(R"(INSERT INTO "Combo Boxes" VALUES ('Subject', 'Abseiling'), ('Venue', 'North'))");
    // Names typed into panels without members are stored as well.
    const DayToSave day = Day({Panel("Knots", "NORTH", {{"Brown", "Alice", "", false}}),
                               Panel("KNOTS", "South", {{"Cole", "Ben", "", false}}),
                               Panel("abseiling", "", {}), Panel("Typed Only", "south", {})});
    SaveDay(connection, day);
    // Names are matched without case and the first spelling seen is stored: NORTH finds North,
    // KNOTS finds Knots, south finds South from the second panel, abseiling is not stored as a
    // Group because Abseiling is already held under Subject, and an empty panel's name is still
    // stored.
    EXPECT_EQ(combos(), QStringList({"Group|Knots", "Group|Typed Only", "Subject|Abseiling", "Venue|North",
                                     "Venue|South"}));
    // The day's rows keep each group as typed, so both spellings remain there.
    EXPECT_EQ(Rows(connection, R"(SELECT DISTINCT "Group" FROM "Attendance" ORDER BY 1)"),
              QStringList({"Knots", "KNOTS"}));
}

TEST_F(SaveDayTest, ANameTooLongForItsColumnFailsTheWholeSave)
{
    member("Brown", "Alice", "1");
    member("Cole", "Ben", "2");
    stored("Brown", "Alice", "Ropes");
    connection.execute(R"(INSERT INTO "Combo Boxes" VALUES ('Group', 'Ropes'))");
    // Taken before any attempt; every failing case must leave both snapshots unchanged.
    const QStringList before = daySorted();
    const QStringList namesBefore = combos();

    const struct {
        const char* what;
        QString group;
        QString venue;
        QString name;
    } cases[] = {
        {"group name of 201 characters", QString(201, 'g'), "West", "Cole"},
        {"venue of 51 characters", "Knots", QString(51, 'v'), "Cole"},
        {"surname of 35 characters", "Knots", "West", QString(35, 'n')},
    };
    // Each case makes one text too long for its column beside a valid Ropes panel, so the valid
    // half must be undone as well.
    for (const auto& c : cases) {
        const DayToSave day = Day({Panel("Ropes", "", {{"Brown", "Alice", "", false}}),
                                   Panel(c.group, c.venue, {{c.name, "Ben", "", false}})});
        try {
            SaveDay(connection, day);
            // Reached only when the save did not throw.
            ADD_FAILURE() << c.what << ": saved";
        } catch (const PgError& e) {
            // PostgreSQL reports an overlong varchar value with a message containing "too long".
            EXPECT_TRUE(e.message().contains("too long")) << c.what << ": " << e.message().toStdString();
        }
        // Brown's Ropes row, removed at the save's deleted step, is still there, so the delete and
        // the inserts commit or roll back together.
        EXPECT_EQ(daySorted(), before) << c.what;
        EXPECT_EQ(combos(), namesBefore) << c.what;
    }
}

// Ends the saving connection's backend when the save reaches one of its steps.
TEST_F(SaveDayTest, ASaveWhoseBackendEndsHalfWayLeavesTheDayAsItWas)
{
    member("Brown", "Alice", "1");
    member("Cole", "Ben", "2");
    member("Dunn", "Cy", "3");
    stored("Brown", "Alice", "Ropes");
    stored("Dunn", "Cy", "Not Present");
    connection.execute(R"(INSERT INTO "Combo Boxes" VALUES ('Group', 'Ropes'))");
    const QStringList before = daySorted();
    const QStringList namesBefore = combos();
    // The day as loaded (Dunn's absent row gives a panel of its own), Cole placed in a third.
    const DayToSave day = Day({Panel("Ropes", "", {{"Brown", "Alice", "", false}}),
                               Panel("Not Present", "", {{"Dunn", "Cy", "", false}}),
                               Panel("Knots", "West", {{"Cole", "Ben", "", false}})});

    // A connection of its own, so ending its backend leaves the fixture's connection, which does
    // the ending, untouched.
    PgConnection saving;
    db->connect(saving);
    // The save's steps in the order it reports them; one round per step shows that a break at any
    // stage of the transaction rolls it all back.
    for (const QString step : {"locked", "deleted", "members read", "rows written", "names stored"}) {
        SCOPED_TRACE(step.toStdString());
        // Read each round, since each round ends the backend found in the round before.
        const QString pid = saving.exec("SELECT pg_backend_pid()").rows[0][0].value();
        EXPECT_THROW(SaveDay(saving, day,
                             [&, step, pid](const QString& reached) {
                                 if (reached == step)
                                     connection.exec("SELECT pg_terminate_backend(" + pid + ", 5000)");
                             }),
                     PgError);
        // Neither the day nor the named lists keep any part of the broken save.
        EXPECT_EQ(daySorted(), before);
        EXPECT_EQ(combos(), namesBefore);
    }

    // The next save reconnects and stores the day.
    SaveDay(saving, day);
    // Dunn's absent row, saved again from its Not Present panel, becomes a group row with N; Not
    // Present is stored as a group name and West as a venue.
    EXPECT_EQ(daySorted(),
              QStringList({"20250614|Brown|Alice|1|Ropes|Y||NULL|", "20250614|Cole|Ben|2|Knots|Y||NULL|West",
                           "20250614|Dunn|Cy|3|Not Present|N||NULL|"}));
    EXPECT_EQ(combos(), QStringList({"Group|Knots", "Group|Not Present", "Group|Ropes", "Venue|West"}));
}

// Two operators save the same day at once; the second waits for the first and stores its day
// whole, reading the first one's rows as the day before it.
TEST_F(SaveDayTest, TwoSavesOfOneDayAtOnceLeaveOneOfThemWhole)
{
    member("Brown", "Alice", "1");
    member("Cole", "Ben", "2");
    member("Dunn", "Cy", "3");
    // The day starts with two rows in group Old, which the first save replaces.
    connection.execute(
        R"(INSERT INTO "Attendance" ("Date", "Name", "Given Name", "Group", "Competent") VALUES )"
        R"(('20250614', 'Dunn', 'Cy', 'Old', 'Y'), ('20250614', 'Brown', 'Alice', 'Old', 'Y'))");

    // Supervisor mode, so Cole's tick and Brown's lack of one decide competence outright.
    const DayToSave first =
        Day({Panel("Ropes", "North", {{"Brown", "Alice", "", false}, {"Cole", "Ben", "T", true}})},
            {{"Dunn", "Cy"}}, ProgramMode::Supervisor);
    // User mode, with Dunn moved from the not-present list into Knots and Cole the other way.
    const DayToSave second = Day({Panel("Ropes", "South", {{"Brown", "Alice", "", false}}),
                                  Panel("Knots", "West", {{"Dunn", "Cy", "", false}})},
                                 {{"Cole", "Ben"}});

    // The second save waits on the day's lock while the first holds it.
    const SecondSave saved = saveTwoAtOnce(first, second, "rows written");
    // The second was still blocked when the first resumed, and later finished without error.
    EXPECT_FALSE(saved.endedWhileTheFirstRan);
    EXPECT_EQ(saved.error, "");
    // Brown was not competent in "Ropes" in the first save's rows, which the second read.
    EXPECT_EQ(daySorted(), QStringList({"20250614|Brown|Alice|1|Ropes|N||NULL|South",
                                        "20250614|Cole|Ben|2|Not Present|NULL||NULL|",
                                        "20250614|Dunn|Cy|3|Knots|Y||NULL|West"}));
}

// Two operators save different days at once, each with the same new group name: the named
// lists are shared, so the name is stored once.
TEST_F(SaveDayTest, TwoDaysSavedAtOnceWithOneNewNameStoreItOnce)
{
    member("Brown", "Alice", "1");
    member("Cole", "Ben", "2");
    const DayToSave first = Day({Panel("Knots", "West", {{"Brown", "Alice", "", false}})});
    DayToSave second = Day({Panel("Knots", "West", {{"Cole", "Ben", "", false}})});
    // A different day key, so the day lock does not hold the second back; only the named lists
    // can.
    second.dayKey = QStringLiteral("20250615");

    // The second save reaches the named lists while the first still holds them.
    const SecondSave saved = saveTwoAtOnce(first, second, "names stored");
    // The second waited instead of failing on the name the first was storing.
    EXPECT_EQ(saved.error, "");
    // Knots and West are each stored once, though both saves added them.
    EXPECT_EQ(combos(), QStringList({"Group|Knots", "Venue|West"}));
    // Both days' rows were saved, one row each.
    EXPECT_EQ(CountRows(connection, "Attendance"), 2);
}

// A group renamed while a day that uses it is being saved: the rename waits for the save and
// then renames the saved rows too; neither is refused as a deadlock.
TEST_F(SaveDayTest, ARenameDuringASaveWaitsForItAndRenamesTheSavedRows)
{
    member("Brown", "Alice", "1");
    member("Cole", "Ben", "2");
    stored("Brown", "Alice", "Ropes");
    connection.execute(R"(INSERT INTO "Combo Boxes" VALUES ('Group', 'Ropes'))");
    const DayToSave day =
        Day({Panel("Ropes", "North", {{"Brown", "Alice", "", false}, {"Cole", "Ben", "", false}})});

    // At the deleted step the save has removed the day's old Ropes row but not yet written the new
    // ones.
    const SecondSave renamed = whileSaving(day, "deleted", [](PgConnection& b) {
        RenameNamedEntry(b, NamedListKind::Group, QStringLiteral("Ropes"), QStringLiteral("Rigging"));
    });
    // The rename was still waiting when the save resumed.
    EXPECT_FALSE(renamed.endedWhileTheFirstRan);
    EXPECT_EQ(renamed.error, "");
    // Cole had no row before the save; his row comes only from it and also reads Rigging.
    EXPECT_EQ(daySorted(), QStringList({"20250614|Brown|Alice|1|Rigging|Y||NULL|North",
                                        "20250614|Cole|Ben|2|Rigging|Y||NULL|North"}));
    // The renamed group replaces Ropes in the list, beside the venue the save stored.
    EXPECT_EQ(combos(), QStringList({"Group|Rigging", "Venue|North"}));
}

} // namespace
