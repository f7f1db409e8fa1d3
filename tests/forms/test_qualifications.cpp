// The qualifications list and the qualification entry against the real server: the list's
// statement, columns, headings and sorting; what the entry shows, what its controls save, and
// what it says. The entry's rules and save, case by case: tests/attendance/test_qualificationstore.cpp.

#include "data/QueryModel.h"
#include "forms/DataGrid.h"
#include "forms/ErrorMess.h"
#include "forms/QualificationEntry.h"
#include "forms/Qualifications.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/TestHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The list must leave exactly this text in tbQualifications, so any change to spacing or quoting
// breaks the comparisons below. Marks compare as text: an empty mark sorts below 'N' and a NULL
// mark fails both comparisons, so neither kind of row is listed.
const QString ListStatement = QStringLiteral(
    "SELECT \"Date Assessed\",\"Member No\",\"Name\",\"Given Name\",\"Qualification\",\"Attended\","
    "\"Competent\",\"Certificate Received\",\"Notes\",\"Confirmed in RMS\" from \"Qualifications\" "
    "WHERE (\"Certificate Received\" >= 'N') AND (\"Certificate Received\" <= 'Y') ORDER BY "
    "\"Certificate Received\"");
// The order matches the SELECT. The hidden-column loop reads ListColumns[c] as the name of model
// column c, so the two must stay in step.
const QStringList ListColumns{"Date Assessed", "Member No",       "Name",      "Given Name",
                              "Qualification", "Attended",        "Competent", "Certificate Received",
                              "Notes",         "Confirmed in RMS"};

class QualificationsTest : public QualificationTablesTest {
protected:
    // The database is created once for the suite; each test's own tables come from
    // QualificationTablesTest::SetUp.
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kv_qualifications")); }
    // The message state and QualificationMode are reset before the tables. A message or entry mode
    // left by an earlier test would otherwise change what the next test sees.
    void SetUp() override
    {
        ResetMessageState();
        ResetQualificationMode();
        QualificationTablesTest::SetUp();
    }
    void openList(TfmQualifications& list)
    {
        // Settle follows show because the checks after openList read the list's statement, columns
        // and rows.
        list.show();
        Settle();
    }
    void openEntry(TfmQualificationEntry& entry, QualificationEntryMode mode)
    {
        // The mode is set before show because what the entry shows depends on it. Edit loads the
        // list's current row (see the Edit tests), while Add starts with an empty member box and
        // today's date.
        QualificationMode = mode;
        // Opened from the list, the entry is modal over it.
        entry.setWindowModality(Qt::ApplicationModal);
        entry.show();
        Settle();
    }
    // The current row of the list's query, as the entry would see it in edit mode.
    void openListOn(TfmQualifications& list, const QString& name)
    {
        openList(list);
        // Column 1 ("Member No") is used only to place the current index on the wanted row. The
        // check that follows confirms that moving the grid also moved tbQualifications, which the
        // entry reads in edit mode.
        const int row = column(*list.dsQualifications, "Name").indexOf(name);
        ASSERT_GE(row, 0);
        list.dbgQualifications->setCurrentIndex(list.dsQualifications->index(row, 1));
        ASSERT_EQ(tbQualifications.value("Name"), name);
    }
    void choose(QComboBox* box, const QString& text)
    {
        // findText gives -1 for a missing item. The assert names the text, so a missing member or
        // qualification is reported rather than silently leaving the box unchanged.
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
    }

    // The list and the entry are both built on these three queries over one connection, so an
    // entry opened from the list edits the row the list has current.
    PgQuery tbQualifications{connection};
    PgQuery tbNames{connection};
    PgQuery tbComboBoxes{connection};
    // answerer.texts collects every message text shown, in order; tests compare it and clear it
    // between cases.
    MessageAnswerer answerer;
};

TEST_F(QualificationsTest, TheListShowsTheOpenEntriesWithItsColumnsHeadingsAndWidths)
{
    seedQualifications();
    TfmQualifications list(tbQualifications, tbNames, tbComboBoxes);
    // Before it is shown the window keeps its design title; showing it sets the list title and
    // puts QualificationMode back to External.
    EXPECT_EQ(list.windowTitle(), "Certificate Tracking");
    openList(list);

    EXPECT_EQ(list.windowTitle(), "Qualifications and Certificates");
    EXPECT_EQ(QualificationMode, QualificationEntryMode::External);
    EXPECT_EQ(tbQualifications.sql(), ListStatement);
    QueryModel& model = *list.dsQualifications;
    EXPECT_EQ(columnNames(model), ListColumns);
    // The heading of column 0 differs from its field name "Date Assessed"; the other headings keep
    // their field names, as column 1 shows.
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Date of Course");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Member No");
    DataGrid* grid = list.dbgQualifications;
    // Of all ten columns, only Notes is hidden; the rest stay visible.
    for (int c = 0; c < model.columnCount(); ++c)
        EXPECT_EQ(grid->isColumnHidden(c), ListColumns[c] == "Notes") << c;
    // Widths are checked in average character widths of the grid's font. For example, the
    // Qualification column reports a display width of 40, so it must be at least 40 characters
    // wide, and Name must lie between 15 and 30.
    const int average = grid->fontMetrics().averageCharWidth();
    EXPECT_EQ(model.headerData(4, Qt::Horizontal, QueryModel::DisplayWidthRole).toInt(), 40);
    EXPECT_GE(grid->columnWidth(4), 40 * average);
    EXPECT_GE(grid->columnWidth(2), 15 * average);
    EXPECT_LT(grid->columnWidth(2), 30 * average);
    EXPECT_EQ(grid->columnWidth(3), grid->columnWidth(2));
    // Rows without a certificate mark are never listed; rows not yet received come first.
    EXPECT_EQ(column(model, "Certificate Received"), QStringList({"N", "N", "Y"}));
    EXPECT_FALSE(column(model, "Name").contains("Empty"));
    EXPECT_FALSE(column(model, "Name").contains("Null"));
    // Dates are stored as eight digits, year first. This row comes last because the list is
    // ordered by the mark and 'Y' sorts after 'N'.
    EXPECT_EQ(column(model, "Date Assessed").last(), "20240115");
}

TEST_F(QualificationsTest, SortingByATitleKeepsTheColumnsAndTheRows)
{
    seedQualifications();
    TfmQualifications list(tbQualifications, tbNames, tbComboBoxes);
    openList(list);
    QueryModel& model = *list.dsQualifications;

    QHeaderView* header = list.dbgQualifications->horizontalHeader();
    const int c = model.columnOf("Qualification");
    // The click lands 5 pixels inside the left edge of the Qualification section, halfway down, so
    // it hits the title itself rather than the boundary with the section before it.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(c) + 5, header->height() / 2));
    Settle();

    QString sorted = ListStatement;
    // Sorting changes only the ORDER BY; the filter and the column list stay the same.
    sorted.replace("ORDER BY \"Certificate Received\"", "ORDER BY \"Qualification\"");
    EXPECT_EQ(tbQualifications.sql(), sorted);
    EXPECT_EQ(columnNames(model), ListColumns);
    EXPECT_EQ(column(model, "Qualification"), QStringList({"Boat Handling", "Chainsaw", "First Aid"}));
    // The Confirmed values follow their rows into the new order, which shows that whole rows were
    // sorted and not one column.
    EXPECT_EQ(column(model, "Confirmed in RMS"), QStringList({"N", "Y", "N"}));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Date of Course");
    EXPECT_TRUE(list.dbgQualifications->isColumnHidden(model.columnOf("Notes")));

    // "Add" and closing the entry bring back the order by certificate mark.
    WhenModalShows([](QWidget* entry) { entry->close(); });
    // xpButton3 is Add. WhenModalShows closes the entry as soon as it appears, so only the reload
    // on return is tested.
    list.xpButton3->click();
    Settle();
    EXPECT_EQ(tbQualifications.sql(), ListStatement);
    EXPECT_EQ(QualificationMode, QualificationEntryMode::External);
}

TEST_F(QualificationsTest, ARowAppendedInTheGridIsStoredAsNotReceivedAndListedAgain)
{
    TfmQualifications list(tbQualifications, tbNames, tbComboBoxes);
    openList(list);
    QueryModel& model = *list.dsQualifications;
    // No rows are seeded here, so the appended row is the only one. It is written as soon as its
    // qualification is set.
    const int row = model.appendRow();
    ASSERT_TRUE(model.setData(model.index(row, model.columnOf("Qualification")), "Map Reading"));
    EXPECT_EQ(count("Qualifications", "\"Qualification\" = 'Map Reading' AND \"Certificate Received\" = 'N'"),
              1);

    ShowMessageDialog("refresh"); // any dialog closing back onto the list reloads it
    Settle();
    // The stored 'N' lies inside the list's 'N' to 'Y' filter, so the reloaded list shows the new
    // row.
    EXPECT_EQ(column(model, "Qualification"), QStringList({"Map Reading"}));
}

TEST_F(QualificationsTest, DoubleClickEditsTheCurrentRowAndTheListRefreshesAfterwards)
{
    seedQualifications();
    TfmQualifications list(tbQualifications, tbNames, tbComboBoxes);
    openListOn(list, "Cole");

    QString shownName;
    QString shownQualification;
    bool received = false;
    bool competent = false;
    bool confirmed = false;
    QDate date;
    QualificationEntryMode mode = QualificationEntryMode::External;
    // The entry is modal, so everything it shows is captured inside this callback before it
    // closes. It then changes the competence and the date, saves with xpButton1 and closes.
    WhenModalShows([&](QWidget* window) {
        Settle();
        auto* entry = qobject_cast<TfmQualificationEntry*>(window);
        ASSERT_NE(entry, nullptr);
        mode = QualificationMode;
        shownName = entry->cbName->currentText();
        shownQualification = entry->cbQualification->currentText();
        received = entry->rbCertificateReceived->isChecked();
        competent = entry->rbCompetent->isChecked();
        confirmed = entry->ckConfirmedinRMS->isChecked();
        date = entry->dtpDate->date();
        entry->rbNotCompetent->setChecked(true);
        entry->dtpDate->setDate(QDate(2023, 11, 3));
        entry->xpButton1->click();
        entry->close();
    });
    list.dbgQualificationsDblClick();
    Settle();

    EXPECT_EQ(mode, QualificationEntryMode::Edit);
    EXPECT_EQ(shownName, "1004 Cole, Bob");
    EXPECT_EQ(shownQualification, "Chainsaw");
    EXPECT_FALSE(received);
    EXPECT_TRUE(competent);
    EXPECT_TRUE(confirmed);
    // The picker shows the stored digits as a date: Cole's row holds 20231102, shown as 2 November
    // 2023.
    EXPECT_EQ(date, QDate(2023, 11, 2));
    // The save rewrote only Competent and the date. The member, the qualification, the mark and
    // Attended keep their stored values.
    EXPECT_EQ(count("Qualifications", "\"Name\" = 'Cole' AND \"Competent\" = 'N' AND \"Certificate "
                                      "Received\" = 'N' AND \"Qualification\" = 'Chainsaw' AND \"Date "
                                      "Assessed\" = '20231103' AND \"Attended\" = 'Y'"),
              1);
    // Editing updates the row in place; the table still has the five seeded rows.
    EXPECT_EQ(count("Qualifications"), 5);
    // The list shows the table as the entry left it.
    EXPECT_EQ(tbQualifications.sql(), ListStatement);
    EXPECT_TRUE(column(*list.dsQualifications, "Date Assessed").contains("20231103"));
    // The reloaded list holds Cole's row with its new 'N' as well as the other open rows.
    EXPECT_EQ(column(*list.dsQualifications, "Competent"), QStringList({"N", "N", "N"}));
    EXPECT_EQ(QualificationMode, QualificationEntryMode::External);
}

// What a save writes and removes, case by case: tests/attendance/test_qualificationstore.cpp.
TEST_F(QualificationsTest, AddingShowsTheEntryAndOffersANewNameOnceItIsRemembered)
{
    TfmQualificationEntry entry(tbQualifications, tbNames, tbComboBoxes);
    openEntry(entry, QualificationEntryMode::Add);
    EXPECT_EQ(entry.windowTitle(), "External Qualifications Entry");
    EXPECT_EQ(entry.laSubject->text(), "Qualification");
    EXPECT_EQ(entry.laDateAssessed->text(), "Date Attended");
    // Members in name order; the qualification names sorted whatever their case.
    ASSERT_EQ(entry.cbName->count(), 3);
    EXPECT_EQ(entry.cbName->itemText(0), "1001 Brown, Ann");
    EXPECT_EQ(entry.cbName->itemText(1), "1003 O'Neill, Sean");
    // In Add mode no member is chosen at first; the box lists members only.
    EXPECT_EQ(entry.cbName->currentText(), "");
    QStringList items;
    for (int i = 0; i < entry.cbQualification->count(); ++i)
        items << entry.cbQualification->itemText(i);
    EXPECT_EQ(items, QStringList({"Chainsaw", "first aid", "Working at Heights"}));
    // A new entry's date starts at today.
    EXPECT_EQ(entry.dtpDate->date(), QDate::currentDate());

    // Every control reaches the row.
    choose(entry.cbName, "1001 Brown, Ann");
    entry.cbQualification->setEditText("Map Reading");
    entry.dtpDate->setDate(QDate(2024, 3, 9));
    entry.rbCompetent->setChecked(true);
    entry.ckConfirmedinRMS->setChecked(true);
    entry.xpButton1->click();
    Settle();

    EXPECT_TRUE(answerer.texts.isEmpty());
    // After an Add, the entry stays open so that another row can be entered.
    EXPECT_TRUE(entry.isVisible());
    EXPECT_EQ(count("Qualifications",
                    "\"Date Assessed\" = '20240309' AND \"Member No\" = '1001' AND \"Name\" = 'Brown' AND "
                    "\"Given Name\" = 'Ann' AND \"Qualification\" = 'Map Reading' AND \"Competent\" = 'Y' "
                    "AND \"Certificate Received\" = 'N' AND \"Confirmed in RMS\" = 'Y'"),
              1);
    // A typed qualification that is not yet in the box is added to it in case-blind order. With
    // "Chainsaw", "first aid" and "Working at Heights" present, "Map Reading" goes between the
    // last two, at index 2.
    EXPECT_EQ(entry.cbQualification->findText("Map Reading"), 2);
    EXPECT_EQ(entry.cbQualification->currentText(), "Map Reading");

    // A second Save offers the name no second time.
    entry.xpButton1->click();
    Settle();
    int listed = 0;
    for (int i = 0; i < entry.cbQualification->count(); ++i)
        listed += entry.cbQualification->itemText(i) == "Map Reading" ? 1 : 0;
    EXPECT_EQ(listed, 1);
}

TEST_F(QualificationsTest, ACompleteEntryStaysOpenWhenAddedAndClosesWhenItsRowIsRemoved)
{
    seedQualifications();
    {
        TfmQualificationEntry entry(tbQualifications, tbNames, tbComboBoxes);
        openEntry(entry, QualificationEntryMode::Add);
        choose(entry.cbName, "1001 Brown, Ann");
        entry.cbQualification->setEditText("Abseiling");
        entry.rbCertificateReceived->setChecked(true);
        entry.rbCompetent->setChecked(true);
        entry.ckConfirmedinRMS->setChecked(true);
        entry.xpButton1->click();
        Settle();
        EXPECT_TRUE(entry.isVisible());
        // Saving with the certificate received does not add the typed name to the box, unlike the
        // open row in the test above.
        EXPECT_EQ(entry.cbQualification->findText("Abseiling"), -1) << "the name is not remembered";
        EXPECT_TRUE(answerer.texts.isEmpty());
    }

    TfmQualifications list(tbQualifications, tbNames, tbComboBoxes);
    openListOn(list, "Brown");
    TfmQualificationEntry entry(tbQualifications, tbNames, tbComboBoxes, &list);
    openEntry(entry, QualificationEntryMode::Edit);
    // Brown's row is already received; marking it competent and confirmed as well makes the save
    // remove it, so the entry closes and the list no longer has it.
    entry.rbCertificateReceived->setChecked(true);
    entry.rbCompetent->setChecked(true);
    entry.ckConfirmedinRMS->setChecked(true);
    entry.xpButton1->click();
    Settle();
    EXPECT_FALSE(entry.isVisible()); // the entry has no row left to edit
    EXPECT_FALSE(column(*list.dsQualifications, "Name").contains("Brown"));
}

TEST_F(QualificationsTest, EditModeShowsTheRowAndFindsItsMemberInTheBox)
{
    seedQualifications();
    TfmQualifications list(tbQualifications, tbNames, tbComboBoxes);
    openListOn(list, "Brown");
    TfmQualificationEntry entry(tbQualifications, tbNames, tbComboBoxes, &list);
    openEntry(entry, QualificationEntryMode::Edit);
    EXPECT_EQ(entry.cbName->currentText(), "1001 Brown, Ann");
    // The stored member is found in the box and selected, not merely typed into its text.
    EXPECT_EQ(entry.cbName->currentIndex(), 0);
    EXPECT_EQ(entry.cbQualification->currentText(), "First Aid");
    EXPECT_TRUE(entry.rbCertificateReceived->isChecked());
    // Brown's row is stored with 'N' for Competent, so the Not Competent button is the one
    // checked.
    EXPECT_TRUE(entry.rbNotCompetent->isChecked());
    EXPECT_FALSE(entry.ckConfirmedinRMS->isChecked());
    EXPECT_EQ(entry.dtpDate->date(), QDate(2024, 1, 15));

    entry.rbCompetent->setChecked(true);
    entry.xpButton1->click();
    Settle();
    EXPECT_TRUE(answerer.texts.isEmpty());
    EXPECT_EQ(count("Qualifications", "\"Name\" = 'Brown' AND \"Competent\" = 'Y'"), 1);
}

TEST_F(QualificationsTest, DataIncompleteWritesNothingAndResetsTheRadioGroups)
{
    TfmQualificationEntry entry(tbQualifications, tbNames, tbComboBoxes);
    openEntry(entry, QualificationEntryMode::Add);
    choose(entry.cbName, "1001 Brown, Ann");
    entry.rbCompetent->setChecked(true);
    entry.rbCertificateReceived->setChecked(true);
    entry.ckConfirmedinRMS->setChecked(true);
    entry.xpButton1->click();
    Settle();
    // A save without a qualification shows "Data Incomplete" and writes nothing.
    EXPECT_EQ(answerer.texts, QStringList({"Data Incomplete"}));
    // Both radio groups go back to their "not" choice, while the RMS check and the chosen member
    // stay as they were.
    EXPECT_TRUE(entry.rbNotCompetent->isChecked());
    EXPECT_TRUE(entry.rbCertificateNotReceived->isChecked());
    EXPECT_TRUE(entry.ckConfirmedinRMS->isChecked());
    EXPECT_EQ(entry.cbName->currentText(), "1001 Brown, Ann");
    EXPECT_EQ(count("Qualifications"), 0);

    // With a qualification but no member, the save is refused again with a second message, and the
    // table stays empty.
    entry.cbName->setEditText("");
    entry.cbQualification->setEditText("Chainsaw");
    entry.xpButton1->click();
    Settle();
    EXPECT_EQ(answerer.texts.size(), 2);
    EXPECT_EQ(count("Qualifications"), 0);
}

TEST_F(QualificationsTest, EditModeReloadsTheRowWhenItsOwnMessageClosesButNotOnASwitch)
{
    seedQualifications();
    TfmQualifications list(tbQualifications, tbNames, tbComboBoxes);
    openListOn(list, "Adams");
    TfmQualificationEntry entry(tbQualifications, tbNames, tbComboBoxes, &list);
    openEntry(entry, QualificationEntryMode::Edit);
    entry.cbQualification->setEditText("Changed");
    // Activation is sent straight to the entry, as a switch back from another window would be; it
    // must not reload the row over the typed text.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&entry, &activate);
    Settle();
    EXPECT_EQ(entry.cbQualification->currentText(), "Changed");

    entry.cbName->setEditText("");
    entry.xpButton1->click();
    Settle();
    // Closing the entry's own message reloads Adams' row, which undoes both the empty member and
    // the changed qualification.
    EXPECT_EQ(answerer.texts, QStringList({"Data Incomplete"}));
    EXPECT_EQ(entry.cbName->currentText(), "1005 Adams, Tom");
    EXPECT_EQ(entry.cbQualification->currentText(), "Boat Handling");
}

// How a text is taken apart, and which member it stands for:
// tests/attendance/test_qualificationstore.cpp.
TEST_F(QualificationsTest, TypedMemberTextsAreStoredWholeWhenTheyNameAMemberOfTheBox)
{
    TfmQualificationEntry entry(tbQualifications, tbNames, tbComboBoxes);
    openEntry(entry, QualificationEntryMode::Add);
    entry.cbQualification->setEditText("Chainsaw");
    // A text not in the box is split into number, name and given name, so the first row stores
    // 1234, Surname and Given.
    entry.cbName->setEditText("1234 Surname, Given");
    entry.xpButton1->click();
    // A member of the box with blanks in both names is stored whole, also when typed.
    entry.cbName->setEditText("1002 Van Der Berg, Anna Maria");
    entry.xpButton1->click();
    Settle();
    EXPECT_EQ(count("Qualifications",
                    "\"Member No\" = '1234' AND \"Name\" = 'Surname' AND \"Given Name\" = 'Given'"),
              1);
    EXPECT_EQ(count("Qualifications",
                    "\"Member No\" = '1002' AND \"Name\" = 'Van Der Berg' AND \"Given Name\" = 'Anna Maria'"),
              1);
}

TEST_F(QualificationsTest, AnEditedRowOfAMemberWithBlanksNoLongerListedKeepsItsNames)
{
    connection.execute("INSERT INTO \"Qualifications\" (\"Name\",\"Given Name\",\"Member No\","
                       "\"Qualification\",\"Date Assessed\",\"Competent\",\"Certificate Received\","
                       "\"Confirmed in RMS\") VALUES ('De La Cruz','Maria Jose','2001','Radio',"
                       "'20240505','N','N','N')");
    TfmQualifications list(tbQualifications, tbNames, tbComboBoxes);
    openListOn(list, "De La Cruz");
    TfmQualificationEntry entry(tbQualifications, tbNames, tbComboBoxes, &list);
    openEntry(entry, QualificationEntryMode::Edit);
    // The member is not in the box, so no item is selected, but the text is still built from the
    // row's number, name and given name.
    EXPECT_EQ(entry.cbName->currentIndex(), -1);
    EXPECT_EQ(entry.cbName->currentText(), "2001 De La Cruz, Maria Jose");
    entry.rbCompetent->setChecked(true);
    entry.xpButton1->click();
    Settle();
    // Saving keeps the names exactly as the row held them, blanks included.
    EXPECT_EQ(count("Qualifications", "\"Name\" = 'De La Cruz' AND \"Given Name\" = 'Maria Jose' AND "
                                      "\"Competent\" = 'Y'"),
              1);
}

TEST_F(QualificationsTest, AStoredDateThatIsNoDateLeavesThePickerAndIsToldOnce)
{
    connection.execute(
        "INSERT INTO \"Qualifications\" (\"Name\",\"Given Name\",\"Member No\","
        "\"Qualification\",\"Date Assessed\",\"Certificate Received\") VALUES "
        "('Bad','Date','1','Radio','20241301','N'),('No','Date','2','Radio','','N'),"
        "('Good','Date','3','Radio','20240131','N'),('Early','Date','4','Radio','00010101','N')");
    struct Case {
        const char* name;
        const char* message;
    };
    // Each message shows the stored digits as month/day/year, except that the range is given day
    // first. 20241301 has month 13; 00010101 lies before 14 September 1752, the earliest date the
    // picker can show.
    const Case cases[] = {
        {"Bad", "The stored date 01/13/2024 is not a valid date.\nThe date shown is unchanged."},
        {"No", "No date is stored for this entry.\nThe date shown is unchanged."},
        {"Early", "The stored date 01/01/0001 is outside the dates that can be shown (14/09/1752 to "
                  "31/12/9999).\nThe date shown is unchanged."},
    };
    for (const Case& c : cases) {
        answerer.texts.clear();
        TfmQualifications list(tbQualifications, tbNames, tbComboBoxes);
        openListOn(list, c.name);
        TfmQualificationEntry entry(tbQualifications, tbNames, tbComboBoxes, &list);
        // The picker is set before the row loads, so a failed load can be seen to leave 1 June
        // 2020 in place.
        entry.dtpDate->setDate(QDate(2020, 6, 1));
        openEntry(entry, QualificationEntryMode::Edit);
        Settle();
        EXPECT_EQ(answerer.texts, QStringList({c.message})) << c.name;
        EXPECT_EQ(entry.dtpDate->date(), QDate(2020, 6, 1)) << c.name;
        EXPECT_EQ(entry.cbQualification->currentText(), "Radio");

        // Its own messages closing reload the row, but the date message is not repeated.
        entry.cbName->setEditText("");
        entry.xpButton1->click();
        Settle();
        // The reload after "Data Incomplete" reads the same bad date but does not show its message
        // again, so there are exactly two messages.
        EXPECT_EQ(answerer.texts.size(), 2) << c.name;
        EXPECT_EQ(answerer.texts.last(), "Data Incomplete");
    }

    // The eight stored digits are read as year, month, day whatever the system's date order.
    TfmQualifications list(tbQualifications, tbNames, tbComboBoxes);
    openListOn(list, "Good");
    TfmQualificationEntry entry(tbQualifications, tbNames, tbComboBoxes, &list);
    openEntry(entry, QualificationEntryMode::Edit);
    EXPECT_EQ(entry.dtpDate->date(), QDate(2024, 1, 31));
}

// Which stored dates a save keeps, case by case: tests/attendance/test_qualificationstore.cpp.
// The entry tells the save whether the operator has chosen a date since the row was shown.
TEST_F(QualificationsTest, ADateChosenByTheOperatorIsSavedOverAStoredDateThePickerDidNotShow)
{
    connection.execute("INSERT INTO \"Qualifications\" (\"Name\",\"Given Name\",\"Member No\","
                       "\"Qualification\",\"Date Assessed\",\"Competent\",\"Certificate Received\") VALUES "
                       "('Early','Kept','1','Radio','00010101','N','N'),"
                       "('Early','Chosen','6','Radio','00010101','N','N')");
    struct Case {
        const char* given;
        // An invalid date here means the picker is not touched.
        QDate chosen; // invalid: the operator leaves the picker alone
        const char* saved;
    };
    const Case cases[] = {
        {"Kept", QDate(), "00010101"},
        {"Chosen", QDate(2023, 5, 6), "20230506"},
    };
    for (const Case& c : cases) {
        TfmQualifications list(tbQualifications, tbNames, tbComboBoxes);
        // The two rows share the name Early, so the row is found by its given name rather than
        // with openListOn.
        openList(list);
        const int row = column(*list.dsQualifications, "Given Name").indexOf(c.given);
        ASSERT_GE(row, 0) << c.given;
        list.dbgQualifications->setCurrentIndex(list.dsQualifications->index(row, 1));
        TfmQualificationEntry entry(tbQualifications, tbNames, tbComboBoxes, &list);
        openEntry(entry, QualificationEntryMode::Edit);
        if (c.chosen.isValid())
            entry.dtpDate->setDate(c.chosen);
        entry.rbCompetent->setChecked(true);
        entry.xpButton1->click();
        Settle();
        // Kept keeps its stored 00010101, which the picker never showed and the operator never
        // changed. Chosen stores 2023-05-06 as the digits 20230506.
        EXPECT_EQ(count("Qualifications", QStringLiteral("\"Given Name\" = '%1' AND \"Competent\" = 'Y' AND "
                                                         "\"Date Assessed\" = '%2'")
                                              .arg(c.given, c.saved)),
                  1)
            << c.given;
        // Each case loads the 0001 date and collects its message, so the texts are cleared before
        // the next case.
        answerer.texts.clear();
    }
}

} // namespace
