/*
 * Writes a file through a new, hidden temporary file in the destination's folder, buffering the
 * data in memory. commit() flushes the buffer, syncs and closes the file, then renames it over the
 * final path. Without commit the destructor closes and removes the temporary file. Every failure
 * throws FileWriteError with the system's error text.
 */
#include "data/ReplacingFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The buffer is written out once it holds 1 << 20 bytes (1 MiB); the constructor reserves twice
// that.
constexpr qsizetype WriteBlock = 1 << 20;

} // namespace

FileWriteError::FileWriteError(const QString& action, const QString& path, const QString& reason)
    : std::runtime_error((action + QLatin1Char(' ') + path + QStringLiteral(": ") + reason).toStdString()),
      m_path(path), m_reason(reason)
{
}

ReplacingFile::ReplacingFile(const QString& finalPath)
    : m_finalPath(finalPath), m_final(QFile::encodeName(finalPath))
{
    const QByteArray folder = QFile::encodeName(QFileInfo(finalPath).absolutePath());
    // O_EXCL fails with EEXIST on a name already taken, which only tries another random name, up
    // to 100 times; any other error throws at once.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_temp =
            folder + "/.kavenor-" + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
        m_fd = ::open(m_temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            fail("cannot create");
    }
    if (m_fd < 0)
        fail("cannot create");
    m_buffer.reserve(2 * WriteBlock);
}

ReplacingFile::~ReplacingFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_temp.constData());
    }
}

void ReplacingFile::flushIfFull()
{
    if (m_buffer.size() >= WriteBlock)
        flush();
}

void ReplacingFile::commit()
{
    flush();
    if (::fsync(m_fd) != 0)
        fail("cannot write");
    // m_fd is cleared before close, so the destructor will not close or unlink again; commit
    // removes the temporary file itself on failure.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        // errno is saved because unlink may overwrite it, and fail() reports errno.
        const int error = errno;
        ::unlink(m_temp.constData());
        errno = error;
        fail("cannot write");
    }
    if (::rename(m_temp.constData(), m_final.constData()) != 0) {
        const int error = errno;
        ::unlink(m_temp.constData());
        errno = error;
        fail("cannot replace");
    }
}

void ReplacingFile::flush()
{
    qsizetype at = 0;
    while (at < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.constData() + at, static_cast<size_t>(m_buffer.size() - at));
        // An interrupted write is retried, and short writes loop until the buffer is out; a write
        // of zero bytes is reported as ENOSPC.
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            fail("cannot write");
        at += n;
    }
    // The buffer keeps its room: growing it again for every block costs more than the writing.
    m_buffer.resize(0);
}

void ReplacingFile::fail(const char* action)
{
    // errno is copied first, before building the message can change it.
    const int error = errno;
    throw FileWriteError(QString::fromLatin1(action), m_finalPath,
                         QString::fromLocal8Bit(std::strerror(error)));
}
