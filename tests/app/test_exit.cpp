// Leaving through the main menu's "Exit": the backup offer, the window closing whatever the
// backup did, and the one failure that keeps the program open. And the window's lists after a
// restore.

#include "app/Main.h"
#include "data/ConfigStore.h"
#include "data/Restore.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/TestHelpers.h"

#include <QComboBox>
#include <QDir>
#include <QMenuBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test starts from a configuration store in its own temporary folder, a database with one
// member plus one group and one venue entry, and a started, visible window; folder receives the
// backups.
class ExitTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        // The variable is set before the store is reset and probed, so both steps already see the
        // temporary folder.
        qputenv("KAVENOR_CONFIG_DIR", config.path().toLocal8Bit());
        ResetConfigurationStore();
        ProbeConfigurationStore();
        openDatabase(QStringLiteral("kavenor_exit"));
        admin.execute(R"(INSERT INTO "Names" VALUES ('Brown','Alice','10001','Red','');
                         INSERT INTO "Combo Boxes" VALUES ('Group','Ropes'), ('Venue','Hall'))");
        openWindow();
        start();
        window->show();
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        ResetConfigurationStore();
    }
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir config;
    QTemporaryDir folder;
};

// yes answers the backup question, chooseFile decides whether the file dialog returns a path or is
// cancelled, and pathNoted whether a backup path is stored afterwards.
struct ExitCase {
    const char* name;
    bool yes;
    bool chooseFile;
    QStringList files;
    bool pathNoted;
};

TEST_F(ExitTest, TheWindowClosesWhateverTheAnswer)
{
    // The cases share one window, folder and store, so the two that write nothing must come first
    // to find the folder empty and no path stored.
    const ExitCase cases[] = {
        {"no", false, false, {}, false},
        {"yes, dialog cancelled", true, false, {}, false},
        {"yes", true, true, {"Attendance.bak", "Combo Boxes.bak", "Names.bak", "Qualifications.bak"}, true},
    };
    for (const ExitCase& c : cases) {
        window->show();
        // op.codes is not cleared, which is why only its last entry is checked.
        op.questions.clear();
        op.fileRequests.clear();
        op.answers = {c.yes};
        if (c.chooseFile)
            op.fileAnswers = {folder.filePath(QStringLiteral("Backup All.bak"))};
        else
            op.fileAnswers = {std::nullopt};
        window->Exit1->trigger();
        EXPECT_EQ(op.questions, QStringList({"Backup Data?"})) << c.name;
        EXPECT_EQ(op.codes.last(), "YN") << c.name;
        EXPECT_EQ(op.fileRequests.size(), c.yes ? 1 : 0) << c.name;
        EXPECT_EQ(files(), c.files) << c.name;
        EXPECT_EQ(!ReadConfigValue(QStringLiteral("BackupDataPath")).isEmpty(), c.pathNoted) << c.name;
        EXPECT_FALSE(window->isVisible()) << c.name;
    }
    // Column-name and member lines end each field with a tab before CR LF and the number line does
    // not, so Alice's empty On Leave and Status leave three tabs after Red.
    EXPECT_EQ(
        readBytes(folder.filePath(QStringLiteral("Names.bak"))),
        QByteArray(
            "Name\tGiven Name\tMember No\tTraining Group\tOn Leave\tStatus\t\r\n30\t25\t10\t25\t1\t10\r\n"
            "Brown\tAlice\t10001\tRed\t\t\t\r\n"));
}

TEST_F(ExitTest, TheCloseBoxEndsWithoutTheOffer)
{
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(op.questions.isEmpty());
}

TEST_F(ExitTest, AFileNameThatCannotBeNotedIsReportedAndTheProgramStaysOpen)
{
    // Resetting the store without probing it again, as SetUp did, is what leaves the chosen file
    // name unable to be noted.
    ResetConfigurationStore();
    op.answers = {true};
    op.fileAnswers = {folder.filePath(QStringLiteral("Backup All.bak"))};
    window->Exit1->trigger();
    ASSERT_FALSE(op.messages.isEmpty());
    EXPECT_FALSE(op.messages.last().isEmpty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(ExitTest, AfterARestoreTheListsAreReadAgainAndThePanelsStay)
{
    window->cbGroup1->setEditText(QStringLiteral("Typed"));
    // The chosen file may be empty; the per-table files beside it are what is restored, and this
    // Names.bak has no Status column.
    writeBytes(folder.filePath(QStringLiteral("All.bak")), {});
    writeBytes(folder.filePath(QStringLiteral("Names.bak")),
               "Name\tGiven Name\tMember No\tTraining Group\tOn Leave\t\r\n30\t25\t10\t25\t1\r\n"
               "Cole\tBen\t10002\tBlue\t\t\r\n");
    writeBytes(folder.filePath(QStringLiteral("Combo Boxes.bak")),
               "Type\tData\t\r\n25\t200\r\nGroup\tClimbing\t\r\nVenue\tPool\t\r\n");
    op.answers = {true};
    op.fileAnswers = {folder.filePath(QStringLiteral("All.bak"))};
    ASSERT_TRUE(RestoreTables(window->PgConnection1, window->sqlUtility, QLocale::c()));
    window->TablesRestored();
    EXPECT_EQ(Texts(window->lbNotPresent), QStringList({"Cole, Ben"}));
    // Training groups come from the restored members: Blue is offered, the seeded Red is gone.
    EXPECT_TRUE(Entries(window->cbTrainingGroup).contains("Blue"));
    EXPECT_FALSE(Entries(window->cbTrainingGroup).contains("Red"));
    EXPECT_EQ(Entries(window->cbGroup1), QStringList({"Climbing"}));
    EXPECT_EQ(Entries(window->cbVenue1), QStringList({"Pool"}));
    EXPECT_EQ(window->cbGroup1->currentText(), "Typed");
}

} // namespace
