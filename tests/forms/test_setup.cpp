// The Setup dialog: its controls, the printer scale written back on every close and read in
// the system's number format, a store that cannot be written, the password buttons and the
// restore.

#include "data/ConfigStore.h"
#include "data/PgQuery.h"
#include "forms/ErrorMess.h"
#include "forms/Fonts.h"
#include "forms/Setup.h"
#include "tests/support/FreshConfiguration.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/PasswordAnswerer.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Tests TfmSetup against a fresh configuration store. Each test builds the dialog through open,
// which shows it and lets events settle, and closes it through closeBox, whose result says whether
// the close was allowed. Closing writes the scale text to the store as typed. Only a finite number
// in the dialog's locale, from 0.1 to 10, becomes the global PrinterScaleFactor and lets the
// dialog close. The C locale, with a decimal point, and the German one, with a decimal comma,
// check that the text is written and read in the given number format. MessageAnswerer and
// ScriptedOperator capture messages and operator questions.
const QLocale Point = QLocale::c();
const QLocale Comma(QLocale::German, QLocale::Germany);

class SetupDialogTest : public FreshConfigurationTest {
protected:
    void SetUp() override
    {
        FreshConfigurationTest::SetUp();
        // PrinterScaleFactor is a global, so each test starts from 1.0 and the teardown puts it
        // back.
        PrinterScaleFactor = 1.0;
    }
    void TearDown() override
    {
        // Destroying the dialog first keeps teardown the reverse of SetUp, where the configuration
        // comes before any dialog.
        dialog.reset();
        PrinterScaleFactor = 1.0;
        FreshConfigurationTest::TearDown();
    }
    TfmSetup& open(const QLocale& locale = Point)
    {
        // Each call replaces any earlier dialog. The locale is passed in so the scale text is
        // written and read in that format rather than the machine's.
        dialog = std::make_unique<TfmSetup>(connection, query, nullptr, locale);
        dialog->show();
        Settle();
        return *dialog;
    }
    // The close box.
    bool closeBox()
    {
        // QWidget::close returns false when the dialog ignores its close event, which is how a
        // refused scale keeps it open.
        const bool closed = dialog->close();
        Settle();
        return closed;
    }

    MessageAnswerer messages;
    ScriptedOperator op;
    PgConnection connection;
    PgQuery query{connection};
    std::unique_ptr<TfmSetup> dialog;
};

TEST_F(SetupDialogTest, ShowsItsControlsOnMoneyGreen)
{
    TfmSetup& d = open();
    EXPECT_EQ(d.objectName(), QStringLiteral("fmSetup"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Setup"));
    EXPECT_TRUE(d.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(d.palette().color(QPalette::Window), QColor(192, 220, 192));
    EXPECT_EQ(d.xpButton1->text(), QStringLiteral("Restore Data"));
    EXPECT_EQ(d.xpButton2->text(), QStringLiteral("Set User Password"));
    EXPECT_EQ(d.xpButton3->text(), QStringLiteral("Set Supervisor Password"));
    EXPECT_EQ(d.Label1->text(), QStringLiteral("Printer Scale"));
    for (QPushButton* b : {d.xpButton1, d.xpButton2, d.xpButton3}) {
        EXPECT_EQ(b->font().family(), QStringLiteral("Tahoma"));
        EXPECT_EQ(b->font().pixelSize(), 11);
        EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus);
    }
    EXPECT_EQ(d.xpButton1->nextInFocusChain(), d.xpButton2);
    EXPECT_EQ(d.xpButton2->nextInFocusChain(), d.ebPrinterScale);
}

TEST_F(SetupDialogTest, ScaleTextIsTheShortestDecimalInTheSystemFormat)
{
    const struct {
        double scale;
        const QLocale& locale;
        const char* text;
    } cases[] = {
        {1.0, Point, "1"},     {1.875, Point, "1.875"}, {1.875, Comma, "1,875"},
        {1000, Point, "1000"}, {1000, Comma, "1000"},   {1234567.25, Comma, "1234567,25"},
        {0.1, Point, "0.1"},   {2, Point, "2"},         {-0.5, Point, "-0.5"},
    };
    // Each text must read back to exactly the same double, so the shortest form is also exact: 0.1
    // prints as 0.1, not a longer expansion, and 1234567.25 under the comma locale gets no group
    // separators.
    for (const auto& c : cases) {
        EXPECT_EQ(PrinterScaleText(c.scale, c.locale), QString::fromUtf8(c.text)) << c.text;
        const std::optional<double> back = PrinterScaleFromText(QString::fromUtf8(c.text), c.locale);
        ASSERT_TRUE(back.has_value()) << c.text;
        EXPECT_EQ(*back, c.scale) << c.text;
    }

    PrinterScaleFactor = 1.875;
    // The edit shows the global factor in the locale the dialog was given.
    EXPECT_EQ(open(Comma).ebPrinterScale->text(), QStringLiteral("1,875"));
}

TEST_F(SetupDialogTest, OnlyAFiniteNumberWithoutGroupSeparatorsReads)
{
    const struct {
        const char* text;
        const QLocale& locale;
    } refused[] = {
        {"1,5", Point}, {"1,000", Point}, {"1.000", Comma}, {"1.5", Comma},   {"inf", Point},
        {"nan", Point}, {"", Point},      {"abc", Point},   {"1e999", Point},
    };
    // Refused texts: a comma under the point locale, a point under the comma locale, group
    // separators, infinity, not-a-number, empty or non-numeric text, and 1e999, which overflows
    // past the largest double.
    for (const auto& r : refused)
        EXPECT_FALSE(PrinterScaleFromText(QString::fromUtf8(r.text), r.locale).has_value()) << r.text;
    EXPECT_EQ(PrinterScaleFromText(QStringLiteral("1,5"), Comma), 1.5);
    EXPECT_EQ(PrinterScaleFromText(QStringLiteral("1.5"), Point), 1.5);
}

TEST_F(SetupDialogTest, OpeningAndClosingWritesTheScaleBack)
{
    ASSERT_EQ(ReadConfigValue(QStringLiteral("PrinterScale")), QString());
    open();
    EXPECT_EQ(dialog->ebPrinterScale->text(), QStringLiteral("1"));
    EXPECT_TRUE(closeBox());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(ReadConfigValue(QStringLiteral("PrinterScale")), QStringLiteral("1"));
    EXPECT_EQ(PrinterScaleFactor, 1.0);
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST_F(SetupDialogTest, ATextThatIsNoNumberIsStoredAndKeepsTheDialogOpen)
{
    PrinterScaleFactor = 1.25;
    // Each text is refused, yet the store already holds it as typed while the factor stays 1.25. A
    // valid 2 then closes the dialog and replaces both.
    const char* texts[] = {"1,5", "inf", "nan", "1,000", ""};
    for (const char* text : texts) {
        messages.texts.clear();
        TfmSetup& d = open();
        d.ebPrinterScale->setText(QString::fromUtf8(text));
        EXPECT_FALSE(closeBox()) << text;
        EXPECT_TRUE(d.isVisible()) << text;
        EXPECT_EQ(
            messages.texts,
            QStringList{
                QStringLiteral("'%1' is not a valid floating point value").arg(QString::fromUtf8(text))});
        EXPECT_EQ(ReadConfigValue(QStringLiteral("PrinterScale")), QString::fromUtf8(text))
            << "stored as typed";
        EXPECT_EQ(PrinterScaleFactor, 1.25) << text;

        d.ebPrinterScale->setText(QStringLiteral("2"));
        EXPECT_TRUE(closeBox()) << text;
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(PrinterScaleFactor, 2.0);
        EXPECT_EQ(ReadConfigValue(QStringLiteral("PrinterScale")), QStringLiteral("2"));
        // The factor is put back so the next text starts from the same value; open then builds a
        // fresh dialog.
        PrinterScaleFactor = 1.25;
    }
}

TEST_F(SetupDialogTest, AScaleOutsideATenthToTenIsStoredAndKeepsTheDialogOpen)
{
    PrinterScaleFactor = 1.25;
    const struct {
        const char* text;
        const QLocale& locale;
    } refused[] = {
        {"1e7", Point}, {"10.001", Point}, {"0.09", Point}, {"0", Point}, {"-1", Point}, {"0,05", Comma},
    };
    // The bounds are inclusive. 0.1 and 10 pass further down, while 0.09 and 10.001 fail here. 1e7
    // reads as a number but lies outside the range, and 0,05 fails under the comma locale as well.
    for (const auto& r : refused) {
        const QString text = QString::fromUtf8(r.text);
        messages.texts.clear();
        TfmSetup& d = open(r.locale);
        d.ebPrinterScale->setText(text);
        EXPECT_FALSE(closeBox()) << r.text;
        EXPECT_TRUE(d.isVisible()) << r.text;
        EXPECT_EQ(messages.texts,
                  QStringList{QStringLiteral("'%1' is not a printer scale between 0.1 and 10").arg(text)});
        EXPECT_EQ(ReadConfigValue(QStringLiteral("PrinterScale")), text) << "stored as typed";
        EXPECT_EQ(PrinterScaleFactor, 1.25) << r.text;
        // Writing 1.25 in the case's locale lets the refused dialog close before the next case
        // opens another.
        d.ebPrinterScale->setText(PrinterScaleText(1.25, r.locale));
        EXPECT_TRUE(closeBox()) << r.text;
    }

    const struct {
        const char* text;
        const QLocale& locale;
        double scale;
    } accepted[] = {{"0.1", Point, 0.1}, {"10", Point, 10}, {"0,1", Comma, 0.1}, {"9.999", Point, 9.999}};
    for (const auto& a : accepted) {
        messages.texts.clear();
        open(a.locale).ebPrinterScale->setText(QString::fromUtf8(a.text));
        EXPECT_TRUE(closeBox()) << a.text;
        EXPECT_TRUE(messages.texts.isEmpty()) << a.text;
        EXPECT_EQ(PrinterScaleFactor, a.scale) << a.text;
    }
}

TEST_F(SetupDialogTest, EscapeDoesNothing)
{
    TfmSetup& d = open();
    d.ebPrinterScale->setText(QStringLiteral("3"));
    QTest::keyClick(d.ebPrinterScale, Qt::Key_Escape);
    QTest::keyClick(&d, Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(d.isVisible());
    // Escape neither closes nor writes: the store still has no value and the factor is unchanged.
    EXPECT_EQ(ReadConfigValue(QStringLiteral("PrinterScale")), QString());
    EXPECT_EQ(PrinterScaleFactor, 1.0);
}

TEST_F(SetupDialogTest, AStoreThatCannotBeWrittenIsSaidOnceAndTheDialogStillCloses)
{
    // Before the probe nothing can be written.
    ResetConfigurationStore();
    TfmSetup& d = open();
    d.ebPrinterScale->setText(QStringLiteral("1,5"));
    // The text is refused, so the dialog stays open. With the store unwritable, the failed write
    // goes to the operator's failure list, while the refusal goes to the message dialog.
    EXPECT_FALSE(closeBox());
    // The store's reason is the system's, whole, as the error report shows it; the scale's is the
    // message dialog's.
    ASSERT_EQ(op.failures.size(), 1);
    EXPECT_TRUE(op.failures[0].contains(QStringLiteral("configuration")));
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("'1,5' is not a valid floating point value")});
    EXPECT_EQ(PrinterScaleFactor, 1.0);

    d.ebPrinterScale->setText(QStringLiteral("2"));
    EXPECT_TRUE(closeBox());
    EXPECT_FALSE(d.isVisible());
    // The same dialog writing again adds no second failure, yet a valid value still closes it and
    // takes effect.
    EXPECT_EQ(op.failures.size(), 1) << "the failed write is said once";
    EXPECT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(PrinterScaleFactor, 2.0) << "the scale takes effect for this run";

    op.failures.clear();
    open().ebPrinterScale->setText(QStringLiteral("3"));
    EXPECT_TRUE(closeBox());
    // A new dialog reports its own failed write once more.
    EXPECT_EQ(op.failures.size(), 1);
    EXPECT_EQ(PrinterScaleFactor, 3.0);
}

TEST_F(SetupDialogTest, PasswordButtonsOpenThePasswordDialogForTheirKind)
{
    PasswordAnswerer answerer;
    // Both password dialogs are answered with no value, as if cancelled, and the setup dialog
    // stays open.
    answerer.answers = {std::nullopt, std::nullopt};
    TfmSetup& d = open();
    d.xpButton2->click();
    d.xpButton3->click();
    EXPECT_EQ(answerer.captions, (QStringList{QStringLiteral("Enter User Password"),
                                              QStringLiteral("Enter Supervisor Password")}));
    EXPECT_EQ(answerer.titles, (QStringList{QStringLiteral("Set Password"), QStringLiteral("Set Password")}));
    EXPECT_EQ(answerer.newRowsShown, (QList<bool>{true, true}));
    EXPECT_EQ(answerer.owners, (QList<QWidget*>{&d, &d}));
    EXPECT_TRUE(d.isVisible());
}

TEST_F(SetupDialogTest, RestoreDataRestoresThroughTheConnectionAndSaysWhenATableChanged)
{
    ScratchDatabase db(QStringLiteral("kavenor_setup"));
    db.connect(connection);
    connection.execute(QStringLiteral("CREATE TABLE \"Combo Boxes\" (\"Type\" character varying(25), "
                                      "\"Data\" character varying(200))"));
    QTemporaryDir backups;
    const QString file = backups.filePath(QStringLiteral("Combo Boxes.bak"));
    // The backup holds tab-separated rows, each with a trailing tab and a CRLF end. The rows are
    // the column names, then 25 and 200 (the sizes the columns were created with), then one data
    // row.
    writeBytes(file, "Type\tData\t\r\n25\t200\r\nGroup\tAlpha\t\r\n");

    TfmSetup& d = open();
    QSignalSpy restored(&d, &TfmSetup::tablesRestored);
    d.xpButton1->click();
    // With no answer queued, the question reads as Cancel, so nothing is restored.
    EXPECT_EQ(op.questions.size(), 1);
    EXPECT_EQ(restored.count(), 0) << "answered Cancel";

    op.answers.push_back(true);
    op.fileAnswers.push_back(file);
    d.xpButton1->click();
    // A confirmed question and a chosen file restore the table, and the dialog signals once that a
    // table changed.
    EXPECT_EQ(restored.count(), 1);
    EXPECT_EQ(CountRows(connection, QStringLiteral("Combo Boxes"), QStringLiteral("\"Data\" = 'Alpha'")), 1);
    EXPECT_TRUE(d.isVisible());

    // A server that is gone ends the restore with its error; the dialog stays.
    connection.close();
    op.answers.push_back(true);
    op.fileAnswers.push_back(file);
    d.xpButton1->click();
    // With the connection closed the restore fails, no further signal comes, and the dialog stays
    // open.
    EXPECT_EQ(restored.count(), 1);
    EXPECT_TRUE(d.isVisible());
}

} // namespace
