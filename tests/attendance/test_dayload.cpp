// A stored day brought to the screen: what each panel shows (role marks, ticks by mode, the
// venue, the non-scheduled mark), who stands in the not-present list, and whom a training
// group selects there; and the reads against the real server.

#include "attendance/DayLoad.h"
#include "data/SqlText.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

namespace {

// The panels' entries as "text" or "text [x]" for a ticked one, panel by panel.
std::vector<QStringList> Shown(const LoadedDay& day)
{
    // One QStringList per panel, in the order of day.entries, so an empty panel still shows as an
    // empty list and the number of panels is checked as well.
    std::vector<QStringList> panels;
    for (const std::vector<ListEntry>& entries : day.entries) {
        QStringList texts;
        for (const ListEntry& e : entries)
            texts << (e.ticked ? e.text + " [x]" : e.text);
        panels.push_back(texts);
    }
    return panels;
}

// Only the display texts, dropping ticks and the separate name fields, for comparing
// NotPresentEntries results.
QStringList Texts(const std::vector<ListEntry>& entries)
{
    QStringList texts;
    for (const ListEntry& e : entries)
        texts << e.text;
    return texts;
}

// Builds a stored row in StoredDayRow's field order (group, venue, name, given name, role,
// competent, non-scheduled); competent defaults to Y and the other optional fields to empty.
StoredDayRow Row(const QString& name, const QString& given, const QString& group, const QString& venue = {},
                 const QString& role = {}, const QString& competent = "Y", const QString& nonScheduled = {})
{
    return {group, venue, name, given, role, competent, nonScheduled};
}

// Covers each role form: T and (T) both show as (T), () shows nothing and TA shows (TA); Cole's
// competent N is the only group row left unticked, and each absence group gets a panel of its own.
const std::vector<StoredDayRow> StoredDay{
    Row("Brown", "Alice", "Ropes", "North", "T", "Y"), Row("Cole", "Ben", "Knots", "West", "(T)", "N"),
    Row("Adams", "Kim", "Ropes", "South", "()", "Y"),  Row("Dunn", "Cy", "First Aid", "East", "TA", "Y"),
    Row("Eve", "Dee", "Not Present", "", "", ""),      Row("Fox", "Al", "On Leave", "", "", ""),
};

TEST(DayLoad, EachRowBecomesAnEntryOfItsPanelWithItsMarkAndTicksOnlyInSupervisorMode)
{
    // Both modes load the same rows; only the ticks differ, and absence rows with an empty
    // competence are ticked in neither.
    const struct {
        ProgramMode mode;
        std::vector<QStringList> panels;
    } cases[] = {
        {ProgramMode::User,
         {{"Brown, Alice (T)", "Adams, Kim"},
          {"Cole, Ben (T)"},
          {"Dunn, Cy (TA)"},
          {"Eve, Dee"},
          {"Fox, Al"},
          {}}},
        {ProgramMode::Supervisor,
         {{"Brown, Alice (T) [x]", "Adams, Kim [x]"},
          {"Cole, Ben (T)"},
          {"Dunn, Cy (TA) [x]"},
          {"Eve, Dee"},
          {"Fox, Al"},
          {}}},
    };
    for (const auto& c : cases) {
        const LoadedDay day = LoadDay(StoredDay, c.mode);
        // The mode's text labels a failing case.
        EXPECT_EQ(Shown(day), c.panels) << ModeText(c.mode).toStdString();
        // Panels follow the order in which each group first appears, rows of one group sharing a
        // panel; the unused last panel keeps an empty name.
        const std::array<QString, PanelCount> names{"Ropes",       "Knots",    "First Aid",
                                                    "Not Present", "On Leave", ""};
        EXPECT_EQ(day.placement.panelNames, names);
        // The venue of the panel's last row.
        EXPECT_EQ(day.placement.panelVenues[0], QString("South"));
        // Entries keep surname and given name apart from the display text "Adams, Kim".
        EXPECT_EQ(day.entries[0][1].name, "Adams");
        EXPECT_EQ(day.entries[0][1].givenName, "Kim");
        // No row here carries a non-scheduled mark.
        EXPECT_FALSE(day.nonScheduled);
    }
}

TEST(DayLoad, TheFirstRowAloneSaysWhetherTheDayIsNonScheduled)
{
    const struct {
        const char* what;
        std::vector<StoredDayRow> rows;
        // Only an exact Y in the first row's non-scheduled field counts: an empty day and a
        // lowercase y give false, and a mark on a later row is ignored.
        bool nonScheduled;
    } cases[] = {
        {"empty day", {}, false},
        {"first row marked", {Row("A", "B", "G", "", "", "Y", "Y"), Row("C", "D", "G")}, true},
        {"only a later row marked", {Row("A", "B", "G"), Row("C", "D", "G", "", "", "Y", "Y")}, false},
        {"marked other than Y", {Row("A", "B", "G", "", "", "Y", "y")}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadDay(c.rows, ProgramMode::User).nonScheduled, c.nonScheduled) << c.what;
}

TEST(DayLoad, AMemberIsPlacedOnlyByAnEntryOfThatMember)
{
    // Each case lists the members, the entries already placed in panels, and the texts expected in
    // the not-present list.
    const struct {
        const char* what;
        std::vector<MemberName> members;
        std::vector<MemberName> placed;
        QStringList notPresent;
    } cases[] = {
        {"a given name that begins another's places nobody else",
         {{"Lee", "Ann"}, {"Lee", "Anna"}, {"Lee", "Ann Marie"}},
         {{"Lee", "Anna"}},
         {"Lee, Ann", "Lee, Ann Marie"}},
        {"the day's rows keep given names trimmed, `Names` as typed",
         {{"Lee", "Ann "}, {"Zoe", " Anne"}, {"Cole", "Ben"}},
         {{"Lee", "Ann"}, {"Zoe", "Anne"}},
         {"Cole, Ben"}},
        {"the text is built untrimmed, in the members' order",
         {{"Zoe", " Anne"}, {"Smith, Jr", "John"}, {"Nguyen", "Ann (Annie)"}},
         {},
         {"Zoe,  Anne", "Smith, Jr, John", "Nguyen, Ann (Annie)"}},
        {"a role mark does not matter: the names do", {{"Brown", "Alice"}}, {{"Brown", "Alice"}}, {}},
        {"the same name in another family is not placed",
         {{"Brown", "Alice"}},
         {{"Browne", "Alice"}},
         {"Brown, Alice"}},
    };
    // A member is left out only when a placed entry has the same surname and the same given name,
    // the member's given name compared trimmed; nothing matches by prefix, and each text is the
    // surname, a comma and a space, then the given name exactly as stored.
    for (const auto& c : cases)
        EXPECT_EQ(Texts(NotPresentEntries(c.members, c.placed)), c.notPresent) << c.what;
}

TEST(DayLoad, ATrainingGroupSelectsExactlyItsMembers)
{
    // Rows are surname, given name, member number, an empty on-leave field and training group; Eve
    // has no group at all, Fox an empty one, and Lee's given name carries a trailing space.
    const MemberDirectory members({
        {"Brown", "Alice", "1", {}, QString("Red")},
        {"Cole", "Ben", "2", {}, QString("Blue")},
        {"Dunn", "Cy", "3", {}, QString("Red")},
        {"Eve", "Dee", "4", {}, {}},
        {"Fox", "Al", "5", {}, QString("")},
        {"Gray", "Jo", "6", {}, QString("All")},
        {"Lee", "Ann ", "7", {}, QString("Red")},
    });
    // One flag per entry comes back in this order; Stray has no directory row, and Lee's entry
    // lacks the trailing space, so it finds no row either.
    const std::vector<MemberName> entries{{"Brown", "Alice"}, {"Cole", "Ben"}, {"Dunn", "Cy"},
                                          {"Eve", "Dee"},     {"Fox", "Al"},   {"Gray", "Jo"},
                                          {"Stray", "Sam"},   {"Lee", "Ann"}};
    const struct {
        QString wanted;
        std::vector<bool> selected;
    } cases[] = {
        {"Red", {true, false, true, false, false, false, false, false}},
        // "All" selects only a member whose training group is that text.
        {"All", {false, false, false, false, false, true, false, false}},
        // No group, an empty group and no `Names` row (or only one whose given name differs) alike.
        {"", {false, false, false, true, true, false, true, true}},
        {"Blue", {false, true, false, false, false, false, false, false}},
        {"Blu", {false, false, false, false, false, false, false, false}},
        {"red", {false, false, false, false, false, false, false, false}},
    };
    // Groups are compared whole and with case, so the prefix Blu and the lowercase red select
    // nobody.
    for (const auto& c : cases)
        EXPECT_EQ(TrainingGroupSelection(entries, members, c.wanted), c.selected) << c.wanted.toStdString();
}

// createDatabase runs once for the whole suite, so all its tests share the one named database.
class DayReadTest : public ProgramTablesTest {
protected:
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kavenor_dayload")); }
};

TEST_F(DayReadTest, TheDaysRowsAndEveryMemberAreReadAndTheQueriesStayOnThem)
{
    // Rows under two day keys; only the two of the requested day must come back, one fully filled
    // and one with every optional column NULL.
    connection.execute(R"(INSERT INTO "Attendance" ("Date", "Name", "Given Name", "Group", "Venue", "Role", )"
                       R"("Competent", "Non Scheduled") VALUES )"
                       R"(('20250614', 'Brown', 'Alice', 'Ropes', 'North', 'T', 'Y', 'Y'), )"
                       R"(('20250615', 'Cole', 'Ben', 'Knots', NULL, NULL, NULL, NULL), )"
                       R"(('20250614', 'Dunn', 'Cy', 'Ropes', NULL, NULL, NULL, NULL))");
    // Inserted out of sorted order, so the expected list shows that the read sorts them.
    connection.execute(
        R"(INSERT INTO "Names" ("Name", "Given Name") VALUES ('Zoe', 'Ann'), ('Élise', 'Marie'), )"
        R"(('Adams', 'Bo'), ('zzzzzzzzzzzzzzzzzzzzzzz', 'Beyond'))");
    // One query object serves both reads; after each, the rows and update table it was left with
    // are checked.
    PgQuery query(connection);

    const std::vector<StoredDayRow> rows = ReadDayRows(query, "20250614");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(QStringList({rows[0].group, rows[0].venue, rows[0].name, rows[0].givenName, rows[0].role,
                           rows[0].competent, rows[0].nonScheduled}),
              QStringList({"Ropes", "North", "Brown", "Alice", "T", "Y", "Y"}));
    // Nulls read as empty texts.
    EXPECT_EQ(
        QStringList({rows[1].name, rows[1].venue, rows[1].role, rows[1].competent, rows[1].nonScheduled}),
        QStringList({"Dunn", "", "", "", ""}));
    // The query still holds the day's result and names Attendance as its update table.
    EXPECT_EQ(query.rowCount(), 2);
    EXPECT_EQ(query.updateTable(), "Attendance");

    // Names beyond the run of z that bounds them are not members; accents sort with their letter.
    QStringList names;
    for (const MemberName& m : ReadMemberNames(query))
        names << m.name + ", " + m.givenName;
    EXPECT_EQ(names, QStringList({"Adams, Bo", "Élise, Marie", "Zoe, Ann"}));
    // Reading members moves the query's update table to Names.
    EXPECT_EQ(query.updateTable(), "Names");
}

} // namespace
