#include "app/Splash.h"

#include "data/Vendor.h"
#include "forms/Fonts.h"
#include "forms/GradientPanel.h"
#include "forms/ProgramColours.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QWindow>

TSplashScreen* SplashScreen = nullptr;

namespace {

// Upper bound, in milliseconds, on how long ShowDrawn waits for the window to be exposed.
constexpr int ExposeWaitMs = 3000;

// White text on a transparent background lets the gradient behind show through. The label is a
// child of parent, so it is deleted with it.
QLabel* label(QWidget* parent, const QString& text, const QFont& font, QRect geometry,
              Qt::Alignment align = Qt::AlignHCenter | Qt::AlignVCenter)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setGeometry(geometry);
    l->setAlignment(align);
    l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return l;
}

// The stand-in for Impact is wider than Impact: a line that would not fit its label is set a
// little smaller until it does.
void FitTextToLabel(QLabel* l)
{
    // Steps the size down 0.5 point at a time and never below 6 points. It only works for fonts
    // sized in points: a pixel-sized font reports a pointSizeF of -1, so the loop does not run.
    QFont font = l->font();
    while (font.pointSizeF() > 6 && QFontMetrics(font).horizontalAdvance(l->text()) > l->width())
        font.setPointSizeF(font.pointSizeF() - 0.5);
    l->setFont(font);
}

// The logo: the product's initial in a raised frame.
QPixmap logo()
{
    // The 56-pixel square, filled in the form's navy, sits centred in the 60x60 Image1 label,
    // inside that label's 2-pixel raised frame.
    QPixmap pixmap(56, 56);
    pixmap.fill(QColor(0, 0, 128));
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::white, 2));
    // The circle is inset 6 pixels on each side: 6 + 44 + 6 = 56.
    p.drawEllipse(QRect(6, 6, 44, 44));
    p.setFont(PixelFont(QStringLiteral("Impact"), 30));
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("K"));
    return pixmap;
}

} // namespace

// Not kept above other windows: the messages and dialogs of the start must show over it.
TSplashScreen::TSplashScreen(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("SplashScreen"));
    // At 354x191, the 350x187 gradient panel placed at (2, 2) leaves a 2-pixel navy border on
    // every side, where paintEvent draws its white line.
    setFixedSize(354, 191);
    setCursor(Qt::WaitCursor);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 128)); // navy
    setPalette(pal);
    setAutoFillBackground(true);

    gradientPanel1 = new TgradientPanel(SkyBlue, Qt::black, this);
    gradientPanel1->setGeometry(2, 2, 350, 187);
    QWidget* g = gradientPanel1;
    Label1 = label(g, QStringLiteral("Kavenor"), PointFont(QStringLiteral("Impact"), 40), {70, 0, 280, 62});
    QFont rule = PixelFont(QStringLiteral("Arial"), 12, true);
    rule.setStrikeOut(true);
    // Forty underscores drawn struck through read as one horizontal rule under the title.
    Label2 = label(g, QString(40, QLatin1Char('_')), rule, {80, 54, 260, 14});
    // Left empty here; nothing in this file sets the version text.
    lbVersion = label(g, QString(), PointFont(QStringLiteral("Arial"), 12, true), {70, 66, 280, 20});
    lbMessage = label(g, QStringLiteral("Attendance Tracking System"),
                      PointFont(QStringLiteral("Impact"), 19), {70, 86, 280, 32});
    // Only the title and the message are shrunk to fit, since they are the two labels set in the
    // wide display face.
    FitTextToLabel(Label1);
    FitTextToLabel(lbMessage);
    Image1 = new QLabel(g);
    Image1->setGeometry(8, 8, 60, 60);
    Image1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Image1->setLineWidth(2);
    Image1->setPixmap(logo());
    Image1->setAlignment(Qt::AlignCenter);
    // Image3 gets no pixmap and FormActivate hides it, so the vendor lines drawn at the same
    // height cover nothing visible.
    Image3 = new QLabel(g);
    Image3->setGeometry(8, 120, 60, 60);
    const QFont small = PointFont(QStringLiteral("Arial"), 11);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    // The vendor lines stack 16 pixels apart at y 120, 136, 152 and 168. The last one ends at 184,
    // inside the 187-pixel panel.
    laPhone = label(g, QString(), small, {12, 120, 330, 16}, left);
    laEmail = label(g, QString(), small, {12, 136, 330, 16}, left);
    laACN = label(g, QString(), small, {12, 152, 330, 16}, left);
    lvCopyright = label(g, QString(), small, {12, 168, 330, 16}, left);

    // Centring moves the form so that its centre lands on the primary screen's centre. With no
    // screen, it stays where Qt places it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TSplashScreen::FormActivate()
{
    laPhone->setText(VendorPhoneLine());
    laEmail->setText(VendorEmailLine());
    laACN->setText(VendorCompanyLine());
    lvCopyright->setText(
        QStringLiteral("Copyright © %1 %2").arg(QDate::currentDate().year()).arg(VendorWebAddress()));
    Image3->hide();
}

void TSplashScreen::ShowDrawn()
{
    show();
    // Bounded: a display that never reports the window exposed (none, or one that draws
    // nothing) must not hold up the start.
    QElapsedTimer waited;
    // Each pass processes events for at most 20 ms. If the widget has no native window handle, the
    // wait is skipped.
    waited.start();
    QWindow* window = windowHandle();
    while (window && !window->isExposed() && waited.elapsed() < ExposeWaitMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    // repaint paints at once instead of queueing a paint; the last processEvents then delivers
    // what that produced.
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TSplashScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs after the base class has handled the show, on every show, so the vendor text is
    // refreshed each time.
    FormActivate();
}

void TSplashScreen::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The frame line along the edge of the whole form.
    QPainter p(this);
    p.setPen(QPen(Qt::white, 1));
    // Shrinking the rectangle by one pixel keeps the 1-pixel line on the last row and column
    // inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ReleaseSplashScreen()
{
    // Hiding first takes the window off the screen at once, and deleteLater frees it on return to
    // the event loop. Clearing the pointer makes any later call do nothing.
    if (SplashScreen) {
        SplashScreen->hide();
        SplashScreen->deleteLater();
        SplashScreen = nullptr;
    }
}
