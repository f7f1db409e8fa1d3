/*
 * Shows what a serial scale sends. Each tick of a 200 ms timer writes the poll texts to the port,
 * reads whatever is queued and hands the outcome to a ScaleReader. The reader calls back with
 * lines for the list and weights for the label. Ticks do nothing unless ScaleReader::TickRuns()
 * allows them, and a port error stops the timer. Both callbacks act only while the window is
 * visible.
 */
#include "forms/ScaleDiagnostics.h"

#include "data/Operator.h"
#include "devices/ScaleReader.h"
#include "devices/SerialPort.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

TfmUDF* fmUDF = nullptr;

namespace {

// The window as it was drawn.
constexpr int ClientWidth = 492;
constexpr int ClientHeight = 528;

// The scale's line: 9600 baud, 8 data bits, no parity, one stop bit, DTR and RTS on, no flow
// control, reads that return at once with what is queued, and no event thread.
void ApplyScaleSettings(TSerialPort& port)
{
    port.SetBaudRate(br9600);
    // The port is fixed to COM1; nothing here offers another.
    port.SetPort(COM1);
    port.Parity().SetBits(prNone);
    port.Parity().SetCheck(false);
    port.Parity().SetReplace(false);
    port.Parity().SetReplaceChar(0);
    port.SetStopBits(sbOneStopBit);
    port.SetDataBits(dbEight);
    port.SetDiscardNull(true);
    port.SetEventChar(0);
    port.SetEvents({});
    port.Buffer().SetInputSize(1024);
    port.Buffer().SetOutputSize(1024);
    TComFlowControl& flow = port.FlowControl();
    flow.SetControlDTR(dtrEnable);
    flow.SetControlRTS(rtsEnable);
    flow.SetOutCTSFlow(false);
    flow.SetOutDSRFlow(false);
    flow.SetXonXoffOut(false);
    flow.SetXonXoffIn(false);
    flow.SetDSRSensitivity(false);
    flow.SetTxContinueOnXoff(false);
    // Xon and Xoff characters are set although Xon/Xoff flow is off in both directions.
    flow.SetXonChar(17);
    flow.SetXoffChar(19);
    TComTimeouts& timeouts = port.Timeouts();
    timeouts.SetReadInterval(-1);
    timeouts.SetReadTotalMultiplier(0);
    timeouts.SetReadTotalConstant(0);
    // A write may take 100 ms per character plus 1000 ms; for a 10-character poll that is up to
    // 2000 ms.
    timeouts.SetWriteTotalMultiplier(100);
    timeouts.SetWriteTotalConstant(1000);
    port.SetSyncMethod(smThreadSync);
}

} // namespace

TfmUDF::TfmUDF(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("fmUDF"));
    setWindowTitle(QStringLiteral("Scale Diagnostics"));
    resize(ClientWidth, ClientHeight);

    Label1 = new QLabel(QStringLiteral("Latest Weight:  "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 20, 100, 20);
    laLatestWeight = new QLabel(this);
    laLatestWeight->setObjectName(QStringLiteral("laLatestWeight"));
    // Plain text, so a reading is never taken as rich-text markup.
    laLatestWeight->setTextFormat(Qt::PlainText);
    QFont weightFont = laLatestWeight->font();
    weightFont.setPixelSize(19);
    laLatestWeight->setFont(weightFont);
    laLatestWeight->setGeometry(120, 14, 356, 30);
    lbData = new QListWidget(this);
    lbData->setObjectName(QStringLiteral("lbData"));
    lbData->setGeometry(16, 56, 460, 412);
    Button1 = new QPushButton(QStringLiteral("Clear"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, 484, 89, 30);
    Button2 = new QPushButton(QStringLiteral("Close"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(387, 484, 89, 30);

    cmScale = new TSerialPort(this);
    cmScale->setObjectName(QStringLiteral("cmScale"));
    ApplyScaleSettings(*cmScale);
    tmScale = new QTimer(this);
    tmScale->setObjectName(QStringLiteral("tmScale"));
    tmScale->setInterval(200);

    // The reader reports through these two callbacks only; it lives as long as the window.
    m_reader = std::make_unique<ScaleReader>([this](const QString& line) { addLine(line); },
                                             [this](const QString& weight) { showWeight(weight); });

    connect(Button1, &QPushButton::clicked, this, &TfmUDF::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfmUDF::Button2Click);
    connect(tmScale, &QTimer::timeout, this, &TfmUDF::tmScaleTimer);
    FormCreate();
}

TfmUDF::~TfmUDF() = default;

void TfmUDF::FormCreate()
{
    ScaleModels = SupportedScaleModels();
    Languages = ScaleLanguages();
}

void TfmUDF::Button1Click()
{
    lbData->clear();
}

void TfmUDF::Button2Click()
{
    close();
}

void TfmUDF::tmScaleTimer()
{
    if (!ScaleReader::TickRuns())
        return;
    // Stays 0 when nothing is queued, so no read is tried.
    std::uint32_t queued = 0;
    try {
        for (const QString& poll : ScaleReader::PollTexts())
            cmScale->WriteStr(poll);
        queued = cmScale->InputCount();
    } catch (const std::exception& error) {
        // A port that fails here fails again at every tick: stop polling and say so once.
        tmScale->stop();
        Operator::current().showFailure(QString::fromUtf8(error.what()));
        return;
    }
    ScalePortOutcome outcome;
    // With nothing queued, the default outcome still goes to Tick, so the reader sees every
    // running tick.
    if (queued > 0) {
        try {
            cmScale->ReadStr(outcome.text, queued);
            outcome.kind = ScalePortOutcome::TextRead;
        } catch (const std::exception&) {
            // Any text read so far is dropped and only the failure is reported.
            outcome = {ScalePortOutcome::ReadFailure, {}};
        }
    }
    m_reader->Tick(outcome);
}

void TfmUDF::addLine(const QString& line)
{
    // Lines arriving while the window is hidden are not kept.
    if (isVisible())
        lbData->addItem(line);
}

void TfmUDF::showWeight(const QString& weight)
{
    if (isVisible())
        laLatestWeight->setText(weight);
}
