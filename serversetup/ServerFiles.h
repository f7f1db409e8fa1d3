#pragma once
// The files kavenor-server-setup writes on the server's side (the client authentication file,
// the certificate and its key): written in full beside their name and moved over it, so that a
// failure leaves the old file as it was; and the locks that keep two runs apart.

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/types.h>

// The whole file. Throws std::runtime_error.
QByteArray ReadWholeFile(const QString& path);

// Writes a new file with the given mode; never replaces or follows an existing one, and leaves
// nothing when it fails. Throws std::runtime_error.
void WriteNewFile(const QString& path, const QByteArray& bytes, mode_t mode);

// Replaces the file at path (a link is followed to its target) with bytes: a new file with the
// given mode is written in the same folder and moved over the old one. Throws
// std::runtime_error; the old file then stays as it was.
void ReplaceFile(const QString& path, const QByteArray& bytes, mode_t mode);

// The permission bits of an existing file; fallback when it cannot be looked at.
mode_t ModeOf(const QString& path, mode_t fallback);

// An exclusive lock (flock) on a file or folder, held until it is destroyed. A second process
// that asks for the same lock waits for it.
class FileLock {
public:
    // Opens path for reading and locks it; when another process holds the lock, calls waiting
    // once and then waits. Returns an empty lock when path cannot be opened.
    static FileLock take(const QString& path, const std::function<void()>& waiting);
    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
