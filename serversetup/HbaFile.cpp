#include "serversetup/HbaFile.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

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

std::runtime_error failure(const QString& what, const QString& path)
{
    return std::runtime_error(QStringLiteral("cannot %1 %2: %3")
                                  .arg(what, path, QString::fromLocal8Bit(strerror(errno)))
                                  .toStdString());
}

} // namespace

QString KavenorHbaLine(const QString& network)
{
    return QStringLiteral("hostssl Kavenor kavenor %1 scram-sha-256").arg(network);
}

bool HbaHasKavenorLine(const QByteArray& contents, const QString& network)
{
    const QStringList wanted = fieldsOf(KavenorHbaLine(network));
    for (const QByteArray& line : contents.split('\n')) {
        if (fieldsOf(QString::fromUtf8(line)) == wanted)
            return true;
    }
    return false;
}

void AppendKavenorHbaLine(const QString& path, const QString& network)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw failure(QStringLiteral("open"), path);
    QByteArray text;
    // A last line without its line feed would run into the new one.
    char last = '\n';
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size > 0 && ::pread(fd, &last, 1, size - 1) != 1)
        last = '\n';
    if (last != '\n')
        text += '\n';
    text += "# Kavenor's own login from the office network, over TLS only (kavenor-server-setup)\n" +
            KavenorHbaLine(network).toUtf8() + '\n';
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::runtime_error error = failure(QStringLiteral("write to"), path);
            ::close(fd);
            throw error;
        }
        written += n;
    }
    const bool synced = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced)
        throw failure(QStringLiteral("write to"), path);
}
