#pragma once
// TSerialPort: one serial port with its line settings, flow control, time-outs and queue sizes,
// synchronous and asynchronous reads and writes, modem signals, line errors, and events raised
// from an event thread of its own. The device itself is worked by SerialChannel (platform/).

#include "devices/LabelCommands.h"
#include "platform/SerialChannel.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>

class SerialDevice;
class TSerialPort;

enum TPortType { COM1, COM2, COM3, COM4, COM5, COM6, COM7, COM8, COM9, COM10 };
enum TBaudRate {
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200
};
enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TDataBits { dbFive, dbSix, dbSeven, dbEight };
enum TParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum TDTRFlowControl { dtrDisable, dtrEnable, dtrHandshake };
enum TRTSFlowControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
enum TEvent { evRxChar, evTxEmpty, evRxFlag, evRing, evBreak, evCTS, evDSR, evError, evRLSD, evRx80Full };
enum TModemSignal { msCTS, msDSR, msRing, msRLSD };
enum TComError { ceFrame, ceRxParity, ceOverrun, ceBreak, ceIO, ceMode, ceRxOver, ceTxFull };
enum TSyncMethod { smThreadSync, smWindowSync, smNone };
enum TOperationKind { okWrite, okRead };
// The hold and sent flags of the port's state. Linux tells nothing of XOFF held or sent, and
// has no DSR or RLSD output flow or end-of-file character, so those flags stay clear.
enum TComStateFlag { fCtsHold, fDsrHold, fRlsdHold, fXoffHold, fXoffSent, fEof, fTxim };

// A set of the elements of one enumeration, by their order.
template <typename E> class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> elements)
    {
        for (E e : elements)
            m_bits |= bit(e);
    }
    static constexpr TSet FromBits(std::uint32_t bits)
    {
        TSet set;
        set.m_bits = bits;
        return set;
    }
    constexpr bool Contains(E e) const { return (m_bits & bit(e)) != 0; }
    constexpr bool Empty() const { return m_bits == 0; }
    constexpr std::uint32_t Bits() const { return m_bits; }
    constexpr TSet& Include(E e)
    {
        m_bits |= bit(e);
        return *this;
    }
    constexpr TSet& Exclude(E e)
    {
        m_bits &= ~bit(e);
        return *this;
    }
    friend constexpr bool operator==(TSet a, TSet b) { return a.m_bits == b.m_bits; }

private:
    static constexpr std::uint32_t bit(E e) { return std::uint32_t(1) << int(e); }
    std::uint32_t m_bits = 0;
};

using TEvents = TSet<TEvent>;
using TModemSignals = TSet<TModemSignal>;
using TComErrors = TSet<TComError>;
using TComStateFlags = TSet<TComStateFlag>;

// A failure of the port: Code from the table of texts, WinCode the system's errno (-1: none).
class EComPort : public std::runtime_error {
public:
    EComPort(int ACode, int AWinCode);
    static EComPort CreateNoWinCode(int ACode);

    int Code() const { return m_code; }
    int WinCode() const { return m_winCode; }
    QString Message() const { return QString::fromUtf8(what()); }

private:
    EComPort(int ACode, int AWinCode, const QString& message);

    int m_code;
    int m_winCode;
};

// "Unable to open com port" and the other texts, by code; empty for an unknown code.
QString ComErrorText(int code);

// Copying a settings object onto one of another class.
class AssignError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The state of one asynchronous operation. A new record is signalled and counts as completed
// with 0 bytes; starting an operation resets it.
struct TAsync {
    SerialCompletion Completion;
    TOperationKind Kind = okWrite;
};
using PAsync = TAsync*;

PAsync CreateAsyncRecord();
// Cancels the record's operation if it is still pending, then frees it.
void ReleaseAsyncRecord(PAsync AsyncPtr);

// What the settings classes share: the owning port, and copying onto an object of one's own
// class only.
class TComSettings {
public:
    explicit TComSettings(TSerialPort* AComPort) : FComPort(AComPort) {}
    TComSettings(const TComSettings&) = delete;
    TComSettings& operator=(const TComSettings&) = delete;
    virtual ~TComSettings() = default;

    // Copies every field of Source onto this object, without applying them.
    void Assign(const TComSettings& Source) { Source.AssignTo(*this); }
    virtual const char* ClassName() const = 0;
    TSerialPort* ComPort() const { return FComPort; }

protected:
    virtual void AssignTo(TComSettings& Dest) const = 0;
    [[noreturn]] void CannotAssign(const TComSettings& Dest) const;

    TSerialPort* FComPort;
};

class TComTimeouts : public TComSettings {
public:
    explicit TComTimeouts(TSerialPort* AComPort = nullptr) : TComSettings(AComPort) {}
    const char* ClassName() const override { return "TComTimeouts"; }

    std::int32_t ReadInterval() const { return FReadInterval; }
    std::int32_t ReadTotalMultiplier() const { return FReadTotalM; }
    std::int32_t ReadTotalConstant() const { return FReadTotalC; }
    std::int32_t WriteTotalMultiplier() const { return FWriteTotalM; }
    std::int32_t WriteTotalConstant() const { return FWriteTotalC; }
    void SetReadInterval(std::int32_t Value);
    void SetReadTotalMultiplier(std::int32_t Value);
    void SetReadTotalConstant(std::int32_t Value);
    void SetWriteTotalMultiplier(std::int32_t Value);
    void SetWriteTotalConstant(std::int32_t Value);

protected:
    void AssignTo(TComSettings& Dest) const override;

private:
    void Changed(std::int32_t& field, std::int32_t value);

    std::int32_t FReadInterval = -1;
    std::int32_t FReadTotalM = 0;
    std::int32_t FReadTotalC = 0;
    std::int32_t FWriteTotalM = 100;
    std::int32_t FWriteTotalC = 1000;
};

class TComFlowControl : public TComSettings {
public:
    explicit TComFlowControl(TSerialPort* AComPort = nullptr) : TComSettings(AComPort) {}
    const char* ClassName() const override { return "TComFlowControl"; }

    bool OutCTSFlow() const { return FOutCTSFlow; }
    bool OutDSRFlow() const { return FOutDSRFlow; }
    TDTRFlowControl ControlDTR() const { return FControlDTR; }
    TRTSFlowControl ControlRTS() const { return FControlRTS; }
    bool XonXoffOut() const { return FXonXoffOut; }
    bool XonXoffIn() const { return FXonXoffIn; }
    bool DSRSensitivity() const { return FDSRSensitivity; }
    bool TxContinueOnXoff() const { return FTxContinueOnXoff; }
    unsigned char XonChar() const { return FXonChar; }
    unsigned char XoffChar() const { return FXoffChar; }
    void SetOutCTSFlow(bool Value);
    void SetOutDSRFlow(bool Value);
    void SetControlDTR(TDTRFlowControl Value);
    void SetControlRTS(TRTSFlowControl Value);
    void SetXonXoffOut(bool Value);
    void SetXonXoffIn(bool Value);
    void SetDSRSensitivity(bool Value);
    void SetTxContinueOnXoff(bool Value);
    void SetXonChar(unsigned char Value);
    void SetXoffChar(unsigned char Value);

protected:
    void AssignTo(TComSettings& Dest) const override;

private:
    template <typename T> void Changed(T& field, T value);

    bool FOutCTSFlow = false;
    bool FOutDSRFlow = false;
    TDTRFlowControl FControlDTR = dtrDisable;
    TRTSFlowControl FControlRTS = rtsDisable;
    bool FXonXoffOut = false;
    bool FXonXoffIn = false;
    bool FDSRSensitivity = false;
    bool FTxContinueOnXoff = false;
    unsigned char FXonChar = 17;
    unsigned char FXoffChar = 19;
};

class TComParity : public TComSettings {
public:
    explicit TComParity(TSerialPort* AComPort = nullptr) : TComSettings(AComPort) {}
    const char* ClassName() const override { return "TComParity"; }

    TParityBits Bits() const { return FBits; }
    bool Check() const { return FCheck; }
    bool Replace() const { return FReplace; }
    unsigned char ReplaceChar() const { return FReplaceChar; }
    void SetBits(TParityBits Value);
    void SetCheck(bool Value);
    void SetReplace(bool Value);
    void SetReplaceChar(unsigned char Value);

protected:
    void AssignTo(TComSettings& Dest) const override;

private:
    template <typename T> void Changed(T& field, T value);

    TParityBits FBits = prNone;
    bool FCheck = false;
    bool FReplace = false;
    unsigned char FReplaceChar = 0;
};

class TComBuffer : public TComSettings {
public:
    explicit TComBuffer(TSerialPort* AComPort = nullptr) : TComSettings(AComPort) {}
    const char* ClassName() const override { return "TComBuffer"; }

    std::uint32_t InputSize() const { return FInputSize; }
    std::uint32_t OutputSize() const { return FOutputSize; }
    void SetInputSize(std::uint32_t Value);
    void SetOutputSize(std::uint32_t Value);

protected:
    void AssignTo(TComSettings& Dest) const override;

private:
    void Changed(std::uint32_t& field, std::uint32_t value);

    std::uint32_t FInputSize = 1024;
    std::uint32_t FOutputSize = 1024;
};

// The event thread of one open port: waits for the port's events and delivers them by the
// port's sync method. Stopping it from inside one of its own deliveries never waits for
// itself: the thread is let go and ends once the handler has returned.
class TComThread {
public:
    struct State;

    explicit TComThread(TSerialPort* AComPort);
    TComThread(const TComThread&) = delete;
    TComThread& operator=(const TComThread&) = delete;
    ~TComThread();

    void SignalStop();
    // Stops the thread and waits for its end, unless called from inside one of its deliveries
    // (then true: the thread ends after that delivery).
    bool Stop();

private:
    std::shared_ptr<State> m_state;
    bool m_stopped = false;
};

class TSerialPort : public QObject {
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;
    using TRxCharEvent = std::function<void(QObject* Sender, int Count)>;
    using TComSignalEvent = std::function<void(QObject* Sender, bool OnOff)>;
    using TComErrorEvent = std::function<void(QObject* Sender, TComErrors Errors)>;
    // The device path for a port; by default ConfiguredDevicePath.
    using TDevicePathSource = std::function<QString(TPortType Port)>;

    explicit TSerialPort(QObject* AOwner = nullptr);
    ~TSerialPort() override;

    void Open();
    void Close();
    void ShowSetupDialog() {}

    std::uint32_t InputCount();
    std::uint32_t OutputCount();
    TModemSignals ModemSignals();
    TComStateFlags StateFlags();
    TComErrors LastErrors();
    void SetDTR(bool OnOff);
    void SetRTS(bool OnOff);
    void SetXonXoff(bool OnOff);
    void SetBreak(bool OnOff);
    void ClearBuffer(bool Input, bool Output);

    std::uint32_t Write(const void* Buffer, std::uint32_t Count);
    std::uint32_t WriteStr(const QByteArray& Str);
    std::uint32_t WriteStr(const QString& Str);
    std::uint32_t Read(void* Buffer, std::uint32_t Count);
    std::uint32_t ReadStr(QByteArray& Str, std::uint32_t Count);
    std::uint32_t ReadStr(QString& Str, std::uint32_t Count);
    std::uint32_t WriteAsync(const void* Buffer, std::uint32_t Count, PAsync AsyncPtr);
    std::uint32_t WriteStrAsync(const QByteArray& Str, PAsync AsyncPtr);
    std::uint32_t ReadAsync(void* Buffer, std::uint32_t Count, PAsync AsyncPtr);
    std::uint32_t ReadStrAsync(QByteArray& Str, std::uint32_t Count, PAsync AsyncPtr);
    std::uint32_t WaitForAsync(PAsync AsyncPtr);
    bool IsAsyncCompleted(PAsync AsyncPtr);
    void AbortAllAsync();
    void TransmitChar(char Ch);

    bool Connected() const { return FConnected; }
    void SetConnected(bool Value);
    std::uint32_t Handle() const;
    TBaudRate BaudRate() const { return FBaudRate; }
    void SetBaudRate(TBaudRate Value);
    TPortType Port() const { return FPort; }
    void SetPort(TPortType Value);
    TComParity& Parity() const { return *FParity; }
    void SetParity(const TComParity& Value);
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits Value);
    TDataBits DataBits() const { return FDataBits; }
    void SetDataBits(TDataBits Value);
    bool DiscardNull() const { return FDiscardNull; }
    void SetDiscardNull(bool Value);
    unsigned char EventChar() const { return FEventChar; }
    void SetEventChar(unsigned char Value);
    TEvents Events() const { return FEvents; }
    void SetEvents(TEvents Value) { FEvents = Value; }
    TComBuffer& Buffer() const { return *FBuffer; }
    void SetBuffer(const TComBuffer& Value);
    TComFlowControl& FlowControl() const { return *FFlowControl; }
    void SetFlowControl(const TComFlowControl& Value);
    TComTimeouts& Timeouts() const { return *FTimeouts; }
    void SetTimeouts(const TComTimeouts& Value);
    TSyncMethod SyncMethod() const { return FSyncMethod; }
    void SetSyncMethod(TSyncMethod Value);

    TRxCharEvent OnRxChar;
    TNotifyEvent OnTxEmpty;
    TNotifyEvent OnBreak;
    TNotifyEvent OnRing;
    TComSignalEvent OnCTSChange;
    TComSignalEvent OnDSRChange;
    TComSignalEvent OnRLSDChange;
    TComErrorEvent OnError;
    TNotifyEvent OnRxFlag;
    TNotifyEvent OnOpen;
    TNotifyEvent OnClose;
    TNotifyEvent OnRx80Full;

    // "COM1" to "COM10".
    QString PortDeviceName() const;
    // Where the port's device lives on this system.
    QString DevicePath() const;
    void SetDevicePathSource(TDevicePathSource source) { FDevicePathSource = std::move(source); }
    // The configuration value SerialDeviceCOM<n>, or /dev/ttyS<n-1> when it is empty.
    static QString ConfiguredDevicePath(TPortType Port);

    // The label-printer state and the bytes of its commands. Each command below sends the bytes
    // of its routine there for the printer language chosen in LabelPrinterType.
    LabelCommandSet Label;

    void Feed();
    void Heat(const QString& HeatSetting);
    void Speed(const QString& SpeedSetting);
    void Slew(const QString& SlewSetting);
    void Print();
    void PrintLabel();
    void FormatMode();
    void StoreLabel();
    void RecallStoredLabel(bool Blank);
    void Test();
    void Reset();
    void Offset(int Offset);
    void BackFeed(int Distance);
    void ColumnOffset(int Distance);
    void RowOffset(int Distance);
    void Quantity(int Quantity);
    void PresentDistance(int Distance, const QString& Mode);
    void ClearMemory(const QString& ModuleNo);
    void ClearModule(const QString& ModuleNo);
    void DisableSOH();
    void EnableSOH();
    void SetDotSize(int Size);
    void RegFill(int FieldNo, const QString& Data);
    void RegField();
    void MonitorMode();
    void EdgeSensor();
    void ReflectiveSensor();
    void ClearFlash();
    // Asks for the printer's status; no answer is read, so the text is empty.
    QString Status();
    void SetFont(int Font) { Label.SetFont(Font); }
    bool PaperOut() const { return Label.PaperOut(); }
    bool Busy() const { return Label.Busy(); }
    bool RibbonOut() const { return Label.RibbonOut(); }
    bool Paused() const { return Label.Paused(); }
    void Reprint() {}
    void Text(int Size, int Ypos, int Xpos, const QString& Text);
    void TextV1(int Size, int Ypos, int Xpos, const QString& Text);
    void TextV2(int Size, int Ypos, int Xpos, const QString& Text);
    void TextCentered(int Size, int Ypos, int Width, const QString& Text);
    void TextRot(int Rotation, int Size, int Ypos, int Xpos, const QString& Text);
    void Box(int Xpos, int Ypos, int Width, int Height, int Thickness);
    void Graphic(int Ypos, int XPos, const QString& Name);
    void GraphicX2(int Ypos, int XPos, const QString& Name);
    void LoadGraphic(const QString& Format, const QString& FileName, const QString& ShortFileName);
    void Barcode(QChar BarcodeSymbology, const QString& WideBar, const QString& NarrowBar, int Height,
                 int Ypos, int Xpos, const QString& Data);
    void BarcodeV(QChar BarcodeSymbology, const QString& WideBar, const QString& NarrowBar, int Height,
                  int Ypos, int Xpos, const QString& Data);
    void BarcodeV2(QChar BarcodeSymbology, const QString& WideBar, const QString& NarrowBar, int Height,
                   int Ypos, int Xpos, const QString& Data);

    void ApplyLineSettings();
    void ApplyTimeoutSettings();
    void ApplyBufferSizes();
    // What ApplyLineSettings tells the line.
    SerialLineSettings LineSettings() const;

protected:
    virtual void OpenDevice();
    virtual void CloseDevice();
    virtual void ApplyPortSettings();
    // For OpenDevice: the device the port works from now on; code 1 when it cannot be worked.
    void AttachDevice(std::unique_ptr<SerialDevice> device);

private:
    friend class TComThread;

    SerialChannel& Channel(int code) const;
    void RaiseEvent(TEvent event);
    void ReleaseEventThread();
    void SetLine(int bits, bool on);

    std::unique_ptr<TComThread> FEventThread;
    bool FThreadCreated = false;
    std::shared_ptr<SerialChannel> FHandle;
    QObject* FWindow = nullptr;
    bool FConnected = false;
    TBaudRate FBaudRate = br9600;
    TPortType FPort = COM1;
    TStopBits FStopBits = sbOneStopBit;
    TDataBits FDataBits = dbEight;
    bool FDiscardNull = false;
    unsigned char FEventChar = 0;
    TEvents FEvents{evRxChar, evTxEmpty, evRxFlag, evRing, evBreak,
                    evCTS,    evDSR,     evError,  evRLSD, evRx80Full};
    std::unique_ptr<TComBuffer> FBuffer;
    std::unique_ptr<TComParity> FParity;
    std::unique_ptr<TComTimeouts> FTimeouts;
    std::unique_ptr<TComFlowControl> FFlowControl;
    TSyncMethod FSyncMethod = smThreadSync;
    TDevicePathSource FDevicePathSource;
};
