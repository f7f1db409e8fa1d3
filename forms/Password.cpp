/*
 * Runs the password dialog in one of two ways: PasswordCheckPassed and ChangePassword set
 * PasswordKind and then show a TfmPassword modally, in check or change mode. The constructor
 * builds three entry boxes, a 49-key on-screen keyboard and OK/Cancel, and FormActivate sets the
 * dialog up again each time it is activated. An event filter on the boxes records the last focused
 * one in ActiveEntryBox, and the on-screen keys append to that box up to KeyedPasswordLength.
 * PasswordEntryBox caps typed, pasted and input-method text at TypedPasswordLength. OK compares
 * the entry with the stored value named after PasswordKind, and done() empties the boxes before it
 * closes.
 */
#include "forms/Password.h"

#include "data/ConfigStore.h"
#include "data/Operator.h"
#include "data/PasswordHash.h"
#include "forms/ErrorMess.h"
#include "forms/Fonts.h"
#include "forms/WindowActivation.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <memory>

// FormActivate and both OK paths read this, so callers set it before the dialog is constructed and
// shown.
ProgramMode PasswordKind = ProgramMode::User;
// A QPointer becomes null when its box is destroyed, so the key handlers test it instead of
// keeping a pointer into a closed dialog.
QPointer<QLineEdit> ActiveEntryBox;

namespace {

constexpr int ClientWidth = 492;
constexpr int ClientHeight = 280;
constexpr int LabelLeft = 8;
constexpr int LabelWidth = 200;
constexpr int BoxLeft = 216;
constexpr int BoxWidth = 130;
constexpr int RowHeight = 21;
// Tops of the three label/box rows, 28 pixels apart, ending at 89, above the keyboard panel at
// 100.
constexpr std::array<int, 3> RowTops{12, 40, 68};
constexpr int PanelTop = 100;
constexpr int PanelPadding = 4;
constexpr int KeyWidth = 36;
constexpr int SpaceWidth = 71;
constexpr int KeyHeight = 30;
// Horizontal indent of each keyboard row: rows 0 and 1 start flush, row 2 is shifted 20 pixels and
// row 3 is shifted 34.
constexpr std::array<int, 4> RowOffsets{0, 0, 20, 34};
constexpr int ButtonTop = 240;

// Shared by both modes, so a wrong current password gives the same text in change and check mode.
const QString InvalidPassword = QStringLiteral("Invalid Password");

// A password that matched a hash made with other limits is stored again with the program's own.
void RenewPasswordHash(const QString& name, const QString& password)
{
    try {
        // HashPassword runs before WriteConfigValue, so when hashing throws the stored value is
        // left as it was.
        WriteConfigValue(name, HashPassword(password));
    } catch (const ConfigError&) {
        // The hash that matched stays as good as it was: the operator is let in all the same.
    } catch (const PasswordHashError&) {
        // As above: nothing was written.
    }
}

// The label is right-aligned in a strip from x 8 to 208, so its caption ends 8 pixels before the
// box at BoxLeft.
QLabel* MakeLabel(QWidget* parent, const QString& text, int top)
{
    auto* label = new QLabel(text, parent);
    label->setFont(PixelFont(QStringLiteral("Arial"), 13));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(LabelLeft, top, LabelWidth, RowHeight);
    return label;
}

PasswordEntryBox* MakeBox(QWidget* parent, int top)
{
    auto* box = new PasswordEntryBox(parent);
    box->setGeometry(BoxLeft, top, BoxWidth, RowHeight);
    return box;
}

// Used for the 49 keys and for OK/Cancel.
QPushButton* MakeButton(QWidget* parent, const QString& caption, const QRect& geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setFont(PixelFont(QStringLiteral("Arial"), 16));
    button->setGeometry(geometry);
    // The dialog has no default button: Enter in an entry box does nothing.
    button->setAutoDefault(false);
    // A clicked key takes the focus, but ActiveEntryBox changes only on a FocusIn to an entry box,
    // so the key still acts on the box that had the focus before.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

std::array<KeyboardKey, 49> MakeKeys()
{
    // Character keys are numbered in reading order, rows 1 to 3 first (1 to 37), then the
    // bottom row (40 to 49); SPACE is 38 and BS 39.
    const std::array<QString, 4> rows{QStringLiteral("1234567890-="), QStringLiteral("QWERTYUIOP[]\\"),
                                      QStringLiteral("ASDFGHJKL;'`"), QStringLiteral("ZXCVBNM,./")};
    // The order is row by row, with BS after row 0 and SPACE after row 3: 12+1+13+12+10+1 = 49
    // entries fill the array exactly, so the row strings must total 47 characters.
    std::array<KeyboardKey, 49> keys{};
    int at = 0;
    int number = 1;
    for (int row = 0; row < 4; ++row) {
        // Jumping to 40 leaves 38 and 39 free for SPACE and BS; the first three rows use 1 to 37.
        if (row == 3)
            number = 40;
        for (int column = 0; column < rows[row].size(); ++column)
            keys[at++] = {number++, QString(rows[row][column]), row, column};
        if (row == 0)
            keys[at++] = {39, QStringLiteral("BS"), 0, 12};
        if (row == 3)
            keys[at++] = {38, QStringLiteral("SPACE"), 3, 10};
    }
    return keys;
}

} // namespace

const std::array<KeyboardKey, 49>& KeyboardKeys()
{
    // A function-local static is built once, on the first call, and every dialog's buildKeyboard
    // then reads the same table.
    static const std::array<KeyboardKey, 49> keys = MakeKeys();
    return keys;
}

PasswordEntryBox::PasswordEntryBox(QWidget* parent) : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    setFont(PixelFont(QStringLiteral("Arial"), 13));
    // Dropped text would pass the limit unchecked.
    setAcceptDrops(false);
}

int PasswordEntryBox::room() const
{
    // Typed text replaces the selection, so selected characters count as free. For example, 6
    // characters with 2 selected gives 8-6+2 = 4. The result is negative when the on-screen keys
    // have gone past the limit: 12 characters with nothing selected gives -4.
    return TypedPasswordLength - static_cast<int>(text().size()) + selectionLength();
}

void PasswordEntryBox::pasteWithinLimit(const QString& text)
{
    const int free = room();
    // Zero or negative room inserts nothing; otherwise the text is cut to fit, so with room 3 a
    // clipboard of "abcdef" inserts "abc", and insert replaces any selection.
    if (free <= 0 || text.isEmpty())
        return;
    insert(text.left(free));
}

void PasswordEntryBox::keyPressEvent(QKeyEvent* event)
{
    // The paste shortcut is caught here so that pasting goes through the limit instead of through
    // QLineEdit's own paste.
    if (event->matches(QKeySequence::Paste)) {
        pasteWithinLimit(QGuiApplication::clipboard()->text());
        event->accept();
        return;
    }
    const QString typed = event->text();
    // Only text made entirely of printable characters counts as typing; Backspace, arrows and
    // shortcuts have empty or control text and go on to QLineEdit.
    const bool character =
        !typed.isEmpty() && std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.isPrint(); });
    // Text that does not fit is refused whole, not cut: with room 0, typing "a" is swallowed.
    if (character && room() < typed.size()) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PasswordEntryBox::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu's Paste calls the box's own paste, which stops only at the box's length limit:
    // for as long as the menu is open that limit is the room typing has.
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    const int unlimited = maxLength();
    // QLineEdit cuts its text to a lower maximum length, so the current length is the floor. A box
    // holding 12 characters from the on-screen keys gets a maximum of 12 and keeps all of them.
    setMaxLength(std::max(TypedPasswordLength, static_cast<int>(text().size())));
    menu->exec(event->globalPos());
    // exec returns only after the menu closes and its chosen action has run, so the old maximum
    // comes back afterwards.
    setMaxLength(unlimited);
}

void PasswordEntryBox::mouseReleaseEvent(QMouseEvent* event)
{
    // The middle button pastes the selection where the window system keeps one.
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        // Middle-button paste goes through the same limit as the clipboard shortcut; on other
        // systems the release goes to QLineEdit.
        pasteWithinLimit(QGuiApplication::clipboard()->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void PasswordEntryBox::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    // room() may be negative, so it is clamped. An empty commit string (size 0) then always passes
    // through unchanged.
    const int free = std::max(0, room());
    if (commit.size() <= free) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // Only the committed text is cut; the preedit string, its attributes and the replacement range
    // are kept. With room 2, a commit of "xyz" becomes "xy".
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(commit.left(free), event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&cut);
}

// The window flags give a title bar with no close button; closeEvent also turns away any other
// close.
TfmPassword::TfmPassword(QWidget* parent, Purpose purpose, int attemptsAllowed)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_purpose(purpose),
      m_attemptsAllowed(attemptsAllowed)
{
    setObjectName(QStringLiteral("fmPassword"));
    setWindowTitle(QStringLiteral("Password Entry"));
    setFixedSize(ClientWidth, ClientHeight);

    laPasswordCaption = MakeLabel(this, QStringLiteral("Enter User Password"), RowTops[0]);
    mePassword = MakeBox(this, RowTops[0]);
    laNewPassword = MakeLabel(this, QStringLiteral("Enter New Password"), RowTops[1]);
    meNewPassword = MakeBox(this, RowTops[1]);
    laReenterNewPassword = MakeLabel(this, QStringLiteral("Re-Enter New Password"), RowTops[2]);
    meReenterNewPassword = MakeBox(this, RowTops[2]);
    // The new-password rows start hidden, and FormActivate shows them only in change mode.
    setNewPasswordRowsVisible(false);

    paQwertyKB = new QWidget(this);
    paQwertyKB->setObjectName(QStringLiteral("paQwertyKB"));
    paQwertyKB->setAutoFillBackground(true);
    // The widest rows hold 13 keys (row 1's characters, or row 0 with BS), so the panel is 13*36+8
    // = 476 wide and 4*30+8 = 128 high, ending at 228, above the buttons at 240.
    paQwertyKB->setGeometry(LabelLeft, PanelTop, 13 * KeyWidth + 2 * PanelPadding,
                            4 * KeyHeight + 2 * PanelPadding);
    buildKeyboard();

    const int buttonWidth = 75;
    // Cancel sits 8 pixels from the right edge at x 492-8-75 = 409, and OK sits 6 pixels to its
    // left at 409-6-75 = 328.
    xpButton51 = MakeButton(this, QStringLiteral("Cancel"),
                            {ClientWidth - 8 - buttonWidth, ButtonTop, buttonWidth, KeyHeight});
    xpButton50 = MakeButton(this, QStringLiteral("OK"),
                            {xpButton51->x() - 6 - buttonWidth, ButtonTop, buttonWidth, KeyHeight});

    setTabOrder(mePassword, meNewPassword);
    setTabOrder(meNewPassword, meReenterNewPassword);
    QWidget* previous = meReenterNewPassword;
    // Tab runs through the keys by number, not by position, so SPACE (38) and BS (39) come between
    // row 2 and the bottom row. This loop needs buildKeyboard to have filled Keys first.
    for (int number = 1; number <= 49; ++number) {
        setTabOrder(previous, Keys[number]);
        previous = Keys[number];
    }
    setTabOrder(previous, xpButton50);
    setTabOrder(xpButton50, xpButton51);

    // FocusIn events on these three boxes reach eventFilter, which keeps ActiveEntryBox pointing
    // at the last one focused.
    for (QLineEdit* box : {static_cast<QLineEdit*>(mePassword), static_cast<QLineEdit*>(meNewPassword),
                           static_cast<QLineEdit*>(meReenterNewPassword)})
        box->installEventFilter(this);
    connect(xpButton50, &QPushButton::clicked, this, &TfmPassword::Button1Click);
    connect(xpButton51, &QPushButton::clicked, this, &TfmPassword::xpButton51Click);
    new WindowActivation(this, [this] { FormActivate(); });
    // This runs last because it restyles paQwertyKB and the boxes, which must exist by now.
    FormCreate();
}

void TfmPassword::buildKeyboard()
{
    for (const KeyboardKey& key : KeyboardKeys()) {
        const int width = key.number == 38 ? SpaceWidth : KeyWidth;
        // For example, key 26 ("A", row 2, column 0) lands at x 4+20+0 = 24, y 4+60 = 64, and
        // SPACE (row 3, column 10) at x 4+34+360 = 398, 71 wide.
        const QRect geometry(PanelPadding + RowOffsets[key.row] + key.column * KeyWidth,
                             PanelPadding + key.row * KeyHeight, width, KeyHeight);
        QPushButton* button = MakeButton(paQwertyKB, key.caption, geometry);
        button->setObjectName(QStringLiteral("xpButton%1").arg(key.number));
        Keys[key.number] = button;
        if (key.number == 38)
            connect(button, &QPushButton::clicked, this, &TfmPassword::xpButton38Click);
        else if (key.number == 39)
            connect(button, &QPushButton::clicked, this, &TfmPassword::xpButton39Click);
        else
            connect(button, &QPushButton::clicked, this, [this, button] { xpButton9Click(button); });
    }
}

void TfmPassword::FormCreate()
{
    // The dialog and the keyboard panel take the application's button colour as their background,
    // while the boxes get white with black text through the style sheet.
    const QColor face = QApplication::palette().color(QPalette::Button);
    for (QWidget* w : {static_cast<QWidget*>(this), paQwertyKB}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, face);
        w->setPalette(pal);
    }
    setAutoFillBackground(true);
    for (QLineEdit* box : {static_cast<QLineEdit*>(mePassword), static_cast<QLineEdit*>(meNewPassword),
                           static_cast<QLineEdit*>(meReenterNewPassword)})
        box->setStyleSheet(QStringLiteral("QLineEdit { background-color: white; color: black; "
                                          "lineedit-password-character: 42; }"));
}

void TfmPassword::setNewPasswordRowsVisible(bool visible)
{
    for (QWidget* w :
         {static_cast<QWidget*>(laNewPassword), static_cast<QWidget*>(meNewPassword),
          static_cast<QWidget*>(laReenterNewPassword), static_cast<QWidget*>(meReenterNewPassword)})
        w->setVisible(visible);
}

void TfmPassword::FormActivate()
{
    // In check mode the dialog keeps its design title and shows only the current password.
    const bool change = m_purpose == Purpose::Change;
    setWindowTitle(change ? QStringLiteral("Set Password") : QStringLiteral("Password Entry"));
    // Each activation empties the current-password box and makes it the target of the on-screen
    // keys.
    mePassword->clear();
    mePassword->setFocus();
    ActiveEntryBox = mePassword;
    // The caption is built from PasswordKind's text, so it names whichever password the caller
    // set.
    laPasswordCaption->setText(QStringLiteral("Enter ") + ModeText(PasswordKind) +
                               QStringLiteral(" Password"));
    setNewPasswordRowsVisible(change);
}

void TfmPassword::FormClose()
{
    // This runs from done(), before the dialog hides, so no password text stays in the widgets
    // after it closes.
    setNewPasswordRowsVisible(false);
    mePassword->clear();
    meNewPassword->clear();
    meReenterNewPassword->clear();
    mePassword->setFocus();
}

void TfmPassword::meNewPasswordEnter(QLineEdit* box)
{
    // The eventFilter calls this for any of the three boxes, not only the new-password box.
    ActiveEntryBox = box;
}

void TfmPassword::Button1Click()
{
    if (m_purpose == Purpose::Change)
        changePassword();
    else
        checkPassword();
}

void TfmPassword::changePassword()
{
    // Each box's text goes through PasswordEntryText before it is compared or hashed.
    const QString current = PasswordEntryText(mePassword->text());
    const QString fresh = PasswordEntryText(meNewPassword->text());
    const QString again = PasswordEntryText(meReenterNewPassword->text());
    const QString name = PasswordValueName(ModeText(PasswordKind));
    const QString stored = ReadConfigValue(name);
    // The checks run in order: unreadable store, wrong current password, new entries that differ,
    // then the write. Each failure returns with the dialog and its texts left open, and change
    // mode counts no attempts.
    if (StoredPasswordUnreadable(stored)) {
        Operator::current().showFailure(UnreadablePasswordText(PasswordKind));
        return;
    }
    if (!StoredPasswordMatches(stored, current)) {
        ShowMessageDialog(InvalidPassword);
        return;
    }
    if (fresh != again) {
        ShowMessageDialog(QStringLiteral("New Passwords Do Not Match"));
        return;
    }
    // A store that cannot be written, or a hash that cannot be made, changes nothing and
    // leaves the dialog open.
    try {
        WriteConfigValue(name, HashPassword(fresh));
    } catch (const ConfigError& error) {
        Operator::current().showFailure(QString::fromUtf8(error.what()));
        return;
    } catch (const PasswordHashError& error) {
        Operator::current().showFailure(QString::fromUtf8(error.what()));
        return;
    }
    // The dialog is accepted only after the new hash has been written.
    done(QDialog::Accepted);
}

void TfmPassword::checkPassword()
{
    const QString typed = PasswordEntryText(mePassword->text());
    const QString name = PasswordValueName(ModeText(PasswordKind));
    const QString stored = ReadConfigValue(name);
    if (StoredPasswordMatches(stored, typed)) {
        // A match made with an older hash is stored again in the current form; a failure there
        // does not stop the operator getting in.
        if (PasswordHashNeedsRenewal(stored))
            RenewPasswordHash(name, typed);
        done(QDialog::Accepted);
        return;
    }
    ++m_wrongAttempts;
    ShowMessageDialog(InvalidPassword);
    // The message shows before the dialog gives up. With attemptsAllowed 3, the third wrong
    // password shows it and then closes the dialog as Rejected; with 0 the dialog never closes on
    // its own.
    if (m_attemptsAllowed > 0 && m_wrongAttempts >= m_attemptsAllowed)
        done(QDialog::Rejected);
}

void TfmPassword::xpButton51Click()
{
    done(QDialog::Rejected);
}

void TfmPassword::xpButton9Click(const QPushButton* key)
{
    if (!ActiveEntryBox)
        return;
    // Keys always append at the end, whatever the cursor or selection, and setText replaces the
    // whole text. A key that would pass 40 characters does nothing.
    const QString text = ActiveEntryBox->text() + key->text();
    if (text.size() <= KeyedPasswordLength)
        ActiveEntryBox->setText(text);
}

void TfmPassword::xpButton38Click()
{
    if (!ActiveEntryBox)
        return;
    // Same rule as the character keys, with a space as the appended character.
    const QString text = ActiveEntryBox->text() + QLatin1Char(' ');
    if (text.size() <= KeyedPasswordLength)
        ActiveEntryBox->setText(text);
}

void TfmPassword::xpButton39Click()
{
    if (!ActiveEntryBox || ActiveEntryBox->text().isEmpty())
        return;
    QString text = ActiveEntryBox->text();
    // A character typed on the physical keyboard may take two code units.
    const qsizetype last = text.size() - 1;
    const bool pair = last > 0 && text[last].isLowSurrogate() && text[last - 1].isHighSurrogate();
    // For example, a text ending in a character outside the Basic Multilingual Plane loses both of
    // its code units, and any other text loses one.
    text.chop(pair ? 2 : 1);
    ActiveEntryBox->setText(text);
}

void TfmPassword::done(int result)
{
    // m_closing is true only while done() runs, so closeEvent lets through only the close that
    // this path causes.
    m_closing = true;
    FormClose();
    QDialog::done(result);
    m_closing = false;
}

void TfmPassword::keyPressEvent(QKeyEvent* event)
{
    // Neither button is a cancel button: Escape does nothing.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfmPassword::closeEvent(QCloseEvent* event)
{
    // The window has no close box; only OK and Cancel close it.
    if (m_closing)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

bool TfmPassword::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (auto* box = qobject_cast<QLineEdit*>(watched))
            meNewPasswordEnter(box);
    }
    // The event is not consumed, so the box still gets its FocusIn.
    return QDialog::eventFilter(watched, event);
}

QString UnreadablePasswordText(ProgramMode kind)
{
    // The message names the mode in lower case, the stored value's name and the configuration
    // file's path.
    return QStringLiteral("The stored %1 password cannot be read.\nTo set a new one, remove the line %2 "
                          "from %3 and start Kavenor again.")
        .arg(ModeText(kind).toLower(), PasswordValueName(ModeText(kind)), ConfigurationFilePath());
}

bool PasswordCheckPassed(QWidget* owner, ProgramMode kind, int attemptsAllowed)
{
    const QString stored = ReadConfigValue(PasswordValueName(ModeText(kind)));
    // With nothing set for this mode, the check passes without the dialog being shown.
    if (!StoredPasswordIsSet(stored))
        return true;
    // Said once, before the question, which no entry can then answer.
    if (StoredPasswordUnreadable(stored))
        Operator::current().showFailure(UnreadablePasswordText(kind));
    // This must be set before the dialog is constructed, because its activation and OK read it.
    PasswordKind = kind;
    // Owned by the splash screen at start, so it shows over it.
    TfmPassword dialog(owner, TfmPassword::Purpose::Check, attemptsAllowed);
    // The dialog lives on the stack, so it is destroyed when exec returns with OK or Cancel.
    return dialog.exec() == QDialog::Accepted;
}

void ChangePassword(QWidget* owner, ProgramMode kind)
{
    PasswordKind = kind;
    // The default arguments give change mode with no attempt limit, and the result of exec is not
    // used.
    TfmPassword dialog(owner);
    dialog.exec();
}
