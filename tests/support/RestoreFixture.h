#pragma once
// For the restore tests: a scratch database of the test's own, a folder for backup files, the
// operator's answers, and a table's rows as a sorted multiset.

#include "data/PgQuery.h"
#include "data/Restore.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

// The table's rows, sorted; the null text of a character column as empty text when asked.
inline std::vector<PgRow> SortedRows(PgConnection& connection, const QString& table,
                                     bool nullTextAsEmpty = false)
{
    PgResultSet set = connection.exec(QStringLiteral("SELECT * FROM ") + SqlIdentifier(table));
    if (nullTextAsEmpty) {
        for (PgRow& row : set.rows) {
            for (size_t c = 0; c < row.size(); ++c) {
                const unsigned int oid = set.columns[c].typeOid;
                if (!row[c] && (oid == 1043 || oid == 25))
                    row[c] = QString();
            }
        }
    }
    std::sort(set.rows.begin(), set.rows.end());
    return set.rows;
}

// Column names of a table, in order.
inline QStringList ColumnNames(PgConnection& connection, const QString& table)
{
    QStringList names;
    for (const PgColumn& c :
         connection.exec(QStringLiteral("SELECT * FROM ") + SqlIdentifier(table) + QStringLiteral(" LIMIT 0"))
             .columns)
        names << c.name;
    return names;
}

class RestoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = std::make_unique<ScratchDatabase>(QStringLiteral("restore"));
        db->connect(connection);
    }
    void TearDown() override
    {
        query.close();
        connection.close();
        db.reset();
    }
    QString file(const QString& name) const { return folder.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) { writeBytes(file(name), bytes); }
    // Answers "OK" and chooses the file; true when a table was changed.
    bool restore(const QString& chosen, const QLocale& locale = QLocale::c())
    {
        op.answers.push_back(true);
        op.fileAnswers.push_back(chosen);
        return RestoreTables(connection, query, locale);
    }
    bool restoreAll(const QLocale& locale = QLocale::c())
    {
        return restore(file(QStringLiteral("All.bak")), locale);
    }

    std::unique_ptr<ScratchDatabase> db;
    PgConnection connection;
    PgQuery query{connection};
    QTemporaryDir folder;
    ScriptedOperator op;
};
