/*
 * Mounts a tmpfs of a chosen size on a temporary folder, so that tests can run a disk out of
 * space. OnMountingProcess comes first: when not root, it reruns the one test inside unshare -rm,
 * where mounting is allowed. A SmallDisk made there mounts in its constructor, and leaveFree fills
 * it with a filler file until only the asked free space is left. The destructor detaches the
 * mount. Failures are kept as text rather than thrown.
 */
#include "tests/support/SmallDisk.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

bool OnMountingProcess(const QString& testName)
{
    // Root, including the child that unshare -r maps to root, mounts in this process.
    if (::geteuid() == 0)
        return true;
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()) {
        ADD_FAILURE() << "unshare is needed to mount a small disk for " << testName.toStdString()
                      << " as an ordinary user";
        return false;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // -r maps the user to root in a new user namespace and -m gives a new mount namespace, so the
    // mount is visible only to the child.
    child.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QCoreApplication::applicationFilePath(),
                                            QStringLiteral("--gtest_filter=") + testName});
    if (!child.waitForFinished(300000)) {
        child.kill();
        ADD_FAILURE() << testName.toStdString() << " did not finish inside unshare -rm";
        return false;
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << testName.toStdString() << " failed inside unshare -rm";
    // As with the rerun on a display, false tells the caller to return; the child's outcome is
    // recorded above.
    return false;
}

SmallDisk::SmallDisk(int kibibytes)
{
    if (!m_folder.isValid()) {
        m_failure = QStringLiteral("no folder to mount at: ") + m_folder.errorString();
        return;
    }
    // For 64 the options read "size=64k,mode=0700".
    const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k,mode=0700";
    if (::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        // m_mounted stays false, so leaveFree refuses and the destructor unmounts nothing.
        m_failure = QStringLiteral("cannot mount a tmpfs at %1: %2 (mounting needs root, or unshare -rm)")
                        .arg(path(), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    // Detached at once even while a file on it is still open; the folder then goes with m_folder.
    if (m_mounted)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

qint64 SmallDisk::freeBytes() const
{
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(path()).constData(), &disk) != 0)
        return -1;
    // The blocks available to the process times the fragment size.
    return static_cast<qint64>(disk.f_bavail) * static_cast<qint64>(disk.f_frsize);
}

bool SmallDisk::leaveFree(qint64 bytes)
{
    if (!m_mounted)
        return false;
    const QByteArray filler = QFile::encodeName(path() + QStringLiteral("/filler"));
    // O_APPEND lets a second call keep adding to the same filler.
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_failure =
            QStringLiteral("cannot create the filler: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const QByteArray block(4096, 'f');
    qint64 free = freeBytes();
    while (free > bytes) {
        // At most one 4096-byte block per write, and less near the goal: with 10000 free and 3000
        // asked, the first write is 4096 bytes. Free space is read again after each write because
        // the file system counts it in its own blocks.
        const qint64 size = std::min<qint64>(block.size(), free - bytes);
        if (::write(fd, block.constData(), static_cast<size_t>(size)) <= 0)
            break; // full
        free = freeBytes();
    }
    ::close(fd);
    if (freeBytes() > bytes) {
        m_failure = QStringLiteral("the disk keeps %1 bytes free").arg(freeBytes());
        return false;
    }
    return true;
}
