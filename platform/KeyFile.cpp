#include "KeyFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t OwnerOnly = S_IRUSR | S_IWUSR;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void failWrite(const QString& path, const QString& reason)
{
    throw KeyFileError(QStringLiteral("Cannot write the configuration file \"%1\": %2")
                           .arg(QDir::toNativeSeparators(path), reason)
                           .toStdString());
}

// ---- text of the file ----

bool isHighSurrogate(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}
bool isRawControl(char16_t u)
{
    return u < 0x20 || u == 0x7F;
}

void appendUnitEscape(QString& out, char16_t u)
{
    out += QLatin1String("\\u") + QString::number(uint(u), 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

void appendEscaped(QString& out, const QString& text, bool isName)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        switch (u) {
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        case u'=':
            out += isName ? QLatin1String("\\=") : QLatin1String("=");
            continue;
        default:
            break;
        }
        if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text.at(i + 1).unicode())) {
            out += text.at(i);
            out += text.at(++i);
        } else if (isRawControl(u) || u == 0xFEFF || isHighSurrogate(u) || isLowSurrogate(u)) {
            // UTF-8 has no form for half a surrogate pair. U+FEFF is escaped so that a
            // byte-order mark an editor puts at the start of the file can be dropped without
            // ever eating a character of ours.
            appendUnitEscape(out, u);
        } else {
            out += text.at(i);
        }
    }
}

int hexDigit(char16_t u)
{
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

std::optional<KeyValues::Entry> decodeLine(QByteArrayView line)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(line);
    if (decoder.hasError())
        return std::nullopt;

    KeyValues::Entry entry;
    QString* part = &entry.name;
    bool inValue = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (isRawControl(u))
            return std::nullopt;
        if (u == u'=' && !inValue) {
            inValue = true;
            part = &entry.value;
            continue;
        }
        if (u != u'\\') {
            part->append(text.at(i));
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        switch (text.at(i).unicode()) {
        case u'\\':
            part->append(u'\\');
            break;
        case u'n':
            part->append(u'\n');
            break;
        case u'r':
            part->append(u'\r');
            break;
        case u't':
            part->append(u'\t');
            break;
        case u'=':
            part->append(u'=');
            break;
        case u'u': {
            if (i + 4 >= text.size())
                return std::nullopt;
            char16_t unit = 0;
            for (int k = 1; k <= 4; ++k) {
                const int digit = hexDigit(text.at(i + k).unicode());
                if (digit < 0)
                    return std::nullopt;
                unit = char16_t(unit * 16 + digit);
            }
            part->append(QChar(unit));
            i += 4;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    if (!inValue)
        return std::nullopt;
    return entry;
}

// ---- the file on disk ----

enum class ReadOutcome { Read, Missing, Failed };

struct RawFile {
    ReadOutcome outcome = ReadOutcome::Failed;
    QByteArray bytes;
    QString reason;
};

RawFile readWhole(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that a pipe put where the file belongs cannot hang the program.
    int fd;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // Below a missing folder or a regular file there is no file either; the write that
        // follows then reports the real reason.
        const bool missing = error == ENOENT || error == ENOTDIR;
        return {missing ? ReadOutcome::Missing : ReadOutcome::Failed, {}, errorText(error)};
    }
    RawFile result;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.reason = errorText(errno);
    } else if (!S_ISREG(info.st_mode)) {
        result.reason = QStringLiteral("it is not a regular file");
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result.reason = errorText(errno);
                break;
            }
            if (n == 0) {
                result.outcome = ReadOutcome::Read;
                break;
            }
            result.bytes.append(buffer, n);
        }
    }
    ::close(fd);
    if (result.outcome != ReadOutcome::Read)
        result.bytes.clear();
    return result;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

// Makes the rename itself durable. Some file systems refuse fsync on a folder; the new
// file's contents are on disk already, so that refusal is not worth failing the write for.
void syncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void replaceFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    QByteArray temporary = native + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        failWrite(path, errorText(errno));
    bool written = ::fchmod(fd, OwnerOnly) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.constData(), native.constData()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.constData());
        failWrite(path, errorText(error));
    }
    syncFolderOf(path);
}

// Keeps the bytes of a damaged file under a name of their own before it is rewritten, so
// that nothing an editor or a crash left behind is thrown away.
void setAside(const QString& path, const QByteArray& bytes)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        QString aside = path + QStringLiteral(".damaged-") + stamp;
        if (attempt > 1)
            aside += QLatin1Char('-') + QString::number(attempt);
        const QByteArray native = QFile::encodeName(aside);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, OwnerOnly);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            failWrite(path, QStringLiteral("the damaged file cannot be set aside: %1").arg(errorText(errno)));
        bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
        int error = written ? 0 : errno;
        if (::close(fd) != 0 && written) {
            written = false;
            error = errno;
        }
        if (!written) {
            ::unlink(native.constData());
            failWrite(path, QStringLiteral("the damaged file cannot be set aside: %1").arg(errorText(error)));
        }
        return;
    }
    failWrite(path, QStringLiteral("the damaged file cannot be set aside: too many earlier "
                                   "copies with the same time"));
}

} // namespace

QString KeyValues::value(const QString& name) const
{
    const qsizetype i = indexOf(name);
    return i < 0 ? QString() : m_entries.at(i).value;
}

bool KeyValues::contains(const QString& name) const
{
    return indexOf(name) >= 0;
}

void KeyValues::set(const QString& name, const QString& value)
{
    const qsizetype i = indexOf(name);
    if (i < 0)
        m_entries.append({name, value});
    else
        m_entries[i].value = value;
}

qsizetype KeyValues::indexOf(const QString& name) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QByteArray EncodeKeyFile(const KeyValues& values)
{
    QString text;
    for (const KeyValues::Entry& entry : values.entries()) {
        appendEscaped(text, entry.name, true);
        text += QLatin1Char('=');
        appendEscaped(text, entry.value, false);
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

KeyFileContents DecodeKeyFile(const QByteArray& bytes)
{
    KeyFileContents result;
    QByteArrayView rest(bytes);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    while (!rest.isEmpty()) {
        QByteArrayView line;
        const qsizetype end = rest.indexOf('\n');
        if (end < 0) {
            // Every line is written with its line feed, so this one may have been cut short.
            result.damaged = true;
            line = rest;
            rest = {};
        } else {
            line = rest.first(end);
            rest = rest.sliced(end + 1);
        }
        // Tolerates a file that was saved by an editor with Windows line ends.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const std::optional<KeyValues::Entry> entry = decodeLine(line);
        if (!entry || result.values.contains(entry->name)) {
            result.damaged = true;
            continue;
        }
        result.values.set(entry->name, entry->value);
    }
    return result;
}

KeyFile::KeyFile(QString path) : m_path(std::move(path)) {}

KeyValues KeyFile::read() const
{
    const RawFile raw = readWhole(m_path);
    if (raw.outcome != ReadOutcome::Read)
        return {};
    return DecodeKeyFile(raw.bytes).values;
}

void KeyFile::write(const QString& name, const QString& value) const
{
    const RawFile raw = readWhole(m_path);
    if (raw.outcome == ReadOutcome::Failed)
        failWrite(m_path, QStringLiteral("the existing file cannot be read: %1").arg(raw.reason));
    KeyFileContents contents = DecodeKeyFile(raw.bytes);
    if (contents.damaged)
        setAside(m_path, raw.bytes);
    contents.values.set(name, value);
    replaceFile(m_path, EncodeKeyFile(contents.values));
}

bool KeyFile::makeFolder(const QString& folder)
{
    return !folder.isEmpty() && QDir().mkpath(folder) && QFileInfo(folder).isDir();
}
