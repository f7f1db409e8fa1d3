// Saving a training day from the main window: what the screen holds reaches the day's rows and
// comes back after the save, names that hold commas, brackets, quotes and blanks, the refusal of
// a panel without a group name, and a failed save that keeps the screen as it was. Every case of
// the rows a save writes, and the save as one unit, are in tests/attendance/test_daystore.cpp.

#include "app/Main.h"
#include "attendance/DayStore.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/StoredDay.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class SaveDayTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        // Each case gets the database under this name, and it is opened before the window, the
        // order every case here keeps.
        openDatabase(QStringLiteral("kavenor_save"));
        openWindow();
    }

    // A row of the day as another session stored it.
    void stored(const QString& name, const QString& given, const QString& group)
    {
        insert("Attendance", {"Date", "Name", "Given Name", "Group", "Competent"},
               {DayText, name, given, group, IsAbsenceGroup(group) ? PgValue() : PgValue("Y")});
    }
    // Moves members from the not-present list into a panel and names it.
    void place(int panel, const QStringList& members, const QString& group, const QString& venue = {})
    {
        // Clearing first keeps members picked by an earlier place call from being moved a second
        // time.
        window->lbNotPresent->clearSelection();
        for (const QString& m : members) {
            QListWidgetItem* item = Find(window->lbNotPresent, m);
            // ASSERT_NE in a void helper returns only from place, not from the case; the streamed
            // name tells which member was missing.
            ASSERT_NE(item, nullptr) << m.toStdString();
            item->setSelected(true);
        }
        // One handler serves all six add buttons and is told which one by its argument: panel 3
        // passes adds[2], which is xpButton4.
        QPushButton* adds[] = {window->xpButton2, window->xpButton3, window->xpButton4,
                               window->xpButton5, window->xpButton6, window->xpButton7};
        window->xpButton2Click(adds[panel - 1]);
        // GroupBoxes and VenueBoxes are indexed from 1 to 6 by panel, as panelNames reads them.
        window->GroupBoxes[panel]->setEditText(group);
        window->VenueBoxes[panel]->setEditText(venue);
    }
    QStringList day()
    {
        // ctid is the row's physical place in the table, so the list follows the order in which
        // the rows were stored. The expected lists below rely on that order: panels first, then
        // the members nobody placed.
        return Rows(admin, "SELECT " + AttendanceColumns + R"( FROM "Attendance" ORDER BY ctid)");
    }
    // Used where the order in which rows were written is not what a case checks.
    QStringList daySorted() { return AttendanceByMember(admin); }
    QStringList combos() { return NamedListRows(admin); }
    QStringList panelNames()
    {
        QStringList names;
        for (int p = 1; p <= 6; ++p)
            names << window->GroupBoxes[p]->currentText();
        return names;
    }
};

TEST_F(SaveDayTest, ThreeGroupsAbsentAndOnLeaveAreStoredAndComeBackInFivePanels)
{
    member("Adams", "Kim", "101");
    member("Brown", "Alice", "102");
    member("Cole", "Ben", "103");
    member("Dunn", "Cy", "104");
    member("Eve", "Dee", "105", {}, "N"); // any text at all marks leave
    member("Fox", "Al", "106");
    member("Gray", "Jo", "107", {}, "Y");
    // With no member number, Hunt's rows carry NULL in the fourth field.
    member("Hunt", "Max", {});
    start();
    place(1, {"Adams, Kim", "Brown, Alice"}, "Ropes", "North");
    place(2, {"Cole, Ben", "Hunt, Max"}, "Knots", "West");
    place(3, {"Dunn, Cy"}, "First Aid");
    window->xpButton1Click();

    EXPECT_TRUE(op.messages.isEmpty());
    // The save turns the busy state on once and off once.
    EXPECT_EQ(op.busyCalls, QList<bool>({true, false}));
    // Fields are date, name, given name, number, group, Competent, role letters, non-scheduled
    // mark and venue. Eve and Gray, whose fifth member argument is set, become On Leave; Fox,
    // without one, becomes Not Present; all three get a null Competent.
    EXPECT_EQ(day(), QStringList({
                         "20250614|Adams|Kim|101|Ropes|Y||NULL|North",
                         "20250614|Brown|Alice|102|Ropes|Y||NULL|North",
                         "20250614|Cole|Ben|103|Knots|Y||NULL|West",
                         "20250614|Hunt|Max|NULL|Knots|Y||NULL|West",
                         "20250614|Dunn|Cy|104|First Aid|Y||NULL|",
                         "20250614|Eve|Dee|105|On Leave|NULL||NULL|",
                         "20250614|Fox|Al|106|Not Present|NULL||NULL|",
                         "20250614|Gray|Jo|107|On Leave|NULL||NULL|",
                     }));
    // Only the typed group and venue names are stored, not On Leave or Not Present, and the list
    // is sorted by type and then by name.
    EXPECT_EQ(combos(),
              QStringList({"Group|First Aid", "Group|Knots", "Group|Ropes", "Venue|North", "Venue|West"}));

    // The save reloaded the day.
    EXPECT_EQ(panelNames(), QStringList({"Ropes", "Knots", "First Aid", "On Leave", "Not Present", ""}));
    // On reload, the two absence groups took the free panels 4 and 5.
    EXPECT_EQ(Texts(window->lb4), QStringList({"Eve, Dee", "Gray, Jo"}));
    EXPECT_EQ(Texts(window->lb5), QStringList({"Fox, Al"}));
    EXPECT_TRUE(Texts(window->lbNotPresent).isEmpty());
    // 5 counts the members of the three named groups (2 + 2 + 1); Absent is Fox; On Leave is Eve
    // and Gray.
    EXPECT_EQ(window->laAttendance->text(), "Attendance: 5");
    EXPECT_EQ(window->laAbsent->text(), "Absent: 1");
    EXPECT_EQ(window->laOnLeave->text(), "On Leave: 2");

    // Saving the reloaded day again writes the absent as group rows of their panels,
    // not competent, since their earlier rows were not.
    window->xpButton1Click();
    const QStringList again = day();
    EXPECT_TRUE(again.contains("20250614|Eve|Dee|105|On Leave|N||NULL|"));
    EXPECT_TRUE(again.contains("20250614|Fox|Al|106|Not Present|N||NULL|"));
    // Eight rows again, so the second save replaced the day rather than adding to it.
    EXPECT_EQ(again.size(), 8);
}

// The texts of every box reach the save, also of a panel without members.
TEST_F(SaveDayTest, ANameTypedIntoAPanelWithoutMembersIsStoredAsAKnownName)
{
    member("Brown", "Alice", "1");
    start();
    place(1, {"Brown, Alice"}, "Ropes");
    // Panel 4 has no members, yet its typed group name reaches the stored names, while no
    // Attendance row is written for it.
    window->cbGroup4->setEditText("Typed Only");
    window->cbVenue6->setEditText("Typed Hall");
    window->xpButton1Click();
    EXPECT_TRUE(op.messages.isEmpty());
    EXPECT_EQ(combos(), QStringList({"Group|Ropes", "Group|Typed Only", "Venue|Typed Hall"}));
    EXPECT_EQ(day(), QStringList({"20250614|Brown|Alice|1|Ropes|Y||NULL|"}));
}

TEST_F(SaveDayTest, SixGroupsAndTheAbsentSavedReloadedAndSavedAgainGiveTheSameRows)
{
    const QStringList groups{"A", "B", "C", "D", "E", "F"};
    for (int i = 0; i < 6; ++i)
        member("Member" + groups[i], "G", QString::number(i));
    member("Absent", "One", "10");
    member("Absent", "Two", "11");
    member("Away", "One", "12", {}, "Y");
    start();
    // Panel i + 1 gets group A to F and venue "Hall A" to "Hall F", so every panel is taken.
    for (int i = 0; i < 6; ++i)
        place(i + 1, {"Member" + groups[i] + ", G"}, groups[i], "Hall " + groups[i]);
    window->xpButton1Click();
    const QStringList first = daySorted();
    // Six placed members plus three not placed.
    ASSERT_EQ(first.size(), 9);
    EXPECT_TRUE(first.contains("20250614|Absent|Two|11|Not Present|NULL||NULL|"));
    EXPECT_TRUE(first.contains("20250614|Away|One|12|On Leave|NULL||NULL|"));

    // With all six panels holding groups, the absent return to the not-present list rather than to
    // a panel.
    EXPECT_EQ(panelNames(), groups);
    EXPECT_EQ(Texts(window->lbNotPresent), QStringList({"Absent, One", "Absent, Two", "Away, One"}));
    window->xpButton1Click();
    // Written from the not-present list, the absent keep their null Competent, unlike the panel
    // rows of the first case, so both saves match.
    EXPECT_EQ(daySorted(), first);
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(SaveDayTest, InSupervisorModeTheTicksDecide)
{
    member("Brown", "Alice", "1");
    member("Cole", "Ben", "2");
    start();
    place(1, {"Brown, Alice", "Cole, Ben"}, "Ropes");
    window->xpButton1Click(); // user mode: both competent
    // After this, each member's check state sets Competent in place of the user-mode Y.
    window->xpButton8Click();
    Find(window->lb1, "Cole, Ben")->setCheckState(Qt::Unchecked);
    Find(window->lb1, "Brown, Alice")->setCheckState(Qt::Checked);
    window->xpButton1Click();
    EXPECT_EQ(day(),
              QStringList({"20250614|Brown|Alice|1|Ropes|Y||NULL|", "20250614|Cole|Ben|2|Ropes|N||NULL|"}));
    // The reload keeps the tick that was saved.
    EXPECT_EQ(Find(window->lb1, "Brown, Alice")->checkState(), Qt::Checked);
    Find(window->lb1, "Cole, Ben")->setCheckState(Qt::Checked);
    window->xpButton1Click();
    EXPECT_EQ(day(),
              QStringList({"20250614|Brown|Alice|1|Ropes|Y||NULL|", "20250614|Cole|Ben|2|Ropes|Y||NULL|"}));
}

TEST_F(SaveDayTest, ANonScheduledDayStoresOnlyItsGroupsAndComesBackTicked)
{
    member("Brown", "Alice", "1");
    member("Cole", "Ben", "2");
    start();
    place(1, {"Brown, Alice"}, "Ropes", "North");
    // Ticked, the save writes only the placed members: Y in the eighth field, and no row at all
    // for Cole.
    window->ckNonScheduledTraining->setChecked(true);
    window->xpButton1Click();
    EXPECT_EQ(day(), QStringList({"20250614|Brown|Alice|1|Ropes|Y||Y|North"}));
    EXPECT_TRUE(window->ckNonScheduledTraining->isChecked());
    EXPECT_EQ(Texts(window->lbNotPresent), QStringList({"Cole, Ben"}));

    // Ticked with nobody placed: the day's rows go and none come.
    window->lb1->item(0)->setSelected(true);
    window->lb1Click(window->lb1);
    // This leaves no member in any panel.
    window->Delete1Click();
    window->xpButton1Click();
    // With the box ticked and nobody placed, the day's rows are removed and none are written. The
    // reload then finds no row carrying the mark and leaves the box unticked.
    EXPECT_TRUE(day().isEmpty());
    EXPECT_FALSE(window->ckNonScheduledTraining->isChecked());
}

TEST_F(SaveDayTest, RoleMarksAreStoredAsLettersAndComeBack)
{
    member("Brown", "Alice", "1", {}, QString(), "TA");
    member("Nguyen", "Ann (Annie)", "2", {}, QString(), "S");
    start();
    place(1, {"Brown, Alice", "Nguyen, Ann (Annie)"}, "Ropes");
    window->lb1Click(window->lb1);
    Find(window->lb1, "Brown, Alice")->setSelected(true);
    window->MarkasTrainer1Click();
    // Trainer and assessor on the same member are stored together as the letters TA.
    window->Assessor1Click();
    Find(window->lb1, "Nguyen, Ann (Annie)")->setSelected(true);
    window->SkillsExpert1Click();
    window->xpButton1Click();
    EXPECT_EQ(day(), QStringList({"20250614|Brown|Alice|1|Ropes|Y|TA|NULL|",
                                  "20250614|Nguyen|Ann (Annie)|2|Ropes|Y|S|NULL|"}));
    // Panels show the letters in brackets after the name, even when the given name has brackets of
    // its own.
    EXPECT_EQ(Texts(window->lb1), QStringList({"Brown, Alice (TA)", "Nguyen, Ann (Annie) (S)"}));
}

TEST_F(SaveDayTest, APanelWithMembersAndNoGroupNameRefusesToSave)
{
    member("Brown", "Alice", "1");
    member("Cole", "Ben", "2");
    // Stores a day before start, so a refused save has something it could have changed.
    stored("Brown", "Alice", "Ropes");
    start();
    const QStringList stored = day();
    place(3, {"Cole, Ben"}, "");
    window->cbGroup1->setEditText("Renamed");
    // Clearing first shows that the refusal comes before the busy state is ever turned on.
    op.busyCalls.clear();
    window->xpButton1Click();
    EXPECT_EQ(op.messages, QStringList({"Group Name(s) not selected"}));
    EXPECT_EQ(day(), stored);
    EXPECT_TRUE(op.busyCalls.isEmpty());
    EXPECT_EQ(Texts(window->lb3), QStringList({"Cole, Ben"}));
    // stored() writes no Combo Boxes row, and the refusal adds none.
    EXPECT_TRUE(combos().isEmpty());
}

TEST_F(SaveDayTest, NamesWithCommasBracketsQuotesAndBlanksComeBackUnchanged)
{
    member("Smith, Jr", "John", "1");
    member("Nguyen", "Ann (Annie)", "2");
    member("Lee", "Ann ", "3");
    member("Élise", "Marie", "4");
    member("O'Neill", "Mary", "5");
    member("Zoe", " Anne", "6");
    start();
    // Élise comes before Lee, so the list is not in code-point order. "Zoe,  Anne" holds two
    // blanks because the given name starts with one.
    EXPECT_EQ(Texts(window->lbNotPresent), QStringList({"Élise, Marie", "Lee, Ann ", "Nguyen, Ann (Annie)",
                                                        "O'Neill, Mary", "Smith, Jr, John", "Zoe,  Anne"}));
    // "Smith, Jr, John" holds two commas, so a shown name cannot be split at its first comma to
    // find the surname.
    place(1, {"Smith, Jr, John", "Nguyen, Ann (Annie)", "Lee, Ann ", "O'Neill, Mary"}, "Bob's \"Group\"",
          "St. Mary's");
    window->xpButton1Click();
    EXPECT_TRUE(op.messages.isEmpty());
    // Lee's "Ann " is stored trimmed in a group row, while Zoe's " Anne" keeps its blank in a Not
    // Present row.
    const QStringList expected{
        "20250614|Élise|Marie|4|Not Present|NULL||NULL|",
        "20250614|Lee|Ann|3|Bob's \"Group\"|Y||NULL|St. Mary's",
        "20250614|Nguyen|Ann (Annie)|2|Bob's \"Group\"|Y||NULL|St. Mary's",
        "20250614|O'Neill|Mary|5|Bob's \"Group\"|Y||NULL|St. Mary's",
        "20250614|Smith, Jr|John|1|Bob's \"Group\"|Y||NULL|St. Mary's",
        "20250614|Zoe| Anne|6|Not Present|NULL||NULL|",
    };
    EXPECT_EQ(daySorted(), expected);
    EXPECT_EQ(Texts(window->lb1),
              QStringList({"Lee, Ann", "Nguyen, Ann (Annie)", "O'Neill, Mary", "Smith, Jr, John"}));
    // Only panel 1 holds a group, so the Not Present members come back in panel 2.
    EXPECT_EQ(Texts(window->lb2), QStringList({"Élise, Marie", "Zoe,  Anne"}));
    EXPECT_TRUE(Texts(window->lbNotPresent).isEmpty()) << "nobody is listed twice";
    EXPECT_EQ(combos(), QStringList({"Group|Bob's \"Group\"", "Venue|St. Mary's"}));

    window->xpButton1Click();
    QStringList again = expected;
    // Now saved as group rows of panel 2, Élise and Zoe get N.
    again[0] = "20250614|Élise|Marie|4|Not Present|N||NULL|";
    again[5] = "20250614|Zoe|Anne|6|Not Present|N||NULL|"; // a group row: trimmed
    EXPECT_EQ(daySorted(), again);
}

// The save fails as a whole (every case of it: tests/attendance/test_daystore.cpp); the window
// says why and keeps what the operator placed.
TEST_F(SaveDayTest, ANameTooLongForItsColumnIsReportedAndTheScreenKeepsTheDay)
{
    member("Brown", "Alice", "1");
    member("Cole", "Ben", "2");
    stored("Brown", "Alice", "Ropes");
    start();
    const QStringList stored = day();
    const QStringList storedNames = combos();
    place(2, {"Cole, Ben"}, "Knots", "West");
    // 51 characters, more than the venue column takes, so the write fails with a "too long"
    // reason.
    window->cbVenue1->setEditText(QString(51, 'v'));
    op.messages.clear();
    op.busyCalls.clear();
    window->xpButton1Click();
    ASSERT_EQ(op.messages.size(), 1);
    // SaveFailedMessage with an empty reason gives the message's fixed opening, which is checked
    // as a prefix.
    EXPECT_TRUE(op.messages[0].startsWith(SaveFailedMessage(QString()))) << op.messages[0].toStdString();
    EXPECT_TRUE(op.messages[0].contains("too long")) << op.messages[0].toStdString();
    EXPECT_EQ(op.busyCalls, QList<bool>({true, false}));
    // Neither the rows nor the stored names changed, so Knots and West were not kept from the
    // failed save.
    EXPECT_EQ(day(), stored);
    EXPECT_EQ(combos(), storedNames);
    EXPECT_EQ(Texts(window->lb2), QStringList({"Cole, Ben"})) << "the screen keeps what was placed";
    EXPECT_EQ(window->cbGroup2->currentText(), "Knots");
}

// Ends the window's backend while the save is under way (every step of the save:
// tests/attendance/test_daystore.cpp).
TEST_F(SaveDayTest, ASaveWhoseBackendEndsHalfWayIsReportedAndTheNextSaveStoresTheDay)
{
    member("Brown", "Alice", "1");
    member("Cole", "Ben", "2");
    member("Dunn", "Cy", "3");
    stored("Brown", "Alice", "Ropes");
    stored("Dunn", "Cy", "Not Present");
    admin.execute(R"(INSERT INTO "Combo Boxes" VALUES ('Group', 'Ropes'))");
    start();
    const QStringList stored = day();
    const QStringList storedNames = combos();

    place(3, {"Cole, Ben"}, "Knots", "West");
    // The backend pid is read through the window's own connection, so the admin session ends
    // exactly that session.
    const QString pid = window->PgConnection1.exec("SELECT pg_backend_pid()").rows[0][0].value();
    // The save calls the hook with the name of each step it reaches. At "rows written", the admin
    // session ends the window's backend, waiting up to 5000 ms for it to go.
    window->SaveStepHookForTesting = [&, pid](const QString& reached) {
        if (reached == "rows written")
            admin.exec("SELECT pg_terminate_backend(" + pid + ", 5000)");
    };
    op.messages.clear();
    op.busyCalls.clear();
    window->xpButton1Click();
    // Reset so that the next save runs undisturbed.
    window->SaveStepHookForTesting = nullptr;

    ASSERT_EQ(op.messages.size(), 1);
    // First what was not done, then why.
    EXPECT_TRUE(op.messages[0].startsWith(SaveFailedMessage(QString()))) << op.messages[0].toStdString();
    // A reason follows the opening.
    EXPECT_GT(op.messages[0].size(), SaveFailedMessage(QString()).size());
    EXPECT_EQ(op.busyCalls, QList<bool>({true, false}));
    // Rows already written before the backend ended were not kept.
    EXPECT_EQ(day(), stored);
    EXPECT_EQ(combos(), storedNames);
    EXPECT_EQ(Texts(window->lb3), QStringList({"Cole, Ben"}));
    EXPECT_EQ(window->cbGroup3->currentText(), "Knots");

    // The next save reconnects and stores the day.
    op.messages.clear();
    window->xpButton1Click();
    EXPECT_TRUE(op.messages.isEmpty());
    // Dunn's stored null becomes N, and Cole's Knots and West are now stored.
    EXPECT_EQ(daySorted(),
              QStringList({"20250614|Brown|Alice|1|Ropes|Y||NULL|", "20250614|Cole|Ben|2|Knots|Y||NULL|West",
                           "20250614|Dunn|Cy|3|Not Present|N||NULL|"}));
}

} // namespace
