#pragma once
// The splash screen shown while the program starts and connects.

#include <QWidget>

class QLabel;
class TgradientPanel;

class TSplashScreen : public QWidget {
public:
    explicit TSplashScreen(QWidget* parent = nullptr);

    TgradientPanel* gradientPanel1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* lbVersion;
    QLabel* lbMessage;
    QLabel* Image1;
    QLabel* Image3;
    QLabel* laPhone;
    QLabel* laEmail;
    QLabel* laACN;
    QLabel* lvCopyright;

    void FormActivate();
    // Shows the screen and returns once it stands drawn on the display: a window manager maps
    // a window only after the program's next look at its events, and the ten seconds that
    // follow look at none. Input is left waiting meanwhile.
    void ShowDrawn();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// The splash screen while it exists (created at program entry, released once the main
// window is ready); nullptr otherwise.
extern TSplashScreen* SplashScreen;
void ReleaseSplashScreen();
