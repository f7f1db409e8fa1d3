#pragma once
// The CSV files the program exports: RFC 4180 fields, CR LF line ends, UTF-8 without a
// byte-order mark, written whole or not at all. A cell that starts with "=", "+", "-" or "@" is
// written with a leading apostrophe, so that a spreadsheet shows it as text and never takes it
// for a formula.

#include <QByteArray>
#include <QString>
#include <QStringList>

// One cell: guarded, then quoted when it holds a comma, a double quote or a line break.
QByteArray CsvField(const QString& text);

// The text of a CSV file, row by row.
class CsvText {
public:
    void addRow(const QStringList& cells);
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Writes csv through a temporary file that replaces path only once it is complete and on disk.
// Empty on success; otherwise notExported, the file's name and why it could not be written
// (path is then as it was, and missing if it was missing).
QString WriteCsvFile(const QString& path, const QByteArray& csv, const QString& notExported);
