#pragma once
// Test fixtures whose tests share one scratch database for the whole suite; the second also
// starts every test on the program's four tables, empty.

#include "QueryModel.h"
#include "TestServer.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// The suite makes the database in its SetUpTestSuite (createDatabase); it is dropped after the
// suite's last test. Every test gets connection, opened on it.
class SuiteDatabaseTest : public ::testing::Test {
protected:
    static void createDatabase(const QString& prefix) { db = std::make_unique<ScratchDatabase>(prefix); }
    static void TearDownTestSuite() { db.reset(); }
    void SetUp() override { db->connect(connection); }

    static inline std::unique_ptr<ScratchDatabase> db;
    PgConnection connection;
};

// Rows a test left behind never reach the next one: the tables are made again for every test.
class ProgramTablesTest : public SuiteDatabaseTest {
protected:
    void SetUp() override
    {
        SuiteDatabaseTest::SetUp();
        RecreateProgramTables(connection);
    }
    long long count(const QString& table, const QString& where = QStringLiteral("true"))
    {
        return CountRows(connection, table, where);
    }
    // The texts of the model's column name, top to bottom.
    QStringList column(const QueryModel& model, const QString& name)
    {
        QStringList values;
        const int c = model.columnOf(name);
        for (int r = 0; r < model.rowCount(); ++r)
            values << model.data(model.index(r, c)).toString();
        return values;
    }
    QStringList columnNames(const QueryModel& model)
    {
        QStringList values;
        for (int c = 0; c < model.columnCount(); ++c)
            values << model.columnName(c);
        return values;
    }
};
