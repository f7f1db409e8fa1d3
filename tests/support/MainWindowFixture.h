#pragma once
// For the tests that drive the main window: a fixture with a window on a scratch database of
// its own, attaching a window to such a database, and opening a day as picking a date does.
// Header only: it needs the program's layer, which only the tests of app link.

#include "app/Main.h"
#include "forms/Fonts.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestServer.h"

#include <QDate>
#include <QDateEdit>
#include <QSignalBlocker>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// The training day the window tests put together.
inline const QDate Day(2025, 6, 14);
inline const QString DayText = QStringLiteral("20250614");

inline void AttachToTestServer(TfmMain& window, const ScratchDatabase& database)
{
    const TestServer& s = TestServer::get();
    window.AttachDatabase(s.host, s.port, s.user, s.password, database.name());
}

// Setting the date in code would run the change handler through the signal as well; blocked,
// the handler runs exactly once, as when the operator picks the date.
inline void OpenDay(TfmMain& window, const QDate& date)
{
    {
        const QSignalBlocker quiet(window.dtpDate);
        window.dtpDate->setDate(date);
    }
    window.dtpDateChange();
}

// Every suite gets a database of its own and every test starts on the program's tables made
// anew there, empty (openDatabase; admin is opened on it, for seeding and checking rows), and
// then the window on it (openWindow), in user mode as at program start. The operator's messages
// and questions go to op.
class MainWindowFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallFontSubstitutes(); }
    static void TearDownTestSuite() { db.reset(); }
    void TearDown() override
    {
        window.reset();
        admin.close();
        CurrentMode = ProgramMode::User;
    }
    void openDatabase(const QString& prefix)
    {
        if (!db) {
            db = std::make_unique<ProgramDatabase>(prefix, admin);
            return;
        }
        db->connect(admin);
        RecreateProgramTables(admin);
    }
    void openWindow()
    {
        CurrentMode = ProgramMode::User;
        window = std::make_unique<TfmMain>();
        AttachToTestServer(*window, *db);
    }
    // The start of the screen, then the test's day.
    void start(TfmMain& w)
    {
        w.FormActivate();
        OpenDay(w, Day);
    }
    void start() { start(*window); }
    // Seeds one member of Names through admin: a value given as {} is stored as null, one left
    // out as empty text (the training group as null).
    void member(const QString& name, const QString& given, const PgValue& no, const PgValue& group = {},
                const PgValue& onLeave = QString(), const PgValue& status = QString())
    {
        insert("Names", {"Name", "Given Name", "Member No", "Training Group", "On Leave", "Status"},
               {name, given, no, group, onLeave, status});
    }
    // Seeds one row of table through admin.
    void insert(const QString& table, const QStringList& columns, const PgRow& values)
    {
        QStringList names;
        for (const QString& c : columns)
            names << SqlIdentifier(c);
        QStringList literals;
        for (const PgValue& v : values)
            literals << SqlLiteral(v);
        admin.execute("INSERT INTO " + SqlIdentifier(table) + " (" + names.join(", ") + ") VALUES (" +
                      literals.join(", ") + ")");
    }

    ScriptedOperator op;
    static inline std::unique_ptr<ProgramDatabase> db;
    PgConnection admin;
    std::unique_ptr<TfmMain> window;
};
