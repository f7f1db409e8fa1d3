#pragma once
// A registry key stood in for by a file: named text values, one per line, kept as UTF-8 with
// escapes so that every text comes back exactly as it was written, and readable and editable
// by hand.
//
// File format: each line is `name=value`, ended by a line feed. In both parts a backslash
// followed by one of these is an escape: \\ \n \r \t, \= (needed in names only, since the
// first bare "=" ends the name) and \uXXXX (four hex digits, one UTF-16 code unit) for other
// control characters, U+FEFF, unpaired surrogates and blanks at either end of a name or a
// value. Any other backslash is an ordinary character. Blanks at either end of a name or a
// value (around the first "=", at the start and end of the line) are not part of it.
// Everything else is written as it is.

#include <QByteArray>
#include <QHash>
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
    static QString foldedName(const QString& name);
    qsizetype indexOf(const QString& name) const;

    QList<Entry> m_entries;
    // Position in m_entries by case-folded name, so that a file of thousands of values is
    // read and searched in linear time.
    QHash<QString, qsizetype> m_index;
};

// What a key file's bytes hold. A damaged file (a line of invalid UTF-8, without "=", with a
// raw control character, or naming a value a second time) still yields every entry that can
// be read.
struct KeyFileContents {
    KeyValues values;
    bool damaged = false;
};

QByteArray EncodeKeyFile(const KeyValues& values);
KeyFileContents DecodeKeyFile(const QByteArray& bytes);

// One key file. The file stays the truth: its values are read once and kept, and every later
// access first checks (without reading it) whether the file has been replaced or changed
// since, by this program or another, and reads it again only then.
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

    // What identifies one state of the file without reading it.
    struct Stamp {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const Stamp&) const = default;
    };

private:
    // Brings the values in memory up to the file; false, with the reason, when the file cannot
    // be read.
    bool refresh(QString& reason) const;

    QString m_path;
    mutable bool m_known = false;
    mutable Stamp m_stamp;
    mutable KeyFileContents m_contents;
    // The bytes of a damaged file, to be set aside before the first rewrite.
    mutable QByteArray m_damagedBytes;
};
