/*
 * Converts between the server's column values and the text of backup files, and reads those files
 * back. On writing, BackupTypeCode turns a column's type into the code kept in the file,
 * AppendMarked replaces tabs and line breaks with marks so each value stays within its field and
 * line, and numbers and dates take the locale's form; on reading, KindOfCode, ReadBackupNumber,
 * ReadBackupDate and AppendUnmarked undo this. BackupFileReader first reads the whole file once
 * through Utf8Check to decide between UTF-8 and Windows-1252, then hands out one line at a time in
 * UTF-8 with carriage returns removed.
 */
#include "data/BackupFormat.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace {

// Files are read in pieces of 1 MiB, both for the UTF-8 check and for lines.
constexpr qsizetype ReadPiece = 1 << 20;

// Type OIDs of the columns that have a code of their own.
constexpr unsigned int VarcharOid = 1043;
constexpr unsigned int TextOid = 25;
constexpr unsigned int BoolOid = 16;
constexpr unsigned int NumericOid = 1700;
constexpr unsigned int Float4Oid = 700;
constexpr unsigned int Float8Oid = 701;
constexpr unsigned int DateOid = 1082;

// The locale's decimal point as UTF-8 bytes, used both to write numbers and to read them back.
QByteArray DecimalSeparator(const QLocale& locale)
{
    return locale.decimalPoint().toUtf8();
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// NaN, Infinity, inf with an optional sign, as the server reads them in any letter case.
bool IsSpecialNumber(QByteArrayView text)
{
    QByteArrayView t = text;
    if (!t.isEmpty() && (t.front() == '+' || t.front() == '-'))
        t = t.sliced(1);
    // Lower-cased, so "NaN", "-Infinity" and "+INF" all pass; the sign is dropped only for the
    // comparison.
    const QByteArray lower = t.toByteArray().toLower();
    return lower == "nan" || lower == "infinity" || lower == "inf";
}

// Digits with at most one point and at least one digit, then an optional exponent.
bool IsDecimalNumber(QByteArrayView text)
{
    // The point may come before or after the digits: ".5" and "5." pass, "." has no digit and
    // fails, "1e" has no exponent digits and fails, and "1.2.3" stops at the second point with
    // text left over and fails.
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    int digits = 0;
    bool point = false;
    for (; i < n; ++i) {
        if (IsDigit(text[i]))
            ++digits;
        else if (text[i] == '.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        const qsizetype start = i;
        while (i < n && IsDigit(text[i]))
            ++i;
        if (i == start)
            return false;
    }
    return i == n;
}

// Code points for bytes 0x80 to 0x9F, indexed by the byte minus 0x80; bytes from 0xA0 up need no
// table, as they become the code point of the same value.
constexpr std::array<char16_t, 32> Windows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Encodes one UTF-16 unit as one to three UTF-8 bytes; every value passed here is below 0x10000,
// so no surrogate pairs arise. Byte 0xE9 gives 0xC3 0xA9.
void AppendUtf8(QByteArray& out, char16_t c)
{
    if (c < 0x80) {
        out.append(static_cast<char>(c));
    } else if (c < 0x800) {
        out.append(static_cast<char>(0xC0 | (c >> 6)));
        out.append(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.append(static_cast<char>(0xE0 | (c >> 12)));
        out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

// A varchar column's code is its size in digits, or empty when the size is negative; text gives
// "M", bool "B", the three numeric types "N", date "D", and every other type an empty code.
QString BackupTypeCode(const PgColumn& column)
{
    switch (column.typeOid) {
    case VarcharOid:
        return column.size >= 0 ? QString::number(column.size) : QString();
    case BoolOid:
        return QStringLiteral("B");
    case TextOid:
        return QStringLiteral("M");
    case NumericOid:
    case Float4Oid:
    case Float8Oid:
        return QStringLiteral("N");
    case DateOid:
        return QStringLiteral("D");
    default:
        return {};
    }
}

// Any code other than M, N, B and D, size codes and the empty code included, is kind C.
ColumnKind KindOfCode(const QString& code)
{
    if (code == QLatin1String("M"))
        return ColumnKind::M;
    if (code == QLatin1String("N"))
        return ColumnKind::N;
    if (code == QLatin1String("B"))
        return ColumnKind::B;
    if (code == QLatin1String("D"))
        return ColumnKind::D;
    return ColumnKind::C;
}

// True only for a non-empty code of ASCII digits, the form BackupTypeCode gives a sized varchar:
// "40" passes, "" and "4a" do not.
bool IsSizeCode(const QString& code)
{
    if (code.isEmpty())
        return false;
    for (const QChar c : code) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Tabs, line feeds and carriage returns become TabMark, LineFeedMark and CarriageReturnMark, so a
// value never breaks the field or the line it is written in.
void AppendMarked(QByteArray& out, QByteArrayView value)
{
    for (const char c : value) {
        switch (c) {
        case '\t':
            out.append(TabMark);
            break;
        case '\n':
            out.append(LineFeedMark);
            break;
        case '\r':
            out.append(CarriageReturnMark);
            break;
        default:
            out.append(c);
        }
    }
}

// Appends first, then turns marks back in place over just the appended bytes, leaving what out
// held before untouched.
void AppendUnmarked(QByteArray& out, QByteArrayView field)
{
    const qsizetype start = out.size();
    out.append(field);
    for (qsizetype i = start; i < out.size(); ++i) {
        char& c = out.data()[i];
        if (c == TabMark)
            c = '\t';
        else if (c == LineFeedMark)
            c = '\n';
        else if (c == CarriageReturnMark)
            c = '\r';
    }
}

// The locale's short date format with a two-digit year widened to four: "dd/MM/yy" becomes
// "dd/MM/yyyy". The lookarounds keep the pattern from matching inside a longer run of y's.
QString BackupDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy"))) {
        // Qt reads a two-digit year as 19xx: a file must never depend on that.
        static const QRegularExpression shortYear(QStringLiteral("(?<!y)yy(?!y)"));
        format.replace(shortYear, QStringLiteral("yyyy"));
    }
    return format;
}

// Empty text gives no date. The two-digit-year form is tried first and its year put into the
// hundred-year window around the current year; then the locale's full form, then ISO.
std::optional<QDate> ReadBackupDate(const QString& text, const QLocale& locale)
{
    if (text.isEmpty())
        return std::nullopt;
    const QString full = BackupDateFormat(locale);
    QString twoDigit = full;
    twoDigit.replace(QLatin1String("yyyy"), QLatin1String("yy"));
    if (twoDigit != full) {
        const QDate date = locale.toDate(text, twoDigit);
        if (date.isValid()) {
            const int today = QDate::currentDate().year();
            // With the current year 2030 and "85" read: 2000 + 85 = 2085, more than 2079, so 1985;
            // "10" gives 2010 unchanged.
            int year = today - today % 100 + date.year() % 100;
            if (year > today + 49)
                year -= 100;
            else if (year < today - 50)
                year += 100;
            const QDate windowed(year, date.month(), date.day());
            // The windowed date can be invalid where the parsed one was not, as with 29 February
            // moved to a year that is not a leap year; it then falls through to the other forms.
            if (windowed.isValid())
                return windowed;
        }
    }
    const QDate date = locale.toDate(text, full);
    if (date.isValid())
        return date;
    // A date written elsewhere in the server's own form.
    const QDate iso = QDate::fromString(text, Qt::ISODate);
    if (iso.isValid())
        return iso;
    return std::nullopt;
}

// Text without a point, such as "42" or "NaN", is returned as it came.
QByteArray WriteBackupNumber(QByteArrayView serverText, const QLocale& locale)
{
    QByteArray text = serverText.toByteArray();
    const qsizetype point = text.indexOf('.');
    if (point < 0)
        return text;
    const bool exponent = text.contains('e') || text.contains('E');
    // Trailing zeros after the point are dropped: "12.500" gives "12.5", and "3.000" gives "3"
    // with no separator at all. With an exponent nothing is trimmed, since the trailing digits
    // there belong to the exponent.
    if (!exponent) {
        qsizetype end = text.size();
        while (end > point + 1 && text[end - 1] == '0')
            --end;
        if (end == point + 1)
            --end;
        text.truncate(end);
        if (end == point)
            return text;
    }
    // Only the point changes: where the locale's decimal point is a comma, "12.5" becomes "12,5".
    text.replace(point, 1, DecimalSeparator(locale));
    return text;
}

// Whitespace around the field is trimmed and the locale's separator turned back into a point, so "
// 12,5 " in such a locale gives "12.5"; anything that is then neither a decimal number nor NaN or
// infinity gives nothing.
std::optional<QByteArray> ReadBackupNumber(QByteArrayView field, const QLocale& locale)
{
    QByteArray text = field.trimmed().toByteArray();
    const QByteArray separator = DecimalSeparator(locale);
    if (separator != ".")
        text.replace(separator, ".");
    if (IsDecimalNumber(text) || IsSpecialNumber(text))
        return text;
    return std::nullopt;
}

// An empty field or a sign alone is not a whole number; "-12" is.
bool IsWholeNumber(QByteArrayView field)
{
    qsizetype i = 0;
    if (!field.isEmpty() && (field[0] == '+' || field[0] == '-'))
        ++i;
    if (i == field.size())
        return false;
    for (; i < field.size(); ++i) {
        if (!IsDigit(field[i]))
            return false;
    }
    return true;
}

// State carries over between calls, so a sequence split across two pieces is still checked. The
// first continuation byte is narrowed further to refuse overlong forms, surrogates and code points
// above 0x10FFFF: after 0xE0 it must be at least 0xA0, after 0xED at most 0x9F, after 0xF0 at
// least 0x90, after 0xF4 at most 0x8F.
void Utf8Check::feed(QByteArrayView bytes)
{
    for (const char ch : bytes) {
        if (!m_valid)
            return;
        const auto c = static_cast<unsigned char>(ch);
        if (m_pending > 0) {
            unsigned char low = 0x80;
            unsigned char high = 0xBF;
            if (m_second) {
                if (m_lead == 0xE0)
                    low = 0xA0;
                else if (m_lead == 0xED)
                    high = 0x9F;
                else if (m_lead == 0xF0)
                    low = 0x90;
                else if (m_lead == 0xF4)
                    high = 0x8F;
                m_second = false;
            }
            if (c < low || c > high)
                m_valid = false;
            --m_pending;
            continue;
        }
        if (c < 0x80)
            continue;
        m_lead = c;
        m_second = true;
        // Leads 0xC0, 0xC1 and 0xF5 up, and a continuation byte with no lead, are invalid; once
        // invalid, the rest of the input is ignored.
        if (c >= 0xC2 && c <= 0xDF)
            m_pending = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            m_pending = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            m_pending = 3;
        else
            m_valid = false;
    }
}

// Bytes below 0x80 are copied, 0x80 to 0x9F are looked up in Windows1252High, and 0xA0 to 0xFF
// become the code point of the same number.
void AppendWindows1252AsUtf8(QByteArray& out, QByteArrayView bytes)
{
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out.append(ch);
        else if (c < 0xA0)
            AppendUtf8(out, Windows1252High[c - 0x80]);
        else
            AppendUtf8(out, c);
    }
}

// Reads the whole file once, only to choose the encoding, then rewinds for reading lines. A read
// that returns nothing before the end closes the file and fails the open.
bool BackupFileReader::open(const QString& path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    Utf8Check check;
    QByteArray piece;
    bool first = true;
    for (;;) {
        piece = m_file.read(ReadPiece);
        if (piece.isEmpty()) {
            if (!m_file.atEnd()) {
                m_file.close();
                return false;
            }
            break;
        }
        // A leading UTF-8 byte order mark is kept out of the check; rewind skips it again when
        // reading.
        if (first && piece.startsWith("\xEF\xBB\xBF"))
            piece.remove(0, 3);
        first = false;
        check.feed(piece);
        // Once the file is known not to be UTF-8, there is nothing more to learn from reading on.
        if (!check.valid())
            break;
    }
    m_cutOff = check.cutOffAtEnd();
    // Windows-1252 is chosen only when the check failed and cutOffAtEnd did not report true; a
    // file flagged as cut off stays UTF-8, and its last line is flagged through m_lineCutOff
    // instead.
    m_windows1252 = !check.valid() && !m_cutOff;
    return rewind();
}

// Resets the reading state. An empty file gives true with nothing to read, a failed seek or read
// gives false. The byte order mark is skipped only for UTF-8, since in Windows-1252 mode those
// bytes would be converted as characters.
bool BackupFileReader::rewind()
{
    m_buffer.clear();
    m_at = 0;
    m_eof = false;
    m_failed = false;
    m_lineNumber = 0;
    m_lineCutOff = false;
    if (!m_file.seek(0)) {
        m_failed = true;
        return false;
    }
    if (!fill())
        return !m_failed;
    if (!m_windows1252 && m_buffer.startsWith("\xEF\xBB\xBF"))
        m_at = 3;
    return true;
}

// Drops the bytes already handed out before reading the next piece, so the buffer holds only
// unread bytes. m_eof is set at the end, and m_failed when a read stops before the end.
bool BackupFileReader::fill()
{
    if (m_eof)
        return false;
    if (m_at > 0) {
        m_buffer.remove(0, m_at);
        m_at = 0;
    }
    const QByteArray piece = m_file.read(ReadPiece);
    if (piece.isEmpty()) {
        m_eof = true;
        if (!m_file.atEnd())
            m_failed = true;
        return false;
    }
    m_buffer.append(piece);
    return true;
}

// Returns false when nothing is left or reading failed; a last line without a newline is still
// returned.
bool BackupFileReader::nextLine(QByteArray& line)
{
    qsizetype searchFrom = m_at;
    qsizetype end = -1;
    for (;;) {
        end = m_buffer.indexOf('\n', searchFrom);
        if (end >= 0)
            break;
        // Measured before fill, which removes the consumed bytes and moves m_at to 0; the search
        // then resumes past what was already scanned: with m_at 100 and 300 bytes buffered,
        // scanned is 200 and the search restarts at 200 in the shifted buffer.
        const qsizetype scanned = m_buffer.size() - m_at;
        if (!fill()) {
            if (m_failed || m_at >= m_buffer.size())
                return false;
            end = m_buffer.size();
            break;
        }
        searchFrom = m_at + scanned;
    }
    const QByteArrayView raw(m_buffer.constData() + m_at, end - m_at);
    // True only for the file's last line, and only when the file was found cut off at its end.
    m_lineCutOff = m_cutOff && end == m_buffer.size() && m_eof;
    m_at = std::min(end + 1, m_buffer.size());
    // The line keeps its room from one line to the next.
    line.resize(0);
    if (m_windows1252)
        AppendWindows1252AsUtf8(line, raw);
    else
        line.append(raw);
    // Every carriage return is removed, not only one before the newline, so CR LF and LF endings
    // read alike; carriage returns inside values were written as marks and are untouched.
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    // Counts lines handed out since the last rewind, so the first line is 1.
    ++m_lineNumber;
    return true;
}
