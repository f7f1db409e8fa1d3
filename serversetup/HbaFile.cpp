#include "serversetup/HbaFile.h"

#include <QList>
#include <QRegularExpression>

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

// The comment above the lines, which also keeps the listen addresses --listen added for the
// network, so that --close takes away those and no others.
QString comment(const QString& network, const QStringList& added)
{
    return QStringLiteral("# Kavenor's logins from %1, over TLS only (kavenor-server-setup%2)")
        .arg(network, added.isEmpty()
                          ? QString()
                          : QStringLiteral(", which added listen_addresses ") + added.join(QLatin1Char(',')));
}

// The listen addresses a comment line of the helper's for network names; nothing when the line
// is no such comment.
std::optional<QStringList> commentedAddresses(const QByteArray& line, const QString& network)
{
    static const QRegularExpression form(QStringLiteral(
        "^# Kavenor's logins from (\\S+), over TLS only \\(kavenor-server-setup(?:, which added "
        "listen_addresses (\\S+))?\\)$"));
    const QRegularExpressionMatch match = form.match(QString::fromUtf8(line.trimmed()));
    if (!match.hasMatch() || match.captured(1) != network)
        return std::nullopt;
    return match.captured(2).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// The comment that earlier versions wrote above their single line.
const QByteArray EarlierComment =
    "# Kavenor's own login from the office network, over TLS only (kavenor-server-setup)";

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

QStringList KavenorHbaLines(const QString& network, const QStringList& addedAddresses)
{
    return {comment(network, addedAddresses), rejectLine(network), admitLine(network)};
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

QByteArray HbaWithKavenorLines(const QByteArray& contents, const QString& network,
                               const QString& addedAddress)
{
    QStringList added = HbaAddedListenAddresses(contents, network).value_or(QStringList());
    if (!addedAddress.isEmpty() && !added.contains(addedAddress))
        added << addedAddress;
    QList<QByteArray> lines = linesOf(contents);
    if (HbaAdmitsOverTlsOnly(contents, network)) {
        // The lines stay where they are; the comment above them gets the address.
        const QByteArray wanted = comment(network, added).toUtf8();
        const QByteArray reject = rejectLine(network).toUtf8();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (commentedAddresses(lines[i], network)) {
                lines[i] = wanted;
                return lines.join('\n');
            }
            if (fieldsOf(QString::fromUtf8(lines[i])) == fieldsOf(QString::fromUtf8(reject))) {
                if (added.isEmpty())
                    return contents;
                lines.insert(i, wanted);
                return lines.join('\n');
            }
        }
        return contents;
    }
    lines = linesOf(HbaWithoutKavenorLines(contents, network));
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
    for (const QString& line : KavenorHbaLines(network, added))
        block << line.toUtf8();
    for (qsizetype i = 0; i < block.size(); ++i)
        lines.insert(at + i, block[i]);
    return lines.join('\n');
}

QByteArray HbaWithoutKavenorLines(const QByteArray& contents, const QString& network)
{
    const QList<QByteArray> lines = linesOf(contents);
    QList<QByteArray> kept;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool earlierComment = lines[i].trimmed() == EarlierComment && i + 1 < lines.size() &&
                                    kavenorNetworkOf(fieldsOf(QString::fromUtf8(lines[i + 1]))) == network;
        if (earlierComment || commentedAddresses(lines[i], network) ||
            kavenorNetworkOf(fieldsOf(QString::fromUtf8(lines[i]))) == network)
            continue;
        kept << lines[i];
    }
    return kept.join('\n');
}

std::optional<QStringList> HbaAddedListenAddresses(const QByteArray& contents, const QString& network)
{
    for (const QByteArray& line : linesOf(contents)) {
        if (auto addresses = commentedAddresses(line, network))
            return addresses;
    }
    return std::nullopt;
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
