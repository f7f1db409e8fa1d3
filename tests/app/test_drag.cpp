// Allocating members: the drop rule on its handler for every kind of drop, "Add to Group",
// "Delete", the press that keeps a multiple selection; and with the real pointer and keyboard
// under a virtual X server with a window manager: a real drag from the not-present list into
// panel 1, the selection after a member leaves a group, and a rename after typing over a box.

#include "app/Main.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/RealDisplay.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestServer.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Four members, two with attendance rows on DayText: Brown in "Ropes" with role T, and Cole in
// "Knots". Dunn and Eve have no row and start in the not-present list.
class AllocationTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        openDatabase(QStringLiteral("kavenor_drag"));
        member("Brown", "Alice", {}, "Red", {}, {});
        member("Cole", "Ben", {}, "Blue", {}, {});
        member("Dunn", "Cy", {}, "Red", {}, {});
        member("Eve", "Dee", {}, "Red", {}, {});
        row("Brown", "Alice", "Ropes", "T");
        row("Cole", "Ben", "Knots", "");
        openWindow();
    }
    // The row is always for the test's day and always marked competent.
    void row(const QString& name, const QString& given, const QString& group, const QString& role)
    {
        insert("Attendance", {"Date", "Name", "Given Name", "Group", "Role", "Competent"},
               {DayText, name, given, group, role, "Y"});
    }
    // Clears the list first, so only the given texts end up selected. A missing text makes the
    // ASSERT return from this helper only, and the test goes on.
    void select(QListWidget* list, const QStringList& texts)
    {
        list->clearSelection();
        for (const QString& t : texts) {
            QListWidgetItem* item = Find(list, t);
            ASSERT_NE(item, nullptr) << t.toStdString();
            item->setSelected(true);
        }
    }
};

TEST_F(AllocationTest, OneDropRuleCoversEveryKindOfDrop)
{
    // target and source are pointers to members, so each case names lists of whichever window the
    // loop is working on.
    struct Case {
        const char* what;
        std::function<void(TfmMain&)> prepare; // selections and extra entries
        MemberList* TfmMain::*target;
        MemberList* TfmMain::*source;
        QStringList lb1;
        QStringList lb2;
        QStringList notPresent;
    };
    const Case cases[] = {
        {"not-present list to a group: every selected member moves",
         [this](TfmMain& w) {
             select(w.lbNotPresent, {"Dunn, Cy", "Eve, Dee"});
         },
         &TfmMain::lb1,
         &TfmMain::lbNotPresent,
         {"Brown, Alice (T)", "Dunn, Cy", "Eve, Dee"},
         {"Cole, Ben"},
         {}},
        {"group to group: the member moves with the mark, unticked",
         [this](TfmMain& w) {
             Find(w.lb1, "Brown, Alice (T)")->setCheckState(Qt::Checked);
             select(w.lb1, {"Brown, Alice (T)"});
         },
         &TfmMain::lb2,
         &TfmMain::lb1,
         {},
         {"Brown, Alice (T)", "Cole, Ben"},
         {"Dunn, Cy", "Eve, Dee"}},
        {"group to the not-present list: the member comes back without the mark",
         [this](TfmMain& w) { select(w.lb1, {"Brown, Alice (T)"}); },
         &TfmMain::lbNotPresent,
         &TfmMain::lb1,
         {},
         {"Cole, Ben"},
         {"Brown, Alice", "Dunn, Cy", "Eve, Dee"}},
        {"a list dropped on itself does not change",
         [this](TfmMain& w) { select(w.lb1, {"Brown, Alice (T)"}); },
         &TfmMain::lb1,
         &TfmMain::lb1,
         {"Brown, Alice (T)"},
         {"Cole, Ben"},
         {"Dunn, Cy", "Eve, Dee"}},
        {"the same text in the target: the source loses it, the target keeps one",
         [this](TfmMain& w) {
             w.lb2->addItem(new MemberItem("Brown, Alice (T)", "Brown", "Alice"));
             select(w.lb1, {"Brown, Alice (T)"});
         },
         &TfmMain::lb2,
         &TfmMain::lb1,
         {},
         {"Brown, Alice (T)", "Cole, Ben"},
         {"Dunn, Cy", "Eve, Dee"}},
        {"a marked entry joins the member's unmarked one",
         [this](TfmMain& w) {
             w.lb2->addItem(new MemberItem("Brown, Alice", "Brown", "Alice"));
             select(w.lb1, {"Brown, Alice (T)"});
         },
         &TfmMain::lb2,
         &TfmMain::lb1,
         {},
         {"Brown, Alice", "Brown, Alice (T)", "Cole, Ben"},
         {"Dunn, Cy", "Eve, Dee"}},
        {"nothing selected moves nothing",
         [](TfmMain& w) { w.lbNotPresent->clearSelection(); },
         &TfmMain::lb2,
         &TfmMain::lbNotPresent,
         {"Brown, Alice (T)"},
         {"Cole, Ben"},
         {"Dunn, Cy", "Eve, Dee"}},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reloading the day before each case puts the lists back to the stored rows and undoes the
        // previous case's drop.
        window->dtpDateChange();
        c.prepare(*window);
        MemberList* target = (*window).*c.target;
        MemberList* source = (*window).*c.source;
        // Every pair of member lists is accepted, including a list onto itself. A widget that is
        // not a member list, such as the QLabel below, is refused.
        EXPECT_TRUE(window->lb1DragOver(target, source));
        window->lb1DragDrop(target, source);
        EXPECT_EQ(Texts(window->lb1), c.lb1);
        EXPECT_EQ(Texts(window->lb2), c.lb2);
        EXPECT_EQ(Texts(window->lbNotPresent), c.notPresent);
        // After any drop no entry in either panel is ticked; a ticked entry moved between groups
        // arrives unticked.
        for (MemberList* list : {window->lb1, window->lb2}) {
            for (int r = 0; r < list->count(); ++r)
                EXPECT_EQ(list->item(r)->checkState(), Qt::Unchecked) << list->item(r)->text().toStdString();
        }
        EXPECT_EQ(window->laAttendance->text(), "Attendance: 2") << "the counts wait for the next load";
    }
    QLabel stranger;
    EXPECT_FALSE(window->lb1DragOver(window->lb1, &stranger));
}

TEST_F(AllocationTest, AddToGroupMovesTheSelectedMembersOfATrainingGroup)
{
    start();
    // Typing "Red" selects that training group's members in the not-present list. Brown is also in
    // Red but is already in panel 1, so only Dunn and Eve are selected.
    window->cbTrainingGroup->setEditText("Red");
    ASSERT_EQ(Selected(window->lbNotPresent), QStringList({"Dunn, Cy", "Eve, Dee"}));
    window->xpButton5->click();
    EXPECT_EQ(Texts(window->lb4), QStringList({"Dunn, Cy", "Eve, Dee"}));
    EXPECT_EQ(window->cbGroup4->currentText(), "") << "a panel without a name still takes members";
    EXPECT_TRUE(Texts(window->lbNotPresent).isEmpty());
    EXPECT_EQ(window->lb4->item(0)->checkState(), Qt::Unchecked);

    // Nothing selected adds nothing, but the list is rebuilt.
    member("Fox", "Al", {}, "Blue", {}, {});
    window->xpButton7->click();
    EXPECT_EQ(window->lb6->count(), 0);
    EXPECT_EQ(Texts(window->lbNotPresent), QStringList({"Fox, Al"}));
}

TEST_F(AllocationTest, DeleteTakesTheSelectedEntryOfTheListLastClicked)
{
    start();
    // No list has been clicked yet, so Delete removes nothing even though panel 1 has an entry.
    window->Delete1Click();
    EXPECT_EQ(Texts(window->lb1), QStringList({"Brown, Alice (T)"})) << "no list clicked yet";

    select(window->lb1, {"Brown, Alice (T)"});
    select(window->lb2, {"Cole, Ben"});
    // lb1Click marks lb2 as the list last clicked. Delete then takes only lb2's selection, even
    // though lb1 has one too, and the member returns to the sorted not-present list.
    window->lb1Click(window->lb2);
    window->Delete1Click();
    EXPECT_EQ(Texts(window->lb1), QStringList({"Brown, Alice (T)"}));
    EXPECT_TRUE(Texts(window->lb2).isEmpty());
    EXPECT_EQ(Texts(window->lbNotPresent), QStringList({"Cole, Ben", "Dunn, Cy", "Eve, Dee"}));
    // Nothing is selected in lb2 any more, so the second Delete changes nothing.
    window->Delete1Click();
    EXPECT_EQ(Texts(window->lb1), QStringList({"Brown, Alice (T)"}));
}

TEST_F(AllocationTest, APressOnASelectedMemberKeepsTheSelectionAndModifiersOnlySelect)
{
    start();
    // The window is sized and shown so that item rectangles have real positions for the mouse
    // events.
    window->resize(822, 650);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    MemberList* list = window->lbNotPresent;
    select(list, {"Dunn, Cy", "Eve, Dee"});
    const QPoint dunn = list->visualItemRect(Find(list, "Dunn, Cy")).center();
    // A press on an already selected entry keeps the whole selection, so several members can be
    // dragged at once.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, dunn);
    EXPECT_EQ(Selected(list), QStringList({"Dunn, Cy", "Eve, Dee"}));
    // Released where it was pressed, without a drag: a plain click picks that one entry.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, dunn);
    EXPECT_EQ(Selected(list), QStringList({"Dunn, Cy"}));

    // Each click waits longer than the double-click interval, so consecutive clicks are not read
    // as a double click.
    const int pause = QApplication::doubleClickInterval() + 50;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(Find(list, "Eve, Dee")).center(), pause);
    EXPECT_EQ(Selected(list), QStringList({"Dunn, Cy", "Eve, Dee"}));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, dunn, pause);
    EXPECT_EQ(Selected(list), QStringList({"Eve, Dee"}));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      list->visualItemRect(Find(list, "Eve, Dee")).center(), pause);
    // A Shift click on Eve extends from Dunn, bringing back the two-member selection.
    EXPECT_EQ(Selected(list), QStringList({"Dunn, Cy", "Eve, Dee"}));
}

TEST_F(AllocationTest, ARealDragFromTheNotPresentListLandsInPanelOne)
{
    // Qt's offscreen platform has no drag.
    if (!OnRealDisplay(QStringLiteral("AllocationTest.ARealDragFromTheNotPresentListLandsInPanelOne")))
        return;

    // The screen starts before the window shows, so its activation leaves the test's day.
    start();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    MemberList* list = window->lbNotPresent;
    select(list, {"Dunn, Cy"});
    // The pause lets the shown window settle before the outside pointer starts moving.
    QTest::qWait(200);

    // Drive moves the real pointer, so positions are turned into global screen coordinates.
    const QPoint from = list->viewport()->mapToGlobal(list->visualItemRect(Find(list, "Dunn, Cy")).center());
    const QPoint to = window->lb1->viewport()->mapToGlobal(window->lb1->viewport()->rect().center());
    const QPoint step1 = from + QPoint(6, 0);
    // step2 lies well beyond Qt's start-drag distance, so the drag begins inside the source list
    // before the long move to panel 1.
    const QPoint step2 = from + QPoint(30, 4);
    const QPoint half = (from + to) / 2;
    QStringList moves = QStringList{"mousemove"} + Point(from) +
                        QStringList{"sleep", "0.3", "mousedown", "1", "sleep", "0.3", "mousemove"} +
                        Point(step1) + QStringList{"sleep", "0.2", "mousemove"} + Point(step2) +
                        QStringList{"sleep", "0.2", "mousemove"} + Point(half) +
                        QStringList{"sleep", "0.2", "mousemove"} + Point(to) +
                        QStringList{"sleep", "0.2", "mousemove"} + Point(to + QPoint(2, 2)) +
                        QStringList{"sleep", "0.3", "mouseup", "1"};
    ASSERT_TRUE(Drive(moves));
    // The wait gives the drop time to be handled before the lists are read.
    QTest::qWait(300);

    EXPECT_EQ(Texts(window->lb1), QStringList({"Brown, Alice (T)", "Dunn, Cy"}));
    EXPECT_EQ(Texts(list), QStringList({"Eve, Dee"}));
}

// Clicks the entry with the real pointer, then chooses the list's popup command by keyboard.
void PopupCommandOn(MemberList* list, const QPoint& at, int entriesDown)
{
    const QPoint global = list->viewport()->mapToGlobal(at);
    QStringList keys;
    for (int i = 0; i < entriesDown; ++i)
        keys << "Down";
    ASSERT_TRUE(Drive(QStringList{"mousemove"} + Point(global) +
                      QStringList{"sleep", "0.3", "click", "3", "sleep", "0.5", "key", "--delay", "100"} +
                      keys + QStringList{"Return"}));
    QTest::qWait(300);
}

// A group of Fraser, James, King and Quill; James is clicked and "Delete" chosen twice. Only
// James leaves: nothing is selected after he goes, so the second "Delete" removes nobody.
TEST_F(AllocationTest, AMemberLeavingAGroupLeavesNothingSelectedForTheNextCommand)
{
    if (!OnRealDisplay(
            QStringLiteral("AllocationTest.AMemberLeavingAGroupLeavesNothingSelectedForTheNextCommand")))
        return;
    // All four share "Signals" on the test's day, so one panel shows the whole group.
    for (const char* name : {"Fraser", "James", "King", "Quill"}) {
        member(name, "Q", {}, "Red", {}, {});
        row(name, "Q", "Signals", "");
    }
    start();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    MemberList* list = nullptr;
    // Panels are numbered from 1 to PanelCount; the list used is the one whose box shows
    // "Signals".
    for (int panel = 1; panel <= PanelCount; ++panel) {
        if (window->GroupBoxes[panel]->currentText() == "Signals")
            list = window->GroupLists[panel];
    }
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(Texts(list), QStringList({"Fraser, Q", "James, Q", "King, Q", "Quill, Q"}));
    const QPoint james = list->visualItemRect(Find(list, "James, Q")).center();
    ASSERT_TRUE(Drive(QStringList{"mousemove"} + Point(list->viewport()->mapToGlobal(james)) +
                      QStringList{"sleep", "0.3", "click", "1"}));
    QTest::qWait(300);
    EXPECT_EQ(Selected(list), QStringList({"James, Q"}));

    // One step down picks the command the test's heading calls "Delete".
    PopupCommandOn(list, james, 1);
    EXPECT_TRUE(Selected(list).isEmpty()) << Selected(list).join(", ").toStdString();
    PopupCommandOn(list, james, 1);
    EXPECT_EQ(Texts(list), QStringList({"Fraser, Q", "King, Q", "Quill, Q"}));

    // After saving, James's stored row reads "Not Present" while the other three keep "Signals".
    window->xpButton1->click();
    QTest::qWait(300);
    EXPECT_EQ(Rows(admin, "SELECT \"Name\", \"Group\" FROM \"Attendance\" WHERE \"Given Name\" = 'Q' "
                          "ORDER BY \"Name\""),
              QStringList({"Fraser|Signals", "James|Not Present", "King|Signals", "Quill|Signals"}));
}

// The operator enters a group name box, types over its text, and renames from the box's popup
// menu: the name the box had when it was entered is renamed, everywhere it is stored.
TEST_F(AllocationTest, ARenameAfterTypingOverTheBoxRenamesTheNameTheBoxWasEnteredWith)
{
    if (!OnRealDisplay(
            QStringLiteral("AllocationTest.ARenameAfterTypingOverTheBoxRenamesTheNameTheBoxWasEnteredWith")))
        return;
    member("Fraser", "Q", {}, "Red", {}, {});
    row("Fraser", "Q", "Signals", "");
    insert("Attendance", {"Date", "Name", "Given Name", "Group"}, {"20240101", "Fraser", "Q", "Signals"});
    insert("Combo Boxes", {"Type", "Data"}, {"Group", "Signals"});
    start();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QComboBox* box = nullptr;
    for (int panel = 1; panel <= PanelCount; ++panel) {
        if (window->GroupBoxes[panel]->currentText() == "Signals")
            box = window->GroupBoxes[panel];
    }
    ASSERT_NE(box, nullptr);

    QString caption;
    QTimer watch;
    watch.setInterval(50);
    // The prompt is modal, so this timer, firing inside the prompt's event loop, is what catches
    // its caption.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* prompt = QApplication::activeModalWidget())
            caption = prompt->windowTitle();
    });
    watch.start();
    const QPoint text = box->lineEdit()->mapToGlobal(box->lineEdit()->rect().center());
    // End puts the cursor after "Signals", so the typed " Old" leaves the box reading "Signals
    // Old" when the popup is opened.
    ASSERT_TRUE(Drive(QStringList{"mousemove"} + Point(text) +
                      QStringList{"sleep", "0.3", "click", "1", "key", "End"}));
    ASSERT_TRUE(Drive({"type", "--delay", "30", " Old"}));
    // Down and Return choose the rename command. In the prompt, ctrl+a selects its text so that
    // "Comms" replaces it.
    ASSERT_TRUE(Drive({"click", "3", "sleep", "0.5", "key", "Down", "Return", "sleep", "1", "key", "--delay",
                       "60", "ctrl+a", "C", "o", "m", "m", "s", "Return"}));
    QTest::qWait(300);
    watch.stop();

    // The caption names "Signals", the text the box had when entered, not "Signals Old".
    EXPECT_EQ(caption, "Rename Group: Signals");
    EXPECT_EQ(box->currentText(), "Comms");
    // Both Attendance rows, including the one on another date, and the stored list of group names
    // now hold "Comms" only.
    EXPECT_EQ(Rows(admin, "SELECT DISTINCT \"Group\" FROM \"Attendance\" WHERE \"Given Name\" = 'Q'"),
              QStringList({"Comms"}));
    EXPECT_EQ(Rows(admin, "SELECT \"Data\" FROM \"Combo Boxes\" WHERE \"Type\" = 'Group' ORDER BY 1"),
              QStringList({"Comms"}));
}

} // namespace
