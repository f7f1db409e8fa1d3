#pragma once
// A disk that fills up, for tests: a small tmpfs of its own mounted at a new folder and
// unmounted when the object goes, whether the test passed or not. Mounting needs root, which
// CI is; for an ordinary user OnMountingProcess runs the test again inside `unshare -rm`. A
// test on a small disk never skips: what keeps it from mounting fails it, with the reason.

#include <QString>
#include <QTemporaryDir>

// True when this process may mount (root, or root of a user namespace). Otherwise runs the
// test program again for testName inside `unshare -rm`, records its outcome as this test's and
// returns false: the caller then returns.
bool OnMountingProcess(const QString& testName);

class SmallDisk {
public:
    explicit SmallDisk(int kibibytes = 64);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Empty when mounted, otherwise why it is not.
    QString failure() const { return m_failure; }
    // The folder the disk is mounted at.
    QString path() const { return m_folder.path(); }
    // Fills the disk with the file "filler" until at most bytes stay free (0: full). False, with
    // failure() telling why, when that cannot be done.
    bool leaveFree(qint64 bytes);
    qint64 freeBytes() const;

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
    QString m_failure;
};
