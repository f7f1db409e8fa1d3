/*
 * Gives Googletest-based tests readable QString output, the texts of Qt list and combo boxes, a
 * way to drain queued events, whole-file reads and writes, libsodium password strings and the Tab
 * order of widgets. Each helper is a free function that works only on what it is passed.
 */
#include "tests/support/TestHelpers.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QListWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <sodium.h>

// Googletest picks this overload when it prints a QString in a failure message; the quotes keep
// empty and blank texts visible.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

QStringList Texts(const QListWidget* list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

QStringList Selected(const QListWidget* list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->isSelected())
            texts << list->item(row)->text();
    }
    return texts;
}

QListWidgetItem* Find(const QListWidget* list, const QString& text)
{
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    // When several entries share the text, the first one findItems returns is the one given back.
    return found.isEmpty() ? nullptr : found.first();
}

QStringList Entries(const QComboBox* box)
{
    QStringList entries;
    for (int i = 0; i < box->count(); ++i)
        entries << box->itemText(i);
    return entries;
}

void Settle()
{
    // Handling events can post new ones, such as a load queued during activation, so one round
    // could leave work undone.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives the same empty array as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // An ASSERT failure returns only from writeBytes, so the calling test goes on unless it checks
    // for a fatal failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString HashPasswordWith(const QString& password, unsigned long long opsLimit, std::size_t memLimit,
                         int algorithm)
{
    // sodium_init returns 1 when already initialised, so any non-negative result is accepted on
    // repeated calls.
    EXPECT_GE(sodium_init(), 0);
    const QByteArray bytes = password.toUtf8();
    // The buffer holds the NUL-terminated encoded string, which is plain ASCII, so fromLatin1
    // reads it exactly.
    char out[crypto_pwhash_STRBYTES];
    EXPECT_EQ(crypto_pwhash_str_alg(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                                    opsLimit, memLimit, algorithm),
              0);
    return QString::fromLatin1(out);
}

QList<QWidget*> FocusOrder(QWidget* first, const QList<QWidget*>& among)
{
    QList<QWidget*> order;
    QWidget* w = first;
    do {
        if (among.contains(w))
            order << w;
        // Widgets outside among are passed through but not listed; the walk stops on a null link
        // or when the chain comes back round to first.
        w = w->nextInFocusChain();
    } while (w && w != first);
    return order;
}
