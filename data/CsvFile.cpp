/*
 * Turns rows of cells into CSV bytes and writes them out. CsvField encodes one cell, CsvText joins
 * the fields of each row, and WriteCsvFile hands the finished bytes to a ReplacingFile and turns
 * its failure into a message.
 */
#include "data/CsvFile.h"

#include "data/ReplacingFile.h"

namespace {

// A spreadsheet runs a cell that starts with one of these as a formula.
bool StartsLikeAFormula(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    return first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-') ||
           first == QLatin1Char('@');
}

} // namespace

QByteArray CsvField(const QString& text)
{
    // The apostrophe goes on before the quoting test, so "=a,b" becomes "'=a,b" and then, for its
    // comma, is wrapped in double quotes.
    QByteArray bytes = (StartsLikeAFormula(text) ? QLatin1Char('\'') + text : text).toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r'))
        bytes = '"' + bytes.replace("\"", "\"\"") + '"';
    return bytes;
}

void CsvText::addRow(const QStringList& cells)
{
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            m_bytes += ',';
        m_bytes += CsvField(cells[i]);
    }
    // Each row ends with CR LF, even a row of no cells.
    m_bytes += "\r\n";
}

QString WriteCsvFile(const QString& path, const QByteArray& csv, const QString& notExported)
{
    try {
        ReplacingFile file(path);
        file.buffer() = csv;
        file.commit();
    } catch (const FileWriteError& error) {
        return QStringLiteral("%1\nThe file \"%2\" could not be written:\n%3")
            .arg(notExported, path, error.reason());
    }
    return {};
}
