#include "app/Program.h"

#include "app/Main.h"
#include "app/Splash.h"
#include "data/Bootstrap.h"
#include "data/Udf.h"
#include "devices/LabelCommands.h"
#include "forms/AttendanceReport.h"
#include "forms/Command.h"
#include "forms/ErrorMess.h"
#include "forms/Fonts.h"
#include "forms/ScaleDiagnostics.h"

#include <QFontMetrics>
#include <QLabel>

#include <memory>

KavenorApplication::KavenorApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    Operator::install(&m_dialogs);
}

KavenorApplication::~KavenorApplication()
{
    Operator::install(nullptr);
}

bool KavenorApplication::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    RunCommand(OnFailure::Report, QString(), [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

int RunProgram(int argc, char** argv)
{
    // The program reads its arguments by position, so Qt sees none of them: its own options
    // come through the environment (QT_QPA_PLATFORM and the like).
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    int qtArgc = argc > 0 ? 1 : 0;
    KavenorApplication app(qtArgc, argv);
    SetProgramArguments(arguments);
    InstallFontSubstitutes();
    // Centred label texts are measured in the Arial stand-in at an 11-pixel character height.
    InstallLabelTextMeasure([metrics = QFontMetrics(PixelFont(QStringLiteral("Arial"), 11))](
                                const QString& text) { return metrics.horizontalAdvance(text); });

    SplashScreen = new TSplashScreen;
    SplashScreen->lbVersion->setText(QStringLiteral("Version 1.03"));
    SplashScreen->ShowDrawn();

    if (arguments.value(0) != QLatin1String("TEST"))
        WaitMilliseconds(10000, false);

    auto fmMain = std::make_unique<TfmMain>();
    bool created = false;
    if (!RunCommand(OnFailure::Report, QString(), [&] { created = fmMain->FormCreate(); }) || !created)
        return 1;
    // The scale diagnostics and report windows live, hidden, as long as the main window that
    // owns them; nothing shows the diagnostics window.
    fmUDF = new TfmUDF(fmMain.get());
    fmAttendanceReport = new TfmAttendanceReport(fmMain->PgConnection1, fmMain.get());
    fmMain->show();
    const int status = app.exec();
    fmAttendanceReport = nullptr;
    fmUDF = nullptr;
    fmMain.reset();
    ReleaseSplashScreen();
    return status;
}
