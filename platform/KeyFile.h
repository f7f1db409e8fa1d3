#pragma once
// A registry key stood in for by a file: named text values, one per line, kept as UTF-8 with
// escapes so that every text comes back exactly as it was written.
//
// File format: each line is `name=value`, ended by a line feed. In both parts a backslash
// starts an escape: \\ \n \r \t, \= (needed in names only, since the first bare "=" ends
// the name) and \uXXXX (four hex digits, one UTF-16 code unit) for other control
// characters, U+FEFF and unpaired surrogates. Everything else is written as it is.

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

class KeyFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Named text values in the order they were first stored. Names match without regard to
// letter case and keep the spelling they were first stored with, as registry values do.
class KeyValues {
public:
    struct Entry {
        QString name;
        QString value;
    };

    // Empty text when the name is absent.
    QString value(const QString& name) const;
    bool contains(const QString& name) const;
    // Creates the value, or replaces the text of the one stored under any spelling of name.
    void set(const QString& name, const QString& value);
    const QList<Entry>& entries() const { return m_entries; }

private:
    qsizetype indexOf(const QString& name) const;

    QList<Entry> m_entries;
};

// What a key file's bytes hold. A damaged file (invalid UTF-8, a bad escape, a line without
// "=", raw control characters, a name twice, a last line without its line feed) still
// yields every entry that can be read.
struct KeyFileContents {
    KeyValues values;
    bool damaged = false;
};

QByteArray EncodeKeyFile(const KeyValues& values);
KeyFileContents DecodeKeyFile(const QByteArray& bytes);

// One key file. Every call opens the file and releases it again; nothing is cached.
class KeyFile {
public:
    explicit KeyFile(QString path);
    const QString& path() const { return m_path; }

    // The readable values; a missing or unreadable file holds none.
    KeyValues read() const;

    // Creates or replaces one value. The file is replaced as a whole (temporary file in the
    // same folder, flushed to disk, renamed over the old one) and is readable and writable by
    // its owner only. A damaged file is first copied aside as "<file>.damaged-<time>", and
    // the new file holds its readable entries plus the change. Throws KeyFileError when the
    // file cannot be read or written; the old file is then left as it was.
    void write(const QString& name, const QString& value) const;

    // Creates folder and any missing parents; false when that is impossible.
    static bool makeFolder(const QString& folder);

private:
    QString m_path;
};
