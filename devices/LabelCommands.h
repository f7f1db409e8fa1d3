#pragma once
// The command set of the thermal label printers: the bytes of every command and label-format
// record in each of the five printer languages, with the state the commands keep between
// them. A port sends what these routines return.

#include <QByteArray>
#include <QChar>
#include <QString>

#include <functional>
#include <stdexcept>

// Program-wide values the command set reads.
extern QString LabelPrinterType; // "Datamax", "Zebra", "Zebra EPL", "Intermec ESIM" or "Intermec"
extern int LabelHeight;          // the Zebra languages measure Y from the other edge of the label
extern bool LabelRotated;        // lay texts and barcodes out for a label turned by 90 degrees
extern bool BoldText;            // Datamax texts in bold
extern QString GraphicFolder;    // folder prefix of the graphic files
// Back to the values at program start (tests).
void ResetLabelPrinterValues();

// The width in pixels of a text in Arial with an 11-pixel character height, which centred
// Datamax texts are laid out by. The program installs it at start.
using LabelTextMeasure = std::function<int(const QString&)>;
void InstallLabelTextMeasure(LabelTextMeasure measure);

// The text with c put in front until it is width characters long; a longer one stays.
QString PadLeftWith(const QString& text, QChar c, int width);
// The text without its blanks.
QString StripBlanks(const QString& text);
// The Zebra character height for a Datamax-style text size; 0 for a size it does not know.
int ConvertToZebraSize(int TharoSize);

// numerator / denominator rounded to the nearest whole number, halves to the even neighbour,
// computed exactly; the denominator must be positive.
qint64 RoundRatio(qint64 numerator, qint64 denominator);

// A graphic file that cannot be read or is not the bitmap the Zebra download needs.
class LabelGraphicError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The commands of one printer port. Every command routine returns the bytes to send for the
// selected language (nothing for a language it does not serve).
class LabelCommandSet {
public:
    // State kept between commands.
    bool LabelFormatMode = false; // a Zebra label format is being stored
    QString PrintHEat;
    QString PrintSpeed;
    int DotSizeHorizontal = 0;
    int DotSizeVertical = 0;
    QString CurrentFont;
    int FieldCount = 0; // variable fields written while storing a format

    // The state a port takes when it opens.
    void ResetForOpen();

    QByteArray Feed();
    QByteArray Heat(const QString& HeatSetting);
    QByteArray Speed(const QString& SpeedSetting);
    QByteArray Slew(const QString& SlewSetting);
    QByteArray Print();
    QByteArray PrintLabel();
    QByteArray FormatMode();
    QByteArray StoreLabel();
    QByteArray RecallStoredLabel(bool Blank);
    QByteArray Test();
    QByteArray Reset();
    QByteArray Offset(int Offset);
    QByteArray BackFeed(int Distance);
    QByteArray ColumnOffset(int Distance);
    QByteArray RowOffset(int Distance);
    QByteArray Quantity(int Quantity);
    QByteArray PresentDistance(int Distance, const QString& Mode);
    QByteArray ClearMemory(const QString& ModuleNo);
    QByteArray ClearModule(const QString& ModuleNo);
    QByteArray DisableSOH();
    QByteArray EnableSOH();
    QByteArray SetDotSize(int Size);
    QByteArray RegFill(int FieldNo, const QString& Data);
    QByteArray RegField();

    QByteArray MonitorMode();
    QByteArray EdgeSensor();
    QByteArray ReflectiveSensor();
    QByteArray ClearFlash();
    QByteArray Status();

    void SetFont(int Font);
    bool PaperOut() const { return false; }
    bool Busy() const { return false; }
    bool RibbonOut() const { return false; }
    bool Paused() const { return false; }

    QByteArray Text(int Size, int Ypos, int Xpos, const QString& Text);
    QByteArray TextV1(int Size, int Ypos, int Xpos, const QString& Text);
    QByteArray TextV2(int Size, int Ypos, int Xpos, const QString& Text);
    QByteArray TextCentered(int Size, int Ypos, int Width, const QString& Text);
    QByteArray TextRot(int Rotation, int Size, int Ypos, int Xpos, const QString& Text);

    QByteArray Box(int Xpos, int Ypos, int Width, int Height, int Thickness);
    QByteArray Graphic(int Ypos, int XPos, const QString& Name);
    QByteArray GraphicX2(int Ypos, int XPos, const QString& Name);
    // Reads the graphic file; throws LabelGraphicError when it cannot, before anything is sent.
    QByteArray LoadGraphic(const QString& Format, const QString& FileName, const QString& ShortFileName);

    QByteArray Barcode(QChar BarcodeSymbology, const QString& WideBar, const QString& NarrowBar, int Height,
                       int Ypos, int Xpos, const QString& Data);
    QByteArray BarcodeV(QChar BarcodeSymbology, const QString& WideBar, const QString& NarrowBar, int Height,
                        int Ypos, int Xpos, const QString& Data);
    QByteArray BarcodeV2(QChar BarcodeSymbology, const QString& WideBar, const QString& NarrowBar, int Height,
                         int Ypos, int Xpos, const QString& Data);

private:
    QByteArray EndLabel(QChar datamaxLetter);
    QString DatamaxVerticalText(const QString& rotation, int Size, int Ypos, int Xpos,
                                const QString& Text) const;
    // The closing "^FD" part of a Zebra field, under the rule for a format being stored.
    QString ZebraFieldData(const QString& data, bool barcode);
};
