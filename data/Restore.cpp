/*
 * Restores database tables from delimited backup files. RestoreTables asks the operator and takes
 * either one chosen file or the All.bak name, which stands for every listed table; it then calls
 * Restore::restoreFile for each table. restoreFile reads the two header lines, creates the table
 * or adds its columns, empties a table that already existed, and hands each data line to a
 * TableLoad, all in one transaction. TableLoad matches file fields to table columns by name and
 * converts each field with Convert. It escapes the values into COPY text and groups rows that set
 * the same columns into batches. A refused batch is sent again row by row in savepoints, so the
 * rows the server accepts are still stored. The Outcome of each table decides whether the next one
 * is tried.
 */
#include "data/Restore.h"

#include "data/Backup.h"
#include "data/BackupFormat.h"
#include "data/ChangeHistory.h"
#include "data/Operator.h"
#include "data/PgConnection.h"
#include "data/PgQuery.h"
#include "data/Tables.h"
#include "data/TrainingRequirementsTable.h"
#include "data/Udf.h"

#include <QFileInfo>
#include <QUuid>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

// A batch is sent once it holds this many rows or bytes.
constexpr int BatchRows = 10000;
// 4 << 20 is 4,194,304 bytes. addLine checks the size before it adds a row, so a sent batch can
// run somewhat past this.
constexpr qsizetype BatchBytes = 4 << 20;
// Line numbers named in the summary of further refused rows.
constexpr int SummaryLines = 5;

// The backup file could not be read through.
class FileFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// restoreFile returns one of these; the loop over tables in RestoreTables stops only on
// EndRestore.
enum class Outcome {
    Restored,   // the table was changed and committed
    Untouched,  // nothing was written (a file not found or not to be restored)
    Failed,     // rolled back; the restore goes on in all-tables mode
    EndRestore, // the restore stops here
};

// What the table's column takes, as far as the program can check it itself.
enum class Takes { Text, Integer, Number, Boolean, Date, Other };

// Built by TargetOf from a column the server reports. min and max are set only for Takes::Integer
// and bound the whole numbers Convert accepts.
struct TargetColumn {
    QString name;
    Takes takes = Takes::Other;
    int size = -1; // characters a sized character column holds
    long long min = 0;
    long long max = 0;
};

// Maps the server's type identifier of a column to the checks Convert applies. The three integer
// cases differ only in range, taken from the 16-, 32- and 64-bit limits. Any type not listed
// becomes Other, whose values are sent unchecked.
TargetColumn TargetOf(const PgColumn& column)
{
    TargetColumn target;
    target.name = column.name;
    switch (column.typeOid) {
    case 1043: // character varying
    case 1042: // character
        target.takes = Takes::Text;
        // This size is the character limit FitsSize applies; text keeps size -1 and so has no
        // limit.
        target.size = column.size;
        break;
    case 25: // text
        target.takes = Takes::Text;
        break;
    case 21:
        target.takes = Takes::Integer;
        target.min = std::numeric_limits<qint16>::min();
        target.max = std::numeric_limits<qint16>::max();
        break;
    case 23:
        target.takes = Takes::Integer;
        target.min = std::numeric_limits<qint32>::min();
        target.max = std::numeric_limits<qint32>::max();
        break;
    case 20:
        target.takes = Takes::Integer;
        target.min = std::numeric_limits<qint64>::min();
        target.max = std::numeric_limits<qint64>::max();
        break;
    case 1700: // numeric
    case 700:  // real
    case 701:  // double precision
        target.takes = Takes::Number;
        break;
    case 16:
        target.takes = Takes::Boolean;
        break;
    case 1082:
        target.takes = Takes::Date;
        break;
    default:
        target.takes = Takes::Other;
    }
    return target;
}

// One table column filled from one field of the file.
struct Assignment {
    int column = 0; // in the table
    int field = -1; // in the file's lines; -1 for none (the Stock ID)
    ColumnKind kind = ColumnKind::C;
    // Set when the file calls the field serial; Convert then takes only whole numbers for it,
    // whatever the column's type.
    bool serialName = false;
    // Set for the Stock table's ID column, matched in any case; addLine gives it a new identifier
    // when the file has none.
    bool stockId = false;
};

// Unset leaves the column out of the row, so the server gives it its default. Null sends the COPY
// null marker. Value sends the converted text.
enum class Verdict { Unset, Null, Value };

// UTF-8 characters as the server counts them.
qsizetype CharacterCount(QByteArrayView text)
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, é is stored
    // as 0xC3 0xA9 and counts once.
    qsizetype count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

// The server cuts spaces beyond a character column's size instead of refusing the value.
bool FitsSize(QByteArrayView text, int size)
{
    // A negative size means no limit.
    if (size < 0 || CharacterCount(text) <= size)
        return true;
    // Finds where the character after the first size characters starts. With size 3, "abc  " stops
    // at byte 3 and only spaces follow, so it fits. "abcd" stops on d and does not fit.
    qsizetype count = 0;
    qsizetype at = 0;
    for (; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && ++count > size)
            break;
    }
    for (; at < text.size(); ++at) {
        if (text[at] != ' ')
            return false;
    }
    return true;
}

// A field as text: kinds C and M carry marks for tabs and line breaks.
void TextValue(const Assignment& a, QByteArrayView field, QByteArray& value)
{
    // The buffer is reused from field to field, so it is emptied first.
    value.resize(0);
    if (a.kind == ColumnKind::C || a.kind == ColumnKind::M)
        AppendUnmarked(value, field);
    else
        value.append(field);
}

// The value a field gives its column, under the rules of its kind and what the column takes.
Verdict Convert(const Assignment& a, const TargetColumn& target, QByteArrayView field, const QLocale& locale,
                QByteArray& value)
{
    // A NUL byte leaves the column unset, whatever its type.
    if (field.contains('\0'))
        return Verdict::Unset;
    // A field called serial must hold a whole number, whatever type the column has.
    if (a.serialName && !IsWholeNumber(field))
        return Verdict::Unset;
    switch (target.takes) {
    case Takes::Text:
        TextValue(a, field, value);
        // An empty field stays an empty string here, never null.
        return FitsSize(value, target.size) ? Verdict::Value : Verdict::Unset;
    case Takes::Boolean:
        // Only the exact words True and False are read. Anything else, the empty field included,
        // is left unset.
        if (field == "True")
            value = "true";
        else if (field == "False")
            value = "false";
        else
            return Verdict::Unset;
        return Verdict::Value;
    case Takes::Date: {
        const std::optional<QDate> date = ReadBackupDate(QString::fromUtf8(field), locale);
        if (!date)
            return Verdict::Unset;
        // The date is sent in ISO form (yyyy-MM-dd), so the locale matters only to ReadBackupDate.
        value = date->toString(Qt::ISODate).toUtf8();
        return Verdict::Value;
    }
    case Takes::Integer: {
        if (field.isEmpty())
            return Verdict::Null;
        if (!IsWholeNumber(field))
            return Verdict::Unset;
        bool ok = false;
        // IsWholeNumber does not bound the size. toLongLong fails past 64 bits, and min and max
        // apply the column's own range: 40000 is left unset for a column with the 16-bit range.
        const long long n = field.toLongLong(&ok);
        if (!ok || n < target.min || n > target.max)
            return Verdict::Unset;
        // The field is sent as written.
        value.resize(0);
        value.append(field);
        return Verdict::Value;
    }
    case Takes::Number: {
        if (field.isEmpty())
            return Verdict::Null;
        // The locale decides how the field is read; the result replaces the field as the text that
        // is sent.
        const std::optional<QByteArray> number = ReadBackupNumber(field, locale);
        if (!number)
            return Verdict::Unset;
        value = *number;
        return Verdict::Value;
    }
    case Takes::Other:
        // For a type the program cannot check, an empty field is null and anything else goes to
        // the server as text, which may refuse the row.
        if (field.isEmpty())
            return Verdict::Null;
        TextValue(a, field, value);
        return Verdict::Value;
    }
    return Verdict::Unset;
}

// Escapes a value for COPY's text format, where a tab ends a column, a newline ends a row and a
// backslash starts an escape. Doubling each backslash also keeps a value made of backslash and N
// from reading as null.
void AppendCopyEscaped(QByteArray& out, QByteArrayView value)
{
    for (const char c : value) {
        switch (c) {
        case '\\':
            out.append("\\\\");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        default:
            out.append(c);
        }
    }
}

// The fields of a line cut at the delimiter; fields beyond the end are empty.
void SplitFields(const QByteArray& line, char delimiter, std::vector<QByteArrayView>& fields)
{
    // Fills exactly fields.size() views into line, so the views hold only while line lives
    // unchanged. With a comma and four slots, "a,,b" gives a, empty, b and empty. Fields past the
    // last slot are ignored.
    const char* at = line.constData();
    const char* end = at + line.size();
    for (QByteArrayView& field : fields) {
        if (at >= end) {
            field = {};
            continue;
        }
        const char* stop =
            static_cast<const char*>(std::memchr(at, delimiter, static_cast<size_t>(end - at)));
        if (!stop)
            stop = end;
        field = QByteArrayView(at, stop - at);
        at = stop < end ? stop + 1 : end;
    }
}

struct FileHeader {
    char delimiter = 0;
    QStringList names;
    QStringList codes;
    bool tooManyColumns = false;
};

// Lines 1 and 2: the delimiter (tab, comma, vertical tab), the names up to the first empty
// field and their codes. False when line 1 holds no delimiter.
bool ReadHeader(BackupFileReader& reader, FileHeader& header)
{
    QByteArray first;
    QByteArray second;
    // The result of nextLine is not checked. A file shorter than two lines gives empty lines and
    // so finds no delimiter.
    reader.nextLine(first);
    reader.nextLine(second);
    if (first.contains('\t'))
        header.delimiter = '\t';
    else if (first.contains(','))
        header.delimiter = ',';
    else if (first.contains('\v'))
        header.delimiter = '\v';
    else
        return false;
    // One slot more than the limit, so that a file with too many names can be told from one at the
    // limit.
    std::vector<QByteArrayView> fields(MaxBackupColumns + 1);
    SplitFields(first, header.delimiter, fields);
    for (const QByteArrayView field : fields) {
        if (field.isEmpty())
            break;
        // The server keeps no character 0 in a name.
        header.names << QString::fromUtf8(field).remove(QChar(0));
    }
    if (header.names.size() > MaxBackupColumns) {
        header.tooManyColumns = true;
        return true;
    }
    std::vector<QByteArrayView> codes(static_cast<size_t>(header.names.size()));
    SplitFields(second, header.delimiter, codes);
    for (const QByteArrayView code : codes)
        header.codes << QString::fromUtf8(code);
    return true;
}

// The training requirements are made as the program makes them: a file's type codes cannot carry
// their integer columns, whose values would then be lost.
QString CreateStatement(const QString& table)
{
    if (table == Table::TrainingRequirements)
        return TrainingRequirementsTableStatement();
    // The table is made without columns; ColumnStatement adds them. If the table already exists
    // this statement fails, and restoreFile takes that as not created.
    return QStringLiteral("CREATE TABLE ") + SqlIdentifier(table) + QStringLiteral(" ()");
}

// Builds the statement that adds one file column. A column called serial becomes serial NOT NULL
// whatever its code; each other kind maps to one server type.
QString ColumnStatement(const QString& table, const QString& name, const QString& code)
{
    QString type;
    if (name == QLatin1String("serial")) {
        type = QStringLiteral("serial NOT NULL");
    } else {
        switch (KindOfCode(code)) {
        case ColumnKind::M:
            type = QStringLiteral("text");
            break;
        case ColumnKind::N:
            type = QStringLiteral("numeric");
            break;
        case ColumnKind::B:
            type = QStringLiteral("boolean");
            break;
        case ColumnKind::D:
            type = QStringLiteral("date");
            break;
        case ColumnKind::C:
            // A code that is not a size gives the empty form, which the server refuses.
            type = QStringLiteral("character varying(") + (IsSizeCode(code) ? code : QString()) +
                   QLatin1Char(')');
            break;
        }
    }
    return QStringLiteral("ALTER TABLE ") + SqlIdentifier(table) + QStringLiteral(" ADD COLUMN ") +
           SqlIdentifier(name) + QLatin1Char(' ') + type + QLatin1Char(';');
}

// The load of one table: rows in batches of the same columns, a failed batch replayed row by row.
class TableLoad {
public:
    // Keeps references to the connection, locale and progress, which must outlive the load. Call
    // prepare once, then addLine or refuseCutOff for each data line in order, then flush, then
    // summary.
    TableLoad(PgConnection& connection, const QString& table, const QLocale& locale, ProgressScope& progress)
        : m_connection(connection), m_table(table), m_locale(locale), m_progress(progress)
    {
    }

    // Gives each table column the file field of the same name, matched exactly or else ignoring
    // case. With duplicate names, the later field wins. Columns with no field are left out of
    // every row and take their defaults. The one exception is Stock's ID, which always gets an
    // assignment.
    void prepare(const FileHeader& header, const std::vector<PgColumn>& columns)
    {
        for (const PgColumn& column : columns)
            m_targets.push_back(TargetOf(column));
        const bool stock = m_table == QLatin1String("Stock");
        for (int j = 0; j < static_cast<int>(m_targets.size()); ++j) {
            int field = -1;
            for (int k = 0; k < header.names.size(); ++k) {
                if (header.names[k] == m_targets[j].name)
                    field = k;
            }
            if (field < 0) {
                for (int k = 0; k < header.names.size(); ++k) {
                    if (header.names[k].compare(m_targets[j].name, Qt::CaseInsensitive) == 0)
                        field = k;
                }
            }
            const bool stockId =
                stock && m_targets[j].name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0;
            if (field < 0 && !stockId)
                continue;
            Assignment a;
            a.column = j;
            a.field = field;
            a.stockId = stockId;
            if (field >= 0) {
                // value() gives an empty code for an index past the end of the codes list.
                a.kind = KindOfCode(header.codes.value(field));
                a.serialName = header.names[field] == QLatin1String("serial");
            }
            m_assignments.push_back(a);
        }
        // One slot per header name, so fields past the named columns on a line are ignored.
        m_fields.resize(static_cast<size_t>(header.names.size()));
        m_delimiter = header.delimiter;
    }

    // Builds one COPY row holding only the columns whose verdict is not Unset, and records them in
    // m_mask. A COPY statement names its columns, so a row can join the current batch only when
    // its mask equals the batch's mask.
    void addLine(const QByteArray& line, long long lineNumber)
    {
        SplitFields(line, m_delimiter, m_fields);
        m_row.resize(0);
        m_mask.assign(m_assignments.size(), 0);
        bool firstValue = true;
        for (size_t i = 0; i < m_assignments.size(); ++i) {
            const Assignment& a = m_assignments[i];
            const QByteArrayView field =
                a.field >= 0 ? m_fields[static_cast<size_t>(a.field)] : QByteArrayView();
            Verdict verdict =
                a.field >= 0 ? Convert(a, m_targets[static_cast<size_t>(a.column)], field, m_locale, m_value)
                             : Verdict::Unset;
            // A Stock ID that the file leaves out, or gives empty, gets a new identifier, so every
            // row has one.
            if (a.stockId && (verdict != Verdict::Value || m_value.isEmpty())) {
                m_value = NewGuidText().toUtf8();
                verdict = Verdict::Value;
            }
            if (verdict == Verdict::Unset) {
                // An empty field that gives no value is not counted as unreadable.
                if (!field.isEmpty())
                    ++m_unsetValues;
                continue;
            }
            m_mask[i] = 1;
            if (!firstValue)
                m_row.append('\t');
            firstValue = false;
            if (verdict == Verdict::Null)
                m_row.append("\\N");
            else
                AppendCopyEscaped(m_row, m_value);
        }
        m_row.append('\n');
        // The first row always starts a batch, because m_batchMask starts empty. A batch that
        // already holds BatchRows rows, or at least BatchBytes, is also sent before this row is
        // added.
        if (m_mask != m_batchMask || m_batchEnds.size() >= BatchRows || m_batch.size() >= BatchBytes) {
            flush();
            m_batchMask = m_mask;
        }
        m_batch.append(m_row);
        // The end offset of each row lets flush cut the batch into single rows when it sends them
        // again.
        m_batchEnds.push_back(m_batch.size());
        m_batchLines.push_back(lineNumber);
    }

    // The file's last line, cut off in the middle of a character: its row is not stored.
    void refuseCutOff(const QString& fileName, long long lineNumber)
    {
        // Refused rows are told in the order of their lines.
        flush();
        refuse(PgError(QStringLiteral("Line %1 of %2 ends in a cut-off character: the row was not restored")
                           .arg(lineNumber)
                           .arg(fileName)),
               lineNumber);
    }

    // Sends the batch in one savepoint. When the server refuses it, each row is sent again in its
    // own savepoint, and only the rows refused on their own are reported with their file lines.
    // Refused rows also count in m_rowsDone, which drives the progress.
    void flush()
    {
        if (m_batchEnds.empty())
            return;
        const QString sql = statementFor(m_batchMask);
        const std::optional<PgError> refused = m_connection.savepoint([&] { send(sql, m_batch); });
        if (refused) {
            // Only the rows the server refuses on their own are reported.
            qsizetype start = 0;
            for (size_t r = 0; r < m_batchEnds.size(); ++r) {
                const QByteArray row = m_batch.mid(start, m_batchEnds[r] - start);
                start = m_batchEnds[r];
                const std::optional<PgError> rowRefused = m_connection.savepoint([&] { send(sql, row); });
                if (rowRefused)
                    refuse(*rowRefused, m_batchLines[r]);
            }
        }
        m_rowsDone += static_cast<long long>(m_batchEnds.size());
        m_batch.resize(0);
        m_batchEnds.clear();
        m_batchLines.clear();
        m_progress.step(m_table, m_rowsDone);
    }

    // The table's summary once it is stored: further refused rows and values left unset.
    QString summary() const
    {
        QStringList lines;
        // With RefusedRowsShown at 10 and 13 refused rows, this reports 3 further rows and names
        // up to SummaryLines of their line numbers.
        if (m_refused > RefusedRowsShown) {
            QStringList numbers;
            for (const long long n : m_furtherLines)
                numbers << QString::number(n);
            lines << QString::number(m_refused - RefusedRowsShown) + QStringLiteral(" further rows of ") +
                         m_table + QStringLiteral(" were refused (lines ") +
                         numbers.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        if (m_unsetValues > 0) {
            lines << (m_unsetValues == 1
                          ? QStringLiteral("1 value of ") + m_table +
                                QStringLiteral(" could not be read and was left unset")
                          : QString::number(m_unsetValues) + QStringLiteral(" values of ") + m_table +
                                QStringLiteral(" could not be read and were left unset"));
        }
        return lines.join(QLatin1Char('\n'));
    }

private:
    // Names the columns set in mask, in table order. An empty list gives an empty statement, and
    // send then inserts default rows.
    QString statementFor(const std::vector<char>& mask) const
    {
        QStringList names;
        for (size_t i = 0; i < m_assignments.size(); ++i) {
            if (mask[i])
                names << m_targets[static_cast<size_t>(m_assignments[i].column)].name;
        }
        if (names.isEmpty())
            return {};
        return QStringLiteral("COPY ") + SqlIdentifier(m_table) + QStringLiteral(" (") +
               SqlIdentifierList(names) + QStringLiteral(") FROM STDIN");
    }

    // Sends rows with the COPY statement sql. When sql is empty, it inserts one row of defaults
    // for each newline in rows. A refusal is reported through the savepoint that wraps each call.
    void send(const QString& sql, const QByteArray& rows)
    {
        if (sql.isEmpty()) {
            // Rows that set no column at all take every default.
            m_connection.execute(QStringLiteral("INSERT INTO ") + SqlIdentifier(m_table) +
                                 QStringLiteral(" SELECT FROM generate_series(1, %1)").arg(rows.count('\n')));
            return;
        }
        bool given = false;
        // The callback hands over all the rows on its first call and returns false on the next,
        // which ends the data.
        m_connection.copyIn(sql, [&](QByteArray& data) {
            if (given)
                return false;
            given = true;
            data = rows;
            return true;
        });
    }

    // The first RefusedRowsShown refusals are shown at once. Later ones are only counted, and
    // their line numbers are kept up to SummaryLines for summary.
    void refuse(const PgError& error, long long lineNumber)
    {
        ++m_refused;
        if (m_refused <= RefusedRowsShown)
            Operator::current().showMessage(error.message());
        else if (m_furtherLines.size() < SummaryLines)
            m_furtherLines.push_back(lineNumber);
    }

    PgConnection& m_connection;
    QString m_table;
    const QLocale& m_locale;
    ProgressScope& m_progress;
    char m_delimiter = '\t';
    std::vector<TargetColumn> m_targets;
    std::vector<Assignment> m_assignments;
    // Views into the line last passed to addLine; they are valid only during that call.
    std::vector<QByteArrayView> m_fields;
    QByteArray m_value;
    QByteArray m_row;
    // One entry per assignment, set to 1 where the current row sets the column.
    std::vector<char> m_mask;

    // The mask shared by every row now in m_batch.
    std::vector<char> m_batchMask;
    QByteArray m_batch;
    std::vector<qsizetype> m_batchEnds;
    std::vector<long long> m_batchLines;

    long long m_rowsDone = 0;
    long long m_refused = 0;
    long long m_unsetValues = 0;
    std::vector<long long> m_furtherLines;
};

// Restores tables one by one over a shared connection and query. changed turns true after any
// table is committed and stays true.
class Restore {
public:
    Restore(PgConnection& connection, PgQuery& query, const QLocale& locale)
        : m_connection(connection), m_query(query), m_locale(locale), m_progress(QStringLiteral("Restore"))
    {
    }

    bool changed = false;

    // Restores table from path; single is true in single-file mode.
    Outcome restoreFile(const QString& table, const QString& path, bool single)
    {
        // In single-file mode a file for the change history is refused outright. In all-tables
        // mode, RestoreTables never passes that table.
        if (single && table == ChangeHistoryTable) {
            refuseFile(
                QStringLiteral("The change history is kept by the database server and is not restored from a "
                               "backup file - File Not Restored"));
            return Outcome::EndRestore;
        }
        BackupFileReader reader;
        if (!reader.open(path)) {
            say(path + QStringLiteral(" Not Found"));
            // A missing file ends a single restore, but in all-tables mode it only skips the
            // table.
            return single ? Outcome::EndRestore : Outcome::Untouched;
        }
        FileHeader header;
        if (!ReadHeader(reader, header)) {
            say(QStringLiteral("Delimiter Not Found in Backup File - File Not Restored"));
            // A file without a delimiter ends the restore in both modes.
            return Outcome::EndRestore;
        }
        if (header.tooManyColumns) {
            refuseFile(path + QStringLiteral(" Has More Than 499 Columns - File Not Restored"));
            return single ? Outcome::EndRestore : Outcome::Untouched;
        }
        if (single) {
            // Only single-file mode checks for a view, because all-tables mode skips views before
            // calling.
            for (const SchemaTable& t : SchemaTables(m_connection)) {
                if (t.name == table && t.isView) {
                    refuseFile(table + QStringLiteral(" Is a View - File Not Restored"));
                    return Outcome::EndRestore;
                }
            }
        }
        ShowBusyCursor();
        m_progress.step(table, 0);

        // True only while the rows of an existing table are being deleted, so a failure there ends
        // the whole restore.
        bool emptying = false;
        try {
            TableLoad load(m_connection, table, m_locale, m_progress);
            // Everything up to commit runs in one transaction. Any exception that reaches the
            // handlers below rolls it back, and the table keeps the rows it had.
            m_connection.begin();
            // The change history records the restore by the file's name and the counts of rows.
            m_connection.exec(RestoreNoteStatement(path));
            const QString quoted = SqlIdentifier(table);
            // The create runs in a savepoint. If it is refused, for example for an existing table,
            // only that step is rolled back and created stays false.
            const bool created =
                !m_connection.savepoint([&] { m_connection.execute(CreateStatement(table)); });
            if (created) {
                m_connection.savepoint([&] {
                    m_connection.execute(QStringLiteral("ALTER TABLE ") + quoted +
                                         QStringLiteral(" OWNER TO postgres;"));
                });
                // A table the restore makes is recorded from its first rows on, where the history
                // is kept and the login may give it its triggers.
                m_connection.savepoint([&] { WatchTableWhenHistoryKept(m_connection, table); });
            }
            // Each file column is added in its own savepoint. The first refused addition is taken
            // to mean the table already holds data: all its rows are deleted and no further
            // columns are added. A new table accepts every column and so is never emptied here.
            for (int k = 0; k < header.names.size(); ++k) {
                const QString statement = ColumnStatement(table, header.names[k], header.codes.value(k));
                if (m_connection.savepoint([&] { m_connection.execute(statement); })) {
                    emptying = true;
                    m_connection.execute(QStringLiteral("DELETE from ") + quoted);
                    emptying = false;
                    break;
                }
            }
            const bool stock = table == QLatin1String("Stock");
            // Stock's two constraints are dropped, each in its own savepoint, so a constraint that
            // is already gone does not stop the load.
            if (stock) {
                m_connection.savepoint([&] {
                    m_connection.execute(
                        QStringLiteral("ALTER TABLE \"Stock\"DROP CONSTRAINT \"Product_Unique\""));
                });
                m_connection.savepoint([&] {
                    m_connection.execute(
                        QStringLiteral("ALTER TABLE \"Stock\"DROP CONSTRAINT \"Stock_KEY\""));
                });
            }

            // The open statement gives the column layout; its rows are never read.
            m_query.close();
            m_query.setSql(QStringLiteral("SELECT * from ") + quoted + QStringLiteral(" LIMIT 0"));
            m_query.open();
            // The query is opened after the column statements, so the columns it reports include
            // those just added.
            load.prepare(header, m_query.columns());
            QByteArray line;
            while (reader.nextLine(line)) {
                // The header lines and empty lines give no row.
                if (reader.lineNumber() <= 2 || line.isEmpty())
                    continue;
                if (reader.lineCutOff())
                    load.refuseCutOff(QFileInfo(path).fileName(), reader.lineNumber());
                else
                    load.addLine(line, reader.lineNumber());
            }
            // A read error throws here, so the rows already sent are rolled back along with the
            // rest of the table.
            if (reader.failed())
                throw FileFailure(path.toStdString() + ": " + reader.errorString().toStdString());
            // Sends the last, partly filled batch.
            load.flush();
            if (stock) {
                // Stock_KEY is added again in a savepoint, so if the restored IDs are not unique
                // the constraint is left off and the table is still committed.
                m_connection.savepoint([&] {
                    m_connection.execute(
                        QStringLiteral("ALTER TABLE \"Stock\"ADD CONSTRAINT \"Stock_KEY\" UNIQUE (\"ID\")"));
                });
            }
            m_connection.commit();
            changed = true;
            const QString summary = load.summary();
            if (!summary.isEmpty())
                Operator::current().showNotice(QString(), summary, NoticeKind::Warning);
            return Outcome::Restored;
        } catch (const PgError& error) {
            m_connection.rollback();
            refuseFile(QStringLiteral("Failed to Restore Table: ") + table + QLatin1Char('\n') +
                       error.message());
            // After a server error, the restore stops when rows were being deleted, when the
            // connection failed, or in single-file mode; otherwise the next table is tried.
            if (emptying || error.isConnectionFailure() || single)
                return Outcome::EndRestore;
            return Outcome::Failed;
        } catch (const std::exception& error) {
            // A file that could not be read through, or any other exception, is treated like a
            // refused table, but it never ends an all-tables restore.
            m_connection.rollback();
            refuseFile(QStringLiteral("Failed to Restore Table: ") + table + QLatin1Char('\n') +
                       QString::fromUtf8(error.what()));
            return single ? Outcome::EndRestore : Outcome::Failed;
        }
    }

private:
    // The message dialog's own texts.
    static void say(const QString& text) { Operator::current().showMessage(text); }
    // A file refused, or its table not restored, in words of the program's own.
    static void refuseFile(const QString& text) { Operator::current().showFailure(text); }

    PgConnection& m_connection;
    PgQuery& m_query;
    const QLocale& m_locale;
    ProgressScope m_progress;
};

} // namespace

QString NewGuidText()
{
    // QUuid writes lower-case hexadecimal digits; toUpper gives the upper-case form.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Returns false when the operator declines or chooses no file; otherwise it returns whether any
// table was committed.
bool RestoreTables(PgConnection& connection, PgQuery& query, const QLocale& locale)
{
    const BusyPointer pointer(BusyPointer::FromLaterOn);
    Operator& op = Operator::current();
    if (!op.ask(QStringLiteral("This will Restore Data from a BAK backup file(s)\n"
                               "Data in the Selected Table(s) will be DELETED"),
                QStringLiteral("OC")))
        return false;
    FileRequest request;
    request.title = QStringLiteral("Restore");
    request.filter = QStringLiteral("Backup Files (*.bak)");
    request.proposedName = QStringLiteral("All.bak");
    request.promptOverwrite = false;
    // A file that does not exist may be chosen, so All.bak can name a folder that holds no such
    // file.
    request.acceptMissing = true;
    const std::optional<QString> chosen = op.chooseOpenFile(request);
    if (!chosen)
        return false;

    // Splits at the last slash. If there is none, lastIndexOf gives -1, the folder is empty and
    // the whole text is the file name.
    const qsizetype slash = chosen->lastIndexOf(QLatin1Char('/'));
    const QString folder = chosen->left(slash + 1);
    const QString fileName = chosen->mid(slash + 1);
    Restore restore(connection, query, locale);
    // Choosing All.bak restores each listed table from its own file in that folder, and stops only
    // on EndRestore.
    if (*chosen == folder + QStringLiteral("All.bak")) {
        for (const SchemaTable& table : SchemaTables(connection)) {
            // A write through a view would reach its base table; the change history is the
            // server's own record and never comes from a file.
            if (table.isView || table.name == ChangeHistoryTable)
                continue;
            const QString path = BackupFilePath(folder, table.name);
            if (path.isEmpty()) {
                // A name that cannot name a file in the folder has no file there.
                op.showMessage(folder + table.name + QStringLiteral(".bak Not Found"));
                continue;
            }
            const Outcome outcome = restore.restoreFile(table.name, path, false);
            if (outcome == Outcome::EndRestore)
                break;
        }
    } else {
        // The table name is the file name less its last four characters, the extension, so
        // Members.bak restores Members. A name shorter than four characters gives an empty table
        // name.
        restore.restoreFile(fileName.size() >= 4 ? fileName.left(fileName.size() - 4) : QString(), *chosen,
                            true);
    }
    return restore.changed;
}
