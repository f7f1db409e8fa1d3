#pragma once
// The password dialog: changes the stored user or supervisor password (the current one, then
// the new one twice), or, in check mode, asks for a stored password before the program lets
// the operator on. It carries an on-screen keyboard.

#include "attendance/Modes.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <array>

class QLabel;
class QPushButton;
class QWidget;

// The mode whose password the dialog is about, set by the caller before the dialog shows; its
// text (ModeText) names the stored value and fills the prompt.
extern ProgramMode PasswordKind;
// The entry box the on-screen keys act on: the box of the dialog that last received the focus.
extern QPointer<QLineEdit> ActiveEntryBox;

// Typing and pasting stop at this many characters; the on-screen keys at the second figure.
constexpr int TypedPasswordLength = 8;
constexpr int KeyedPasswordLength = 40;

// An entry box that shows each character as "*" and takes no typed or pasted character once it
// holds TypedPasswordLength of them. Text set in code is never cut.
class PasswordEntryBox : public QLineEdit {
public:
    explicit PasswordEntryBox(QWidget* parent = nullptr);
    // Inserts text from the clipboard, as far as the limit allows.
    void pasteWithinLimit(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    int room() const;
};

// The keys in rows, left to right; each caption is what a character key appends.
struct KeyboardKey {
    int number; // n of xpButton n
    QString caption;
    int row;    // 0 to 3
    int column; // 0 from the left of its row
};
const std::array<KeyboardKey, 49>& KeyboardKeys();

class TfmPassword : public QDialog {
    Q_OBJECT
public:
    enum class Purpose {
        Change, // current password, new password twice; OK stores the new one
        Check,  // only the current password; OK compares and stores nothing
    };
    // attemptsAllowed: in check mode, the wrong passwords after which the dialog gives up
    // (0: no limit).
    explicit TfmPassword(QWidget* parent = nullptr, Purpose purpose = Purpose::Change,
                         int attemptsAllowed = 0);

    QLabel* laPasswordCaption;
    PasswordEntryBox* mePassword;
    QLabel* laNewPassword;
    PasswordEntryBox* meNewPassword;
    QLabel* laReenterNewPassword;
    PasswordEntryBox* meReenterNewPassword;
    QWidget* paQwertyKB;
    // The on-screen keys: Keys[n] is xpButton n, 1 to 49 (index 0 unused).
    std::array<QPushButton*, 50> Keys{};
    QPushButton* xpButton50; // "OK"
    QPushButton* xpButton51; // "Cancel"

    Purpose purpose() const { return m_purpose; }
    // Check mode: the wrong passwords given so far in this opening.
    int wrongAttempts() const { return m_wrongAttempts; }

    void FormCreate();
    void FormActivate();
    void FormClose();
    void meNewPasswordEnter(QLineEdit* box);
    void Button1Click();
    void xpButton51Click();
    void xpButton9Click(const QPushButton* key);
    void xpButton38Click();
    void xpButton39Click();

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildKeyboard();
    void changePassword();
    void checkPassword();
    void setNewPasswordRowsVisible(bool visible);

    Purpose m_purpose;
    int m_attemptsAllowed;
    int m_wrongAttempts = 0;
    bool m_closing = false;
};

// What the operator is told when the stored password of kind cannot be read: which line of
// the configuration file to remove.
QString UnreadablePasswordText(ProgramMode kind);

// Check mode for kind: true when no password (or the stored "NIL") is set for it, or when the
// operator gives it; false on Cancel or once attemptsAllowed wrong passwords have been given
// (0: no limit). A stored value that cannot be read is said once before the question, and no
// entry matches it. The dialog belongs to owner and stays above it when owner stays on top.
bool PasswordCheckPassed(QWidget* owner, ProgramMode kind, int attemptsAllowed = 0);

// Change mode for kind: the dialog owned by owner, shown modally and released when it closes.
void ChangePassword(QWidget* owner, ProgramMode kind);
