// The password dialog: its controls and on-screen keyboard, the length limits, changing a
// stored password (the "NIL" rule, the refusals, a store that cannot be written) and check
// mode, which only compares.

#include "data/ConfigStore.h"
#include "data/PasswordHash.h"
#include "forms/ErrorMess.h"
#include "forms/Fonts.h"
#include "forms/Password.h"
#include "tests/support/FreshConfiguration.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/PasswordAnswerer.h"
#include "tests/support/TestHelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sodium.h>

#include <memory>

namespace {

// Expected text of the message shown when the entered current password does not match the stored
// value; tests compare recorded message lists against it.
const QString InvalidPassword = QStringLiteral("Invalid Password");
// Expected text when the two new-password boxes differ, which the refusal test also gets for a
// non-empty new box with an empty re-entry.
const QString NoMatch = QStringLiteral("New Passwords Do Not Match");

// Each test starts from a fresh configuration. The messages answerer records every message text
// shown. One dialog instance is kept per test and reused by every open() call, so a second opening
// shows whatever the first one left behind.
class PasswordDialogTest : public FreshConfigurationTest {
protected:
    void SetUp() override
    {
        FreshConfigurationTest::SetUp();
        // PasswordKind is shared state read by the dialog, so it is put back to User here and no
        // kind chosen by an earlier test carries over.
        PasswordKind = ProgramMode::User;
    }
    void TearDown() override
    {
        // The dialog is destroyed before the base teardown runs, so it never outlives the fresh
        // configuration it was opened on.
        dialog.reset();
        FreshConfigurationTest::TearDown();
    }
    // The dialog as the Setup dialog opens it for kind, after its activation.
    TfmPassword& open(ProgramMode kind = ProgramMode::User,
                      TfmPassword::Purpose purpose = TfmPassword::Purpose::Change)
    {
        // Set before show(), because the captions and title checked after opening depend on the
        // kind at that moment.
        PasswordKind = kind;
        // Purpose only takes effect when the dialog is first created; later calls in the same test
        // reuse it with its first purpose and only change the kind.
        if (!dialog)
            dialog = std::make_unique<TfmPassword>(nullptr, purpose);
        dialog->show();
        // Lets pending events such as activation and focus run before the caller inspects the
        // dialog.
        Settle();
        return *dialog;
    }
    // The three boxes filled, then OK; the messages shown meanwhile are answered.
    void submit(const QString& current, const QString& fresh, const QString& again)
    {
        dialog->mePassword->setText(current);
        dialog->meNewPassword->setText(fresh);
        dialog->meReenterNewPassword->setText(again);
        // Clicking OK may raise messages; the fixture's answerer dismisses them, and Settle lets
        // the dialog finish closing or resetting its boxes before the checks.
        dialog->xpButton50->click();
        Settle();
    }
    static void store(const QString& kind, const QString& password)
    {
        // Writes a hash of the password, not the text itself, under the kind's value name, giving
        // a test a known stored password.
        WriteConfigValue(PasswordValueName(kind), HashPassword(password));
    }
    static QString stored(const QString& kind) { return ReadConfigValue(PasswordValueName(kind)); }
    // Raw bytes of the configuration file; tests compare whole snapshots to prove that an action
    // wrote nothing.
    QByteArray fileBytes() const { return readBytes(ConfigurationFilePath()); }

    MessageAnswerer messages;
    std::unique_ptr<TfmPassword> dialog;
};

TEST_F(PasswordDialogTest, ShowsItsControlsAndTheKindAskedFor)
{
    TfmPassword fresh;
    EXPECT_EQ(fresh.objectName(), QStringLiteral("fmPassword"));
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("Password Entry"));
    // No close button or system menu, so OK and Cancel are the only buttons that end the dialog.
    EXPECT_FALSE(fresh.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(fresh.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(fresh.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(fresh.laPasswordCaption->text(), QStringLiteral("Enter User Password"));
    EXPECT_EQ(fresh.laNewPassword->text(), QStringLiteral("Enter New Password"));
    EXPECT_EQ(fresh.laReenterNewPassword->text(), QStringLiteral("Re-Enter New Password"));
    EXPECT_TRUE(fresh.laPasswordCaption->alignment() & Qt::AlignRight);
    EXPECT_EQ(fresh.xpButton50->text(), QStringLiteral("OK"));
    EXPECT_EQ(fresh.xpButton51->text(), QStringLiteral("Cancel"));
    for (QLineEdit* box :
         {static_cast<QLineEdit*>(fresh.mePassword), static_cast<QLineEdit*>(fresh.meNewPassword),
          static_cast<QLineEdit*>(fresh.meReenterNewPassword)}) {
        EXPECT_EQ(box->echoMode(), QLineEdit::Password);
        EXPECT_EQ(box->font().family(), QStringLiteral("Arial"));
        EXPECT_EQ(box->font().pixelSize(), 13);
        EXPECT_EQ(box->palette().color(QPalette::Base), QColor(Qt::white));
    }
    EXPECT_EQ(fresh.xpButton50->font().pixelSize(), 16);
    EXPECT_EQ(fresh.Keys[1]->font().pixelSize(), 16);
    // The dialog background takes the application's button colour rather than the default window
    // colour.
    EXPECT_EQ(fresh.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));

    // In Change mode the title becomes "Set Password", the two new-password rows show, and the
    // keyboard starts by targeting the current-password box.
    TfmPassword& d = open(ProgramMode::Supervisor);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Set Password"));
    EXPECT_EQ(d.laPasswordCaption->text(), QStringLiteral("Enter Supervisor Password"));
    EXPECT_TRUE(d.meNewPassword->isVisible());
    EXPECT_TRUE(d.meReenterNewPassword->isVisible());
    EXPECT_TRUE(d.laNewPassword->isVisible());
    EXPECT_EQ(ActiveEntryBox, d.mePassword);

    // Tab order: the three boxes, the keyboard, OK, Cancel.
    const auto nextTabStop = [](QWidget* w) {
        // Walks the focus chain, skipping hidden widgets and widgets without tab focus, which is
        // the step a Tab press takes.
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible());
        return w;
    };
    EXPECT_EQ(nextTabStop(d.mePassword), d.meNewPassword);
    EXPECT_EQ(nextTabStop(d.meNewPassword), d.meReenterNewPassword);
    EXPECT_EQ(nextTabStop(d.meReenterNewPassword), d.Keys[1]);
    EXPECT_EQ(nextTabStop(d.Keys[1]), d.Keys[2]);
    // Key 38 is SPACE and sits on the bottom row, yet it follows key 37: the tab order follows key
    // numbers, not positions on screen.
    EXPECT_EQ(nextTabStop(d.Keys[37]), d.Keys[38]) << "the keys in the order of their names";
    EXPECT_EQ(nextTabStop(d.Keys[49]), d.xpButton50);
    EXPECT_EQ(nextTabStop(d.xpButton50), d.xpButton51);
}

TEST_F(PasswordDialogTest, KeyboardHasFortyNineKeysInFourShiftedRows)
{
    TfmPassword& d = open();
    const struct {
        QString row;
        int offset;
        // The row's horizontal shift in pixels sits in offset; the key numbers run on from one row
        // to the next.
        int first; // number of the row's first key
    } rows[] = {
        {QStringLiteral("1234567890-="), 0, 1},
        {QStringLiteral("QWERTYUIOP[]\\"), 0, 13},
        {QStringLiteral("ASDFGHJKL;'`"), 20, 26},
        {QStringLiteral("ZXCVBNM,./"), 34, 40},
    };
    const int left = d.Keys[1]->x();
    const int top = d.Keys[1]->y();
    int count = 0;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < rows[r].row.size(); ++c) {
            const QPushButton* key = d.Keys[rows[r].first + c];
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(key->parentWidget(), d.paQwertyKB);
            EXPECT_EQ(key->text(), QString(rows[r].row[c])) << r << ' ' << c;
            EXPECT_EQ(key->objectName(), QStringLiteral("xpButton%1").arg(rows[r].first + c));
            // Each key is 36 by 30 pixels, and row r lies 30·r below the first. For example, 'A'
            // (key 26) is at left+20, top+60, and 'Z' (key 40) is at left+34, top+90.
            EXPECT_EQ(key->geometry(), QRect(left + rows[r].offset + 36 * c, top + 30 * r, 36, 30))
                << key->text().toStdString();
            ++count;
        }
    }
    // 12 + 13 + 12 + 10 character keys; BS and SPACE are numbered 38 and 39 between the third and
    // fourth rows.
    EXPECT_EQ(count, 47);
    EXPECT_EQ(d.Keys[39]->text(), QStringLiteral("BS"));
    // BS ends the first row in column 12, at left + 432.
    EXPECT_EQ(d.Keys[39]->geometry(), QRect(left + 12 * 36, top, 36, 30));
    EXPECT_EQ(d.Keys[38]->text(), QStringLiteral("SPACE"));
    // SPACE follows the ten bottom-row keys, at left + 34 + 360 = left + 394, and is 71 pixels
    // wide, almost two keys.
    EXPECT_EQ(d.Keys[38]->geometry(), QRect(left + 34 + 10 * 36, top + 90, 71, 30));
    // The 47 character keys plus BS and SPACE are the only buttons on the keyboard panel.
    EXPECT_EQ(d.paQwertyKB->findChildren<QPushButton*>().size(), 49);
}

TEST_F(PasswordDialogTest, EachKeyActsOnTheBoxLastEntered)
{
    TfmPassword& d = open();
    for (const KeyboardKey& key : KeyboardKeys()) {
        // SPACE and BS do not append their captions, so the table below covers them.
        if (key.number == 38 || key.number == 39)
            continue;
        d.mePassword->setText(QStringLiteral("ab"));
        d.Keys[key.number]->click();
        EXPECT_EQ(d.mePassword->text(), QStringLiteral("ab") + key.caption) << key.number;
        EXPECT_EQ(key.caption, key.caption.toUpper()) << "the keys enter capitals only";
    }

    const struct {
        const char* before;
        int key;
        const char* after;
    } cases[] = {
        {"", 38, " "}, {"AB", 38, "AB "}, {"AB", 39, "A"}, {"A", 39, ""},
        {"", 39, ""},  {"", 13, "Q"},     {"x", 49, "x/"},
    };
    for (const auto& c : cases) {
        d.mePassword->setText(QString::fromUtf8(c.before));
        d.Keys[c.key]->click();
        EXPECT_EQ(d.mePassword->text(), QString::fromUtf8(c.after)) << c.before << " + key " << c.key;
    }

    // The keys follow the focus into another box, and pressing them does not move the target.
    d.mePassword->clear();
    d.meReenterNewPassword->setFocus();
    // The focus change reaches the dialog only through the event loop, so it must settle before
    // ActiveEntryBox is checked.
    Settle();
    ASSERT_EQ(ActiveEntryBox, d.meReenterNewPassword);
    for (int n : {13, 38, 2})
        d.Keys[n]->click();
    // Q, SPACE and 2 in order give "Q 2" in the focused box, while the first box stays untouched.
    EXPECT_EQ(d.meReenterNewPassword->text(), QStringLiteral("Q 2"));
    EXPECT_EQ(d.mePassword->text(), QString());
    EXPECT_EQ(ActiveEntryBox, d.meReenterNewPassword);
}

TEST_F(PasswordDialogTest, KeysGoUpToFortyCharactersTypingAndPastingToEight)
{
    TfmPassword& d = open();
    PasswordEntryBox* box = d.mePassword;

    box->setText(QString(39, QLatin1Char('A')));
    d.Keys[13]->click();
    // 39 characters plus Q reach exactly 40, the key limit.
    EXPECT_EQ(box->text(), QString(39, QLatin1Char('A')) + QLatin1Char('Q'));
    for (int n : {13, 38, 2})
        d.Keys[n]->click();
    EXPECT_EQ(box->text().size(), 40) << "a key that would pass 40 does nothing";

    box->setFocus();
    box->clear();
    // Ten characters typed, only the first eight kept: typing stops at eight.
    QTest::keyClicks(box, QStringLiteral("abcdefghij"));
    EXPECT_EQ(box->text(), QStringLiteral("abcdefgh"));
    d.Keys[13]->click();
    EXPECT_EQ(box->text(), QStringLiteral("abcdefghQ")) << "the keys are not held by the typing limit";
    // The box already holds nine characters, over the typing limit, so a typed character is
    // dropped even though the keys could still add one.
    QTest::keyClicks(box, QStringLiteral("z"));
    EXPECT_EQ(box->text(), QStringLiteral("abcdefghQ"));

    QGuiApplication::clipboard()->setText(QStringLiteral("123456789"));
    const struct {
        const char* name;
        std::function<void()> paste;
    } pastes[] = {
        {"Ctrl+V",
         [box] {
             QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
         }},
        {"Shift+Insert",
         [box] {
             QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
         }},
        {"context menu",
         [box] {
             // The menu runs its own loop; its Paste is pressed from there.
             QTimer::singleShot(0, [] {
                 auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 ASSERT_NE(menu, nullptr);
                 QAction* paste = nullptr;
                 for (QAction* a : menu->actions())
                     if (a->text().contains(QStringLiteral("Paste")))
                         paste = a;
                 ASSERT_NE(paste, nullptr);
                 menu->close();
                 paste->trigger();
             });
             // Sent synchronously; the call returns only after the menu's loop has ended.
             QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), box->mapToGlobal(QPoint(2, 2)));
             QApplication::sendEvent(box, &event);
         }},
        {"input method",
         [box] {
             // A committed input-method string goes through the same limit as a paste.
             QInputMethodEvent event;
             event.setCommitString(QStringLiteral("123456789"));
             QApplication::sendEvent(box, &event);
         }},
    };
    for (const auto& p : pastes) {
        box->setText(QStringLiteral("abcde"));
        p.paste();
        // Five characters plus a nine-digit paste is cut to fill exactly eight: "abcde" + "123".
        EXPECT_EQ(box->text(), QStringLiteral("abcde123")) << p.name;
        p.paste();
        // The box is full, so a second paste adds nothing.
        EXPECT_EQ(box->text(), QStringLiteral("abcde123")) << p.name;
        box->setText(QString(12, QLatin1Char('K')));
        p.paste();
        // Twelve characters put in by setText already pass eight; a paste then leaves them as they
        // are instead of shortening them.
        EXPECT_EQ(box->text(), QString(12, QLatin1Char('K'))) << p.name << ": text set in code is never cut";
    }
    // A selection makes room for what replaces it.
    box->setText(QStringLiteral("abcdefgh"));
    box->setSelection(2, 3);
    QTest::keyClicks(box, QStringLiteral("XYZW"));
    // Selecting "cde" frees three places, so of "XYZW" only "XYZ" fits before the limit.
    EXPECT_EQ(box->text(), QStringLiteral("abXYZfgh"));
}

TEST_F(PasswordDialogTest, TheFirstPasswordIsSetWithAnEmptyBoxOrTheCapitalsNil)
{
    const struct {
        ProgramMode mode;
        const char* current;
        bool accepted;
    } cases[] = {
        {ProgramMode::User, "", true},
        {ProgramMode::Supervisor, "NIL", true},
        {ProgramMode::User, "nil", false},
        {ProgramMode::Supervisor, "secret", false},
    };
    for (const auto& c : cases) {
        const QString kind = ModeText(c.mode);
        // An empty value means no password has been stored for this kind.
        WriteConfigValue(PasswordValueName(kind), QString());
        messages.texts.clear();
        TfmPassword& d = open(c.mode);
        submit(QString::fromUtf8(c.current), QStringLiteral("New1"), QStringLiteral("New1"));
        // An accepted change closes the dialog; a refusal leaves it open.
        EXPECT_EQ(d.isVisible(), !c.accepted) << kind.toStdString() << ' ' << c.current;
        if (c.accepted) {
            EXPECT_TRUE(messages.texts.isEmpty()) << "no message confirms the change";
            EXPECT_TRUE(StoredPasswordMatches(stored(kind), QStringLiteral("New1")));
        } else {
            EXPECT_EQ(messages.texts, QStringList{InvalidPassword});
            EXPECT_EQ(stored(kind), QString());
            // Cancel closes the refused dialog, so the next case's open() shows the same instance
            // again for another kind.
            d.xpButton51->click();
        }
    }
}

TEST_F(PasswordDialogTest, StoresAHashThatMatchesOnlyThePasswordAsTyped)
{
    store(QStringLiteral("User"), QStringLiteral("Old1"));
    open();
    submit(QStringLiteral("Old1"), QStringLiteral("Tr4in!ng"), QStringLiteral("Tr4in!ng"));
    ASSERT_FALSE(dialog->isVisible());
    const QString hash = stored(QStringLiteral("User"));
    // The stored value is a libsodium-style Argon2id encoded string.
    EXPECT_TRUE(hash.startsWith(QStringLiteral("$argon2id$")));
    // The plain password appears nowhere in the file bytes.
    EXPECT_FALSE(fileBytes().contains("Tr4in!ng"));
    EXPECT_TRUE(stored(QStringLiteral("Supervisor")).isEmpty()) << "only the kind asked for changes";

    const struct {
        const char* current;
        bool accepted;
    } cases[] = {
        {"tr4in!ng", false}, {"TR4IN!NG", false}, {"Tr4in!n", false}, {"", false}, {"Tr4in!ng", true}};
    for (const auto& c : cases) {
        messages.texts.clear();
        open();
        submit(QString::fromUtf8(c.current), QStringLiteral("Next"), QStringLiteral("Next"));
        EXPECT_EQ(!dialog->isVisible(), c.accepted) << c.current;
        EXPECT_EQ(messages.texts.isEmpty(), c.accepted) << c.current;
        if (!c.accepted)
            dialog->xpButton51->click();
    }
    EXPECT_TRUE(StoredPasswordMatches(stored(QStringLiteral("User")), QStringLiteral("Next")));
}

TEST_F(PasswordDialogTest, EmptyNewBoxesStoreNilWhichOnlyAnEmptyBoxOrCapitalNilMatches)
{
    store(QStringLiteral("Supervisor"), QStringLiteral("Boss"));
    open(ProgramMode::Supervisor);
    // An empty current box does not match a real stored password.
    submit(QString(), QString(), QString());
    EXPECT_EQ(messages.texts, QStringList{InvalidPassword}) << "an empty box matches only a stored NIL";
    dialog->xpButton51->click();

    open(ProgramMode::Supervisor);
    // Empty new boxes are accepted and store the hash of NIL, which StoredPasswordIsSet then
    // reports as not set.
    submit(QStringLiteral("Boss"), QString(), QString());
    ASSERT_FALSE(dialog->isVisible());
    EXPECT_TRUE(StoredPasswordMatches(stored(QStringLiteral("Supervisor")), QStringLiteral("NIL")));
    EXPECT_FALSE(StoredPasswordIsSet(stored(QStringLiteral("Supervisor"))));

    const struct {
        const char* current;
        bool accepted;
    } cases[] = {{"nil", false}, {"Nil", false}, {"NIL", true}, {"", true}};
    for (const auto& c : cases) {
        // Each accepted change stores NIL again, so every case meets a stored NIL.
        messages.texts.clear();
        open(ProgramMode::Supervisor);
        // A new box of "NIL" with an empty re-entry passes the match check, so NIL and empty count
        // as the same in the new boxes too.
        submit(QString::fromUtf8(c.current), QStringLiteral("NIL"), QString());
        EXPECT_EQ(!dialog->isVisible(), c.accepted) << c.current;
        EXPECT_EQ(messages.texts, c.accepted ? QStringList{} : QStringList{InvalidPassword}) << c.current;
        if (!c.accepted)
            dialog->xpButton51->click();
    }
}

TEST_F(PasswordDialogTest, ARefusalEmptiesTheCurrentBoxAndKeepsTheNewOnes)
{
    store(QStringLiteral("User"), QStringLiteral("Old1"));
    // Snapshot taken after the password is stored; no refusal below may change the file.
    const QByteArray before = fileBytes();
    const struct {
        const char* current;
        const char* fresh;
        const char* again;
        QString message;
    } cases[] = {
        {"Wrong", "New1", "New1", InvalidPassword},
        {"Old1", "New1", "New2", NoMatch},
        {"Old1", "New1", "", NoMatch},
    };
    for (const auto& c : cases) {
        messages.texts.clear();
        TfmPassword& d = open();
        submit(QString::fromUtf8(c.current), QString::fromUtf8(c.fresh), QString::fromUtf8(c.again));
        EXPECT_EQ(messages.texts, QStringList{c.message}) << c.current;
        EXPECT_TRUE(d.isVisible());
        // After a refusal the current box is emptied and made the keyboard's target again, while
        // both new boxes keep their text.
        EXPECT_EQ(d.mePassword->text(), QString()) << c.current;
        EXPECT_EQ(ActiveEntryBox, d.mePassword);
        EXPECT_EQ(d.meNewPassword->text(), QString::fromUtf8(c.fresh));
        EXPECT_EQ(d.meReenterNewPassword->text(), QString::fromUtf8(c.again));
        EXPECT_TRUE(d.meNewPassword->isVisible());
        EXPECT_EQ(fileBytes(), before) << "nothing is written";
        d.xpButton51->click();
    }
    // No message may contain the stored password or any part of its hash.
    for (const QString& text : messages.texts)
        EXPECT_FALSE(text.contains(QStringLiteral("Old1")) || text.contains(QStringLiteral("$argon2")));
}

TEST_F(PasswordDialogTest, CancelAndASuccessfulChangeLeaveAnEmptyDialogForTheNextOpening)
{
    store(QStringLiteral("User"), QStringLiteral("Old1"));
    const QByteArray before = fileBytes();
    const struct {
        const char* name;
        const char* current;
        bool cancel;
    } cases[] = {{"Cancel", "Old1", true}, {"change", "Old1", false}};
    for (const auto& c : cases) {
        TfmPassword& d = open();
        d.mePassword->setText(QString::fromUtf8(c.current));
        d.meNewPassword->setText(QStringLiteral("New1"));
        d.meReenterNewPassword->setText(QStringLiteral("New1"));
        (c.cancel ? d.xpButton51 : d.xpButton50)->click();
        Settle();
        EXPECT_FALSE(d.isVisible()) << c.name;
        EXPECT_EQ(d.result(), c.cancel ? QDialog::Rejected : QDialog::Accepted) << c.name;
        EXPECT_EQ(d.mePassword->text(), QString()) << c.name;
        EXPECT_EQ(d.meNewPassword->text(), QString()) << c.name;
        EXPECT_EQ(d.meReenterNewPassword->text(), QString()) << c.name;
        // Closing also hides the new-password rows; the next opening in Change mode shows them
        // again.
        EXPECT_TRUE(d.meNewPassword->isHidden()) << c.name;
        EXPECT_TRUE(d.laReenterNewPassword->isHidden()) << c.name;
        if (c.cancel) {
            EXPECT_EQ(fileBytes(), before) << "Cancel stores nothing";
        }

        // The same instance is shown again and starts empty.
        open();
        EXPECT_EQ(d.mePassword->text(), QString()) << c.name;
        EXPECT_EQ(d.meNewPassword->text(), QString()) << c.name;
        EXPECT_TRUE(d.meNewPassword->isVisible()) << c.name;
        d.xpButton51->click();
    }
    // Only the "change" case altered the stored value, and neither path showed a message.
    EXPECT_TRUE(StoredPasswordMatches(stored(QStringLiteral("User")), QStringLiteral("New1")));
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST_F(PasswordDialogTest, EscapeAndACloseRequestDoNothing)
{
    TfmPassword& d = open();
    d.meNewPassword->setText(QStringLiteral("Kept"));
    // Escape is tried both on the dialog and inside a box.
    QTest::keyClick(&d, Qt::Key_Escape);
    QTest::keyClick(d.mePassword, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    // close() returning false means the close request was refused.
    EXPECT_FALSE(d.close());
    Settle();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.meNewPassword->text(), QStringLiteral("Kept"));
    // Return clicks no default button: OK is only pressed explicitly.
    QTest::keyClick(d.mePassword, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible()) << "Enter presses no button";
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST_F(PasswordDialogTest, AStoreThatCannotBeWrittenShowsTheErrorAndChangesNothing)
{
    // Before the probe nothing can be written; the missing value counts as the stored NIL.
    ResetConfigurationStore();
    TfmPassword& d = open();
    submit(QString(), QStringLiteral("Secret7"), QStringLiteral("Secret7"));
    ASSERT_EQ(messages.texts.size(), 1);
    // The message names the configuration, but neither the new password nor any hash.
    EXPECT_TRUE(messages.texts[0].contains(QStringLiteral("configuration")))
        << messages.texts[0].toStdString();
    EXPECT_FALSE(messages.texts[0].contains(QStringLiteral("Secret7")));
    EXPECT_FALSE(messages.texts[0].contains(QStringLiteral("$argon2")));
    EXPECT_TRUE(d.isVisible());
    // The boxes keep their text so the change can be tried again.
    EXPECT_EQ(d.meNewPassword->text(), QStringLiteral("Secret7"));
}

TEST_F(PasswordDialogTest, CheckModeOnlyComparesAndShowsOnlyTheCurrentPassword)
{
    store(QStringLiteral("Supervisor"), QStringLiteral("Boss"));
    const QByteArray before = fileBytes();
    TfmPassword& d = open(ProgramMode::Supervisor, TfmPassword::Purpose::Check);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Password Entry"));
    EXPECT_EQ(d.laPasswordCaption->text(), QStringLiteral("Enter Supervisor Password"));
    // Check mode shows only the current-password row and the keyboard; the new rows stay hidden.
    EXPECT_TRUE(d.meNewPassword->isHidden());
    EXPECT_TRUE(d.laNewPassword->isHidden());
    EXPECT_TRUE(d.meReenterNewPassword->isHidden());
    EXPECT_TRUE(d.paQwertyKB->isVisible());

    // BS on the empty box, then Q and W, enters "QW", which does not match.
    d.Keys[39]->click();
    for (int n : {13, 14})
        d.Keys[n]->click();
    d.xpButton50->click();
    Settle();
    EXPECT_EQ(messages.texts, QStringList{InvalidPassword});
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Password Entry")) << "activation keeps check mode";
    EXPECT_TRUE(d.meNewPassword->isHidden());
    EXPECT_EQ(d.mePassword->text(), QString());
    // Each refused comparison in check mode is counted.
    EXPECT_EQ(d.wrongAttempts(), 1);

    d.mePassword->setText(QStringLiteral("Boss"));
    d.xpButton50->click();
    Settle();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // A successful check accepts the dialog but writes nothing.
    EXPECT_EQ(fileBytes(), before) << "check mode stores nothing";
}

TEST_F(PasswordDialogTest, PasswordCheckPassedAsksOnlyForASetPassword)
{
    PasswordAnswerer answerer;
    const struct {
        const char* name;
        const char* stored; // nullptr: no value
        // Each answer is given when the dialog is shown; std::nullopt stands for pressing Cancel.
        std::deque<std::optional<QString>> answers;
        // With 3 the check stops after the third refusal. The 0 cases here end only on a right
        // answer or Cancel.
        int attempts;
        bool passed;
        // asked is how many times the dialog was shown, and invalid how many Invalid Password
        // messages appeared.
        int asked;
        int invalid;
    } cases[] = {
        {"nothing stored", nullptr, {}, 0, true, 0, 0},
        {"NIL stored", "NIL", {}, 0, true, 0, 0},
        {"right", "Boss", {QStringLiteral("Boss")}, 0, true, 1, 0},
        {"wrong then right", "Boss", {QStringLiteral("boss"), QStringLiteral("Boss")}, 0, true, 2, 1},
        {"cancel", "Boss", {std::nullopt}, 0, false, 1, 0},
        {"empty box", "Boss", {QString(), std::nullopt}, 0, false, 2, 1},
        {"three wrong",
         "Boss",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
         3,
         false,
         3,
         3},
        {"third is right",
         "Boss",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("Boss")},
         3,
         true,
         3,
         2},
    };
    for (const auto& c : cases) {
        if (c.stored)
            store(QStringLiteral("Supervisor"), QString::fromUtf8(c.stored));
        else
            WriteConfigValue(PasswordValueName(QStringLiteral("Supervisor")), QString());
        messages.texts.clear();
        answerer.answers = c.answers;
        answerer.titles.clear();
        const bool passed = PasswordCheckPassed(nullptr, ProgramMode::Supervisor, c.attempts);
        EXPECT_EQ(passed, c.passed) << c.name;
        EXPECT_EQ(answerer.titles.size(), c.asked) << c.name;
        // Every queued answer was used, so the dialog was shown exactly as often as planned.
        EXPECT_TRUE(answerer.answers.empty()) << c.name;
        EXPECT_EQ(messages.texts.count(InvalidPassword), c.invalid) << c.name;
        // Invalid Password is the only message a check shows.
        EXPECT_EQ(messages.texts.size(), c.invalid) << c.name;
        for (int i = 0; i < answerer.titles.size(); ++i) {
            EXPECT_EQ(answerer.titles[i], QStringLiteral("Password Entry")) << c.name;
            EXPECT_EQ(answerer.captions[i], QStringLiteral("Enter Supervisor Password")) << c.name;
            // The check never shows the new-password rows.
            EXPECT_FALSE(answerer.newRowsShown[i]) << c.name;
        }
    }
}

TEST_F(PasswordDialogTest, AStoredValueThatCannotBeReadIsSaidAndNothingMatchesIt)
{
    // A real hash with its last five characters removed, so it cannot be parsed.
    const QString cutOff = HashPassword(QStringLiteral("Boss")).chopped(5);
    const struct {
        const char* name;
        QString value;
    } values[] = {
        {"cut off", cutOff},
        {"garbage", QStringLiteral("not a hash")},
        {"huge limits", QStringLiteral("$argon2id$v=19$m=4194304,t=4294967295,p=1$AAAAAAAAAAAAAAAAAAAAAA$"
                                       "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")},
    };
    PasswordAnswerer answerer;
    // The messages and the password answerer write into one shared journal, which records the
    // order of failures, questions and messages across both.
    QStringList journal;
    messages.journal = &journal;
    answerer.journal = &journal;
    for (const auto& v : values) {
        for (const ProgramMode mode : {ProgramMode::User, ProgramMode::Supervisor}) {
            const QString kind = ModeText(mode);
            const QString name = PasswordValueName(kind);
            WriteConfigValue(name, v.value);
            const QByteArray before = fileBytes();
            // Expected explanation, built from the lower-case kind, the value name and the
            // configuration file path.
            const QString told =
                QStringLiteral("The stored %1 password cannot be read.\nTo set a new one, remove "
                               "the line %2 from %3 and start Kavenor again.")
                    .arg(kind.toLower(), name, ConfigurationFilePath());
            const QString caption = QStringLiteral("Enter ") + kind + QStringLiteral(" Password");

            // The check asks all the same, refuses every entry and says why once, before it asks.
            journal.clear();
            // The original password, an empty box and NIL are all refused against an unreadable
            // value.
            answerer.answers = {QStringLiteral("Boss"), QString(), QStringLiteral("NIL")};
            EXPECT_FALSE(PasswordCheckPassed(nullptr, mode, 3)) << v.name;
            const QStringList expected{
                QStringLiteral("failure: ") + told,          QStringLiteral("question: ") + caption,
                QStringLiteral("message: Invalid Password"), QStringLiteral("question: ") + caption,
                QStringLiteral("message: Invalid Password"), QStringLiteral("question: ") + caption,
                QStringLiteral("message: Invalid Password")};
            // The explanation comes once, before the first question; every answer after it gets an
            // Invalid Password message.
            EXPECT_EQ(journal, expected) << v.name;

            // Changing it says the same in place of "Invalid Password" and writes nothing.
            journal.clear();
            TfmPassword& d = open(mode);
            submit(QStringLiteral("Boss"), QStringLiteral("New1"), QStringLiteral("New1"));
            // When changing, the explanation replaces Invalid Password, and nothing else is shown.
            EXPECT_EQ(journal, QStringList{QStringLiteral("failure: ") + told}) << v.name;
            EXPECT_TRUE(d.isVisible()) << v.name;
            d.xpButton51->click();
            EXPECT_EQ(fileBytes(), before) << v.name;
        }
    }
    // The path in the explanation is absolute, so it names the file wherever the program runs.
    EXPECT_TRUE(ConfigurationFilePath().startsWith(QLatin1Char('/')));
    // Without the line, the first password can be set again.
    WriteConfigValue(PasswordValueName(QStringLiteral("User")), QString());
    messages.texts.clear();
    open();
    submit(QString(), QStringLiteral("New1"), QStringLiteral("New1"));
    EXPECT_TRUE(messages.texts.isEmpty());
    EXPECT_TRUE(StoredPasswordMatches(stored(QStringLiteral("User")), QStringLiteral("New1")));
}

TEST_F(PasswordDialogTest, AHashWithOtherLimitsWithinTheModerateOnesIsCheckedAndStoredAgain)
{
    PasswordAnswerer answerer;
    // A libsodium Argon2id hash made with the MODERATE limits rather than the program's own.
    const QString moderate = HashPasswordWith(QStringLiteral("Boss"), crypto_pwhash_OPSLIMIT_MODERATE,
                                              crypto_pwhash_MEMLIMIT_MODERATE, crypto_pwhash_ALG_ARGON2ID13);
    const QString name = PasswordValueName(QStringLiteral("Supervisor"));

    // A wrong entry leaves the value as it was.
    WriteConfigValue(name, moderate);
    // A wrong answer followed by Cancel: the check fails and the moderate hash is not touched.
    answerer.answers = {QStringLiteral("boss"), std::nullopt};
    EXPECT_FALSE(PasswordCheckPassed(nullptr, ProgramMode::Supervisor));
    EXPECT_EQ(stored(QStringLiteral("Supervisor")), moderate);
    EXPECT_EQ(messages.texts, QStringList{InvalidPassword});

    messages.texts.clear();
    answerer.answers = {QStringLiteral("Boss")};
    EXPECT_TRUE(PasswordCheckPassed(nullptr, ProgramMode::Supervisor));
    EXPECT_TRUE(messages.texts.isEmpty());
    const QString renewed = stored(QStringLiteral("Supervisor"));
    EXPECT_NE(renewed, moderate);
    // A successful check stores the password again with the program's own limits, so the new value
    // no longer needs renewal yet still matches.
    EXPECT_FALSE(PasswordHashNeedsRenewal(renewed)) << "stored again with the program's own limits";
    EXPECT_TRUE(StoredPasswordMatches(renewed, QStringLiteral("Boss")));

    // Changing a password from such a hash works as from any other.
    WriteConfigValue(name, moderate);
    open(ProgramMode::Supervisor);
    submit(QStringLiteral("Boss"), QStringLiteral("Next"), QStringLiteral("Next"));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(StoredPasswordMatches(stored(QStringLiteral("Supervisor")), QStringLiteral("Next")));
    EXPECT_FALSE(PasswordHashNeedsRenewal(stored(QStringLiteral("Supervisor"))));
}

// The check shows over the window that asks for it by belonging to it, never by staying above
// every other program's windows.
TEST_F(PasswordDialogTest, ACheckBelongsToTheWindowThatAsksForIt)
{
    store(QStringLiteral("User"), QStringLiteral("Me"));
    // A top-level splash-screen widget is the window asking for the check.
    QWidget splash(nullptr, Qt::SplashScreen);
    splash.show();
    PasswordAnswerer answerer;
    answerer.answers = {QStringLiteral("Me")};
    EXPECT_TRUE(PasswordCheckPassed(&splash, ProgramMode::User, 3));
    ASSERT_EQ(answerer.staysOnTop.size(), 1);
    // The answerer records, for each time it was asked, whether the dialog stayed on top and which
    // window owned it.
    EXPECT_FALSE(answerer.staysOnTop[0]);
    EXPECT_EQ(answerer.owners[0], &splash);
    EXPECT_EQ(answerer.captions[0], QStringLiteral("Enter User Password"));
}

} // namespace
