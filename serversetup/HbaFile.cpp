#include "serversetup/HbaFile.h"

#include <QList>

namespace {

// The fields of one line: blanks separate them, double quotes enclose a field that holds
// blanks or a '#', and an unquoted '#' starts a comment.
QStringList fieldsOf(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    bool inField = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inField = true;
        } else if (!quoted && c == QLatin1Char('#')) {
            break;
        } else if (!quoted && c.isSpace()) {
            if (inField)
                fields << field;
            field.clear();
            inField = false;
        } else {
            field += c;
            inField = true;
        }
    }
    if (inField)
        fields << field;
    return fields;
}

QString comment(const QString& network)
{
    return QStringLiteral("# Kavenor's logins from %1, over TLS only (kavenor-server-setup)").arg(network);
}

QString rejectLine(const QString& network)
{
    return QStringLiteral("hostnossl Kavenor +%1 %2 reject").arg(QLatin1String(OperatorsRole), network);
}

QString admitLine(const QString& network)
{
    return QStringLiteral("hostssl Kavenor +%1 %2 scram-sha-256").arg(QLatin1String(OperatorsRole), network);
}

// The one line that earlier versions appended, for the role alone.
QString earlierLine(const QString& network)
{
    return QStringLiteral("hostssl Kavenor kavenor %1 scram-sha-256").arg(network);
}

// A line for TCP connections: the server matches only these against a client's address.
bool isTcpLine(const QStringList& fields)
{
    return !fields.isEmpty() && fields.first().startsWith(QLatin1String("host"));
}

// One of the lines the helper writes, for any network: its network, else empty.
QString kavenorNetworkOf(const QStringList& fields)
{
    if (fields.size() != 5 || fields[1] != QLatin1String("Kavenor"))
        return {};
    const QString& network = fields[3];
    if (fields == fieldsOf(rejectLine(network)) || fields == fieldsOf(admitLine(network)) ||
        fields == fieldsOf(earlierLine(network)))
        return network;
    return {};
}

// The file's lines without their line feeds; a last line that ends with one leaves an empty
// entry, so that joining them again gives the same bytes.
QList<QByteArray> linesOf(const QByteArray& contents)
{
    return contents.split('\n');
}

} // namespace

QStringList KavenorHbaLines(const QString& network)
{
    return {comment(network), rejectLine(network), admitLine(network)};
}

bool HbaAdmitsOverTlsOnly(const QByteArray& contents, const QString& network)
{
    const QStringList reject = fieldsOf(rejectLine(network));
    const QStringList admit = fieldsOf(admitLine(network));
    bool rejected = false;
    for (const QByteArray& line : linesOf(contents)) {
        const QStringList fields = fieldsOf(QString::fromUtf8(line));
        if (!isTcpLine(fields))
            continue;
        if (fields == reject)
            rejected = true;
        else if (fields == admit)
            return rejected;
        else if (kavenorNetworkOf(fields).isEmpty())
            return false;
    }
    return false;
}

QByteArray HbaWithKavenorLines(const QByteArray& contents, const QString& network)
{
    if (HbaAdmitsOverTlsOnly(contents, network))
        return contents;
    QList<QByteArray> lines = linesOf(HbaWithoutKavenorLines(contents, network));
    // At the end: before the empty entry of a last line feed, or after a last line without one,
    // which the join then ends.
    qsizetype at = lines.size();
    if (lines.last().isEmpty())
        --at;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList fields = fieldsOf(QString::fromUtf8(lines[i]));
        if (isTcpLine(fields) && kavenorNetworkOf(fields).isEmpty()) {
            at = i;
            break;
        }
    }
    // A comment right above that line speaks of it ("# IPv4 local connections:"): it stays with it.
    while (at > 0 && at < lines.size() && lines[at - 1].trimmed().startsWith('#'))
        --at;
    QList<QByteArray> block;
    for (const QString& line : KavenorHbaLines(network))
        block << line.toUtf8();
    for (qsizetype i = 0; i < block.size(); ++i)
        lines.insert(at + i, block[i]);
    return lines.join('\n');
}

QByteArray HbaWithoutKavenorLines(const QByteArray& contents, const QString& network)
{
    const QByteArray ours = comment(network).toUtf8();
    QList<QByteArray> kept;
    for (const QByteArray& line : linesOf(contents)) {
        if (line.trimmed() == ours || kavenorNetworkOf(fieldsOf(QString::fromUtf8(line))) == network)
            continue;
        kept << line;
    }
    return kept.join('\n');
}

QStringList HbaKavenorNetworks(const QByteArray& contents)
{
    QStringList networks;
    for (const QByteArray& line : linesOf(contents)) {
        const QString network = kavenorNetworkOf(fieldsOf(QString::fromUtf8(line)));
        if (!network.isEmpty() && !networks.contains(network))
            networks << network;
    }
    return networks;
}
