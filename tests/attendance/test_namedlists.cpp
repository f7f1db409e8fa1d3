// Names typed for a day that are stored as new entries, the rules that refuse a rename, and
// the order of the main window's lists.

#include "NamedLists.h"

#include <gtest/gtest.h>

namespace {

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

TEST(NamedLists, ListsSortLettersBeforeCaseAndAccentsBesideTheirLetter)
{
    EXPECT_EQ(SortedForList({"zeta", "Élise", "Emma", "adam", "Bob", "eve"}),
              QStringList({"adam", "Bob", "Élise", "Emma", "eve", "zeta"}));
}

} // namespace
