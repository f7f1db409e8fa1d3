#pragma once
// Test fixtures whose tests share one scratch database for the whole suite; the second also
// starts every test on the program's four tables, empty, and the third on the members and
// qualification names the qualification tests work with.

#include "data/QueryModel.h"
#include "data/SqlText.h"
#include "tests/support/TestServer.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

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
    // Adds `Attendance` rows of (date, member number, group), the other columns left empty.
    void addAttendance(const std::vector<std::tuple<QString, PgValue, PgValue>>& rows)
    {
        QStringList values;
        for (const auto& [date, number, group] : rows)
            values << QStringLiteral("(%1, %2, %3)")
                          .arg(SqlLiteral(date), SqlLiteral(number), SqlLiteral(group));
        connection.execute(R"(INSERT INTO "Attendance" ("Date", "Member No", "Group") VALUES )" +
                           values.join(','));
    }
};

// Three members (one with blanks in both names, one with an apostrophe) and three remembered
// qualification names beside a group name; seedQualifications adds five tracked qualifications,
// two of them without a certificate mark.
class QualificationTablesTest : public ProgramTablesTest {
protected:
    void SetUp() override
    {
        ProgramTablesTest::SetUp();
        connection.execute("INSERT INTO \"Names\" (\"Name\",\"Given Name\",\"Member No\") VALUES "
                           "('Brown','Ann','1001'),('Van Der Berg','Anna Maria','1002'),"
                           "('O''Neill','Sean','1003')");
        connection.execute("INSERT INTO \"Combo Boxes\" VALUES ('External','Working at Heights'),"
                           "('External','first aid'),('Group','Rescue'),('External','Chainsaw')");
    }
    void seedQualifications()
    {
        connection.execute("INSERT INTO \"Qualifications\" VALUES "
                           "('Brown','Ann','1001','First Aid',NULL,'20240115','N','note 1','Y','Y','N'),"
                           "('Cole','Bob','1004','Chainsaw',NULL,'20231102','Y',NULL,'Y','N','Y'),"
                           "('Adams','Tom','1005','Boat Handling',NULL,'20240220','N',NULL,NULL,'N','N'),"
                           "('Empty','Mark','1006','Radio',NULL,'20240101','N',NULL,NULL,'',NULL),"
                           "('Null','Mark','1007','Radio',NULL,'20240101','N',NULL,NULL,NULL,NULL)");
    }
};
