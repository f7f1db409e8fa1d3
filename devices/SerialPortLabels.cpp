// The label-printer commands of the serial port: each sends the bytes its routine builds.

#include "devices/SerialPort.h"

// Each command here only hands the text that Label builds to WriteStr and keeps no state of its
// own. Any order the printer needs between commands is the caller's to keep, and a change to the
// bytes sent belongs in Label's routine, not here.
void TSerialPort::Feed()
{
    WriteStr(Label.Feed());
}

// HeatSetting goes on as given, with no check here. Any range the printer accepts is left to Label
// or to the caller.
void TSerialPort::Heat(const QString& HeatSetting)
{
    WriteStr(Label.Heat(HeatSetting));
}

void TSerialPort::Speed(const QString& SpeedSetting)
{
    WriteStr(Label.Speed(SpeedSetting));
}

void TSerialPort::Slew(const QString& SlewSetting)
{
    WriteStr(Label.Slew(SlewSetting));
}

void TSerialPort::Print()
{
    WriteStr(Label.Print());
}

void TSerialPort::PrintLabel()
{
    WriteStr(Label.PrintLabel());
}

void TSerialPort::FormatMode()
{
    WriteStr(Label.FormatMode());
}

void TSerialPort::StoreLabel()
{
    WriteStr(Label.StoreLabel());
}

// Blank is passed unchanged, so what it selects is decided by Label.RecallStoredLabel.
void TSerialPort::RecallStoredLabel(bool Blank)
{
    WriteStr(Label.RecallStoredLabel(Blank));
}

void TSerialPort::Test()
{
    WriteStr(Label.Test());
}

void TSerialPort::Reset()
{
    WriteStr(Label.Reset());
}

// Like BackFeed, ColumnOffset, RowOffset and Quantity below, this passes its int straight on, with
// no check here for zero or negative values.
void TSerialPort::Offset(int Offset)
{
    WriteStr(Label.Offset(Offset));
}

void TSerialPort::BackFeed(int Distance)
{
    WriteStr(Label.BackFeed(Distance));
}

void TSerialPort::ColumnOffset(int Distance)
{
    WriteStr(Label.ColumnOffset(Distance));
}

void TSerialPort::RowOffset(int Distance)
{
    WriteStr(Label.RowOffset(Distance));
}

void TSerialPort::Quantity(int Quantity)
{
    WriteStr(Label.Quantity(Quantity));
}

// Distance and Mode go to Label.PresentDistance together, in that order.
void TSerialPort::PresentDistance(int Distance, const QString& Mode)
{
    WriteStr(Label.PresentDistance(Distance, Mode));
}

void TSerialPort::ClearMemory(const QString& ModuleNo)
{
    WriteStr(Label.ClearMemory(ModuleNo));
}

void TSerialPort::ClearModule(const QString& ModuleNo)
{
    WriteStr(Label.ClearModule(ModuleNo));
}

void TSerialPort::DisableSOH()
{
    WriteStr(Label.DisableSOH());
}

void TSerialPort::EnableSOH()
{
    WriteStr(Label.EnableSOH());
}

void TSerialPort::SetDotSize(int Size)
{
    WriteStr(Label.SetDotSize(Size));
}

// FieldNo and Data are passed as given. Data is not converted to bytes in this method.
void TSerialPort::RegFill(int FieldNo, const QString& Data)
{
    WriteStr(Label.RegFill(FieldNo, Data));
}

void TSerialPort::RegField()
{
    WriteStr(Label.RegField());
}

void TSerialPort::MonitorMode()
{
    WriteStr(Label.MonitorMode());
}

void TSerialPort::EdgeSensor()
{
    WriteStr(Label.EdgeSensor());
}

void TSerialPort::ReflectiveSensor()
{
    WriteStr(Label.ReflectiveSensor());
}

void TSerialPort::ClearFlash()
{
    WriteStr(Label.ClearFlash());
}

QString TSerialPort::Status()
{
    WriteStr(Label.Status());
    return {};
}

// Text, TextV1 and TextV2 share one signature, with Ypos before Xpos. Box reverses that order.
void TSerialPort::Text(int Size, int Ypos, int Xpos, const QString& Text)
{
    WriteStr(Label.Text(Size, Ypos, Xpos, Text));
}

void TSerialPort::TextV1(int Size, int Ypos, int Xpos, const QString& Text)
{
    WriteStr(Label.TextV1(Size, Ypos, Xpos, Text));
}

void TSerialPort::TextV2(int Size, int Ypos, int Xpos, const QString& Text)
{
    WriteStr(Label.TextV2(Size, Ypos, Xpos, Text));
}

// Width takes the place of Xpos. Any centring within it is done by Label.TextCentered.
void TSerialPort::TextCentered(int Size, int Ypos, int Width, const QString& Text)
{
    WriteStr(Label.TextCentered(Size, Ypos, Width, Text));
}

// Rotation comes first, ahead of the same four arguments that Text takes.
void TSerialPort::TextRot(int Rotation, int Size, int Ypos, int Xpos, const QString& Text)
{
    WriteStr(Label.TextRot(Rotation, Size, Ypos, Xpos, Text));
}

// Xpos comes before Ypos here, unlike the text, graphic and barcode commands.
void TSerialPort::Box(int Xpos, int Ypos, int Width, int Height, int Thickness)
{
    WriteStr(Label.Box(Xpos, Ypos, Width, Height, Thickness));
}

// The graphic is named by Name, and Ypos comes before XPos as in Text. GraphicX2 takes the same
// arguments.
void TSerialPort::Graphic(int Ypos, int XPos, const QString& Name)
{
    WriteStr(Label.Graphic(Ypos, XPos, Name));
}

void TSerialPort::GraphicX2(int Ypos, int XPos, const QString& Name)
{
    WriteStr(Label.GraphicX2(Ypos, XPos, Name));
}

// FileName and ShortFileName are both handed on, and any reading of the file is done by
// Label.LoadGraphic.
void TSerialPort::LoadGraphic(const QString& Format, const QString& FileName, const QString& ShortFileName)
{
    WriteStr(Label.LoadGraphic(Format, FileName, ShortFileName));
}

// The three barcode commands share one signature: the symbology as a single QChar, the wide and
// narrow bar settings as strings, then Height, Ypos, Xpos and Data. They differ only in which
// Label routine builds the bytes.
void TSerialPort::Barcode(QChar BarcodeSymbology, const QString& WideBar, const QString& NarrowBar,
                          int Height, int Ypos, int Xpos, const QString& Data)
{
    WriteStr(Label.Barcode(BarcodeSymbology, WideBar, NarrowBar, Height, Ypos, Xpos, Data));
}

void TSerialPort::BarcodeV(QChar BarcodeSymbology, const QString& WideBar, const QString& NarrowBar,
                           int Height, int Ypos, int Xpos, const QString& Data)
{
    WriteStr(Label.BarcodeV(BarcodeSymbology, WideBar, NarrowBar, Height, Ypos, Xpos, Data));
}

void TSerialPort::BarcodeV2(QChar BarcodeSymbology, const QString& WideBar, const QString& NarrowBar,
                            int Height, int Ypos, int Xpos, const QString& Data)
{
    WriteStr(Label.BarcodeV2(BarcodeSymbology, WideBar, NarrowBar, Height, Ypos, Xpos, Data));
}
