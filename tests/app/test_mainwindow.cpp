// The main window on a database of its own: its controls, the start of the screen, loading a
// day, the counts, the training-group selection, the named lists and their rename, roles and
// modes.

#include "app/Main.h"
#include "forms/ErrorMess.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Opens the database and builds the window but does not start it, so each test seeds its rows
// first and then calls start(), sends an activation or opens a day itself.
class MainWindowTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        openDatabase(QStringLiteral("kavenor_main"));
        openWindow();
    }

    // Adds one Attendance row; dates are yyyyMMdd text, Competent defaults to Y and an empty
    // PgValue is passed for Non Scheduled unless one is given.
    void row(const QString& date, const QString& name, const QString& given, const QString& group,
             const QString& venue = {}, const QString& role = {}, const QString& competent = "Y",
             const PgValue& nonScheduled = {})
    {
        insert("Attendance",
               {"Date", "Name", "Given Name", "Group", "Venue", "Role", "Competent", "Non Scheduled"},
               {date, name, given, group, venue, role, competent, nonScheduled});
    }
    void combo(const QString& type, const QString& data)
    {
        insert("Combo Boxes", {"Type", "Data"}, {type, data});
    }
    void openDay(const QDate& date) { OpenDay(*window, date); }
    // Each row comes back as one string with its fields joined by |, as the expected lists show.
    QStringList query(const QString& sql) { return Rows(admin, sql); }
    // A failed ASSERT here ends only this helper, so the test goes on and fails at its next check
    // rather than using a null item.
    void select(QListWidget* list, const QString& text)
    {
        QListWidgetItem* item = Find(list, text);
        ASSERT_NE(item, nullptr) << text.toStdString();
        item->setSelected(true);
    }
};

TEST_F(MainWindowTest, ControlsCarryTheirCaptionsTagsAndPlaces)
{
    TfmMain& w = *window;
    // The captions are read before the window is shown or started, when no count has been added to
    // them yet.
    EXPECT_EQ(w.laAttendance->text(), "Attendance:");
    EXPECT_EQ(w.laAbsent->text(), "Absent:");
    EXPECT_EQ(w.laOnLeave->text(), "On Leave:");
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.objectName(), "fmMain");
    EXPECT_EQ(w.centralWidget()->size(), QSize(822, 605));
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(192, 220, 192));
    EXPECT_EQ(w.font().family(), QFont("Tahoma").family());
    EXPECT_EQ(w.font().pixelSize(), 11);
    EXPECT_EQ(w.dtpDate->font().pixelSize(), 16);
    EXPECT_EQ(w.cbTrainingGroup->font().pixelSize(), 16);
    EXPECT_EQ(w.laAttendance->font().pixelSize(), 13);
    EXPECT_EQ(w.xpButton1->text(), "Save");
    EXPECT_EQ(w.xpButton8->text(), "Supervisor Mode");
    EXPECT_EQ(w.xpButton9->text(), "User Mode");
    EXPECT_EQ(w.ckNonScheduledTraining->text(), "Non Scheduled");
    EXPECT_FALSE(w.ckNonScheduledTraining->isChecked());
    EXPECT_TRUE(w.cbTrainingGroup->isEditable());

    EXPECT_EQ(w.lbNotPresent->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(w.lbNotPresent->flow(), QListView::TopToBottom);
    EXPECT_TRUE(w.lbNotPresent->isWrapping());
    // A grid half the viewport wide with top-to-bottom wrapping lays the not-present names out in
    // two columns.
    EXPECT_EQ(w.lbNotPresent->gridSize().width(), w.lbNotPresent->viewport()->width() / 2);
    EXPECT_TRUE(w.lbNotPresent->isSortingEnabled());

    // The left column above the not-present list, the panels to its right: 1 to 3 above,
    // 4 to 6 below, each button over group name over venue over list.
    const QWidget* client = w.centralWidget();
    // Maps each control's origin into the central widget, so controls inside different panels are
    // compared in one frame.
    const auto at = [client](const QWidget* c) {
        return c->mapTo(client, QPoint(0, 0));
    };
    // Each bottom edge must be at or above the top of the not-present list; the +1 lets them
    // touch.
    for (const QWidget* c : std::initializer_list<const QWidget*>{
             w.dtpDate, w.xpButton1, w.xpButton8, w.xpButton9, w.ckNonScheduledTraining, w.cbTrainingGroup,
             w.laAttendance, w.laAbsent, w.laOnLeave})
        EXPECT_LT(at(c).y() + c->height(), at(w.lbNotPresent).y() + 1) << c->objectName().toStdString();
    const QPushButton* adds[] = {w.xpButton2, w.xpButton3, w.xpButton4,
                                 w.xpButton5, w.xpButton6, w.xpButton7};
    // Panels are indexed 1 to 6 in GroupLists, GroupBoxes and VenueBoxes, and each add button's
    // Tag names its panel; every venue box carries Tag 1, which is why entering any venue box
    // notes panel 1.
    for (int p = 1; p <= 6; ++p) {
        EXPECT_EQ(w.GroupLists[p]->objectName(), QString("lb%1").arg(p));
        EXPECT_EQ(w.GroupLists[p]->property("Tag").toInt(), p);
        EXPECT_EQ(w.GroupBoxes[p]->property("Tag").toInt(), p);
        EXPECT_EQ(w.VenueBoxes[p]->property("Tag").toInt(), 1);
        EXPECT_EQ(adds[p - 1]->property("Tag").toInt(), p);
        EXPECT_EQ(adds[p - 1]->text(), "Add to Group");
        EXPECT_EQ(w.GroupLists[p]->selectionMode(), QAbstractItemView::SingleSelection);
        EXPECT_GT(at(w.GroupLists[p]).x(), at(w.lbNotPresent).x() + w.lbNotPresent->width() - 1);
        EXPECT_LT(at(adds[p - 1]).y(), at(w.GroupBoxes[p]).y());
        EXPECT_LT(at(w.GroupBoxes[p]).y(), at(w.VenueBoxes[p]).y());
        EXPECT_LT(at(w.VenueBoxes[p]).y(), at(w.GroupLists[p]).y());
    }
    EXPECT_LT(at(w.lb1).x(), at(w.lb2).x());
    EXPECT_LT(at(w.lb2).x(), at(w.lb3).x());
    EXPECT_EQ(at(w.lb1).x(), at(w.lb4).x());
    // The upper row of panels ends above the first button of the lower row.
    EXPECT_LT(at(w.lb3).y() + w.lb3->height(), at(w.xpButton5).y());

    QStringList menu;
    for (const QAction* a : w.menuBar()->actions())
        menu << a->text();
    EXPECT_EQ(menu, QStringList({"Save", "Databases", "Qualification Tracking", "Report", "Setup", "Exit"}));
    QStringList popup;
    for (const QAction* a : w.ListboxPopup->actions())
        popup << a->text();
    EXPECT_EQ(popup, QStringList({"Delete", "Trainer", "Assessor", "Skills Expert", "Unmark"}));
    EXPECT_EQ(w.puGroupName->actions().value(0)->text(), "Rename");
}

TEST_F(MainWindowTest, TheScreenStartsOnTheFirstActivationOnlyAndKeepsWhatIsNotSaved)
{
    // The stored date format, yyyyMMdd.
    const QString today = QDate::currentDate().toString("yyyyMMdd");
    member("Brown", "Alice", "1", "Red");
    member("Lee", "Ann", "2", "Red");
    row(today, "Brown", "Alice", "Ropes", "North");
    combo("Group", "Knots");
    // The tick and the old date are set with the date's signals blocked, so the activation must be
    // what moves the date to today.
    window->ckNonScheduledTraining->setChecked(true);
    {
        const QSignalBlocker quiet(window->dtpDate);
        window->dtpDate->setDate(QDate(2001, 1, 1));
    }

    QEvent activate(QEvent::WindowActivate);
    // Sent directly, so no real window manager has to activate the window.
    QApplication::sendEvent(window.get(), &activate);

    EXPECT_EQ(window->dtpDate->date(), QDate::currentDate());
    EXPECT_TRUE(window->ckNonScheduledTraining->isChecked()) << "the date was set without its change handler";
    EXPECT_EQ(Texts(window->lb1), QStringList({"Brown, Alice"}));
    EXPECT_EQ(window->cbGroup1->currentText(), "Ropes");
    EXPECT_EQ(window->cbVenue1->currentText(), "North");
    EXPECT_EQ(Texts(window->lbNotPresent), QStringList({"Lee, Ann"}));
    // Only Alice has a row today; Ann, without one, is counted neither as attending nor as absent.
    EXPECT_EQ(window->laAttendance->text(), "Attendance: 1");
    EXPECT_EQ(window->laAbsent->text(), "Absent: 0");
    EXPECT_EQ(window->laOnLeave->text(), "On Leave: 0");
    EXPECT_EQ(window->cbTrainingGroup->currentText(), "All");
    EXPECT_TRUE(Selected(window->lbNotPresent).isEmpty());
    EXPECT_EQ(Entries(window->cbGroup2), QStringList({"Knots"}));

    // Unsaved work survives the next activation (a dialog closing onto the window).
    select(window->lbNotPresent, "Lee, Ann");
    // The handler takes the pressed button as argument; xpButton3 carries Tag 2, so Ann goes to
    // panel 2.
    window->xpButton2Click(window->xpButton3);
    window->cbGroup2->setEditText("Knots");
    QApplication::sendEvent(window.get(), &activate);
    EXPECT_EQ(Texts(window->lb2), QStringList({"Lee, Ann"}));
    EXPECT_EQ(window->cbGroup2->currentText(), "Knots");
    EXPECT_TRUE(Texts(window->lbNotPresent).isEmpty());
}

TEST_F(MainWindowTest, ADateWithoutRowsEmptiesThePanelsButKeepsTheVenues)
{
    member("Brown", "Alice", "1");
    member("Cole", "Ben", "2");
    // The last argument stores Y in Non Scheduled, which ticks the box when the day loads.
    row(DayText, "Brown", "Alice", "Ropes", "North", "", "Y", "Y");
    start();
    ASSERT_EQ(Texts(window->lb1), QStringList({"Brown, Alice"}));
    EXPECT_TRUE(window->ckNonScheduledTraining->isChecked());

    // Unlike the group boxes, the venue boxes are not cleared by a day with no rows.
    openDay(Day.addDays(1));
    for (int p = 1; p <= 6; ++p) {
        EXPECT_EQ(window->GroupLists[p]->count(), 0);
        EXPECT_EQ(window->GroupBoxes[p]->currentText(), "");
    }
    EXPECT_EQ(window->cbVenue1->currentText(), "North");
    EXPECT_FALSE(window->ckNonScheduledTraining->isChecked());
    EXPECT_EQ(Texts(window->lbNotPresent), QStringList({"Brown, Alice", "Cole, Ben"}));
    EXPECT_EQ(window->laAttendance->text(), "Attendance: 0");
    EXPECT_EQ(window->laAbsent->text(), "Absent: 0");
    EXPECT_EQ(window->laOnLeave->text(), "On Leave: 0");
}

TEST_F(MainWindowTest, AStoredDayFillsPanelsWithRoleMarksAndTicksOnlyInSupervisorMode)
{
    member("Adams", "Kim", "1");
    member("Brown", "Alice", "2");
    member("Cole", "Ben", "3");
    member("Dunn", "Cy", "4");
    member("Eve", "Dee", "5");
    member("Fox", "Al", "6");
    member("Gray", "Jo", "7"); // no row that day
    // Roles as stored: a bare role gets brackets, a bracketed one is shown as it is, empty
    // brackets show nothing, and TA becomes (TA).
    row(DayText, "Brown", "Alice", "Ropes", "North", "T", "Y");
    row(DayText, "Cole", "Ben", "Knots", "West", "(T)", "N");
    row(DayText, "Adams", "Kim", "Ropes", "South", "()", "Y");
    row(DayText, "Dunn", "Cy", "First Aid", "East", "TA", "Y");
    row(DayText, "Eve", "Dee", "Not Present", "", "", "");
    row(DayText, "Fox", "Al", "On Leave", "", "", "");
    start();

    EXPECT_EQ(Texts(window->lb1), QStringList({"Adams, Kim", "Brown, Alice (T)"}));
    EXPECT_EQ(Texts(window->lb2), QStringList({"Cole, Ben (T)"}));
    EXPECT_EQ(Texts(window->lb3), QStringList({"Dunn, Cy (TA)"}));
    EXPECT_EQ(Texts(window->lb4), QStringList({"Eve, Dee"}));
    EXPECT_EQ(Texts(window->lb5), QStringList({"Fox, Al"}));
    EXPECT_EQ(window->lb6->count(), 0);
    const QStringList names{"Ropes", "Knots", "First Aid", "Not Present", "On Leave", ""};
    for (int p = 1; p <= 6; ++p)
        EXPECT_EQ(window->GroupBoxes[p]->currentText(), names[p - 1]);
    EXPECT_EQ(window->cbVenue1->currentText(), "South") << "the venue of the panel's last row";
    EXPECT_EQ(Texts(window->lbNotPresent), QStringList({"Gray, Jo"}));
    // Worked count: Adams, Brown, Cole and Dunn sit in real groups, giving 4; Eve's Not Present
    // row gives 1 absent and Fox's On Leave row 1 on leave; Gray, with no row, is in none of the
    // counts.
    EXPECT_EQ(window->laAttendance->text(), "Attendance: 4");
    EXPECT_EQ(window->laAbsent->text(), "Absent: 1");
    EXPECT_EQ(window->laOnLeave->text(), "On Leave: 1");
    // In user mode no entry is ticked, whatever its Competent value.
    for (int p = 1; p <= 6; ++p) {
        for (int r = 0; r < window->GroupLists[p]->count(); ++r)
            EXPECT_EQ(window->GroupLists[p]->item(r)->checkState(), Qt::Unchecked);
    }

    // Supervisor mode reloads the day and ticks the entries whose Competent is Y: Brown and Adams,
    // not Cole (N) nor Eve (empty).
    window->xpButton8Click();
    EXPECT_EQ(Find(window->lb1, "Brown, Alice (T)")->checkState(), Qt::Checked);
    EXPECT_EQ(Find(window->lb1, "Adams, Kim")->checkState(), Qt::Checked);
    EXPECT_EQ(Find(window->lb2, "Cole, Ben (T)")->checkState(), Qt::Unchecked);
    EXPECT_EQ(Find(window->lb4, "Eve, Dee")->checkState(), Qt::Unchecked);
}

TEST_F(MainWindowTest, SixGroupsLeaveTheAbsentRowsInTheNotPresentListAndStillCountThem)
{
    const QStringList groups{"A", "B", "C", "D", "E", "F"};
    // Six distinct groups fill all six panels, leaving no panel for the Not Present and On Leave
    // rows, which fall back to the not-present list.
    for (int i = 0; i < 6; ++i) {
        member("Member" + groups[i], "G", QString::number(i));
        row(DayText, "Member" + groups[i], "G", groups[i], "Hall");
    }
    member("Absent", "One", "10");
    member("Absent", "Two", "11");
    member("Away", "One", "12", {}, "Y");
    row(DayText, "Absent", "One", "Not Present");
    row(DayText, "Absent", "Two", "Not Present");
    row(DayText, "Away", "One", "On Leave");
    start();

    for (int p = 1; p <= 6; ++p)
        EXPECT_EQ(window->GroupBoxes[p]->currentText(), groups[p - 1]);
    EXPECT_EQ(Texts(window->lbNotPresent), QStringList({"Absent, One", "Absent, Two", "Away, One"}));
    EXPECT_EQ(window->laAttendance->text(), "Attendance: 6");
    EXPECT_EQ(window->laAbsent->text(), "Absent: 2");
    EXPECT_EQ(window->laOnLeave->text(), "On Leave: 1");
    // Six groups fit exactly, so there is neither a merged-day message nor a merged flag.
    EXPECT_TRUE(op.messages.isEmpty());
    EXPECT_FALSE(window->DayHasMergedGroups());
}

TEST_F(MainWindowTest, MoreThanSixGroupNamesShareAPanelAreReportedAndTheDayIsNotSaved)
{
    const QStringList groups{"A", "B", "C", "D", "E", "F", "G"};
    // Seven distinct groups for six panels: F and G end up together in panel 6.
    for (int i = 0; i < 7; ++i) {
        member("Member" + groups[i], "G", QString::number(i));
        row(DayText, "Member" + groups[i], "G", groups[i], "Hall");
    }
    // Snapshot taken before loading, to prove the refused save below writes nothing.
    const QStringList before = query(R"(SELECT * FROM "Attendance" ORDER BY "Name")");
    start();

    EXPECT_EQ(op.messages, QStringList({MergedDayMessage}));
    EXPECT_TRUE(window->DayHasMergedGroups());
    EXPECT_EQ(Texts(window->lb6), QStringList({"MemberF, G", "MemberG, G"}));

    op.messages.clear();
    // Saving a merged day is refused with the same message, and the table stays as it was.
    window->xpButton1Click();
    EXPECT_EQ(op.messages, QStringList({MergedDayMessage}));
    EXPECT_EQ(query(R"(SELECT * FROM "Attendance" ORDER BY "Name")"), before);

    // Another day is an ordinary day again.
    op.messages.clear();
    openDay(Day.addDays(1));
    EXPECT_FALSE(window->DayHasMergedGroups());
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(MainWindowTest, AccentedNamesAreListedInAlphabeticalOrder)
{
    member("Zoe", "Ann", "1");
    member("Élise", "Marie", "2");
    member("Adam", "Bo", "3");
    member("émile", "Jo", "4");
    member("Eve", "Li", "5");
    start();
    // Accents and case are set aside in the order: Élise, émile and Eve sort as if written elise,
    // emile, eve, between Adam and Zoe; a plain code-point sort would put the accented names after
    // Zoe.
    EXPECT_EQ(Texts(window->lbNotPresent),
              QStringList({"Adam, Bo", "Élise, Marie", "émile, Jo", "Eve, Li", "Zoe, Ann"}));
}

TEST_F(MainWindowTest, ChoosingATrainingGroupSelectsItsMembersWithOneReadPerChange)
{
    member("Brown", "Alice", "1", "Red");
    member("Cole", "Ben", "2", "Blue");
    member("Dunn", "Cy", "3", "Red");
    // Eve has a null group, Fox an empty one, and Gray the literal text All.
    member("Eve", "Dee", "4", {});
    member("Fox", "Al", "5", "");
    member("Gray", "Jo", "6", "All");
    start();
    // Eve's selection is there to show that choosing a group replaces the selection rather than
    // adding to it.
    select(window->lbNotPresent, "Eve, Dee");

    // Whom a group selects: tests/attendance/test_dayload.cpp.
    window->cbTrainingGroup->setEditText("Red");
    EXPECT_EQ(Selected(window->lbNotPresent), QStringList({"Brown, Alice", "Dunn, Cy"}));
    // All is matched as text: only Gray, whose stored group is All, is selected, not every member.
    window->cbTrainingGroup->setCurrentIndex(window->cbTrainingGroup->findText("All"));
    EXPECT_EQ(Selected(window->lbNotPresent), QStringList({"Gray, Jo"}));

    // Typing changes the selection at every keystroke.
    window->cbTrainingGroup->lineEdit()->selectAll();
    QTest::keyClicks(window->cbTrainingGroup->lineEdit(), "Blue");
    EXPECT_EQ(Selected(window->lbNotPresent), QStringList({"Cole, Ben"}));
    // After the backspace the text is Blu, which matches no group, so nothing stays selected.
    QTest::keyClick(window->cbTrainingGroup->lineEdit(), Qt::Key_Backspace);
    EXPECT_TRUE(Selected(window->lbNotPresent).isEmpty());

    // The members are read again at every change: a member whose row has gone since the list
    // was built counts as without a group.
    admin.execute(R"(DELETE FROM "Names" WHERE "Name" = 'Cole')");
    // Empty text selects every member without a group: null (Eve), empty (Fox) and, since the
    // members are read again, Cole, whose row is gone.
    window->cbTrainingGroup->setEditText("");
    EXPECT_EQ(Selected(window->lbNotPresent), QStringList({"Cole, Ben", "Eve, Dee", "Fox, Al"}));
}

TEST_F(MainWindowTest, TheListsOfferTheStoredNamesSortedAndKeepTheVenueTexts)
{
    member("Brown", "Alice", "1", "Red");
    member("Cole", "Ben", "2", "Blue");
    member("Dunn", "Cy", "3", {});
    combo("Group", "Ropes");
    // A lower-case entry and a duplicate, to show the box order ignores case and keeps repeats.
    combo("Group", "knots");
    combo("Group", "Ropes");
    combo("Subject", "Abseiling");
    combo("Venue", "South");
    combo("Venue", "North");
    // An External row, which reaches neither the group nor the venue boxes.
    combo("External", "Course X");
    combo("Group", "zzzzzzzzzzzzzzzz");
    start();
    window->cbVenue2->setEditText("Typed Hall");
    window->cbGroup3->setEditText("Typed Group");
    select(window->lbNotPresent, "Cole, Ben");

    // Group boxes get the Group and Subject rows together, sorted without regard to case with
    // duplicates kept, and lose their typed text; venue boxes keep theirs.
    window->LoadComboBoxes();
    for (int p = 1; p <= 6; ++p) {
        EXPECT_EQ(Entries(window->GroupBoxes[p]), QStringList({"Abseiling", "knots", "Ropes", "Ropes"}));
        EXPECT_EQ(window->GroupBoxes[p]->currentText(), "");
        EXPECT_EQ(Entries(window->VenueBoxes[p]), QStringList({"North", "South"}));
    }
    EXPECT_EQ(window->cbVenue2->currentText(), "Typed Hall");
    // The training groups are the members' groups after All; Dunn's null group adds nothing.
    EXPECT_EQ(Entries(window->cbTrainingGroup), QStringList({"All", "Blue", "Red"}));
    EXPECT_EQ(window->cbTrainingGroup->currentText(), "All");
    EXPECT_EQ(Selected(window->lbNotPresent), QStringList({"Cole, Ben"})) << "the change handler did not run";
}

TEST_F(MainWindowTest, EnteringABoxNotesItsPanelAndTextVenueBoxesAllCarryOne)
{
    // The row gives panel 1 the venue North, the text noted below when cbVenue1 is entered.
    row(DayText, "Brown", "Alice", "Ropes", "North");
    {
        const QSignalBlocker quiet(window->dtpDate);
        window->dtpDate->setDate(Day);
    }
    window->show();
    // Focus must reach the window for entering a box to be noted, so the wait is for activation
    // rather than exposure.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The screen started on the window's own date; the first box is entered after it.
    QTRY_COMPARE(window->EnteredBoxPanel, 1);

    openDay(Day);
    window->cbGroup6->setEditText("Knots");
    window->cbGroup6->setFocus();
    QTRY_COMPARE(window->EnteredBoxPanel, 6);
    EXPECT_EQ(window->EnteredBoxText, "Knots");
    window->cbVenue1->setFocus();
    QTRY_COMPARE(window->EnteredBoxPanel, 1);
    EXPECT_EQ(window->EnteredBoxText, "North");
    window->cbVenue4->setEditText("West");
    window->cbVenue4->setFocus();
    // The panel is 1 before and after entering a venue box, so the wait is on the text, which does
    // change.
    QTRY_COMPARE(window->EnteredBoxText, QString("West"));
    EXPECT_EQ(window->EnteredBoxPanel, 1);
}

// Runs the rename command, answering its prompt: the new text, or cancel when none.
struct PromptSeen {
    QString title;
    QString label;
    QString proposed;
};

PromptSeen Rename(TfmMain& window, const std::optional<QString>& answer)
{
    PromptSeen seen;
    // The callback runs when the rename's modal dialog appears; any other modal is closed so the
    // call cannot hang.
    WhenModalShows([&](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        // Recorded before the answer is typed, so proposed is the text the prompt offered.
        seen = {dialog->windowTitle(), dialog->labelText(), dialog->textValue()};
        if (answer) {
            dialog->setTextValue(*answer);
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    // The prompt is modal, so seen is filled once Rename1Click returns.
    window.Rename1Click();
    return seen;
}

TEST_F(MainWindowTest, RenamingAGroupRenamesItOnEveryDateAndInTheBox)
{
    member("Brown", "Alice", "1");
    row(DayText, "Brown", "Alice", "Ropes", "North");
    // Rows on other dates, one with another group, show the rename reaches every date and only the
    // matching group.
    row("20250101", "Brown", "Alice", "Ropes", "North");
    row("20250102", "Brown", "Alice", "Knots", "North");
    combo("Venue", "Ropes");
    combo("Subject", "Ropes");
    combo("Group", "Ropes");
    start();
    window->cbGroup2->setEditText("Typed");
    // Calling the enter handler with cbGroup1 notes that box; the text typed over it afterwards is
    // not what the prompt proposes, the noted Ropes is.
    window->cbGroup2Enter(window->cbGroup1);
    window->cbGroup1->setEditText("typed over");

    const PromptSeen seen = Rename(*window, QString("Rope Work"));
    EXPECT_EQ(seen.title, "Rename Group: Ropes");
    EXPECT_EQ(seen.label, "");
    EXPECT_EQ(seen.proposed, "Ropes");

    EXPECT_EQ(query(R"(SELECT "Date", "Group" FROM "Attendance" ORDER BY "Date")"),
              QStringList({"20250101|Rope Work", "20250102|Knots", "20250614|Rope Work"}));
    // One group or subject row is renamed (the venue row of that name came first and stays).
    EXPECT_EQ(query(R"(SELECT "Data" FROM "Combo Boxes" WHERE "Type" <> 'Venue' ORDER BY "Data")"),
              QStringList({"Rope Work", "Ropes"}));
    EXPECT_EQ(query(R"(SELECT "Data" FROM "Combo Boxes" WHERE "Type" = 'Venue')"), QStringList({"Ropes"}));
    EXPECT_EQ(window->cbGroup1->currentText(), "Rope Work");
    // cbGroup2's typed text is untouched, since it does not hold the old name.
    EXPECT_EQ(window->cbGroup2->currentText(), "Typed");
    EXPECT_EQ(window->EnteredBoxText, "Rope Work");
    // The other group boxes' lists offer the new name too.
    EXPECT_TRUE(Entries(window->cbGroup4).contains("Rope Work"));
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(MainWindowTest, CancellingARenameChangesNothingStoredAndShowsTheOldName)
{
    row(DayText, "Brown", "Alice", "Ropes", "North");
    combo("Group", "Ropes");
    start();
    window->cbGroup2Enter(window->cbGroup1);
    window->cbGroup1->setEditText("typed over");
    Rename(*window, std::nullopt);
    // Cancelling puts the noted name back into the box over the typed text.
    EXPECT_EQ(window->cbGroup1->currentText(), "Ropes");
    EXPECT_EQ(query(R"(SELECT "Group" FROM "Attendance")"), QStringList({"Ropes"}));
    EXPECT_EQ(query(R"(SELECT "Data" FROM "Combo Boxes")"), QStringList({"Ropes"}));
}

TEST_F(MainWindowTest, ARefusedRenameSaysWhyAndChangesNothing)
{
    row(DayText, "Brown", "Alice", "Ropes", "North");
    row(DayText, "Cole", "Ben", "Not Present");
    combo("Group", "Ropes");
    start();
    const QStringList attendance = query(R"(SELECT "Group", "Venue" FROM "Attendance" ORDER BY "Name")");

    // Each case enters one box and answers the prompt with a text that is refused; none may change
    // the box, the noted text or either table.
    const struct {
        QComboBox* box;
        QString answer;
    } cases[] = {
        {window->cbGroup1, ""},         {window->cbGroup1, "Not Present"},
        {window->cbGroup1, "On Leave"}, {window->cbGroup2, "Absent"}, // panel 2 holds "Not Present"
        {window->cbVenue1, ""},
    };
    for (const auto& c : cases) {
        op.messages.clear();
        const QString before = c.box->currentText();
        window->cbGroup2Enter(c.box);
        Rename(*window, c.answer);
        EXPECT_EQ(op.messages.size(), 1) << c.answer.toStdString();
        EXPECT_EQ(c.box->currentText(), before);
        EXPECT_EQ(window->EnteredBoxText, before);
        EXPECT_EQ(query(R"(SELECT "Group", "Venue" FROM "Attendance" ORDER BY "Name")"), attendance);
        EXPECT_EQ(query(R"(SELECT "Data" FROM "Combo Boxes")"), QStringList({"Ropes"}));
    }
}

TEST_F(MainWindowTest, RenamingAVenueRenamesItInTheStoredDaysAndInEveryVenueBox)
{
    row(DayText, "Brown", "Alice", "Ropes", "North");
    row(DayText, "Cole", "Ben", "Knots", "South");
    row(DayText, "Dunn", "Cy", "First Aid", "North");
    // A group also named North, on another date, keeps its name: only the Venue column and the
    // Venue row change.
    row("20250101", "Brown", "Alice", "North", "North");
    combo("Group", "North");
    combo("Venue", "North");
    combo("Venue", "South");
    start();
    // Entering the third panel's venue box notes North, held there by Dunn's row.
    window->cbGroup2Enter(window->cbVenue3);
    Rename(*window, QString("North Hall"));

    EXPECT_EQ(query(R"(SELECT "Date", "Group", "Venue" FROM "Attendance" ORDER BY "Date", "Name")"),
              QStringList({"20250101|North|North Hall", "20250614|Ropes|North Hall", "20250614|Knots|South",
                           "20250614|First Aid|North Hall"}));
    EXPECT_EQ(query(R"(SELECT "Type", "Data" FROM "Combo Boxes" ORDER BY "Type", "Data")"),
              QStringList({"Group|North", "Venue|North Hall", "Venue|South"}));
    // Every venue box that showed North now shows the new name, the one showing South is
    // untouched, and the venue lists are refilled.
    EXPECT_EQ(window->cbVenue1->currentText(), "North Hall");
    EXPECT_EQ(window->cbVenue2->currentText(), "South");
    EXPECT_EQ(window->cbVenue3->currentText(), "North Hall");
    EXPECT_EQ(window->cbGroup1->currentText(), "Ropes");
    EXPECT_EQ(Entries(window->cbVenue5), QStringList({"North Hall", "South"}));
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(MainWindowTest, ARenameThatFailsHalfWayLeavesEverythingAsItWasAndShowsTheError)
{
    row(DayText, "Brown", "Alice", "Ropes", "North");
    combo("Venue", "North");
    start();
    // `Combo Boxes` takes 200 characters, a venue of `Attendance` only 50.
    const QString tooLong(60, QChar('v'));
    window->cbGroup2Enter(window->cbVenue1);
    Rename(*window, tooLong);
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages[0].contains("too long")) << op.messages[0].toStdString();
    // Both tables and the box still hold North: the Combo Boxes change did not stay.
    EXPECT_EQ(query(R"(SELECT "Data" FROM "Combo Boxes")"), QStringList({"North"}));
    EXPECT_EQ(query(R"(SELECT "Venue" FROM "Attendance")"), QStringList({"North"}));
    EXPECT_EQ(window->cbVenue1->currentText(), "North");
    EXPECT_EQ(window->EnteredBoxText, "North");
}

class RoleTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Statuses: Brown may train and assess, Cole nothing, Nguyen assess, Lee act as skills
        // expert.
        member("Brown", "Alice", "1", {}, {}, "TA");
        member("Cole", "Ben", "2", {}, {}, "");
        // Nguyen's given name has brackets of its own, which a role mark must not be confused
        // with.
        member("Nguyen", "Ann (Annie)", "3", {}, {}, "A");
        // The trailing space in Names is absent from the attendance row, yet Lee's status is still
        // found.
        member("Lee", "Ann ", "4", {}, {}, "S");
        row(DayText, "Brown", "Alice", "Ropes");
        row(DayText, "Cole", "Ben", "Ropes");
        row(DayText, "Nguyen", "Ann (Annie)", "Knots");
        row(DayText, "Lee", "Ann", "Knots");   // stored trimmed
        row(DayText, "Stray", "Sam", "Knots"); // no `Names` row
        start();
    }
    // Makes list the one commands act on, selects only the entry text, runs the command and
    // returns the entry's text afterwards, or a marker when the entry is missing so the comparison
    // fails instead of using a null item.
    QString give(MemberList* list, const QString& text, void (TfmMain::*command)())
    {
        window->lb1Click(list);
        for (int r = 0; r < list->count(); ++r)
            list->item(r)->setSelected(false);
        QListWidgetItem* item = Find(list, text);
        if (!item)
            return "<missing " + text + ">";
        item->setSelected(true);
        (window.get()->*command)();
        return item->text();
    }
};

TEST_F(RoleTest, RoleCommandsMarkTheSelectedEntryOrSayWhyNot)
{
    using C = void (TfmMain::*)();
    const C trainer = &TfmMain::MarkasTrainer1Click;
    const C assessor = &TfmMain::Assessor1Click;
    const C expert = &TfmMain::SkillsExpert1Click;
    const C unmark = &TfmMain::Unmark1Click;
    const struct {
        MemberList* list;
        QString entry;
        C command;
        QString after;
        QString message;
    } steps[] = {
        // Every order of roles and letters: tests/attendance/test_roles.cpp.
        {window->lb1, "Brown, Alice", trainer, "Brown, Alice (T)", ""},
        {window->lb1, "Brown, Alice (T)", assessor, "Brown, Alice (TA)", ""},
        {window->lb1, "Brown, Alice (TA)", expert, "Brown, Alice (TA)",
         "This Member is not a registered Skills Expert"},
        {window->lb1, "Brown, Alice (TA)", unmark, "Brown, Alice", ""},
        {window->lb1, "Brown, Alice", unmark, "Brown, Alice", ""},
        {window->lb1, "Cole, Ben", trainer, "Cole, Ben", "This Member is not a registered Trainer"},
        {window->lb2, "Nguyen, Ann (Annie)", assessor, "Nguyen, Ann (Annie) (A)", ""},
        {window->lb2, "Nguyen, Ann (Annie) (A)", unmark, "Nguyen, Ann (Annie)", ""},
        {window->lb2, "Lee, Ann", expert, "Lee, Ann (S)", ""},
        {window->lb2, "Stray, Sam", trainer, "Stray, Sam", "This Member is not a registered Trainer"},
    };
    // The steps run in order on the same entries, each starting from the text the step before
    // left.
    for (const auto& s : steps) {
        op.messages.clear();
        EXPECT_EQ(give(s.list, s.entry, s.command), s.after) << s.entry.toStdString();
        // A refused role leaves the text as it was and says why in one message; a granted one says
        // nothing.
        EXPECT_EQ(op.messages, s.message.isEmpty() ? QStringList() : QStringList({s.message}))
            << s.entry.toStdString();
    }
}

TEST_F(RoleTest, AMarkedEntryKeepsItsSelectionAndTick)
{
    // Ticked before the command, to show the mark edits this same item rather than replacing it.
    QListWidgetItem* item = Find(window->lb1, "Brown, Alice");
    item->setCheckState(Qt::Checked);
    EXPECT_EQ(give(window->lb1, "Brown, Alice", &TfmMain::MarkasTrainer1Click), "Brown, Alice (T)");
    EXPECT_TRUE(item->isSelected());
    EXPECT_EQ(item->checkState(), Qt::Checked);
    // Still two entries: marking adds none.
    EXPECT_EQ(window->lb1->count(), 2);
}

TEST_F(RoleTest, CommandsActOnTheListLastClickedAndOnNoneBeforeAClick)
{
    // Before any list is clicked the commands have no list to act on, so neither marking nor
    // deleting touches lb1.
    Find(window->lb1, "Brown, Alice")->setSelected(true);
    window->MarkasTrainer1Click();
    window->Delete1Click();
    EXPECT_EQ(Texts(window->lb1), QStringList({"Brown, Alice", "Cole, Ben"})) << "no list was clicked yet";

    // From here on lb2 is the clicked list; lb1's selection is ignored.
    window->lb1Click(window->lb2);
    Find(window->lb2, "Nguyen, Ann (Annie)")->setSelected(true);
    window->Assessor1Click();
    EXPECT_EQ(Texts(window->lb1), QStringList({"Brown, Alice", "Cole, Ben"}));
    EXPECT_TRUE(Texts(window->lb2).contains("Nguyen, Ann (Annie) (A)"));
}

TEST_F(RoleTest, WithoutAStatusColumnNobodyIsMarkedAndNothingIsSaid)
{
    // With the column gone the status cannot be read: marking quietly does nothing, while
    // unmarking still strips a mark set by hand.
    admin.execute(R"(ALTER TABLE "Names" DROP COLUMN "Status")");
    EXPECT_EQ(give(window->lb1, "Brown, Alice", &TfmMain::MarkasTrainer1Click), "Brown, Alice");
    EXPECT_TRUE(op.messages.isEmpty());
    Find(window->lb1, "Brown, Alice")->setText("Brown, Alice (T)");
    EXPECT_EQ(give(window->lb1, "Brown, Alice (T)", &TfmMain::Unmark1Click), "Brown, Alice");
}

TEST_F(MainWindowTest, ARightClickInAGroupListKeepsItsSelectionAndTheListLastClicked)
{
    row(DayText, "Brown", "Alice", "Ropes");
    row(DayText, "Cole", "Ben", "Knots");
    row(DayText, "Dunn", "Cy", "Knots");
    {
        const QSignalBlocker quiet(window->dtpDate);
        window->dtpDate->setDate(Day);
    }
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    openDay(Day);

    // Clicks land in the middle of an item's rectangle, in viewport coordinates.
    const auto centre = [](QListWidget* list, int row) {
        return list->visualItemRect(list->item(row)).center();
    };
    QTest::mouseClick(window->lb1->viewport(), Qt::LeftButton, {}, centre(window->lb1, 0));
    EXPECT_EQ(window->ClickedPanel, 1);
    EXPECT_TRUE(window->lb1->item(0)->isSelected());
    // A selection in lb2 that the right-click must replace.
    window->lb2->item(0)->setSelected(true);

    // The window system follows the right button's press with a popup request.
    const QPoint pressed = centre(window->lb2, 1);
    QTest::mousePress(window->lb2->viewport(), Qt::RightButton, {}, pressed);
    QContextMenuEvent request(QContextMenuEvent::Mouse, pressed,
                              window->lb2->viewport()->mapToGlobal(pressed));
    QApplication::sendEvent(window->lb2->viewport(), &request);
    QTest::mouseRelease(window->lb2->viewport(), Qt::RightButton, {}, pressed);
    // The right press moves lb2's selection to Cole but does not make lb2 the clicked list.
    EXPECT_EQ(Selected(window->lb2), QStringList({"Cole, Ben"}));
    EXPECT_EQ(window->ClickedPanel, 1);
    EXPECT_TRUE(window->ListboxPopup->isVisible()) << "the right button opens the list's popup menu";
    window->ListboxPopup->close();
    // Both a group box and a venue box open the group-name popup from their line edit.
    for (QComboBox* box : {window->cbGroup3, window->cbVenue5}) {
        QContextMenuEvent boxRequest(QContextMenuEvent::Mouse, QPoint(5, 5),
                                     box->lineEdit()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(box->lineEdit(), &boxRequest);
        EXPECT_TRUE(window->puGroupName->isVisible()) << box->objectName().toStdString();
        window->puGroupName->close();
    }

    QTest::mouseClick(window->lb2->viewport(), Qt::LeftButton, {}, centre(window->lb2, 1));
    EXPECT_EQ(window->ClickedPanel, 2);
    EXPECT_EQ(Selected(window->lb2), QStringList({"Dunn, Cy"}));
    // An extra item and no current row, so Down changes the current row and that change alone must
    // note panel 3.
    window->lb3->setFocus();
    window->lb3->addItem("x");
    window->lb3->setCurrentRow(-1);
    QTest::keyClick(window->lb3, Qt::Key_Down);
    EXPECT_EQ(window->ClickedPanel, 3) << "a change by the keyboard counts as a click";
}

TEST_F(MainWindowTest, ModeButtonsSetTheColourAndReloadTheDay)
{
    member("Brown", "Alice", "1");
    member("Cole", "Ben", "2");
    row(DayText, "Brown", "Alice", "Ropes", "North", "", "Y");
    start();

    // "User Mode" in user mode does nothing: the unsaved placing stays.
    select(window->lbNotPresent, "Cole, Ben");
    // Cole is placed in panel 1 without saving; xpButton2 carries Tag 1.
    window->xpButton2Click(window->xpButton2);
    window->xpButton9Click();
    EXPECT_EQ(Texts(window->lb1), QStringList({"Brown, Alice", "Cole, Ben"}));
    EXPECT_EQ(window->palette().color(QPalette::Window), MoneyGreen);

    // Switching to supervisor mode recolours the window and reloads the stored day, dropping
    // Cole's unsaved placing and ticking Alice, whose Competent is Y.
    window->xpButton8Click();
    EXPECT_EQ(CurrentMode, ProgramMode::Supervisor);
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(166, 202, 240));
    EXPECT_EQ(Texts(window->lb1), QStringList({"Brown, Alice"}));
    EXPECT_EQ(Texts(window->lbNotPresent), QStringList({"Cole, Ben"}));
    EXPECT_EQ(window->lb1->item(0)->checkState(), Qt::Checked);

    // Each press reloads again.
    select(window->lbNotPresent, "Cole, Ben");
    window->xpButton2Click(window->xpButton2);
    window->xpButton8->click();
    EXPECT_EQ(Texts(window->lb1), QStringList({"Brown, Alice"}));

    window->xpButton9->click();
    EXPECT_EQ(CurrentMode, ProgramMode::User);
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(192, 220, 192));
    EXPECT_EQ(window->lb1->item(0)->checkState(), Qt::Unchecked);
    // No question is asked about the unsaved placing before a mode change drops it.
    EXPECT_TRUE(op.questions.isEmpty());
}

TEST_F(MainWindowTest, ChangedMembersAreListedAgainWhileThePanelsStay)
{
    member("Brown", "Alice", "1", "Red");
    member("Cole", "Ben", "2", "Red");
    start();
    select(window->lbNotPresent, "Cole, Ben");
    window->xpButton2Click(window->xpButton2);
    window->cbGroup1->setEditText("Ropes");
    window->cbTrainingGroup->setEditText("Red");

    // Changes made behind the window: a new member and a renamed one.
    member("Dunn", "Cy", "3", "Gold");
    admin.execute(R"(UPDATE "Names" SET "Given Name" = 'Alicia' WHERE "Name" = 'Brown')");
    window->MembersChanged();

    // Cole, placed in panel 1, stays there and is not listed again as not present.
    EXPECT_EQ(Texts(window->lb1), QStringList({"Cole, Ben"}));
    EXPECT_EQ(window->cbGroup1->currentText(), "Ropes");
    EXPECT_EQ(Texts(window->lbNotPresent), QStringList({"Brown, Alicia", "Dunn, Cy"}));
    EXPECT_EQ(Entries(window->cbTrainingGroup), QStringList({"All", "Gold", "Red"}));
    // The training groups are read again, Gold added, while the typed Red stays the current text.
    EXPECT_EQ(window->cbTrainingGroup->currentText(), "Red");
}

TEST_F(MainWindowTest, TheMenusSaveEntryDoesNothingAndExitClosesTheWindow)
{
    member("Brown", "Alice", "1");
    start();
    window->show();
    // The menu's Save writes no row and shows no message.
    window->Save1->trigger();
    EXPECT_TRUE(query(R"(SELECT * FROM "Attendance")").isEmpty());
    EXPECT_TRUE(op.messages.isEmpty());
    window->Exit1->trigger();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, MessagesReachTheOperatorThroughTheMessageDialog)
{
    member("Brown", "Alice", "1");
    start();
    select(window->lbNotPresent, "Brown, Alice");
    // Alice goes to panel 3 (xpButton4 carries Tag 3), whose group box is empty.
    window->xpButton2Click(window->xpButton4);

    QStringList shown;
    {
        // For this block only, the answerer replaces the installed message dialog and collects
        // what would have been shown.
        MessageAnswerer answerer(MessageAnswerer::Dialogs::InPlaceOfInstalled);
        window->xpButton1->click();
        shown = answerer.texts;
    }
    EXPECT_EQ(shown, QStringList{"Group Name(s) not selected"});
    // The refused save writes nothing.
    EXPECT_TRUE(query(R"(SELECT * FROM "Attendance")").isEmpty());
}

} // namespace
