#pragma once
// Runs a window's activation handler when the window opens and when a modal window of this
// program closes back onto it; never on a focus change or a switch from another application.

#include <QObject>

#include <functional>

class QWidget;

class WindowActivation : public QObject {
public:
    // Watches window (which becomes the parent) and runs handler on each activation.
    WindowActivation(QWidget* window, std::function<void()> handler);

    // True the first time it is asked in each opening of the window: a message shown from the
    // handler is shown at most once, so closing it cannot start a loop of activations.
    bool claimMessage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void activateLater();
    void activateIfOnTop();

    QWidget* m_window;
    std::function<void()> m_handler;
    bool m_messageShown = false;
};
