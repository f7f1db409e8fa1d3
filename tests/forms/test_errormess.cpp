// The message dialog: its layout rules as a plain function, the real dialog shown modally, and
// a line too wide for the screen shortened in its middle, seen on a real display.

#include "forms/DialogOperator.h"
#include "forms/ErrorMess.h"
#include "forms/Fonts.h"
#include "forms/GradientPanel.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/RealDisplay.h"
#include "tests/support/TestHelpers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Fixture for every test here: fonts are substituted once for the suite, and the dialog's shared
// message state is reset before each test. Tests that read MessageAnswer or MessageButtons
// therefore see only what they themselves set, and NoAnswerBeforeTheFirstQuestion depends on this
// reset.
class MessageDialogTest : public ::testing::Test {
protected:
    // Runs once before the first test, so the text widths measured below come from the same
    // substituted faces the dialog draws with.
    static void SetUpTestSuite() { InstallFontSubstitutes(); }
    void SetUp() override { ResetMessageState(); }
};

// What the operator sees of the dialog while it is open.
struct DialogView {
    QString title;
    QStringList buttons; // visible buttons' captions, first button first
    // The three label texts in order, as the dialog shows them, which can differ from MessageText
    // when a line is escaped or shortened.
    std::array<QString, 3> lines;
    // The braces value-initialise all three flags to false, so an uninspected view reports no line
    // visible.
    std::array<bool, 3> lineVisible{};
    std::array<QRect, 3> lineGeometry;
    QRect okGeometry;
    QRect cancelGeometry;
    // Width of the frame geometry, so it includes any window border, unlike clientHeight.
    int outerWidth = 0;
    int clientHeight = 0;
    bool okHasFocus = false;
    // Starts true, so a view never filled in by Inspect does not pass the no-close-box check.
    bool hasCloseBox = true;
};

// Reads the dialog's public widgets directly: OK before Cancel for the button list, and the three
// message labels in order.
DialogView Inspect(TfmErrorMess* dialog)
{
    DialogView view;
    view.title = dialog->windowTitle();
    for (QPushButton* button : {dialog->btOK, dialog->btCancel}) {
        // isVisibleTo asks about the button relative to the dialog, so a hidden Cancel is left out
        // even if the snapshot is taken before the dialog is fully mapped.
        if (button->isVisibleTo(dialog))
            view.buttons << button->text();
    }
    const std::array<QLabel*, 3> labels{dialog->laMessage, dialog->laMessage2, dialog->laMessage3};
    for (int k = 0; k < 3; ++k) {
        view.lines[k] = labels[k]->text();
        view.lineVisible[k] = labels[k]->isVisibleTo(dialog);
        view.lineGeometry[k] = labels[k]->geometry();
    }
    view.okGeometry = dialog->btOK->geometry();
    view.cancelGeometry = dialog->btCancel->geometry();
    view.outerWidth = dialog->frameGeometry().width();
    view.clientHeight = dialog->height();
    // Read at the moment of inspection, before act has pressed any key, so it reflects the focus
    // the dialog opens with.
    view.okHasFocus = dialog->focusWidget() == dialog->btOK;
    // Either hint is taken as a close box, since both can give the user a window-system way to
    // close the dialog.
    view.hasCloseBox = dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint) ||
                       dialog->windowFlags().testFlag(Qt::WindowSystemMenuHint);
    return view;
}

// Runs call (which opens the dialog modally); once the dialog shows, notes what it shows
// and runs act on it. A dialog that act leaves open is closed by the window system's close
// command, so a failing check never leaves the test waiting.
DialogView WithDialog(const std::function<void()>& call, const std::function<void(TfmErrorMess*)>& act)
{
    DialogView view;
    bool shown = false;
    // The hook must be installed before call, because call opens the dialog modally and returns
    // only after the dialog has closed.
    WhenModalShows([&](QWidget* window) {
        auto* dialog = qobject_cast<TfmErrorMess*>(window);
        // Any other modal window is closed at once, so its event loop ends and the test fails on
        // shown instead of hanging.
        if (!dialog) {
            window->close();
            return;
        }
        shown = true;
        // The view is taken before act, so later checks see the dialog as it first appeared, not
        // after a button was pressed.
        view = Inspect(dialog);
        act(dialog);
        // A dialog that act leaves open is closed here, so call can return.
        if (dialog->isVisible())
            dialog->close();
    });
    call();
    // If this fails, the returned view is still default-constructed, and the caller's checks on it
    // fail as well.
    EXPECT_TRUE(shown);
    return view;
}

// A 16-pixel face, the same one the layout tests feed in as line widths. The real-dialog tests
// compare label widths against it.
QFontMetrics DialogMetrics()
{
    return QFontMetrics(PixelFont(QStringLiteral("Arial"), 16));
}

int Width(const QString& text)
{
    // Builds the metrics anew on each call. The result is the horizontal advance in pixels, which
    // is what the dialog's label widths are compared with.
    return DialogMetrics().horizontalAdvance(text);
}

std::array<int, 3> Widths(const std::array<QString, 3>& lines)
{
    // Always measures all three lines, so an empty line counts as width 0.
    return {Width(lines[0]), Width(lines[1]), Width(lines[2])};
}

// The even one of the two whole numbers around value, which lies halfway between them.
int EvenNeighbour(double value)
{
    // floor, then step up when that is odd: 52.5 gives 52, and 51.5 gives 51, which is odd, so 52.
    // Callers pass only exact halves.
    const int below = static_cast<int>(std::floor(value));
    return below % 2 == 0 ? below : below + 1;
}

} // namespace

TEST_F(MessageDialogTest, FontsStandInForTheMissingFaces)
{
    // Arial must resolve to the expected substitute at exactly 16 pixels; otherwise every
    // width-based expectation in this file would shift.
    EXPECT_EQ(QFontInfo(PixelFont(QStringLiteral("Arial"), 16)).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(QFontInfo(PixelFont(QStringLiteral("Arial"), 16)).pixelSize(), 16);

    // The Tahoma expectation depends on the machine: the real face if its font file exists at that
    // path, otherwise the fallback family.
    const QString tahoma = QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"))
                               ? QStringLiteral("Tahoma")
                               : QStringLiteral("DejaVu Sans");
    EXPECT_EQ(QFontInfo(PixelFont(QStringLiteral("Tahoma"), 11)).family(), tahoma);

    // Impact is asked for in points, not pixels, and must come out bold as well as in the
    // condensed substitute.
    const QFontInfo impact(PointFont(QStringLiteral("Impact"), 40));
    EXPECT_EQ(impact.family(), QStringLiteral("DejaVu Sans Condensed"));
    EXPECT_TRUE(impact.bold());
}

TEST_F(MessageDialogTest, LinesAreTheFirstThreeFieldsOfTheText)
{
    struct Case {
        QString text;
        std::array<QString, 3> lines;
    };
    // Character 10, line feed, is the only separator the split is expected to use.
    const QString lf(QChar(10));
    // The empty text gives three empty lines, blank middle fields stay empty rather than closing
    // up, and everything after the third field is dropped.
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("One line"), {QStringLiteral("One line"), {}, {}}},
        {QStringLiteral("a") + lf + QStringLiteral("b"), {QStringLiteral("a"), QStringLiteral("b"), {}}},
        {QStringLiteral("a") + lf + lf + QStringLiteral("c"), {QStringLiteral("a"), {}, QStringLiteral("c")}},
        {QStringLiteral("a") + lf + QStringLiteral("b") + lf + QStringLiteral("c") + lf +
             QStringLiteral("d") + lf + QStringLiteral("e"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(MessageLines(c.text), c.lines);
    }
}

TEST_F(MessageDialogTest, ButtonCodesGiveTitleButtonsAndCaptions)
{
    struct Case {
        QString buttons; // MessageButtons as the dialog reads it
        QString title;
        bool cancelVisible;
        QString okCaption;
        QString cancelCaption;
    };
    // Derived from these rows, a blank as the first character gives the title Error, and a blank
    // in either of the first two positions hides Cancel. Y alone gives Yes and N alone gives No;
    // any other letter, including lowercase y and n, falls back to OK and Cancel.
    const Case cases[] = {
        {QStringLiteral("  "), QStringLiteral("Error"), false, QStringLiteral("OK"),
         QStringLiteral("Cancel")},
        {QStringLiteral(" "), QStringLiteral("Error"), false, QStringLiteral("OK"), QStringLiteral("Cancel")},
        {QStringLiteral(" N"), QStringLiteral("Error"), false, QStringLiteral("OK"), QStringLiteral("No")},
        {QStringLiteral("Y "), QStringLiteral("Information"), false, QStringLiteral("Yes"),
         QStringLiteral("Cancel")},
        {QStringLiteral("O "), QStringLiteral("Information"), false, QStringLiteral("OK"),
         QStringLiteral("Cancel")},
        {QStringLiteral("X "), QStringLiteral("Information"), false, QStringLiteral("OK"),
         QStringLiteral("Cancel")},
        {QStringLiteral("YN "), QStringLiteral("Information"), true, QStringLiteral("Yes"),
         QStringLiteral("No")},
        {QStringLiteral("OC "), QStringLiteral("Information"), true, QStringLiteral("OK"),
         QStringLiteral("Cancel")},
        {QStringLiteral("YC "), QStringLiteral("Information"), true, QStringLiteral("Yes"),
         QStringLiteral("Cancel")},
        {QStringLiteral("ON "), QStringLiteral("Information"), true, QStringLiteral("OK"),
         QStringLiteral("No")},
        {QStringLiteral("XZ "), QStringLiteral("Information"), true, QStringLiteral("OK"),
         QStringLiteral("Cancel")},
        {QStringLiteral("yn "), QStringLiteral("Information"), true, QStringLiteral("OK"),
         QStringLiteral("Cancel")},
        // Set by hand to nothing: no character is a blank, so two buttons.
        {QString(), QStringLiteral("Information"), true, QStringLiteral("OK"), QStringLiteral("Cancel")},
    };
    // 63 is the button width the layout centres on, the same 63 pixels the real OK button measures
    // later.
    const std::array<QString, 3> lines{QStringLiteral("Text"), {}, {}};
    for (const Case& c : cases) {
        SCOPED_TRACE(("buttons '" + c.buttons + "'").toStdString());
        const MessageLayout layout = LayOutMessageDialog(lines, Widths(lines), 63, c.buttons);
        EXPECT_EQ(layout.title, c.title);
        EXPECT_EQ(layout.cancelVisible, c.cancelVisible);
        EXPECT_EQ(layout.okCaption, c.okCaption);
        EXPECT_EQ(layout.cancelCaption, c.cancelCaption);
    }
}

TEST_F(MessageDialogTest, LinePlacementsFollowWhichLinesAreEmpty)
{
    struct Case {
        const char* name;
        std::array<QString, 3> lines;
        std::array<int, 3> tops;
        std::array<bool, 3> visible;
    };
    const QString a = QStringLiteral("First"), b = QStringLiteral("Second"), c = QStringLiteral("Third");
    // Visible lines step down by 20 pixels around 26: one line at 26, two at 16 and 36, three at
    // 6, 26 and 46. Hidden labels keep their fixed 27 and 29. A blank second line with a third
    // present lands at 7, not 6.
    const Case cases[] = {
        {"one line", {a, {}, {}}, {26, 27, 29}, {true, false, false}},
        {"two lines", {a, b, {}}, {16, 36, 29}, {true, true, false}},
        {"three lines", {a, b, c}, {6, 26, 46}, {true, true, true}},
        {"second empty, third not", {a, {}, c}, {7, 27, 29}, {true, true, true}},
        {"first empty, second not", {QString(), b, QString()}, {16, 36, 29}, {true, true, false}},
        {"empty text", {QString(), QString(), QString()}, {26, 27, 29}, {true, false, false}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // Two blanks give one button, so only line placement changes between cases.
        const MessageLayout layout = LayOutMessageDialog(t.lines, Widths(t.lines), 63, "  ");
        EXPECT_EQ(layout.labelTops, t.tops);
        EXPECT_EQ(layout.labelVisible, t.visible);
    }
}

TEST_F(MessageDialogTest, WidthIsTheWidestLinePlusAllowanceAndAtLeast160)
{
    struct Case {
        const char* name;
        std::array<int, 3> widths;
        int width;
    };
    // Width is max(widest + 25, 160): 134 gives 159, raised to 160; 135 gives exactly 160; 1500
    // gives 1525, since the plain layout function applies no screen limit.
    const Case cases[] = {
        {"short line", {40, 0, 0}, 160},
        {"just below the minimum", {134, 0, 0}, 160},
        {"exactly the minimum", {135, 0, 0}, 160},
        {"widest line 200 pixels", {200, 0, 0}, 225},
        {"second line widest", {90, 300, 120}, 325},
        {"third line widest", {90, 100, 1500}, 1525},
    };
    const std::array<QString, 3> lines{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cancel is shown for these rows, yet the width does not depend on the buttons.
        EXPECT_EQ(LayOutMessageDialog(lines, c.widths, 63, "YN ").width, c.width);
    }
}

TEST_F(MessageDialogTest, PositionsRoundHalvesToTheEvenNeighbour)
{
    const std::array<QString, 3> lines{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};

    // W = 160: 80 - 51/2 - 2 = 52.5 goes down to 52, 80 - 53/2 - 2 = 51.5 goes up to 52;
    // one button: (160 - 63) / 2 = 48.5 gives 48, then 46.
    const MessageLayout single = LayOutMessageDialog(lines, {51, 53, 60}, 63, "  ");
    EXPECT_EQ(single.width, 160);
    // The third line, 60 wide, gives 80 - 30 - 2 = 48 exactly, so it needs no rounding.
    EXPECT_EQ(single.labelLefts, (std::array<int, 3>{52, 52, 48}));
    EXPECT_EQ(single.okLeft, 46);

    // W = 161: 80.5 - 73 = 7.5 gives 8 and 80.5 + 5 = 85.5 gives 86.
    const MessageLayout odd = LayOutMessageDialog(lines, {136, 0, 0}, 63, "YN ");
    EXPECT_EQ(odd.width, 161);
    EXPECT_EQ(odd.okLeft, 8);
    EXPECT_EQ(odd.cancelLeft, 86);
    // 10.5 goes down to the even 10, while the OK button's 7.5 went up to 8. Both follow the same
    // half-to-even rule.
    EXPECT_EQ(odd.labelLefts[0], 10); // 80.5 - 68 - 2 = 10.5

    // W = 163: 81.5 - 73 = 8.5 gives 8 and 86.5 gives 86.
    const MessageLayout odd2 = LayOutMessageDialog(lines, {138, 0, 0}, 63, "OC ");
    EXPECT_EQ(odd2.okLeft, 8);
    EXPECT_EQ(odd2.cancelLeft, 86);

    // W = 166, one button: (166 - 63) / 2 = 51.5 gives 52, then 50.
    EXPECT_EQ(LayOutMessageDialog(lines, {141, 0, 0}, 63, "Y ").okLeft, 50);
}

TEST_F(MessageDialogTest, ShowMessageDialogShowsOneOkButtonUnderTheTitleError)
{
    // The act clicks OK, so the dialog closes through its own button and not through WithDialog's
    // close.
    const DialogView view = WithDialog([] { ShowMessageDialog(QStringLiteral("Disk full")); },
                                       [](TfmErrorMess* d) { d->btOK->click(); });
    EXPECT_EQ(view.title, QStringLiteral("Error"));
    EXPECT_EQ(view.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(view.lines[0], QStringLiteral("Disk full"));
    // Showing a message overwrites the shared code with two blanks and keeps the raw text, both
    // still readable after the dialog closes.
    EXPECT_EQ(MessageButtons, QStringLiteral("  "));
    EXPECT_EQ(MessageText, QStringLiteral("Disk full"));
}

// A restored row's refusal, a file's name: what the dialog's lines draw cannot disguise the rest.
TEST_F(MessageDialogTest, ALineShowsACharacterThatCouldDisguiseItAsItsCode)
{
    // The text holds a right-to-left override character and a tab, and its line feed splits it
    // into two lines.
    const QString text = QStringLiteral("C:\\Data\u202Ekab.seman Not Found\nsecond\tline");
    const DialogView view =
        WithDialog([&] { ShowMessageDialog(text); }, [](TfmErrorMess* d) { d->btOK->click(); });
    // Each such character is drawn as its U+ code between angle brackets, while the characters
    // around it keep their order.
    EXPECT_EQ(view.lines[0], QStringLiteral("C:\\Data\u27E8U+202E\u27E9kab.seman Not Found"));
    EXPECT_EQ(view.lines[1], QStringLiteral("second\u27E8U+0009\u27E9line"));
    // Only the display is escaped; the stored message text is unchanged.
    EXPECT_EQ(MessageText, text);
}

TEST_F(MessageDialogTest, AskMessageDialogAnswersFromTheButtonPressed)
{
    struct Case {
        QString code;
        QString title;
        QStringList buttons;
        bool pressFirst;
        bool answer;
    };
    const QString yes = QStringLiteral("Yes"), no = QStringLiteral("No"), ok = QStringLiteral("OK"),
                  cancel = QStringLiteral("Cancel"), info = QStringLiteral("Information");
    // The code is stored with a blank appended, so "Y" becomes "Y ", a single button, and the
    // empty code becomes " ", the Error title. Unknown letters, as in QZ, give OK and Cancel.
    const Case cases[] = {
        {QStringLiteral("YN"), info, {yes, no}, true, true},
        {QStringLiteral("YN"), info, {yes, no}, false, false},
        {QStringLiteral("OC"), info, {ok, cancel}, false, false},
        {QStringLiteral("OC"), info, {ok, cancel}, true, true},
        {QStringLiteral("YC"), info, {yes, cancel}, false, false},
        {QStringLiteral("ON"), info, {ok, no}, true, true},
        {QStringLiteral("QZ"), info, {ok, cancel}, false, false},
        {QStringLiteral("Y"), info, {yes}, true, true},
        {QStringLiteral("O"), info, {ok}, true, true},
        {QString(), QStringLiteral("Error"), {ok}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(("code '" + c.code + "'").toStdString());
        // The previous answer is the opposite, so a stale answer shows.
        MessageAnswer = !c.answer;
        bool answer = !c.answer;
        const DialogView view =
            WithDialog([&] { answer = AskMessageDialog(QStringLiteral("Backup Data?"), c.code); },
                       [&](TfmErrorMess* d) { (c.pressFirst ? d->btOK : d->btCancel)->click(); });
        EXPECT_EQ(view.title, c.title);
        EXPECT_EQ(view.buttons, c.buttons);
        EXPECT_EQ(answer, c.answer);
        // The blank is appended even when the code already has two characters, so "YN" is stored
        // as "YN ".
        EXPECT_EQ(MessageButtons, c.code + QLatin1Char(' '));
    }
}

TEST_F(MessageDialogTest, OneButtonIsCentredAndTwoButtonsSitEitherSideOfTheMiddle)
{
    // "Saved" is short enough that the dialog stays at the 160 minimum.
    const DialogView one = WithDialog([] { AskMessageDialog(QStringLiteral("Saved"), "Y"); },
                                      [](TfmErrorMess* d) { d->btOK->click(); });
    EXPECT_EQ(one.outerWidth, 160);
    // 53 is the button's height and 68 its top, the same in both layouts.
    EXPECT_EQ(one.okGeometry, QRect(46, 68, 63, 53)); // (160 - 63) / 2 = 48.5 -> 48, - 2

    const DialogView two = WithDialog([] { AskMessageDialog(QStringLiteral("Saved"), "YN"); },
                                      [](TfmErrorMess* d) { d->btOK->click(); });
    // Two buttons: OK ends 10 pixels left of the middle (80 - 10 - 63 = 7), and Cancel starts 5
    // pixels right of it at 85, 61 pixels wide.
    EXPECT_EQ(two.okGeometry, QRect(80 - 10 - 63, 68, 63, 53));
    EXPECT_EQ(two.cancelGeometry, QRect(85, 68, 61, 53));
}

TEST_F(MessageDialogTest, DialogShowsTheLinesAtTheirPlaces)
{
    struct Case {
        const char* name;
        QString text;
        std::array<QString, 3> lines;
        std::array<int, 3> tops;
        std::array<bool, 3> visible;
    };
    const QString lf(QChar(10));
    const Case cases[] = {
        {"one line",
         QStringLiteral("Group Name(s) not selected"),
         {QStringLiteral("Group Name(s) not selected"), {}, {}},
         {26, 27, 29},
         {true, false, false}},
        {"two lines",
         QStringLiteral("Restore") + lf + QStringLiteral("all tables?"),
         {QStringLiteral("Restore"), QStringLiteral("all tables?"), {}},
         {16, 36, 29},
         {true, true, false}},
        {"three lines",
         QStringLiteral("a") + lf + QStringLiteral("b") + lf + QStringLiteral("c"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
         {6, 26, 46},
         {true, true, true}},
        {"second empty, third not",
         QStringLiteral("top") + lf + lf + QStringLiteral("under"),
         {QStringLiteral("top"), {}, QStringLiteral("under")},
         {7, 27, 29},
         {true, true, true}},
        {"five lines",
         QStringLiteral("1") + lf + QStringLiteral("2") + lf + QStringLiteral("3") + lf +
             QStringLiteral("4") + lf + QStringLiteral("5"),
         {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
         {6, 26, 46},
         {true, true, true}},
    };
    // Same placements as the layout function gives, now read from the real labels.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DialogView view =
            WithDialog([&] { ShowMessageDialog(c.text); }, [](TfmErrorMess* d) { d->btOK->click(); });
        EXPECT_EQ(view.lines, c.lines);
        EXPECT_EQ(view.lineVisible, c.visible);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(view.lineGeometry[k].top(), c.tops[k]) << "line " << k + 1;
            // Each label is exactly as wide as its text in the 16-pixel face, with 18 pixels of
            // height. An empty line measures 0 wide.
            EXPECT_EQ(view.lineGeometry[k].width(), Width(c.lines[k])) << "line " << k + 1;
            EXPECT_EQ(view.lineGeometry[k].height(), 18);
        }
        // The client area stays 130 high whatever the number of lines, because lines never wrap
        // and at most three are shown.
        EXPECT_EQ(view.clientHeight, 130);
    }
}

TEST_F(MessageDialogTest, ShortTextGivesTheMinimumWidthAndEmptyTextOneEmptyLine)
{
    const DialogView shortText = WithDialog([] { ShowMessageDialog(QStringLiteral("OK?")); },
                                            [](TfmErrorMess* d) { d->btOK->click(); });
    EXPECT_EQ(shortText.outerWidth, 160);

    const DialogView empty =
        WithDialog([] { ShowMessageDialog(QString()); }, [](TfmErrorMess* d) { d->btOK->click(); });
    EXPECT_EQ(empty.outerWidth, 160);
    EXPECT_EQ(empty.lines[0], QString());
    // Empty text still keeps the first label visible, holding an empty string.
    EXPECT_EQ(empty.lineVisible, (std::array<bool, 3>{true, false, false}));
}

TEST_F(MessageDialogTest, LongLineWidensTheDialogWithoutWrapping)
{
    const QString lf(QChar(10));
    const QString longLine = QStringLiteral("Unable to open the backup file of the table "
                                            "\"Combo Boxes\" in the folder chosen for the restore");
    const QString text = QStringLiteral("Restore failed") + lf + longLine;
    const DialogView view =
        WithDialog([&] { ShowMessageDialog(text); }, [](TfmErrorMess* d) { d->btOK->click(); });
    // The dialog widens to the line plus the same 25-pixel allowance as the layout function. The
    // assertion guarantees the case really exceeds the minimum by a wide margin.
    const int w = Width(longLine) + 25;
    ASSERT_GT(w, 400);
    EXPECT_EQ(view.outerWidth, w);
    EXPECT_EQ(view.lines[1], longLine);
    EXPECT_EQ(view.lineGeometry[1].width(), Width(longLine));
    // The widest line is centred at W/2 - w/2 - 2 = 25/2 - 2 = 10.5, which rounds to 10.
    EXPECT_EQ(view.lineGeometry[1].left(), 10);
}

// A path deeper than any screen is wide, as the attendance report's message names it.
QString VeryLongPath()
{
    // The folder is repeated ten times so the path is wider than a screen. Tests that rely on this
    // assert it rather than assume it.
    return QStringLiteral("/srv/kavenor/") +
           QStringLiteral("reports of the training days of the whole organisation/").repeated(10) +
           QStringLiteral("Attendance 20240101-20241231 (2).pdf");
}

TEST_F(MessageDialogTest, OnlyALineWiderThanItsRoomIsShortenedInItsMiddle)
{
    const QFontMetrics metrics = DialogMetrics();
    const QString path = VeryLongPath();
    // Three rooms show the shortening holds at very different sizes, not just at one width.
    for (const int room : {400, 1000, 1255}) {
        SCOPED_TRACE(room);
        const QString fitted = FitMessageLine(path, metrics, room);
        EXPECT_LE(metrics.horizontalAdvance(fitted), room);
        // Within two widest-character widths of the room, so the line is cut no more than needed.
        EXPECT_GT(metrics.horizontalAdvance(fitted), room - 2 * metrics.maxWidth());
        // indexOf returns -1 when there is no ellipsis, and 0 when nothing of the beginning was
        // kept. The ASSERT rejects both, so left and mid below stay meaningful.
        const qsizetype cut = fitted.indexOf(QChar(0x2026));
        ASSERT_GT(cut, 0) << fitted.toStdString();
        EXPECT_TRUE(path.startsWith(fitted.left(cut)));
        EXPECT_TRUE(path.endsWith(fitted.mid(cut + 1)));
        // Cut in the middle: the beginning and the end each keep about half of the room.
        EXPECT_GT(Width(fitted.left(cut)), room / 3) << fitted.toStdString();
        EXPECT_GT(Width(fitted.mid(cut + 1)), room / 3) << fitted.toStdString();
    }
    const QString fits = QStringLiteral("The two reports were written to:");
    // A line exactly as wide as its room is returned unchanged, so the test on room is "wider
    // than", not "at least as wide".
    EXPECT_EQ(FitMessageLine(fits, metrics, Width(fits)), fits);
    // Empty text with no room stays empty instead of becoming a bare ellipsis.
    EXPECT_EQ(FitMessageLine(QString(), metrics, 0), QString());
}

TEST_F(MessageDialogTest, ALineWiderThanTheScreenKeepsTheDialogOnIt)
{
    const QString lf(QChar(10));
    const QString first = QStringLiteral("/tmp/report.pdf");
    QRect frame;
    QRect screen;
    // The frame and screen are captured inside act, because the dialog no longer exists once
    // WithDialog returns.
    const DialogView view = WithDialog(
        [&] {
            ShowMessageDialog(QStringLiteral("The two reports were written to:") + lf + first + lf +
                              VeryLongPath());
        },
        [&](TfmErrorMess* d) {
            frame = d->frameGeometry();
            // The available geometry leaves out areas the window system reserves, which is the
            // room the dialog must fit into.
            screen = d->screen()->availableGeometry();
            d->btOK->click();
        });
    // Checked after the fact, so the test fails loudly if the path ever stops being wider than the
    // screen.
    ASSERT_GT(Width(VeryLongPath()), screen.width());
    EXPECT_LE(view.outerWidth, screen.width());
    // The dialog uses nearly the whole screen width, so the path is shortened only as much as it
    // needs to be.
    EXPECT_GT(view.outerWidth, screen.width() - 2 * DialogMetrics().maxWidth());
    EXPECT_TRUE(screen.contains(frame));
    EXPECT_EQ(view.lines[0], QStringLiteral("The two reports were written to:"));
    EXPECT_EQ(view.lines[1], first);
    // Only the over-wide third line is shortened; the first two lines are shown as given.
    EXPECT_TRUE(view.lines[2].contains(QChar(0x2026))) << view.lines[2].toStdString();
    EXPECT_EQ(view.lineGeometry[2].width(), Width(view.lines[2]));
    EXPECT_EQ(view.lineVisible, (std::array<bool, 3>{true, true, true}));
    // Shortening keeps the height unchanged at 130.
    EXPECT_EQ(view.clientHeight, 130);
}

// Under a real window manager the message with a path wider than the screen stands on the
// screen whole: the screenshot shows both ends of its background, and the real pointer answers
// it.
TEST_F(MessageDialogTest, ALongPathIsShortenedSoTheDialogStaysOnTheRealScreen)
{
    // Returns early, passing without checks, when OnRealDisplay reports that this test is not to
    // run on a real display.
    if (!OnRealDisplay(
            QStringLiteral("MessageDialogTest.ALongPathIsShortenedSoTheDialogStaysOnTheRealScreen")))
        return;
    const QString lf(QChar(10));
    QRect frame;
    QRect client;
    QRect screen;
    QImage shot;
    QString shown;
    // Cleared first, so the check below passes only if the real click reached OK.
    MessageAnswer = false;
    WithDialog(
        [&] {
            ShowMessageDialog(QStringLiteral("The two reports were written to:") + lf +
                              QStringLiteral("/tmp/report.pdf") + lf + VeryLongPath());
        },
        [&](TfmErrorMess* d) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
            // The extra wait lets the window manager place and paint the dialog before its
            // geometry is read and the screen is captured.
            QTest::qWait(700);
            frame = d->frameGeometry();
            // The client rectangle in global coordinates indexes the screenshot, which covers the
            // whole screen.
            client = QRect(d->mapToGlobal(QPoint(0, 0)), d->size());
            // Full geometry, not available geometry, because the screenshot covers the whole
            // screen.
            screen = d->screen()->geometry();
            shown = d->laMessage3->text();
            // Window id 0 grabs the entire screen, so the pixels come from what the window manager
            // actually shows.
            shot = d->screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            const QPoint ok = d->btOK->mapToGlobal(d->btOK->rect().center());
            // The real pointer is moved to the OK button's centre and button 1 is clicked there,
            // so the click goes through the window system and not through a widget call.
            Drive(QStringList{"mousemove"} + Point(ok) + QStringList{"click", "1"});
            // Waits inside the modal loop, so the click is delivered and the dialog closes before
            // act returns.
            QTest::qWait(300);
        });
    EXPECT_TRUE(MessageAnswer) << "the OK button could not be clicked";
    EXPECT_TRUE(screen.contains(frame))
        << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    const qsizetype cut = shown.indexOf(QChar(0x2026));
    ASSERT_GT(cut, 0) << shown.toStdString();
    EXPECT_TRUE(VeryLongPath().startsWith(shown.left(cut)));
    EXPECT_TRUE(VeryLongPath().endsWith(shown.mid(cut + 1)));

    // The background runs from sky blue at the dialog's left edge to white at its right edge,
    // both on the screen, above the first line.
    ASSERT_FALSE(shot.isNull());
    // Two pixels below the top lies above the first line, which starts at 6 with three lines, so
    // only the background is sampled.
    const int y = client.top() + 2;
    const QColor left = shot.pixelColor(client.left() + 1, y);
    const QColor right = shot.pixelColor(client.right() - 1, y);
    // A total tolerance of 12 over the three channels allows for the real display's colour
    // handling. The white side is checked against 245 rather than the 250 used on the grabbed
    // panel.
    EXPECT_LE(std::abs(left.red() - 166) + std::abs(left.green() - 202) + std::abs(left.blue() - 240), 12)
        << left.name().toStdString();
    EXPECT_GE(right.red(), 245) << right.name().toStdString();
    EXPECT_GE(right.green(), 245);
    EXPECT_GE(right.blue(), 245);
}

TEST_F(MessageDialogTest, DialogRoundsAHalfPixelLabelPositionToEven)
{
    // A short line of odd width in a dialog 160 wide sits at 78 - w/2, a half pixel.
    QString text;
    // The first candidate whose width is odd is used, because only an odd width puts the line on a
    // half pixel.
    for (const char* candidate : {"Saved", "Saved.", "Saved!", "Done", "Done.", "Stored", "Ready"}) {
        if (Width(QLatin1String(candidate)) % 2 == 1) {
            text = QLatin1String(candidate);
            break;
        }
    }
    ASSERT_FALSE(text.isEmpty()) << "no candidate text of odd width";
    const int w = Width(text);
    // The dialog must stay at the 160 minimum, so its middle is exactly 80. For example, w = 33
    // gives 61.5, and the even neighbour is 62.
    ASSERT_LT(w + 25, 160);
    const DialogView view =
        WithDialog([&] { ShowMessageDialog(text); }, [](TfmErrorMess* d) { d->btOK->click(); });
    EXPECT_EQ(view.lineGeometry[0].left(), EvenNeighbour(80 - w / 2.0 - 2));
}

TEST_F(MessageDialogTest, DialogHasNoCloseBoxAndSitsInTheMiddleOfTheScreen)
{
    QRect frame;
    QRect screen;
    const DialogView view = WithDialog([] { ShowMessageDialog(QStringLiteral("Centred")); },
                                       [&](TfmErrorMess* d) {
                                           frame = d->frameGeometry();
                                           screen = d->screen()->availableGeometry();
                                           d->btOK->click();
                                       });
    EXPECT_FALSE(view.hasCloseBox);
    // A tolerance of one pixel allows for rounding half-pixel centres.
    EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1);
}

TEST_F(MessageDialogTest, BackgroundRunsFromSkyBlueToWhite)
{
    QImage image;
    WithDialog([] { ShowMessageDialog(QString()); },
               [&](TfmErrorMess* d) {
                   // Only the gradient panel is grabbed, so the colours are those the widget
                   // paints, without the window frame.
                   image = d->gradientPanel1->grab().toImage();
                   d->btOK->click();
               });
    ASSERT_FALSE(image.isNull());
    const int y = 2; // above the first line
    // The left edge is exactly sky blue, while the right edge only needs to come within 5 of
    // white.
    EXPECT_EQ(image.pixelColor(0, y), QColor(166, 202, 240));
    const QColor right = image.pixelColor(image.width() - 1, y);
    EXPECT_GE(right.red(), 250);
    EXPECT_GE(right.green(), 250);
    EXPECT_GE(right.blue(), 250);
    const QColor middle = image.pixelColor(image.width() / 2, y);
    // The middle red lies strictly between the two ends, so the colour changes across the width
    // instead of being two flat halves.
    EXPECT_GT(middle.red(), 166);
    EXPECT_LT(middle.red(), right.red());
}

TEST_F(MessageDialogTest, FirstButtonHasTheFocusAndEnterPressesIt)
{
    // Return, the keypad Enter key and Space must each press whichever button holds the focus.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        MessageAnswer = false;
        bool answer = false;
        const DialogView view =
            WithDialog([&] { answer = AskMessageDialog(QStringLiteral("Backup Data?"), "YN"); },
                       [&](TfmErrorMess* d) {
                           // The key goes to the focused widget, not directly to btOK, so the
                           // check also proves the first button has the focus when the dialog
                           // opens.
                           if (QWidget* focused = d->focusWidget())
                               QTest::keyClick(focused, key);
                       });
        EXPECT_TRUE(view.okHasFocus);
        EXPECT_TRUE(answer);
    }
}

TEST_F(MessageDialogTest, EnterPushesOnKeyDownAndClicksOnKeyUp)
{
    bool downWhilePressed = false;
    bool openWhilePressed = false;
    MessageAnswer = false;
    const bool answer = [&] {
        bool result = false;
        WithDialog([&] { result = AskMessageDialog(QStringLiteral("Restore?"), "OC"); },
                   [&](TfmErrorMess* d) {
                       QTest::keyPress(d->btOK, Qt::Key_Return);
                       // Lets the press take effect before the button and dialog state are read.
                       QCoreApplication::processEvents();
                       downWhilePressed = d->btOK->isDown();
                       // The dialog must still be open while the key is down; it answers and
                       // closes only on release.
                       openWhilePressed = d->isVisible();
                       QTest::keyRelease(d->btOK, Qt::Key_Return);
                   });
        return result;
    }();
    EXPECT_TRUE(downWhilePressed);
    EXPECT_TRUE(openWhilePressed);
    EXPECT_TRUE(answer);
}

TEST_F(MessageDialogTest, TabThenEnterAnswersWithTheSecondButton)
{
    MessageAnswer = true;
    bool answer = true;
    QWidget* focused = nullptr;
    QPushButton* cancel = nullptr;
    WithDialog([&] { answer = AskMessageDialog(QStringLiteral("Backup Data?"), "YN"); },
               [&](TfmErrorMess* d) {
                   // The dialog is made the active window first, so the focus change and the Tab
                   // key take effect.
                   QApplication::setActiveWindow(d);
                   d->btOK->setFocus();
                   // Tab moves the focus from OK to Cancel, and Return then presses Cancel.
                   QTest::keyClick(d->btOK, Qt::Key_Tab);
                   focused = d->focusWidget();
                   cancel = d->btCancel;
                   if (focused)
                       QTest::keyClick(focused, Qt::Key_Return);
               });
    EXPECT_EQ(focused, cancel);
    // MessageAnswer was preset to true, so false can only come from the Cancel press.
    EXPECT_FALSE(answer);
}

TEST_F(MessageDialogTest, EscapeDoesNothing)
{
    bool openAfterEscape = false;
    MessageAnswer = true;
    bool answer = true;
    WithDialog([&] { answer = AskMessageDialog(QStringLiteral("Restore?"), "OC"); },
               [&](TfmErrorMess* d) {
                   // Escape is sent both to the button and to the dialog itself, and neither may
                   // close it.
                   QTest::keyClick(d->btOK, Qt::Key_Escape);
                   QTest::keyClick(d, Qt::Key_Escape);
                   QCoreApplication::processEvents();
                   openAfterEscape = d->isVisible();
                   // Cancel then closes the dialog, so the answer is false and comes from the
                   // button.
                   d->btCancel->click();
               });
    EXPECT_TRUE(openAfterEscape);
    EXPECT_FALSE(answer);
}

TEST_F(MessageDialogTest, WindowSystemCloseLeavesThePreviousAnswer)
{
    // Both starting values are tried, so a close that forced either answer would fail one round.
    for (const bool previous : {true, false}) {
        SCOPED_TRACE(previous);
        MessageAnswer = previous;
        bool answer = !previous;
        WithDialog([&] { answer = AskMessageDialog(QStringLiteral("Backup Data?"), "YN"); },
                   [](TfmErrorMess* d) { d->close(); });
        EXPECT_EQ(answer, previous);
        // The shared answer is left unchanged as well as returned, so it carries over to the next
        // question.
        EXPECT_EQ(MessageAnswer, previous);
    }
}

TEST_F(MessageDialogTest, NoAnswerBeforeTheFirstQuestion)
{
    bool answer = true;
    // The fixture's reset is the only earlier state, and closing without a button must report
    // false.
    WithDialog([&] { answer = AskMessageDialog(QStringLiteral("Backup Data?"), "YN"); },
               [](TfmErrorMess* d) { d->close(); });
    EXPECT_FALSE(answer);
}

TEST_F(MessageDialogTest, DialogOperatorShowsAndAsksThroughTheDialog)
{
    DialogOperator op;
    // showMessage reaches the same Error dialog with one OK button as ShowMessageDialog.
    const DialogView shown = WithDialog([&] { op.showMessage(QStringLiteral("No printer")); },
                                        [](TfmErrorMess* d) { d->btOK->click(); });
    EXPECT_EQ(shown.title, QStringLiteral("Error"));
    EXPECT_EQ(shown.lines[0], QStringLiteral("No printer"));

    bool answer = true;
    const DialogView asked =
        WithDialog([&] { answer = op.ask(QStringLiteral("Restore?"), QStringLiteral("OC")); },
                   [](TfmErrorMess* d) { d->btCancel->click(); });
    EXPECT_EQ(asked.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
    EXPECT_FALSE(answer);
}

TEST_F(MessageDialogTest, BusyPointerDoesNotNest)
{
    DialogOperator op;
    // Two cursors are pushed first, so the test can tell whether setBusy builds on an existing
    // override stack.
    QApplication::setOverrideCursor(Qt::PointingHandCursor);
    QApplication::setOverrideCursor(Qt::IBeamCursor);

    op.setBusy(true);
    op.setBusy(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // A single restore must leave no override cursor at all. The two busy calls and the two
    // earlier cursors must therefore add up to one entry, or the message "busy pointer stacked" is
    // reported.
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "busy pointer stacked";

    op.setBusy(true);
    // A cursor pushed on top of the busy one must be cleared by setBusy(false) too.
    QApplication::setOverrideCursor(Qt::IBeamCursor);
    op.setBusy(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // A second setBusy(false) with nothing left to clear must leave the stack empty.
    op.setBusy(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
