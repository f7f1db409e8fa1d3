#pragma once
// The program's own message and question dialog: every message and yes/no question goes
// through ShowMessageDialog or AskMessageDialog, never through the platform's message boxes.

#include "forms/KavenorDialog.h"
#include <QString>

#include <array>

class QFontMetrics;
class QLabel;
class TgradientPanel;
class QPushButton;

// Shared by the two routines and the dialog; they keep their values between calls.
extern QString MessageText;    // lines separated by line feeds
extern QString MessageButtons; // the button code as the dialog reads it
extern bool MessageAnswer;     // answer of the last question; set only by the two buttons
// Back to the values at program start (tests).
void ResetMessageState();

// One "OK" button under the title "Error"; returns when it is pressed.
void ShowMessageDialog(const QString& text);
// Buttons and title from the two-letter code ("YN", "OC", "Y", ...); true for the first
// button. A close by the window system leaves the previous answer.
bool AskMessageDialog(const QString& text, const QString& buttonCode);

// The dialog's three lines: the first three fields of text cut at line feeds.
std::array<QString, 3> MessageLines(const QString& text);

// A line wider than room pixels in metrics shortened in its middle with "…" to fit, so that the
// dialog stays on the screen; a line that fits as it is.
QString FitMessageLine(const QString& line, const QFontMetrics& metrics, int room);

// Where the dialog puts everything, in client pixels; width is the outer width.
struct MessageLayout {
    int width = 0;
    std::array<int, 3> labelLefts{};
    std::array<int, 3> labelTops{};
    std::array<bool, 3> labelVisible{};
    QString title;
    int okLeft = 0;
    int cancelLeft = 0;
    bool cancelVisible = true;
    QString okCaption;
    QString cancelCaption;
};

// The layout for the three lines with their measured widths, the first button's width
// and the button code.
MessageLayout LayOutMessageDialog(const std::array<QString, 3>& lines, const std::array<int, 3>& lineWidths,
                                  int okWidth, const QString& buttons);

class TfmErrorMess : public KavenorDialog {
    Q_OBJECT
public:
    explicit TfmErrorMess(QWidget* parent = nullptr);

    TgradientPanel* gradientPanel1;
    QLabel* laMessage;
    QLabel* laMessage2;
    QLabel* laMessage3;
    QPushButton* btOK;
    QPushButton* btCancel;

    void FormActivate();
    void btOKClick();
    void btCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
