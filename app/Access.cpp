// The main window's access commands: the "Setup" menu entry, and the password checks in front
// of the program's start and of supervisor mode.

#include "app/Main.h"
#include "app/Program.h"
#include "app/Splash.h"
#include "forms/Command.h"
#include "forms/Password.h"
#include "forms/Setup.h"

#include <QAction>
#include <QMenuBar>

namespace {

// Three wrong user passwords end the program, as a failed connection does.
constexpr int StartupAttempts = 3;

} // namespace

void TfmMain::BuildSetupMenu()
{
    Restore1 = new QAction(QStringLiteral("Setup"), this);
    Restore1->setObjectName(QStringLiteral("Restore1"));
    connect(Restore1, &QAction::triggered, this, Reported([this] { Restore1Click(); }));
    // Between "Report" and "Exit".
    menuBar()->insertAction(Exit1, Restore1);
}

void TfmMain::Restore1Click()
{
    TfmSetup setup(PgConnection1, sqlUtility, this);
    connect(&setup, &TfmSetup::tablesRestored, this, [this] { TablesRestored(); });
    setup.exec();
}

bool TfmMain::StartupPasswordGiven()
{
    // The splash screen stays on top of everything; the question must stand above it.
    return PasswordCheckPassed(SplashScreen, ProgramMode::User, StartupAttempts);
}

bool TfmMain::SupervisorPasswordGiven()
{
    return PasswordCheckPassed(this, ProgramMode::Supervisor);
}
