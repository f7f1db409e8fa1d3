// The main menu's entries for the members grid and qualification tracking: each opens its
// window on the main window's queries, and members added meanwhile are listed afterwards.
// A failure inside a command is reported and the window goes on.

#include "app/Main.h"
#include "forms/MembersDatabase.h"
#include "forms/Qualifications.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/ModalHelper.h"

#include <QDateEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MenuTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        openDatabase(QStringLiteral("kavenor_menus"));
        admin.execute(R"(INSERT INTO "Names" VALUES ('Brown','Alice','10001','Red','',''))");
        openWindow();
        window->FormActivate();
    }
    QAction* entry(const QString& caption)
    {
        for (QAction* a : window->menuBar()->actions()) {
            if (a->text() == caption)
                return a;
        }
        return nullptr;
    }
};

TEST_F(MenuTest, MembersAddedInTheGridAreListedWhenItCloses)
{
    const int before = window->lbNotPresent->count();
    bool shown = false;
    WhenModalShows([&](QWidget* w) {
        shown = qobject_cast<TfmMembersDatabase*>(w) != nullptr;
        // A member typed in by the operator while the grid is open.
        admin.execute(R"(INSERT INTO "Names" VALUES ('Élise','Marie','10002','Blue','',''))");
        w->close();
    });
    entry("Databases")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(window->lbNotPresent->count(), before + 1);
    EXPECT_FALSE(window->lbNotPresent->findItems(QStringLiteral("Élise, Marie"), Qt::MatchExactly).isEmpty());
}

TEST_F(MenuTest, QualificationTrackingOpensTheList)
{
    QString title;
    WhenModalShows([&](QWidget* w) {
        // The list fills itself when it becomes active.
        if (qobject_cast<TfmQualifications*>(w)) {
            const bool activated = QTest::qWaitFor(
                [w] { return w->windowTitle() != QStringLiteral("Certificate Tracking"); }, 5000);
            EXPECT_TRUE(activated);
            title = w->windowTitle();
        }
        w->close();
    });
    entry("Qualification Tracking")->trigger();
    EXPECT_EQ(title, QStringLiteral("Qualifications and Certificates"));
}

TEST_F(MenuTest, AFailedCommandIsReportedAndTheWindowGoesOn)
{
    admin.execute(R"(ALTER TABLE "Names" RENAME TO "Names gone")");
    // Through the control, as the operator would: the date picker's change signal.
    window->dtpDate->setDate(window->dtpDate->date().addDays(1));
    ASSERT_FALSE(op.messages.isEmpty());
    EXPECT_TRUE(op.messages.last().contains(QStringLiteral("Names"))) << op.messages.last().toStdString();

    admin.execute(R"(ALTER TABLE "Names gone" RENAME TO "Names")");
    window->dtpDate->setDate(window->dtpDate->date().addDays(1));
    EXPECT_FALSE(window->lbNotPresent->findItems(QStringLiteral("Brown, Alice"), Qt::MatchExactly).isEmpty());
}

} // namespace
