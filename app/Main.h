#pragma once
// The main window: owner of the program's database connection and shared query objects,
// and the screen on which a training day is put together.

#include "PgConnection.h"
#include "PgQuery.h"

#include <QMainWindow>
#include <QString>

// "User" or "Supervisor"; the main window's creation sets "User".
extern QString CurrentMode;

// The connection error message shown when every connection attempt has failed.
QString ConnectionErrorMessage();

// Opens connection through the ladder of attempts. On failure shows the connection error
// message and the settings dialog and returns "Fail"; otherwise "OK". attempt receives the
// number of the attempt that opened the connection (0 on failure).
QString ConnectDatabase(PgConnection& connection, const QString& databaseName, int* attempt = nullptr);

// Scales a window to the screen's height and moves it to the top left corner.
void FitFormToScreen(QWidget* form);

class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfmMain(QWidget* parent = nullptr);
    ~TfmMain() override;

    // The window's creation: configuration, database, members query. False when the
    // program cannot go on (no connection); the caller then ends the program.
    bool FormCreate();
    bool SetupDatabases();

    PgConnection PgConnection1;
    PgQuery tbNames;
    PgQuery tbAttendance;
    PgQuery tbComboBoxes;
    PgQuery tbQualifications;
    PgQuery sqlUtility;
};
