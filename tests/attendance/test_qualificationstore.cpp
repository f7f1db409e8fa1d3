// The qualification entry's rules without its window: member texts and the member a text stands
// for, the stored dates a picker can show and what is said otherwise, and against the real
// server the reads and the save: rows added, rewritten, removed once complete, names remembered
// once, stored dates kept.

#include "attendance/QualificationStore.h"
#include "data/PgQuery.h"
#include "data/Udf.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

// Found by the test framework next to MemberParts, in the global namespace, to print a member
// that a failed comparison names.
void PrintTo(const MemberParts& m, std::ostream* os)
{
    *os << '{' << m.memberNo.toStdString() << '|' << m.name.toStdString() << '|' << m.givenName.toStdString()
        << '}';
}

namespace {

// The range of a date picker as Qt gives it.
const QDate PickerMinimum(1752, 9, 14);
// editing() passes these bounds to ShownStoredDate, so a stored date before 14 September 1752 is
// reported as outside the dates that can be shown, not shown.
const QDate PickerMaximum(9999, 12, 31);

// The text is cut at blanks. The first word is the number, the second word without its last
// character is the surname, and the third word is the given name. Later words are ignored. "1 Van
// Der Berg, Anna" therefore gives "Va" and "Der". A lone number leaves the names empty. MemberText
// joins whole names with blanks kept, so its output is not split back into the same parts.
TEST(QualificationEntry, MemberTextsAreSplitAtBlanks)
{
    struct Case {
        const char* text;
        MemberParts parts;
    };
    const Case cases[] = {
        {"1234 Surname, Given", {"1234", "Surname", "Given"}},
        {"77 O'Neill, Sean", {"77", "O'Neill", "Sean"}},
        {"1234", {"1234", "", ""}},
        {"", {"", "", ""}},
        {"1 Van Der Berg, Anna", {"1", "Va", "Der"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MemberPartsFromText(c.text), c.parts) << c.text;
    EXPECT_EQ(MemberText({"1002", "Van Der Berg", "Anna Maria"}), "1002 Van Der Berg, Anna Maria");
}

TEST(QualificationEntry, ATextStandsForAMemberOfTheBoxOrTheEditedRowOrIsTakenApart)
{
    // Both "7" members produce the same text, "7 A, B, C", so only the current index can select
    // the second of them.
    const std::vector<MemberParts> box{
        {"1001", "Brown", "Ann"},
        {"1002", "Van Der Berg", "Anna Maria"},
        {"7", "A, B", "C"}, // two members under one text
        {"7", "A", "B, C"},
    };
    const MemberParts row{"2001", "De La Cruz", "Maria Jose"};
    const struct {
        const char* what;
        QString text;
        // current is the index of the box item that is chosen, and -1 when the text was typed.
        int current;
        // rowMember is the member of the row being edited, and empty when nothing is edited.
        std::optional<MemberParts> rowMember;
        MemberParts member;
    } cases[] = {
        {"chosen from the box", "1001 Brown, Ann", 0, {}, {"1001", "Brown", "Ann"}},
        {"a member of the box with blanks, typed",
         "1002 Van Der Berg, Anna Maria",
         -1,
         {},
         {"1002", "Van Der Berg", "Anna Maria"}},
        {"the chosen one of two members under one text", "7 A, B, C", 3, {}, {"7", "A", "B, C"}},
        {"typed: the first of them", "7 A, B, C", -1, {}, {"7", "A, B", "C"}},
        {"the chosen item no longer matches the text", "7 A, B, C", 0, {}, {"7", "A, B", "C"}},
        {"the edited row's member, no longer in the box", "2001 De La Cruz, Maria Jose", -1, row, row},
        {"the same text without a row being edited",
         "2001 De La Cruz, Maria Jose",
         -1,
         {},
         {"2001", "D", "La"}},
        {"typed over the edited row's member", "1234 Surname, Given", -1, row, {"1234", "Surname", "Given"}},
    };
    // The box item at current wins only while its text still matches. Otherwise the first box
    // member with that text wins, then the edited row's member if its text matches. Otherwise the
    // text is taken apart, so "2001 De La Cruz, Maria Jose" without a row becomes {"2001", "D",
    // "La"}.
    for (const auto& c : cases)
        EXPECT_EQ(ChosenMember(c.text, box, c.current, c.rowMember), c.member) << c.what;
}

TEST(QualificationEntry, StoredDatesThePickerCannotShowAreSaidWhy)
{
    // This sentence ends every message. It tells the operator that the picker's date is not the
    // stored one.
    const QString unchanged = "\nThe date shown is unchanged.";
    const struct {
        QString stored;
        QDate minimum;
        QDate maximum;
        QDate shown; // invalid: not shown
        QString message;
    } cases[] = {
        // The eight stored digits are read as year, month, day whatever the system's date order.
        {"20240131", PickerMinimum, PickerMaximum, QDate(2024, 1, 31), {}},
        {"20241301",
         PickerMinimum,
         PickerMaximum,
         {},
         "The stored date 01/13/2024 is not a valid date." + unchanged},
        {"", PickerMinimum, PickerMaximum, {}, "No date is stored for this entry." + unchanged},
        {"00010101",
         PickerMinimum,
         PickerMaximum,
         {},
         "The stored date 01/01/0001 is outside the dates that can be shown (14/09/1752 to 31/12/9999)." +
             unchanged},
        {"soon",
         PickerMinimum,
         PickerMaximum,
         {},
         "The stored date \"soon\" is not a valid date." + unchanged},
        {"20240131",
         QDate(2000, 1, 1),
         QDate(2000, 12, 31),
         {},
         "The stored date 31/01/2024 is outside the dates that can be shown (01/01/2000 to 31/12/2000)." +
             unchanged},
    };
    for (const auto& c : cases) {
        const std::optional<QDate> shown = ShownStoredDate(c.stored, c.minimum, c.maximum);
        // value_or(QDate()) turns "not shown" into the invalid date, which matches the cases'
        // invalid expectation.
        EXPECT_EQ(shown.value_or(QDate()), c.shown) << c.stored.toStdString();
        // A message is asked for only when the date is not shown. The digits of an invalid date
        // are printed day first as they stand: 20241301 becomes 01/13/2024, and the range uses the
        // same dd/MM/yyyy order.
        if (!shown) {
            EXPECT_EQ(UnshownDateMessage(c.stored, c.minimum, c.maximum), c.message)
                << c.stored.toStdString();
        }
    }
}

class QualificationStoreTest : public QualificationTablesTest {
protected:
    // This runs once for the whole suite, so every test here shares the database named here.
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kv_qualificationstore")); }
    // tbQualifications standing on the member's row, as the list leaves it for the entry.
    void standOn(const QString& name, const QString& given)
    {
        // The key range from given to given selects exactly that member's rows. The ASSERT returns
        // only from this helper, not from the calling test.
        OpenKeyRangeQuery(tbQualifications, "Qualifications", "Name", name, "Given Name", given, given);
        ASSERT_EQ(tbQualifications.rowCount(), 1) << name.toStdString();
    }
    // These are the values of a new entry for member 1001 on 9 March 2024, which the save stores
    // as '20240309'. Each test sets any marks it needs.
    QualificationEntryValues adding(const QString& qualification)
    {
        QualificationEntryValues v;
        v.mode = QualificationEntryMode::Add;
        v.memberText = "1001 Brown, Ann";
        v.member = {"1001", "Brown", "Ann"};
        v.qualification = qualification;
        v.date = QDate(2024, 3, 9);
        return v;
    }
    // The edited row's values as the entry shows them.
    QualificationEntryValues editing()
    {
        // This reads the row tbQualifications is standing on, so standOn must come first.
        const StoredQualification row = CurrentQualification(tbQualifications);
        QualificationEntryValues v;
        v.mode = QualificationEntryMode::Edit;
        v.memberText = MemberText(row.member);
        v.member = row.member;
        v.qualification = row.qualification;
        // A stored date outside the picker leaves the picker at the fallback of 1 June 2020, and
        // storedDateUnshown tells the save that this date was never the stored one.
        const std::optional<QDate> shown = ShownStoredDate(row.dateAssessed, PickerMinimum, PickerMaximum);
        v.date = shown.value_or(QDate(2020, 6, 1));
        v.storedDateUnshown = !shown;
        v.competent = row.competent;
        v.certificateReceived = row.certificateReceived;
        v.confirmedInRms = row.confirmedInRms;
        return v;
    }
    // All three marks together make the save drop a new entry and remove an edited row instead of
    // writing it.
    QualificationEntryValues complete(QualificationEntryValues v)
    {
        v.competent = v.certificateReceived = v.confirmedInRms = true;
        return v;
    }
    QualificationSaveOutcome save(const QualificationEntryValues& values)
    {
        // tbComboBoxes is the query through which a new qualification name is remembered.
        return SaveQualificationEntry(tbQualifications, tbComboBoxes, values);
    }

    PgQuery tbQualifications{connection};
    PgQuery tbComboBoxes{connection};
};

TEST_F(QualificationStoreTest, TheMemberBoxAndTheQualificationNamesAreReadInTheListsOrder)
{
    PgQuery query(connection);
    const std::vector<MemberParts> members = ReadEntryMembers(query);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(MemberText(members[0]), "1001 Brown, Ann");
    EXPECT_EQ(MemberText(members[1]), "1003 O'Neill, Sean");
    // The expected order goes by surname (Brown, O'Neill, Van Der Berg), not by member number.
    EXPECT_EQ(members[2], (MemberParts{"1002", "Van Der Berg", "Anna Maria"}));
    // Sorted whatever their case; other types of name are not offered.
    EXPECT_EQ(ReadQualificationNames(query), QStringList({"Chainsaw", "first aid", "Working at Heights"}));
}

TEST_F(QualificationStoreTest, AddingWritesTheRowAndRemembersTheNameOnce)
{
    QualificationEntryValues values = adding("Map Reading");
    values.competent = true;
    values.confirmedInRms = true;
    QualificationSaveOutcome outcome = save(values);
    EXPECT_EQ(outcome.saved, QualificationSaved::Written);
    EXPECT_TRUE(outcome.nameRemembered);
    // The marks are stored as 'Y' or 'N', the date as eight digits, and the columns the entry has
    // no value for stay NULL.
    EXPECT_EQ(count("Qualifications",
                    "\"Date Assessed\" = '20240309' AND \"Member No\" = '1001' AND \"Name\" = 'Brown' AND "
                    "\"Given Name\" = 'Ann' AND \"Qualification\" = 'Map Reading' AND \"Competent\" = 'Y' "
                    "AND \"Certificate Received\" = 'N' AND \"Confirmed in RMS\" = 'Y' AND \"Assessor\" IS "
                    "NULL AND \"Notes\" IS NULL AND \"Attended\" IS NULL"),
              1);
    // A new name is remembered as a "Combo Boxes" row of Type 'External'.
    EXPECT_EQ(count("Combo Boxes", "\"Type\" = 'External' AND \"Data\" = 'Map Reading'"), 1);

    // A second Save writes a second row and remembers nothing more.
    outcome = save(values);
    EXPECT_EQ(outcome.saved, QualificationSaved::Written);
    EXPECT_FALSE(outcome.nameRemembered);
    EXPECT_EQ(count("Qualifications", "\"Qualification\" = 'Map Reading'"), 2);
    EXPECT_EQ(count("Combo Boxes", "\"Data\" = 'Map Reading'"), 1);

    // A name already known is not remembered again either.
    outcome = save(adding("Chainsaw"));
    EXPECT_FALSE(outcome.nameRemembered);
    EXPECT_EQ(count("Combo Boxes", "\"Data\" = 'Chainsaw'"), 1);
}

TEST_F(QualificationStoreTest, ANameWithAnApostropheIsStoredAndLookedUpExactly)
{
    // The name mixes an apostrophe, double quotes, a comma and parentheses. The second save must
    // find the remembered name by exact text and not add it again.
    QualificationEntryValues values = adding("Driver's Licence \"B\", (manual)");
    values.memberText = "1003 O'Neill, Sean";
    values.member = {"1003", "O'Neill", "Sean"};
    EXPECT_TRUE(save(values).nameRemembered);
    EXPECT_FALSE(save(values).nameRemembered);
    // The apostrophes are doubled only inside this SQL literal. The stored values keep single
    // ones.
    EXPECT_EQ(count("Qualifications", "\"Name\" = 'O''Neill' AND \"Qualification\" = "
                                      "'Driver''s Licence \"B\", (manual)'"),
              2);
    EXPECT_EQ(count("Combo Boxes", "\"Data\" = 'Driver''s Licence \"B\", (manual)'"), 1);
}

TEST_F(QualificationStoreTest, WithoutAMemberOrAQualificationNothingIsWritten)
{
    // The member parts are still filled in; an empty memberText alone makes the entry incomplete.
    // Because the entry is also complete, this shows Incomplete is reported even where all three
    // marks would otherwise drop it.
    QualificationEntryValues noMember = complete(adding("Chainsaw"));
    noMember.memberText.clear();
    const QualificationEntryValues noQualification = adding("");
    for (const QualificationEntryValues& values : {noMember, noQualification}) {
        const QualificationSaveOutcome outcome = save(values);
        EXPECT_EQ(outcome.saved, QualificationSaved::Incomplete);
        EXPECT_FALSE(outcome.nameRemembered);
    }
    EXPECT_EQ(count("Qualifications"), 0);
    // "Chainsaw" is already known, so a count of 1 shows that the incomplete save did not remember
    // it again.
    EXPECT_EQ(count("Combo Boxes", "\"Data\" = 'Chainsaw'"), 1);
}

TEST_F(QualificationStoreTest, AnEntryWithAllThreeMarksIsRemovedNotWritten)
{
    seedQualifications();
    QualificationSaveOutcome outcome = save(complete(adding("Abseiling")));
    // A new entry with all three marks is neither written nor remembered, and is reported as
    // Dropped rather than Removed.
    EXPECT_EQ(outcome.saved, QualificationSaved::Dropped);
    EXPECT_FALSE(outcome.nameRemembered);
    EXPECT_EQ(count("Qualifications", "\"Qualification\" = 'Abseiling'"), 0);
    EXPECT_EQ(count("Combo Boxes", "\"Data\" = 'Abseiling'"), 0);
    // The query is back in Browse, not left inserting, so it can be used straight away.
    EXPECT_EQ(tbQualifications.state(), PgQuery::State::Browse);

    standOn("Brown", "Ann");
    outcome = save(complete(editing()));
    EXPECT_EQ(outcome.saved, QualificationSaved::Removed);
    EXPECT_EQ(count("Qualifications", "\"Name\" = 'Brown'"), 0);
    // The edited Brown row is deleted and the other four seeded rows stay.
    EXPECT_EQ(count("Qualifications"), 4);
}

TEST_F(QualificationStoreTest, EditingRewritesTheSameRowAndKeepsNotesAndAttended)
{
    seedQualifications();
    standOn("Brown", "Ann");
    QualificationEntryValues values = editing();
    values.competent = true;
    EXPECT_EQ(save(values).saved, QualificationSaved::Written);
    values.qualification = "First Aid Level 2";
    // The second save rewrites the row the query still stands on, even after the qualification
    // that identified it has changed.
    EXPECT_EQ(save(values).saved, QualificationSaved::Written);
    EXPECT_EQ(count("Qualifications", "\"Name\" = 'Brown'"), 1);
    EXPECT_EQ(count("Qualifications", "\"Name\" = 'Brown' AND \"Competent\" = 'Y' AND \"Qualification\" = "
                                      "'First Aid Level 2' AND \"Notes\" = 'note 1' AND \"Attended\" = 'Y'"),
              1);
    // Notes and Attended are not part of the entry's values, yet they keep 'note 1' and 'Y'. The
    // total stays at the five seeded rows.
    EXPECT_EQ(count("Qualifications"), 5);
}

// A stored date the picker did not show is saved as it is stored, unless the operator has chosen
// a date; a date the picker did show is saved from the picker as always.
TEST_F(QualificationStoreTest, SaveKeepsAStoredDateThePickerDidNotShowUnlessTheOperatorChoseOne)
{
    // Each row holds one kind of date the picker cannot show (too early, invalid, empty, NULL, not
    // digits). Two rows are for a date the operator chooses, and the last is a valid date as a
    // control.
    connection.execute("INSERT INTO \"Qualifications\" (\"Name\",\"Given Name\",\"Member No\","
                       "\"Qualification\",\"Date Assessed\",\"Competent\",\"Certificate Received\") VALUES "
                       "('Early','Kept','1','Radio','00010101','N','N'),"
                       "('Invalid','Kept','2','Radio','20241301','N','N'),"
                       "('Empty','Kept','3','Radio','','N','N'),"
                       "('Null','Kept','4','Radio',NULL,'N','N'),"
                       "('Text','Kept','5','Radio','soon','N','N'),"
                       "('Early','Chosen','6','Radio','00010101','N','N'),"
                       "('Null','Chosen','7','Radio',NULL,'N','N'),"
                       "('Valid','Kept','8','Radio','20240131','N','N')");
    struct Case {
        const char* name;
        const char* given;
        QDate chosen;      // invalid: the operator leaves the picker alone
        const char* saved; // nullptr: null
    };
    const Case cases[] = {
        {"Early", "Kept", QDate(), "00010101"},
        {"Invalid", "Kept", QDate(), "20241301"},
        {"Empty", "Kept", QDate(), ""},
        {"Null", "Kept", QDate(), nullptr},
        {"Text", "Kept", QDate(), "soon"},
        {"Early", "Chosen", QDate(2023, 5, 6), "20230506"},
        {"Null", "Chosen", QDate(2022, 2, 3), "20220203"},
        {"Valid", "Kept", QDate(), "20240131"},
    };
    for (const Case& c : cases) {
        const QString what = QStringLiteral("%1 %2").arg(c.name, c.given);
        standOn(c.name, c.given);
        QualificationEntryValues values = editing();
        // The case sets dateChosen along with the date. storedDateUnshown from editing() stays
        // true, and the expected results show the chosen date still wins.
        if (c.chosen.isValid()) {
            values.date = c.chosen;
            values.dateChosen = true;
        }
        // Competent is set so the match below can tell the rewritten row from the untouched one.
        values.competent = true;
        save(values);
        // A second Save saves the same.
        save(values);

        const QString match =
            QStringLiteral("\"Name\" = '%1' AND \"Given Name\" = '%2' AND \"Competent\" = 'Y' AND ")
                .arg(c.name, c.given);
        const QString date = c.saved ? QStringLiteral("\"Date Assessed\" = '%1'").arg(c.saved)
                                     : QStringLiteral("\"Date Assessed\" IS NULL");
        // Each member must keep exactly one row, carrying the kept or chosen date, with NULL
        // staying NULL and empty staying empty.
        EXPECT_EQ(count("Qualifications", match + date), 1) << what.toStdString();
    }
    // Eight rows after all cases means no save added or removed a row.
    EXPECT_EQ(count("Qualifications"), 8);
}

TEST_F(QualificationStoreTest, AFailedSaveLeavesTheQueriesBrowsingAndWritesNothing)
{
    // `Qualification` takes 100 characters.
    EXPECT_THROW(save(adding(QString(101, 'q'))), PgError);
    // Even after the error, the query is back in Browse.
    EXPECT_EQ(tbQualifications.state(), PgQuery::State::Browse);
    EXPECT_EQ(count("Qualifications"), 0);
    // The 'External' names stay at three, so the new name was not remembered either.
    EXPECT_EQ(count("Combo Boxes", "\"Type\" = 'External'"), 3);
}

} // namespace
