#pragma once
// Small helpers the test programs share: readable QString values in failure messages, the
// texts of list and combo boxes, running queued events, and whole-file reads and writes.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <ostream>

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QWidget;

// Readable QString values in failure messages.
void PrintTo(const QString& text, std::ostream* os);

// The texts of every entry, top to bottom.
QStringList Texts(const QListWidget* list);
// The texts of the selected entries, top to bottom.
QStringList Selected(const QListWidget* list);
// The entry whose text is exactly text, or nullptr.
QListWidgetItem* Find(const QListWidget* list, const QString& text);
// The texts of every entry of the box, first to last.
QStringList Entries(const QComboBox* box);

// The widgets among `among` in the order Tab moves through them, starting from first.
QList<QWidget*> FocusOrder(QWidget* first, const QList<QWidget*>& among);

// Runs posted and pending events for a few rounds, so that work a window queued for itself
// (its activation, a deferred load) is done before the test looks.
void Settle();

// The whole file, or nothing when it cannot be read.
QByteArray readBytes(const QString& path);
// Replaces the file's content with bytes; the test fails when that cannot be done.
void writeBytes(const QString& path, const QByteArray& bytes);

// A libsodium password string made with the given algorithm and limits, as another program or
// another version of this one may have stored it.
QString HashPasswordWith(const QString& password, unsigned long long opsLimit, std::size_t memLimit,
                         int algorithm);
