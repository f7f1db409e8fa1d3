/*
 * Writes each table and view of the current schema to a text file of its own. BackupTables lists
 * the tables, asks the operator for a file name whose folder receives the files, records it as
 * BackupDataPath and calls BackupTable for each table, reporting a failed table and going on with
 * the rest. BackupTable works inside one transaction: it fixes the session's output settings,
 * reads the column list through an empty query, writes a line of column names and a line of type
 * codes, then streams COPY's rows, turning each field from COPY's escaped text into the backup's
 * form before committing the ReplacingFile. Fields are followed by the chosen delimiter and lines
 * end in CR LF.
 */
#include "data/Backup.h"

#include "data/BackupFormat.h"
#include "data/ConfigStore.h"
#include "data/Operator.h"
#include "data/PgConnection.h"
#include "data/PgQuery.h"
#include "data/ReplacingFile.h"
#include "data/Udf.h"

#include <QDir>
#include <QFileInfo>

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace {

// Number of rows between progress calls; rowDone also gets the total once at the end.
constexpr long long ProgressEvery = 10000;

// A field of COPY's text format back to its bytes.
void AppendCopyUnescaped(QByteArray& out, const char* at, const char* end)
{
    while (at < end) {
        const char c = *at++;
        if (c != '\\' || at == end) {
            out.append(c);
            continue;
        }
        const char e = *at++;
        switch (e) {
        case 'b':
            out.append('\b');
            break;
        case 'f':
            out.append('\f');
            break;
        case 'n':
            out.append('\n');
            break;
        case 'r':
            out.append('\r');
            break;
        case 't':
            out.append('\t');
            break;
        case 'v':
            out.append('\v');
            break;
        case 'x': {
            int value = 0;
            int digits = 0;
            while (digits < 2 && at < end && std::isxdigit(static_cast<unsigned char>(*at))) {
                const char h = *at++;
                // OR-ing 0x20 lowers an upper-case hex letter, so 'A' and 'a' both give 10.
                value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++digits;
            }
            out.append(static_cast<char>(value));
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                int value = e - '0';
                for (int digits = 1; digits < 3 && at < end && *at >= '0' && *at <= '7'; ++digits)
                    value = value * 8 + (*at++ - '0');
                out.append(static_cast<char>(value));
            } else {
                out.append(e);
            }
        }
    }
}

// How one column's values are written.
enum class ValueForm { Text, Boolean, Number, Date };

// Only "B", "N" and "D" get forms of their own; "M", a size code, the empty code and anything else
// are written as text.
ValueForm FormOfCode(const QString& code)
{
    if (code == QLatin1String("B"))
        return ValueForm::Boolean;
    if (code == QLatin1String("N"))
        return ValueForm::Number;
    if (code == QLatin1String("D"))
        return ValueForm::Date;
    return ValueForm::Text;
}

} // namespace

// relkind 'r', 'p' and 'v' are ordinary tables, partitioned tables and views, so every other kind
// in the schema is left out; a null column reads as empty text.
std::vector<SchemaTable> SchemaTables(PgConnection& connection)
{
    const PgResultSet set =
        connection.exec(QStringLiteral("SELECT c.relname, c.relkind FROM pg_catalog.pg_class c "
                                       "WHERE c.relnamespace = (SELECT n.oid FROM pg_catalog.pg_namespace n "
                                       "WHERE n.nspname = current_schema()) "
                                       "AND c.relkind IN ('r', 'p', 'v') ORDER BY c.relname"));
    std::vector<SchemaTable> tables;
    tables.reserve(set.rows.size());
    for (const PgRow& row : set.rows) {
        const QString kind = row[1].value_or(QString());
        tables.push_back(
            {row[0].value_or(QString()), kind == QLatin1String("v"), kind == QLatin1String("p")});
    }
    return tables;
}

// A name holding "/" or the character 0 yields an empty path, which BackupTable turns into an
// exception. A slash is added to the folder only when missing: folder "data" and table "Names"
// give "data/Names.bak".
QString BackupFilePath(const QString& folder, const QString& table)
{
    if (table.contains(QLatin1Char('/')) || table.contains(QChar(0)))
        return {};
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + table + QStringLiteral(".bak");
}

void BackupTable(PgConnection& connection, PgQuery& query, const SchemaTable& table, const QString& folder,
                 QChar delimiter, const QLocale& locale, const std::function<void(long long rows)>& rowDone)
{
    const QString path = BackupFilePath(folder, table.name);
    if (path.isEmpty())
        throw std::runtime_error("the table's name cannot name a file");
    const QByteArray delim = QString(delimiter).toUtf8();
    const QByteArray lineEnd("\r\n");
    const QString dateFormat = BackupDateFormat(locale);

    // SET LOCAL lasts only until this transaction ends, so the settings must be made inside it and
    // leave the connection's other work alone. The ISO DateStyle is what lets Date values be read
    // back below with Qt::ISODate.
    connection.transaction([&] {
        // The values' text must not depend on the session's settings.
        connection.execute(
            QStringLiteral("SET LOCAL DateStyle = 'ISO, YMD'; SET LOCAL extra_float_digits = 1"));
        // The query is closed and reopened with LIMIT 0 only to learn the columns' names and
        // types; no rows come through it.
        query.close();
        query.setSql(QStringLiteral("Select * from ") + SqlIdentifier(table.name) +
                     QStringLiteral(" LIMIT 0"));
        query.open();
        const std::vector<PgColumn> columns = query.columns();

        ReplacingFile file(path);
        QByteArray& out = file.buffer();
        std::vector<ValueForm> forms;
        QStringList codes;
        // Header: each column name followed by the delimiter, so the line ends in one; then a
        // second line of the type codes joined by the delimiter, with none after the last.
        for (const PgColumn& column : columns) {
            out += column.name.toUtf8() + delim;
            const QString code = BackupTypeCode(column);
            codes << code;
            forms.push_back(FormOfCode(code));
        }
        out += lineEnd;
        out += codes.join(delimiter).toUtf8() + lineEnd;

        // Ordinary tables are copied by name; views and partitioned tables go through a COPY of a
        // SELECT over them.
        const QString copy =
            table.isView || table.isPartitioned
                ? QStringLiteral("COPY (SELECT * FROM ") + SqlIdentifier(table.name) +
                      QStringLiteral(") TO STDOUT")
                : QStringLiteral("COPY ") + SqlIdentifier(table.name) + QStringLiteral(" TO STDOUT");
        long long rows = 0;
        QByteArray value;
        // Each call is handled as one row: its trailing newline is dropped and its fields are
        // split at tabs, one per column. If a row holds fewer tabs than there are columns, the
        // remaining columns are read as empty.
        connection.copyOut(copy, [&](const char* data, int size) {
            const char* end = data + size;
            if (end > data && end[-1] == '\n')
                --end;
            const char* at = data;
            for (size_t c = 0; c < forms.size(); ++c) {
                const char* fieldEnd =
                    static_cast<const char*>(std::memchr(at, '\t', static_cast<size_t>(end - at)));
                if (!fieldEnd)
                    fieldEnd = end;
                // COPY writes null as a backslash followed by N; a null adds nothing before its
                // delimiter, so in the file it looks like an empty text value.
                const bool isNull = fieldEnd - at == 2 && at[0] == '\\' && at[1] == 'N';
                if (forms[c] == ValueForm::Text &&
                    !std::memchr(at, '\\', static_cast<size_t>(fieldEnd - at))) {
                    // COPY writes tabs and line breaks as escapes, so an unescaped field needs no marks.
                    out.append(at, fieldEnd - at);
                } else if (!isNull) {
                    value.clear();
                    AppendCopyUnescaped(value, at, fieldEnd);
                    switch (forms[c]) {
                    case ValueForm::Text:
                        AppendMarked(out, value);
                        break;
                    case ValueForm::Boolean:
                        // Any value other than "t" is written as False.
                        out += value == "t" ? QByteArrayView("True") : QByteArrayView("False");
                        break;
                    case ValueForm::Number:
                        out += WriteBackupNumber(value, locale);
                        break;
                    case ValueForm::Date: {
                        // Relies on the ISO DateStyle set above; a value Qt cannot read that way
                        // is kept as marked text rather than dropped.
                        const QDate date = QDate::fromString(QString::fromUtf8(value), Qt::ISODate);
                        if (date.isValid())
                            out += locale.toString(date, dateFormat).toUtf8();
                        else
                            AppendMarked(out, value);
                        break;
                    }
                    }
                }
                // Every field, the last included, is followed by the delimiter, as in the header's
                // line of names.
                out += delim;
                at = fieldEnd < end ? fieldEnd + 1 : end;
            }
            out += lineEnd;
            file.flushIfFull();
            ++rows;
            // rowDone is called at rows 10000, 20000 and so on, then once more after commit with
            // the total: 25000 rows give calls at 10000, 20000 and 25000.
            if (rowDone && rows % ProgressEvery == 0)
                rowDone(rows);
        });
        file.commit();
        if (rowDone)
            rowDone(rows);
    });
}

// The tables are listed before the operator is asked, and nothing is written if no file is chosen.
// Only the chosen file's folder receives the backup files; the chosen name itself is only
// recorded.
void BackupTables(PgConnection& connection, PgQuery& query, QChar delimiter, const QLocale& locale)
{
    const std::vector<SchemaTable> tables = SchemaTables(connection);
    FileRequest request;
    request.title = QStringLiteral("Backup");
    request.filter = QStringLiteral("Backup Files (*.bak)");
    request.proposedName = QStringLiteral("Backup All.bak");
    request.promptOverwrite = true;
    const std::optional<QString> chosen = Operator::current().chooseSaveFile(request);
    if (!chosen)
        return;
    // Outside the try below, so a failure here ends the backup before any table is written.
    WriteConfigValue(QStringLiteral("BackupDataPath"), *chosen);
    const QString folder = QFileInfo(*chosen).absolutePath();

    // Both are held for the whole loop and released when the function returns.
    const BusyPointer busy;
    ProgressScope progress(QStringLiteral("Backup"));
    for (const SchemaTable& table : tables) {
        // Each table's progress starts again at 0 rows before its own rows are counted.
        progress.step(table.name, 0);
        try {
            BackupTable(connection, query, table, folder, delimiter, locale,
                        [&](long long rows) { progress.step(table.name, rows); });
        } catch (const std::exception&) {
            Operator::current().showMessage(QStringLiteral("Failed to Backup Table: ") + table.name);
        }
    }
}
