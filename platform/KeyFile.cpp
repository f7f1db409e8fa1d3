#include "platform/KeyFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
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
        // A reader drops blanks at either end, so those are written as escapes.
        if (u == u' ' && (i == 0 || i == text.size() - 1)) {
            appendUnitEscape(out, u);
            continue;
        }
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

// How many characters the escape at text[at] (a backslash) takes up; 0 when that backslash is
// an ordinary character, as it is in a hand-written "C:\Backups" or "Sea\Shell".
qsizetype escapeLength(QStringView text, qsizetype at)
{
    if (at + 1 >= text.size())
        return 0;
    switch (text.at(at + 1).unicode()) {
    case u'\\':
    case u'n':
    case u'r':
    case u't':
    case u'=':
        return 2;
    case u'u':
        if (at + 5 >= text.size())
            return 0;
        for (qsizetype k = at + 2; k <= at + 5; ++k) {
            if (hexDigit(text.at(k).unicode()) < 0)
                return 0;
        }
        return 6;
    default:
        return 0;
    }
}

QStringView withoutOuterBlanks(QStringView text)
{
    while (!text.isEmpty() && text.front() == u' ')
        text = text.sliced(1);
    while (!text.isEmpty() && text.back() == u' ')
        text.chop(1);
    return text;
}

QString unescaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text.at(i) == u'\\' ? escapeLength(text, i) : 0;
        if (length == 0) {
            out.append(text.at(i));
            ++i;
            continue;
        }
        switch (text.at(i + 1).unicode()) {
        case u'n':
            out.append(u'\n');
            break;
        case u'r':
            out.append(u'\r');
            break;
        case u't':
            out.append(u'\t');
            break;
        case u'u': {
            char16_t unit = 0;
            for (qsizetype k = i + 2; k < i + 6; ++k)
                unit = char16_t(unit * 16 + hexDigit(text.at(k).unicode()));
            out.append(QChar(unit));
            break;
        }
        default: // the backslash and "=" stand for themselves
            out.append(text.at(i + 1));
            break;
        }
        i += length;
    }
    return out;
}

std::optional<KeyValues::Entry> decodeLine(QByteArrayView line)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(line);
    if (decoder.hasError())
        return std::nullopt;
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return isRawControl(c.unicode()); }))
        return std::nullopt;

    qsizetype separator = 0;
    while (separator < text.size() && text.at(separator) != u'=') {
        const qsizetype length = text.at(separator) == u'\\' ? escapeLength(text, separator) : 0;
        separator += length > 0 ? length : 1;
    }
    if (separator >= text.size())
        return std::nullopt;
    const QStringView whole(text);
    return KeyValues::Entry{unescaped(withoutOuterBlanks(whole.first(separator))),
                            unescaped(withoutOuterBlanks(whole.sliced(separator + 1)))};
}

// ---- the file on disk ----

enum class ReadOutcome { Read, Missing, Failed };

struct RawFile {
    ReadOutcome outcome = ReadOutcome::Failed;
    QByteArray bytes;
    QString reason;
    KeyFile::Stamp stamp;
};

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// A replacement shows as another inode, an edit in place as another size or change time (which
// no program can set back).
KeyFile::Stamp stampOf(const struct stat& info)
{
    return {true,
            quint64(info.st_dev),
            quint64(info.st_ino),
            qint64(info.st_size),
            nanoseconds(info.st_mtim),
            nanoseconds(info.st_ctim)};
}

// The stamp of the file as it is now; nothing when only a read can tell (an error other than a
// missing file, something other than a regular file).
std::optional<KeyFile::Stamp> currentStamp(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return KeyFile::Stamp{};
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    return stampOf(info);
}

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
        return {missing ? ReadOutcome::Missing : ReadOutcome::Failed, {}, errorText(error), {}};
    }
    RawFile result;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.reason = errorText(errno);
    } else if (!S_ISREG(info.st_mode)) {
        result.reason = QStringLiteral("it is not a regular file");
    } else {
        // Taken before the bytes, so that a change while they are read shows at the next look.
        result.stamp = stampOf(info);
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

// The stamp of the new file; nothing when it cannot be told, so that the next access reads it.
std::optional<KeyFile::Stamp> replaceFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    QByteArray temporary = native + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        failWrite(path, errorText(errno));
    bool written = ::fchmod(fd, OwnerOnly) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    int error = written ? 0 : errno;
    if (written && ::rename(temporary.constData(), native.constData()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::close(fd);
        ::unlink(temporary.constData());
        failWrite(path, errorText(error));
    }
    // Taken from the descriptor after the rename (which changes the file's change time), so
    // that it belongs to the file written here even if another one has replaced it since.
    std::optional<KeyFile::Stamp> stamp;
    struct stat info {};
    if (::fstat(fd, &info) == 0)
        stamp = stampOf(info);
    ::close(fd);
    syncFolderOf(path);
    return stamp;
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

QString KeyValues::foldedName(const QString& name)
{
    // Folded one code point at a time, as QString::compare(Qt::CaseInsensitive) folds them.
    QString folded;
    folded.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t point = name.at(i).unicode();
        if (QChar::isHighSurrogate(point) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            point = QChar::surrogateToUcs4(char16_t(point), name.at(++i).unicode());
        const char32_t foldedPoint = QChar::toCaseFolded(point);
        if (QChar::requiresSurrogates(foldedPoint)) {
            folded += QChar(QChar::highSurrogate(foldedPoint));
            folded += QChar(QChar::lowSurrogate(foldedPoint));
        } else {
            folded += QChar(char16_t(foldedPoint));
        }
    }
    return folded;
}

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
    const QString key = foldedName(name);
    const auto at = m_index.constFind(key);
    if (at != m_index.constEnd()) {
        m_entries[*at].value = value;
        return;
    }
    m_index.insert(key, m_entries.size());
    m_entries.append({name, value});
}

qsizetype KeyValues::indexOf(const QString& name) const
{
    return m_index.value(foldedName(name), -1);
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
            // An editor may leave the last line without its line feed.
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

bool KeyFile::refresh(QString& reason) const
{
    if (m_known && currentStamp(m_path) == m_stamp)
        return true;
    RawFile raw = readWhole(m_path);
    if (raw.outcome == ReadOutcome::Failed) {
        m_known = false;
        m_contents = {};
        m_damagedBytes.clear();
        reason = raw.reason;
        return false;
    }
    m_contents = DecodeKeyFile(raw.bytes);
    m_damagedBytes = m_contents.damaged ? std::move(raw.bytes) : QByteArray();
    m_stamp = raw.stamp;
    m_known = true;
    return true;
}

KeyValues KeyFile::read() const
{
    QString reason;
    refresh(reason);
    return m_contents.values;
}

void KeyFile::write(const QString& name, const QString& value) const
{
    QString reason;
    if (!refresh(reason))
        failWrite(m_path, QStringLiteral("the existing file cannot be read: %1").arg(reason));
    if (m_contents.damaged)
        setAside(m_path, m_damagedBytes);
    KeyValues values = m_contents.values;
    values.set(name, value);
    const std::optional<Stamp> written = replaceFile(m_path, EncodeKeyFile(values));
    m_contents = {std::move(values), false};
    m_damagedBytes.clear();
    m_known = written.has_value();
    if (written)
        m_stamp = *written;
}

bool KeyFile::makeFolder(const QString& folder)
{
    return !folder.isEmpty() && QDir().mkpath(folder) && QFileInfo(folder).isDir();
}
