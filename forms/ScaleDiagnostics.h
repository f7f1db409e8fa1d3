#pragma once
// The scale diagnostics window: the scale's serial port and the timer that polls it, with the
// lines the scale reader writes and the latest weight, shown while the window is visible.

#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;
class ScaleReader;
class TSerialPort;

class TfmUDF : public QWidget {
    Q_OBJECT
public:
    explicit TfmUDF(QWidget* parent = nullptr);
    ~TfmUDF() override;

    QLabel* Label1;
    QLabel* laLatestWeight;
    QListWidget* lbData;
    QPushButton* Button1;
    QPushButton* Button2;
    TSerialPort* cmScale;
    QTimer* tmScale;

    // Filled at creation: the scale models the reader knows and the languages it speaks.
    QStringList ScaleModels;
    QStringList Languages;

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void tmScaleTimer();

private:
    void addLine(const QString& line);
    void showWeight(const QString& weight);

    std::unique_ptr<ScaleReader> m_reader;
};

// The diagnostics window the program creates, hidden, at start; nullptr before and after.
extern TfmUDF* fmUDF;
