/*
 * Reads whole files, writes new ones that never reuse an existing name, and replaces a file by
 * writing a fresh temporary in its folder and renaming it over the target. writeFresh does the
 * writing for both and removes its file on failure. FileLock holds an flock on an open descriptor,
 * released when the descriptor is closed by the destructor or by move-assignment.
 */
#include "serversetup/ServerFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::runtime_error failure(const QString& what, const QString& path, int error)
{
    return std::runtime_error(QStringLiteral("cannot %1 %2: %3")
                                  .arg(what, path, QString::fromLocal8Bit(strerror(error)))
                                  .toStdString());
}

// Writes bytes to the new file at path and puts it on disk; on failure the file is removed and
// the system's error number returned (0 when written).
int writeFresh(const QByteArray& native, const QByteArray& bytes, mode_t mode)
{
    // O_EXCL and O_NOFOLLOW make the call fail on any existing file or link, so nothing already
    // there is written through or truncated.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return errno;
    // open applies the umask to mode, so fchmod sets exactly the bits asked for.
    int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
    for (qsizetype written = 0; error == 0 && written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as EIO, so the loop cannot spin without progress.
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        written += n > 0 ? n : 0;
    }
    // fsync before close puts the contents on disk before ReplaceFile renames the file into place.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(native.constData());
    return error;
}

} // namespace

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    return file.readAll();
}

void WriteNewFile(const QString& path, const QByteArray& bytes, mode_t mode)
{
    if (const int error = writeFresh(QFile::encodeName(path), bytes, mode))
        throw failure(QStringLiteral("write"), path, error);
}

void ReplaceFile(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    // A dangling link has an empty canonical path and fails as ENOENT.
    if (target.isEmpty())
        throw failure(QStringLiteral("follow"), path, ENOENT);
    const QByteArray final = QFile::encodeName(target);
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    QByteArray temporary;
    int error = EEXIST;
    // The temporary sits in the target's folder so the rename stays on one filesystem; a random
    // name that already exists is tried again, up to 100 times.
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        temporary = folder + "/.kavenor-server-setup-" +
                    QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
        error = writeFresh(temporary, bytes, mode);
    }
    if (error != 0)
        throw failure(QStringLiteral("write a new"), target, error);
    if (::rename(temporary.constData(), final.constData()) != 0) {
        error = errno;
        ::unlink(temporary.constData());
        throw failure(QStringLiteral("replace"), target, error);
    }
    // The rename is on disk once the folder is.
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

mode_t ModeOf(const QString& path, mode_t fallback)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return fallback;
    // 07777 keeps the setuid, setgid and sticky bits along with the permissions.
    return info.st_mode & 07777;
}

FileLock FileLock::take(const QString& path, const std::function<void()>& waiting)
{
    FileLock lock;
    lock.m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (lock.m_fd < 0)
        return lock;
    // Trying without blocking first means waiting is called only when another process holds the
    // lock.
    if (::flock(lock.m_fd, LOCK_EX | LOCK_NB) == 0)
        return lock;
    if (errno == EWOULDBLOCK)
        waiting();
    while (::flock(lock.m_fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            throw failure(QStringLiteral("lock"), path, errno);
    }
    return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : m_fd(other.m_fd)
{
    // The moved-from lock gives up its descriptor, so only one destructor closes it.
    other.m_fd = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
