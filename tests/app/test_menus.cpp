// The main menu's entries for the members grid and qualification tracking: each opens its
// window on the main window's queries, and members added meanwhile are listed afterwards.

#include "Bootstrap.h"
#include "Fonts.h"
#include "Main.h"
#include "MembersDatabase.h"
#include "ModalHelper.h"
#include "Qualifications.h"
#include "ScriptedOperator.h"
#include "TestServer.h"

#include <QListWidget>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallFontSubstitutes();
        db = std::make_unique<ScratchDatabase>(QStringLiteral("kavenor_menus"));
        db->connect(admin);
        for (const QString& statement : ProgramTableStatements())
            admin.execute(statement);
        admin.execute(R"(INSERT INTO "Names" VALUES ('Brown','Alice','10001','Red','',''))");
        window = std::make_unique<TfmMain>();
        const TestServer& s = TestServer::get();
        window->AttachDatabase(s.host, s.port, s.user, s.password, db->name());
        window->FormActivate();
    }
    void TearDown() override
    {
        window.reset();
        admin.close();
        db.reset();
    }
    QAction* entry(const QString& caption)
    {
        for (QAction* a : window->menuBar()->actions()) {
            if (a->text() == caption)
                return a;
        }
        return nullptr;
    }

    ScriptedOperator op;
    std::unique_ptr<ScratchDatabase> db;
    PgConnection admin;
    std::unique_ptr<TfmMain> window;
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
            QTest::qWaitFor([w] { return w->windowTitle() != QStringLiteral("Certificate Tracking"); }, 5000);
            title = w->windowTitle();
        }
        w->close();
    });
    entry("Qualification Tracking")->trigger();
    EXPECT_EQ(title, QStringLiteral("Qualifications and Certificates"));
}

} // namespace
