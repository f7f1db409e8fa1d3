#pragma once
// A file written beside its final name and moved over it only once it is complete and on disk:
// a full disk or any other failure leaves an earlier file of that name as it was, and a file
// given up leaves nothing behind. The backup, the CSV export and PDF files are written so.

#include <QByteArray>
#include <QString>

#include <stdexcept>

// A file that could not be written; reason is the system's word for why ("No space left on
// device").
class FileWriteError : public std::runtime_error {
public:
    FileWriteError(const QString& action, const QString& path, const QString& reason);
    QString path() const { return m_path; }
    QString reason() const { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

class ReplacingFile {
public:
    // Creates the temporary file in the folder of finalPath. Throws FileWriteError.
    explicit ReplacingFile(const QString& finalPath);
    // Not committed: the temporary file is removed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Bytes to write; flushIfFull writes them once they fill a block, commit writes the rest.
    QByteArray& buffer() { return m_buffer; }
    // Throws FileWriteError.
    void flushIfFull();
    // Writes the rest, puts the file on disk and moves it over the final name. Throws
    // FileWriteError; the final name then keeps what it had.
    void commit();

private:
    void flush();
    [[noreturn]] void fail(const char* action);

    QString m_finalPath;
    QByteArray m_final;
    QByteArray m_temp;
    QByteArray m_buffer;
    int m_fd = -1;
};
