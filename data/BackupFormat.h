#pragma once
// The backup file's rules, shared by the writer and the reader: type codes and column kinds,
// the forms of numbers, dates and Booleans under a locale, the characters that stand for tabs
// and line breaks inside values, and the file's encoding (written as UTF-8, read as UTF-8 or
// Windows-1252).

#include "data/PgConnection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QFile>
#include <QLocale>
#include <QString>

#include <optional>

// Stand-ins written for the characters that would break a line or shift a field.
constexpr char TabMark = '\x01';
constexpr char LineFeedMark = '\x02';
constexpr char CarriageReturnMark = '\x03';

// A file describes at most this many columns.
constexpr int MaxBackupColumns = 499;

// Type code of line 2 for a column: its size for a sized `character varying`, "B", "M", "N",
// "D", or empty for every other type.
QString BackupTypeCode(const PgColumn& column);

enum class ColumnKind { C, M, N, B, D };
// Exact comparison: "M", "N", "B", "D"; anything else is character text.
ColumnKind KindOfCode(const QString& code);
// True when a kind C code can serve as the size of `character varying(S)`.
bool IsSizeCode(const QString& code);

// Appends value with tab, line feed and carriage return replaced by their marks.
void AppendMarked(QByteArray& out, QByteArrayView value);
// Appends field with the marks turned back into tab, line feed and carriage return.
void AppendUnmarked(QByteArray& out, QByteArrayView field);

// The system's short date format with a four-digit year.
QString BackupDateFormat(const QLocale& locale);
// A date of a file: the four-digit form, or a two-digit year taken as the year within fifty
// years of today. Nothing when the text is not a date.
std::optional<QDate> ReadBackupDate(const QString& text, const QLocale& locale);

// A number as the server wrote it, with the point as the locale's decimal separator and
// trailing zeros of a fraction (and a bare point) dropped. Exponent forms, NaN and Infinity
// keep their digits.
QByteArray WriteBackupNumber(QByteArrayView serverText, const QLocale& locale);
// The server form of a number field (separator back to a point); nothing when it is not a
// number the server reads.
std::optional<QByteArray> ReadBackupNumber(QByteArrayView field, const QLocale& locale);
// True for an optional sign followed by decimal digits only.
bool IsWholeNumber(QByteArrayView field);

// Checks bytes piece by piece for well-formed UTF-8 (no overlong forms, no surrogates).
class Utf8Check {
public:
    void feed(QByteArrayView bytes);
    bool valid() const { return m_valid && m_pending == 0; }
    // Well-formed up to a last character that is cut off, as a copy broken off leaves it.
    bool cutOffAtEnd() const { return m_valid && m_pending > 0; }

private:
    bool m_valid = true;
    int m_pending = 0;        // continuation bytes still due
    unsigned char m_lead = 0; // lead byte of the sequence under way, for its second byte
    bool m_second = false;    // the next byte is the sequence's first continuation
};

// Windows-1252 bytes as UTF-8.
void AppendWindows1252AsUtf8(QByteArray& out, QByteArrayView bytes);

// Reads a backup file line by line as UTF-8: the encoding is decided over the whole file
// first (UTF-8 when it is well-formed, also when only its last character is cut off; a leading
// byte-order mark passed over; Windows-1252 otherwise). Lines end at LF; a CR is never part of
// a line.
class BackupFileReader {
public:
    // False when the file cannot be opened or read through.
    bool open(const QString& path);
    bool isWindows1252() const { return m_windows1252; }
    // Back to the first line.
    bool rewind();
    // The next line without its end; false at the end of the file or on a read error.
    bool nextLine(QByteArray& line);
    bool failed() const { return m_failed; }
    // Number of the line nextLine gave last, from 1.
    long long lineNumber() const { return m_lineNumber; }
    // True when the line nextLine gave last is the file's last and ends in a cut-off character.
    bool lineCutOff() const { return m_lineCutOff; }
    QString errorString() const { return m_file.errorString(); }

private:
    bool fill();

    QFile m_file;
    bool m_windows1252 = false;
    bool m_cutOff = false;
    bool m_lineCutOff = false;
    QByteArray m_buffer;
    qsizetype m_at = 0;
    bool m_eof = false;
    bool m_failed = false;
    long long m_lineNumber = 0;
};
