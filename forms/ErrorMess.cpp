/*
 * Runs the program's message and question dialog and works out where its parts go.
 * ShowMessageDialog and AskMessageDialog store the text and button code in the shared globals and
 * run a new TfmErrorMess modally. Its show event calls FormActivate, which cuts the text into
 * three lines, draws and shortens each to fit the screen, measures them, and applies what
 * LayOutMessageDialog computes from those widths and the code. The dialog then takes the width of
 * its widest line and is centred on the primary screen. The answer returns through MessageAnswer,
 * which only the two buttons' handlers set, and Enter on a button works as Space does.
 */
#include "forms/ErrorMess.h"

#include "data/DrawnText.h"
#include "data/Udf.h"
#include "forms/Fonts.h"
#include "forms/GradientPanel.h"
#include "forms/ProgramColours.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

// Set by ShowModal before each dialog is built, since the dialog reads them only when it shows.
QString MessageText;
QString MessageButtons;
bool MessageAnswer = false;

namespace {

// The dialog as it was drawn; only the width changes at run time.
constexpr int DesignClientWidth = 174;
constexpr int ClientHeight = 130;
constexpr int LabelHeight = 18;
// Kept only when the second line is empty and the third is not; every other case replaces them in
// LayOutMessageDialog.
constexpr std::array<int, 3> DesignLabelTops{7, 27, 29};
constexpr int ButtonTop = 68;
constexpr int DesignOkLeft = 21;
constexpr int DesignCancelLeft = 95;
// Example: a widest line of 100 px gives max(125, 160) = 160 px, and a widest line of 200 px gives
// 225 px.
constexpr int MinimumWidth = 160;
constexpr int WidthAllowance = 25;
// What a window manager's border may add to the width of a dialog as wide as the screen.
constexpr int BorderAllowance = 16;

QPushButton* MakeButton(QWidget* parent, const QString& caption, int left, int width)
{
    auto* button = new QPushButton(caption, parent);
    button->setFont(PixelFont(QStringLiteral("Arial"), 16));
    button->setGeometry(left, ButtonTop, width, 53);
    // Enter is handled by the dialog itself (push on key-down, click on key-up), so no
    // button may act as the dialog's default.
    button->setAutoDefault(false);
    return button;
}

QLabel* MakeLabel(QWidget* parent, int top)
{
    auto* label = new QLabel(parent);
    label->setFont(PixelFont(QStringLiteral("Arial"), 16));
    // Plain text, so markup characters in a message are shown as typed rather than interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    // Zero width until FormActivate sizes the label to its measured line.
    label->setGeometry(0, top, 0, LabelHeight);
    return label;
}

bool IsEnterKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Both callers ignore the exec result; AskMessageDialog reads MessageAnswer instead.
int ShowModal(const QString& text, const QString& buttons)
{
    MessageText = text;
    MessageButtons = buttons;
    TfmErrorMess dialog;
    return dialog.exec();
}

} // namespace

void ResetMessageState()
{
    MessageText.clear();
    MessageButtons.clear();
    MessageAnswer = false;
}

void ShowMessageDialog(const QString& text)
{
    // Two blanks give the title Error and a single centred OK button.
    ShowModal(text, QStringLiteral("  "));
}

bool AskMessageDialog(const QString& text, const QString& buttonCode)
{
    // The appended blank lets a one-letter code show one button: "Y" becomes "Y ", a lone Yes
    // under Information, while "YN " keeps both buttons.
    ShowModal(text, buttonCode + QLatin1Char(' '));
    return MessageAnswer;
}

std::array<QString, 3> MessageLines(const QString& text)
{
    const QChar lineFeed(10);
    return {GetDelimitedField(text, 1, lineFeed), GetDelimitedField(text, 2, lineFeed),
            GetDelimitedField(text, 3, lineFeed)};
}

QString FitMessageLine(const QString& line, const QFontMetrics& metrics, int room)
{
    if (metrics.horizontalAdvance(line) <= room)
        return line;
    // Eliding in the middle keeps both the start and the end of the line visible.
    return metrics.elidedText(line, Qt::ElideMiddle, room);
}

MessageLayout LayOutMessageDialog(const std::array<QString, 3>& lines, const std::array<int, 3>& lineWidths,
                                  int okWidth, const QString& buttons)
{
    MessageLayout layout;

    const bool second = !lines[1].isEmpty();
    const bool third = !lines[2].isEmpty();
    layout.labelTops = DesignLabelTops;
    layout.labelVisible = {true, true, true};
    // Three lines sit at 6, 26 and 46, two at 16 and 36, and a lone first line at 26; with 18 px
    // labels, each block keeps its middle at 35 px, above the buttons at 68.
    if (second && third) {
        layout.labelTops = {6, 26, 46};
    } else if (second) {
        layout.labelTops[0] = 16;
        layout.labelTops[1] = 36;
        layout.labelVisible[2] = false;
    } else if (!third) {
        layout.labelTops[0] = 26;
        layout.labelVisible[1] = false;
        layout.labelVisible[2] = false;
    }

    const int widest = *std::max_element(lineWidths.begin(), lineWidths.end());
    const int w = std::max(widest + WidthAllowance, MinimumWidth);
    layout.width = w;
    // Each line is centred on its own width: with w = 160 and a 100 px line, the left edge is 80 -
    // 50 - 2 = 28.
    for (int k = 0; k < 3; ++k)
        layout.labelLefts[k] = RoundEven(w / 2.0 - lineWidths[k] / 2.0 - 2);

    // A missing character is a null QChar, which matches neither a blank nor a letter.
    const QChar c1 = buttons.size() > 0 ? buttons[0] : QChar();
    const QChar c2 = buttons.size() > 1 ? buttons[1] : QChar();
    const QChar blank(' ');

    layout.title = QStringLiteral("Information");
    // A blank first character means a message (title Error) and a blank second one a one-button
    // question; either way only OK shows, centred, and Cancel keeps its design place while hidden.
    if (c1 == blank || c2 == blank) {
        if (c1 == blank)
            layout.title = QStringLiteral("Error");
        layout.cancelVisible = false;
        layout.okLeft = RoundEven((w - okWidth) / 2.0) - 2;
        layout.cancelLeft = DesignCancelLeft;
    } else {
        // Two buttons straddle the middle: with w = 160 and OK 63 px wide, OK sits at 80 - 10 - 63
        // = 7 and Cancel at 85.
        layout.okLeft = RoundEven(w / 2.0 - 10 - okWidth);
        layout.cancelLeft = RoundEven(w / 2.0 + 5);
    }

    // Only Y and N change the captions; any other character keeps OK and Cancel.
    layout.okCaption = c1 == QLatin1Char('Y') ? QStringLiteral("Yes") : QStringLiteral("OK");
    layout.cancelCaption = c2 == QLatin1Char('N') ? QStringLiteral("No") : QStringLiteral("Cancel");
    return layout;
}

// Built at the design size; FormActivate sets the real width, title, captions and button places on
// each show.
TfmErrorMess::TfmErrorMess(QWidget* parent)
    : KavenorDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("fmErrorMess"));
    setWindowTitle(QStringLiteral("Error"));
    setFixedSize(DesignClientWidth, ClientHeight);

    gradientPanel1 = new TgradientPanel(SkyBlue, Qt::white, this);
    gradientPanel1->setGeometry(rect());
    laMessage = MakeLabel(gradientPanel1, DesignLabelTops[0]);
    laMessage2 = MakeLabel(gradientPanel1, DesignLabelTops[1]);
    laMessage3 = MakeLabel(gradientPanel1, DesignLabelTops[2]);
    btOK = MakeButton(gradientPanel1, QStringLiteral("OK"), DesignOkLeft, 63);
    btCancel = MakeButton(gradientPanel1, QStringLiteral("Cancel"), DesignCancelLeft, 61);
    setTabOrder(btOK, btCancel);

    // The buttons' key events pass through eventFilter so that Enter can work as Space does.
    for (QPushButton* button : {btOK, btCancel})
        button->installEventFilter(this);
    connect(btOK, &QPushButton::clicked, this, &TfmErrorMess::btOKClick);
    connect(btCancel, &QPushButton::clicked, this, &TfmErrorMess::btCancelClick);
}

void TfmErrorMess::FormActivate()
{
    const std::array<QLabel*, 3> labels{laMessage, laMessage2, laMessage3};
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The dialog is its widest line and the allowance wide, border included. Before the dialog
    // first shows, the window manager has not told its border yet: room is kept for one.
    const QSize frame = frameGeometry().size() - geometry().size();
    // Example: on a 1920 px screen with no border known yet, room is 1920 - 25 - 16 = 1879, so the
    // dialog is at most 1904 px wide.
    const int room = screen.width() - WidthAllowance - (frame.width() > 0 ? 0 : BorderAllowance);
    std::array<QString, 3> lines = MessageLines(MessageText);
    std::array<int, 3> widths{};
    for (int k = 0; k < 3; ++k) {
        const QFontMetrics metrics(labels[k]->font());
        // A name or a file name in the message cannot disguise the words around it.
        lines[k] = FitMessageLine(DrawnText(lines[k]), metrics, room);
        labels[k]->setText(lines[k]);
        // Measured after fitting, so the layout works with the shortened width.
        widths[k] = metrics.horizontalAdvance(lines[k]);
    }

    // The layout itself measures nothing; it gets the measured widths and the OK button's width.
    const MessageLayout layout = LayOutMessageDialog(lines, widths, btOK->width(), MessageButtons);
    for (int k = 0; k < 3; ++k) {
        labels[k]->setGeometry(layout.labelLefts[k], layout.labelTops[k], widths[k], LabelHeight);
        labels[k]->setVisible(layout.labelVisible[k]);
    }
    setWindowTitle(layout.title);
    btOK->move(layout.okLeft, ButtonTop);
    btCancel->move(layout.cancelLeft, ButtonTop);
    btCancel->setVisible(layout.cancelVisible);
    btOK->setText(layout.okCaption);
    btCancel->setText(layout.cancelCaption);

    // The width rule speaks of the outer width, border included.
    setFixedSize(layout.width - frame.width(), ClientHeight);
    // Centred by the outer size, frame included, on the free area of the primary screen.
    move(screen.x() + (screen.width() - layout.width) / 2,
         screen.y() + (screen.height() - (ClientHeight + frame.height())) / 2);
}

void TfmErrorMess::btOKClick()
{
    // Set before closing, since AskMessageDialog reads the answer once exec returns.
    MessageAnswer = true;
    accept();
}

void TfmErrorMess::btCancelClick()
{
    MessageAnswer = false;
    reject();
}

void TfmErrorMess::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Laid out on every show, after the base class has handled the event, so each exec takes the
    // current globals.
    FormActivate();
    // Focus starts on the first button, so Enter answers with it unless Tab moves on.
    btOK->setFocus();
}

void TfmErrorMess::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The panel fills the client area again after FormActivate changes the fixed width.
    gradientPanel1->setGeometry(rect());
}

bool TfmErrorMess::eventFilter(QObject* watched, QEvent* event)
{
    auto* button = qobject_cast<QPushButton*>(watched);
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (!button || !key || !IsEnterKey(static_cast<QKeyEvent*>(event)))
        return QDialog::eventFilter(watched, event);

    // Enter works like Space: the button goes down with the key and clicks when it comes up.
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    // A held Enter does nothing more: repeated presses are swallowed.
    if (keyEvent->isAutoRepeat())
        return true;
    if (event->type() == QEvent::KeyPress) {
        button->setDown(true);
    } else if (button->isDown()) {
        button->setDown(false);
        button->click();
    }
    // The key is consumed here on both press and release, so nothing else acts on it.
    return true;
}
