/*
 * Turns label-drawing calls into the command bytes of several label printer languages, choosing
 * the language by the global LabelPrinterType string. A call for a type that a method has no
 * branch for returns empty bytes. Positions, heat values and bar widths are rescaled per language
 * with RoundRatio, which rounds halves to even, and they are turned when LabelRotated is set.
 * LabelCommandSet keeps the current font, a format-mode flag and a field count: FormatMode starts
 * a stored format, ZebraFieldData counts and filters fields while that mode is on, and StoreLabel
 * or a print call ends it. Bitmap files are read from GraphicFolder.
 */
#include "devices/LabelCommands.h"

#include "devices/Windows1252.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <optional>

// These globals are read by every command method; ResetLabelPrinterValues restores all five to
// their empty values.
QString LabelPrinterType;
int LabelHeight = 0;
bool LabelRotated = false;
bool BoldText = false;
QString GraphicFolder;

namespace {

LabelTextMeasure& TextMeasure()
{
    // This is a function-local static, so the measure exists before first use; while it is empty,
    // the measured branch of TextCentered throws std::logic_error.
    static LabelTextMeasure measure;
    return measure;
}

const QString SOH = QChar(1);
const QString STX = QChar(2);
const QString CR = QChar(13);
const QString LF = QChar(10);
const QString BarFontLine = QStringLiteral("BARFONT \"Swiss 721 BT\",8,0,0,1,1,100 ON");

bool PrinterIs(const char* type)
{
    return LabelPrinterType == QLatin1String(type);
}

QString Num(qint64 n)
{
    return QString::number(n);
}

// A number written in decimal and padded with "0" to width characters.
QString Pad(qint64 n, int width)
{
    // PadLeftWith leaves a longer number as it is, so 12345 padded to 4 stays "12345". A negative
    // number is padded in front of its sign: -5 padded to 3 gives "0-5".
    return PadLeftWith(Num(n), QLatin1Char('0'), width);
}

// Text sizes above 9 go out as the largest one the record's field can hold.
QString Size3(int size)
{
    // Size 12 is sent as "009" and size 3 as "003".
    return size > 9 ? QStringLiteral("009") : Pad(size, 3);
}

QString DatamaxBoldLine()
{
    return (BoldText ? QStringLiteral("FB+") : QStringLiteral("FB-")) + CR;
}

// n times num/den, rounded.
qint64 Scaled(qint64 n, qint64 num, qint64 den)
{
    // n*num is formed before the division, so Scaled(7, 3, 2) is RoundRatio(21, 2), which is 10
    // because the half rounds to even.
    return RoundRatio(n * num, den);
}

// An optional sign followed by decimal digits and nothing else, within 32 bits.
std::optional<qint64> WholeNumber(const QString& text)
{
    // Digits are gathered as a positive value, and the loop stops as soon as that value passes
    // 2^31, so it cannot overflow. After the sign is applied, the accepted range is [-2^31, 2^31):
    // "-2147483648" is accepted and "2147483648" is not. An empty text, a lone sign or any other
    // character gives nothing.
    qsizetype k = 0;
    if (k < text.size() && (text.at(k) == QLatin1Char('+') || text.at(k) == QLatin1Char('-')))
        ++k;
    if (k == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype d = k; d < text.size(); ++d) {
        const QChar c = text.at(d);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        if (value > qint64(1) << 31)
            return std::nullopt;
    }
    if (text.at(0) == QLatin1Char('-'))
        value = -value;
    if (value < -(qint64(1) << 31) || value >= qint64(1) << 31)
        return std::nullopt;
    return value;
}

qint64 WholeNumberOr(const QString& text, qint64 fallback)
{
    // Heat values and bar widths are parsed through this, so a blank or non-numeric setting takes
    // the caller's default.
    return WholeNumber(text).value_or(fallback);
}

// The label is turned by 90 degrees: the position turns with it.
void TurnPosition(qint64& x, qint64& y)
{
    const qint64 oldX = x;
    // With LabelHeight 400, the point (50, 100) becomes (300, 60): the old y, measured from the
    // far edge, becomes x, and the old x plus 10 becomes y.
    x = LabelHeight - y;
    y = oldX + 10;
}

struct BarcodeCode {
    QString code;
    QString flag;
};

// The Zebra EPL barcode code and human-readable flag for a symbology letter.
BarcodeCode EplBarcodeCode(QChar letter)
{
    // Only "D" and "d" differ by case, giving flag "B" or "N". Any other letter is sent as its own
    // code with an empty flag.
    if (letter == QLatin1Char('F'))
        return {QStringLiteral("E30"), QStringLiteral("B")};
    if (letter == QLatin1Char('G'))
        return {QStringLiteral("E80"), QStringLiteral("B")};
    if (letter == QLatin1Char('D'))
        return {QStringLiteral("2"), QStringLiteral("B")};
    if (letter == QLatin1Char('d'))
        return {QStringLiteral("2"), QStringLiteral("N")};
    return {QString(letter), QString()};
}

// The same for the Intermec ESIM printers, which know more symbologies.
BarcodeCode EsimBarcodeCode(QChar letter)
{
    // Each upper-case letter gives flag "B" and its lower-case form gives flag "N", with the same
    // code; so "A" gives "3","B" and "a" gives "3","N".
    static const std::array<std::pair<char, const char*>, 10> codes{{{'F', "E30"},
                                                                     {'G', "E80"},
                                                                     {'D', "2"},
                                                                     {'E', "1"},
                                                                     {'A', "3"},
                                                                     {'L', "2C"},
                                                                     {'O', "9"},
                                                                     {'B', "UA0"},
                                                                     {'I', "K"},
                                                                     {'Q', "1E"}}};
    for (const auto& [upper, code] : codes) {
        if (letter == QLatin1Char(upper))
            return {QLatin1String(code), QStringLiteral("B")};
        if (letter == QChar(upper).toLower())
            return {QLatin1String(code), QStringLiteral("N")};
    }
    return {QString(letter), QString()};
}

// In Barcode, factorNum scales both bar widths: "D" with 65 turns narrow 3 and wide 6 into 2 and
// 4. command has its orientation letter at index 3, which BarcodeV rewrites, and ending is
// appended after the flag.
struct ZebraBarcodeEntry {
    char letter;
    qint64 factorNum; // factor = factorNum / 100
    const char* command;
    const char* ending;
};

// The Zebra barcode table; commands are written for the upright barcode ("N").
constexpr std::array<ZebraBarcodeEntry, 14> ZebraBarcodes{{
    {'A', 70, "^B3N,,", ""},
    {'B', 100, "^BUN,", ""},
    {'C', 100, "^B9N,", ""},
    {'D', 65, "^B2N,", ""},
    {'E', 60, "^BCN,", ""},
    {'F', 100, "^BEN,", ""},
    {'G', 100, "^B8N,", ""},
    {'I', 100, "^BKN,,", ""},
    {'J', 100, "^BJN,", ""},
    {'K', 100, "^BPN,,", ""},
    {'L', 80, "^BIN,", ""},
    {'O', 100, "^BAN,", ""},
    {'Q', 80, "^BCN,", ",N,N"},
    {'S', 100, "^BCN,", ",N,Y"},
}};

const ZebraBarcodeEntry* ZebraBarcodeFor(QChar letter)
{
    // The lookup ignores case, so "d" finds the "D" entry. A letter that is not in the table gives
    // nullptr, and the caller then writes no "^BY" or barcode command, only the position and the
    // field.
    const QChar upper = letter.toUpper();
    for (const ZebraBarcodeEntry& entry : ZebraBarcodes) {
        if (upper == QLatin1Char(entry.letter))
            return &entry;
    }
    return nullptr;
}

QString ZebraBarcodeData(QString data)
{
    // The replacements run in this order: "AC&G" gives "A>;&G", then "A>;>G", then "A>;>8".
    data.replace(QLatin1Char('C'), QStringLiteral(">;"));
    data.replace(QLatin1Char('&'), QLatin1Char('>'));
    data.replace(QLatin1Char('G'), QLatin1Char('8'));
    return data;
}

// A Datamax bar width above 9 is sent as one letter: 10 is "A".
QString DatamaxBarWidth(const QString& width)
{
    // A non-number, or a value up to 9, is sent unchanged. Otherwise the value plus 55 is used as
    // a character code, so 10 gives "A" and 35 gives "Z".
    const std::optional<qint64> value = WholeNumber(width);
    if (!value || *value <= 9)
        return width;
    // The character code is 16 bits wide.
    return QString(QChar(char16_t((*value + 55) & 0xFFFF)));
}

QString DatamaxBarcodeRecord(const QString& rotation, QChar letter, const QString& wide,
                             const QString& narrow, int height, qint64 y, qint64 x, const QString& data)
{
    // The fields run in this order: rotation, symbology letter, wide, narrow, height padded to 3,
    // then y before x, each padded to 4, then the data and CR.
    return rotation + letter + wide + narrow + Pad(height, 3) + Pad(y, 4) + Pad(x, 4) + data + CR;
}

// The bitmap file's bytes, or an error that says what is wrong with it.
QByteArray ReadGraphicFile(const QString& path)
{
    QFile file(path);
    // Both an open failure and a read failure throw LabelGraphicError carrying the path and Qt's
    // error text.
    if (!file.open(QIODevice::ReadOnly))
        throw LabelGraphicError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw LabelGraphicError(
            QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()).toStdString());
    return bytes;
}

qint64 LittleEndian(const QByteArray& bytes, int offset, int size)
{
    quint32 value = 0;
    // Bytes are taken from the highest offset down, so the byte at offset ends least significant.
    // A four-byte field is read as signed, so a negative height stays negative and is rejected.
    for (int k = size - 1; k >= 0; --k)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + k));
    return size == 4 ? qint64(qint32(value)) : qint64(value);
}

constexpr int BitmapPixelOffset = 62;

// The Zebra download of a one-bit-per-pixel bitmap: rows top down, as hexadecimal, black as 1.
QString ZebraGraphicDownload(const QByteArray& bmp, const QString& path, const QString& shortName)
{
    const auto notBitmap = [&path](const char* why) {
        return LabelGraphicError(QStringLiteral("\"%1\" is not a one-bit-per-pixel bitmap: %2")
                                     .arg(path, QLatin1String(why))
                                     .toStdString());
    };
    if (bmp.size() < BitmapPixelOffset || !bmp.startsWith("BM"))
        throw notBitmap("no bitmap header");
    const qint64 width = LittleEndian(bmp, 18, 4);
    const qint64 height = LittleEndian(bmp, 22, 4);
    if (width <= 0 || height <= 0)
        throw notBitmap("its size is not that of a picture stored bottom-up");
    if (LittleEndian(bmp, 28, 2) != 1 || LittleEndian(bmp, 30, 4) != 0)
        throw notBitmap("its pixels are not one uncompressed bit each");
    // Each file row is padded to a multiple of four bytes. For width 100 the stride is 16, while
    // rowBytes, the bytes that hold pixels, is 13; the last of those keeps only its top 4 bits
    // through lastMask 0xF0.
    const qint64 stride = (width + 31) / 32 * 4;
    if (BitmapPixelOffset + height * stride > bmp.size())
        throw notBitmap("its pixel rows run past the end of the file");

    const qint64 rowBytes = 4 * (width / 32) + (width % 32 + 7) / 8;
    const int lastPixels = int(width % 8);
    const auto lastMask = static_cast<unsigned char>(lastPixels == 0 ? 0xFF : 0xFF << (8 - lastPixels));

    // The header gives the total byte count padded to 4 digits and the bytes per row padded to 3;
    // a longer number is written in full.
    QString text = QStringLiteral("~DG") + shortName + QStringLiteral(".GRF,") + Pad(height * rowBytes, 4) +
                   QLatin1Char(',') + Pad(rowBytes, 3) + QLatin1Char(',');
    QByteArray hex;
    hex.reserve(height * rowBytes * 2);
    static const char digits[] = "0123456789ABCDEF";
    // File rows are read from the last to the first, so the picture goes out top down. Each byte
    // is inverted so a 0 bit in the file is sent as 1, and the padding bits of each row's last
    // byte are cleared.
    for (qint64 row = height - 1; row >= 0; --row) {
        const qint64 start = BitmapPixelOffset + row * stride;
        for (qint64 k = 0; k < rowBytes; ++k) {
            auto byte = static_cast<unsigned char>(~static_cast<unsigned char>(bmp.at(start + k)));
            if (k == rowBytes - 1)
                byte &= lastMask;
            hex.append(digits[byte >> 4]);
            hex.append(digits[byte & 0x0F]);
        }
    }
    return text + QString::fromLatin1(hex);
}

} // namespace

void ResetLabelPrinterValues()
{
    // The installed text measure and the members of every LabelCommandSet are left as they are.
    LabelPrinterType.clear();
    LabelHeight = 0;
    LabelRotated = false;
    BoldText = false;
    GraphicFolder.clear();
}

void InstallLabelTextMeasure(LabelTextMeasure measure)
{
    TextMeasure() = std::move(measure);
}

QString PadLeftWith(const QString& text, QChar c, int width)
{
    // Text already at or over width is returned whole, never cut.
    return text.size() >= width ? text : QString(width - text.size(), c) + text;
}

QString StripBlanks(const QString& text)
{
    QString stripped = text;
    stripped.remove(QLatin1Char(' '));
    return stripped;
}

int ConvertToZebraSize(int TharoSize)
{
    // Sizes 1 to 15 are mapped; any other size gives 0, which the callers then send as the "^A0"
    // height.
    switch (TharoSize) {
    case 1:
        return 17;
    case 2:
        return 22;
    case 3:
        return 28;
    case 4:
        return 36;
    case 5:
        return 48;
    case 6:
        return 55;
    case 7:
        return 73;
    case 8:
        return 90;
    case 9:
        return 110;
    case 10:
        return 140;
    case 11:
        return 120;
    case 12:
        return 130;
    case 13:
        return 140;
    case 14:
        return 150;
    case 15:
        return 160;
    default:
        return 0;
    }
}

qint64 RoundRatio(qint64 numerator, qint64 denominator)
{
    // The remainder is moved into [0, denominator), which assumes a positive denominator, so the
    // quotient becomes the floor. A half then rounds to the even neighbour: 5/2 gives 2, 7/2 gives
    // 4 and -5/2 gives -2.
    qint64 quotient = numerator / denominator;
    qint64 remainder = numerator % denominator;
    if (remainder < 0) {
        remainder += denominator;
        --quotient;
    }
    if (2 * remainder > denominator || (2 * remainder == denominator && (quotient & 1) != 0))
        ++quotient;
    return quotient;
}

void LabelCommandSet::ResetForOpen()
{
    // The font goes back to "9". FieldCount restarts at 0, and ZebraFieldData raises it before
    // each field in format mode.
    CurrentFont = QStringLiteral("9");
    FieldCount = 0;
}

QString LabelCommandSet::ZebraFieldData(const QString& data, bool barcode)
{
    // Outside format mode every field is sent. In format mode each field is counted, even a
    // dropped one, so RegField's "^FN" number follows the fields asked for. Barcode data that is
    // empty or made only of "0", and text made only of blanks, are left out.
    if (!LabelFormatMode)
        return QStringLiteral("^FD") + data + QStringLiteral("^FS");
    ++FieldCount;
    const bool hasData =
        barcode ? std::any_of(data.begin(), data.end(), [](QChar c) { return c != QLatin1Char('0'); })
                : !StripBlanks(data).isEmpty();
    return hasData ? QStringLiteral("^FD") + data + QStringLiteral("^FS") : QString();
}

QByteArray LabelCommandSet::Feed()
{
    // Each method returns bytes only for the printer types it has a branch for, and empty bytes
    // otherwise. The first branch throughout wraps its records in STX or SOH and ends them with
    // CR.
    if (PrinterIs("Datamax"))
        return ToWindows1252(STX + QLatin1Char('F') + CR);
    if (PrinterIs("Zebra"))
        return "~PH";
    if (PrinterIs("Zebra EPL") || PrinterIs("Intermec ESIM"))
        return "N\nP1\n";
    if (PrinterIs("Intermec"))
        return "FF\r";
    return {};
}

QByteArray LabelCommandSet::Heat(const QString& HeatSetting)
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(QLatin1Char('H') + HeatSetting + CR);
    // A setting that is not a whole number counts as 10. The "^MD" branch scales it by 3/2, so 10
    // gives 15 and 5 gives 8 (7.5 rounded to even); the "D" branch caps it at 15.
    const qint64 number = WholeNumberOr(HeatSetting, 10);
    if (PrinterIs("Zebra"))
        return ToWindows1252(QStringLiteral("^MD") + Num(Scaled(number, 3, 2)));
    if (PrinterIs("Zebra EPL") || PrinterIs("Intermec ESIM"))
        return ToWindows1252(QLatin1Char('D') + Num(std::min<qint64>(number, 15)) + LF);
    return {};
}

QByteArray LabelCommandSet::Speed(const QString& SpeedSetting)
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(QLatin1Char('P') + SpeedSetting + CR);
    if (PrinterIs("Zebra EPL") || PrinterIs("Intermec ESIM")) {
        // The ranges compare the setting's bytes, as the printer receives them.
        const QByteArray setting = ToWindows1252(SpeedSetting);
        // The comparison is by bytes in order, so "B" gives S1 and "E" gives S2. "C5" sorts
        // between "C" and "D" and gets nothing, an empty setting sorts before "A", and lower-case
        // letters sort after "H" and give S3.
        if (setting >= "A" && setting <= "C")
            return "S1\n";
        if (setting >= "D" && setting <= "G")
            return "S2\n";
        if (setting >= "H")
            return "S3\n";
    }
    return {};
}

QByteArray LabelCommandSet::Slew(const QString& SlewSetting)
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(QLatin1Char('S') + SlewSetting + CR);
    return {};
}

// Print and PrintLabel differ only in the Datamax command letter.
QByteArray LabelCommandSet::EndLabel(QChar datamaxLetter)
{
    // Format mode ends for every printer type, before the end command is chosen.
    LabelFormatMode = false;
    if (PrinterIs("Datamax"))
        return ToWindows1252(STX + datamaxLetter + CR);
    if (PrinterIs("Zebra"))
        return "^XZ";
    if (PrinterIs("Zebra EPL") || PrinterIs("Intermec ESIM"))
        return "P1\n";
    if (PrinterIs("Intermec"))
        return "PF\r";
    return {};
}

QByteArray LabelCommandSet::Print()
{
    return EndLabel(QLatin1Char('E'));
}

QByteArray LabelCommandSet::PrintLabel()
{
    return EndLabel(QLatin1Char('G'));
}

QByteArray LabelCommandSet::FormatMode()
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(STX + QLatin1Char('L') + CR);
    if (PrinterIs("Zebra")) {
        // Format mode starts and the field count restarts. The format is stored under
        // R:STOREFMT.ZPL, the name that RecallStoredLabel recalls, and StoreLabel's "^XZ" closes
        // it.
        LabelFormatMode = true;
        FieldCount = 0;
        return "~EF^XA^DFR:STOREFMT.ZPL^FS";
    }
    if (PrinterIs("Zebra EPL"))
        return "N\n";
    if (PrinterIs("Intermec ESIM"))
        return "N\nZB\nR0,0\n";
    return {};
}

QByteArray LabelCommandSet::StoreLabel()
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(STX + QLatin1Char('X') + CR);
    if (PrinterIs("Zebra")) {
        LabelFormatMode = false;
        return "^XZ";
    }
    return {};
}

QByteArray LabelCommandSet::RecallStoredLabel(bool Blank)
{
    // With Blank, only "^XA" is sent, which opens a label without recalling the stored format.
    if (PrinterIs("Zebra"))
        return Blank ? QByteArray("^XA") : QByteArray("^XA^XFR:STOREFMT.ZPL^FS");
    return {};
}

QByteArray LabelCommandSet::Test()
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(STX + QLatin1Char('T') + CR);
    if (PrinterIs("Zebra"))
        return "~WC";
    if (PrinterIs("Zebra EPL") || PrinterIs("Intermec ESIM"))
        return "U\n";
    return {};
}

QByteArray LabelCommandSet::Reset()
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(SOH + QLatin1Char('#') + CR);
    return {};
}

QByteArray LabelCommandSet::Offset(int Offset)
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(STX + QLatin1Char('O') + Pad(Offset, 4) + CR);
    return {};
}

QByteArray LabelCommandSet::BackFeed(int Distance)
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(STX + QLatin1Char('f') + Pad(Distance, 3) + CR);
    return {};
}

QByteArray LabelCommandSet::ColumnOffset(int Distance)
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(STX + QLatin1Char('C') + Pad(Distance, 4) + CR);
    // Only the column is written, followed by a comma, with no row value.
    if (PrinterIs("Zebra"))
        return ToWindows1252(QStringLiteral("^LH") + Pad(Distance, 4) + QLatin1Char(','));
    return {};
}

QByteArray LabelCommandSet::RowOffset(int Distance)
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(STX + QLatin1Char('R') + Pad(Distance, 4) + CR);
    if (PrinterIs("Zebra"))
        return ToWindows1252(QStringLiteral("^LT-") + Num(Distance));
    return {};
}

QByteArray LabelCommandSet::Quantity(int Quantity)
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(QLatin1Char('Q') + Pad(Quantity, 4) + CR);
    if (PrinterIs("Zebra"))
        return ToWindows1252(QStringLiteral("^PQ") + Num(Quantity));
    return {};
}

QByteArray LabelCommandSet::PresentDistance(int Distance, const QString& Mode)
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(STX + QStringLiteral("Kf") + Pad(Distance, 4) + CR);
    // In this branch Distance is not used; only Mode follows "^MM".
    if (PrinterIs("Zebra"))
        return ToWindows1252(QStringLiteral("^MM") + Mode);
    return {};
}

QByteArray LabelCommandSet::ClearMemory(const QString& ModuleNo)
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(STX + QLatin1Char('q') + ModuleNo + CR);
    if (PrinterIs("Zebra"))
        return "^EG";
    return {};
}

QByteArray LabelCommandSet::ClearModule(const QString& ModuleNo)
{
    return ClearMemory(ModuleNo);
}

QByteArray LabelCommandSet::DisableSOH()
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(SOH + QLatin1Char('D') + CR);
    return {};
}

QByteArray LabelCommandSet::EnableSOH()
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(SOH + QLatin1Char('E') + CR);
    return {};
}

QByteArray LabelCommandSet::SetDotSize(int Size)
{
    // The size is written twice, so 2 gives "D22" followed by CR.
    if (PrinterIs("Datamax"))
        return ToWindows1252(QLatin1Char('D') + Num(Size) + Num(Size) + CR);
    return {};
}

QByteArray LabelCommandSet::RegFill(int FieldNo, const QString& Data)
{
    // The first branch pads the field number to 2 digits; the "^FN" branch writes it in full
    // before "^FD".
    if (PrinterIs("Datamax"))
        return ToWindows1252(STX + QLatin1Char('U') + Pad(FieldNo, 2) + Data + CR);
    if (PrinterIs("Zebra"))
        return ToWindows1252(QStringLiteral("^FN") + Num(FieldNo) + QStringLiteral("^FD") + Data +
                             QStringLiteral("^FS"));
    return {};
}

QByteArray LabelCommandSet::RegField()
{
    if (PrinterIs("Datamax"))
        return "U\r";
    // FieldCount is used as it stands, so the number is that of the field most recently passed
    // through ZebraFieldData in format mode.
    if (PrinterIs("Zebra"))
        return ToWindows1252(QStringLiteral("^FN") + Num(FieldCount) + QStringLiteral("^FS"));
    return {};
}

QByteArray LabelCommandSet::MonitorMode()
{
    // This and the three commands after it are sent whatever the printer type is.
    return ToWindows1252(STX + QLatin1Char('P') + CR);
}

QByteArray LabelCommandSet::EdgeSensor()
{
    return ToWindows1252(STX + QLatin1Char('e') + CR);
}

QByteArray LabelCommandSet::ReflectiveSensor()
{
    return ToWindows1252(STX + QLatin1Char('r') + CR);
}

QByteArray LabelCommandSet::ClearFlash()
{
    return ToWindows1252(STX + QLatin1Char('u') + CR);
}

QByteArray LabelCommandSet::Status()
{
    // Unlike the other SOH commands, this one has no CR after it.
    return ToWindows1252(SOH + QLatin1Char('A'));
}

void LabelCommandSet::SetFont(int Font)
{
    CurrentFont = Num(Font);
}

QByteArray LabelCommandSet::Text(int Size, int Ypos, int Xpos, const QString& Text)
{
    const qint64 h = LabelHeight;
    // The record is "1", the current font, "11", the size in 3 digits, then y and x in 4 digits
    // each, then the text; the bold record goes first as a record of its own.
    if (PrinterIs("Datamax"))
        return ToWindows1252(DatamaxBoldLine() + QLatin1Char('1') + CurrentFont + QStringLiteral("11") +
                             Size3(Size) + Pad(Ypos, 4) + Pad(Xpos, 4) + Text + CR);
    // Both positions are doubled, and y is measured from the far edge: with LabelHeight 200, Xpos
    // 30 and Ypos 50 give "^FT0060,0300".
    if (PrinterIs("Zebra"))
        return ToWindows1252(QStringLiteral("^FWN^A0N,") + Num(ConvertToZebraSize(Size)) +
                             QStringLiteral("^FT") + Pad(2 * qint64(Xpos), 4) + QLatin1Char(',') +
                             Pad(2 * h - 2 * qint64(Ypos), 4) + ZebraFieldData(Text, false));
    if (PrinterIs("Intermec"))
        return ToWindows1252(QStringLiteral("PP ") + Num(Xpos) + QLatin1Char(',') + Num(Ypos) + CR +
                             QStringLiteral("FT \"Swiss 721 BT\",") + Num(Size) + CR +
                             QStringLiteral("PT \"") + Text + QLatin1Char('"') + CR);
    return {};
}

QString LabelCommandSet::DatamaxVerticalText(const QString& rotation, int Size, int Ypos, int Xpos,
                                             const QString& Text) const
{
    // This is the same record as Text's, but led by the rotation digit instead of "1", and with no
    // bold record.
    return rotation + CurrentFont + QStringLiteral("11") + Size3(Size) + Pad(Ypos, 4) + Pad(Xpos, 4) + Text +
           CR;
}

QByteArray LabelCommandSet::TextV1(int Size, int Ypos, int Xpos, const QString& Text)
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(DatamaxVerticalText(QStringLiteral("2"), Size, Ypos, Xpos, Text));
    if (PrinterIs("Zebra"))
        return ToWindows1252(QStringLiteral("^A0R,") + Num(ConvertToZebraSize(Size)) + QStringLiteral("^FT") +
                             Pad(2 * qint64(Xpos), 4) + QLatin1Char(',') +
                             Pad(2 * qint64(LabelHeight) - 2 * qint64(Ypos), 4) +
                             ZebraFieldData(Text, false));
    return {};
}

QByteArray LabelCommandSet::TextV2(int Size, int Ypos, int Xpos, const QString& Text)
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(DatamaxVerticalText(QStringLiteral("4"), Size, Ypos, Xpos, Text));
    if (PrinterIs("Zebra"))
        return ToWindows1252(QStringLiteral("^A0B,") + Num(ConvertToZebraSize(Size)) + QStringLiteral("^FT") +
                             Pad(2 * qint64(Xpos), 4) + QLatin1Char(',') +
                             Pad(2 * qint64(LabelHeight) - 2 * qint64(Ypos), 4) +
                             ZebraFieldData(Text, false));
    return {};
}

QByteArray LabelCommandSet::TextCentered(int Size, int Ypos, int Width, const QString& Text)
{
    if (PrinterIs("Datamax")) {
        // A measure must be installed. The measured width is cut to 78% for size 1 and to 63% for
        // size 0, and grown by 10% when the text is bold.
        if (!TextMeasure())
            throw std::logic_error("No text measure is installed for centred label texts");
        const qint64 measured = TextMeasure()(Text);
        // The printer's fonts run narrower than the screen's at the small sizes.
        qint64 w = Size == 1 ? Scaled(measured, 78, 100) : Size == 0 ? Scaled(measured, 63, 100) : measured;
        if (BoldText)
            w = Scaled(w, 11, 10);
        // Width is scaled by 50/13, the text width is taken off, and the rest is halved: Width 26
        // and a text 40 wide give (100 - 40) / 2 = 30, sent as "0030". A negative column is sent
        // as "0000".
        const qint64 column = RoundRatio(RoundRatio(qint64(Width) * 50, 13) - w, 2);
        return ToWindows1252(DatamaxBoldLine() + QLatin1Char('1') + CurrentFont + QStringLiteral("11") +
                             Size3(Size) + Pad(Ypos, 4) +
                             (column < 0 ? QStringLiteral("0000") : Pad(column, 4)) + Text + CR);
    }
    if (PrinterIs("Zebra")) {
        // The width is estimated as Size times the encoded character count, so Width 300, size 4
        // and 10 characters give column 130.
        const qint64 characters = ToWindows1252(Text).size();
        const qint64 column = RoundRatio(qint64(Width) - qint64(Size) * characters, 2);
        return ToWindows1252(QStringLiteral("^FWN^A0N,") + Num(ConvertToZebraSize(Size)) +
                             QStringLiteral("^FT") + Pad(column, 4) + QLatin1Char(',') +
                             Pad(2 * qint64(LabelHeight) - 2 * qint64(Ypos), 4) +
                             ZebraFieldData(Text, false));
    }
    return {};
}

QByteArray LabelCommandSet::TextRot(int Rotation, int Size, int Ypos, int Xpos, const QString& Text)
{
    QString datamaxRotation;
    QString eplRotation;
    const auto pick = [&](const char* r, const char* e) {
        datamaxRotation = QLatin1String(r);
        eplRotation = QLatin1String(e);
    };
    qint64 x = Xpos;
    qint64 y = Ypos;
    const qint64 h = LabelHeight;
    // Each angle picks one rotation code for the record branches and one for the "A"-command
    // branches. A turned label shifts both codes by 90 degrees and turns the position. An angle
    // other than 0, 90, 180 or 270 leaves both codes empty.
    if (!LabelRotated) {
        switch (Rotation) {
        case 0:
            pick("1", "0");
            break;
        case 90:
            pick("4", "3");
            break;
        case 180:
            pick("3", "2");
            break;
        case 270:
            pick("2", "1");
            break;
        default:
            break;
        }
    } else {
        switch (Rotation) {
        case 0:
            pick("4", "3");
            break;
        case 90:
            pick("1", "0");
            break;
        case 180:
            pick("2", "12");
            break;
        case 270:
            pick("3", "2");
            break;
        default:
            break;
        }
        TurnPosition(x, y);
    }

    // y is measured from the far edge and scaled by 2.13: LabelHeight 200 and y 50 give round(146
    // × 2.13) = 311.
    if (PrinterIs("Zebra EPL"))
        return ToWindows1252(QLatin1Char('A') + Num(x) + QLatin1Char(',') + Num(Scaled(h - y - 4, 213, 100)) +
                             QStringLiteral(",0,") + Num(Size) + QStringLiteral(",1,1,") + eplRotation +
                             QStringLiteral(",\"") + Text + QLatin1Char('"') + LF);
    if (PrinterIs("Intermec ESIM")) {
        // Each code shifts the point by amounts that grow with Size; x is then held at 0 or more
        // before it is doubled.
        if (eplRotation == QLatin1String("0")) {
            y += 6 * qint64(Size);
        } else if (eplRotation == QLatin1String("3")) {
            x -= 5 * qint64(Size);
            y += 10;
        } else if (eplRotation == QLatin1String("1")) {
            x += 4 * qint64(Size);
            y += 10;
        } else if (eplRotation == QLatin1String("2")) {
            y -= 4 * qint64(Size);
        }
        static const std::array<std::pair<int, int>, 10> fonts{
            {{2, 1}, {3, 1}, {4, 1}, {2, 2}, {3, 2}, {2, 3}, {2, 4}, {3, 4}, {3, 5}, {3, 6}}};
        // Sizes 1 to 10 map to a font and a multiplier used in both directions; any other size is
        // sent as the font with multiplier 1.
        const auto [font, multiplier] =
            Size >= 1 && Size <= 10 ? fonts[Size - 1] : std::pair<int, int>{Size, 1};
        x = std::max<qint64>(x, 0);
        return ToWindows1252(QLatin1Char('A') + Num(2 * x) + QLatin1Char(',') +
                             Num(Scaled(h - y - 4, 2045, 1000)) + QLatin1Char(',') + eplRotation +
                             QLatin1Char(',') + Num(font) + QLatin1Char(',') + Num(multiplier) +
                             QLatin1Char(',') + Num(multiplier) + QStringLiteral(",N,\"") + Text +
                             QLatin1Char('"') + LF);
    }
    if (PrinterIs("Datamax"))
        return ToWindows1252(DatamaxBoldLine() + datamaxRotation + QStringLiteral("911") + Size3(Size) +
                             Pad(y, 4) + Pad(x, 4) + Text + CR);
    if (PrinterIs("Zebra")) {
        QString font;
        // Without a rotation code no font command is written, so only "^AD", the position and the
        // field go out.
        if (datamaxRotation == QLatin1String("1"))
            font = QStringLiteral("^A0N,");
        else if (datamaxRotation == QLatin1String("4"))
            font = QStringLiteral("^A0B,");
        else if (datamaxRotation == QLatin1String("3"))
            font = QStringLiteral("^A0I,");
        else if (datamaxRotation == QLatin1String("2"))
            font = QStringLiteral("^A0R,");
        if (!font.isEmpty())
            font += Num(ConvertToZebraSize(Size));
        return ToWindows1252(QStringLiteral("^AD^FT") + Pad(2 * x, 4) + QLatin1Char(',') +
                             Pad(Scaled(h - y - 4, 213, 100), 4) + font + ZebraFieldData(Text, false));
    }
    if (PrinterIs("Intermec")) {
        static const std::array<int, 10> sizes{5, 8, 10, 12, 17, 20, 30, 35, 40, 50};
        // Sizes 1 to 10 are looked up in the table, and others are sent as they are. The direction
        // line is written only for the four right angles, and a negative y is sent as 0.
        const int size = Size >= 1 && Size <= 10 ? sizes[Size - 1] : Size;
        QString direction;
        switch (Rotation) {
        case 0:
            direction = QStringLiteral("DIR 1") + CR;
            break;
        case 90:
            direction = QStringLiteral("DIR 2") + CR;
            break;
        case 180:
            direction = QStringLiteral("DIR 3") + CR;
            break;
        case 270:
            direction = QStringLiteral("DIR 4") + CR;
            break;
        default:
            break;
        }
        return ToWindows1252(QStringLiteral("PP ") + Num(Scaled(x, 195, 100)) + QLatin1Char(',') +
                             Num(y < 0 ? 0 : 2 * y) + CR + QStringLiteral("FT \"Swiss 721 BT\",") +
                             Num(size) + CR + QStringLiteral("ALIGN 1") + CR + direction +
                             QStringLiteral("PT \"") + Text + QLatin1Char('"') + CR);
    }
    return {};
}

QByteArray LabelCommandSet::Box(int Xpos, int Ypos, int Width, int Height, int Thickness)
{
    // The first branch pads width, height and the thickness, written twice, to 3 digits each. The
    // "^GB" branch doubles only the y distance and leaves x and the sizes as given.
    if (PrinterIs("Datamax"))
        return ToWindows1252(QStringLiteral("1X11000") + Pad(Ypos, 4) + Pad(Xpos, 4) + QLatin1Char('B') +
                             Pad(Width, 3) + Pad(Height, 3) + Pad(Thickness, 3) + Pad(Thickness, 3) + CR);
    if (PrinterIs("Zebra"))
        return ToWindows1252(QStringLiteral("^FT") + Pad(Xpos, 4) + QLatin1Char(',') +
                             Num(2 * qint64(LabelHeight) - 2 * qint64(Ypos)) + QStringLiteral("^GB") +
                             Num(Width) + QLatin1Char(',') + Num(Height) + QLatin1Char(',') + Num(Thickness));
    return {};
}

QByteArray LabelCommandSet::Graphic(int Ypos, int XPos, const QString& Name)
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(QStringLiteral("1Y11000") + Pad(Ypos, 4) + Pad(XPos, 4) + Name + CR);
    // x is scaled by 1.99 and the distance from the far edge by 2.1, and the graphic is recalled
    // by name with magnification 1; GraphicX2 uses magnification 2 with its own factors.
    if (PrinterIs("Zebra"))
        return ToWindows1252(QStringLiteral("^FT") + Num(Scaled(XPos, 199, 100)) + QLatin1Char(',') +
                             Num(Scaled(qint64(LabelHeight) - Ypos, 21, 10)) + QStringLiteral("^XGR:") +
                             Name + QStringLiteral(".GRF,1,1,^FS"));
    return {};
}

QByteArray LabelCommandSet::GraphicX2(int Ypos, int XPos, const QString& Name)
{
    if (PrinterIs("Datamax"))
        return ToWindows1252(QStringLiteral("1Y22000") + Pad(Ypos, 4) + Pad(XPos, 4) + Name + CR);
    if (PrinterIs("Zebra"))
        return ToWindows1252(QStringLiteral("^FT") + Num(Scaled(XPos, 195, 100)) + QLatin1Char(',') +
                             Num(Scaled(qint64(LabelHeight) - Ypos, 212, 100)) + QStringLiteral("^XGR:") +
                             Name + QStringLiteral(".GRF,2,2,^FS"));
    return {};
}

QByteArray LabelCommandSet::LoadGraphic(const QString& Format, const QString& FileName,
                                        const QString& ShortFileName)
{
    if (PrinterIs("Datamax")) {
        // DisableSOH's record is followed by another SOH "D" record. Format "B" then sends the
        // .bmp under ShortFileName, and "P" sends the .pcx under FileName. Any other format sends
        // no picture, only these records and the final CR.
        QByteArray bytes = DisableSOH() + ToWindows1252(SOH + QLatin1Char('D') + CR);
        if (Format == QLatin1String("B")) {
            const QByteArray file = ReadGraphicFile(GraphicFolder + FileName + QStringLiteral(".bmp"));
            bytes += ToWindows1252(STX + QStringLiteral("ICB") + ShortFileName + CR) + file;
        } else if (Format == QLatin1String("P")) {
            const QByteArray file = ReadGraphicFile(GraphicFolder + FileName + QStringLiteral(".pcx"));
            bytes += ToWindows1252(STX + QStringLiteral("ICP") + FileName + CR) + file;
        }
        return bytes + ToWindows1252(CR);
    }
    if (PrinterIs("Zebra")) {
        const QString path = GraphicFolder + FileName + QStringLiteral(".bmp");
        // Only a .bmp file is taken here. ZebraGraphicDownload converts it, and its checks throw
        // LabelGraphicError with the path and the reason.
        return ToWindows1252(ZebraGraphicDownload(ReadGraphicFile(path), path, ShortFileName));
    }
    return {};
}

QByteArray LabelCommandSet::Barcode(QChar BarcodeSymbology, const QString& WideBar, const QString& NarrowBar,
                                    int Height, int Ypos, int Xpos, const QString& Data)
{
    qint64 x = Xpos;
    qint64 y = Ypos;
    const qint64 h = LabelHeight;
    QString rotation = QStringLiteral("1");
    // On a turned label the record branch uses rotation "4", and every branch gets the turned
    // position. Bar widths that are not whole numbers default to narrow 3 and wide 6. The height
    // is doubled everywhere except the record branch, which sends Height as given.
    if (LabelRotated) {
        rotation = QStringLiteral("4");
        TurnPosition(x, y);
    }
    const qint64 narrow = WholeNumberOr(NarrowBar, 3);
    const qint64 wide = WholeNumberOr(WideBar, 6);
    const qint64 barHeight = 2 * qint64(Height);

    if (PrinterIs("Zebra EPL")) {
        const BarcodeCode epl = EplBarcodeCode(BarcodeSymbology);
        // The bar widths are scaled by 3/2, so narrow 3 and wide 6 become 4 (4.5 rounded to even)
        // and 9.
        return ToWindows1252(QLatin1Char('B') + Num(x) + QLatin1Char(',') +
                             Num(Scaled(h + 13 - y, 213, 100)) + QStringLiteral(",0,") + epl.code +
                             QLatin1Char(',') + Num(Scaled(narrow, 3, 2)) + QLatin1Char(',') +
                             Num(Scaled(wide, 3, 2)) + QLatin1Char(',') + Num(barHeight) + QLatin1Char(',') +
                             epl.flag + QStringLiteral(",\"") + Data + QLatin1Char('"') + LF);
    }
    if (PrinterIs("Intermec ESIM")) {
        const BarcodeCode esim = EsimBarcodeCode(BarcodeSymbology);
        QString data = Data;
        // This branch drops every "G", "&" and "C" from the data, where the "^FT" branch rewrites
        // them through ZebraBarcodeData instead.
        data.remove(QLatin1Char('G'));
        data.remove(QLatin1Char('&'));
        data.remove(QLatin1Char('C'));
        return ToWindows1252(QLatin1Char('B') + Num(2 * x) + QLatin1Char(',') + Num(2 * (h - y - 55)) +
                             QStringLiteral(",0,") + esim.code + QLatin1Char(',') +
                             Num(Scaled(narrow, 3, 2)) + QLatin1Char(',') + Num(Scaled(wide, 3, 2)) +
                             QLatin1Char(',') + Num(barHeight) + QLatin1Char(',') + esim.flag +
                             QStringLiteral(",\"") + data + QLatin1Char('"') + LF);
    }
    if (PrinterIs("Datamax"))
        return ToWindows1252(DatamaxBarcodeRecord(rotation, BarcodeSymbology, DatamaxBarWidth(WideBar),
                                                  DatamaxBarWidth(NarrowBar), Height, y, x, Data));
    if (PrinterIs("Zebra")) {
        // y goes through two scalings: with LabelHeight 200 and Ypos 54, (54 - 7) × 100 / 94 gives
        // 50, and round((200 - 50 + 13) × 2.13) gives 347.
        QString text = QStringLiteral("^FT") + Pad(2 * x, 4) + QLatin1Char(',') +
                       Pad(Scaled(h - RoundRatio((y - 7) * 100, 94) + 13, 213, 100), 4);
        // An upper-case symbology letter gives the flag "Y", and a lower-case one gives "N".
        const QString flag = BarcodeSymbology.isUpper() ? QStringLiteral("Y") : QStringLiteral("N");
        if (const ZebraBarcodeEntry* entry = ZebraBarcodeFor(BarcodeSymbology))
            text += QStringLiteral("^BY") + Num(Scaled(narrow, entry->factorNum, 100)) + QLatin1Char(',') +
                    Num(Scaled(wide, entry->factorNum, 100)) + QLatin1String(entry->command) +
                    Num(barHeight) + QLatin1Char(',') + flag + QLatin1String(entry->ending);
        return ToWindows1252(text + ZebraFieldData(ZebraBarcodeData(Data), true));
    }
    // This branch always sends "INT2OF5", whatever the symbology letter, and of the two bar widths
    // it uses only the wide one, halved.
    if (PrinterIs("Intermec"))
        return ToWindows1252(QStringLiteral("PP ") + Num(Scaled(x, 18, 10)) + QLatin1Char(',') + Num(2 * y) +
                             CR + QStringLiteral("DIR 1") + CR + QStringLiteral("ALIGN 1") + CR +
                             QStringLiteral("BT \"INT2OF5\"") + CR + QStringLiteral("BR 2,1") + CR +
                             QStringLiteral("BM ") + Num(RoundRatio(wide, 2)) + CR + QStringLiteral("BH ") +
                             Num(barHeight) + CR + BarFontLine + CR + QStringLiteral("PB \"") + Data +
                             QLatin1Char('"') + CR);
    return {};
}

QByteArray LabelCommandSet::BarcodeV(QChar BarcodeSymbology, const QString& WideBar, const QString& NarrowBar,
                                     int Height, int Ypos, int Xpos, const QString& Data)
{
    const qint64 x = Xpos;
    const qint64 y = Ypos;
    const qint64 h = LabelHeight;
    // The turned barcodes take their widths as they are, 3 where none is given.
    const qint64 narrow = WholeNumberOr(NarrowBar, 3);
    const qint64 wide = WholeNumberOr(WideBar, 3);
    const qint64 barHeight = 2 * qint64(Height);

    // x is doubled, 110 is taken off, and the result is held at 0 or more; rotation code 3 is
    // fixed.
    if (PrinterIs("Intermec ESIM")) {
        const BarcodeCode esim = EsimBarcodeCode(BarcodeSymbology);
        return ToWindows1252(QLatin1Char('B') + Num(std::max<qint64>(2 * x - 110, 0)) + QLatin1Char(',') +
                             Num(Scaled(h - y - 25, 213, 100)) + QStringLiteral(",3,") + esim.code +
                             QLatin1Char(',') + Num(narrow) + QLatin1Char(',') + Num(wide) +
                             QLatin1Char(',') + Num(barHeight) + QLatin1Char(',') + esim.flag +
                             QStringLiteral(",\"") + Data + QLatin1Char('"') + LF);
    }
    if (PrinterIs("Datamax"))
        return ToWindows1252(DatamaxBarcodeRecord(QStringLiteral("4"), BarcodeSymbology, WideBar, NarrowBar,
                                                  Height, y, x, Data));
    // The letter "d" selects "INT2OF5", and every other letter selects "CODE128".
    if (PrinterIs("Intermec"))
        return ToWindows1252(QStringLiteral("PP ") + Num(2 * x) + QLatin1Char(',') + Num(Scaled(y, 23, 10)) +
                             CR + QStringLiteral("DIR 4") + CR + QStringLiteral("ALIGN 1") + CR +
                             (BarcodeSymbology == QLatin1Char('d') ? QStringLiteral("BT \"INT2OF5\"")
                                                                   : QStringLiteral("BT \"CODE128\"")) +
                             CR + QStringLiteral("BR 2,1") + CR + QStringLiteral("BM ") +
                             Num(Scaled(wide, 5, 10)) + CR + QStringLiteral("BH ") + Num(barHeight) + CR +
                             BarFontLine + CR + QStringLiteral("PB \"") + Data + QLatin1Char('"') + CR);
    if (PrinterIs("Zebra")) {
        QString text = QStringLiteral("^FT") + Pad(2 * x + 5, 4) + QLatin1Char(',') +
                       Pad((h - y + 20) * 2, 4) + QStringLiteral("^BY") + Num(narrow) + QLatin1Char(',') +
                       Num(wide);
        const QString flag = BarcodeSymbology.isUpper() ? QStringLiteral("Y") : QStringLiteral("N");
        if (const ZebraBarcodeEntry* entry = ZebraBarcodeFor(BarcodeSymbology)) {
            QString command = QLatin1String(entry->command);
            // Every table command has its orientation letter at index 3, so "^B3N,," becomes
            // "^B3B,,". The table's factor is not applied here, and both "Q" and "S" end with
            // ",N,Y".
            command[3] = QLatin1Char('B');
            const bool code128Variant = entry->letter == 'Q' || entry->letter == 'S';
            text += command + Num(barHeight) + QLatin1Char(',') + flag +
                    (code128Variant ? QStringLiteral(",N,Y") : QString());
        }
        return ToWindows1252(text + ZebraFieldData(ZebraBarcodeData(Data), true));
    }
    return {};
}

QByteArray LabelCommandSet::BarcodeV2(QChar BarcodeSymbology, const QString& WideBar,
                                      const QString& NarrowBar, int Height, int Ypos, int Xpos,
                                      const QString& Data)
{
    // The record with rotation "4" is sent for any printer type, with the position as given,
    // neither turned nor rescaled.
    return ToWindows1252(DatamaxBarcodeRecord(QStringLiteral("4"), BarcodeSymbology, WideBar, NarrowBar,
                                              Height, Ypos, Xpos, Data));
}
