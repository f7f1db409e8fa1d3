// Names typed for a day that are stored as new entries, the rules that refuse a rename, the
// order of the main window's lists, and what its boxes offer, read from the real server.

#include "attendance/NamedLists.h"
#include "data/PgQuery.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

namespace {

// A box's text is added only if it matches no known name and no earlier box, ignoring case,
// accented capitals included. It keeps its first spelling and its order. Empty boxes are skipped.
// A text that only begins a known name ("Module 2") is still new.
TEST(NamedLists, NewNamesAreStoredOnceWithoutRegardToCase)
{
    const struct {
        QStringList known;
        QStringList boxes;
        QStringList added;
    } cases[] = {
        {{"Ropes"}, {"Ropes", "", "Knots", "", "", ""}, {"Knots"}},
        {{"Ropes"}, {"ROPES", "ropes", "", "", "", ""}, {}},
        {{}, {"Knots", "KNOTS", "knots", "First Aid", "", ""}, {"Knots", "First Aid"}},
        {{"Module 2: First Aid"}, {"Module 2: First Aid", "Module 2", "", "", "", ""}, {"Module 2"}},
        {{}, {"", "", "", "", "", ""}, {}},
        {{"Élise's room"}, {"ÉLISE'S ROOM", "élise's room", "", "", "", ""}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NamesToAdd(c.known, c.boxes), c.added);
}

// For groups, an empty old or new name is refused, as is either name being exactly "Not Present"
// or "On Leave". The check is case-sensitive: "not present" passes. Venues refuse only empty
// names.
TEST(NamedLists, RenameRefusals)
{
    const struct {
        NamedListKind kind;
        QString oldName;
        QString newName;
        bool refused;
    } cases[] = {
        {NamedListKind::Group, "Ropes", "Knots", false},
        {NamedListKind::Group, "Ropes", "", true},
        {NamedListKind::Group, "", "Knots", true},
        {NamedListKind::Group, "Not Present", "Absent", true},
        {NamedListKind::Group, "On Leave", "Away", true},
        {NamedListKind::Group, "Ropes", "Not Present", true},
        {NamedListKind::Group, "Ropes", "On Leave", true},
        {NamedListKind::Group, "Ropes", "not present", false},
        {NamedListKind::Venue, "North Hall", "", true},
        {NamedListKind::Venue, "", "North Hall", true},
        {NamedListKind::Venue, "North Hall", "On Leave", false},
        {NamedListKind::Venue, "Not Present", "South Hall", false},
    };
    for (const auto& c : cases) {
        const QString refusal = RenameRefusal(c.kind, c.oldName, c.newName);
        EXPECT_EQ(!refusal.isEmpty(), c.refused)
            << c.oldName.toStdString() << " -> " << c.newName.toStdString();
    }
}

// Letters decide first, with case and accents ignored: "adam" precedes "Bob", and "Élise" precedes
// "Emma" because l comes before m.
TEST(NamedLists, ListsSortLettersBeforeCaseAndAccentsBesideTheirLetter)
{
    EXPECT_EQ(SortedForList({"zeta", "Élise", "Emma", "adam", "Bob", "eve"}),
              QStringList({"adam", "Bob", "Élise", "Emma", "eve", "zeta"}));
}

// "First Aid" goes to 2, after the "first aid" it ties with. "Élan" goes to 1: it follows Chainsaw
// and precedes "first aid". An empty list gives 0.
TEST(NamedLists, ANewEntryJoinsTheListAfterEveryEntryThatSortsBeforeOrBesideIt)
{
    const QStringList items{"Chainsaw", "first aid", "Working at Heights"};
    const struct {
        QString text;
        int at;
    } cases[] = {
        {"Abseiling", 0}, {"Map Reading", 2}, {"First Aid", 2}, {"Élan", 1}, {"Zodiac", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListInsertPosition(items, c.text), c.at) << c.text.toStdString();
    EXPECT_EQ(ListInsertPosition({}, "Any"), 0);
}

class NamedListReadTest : public ProgramTablesTest {
protected:
    // Gives this fixture a database of its own.
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kavenor_namedlists")); }
};

// Going by the expected lists: the group entries take both Group and Subject names, keeping
// duplicates. External names appear in none of the lists. Training groups are the distinct
// non-null ones from Names, with "All" first.
TEST_F(NamedListReadTest, TheBoxesOfferTheStoredNamesSortedAndTheTrainingGroupsWithAll)
{
    connection.execute(
        R"(INSERT INTO "Combo Boxes" VALUES ('Group', 'Ropes'), ('Group', 'knots'), )"
        R"(('Group', 'Ropes'), ('Subject', 'Abseiling'), ('Venue', 'South'), ('Venue', 'North'), )"
        R"(('External', 'Course X'), ('Group', 'zzzzzzzzzzzzzzzz'))");
    connection.execute(R"(INSERT INTO "Names" ("Name", "Given Name", "Training Group") VALUES )"
                       R"(('Brown', 'Alice', 'Red'), ('Cole', 'Ben', 'Blue'), ('Dunn', 'Cy', NULL), )"
                       R"(('Eve', 'Dee', 'Red'))");
    PgQuery query(connection);
    // A name several rows carry shows as often; names beyond the run of z that bounds them do not.
    EXPECT_EQ(ReadGroupNameEntries(query), QStringList({"Abseiling", "knots", "Ropes", "Ropes"}));
    EXPECT_EQ(ReadVenueEntries(query), QStringList({"North", "South"}));
    EXPECT_EQ(ReadTrainingGroupEntries(query), QStringList({"All", "Blue", "Red"}));
    // Afterwards the query holds the four rows of Names.
    ReopenMembersAfterLists(query);
    EXPECT_EQ(query.rowCount(), 4);
}

} // namespace
