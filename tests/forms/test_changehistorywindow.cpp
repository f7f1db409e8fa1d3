// The change history window against the real server: View in words, newest first, and each
// filter; Print to a real PDF file read back, the preview, the CSV export; Check History, the
// record check printed at three resolutions, exported and compared after entries were removed; a
// database that keeps no history.

#include "attendance/DayStore.h"
#include "attendance/NamedLists.h"
#include "data/ApplicationName.h"
#include "forms/ChangeHistory.h"
#include "reports/ChangeHistoryReport.h"
#include "reports/FontSubstitutes.h"
#include "reports/ReportEngine.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/HistoryEntries.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/PrintTargets.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Fills the aggregate in field order, moving the entries in.
PanelToSave Panel(const QString& group, const QString& venue, std::vector<EntryToSave> entries)
{
    return {group, venue, std::move(entries)};
}

class ChangeHistoryWindowTest : public ProgramTablesTest {
protected:
    static void SetUpTestSuite()
    {
        InstallFontSubstitutes();
        createDatabase(QStringLiteral("kv_changehistorywindow"));
    }
    void SetUp() override
    {
        ProgramTablesTest::SetUp();
        ResetReportEngine();
        // The history schema and table are dropped so EnsureChangeHistory builds them afresh and
        // each test's entries are numbered from 1; the trailing spaces in "Ann  " check that names
        // are shown trimmed.
        connection.execute(
            R"(DROP SCHEMA IF EXISTS kavenor_history CASCADE; DROP TABLE IF EXISTS "Change History";
            INSERT INTO "Names" ("Name", "Given Name", "Member No") VALUES ('Brown', 'Alice', '101'),
                                                                            ('Lee', 'Ann  ', '102');
            INSERT INTO "Combo Boxes" VALUES ('Group', 'Ropes'), ('Venue', 'Hall'))");
        // The history has to exist before the changes below, or they would not be recorded.
        ASSERT_TRUE(EnsureChangeHistory(connection));
        // 1: a day saved; 2 and 3: Ropes renamed; 4: a member changed by another program.
        DayToSave day;
        day.dayKey = "20261205";
        day.panels[0] = Panel("Ropes", "Hall", {{"Brown", "Alice", "T", false}});
        day.notPresent = {{"Lee", "Ann  "}};
        SaveDay(connection, day);
        // The rename records two entries: entry 2 moves the saved day's member to the new name,
        // and entry 3 renames the group itself.
        RenameNamedEntry(connection, NamedListKind::Group, "Ropes", "Rope Work");
        // A second connection with its own application_name makes entry 4 appear under the server
        // user "with spreadsheet" rather than under this program.
        PgConnection other;
        db->connect(other);
        other.execute("SET application_name = 'spreadsheet'");
        other.execute(R"(UPDATE "Names" SET "Member No" = '201' WHERE "Name" = 'Brown')");
        window = std::make_unique<TfmChangeHistory>(connection);
    }
    void TearDown() override
    {
        window.reset();
        ResetReportEngine();
    }
    QStringList column(int c)
    {
        // This reads column c from top to bottom and assumes every cell has an item.
        QStringList texts;
        for (int r = 0; r < window->sgHistory->rowCount(); ++r)
            texts << window->sgHistory->item(r, c)->text();
        return texts;
    }
    void choose(QComboBox* box, const QString& text)
    {
        const int at = box->findText(text);
        // An ASSERT in a void helper ends only the helper; the test carries on, marked failed.
        ASSERT_GE(at, 0) << text.toStdString();
        box->setCurrentIndex(at);
    }
    // This program's name as the operator column shows it: the application name from its ninth
    // character on.
    QString me() const { return QString::fromUtf8(ProgramApplicationName()).mid(8); }

    ScriptedOperator op;
    std::unique_ptr<TfmChangeHistory> window;
};

TEST_F(ChangeHistoryWindowTest, ViewShowsTheEntriesInWordsNewestFirstAndEachFilterNarrowsThem)
{
    EXPECT_EQ(window->windowTitle(), "Change History");
    EXPECT_EQ(Entries(window->cbMember), QStringList({"All members", "Brown, Alice", "Lee, Ann"}));
    EXPECT_EQ(Entries(window->cbOperator),
              QStringList({"All operators", me(), TestServer::get().user + " with spreadsheet"}));
    window->btView->click();
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    // Entries are listed newest first, so entry 4 comes first.
    EXPECT_EQ(column(0), QStringList({"4", "3", "2", "1"}));
    EXPECT_EQ(column(2), QStringList({TestServer::get().user + " with spreadsheet", me(), me(), me()}));
    EXPECT_EQ(column(3),
              QStringList({"member Brown, Alice: number changed from \"101\" to \"201\"",
                           "group name Ropes renamed to Rope Work",
                           "training day 05/12/2026: Brown, Alice moved from Ropes to Rope Work at Hall",
                           "training day 05/12/2026: Brown, Alice added to Ropes at Hall as Trainer; Lee, "
                           "Ann added to Not Present"}));
    // AllHistoryEntries lists oldest first, so its last entry is the top row, whose hash column
    // shows the first 16 characters.
    EXPECT_EQ(column(4)[0], AllHistoryEntries(connection).back().hash.left(16));
    EXPECT_EQ(window->lbShown->text(), "4 entries");
    // The current entry in full below the list.
    EXPECT_TRUE(window->meEntry->toPlainText().startsWith(LineWords(window->lines()[0])));
    EXPECT_TRUE(window->meEntry->toPlainText().contains(window->lines()[0].hash));
    // Row 3 is entry 1, and selecting it replaces the full text below the list.
    window->sgHistory->setCurrentCell(3, 3);
    EXPECT_TRUE(window->meEntry->toPlainText().contains("Lee, Ann added to Not Present"));

    choose(window->cbMember, "Lee, Ann");
    window->btView->click();
    // The member filter also cuts an entry's words down to that member's part.
    EXPECT_EQ(column(3), QStringList{"training day 05/12/2026: Lee, Ann added to Not Present"});
    choose(window->cbMember, "All members");
    window->cbTrainingDay->setChecked(true);
    window->dtpTrainingDay->setDate(QDate(2026, 12, 5));
    window->btView->click();
    // Only the two day entries name that training day; the group rename and the member change do
    // not.
    EXPECT_EQ(column(0), QStringList({"2", "1"}));
    window->dtpTrainingDay->setDate(QDate(2026, 12, 6));
    window->btView->click();
    EXPECT_EQ(window->sgHistory->rowCount(), 0);
    EXPECT_EQ(window->lbShown->text(), "0 entries");
    window->cbTrainingDay->setChecked(false);
    choose(window->cbOperator, TestServer::get().user + " with spreadsheet");
    window->btView->click();
    EXPECT_EQ(column(0), QStringList{"4"});
    choose(window->cbOperator, "All operators");
    window->cbChangedBetween->setChecked(true);
    window->dtpChangedFrom->setDate(QDate::currentDate().addDays(-10));
    window->dtpChangedTo->setDate(QDate::currentDate().addDays(-1));
    // Every entry was made today, so a range ending yesterday shows none, and extending it to
    // today shows all four.
    window->btView->click();
    EXPECT_EQ(window->sgHistory->rowCount(), 0);
    window->dtpChangedTo->setDate(QDate::currentDate());
    window->btView->click();
    EXPECT_EQ(window->sgHistory->rowCount(), 4);
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
}

TEST_F(ChangeHistoryWindowTest, PrintPreviewAndExportGiveTheEntriesOfTheView)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("history.pdf");
    op.printerAnswers.push_back(std::make_shared<PdfPrintTarget>(pdf));
    choose(window->cbMember, "Brown, Alice");
    window->btPrint->click();
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains("Change History")) << text.toStdString();
    EXPECT_TRUE(text.contains("Member Brown, Alice"));
    EXPECT_TRUE(text.contains("member Brown, Alice: number changed from \"101\" to \"201\""));
    EXPECT_TRUE(text.contains("Brown, Alice added to Ropes at Hall as Trainer"));
    // Entry 1 is printed with Brown's part only, so Lee's name does not appear anywhere.
    EXPECT_FALSE(text.contains("Lee, Ann"));

    int pages = -1;
    // The handler runs when the preview's modal dialog appears; updatePreview lays out the pages
    // before they are counted, and closing the dialog lets the click return.
    WhenModalShows([&](QWidget* w) {
        if (auto* preview = w->findChild<QPrintPreviewWidget*>()) {
            preview->updatePreview();
            pages = preview->pageCount();
        }
        w->close();
    });
    window->btPreview->click();
    EXPECT_EQ(pages, 1);

    const QString csv = dir.filePath("history.csv");
    op.fileAnswers.push_back(csv);
    window->btExport->click();
    ASSERT_EQ(op.fileRequests.size(), 1);
    EXPECT_EQ(op.fileRequests[0].proposedName, ChangeHistoryCsvName(QDate::currentDate()));
    const QList<QByteArray> rows = readBytes(csv).split('\n');
    // Splitting on '\n' gives the header, Brown's three entries (4, 2 and 1) and an empty piece
    // after the final newline.
    ASSERT_EQ(rows.size(), 1 + 3 + 1);
    EXPECT_TRUE(rows[1].startsWith("4,"));
    EXPECT_TRUE(
        rows[3].contains("\"training day 05/12/2026: Brown, Alice added to Ropes at Hall as Trainer\""));
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
}

TEST_F(ChangeHistoryWindowTest, CheckHistoryAndTheRecordCheckPrintedExportedAndCompared)
{
    const QString newest = AllHistoryEntries(connection).back().hash;
    window->btCheckHistory->click();
    EXPECT_EQ(op.messages,
              QStringList{"Every entry of the change history is intact: 4 entries, the newest hash "
                          "begins " +
                          newest.left(16) + "."});
    // An intact history is no error: it is told under the window's name.
    ASSERT_EQ(op.notices.size(), 1U);
    EXPECT_EQ(op.notices[0].title, "Change History");
    EXPECT_EQ(op.notices[0].kind, NoticeKind::Information);
    EXPECT_TRUE(op.failures.isEmpty());
    op.messages.clear();
    op.notices.clear();

    // Printed on one page, the same at every resolution the printer reports.
    for (const int dpi : {300, 600, 1200}) {
        SCOPED_TRACE(dpi);
        QTemporaryDir dir;
        const QString pdf = dir.filePath("check.pdf");
        op.printerAnswers.push_back(std::make_shared<PdfPrintTarget>(pdf, dpi));
        window->btPrintRecordCheck->click();
        const QString text = PdfText(pdf);
        EXPECT_TRUE(text.contains("Change History Record Check")) << text.toStdString();
        EXPECT_TRUE(text.contains("Entries: 4"));
        // The 64-character hash is printed in groups of 16, two groups to a line.
        EXPECT_TRUE(text.contains(newest.left(16) + " " + newest.mid(16, 16)));
        EXPECT_TRUE(text.contains(newest.mid(32, 16) + " " + newest.mid(48, 16)));
        // pdftotext ends each page with a form feed, so one form feed means one page.
        EXPECT_EQ(text.count(QLatin1Char('\f')), 1);
    }

    QTemporaryDir dir;
    const QString kept = dir.filePath("check.txt");
    op.fileAnswers.push_back(kept);
    window->btExportRecordCheck->click();
    // The record check kept in the file keeps its entry count and full newest hash, which the
    // compare step below relies on.
    const std::optional<RecordCheck> record = ParseRecordCheck(readBytes(kept));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->entries, 4);
    EXPECT_EQ(record->newestHash, newest);

    // The newest entries removed with the chain's head: the chain alone looks intact.
    TamperWithHistory(connection, R"(DELETE FROM "Change History" WHERE "Entry" >= 3;
        UPDATE kavenor_history.chain_head SET last_entry = 2,
                                              last_hash = (SELECT "Hash" FROM "Change History" WHERE "Entry" = 2))");
    // With the chain's head moved back to entry 2, the check alone still passes; only the
    // comparison with the record check kept earlier finds the removed entries.
    window->btCheckHistory->click();
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages[0].startsWith("Every entry of the change history is intact: 2 entries"));
    op.fileAnswers.push_back(kept);
    window->btCompareRecordCheck->click();
    ASSERT_EQ(op.messages.size(), 2);
    EXPECT_TRUE(
        op.messages[1].endsWith("counts 4 entries, but the change history holds only 2: the newest entries "
                                "have been removed since."))
        << op.messages[1].toStdString();
    // The comparison's finding is a warning under the window's name, not an error.
    ASSERT_EQ(op.notices.size(), 2U);
    EXPECT_EQ(op.notices[1].title, "Change History");
    EXPECT_EQ(op.notices[1].kind, NoticeKind::Warning);
    EXPECT_TRUE(op.failures.isEmpty());

    // A file that is no record check, and a history that fails its check: no record check.
    const QString other = dir.filePath("other.txt");
    // Text that does not parse as a record check is refused with the file's name in quotes.
    writeBytes(other, "just some notes\n");
    op.fileAnswers.push_back(other);
    window->btCompareRecordCheck->click();
    EXPECT_EQ(op.messages.back(), "\"" + other + "\" is not a record check of the change history.");
    // Changing a stored field of entry 1 makes it fail the check, and the print is refused before
    // any printer is asked.
    TamperWithHistory(connection, R"(UPDATE "Change History" SET "Login" = 'someone' WHERE "Entry" = 1)");
    const int printers = op.printerRequests;
    window->btPrintRecordCheck->click();
    EXPECT_TRUE(op.messages.back().startsWith("Entry 1 of the change history fails the check"));
    EXPECT_TRUE(op.messages.back().endsWith("No record check is made of a history that fails its check."));
    EXPECT_EQ(op.printerRequests, printers);
    // Both refusals are failures of their commands.
    EXPECT_EQ(op.failures.size(), 2);
}

TEST_F(ChangeHistoryWindowTest, ADatabaseWithoutAHistorySaysSo)
{
    // Both the schema and the table are dropped before the window is made, so building the window
    // itself gives the first message.
    connection.execute(R"(DROP SCHEMA kavenor_history CASCADE; DROP TABLE "Change History")");
    TfmChangeHistory created(connection);
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_TRUE(op.messages[0].startsWith("This database keeps no change history yet."))
        << op.messages[0].toStdString();
    created.btView->click();
    // View adds a second message and shows no rows; Check History gives its own shorter message.
    EXPECT_EQ(op.messages.size(), 2);
    EXPECT_EQ(created.sgHistory->rowCount(), 0);
    created.btCheckHistory->click();
    EXPECT_EQ(op.messages.back(), "This database keeps no change history.");
}

} // namespace
