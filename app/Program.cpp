#include "Program.h"

#include "AttendanceReport.h"
#include "Bootstrap.h"
#include "DialogOperator.h"
#include "ErrorMess.h"
#include "Fonts.h"
#include "LabelCommands.h"
#include "Main.h"
#include "ScaleDiagnostics.h"
#include "Splash.h"
#include "Udf.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>

#include <memory>

KavenorApplication::KavenorApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void ReportError(const std::exception& error)
{
    ShowNormalCursor();
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Error"),
                          QString::fromUtf8(error.what()), QMessageBox::Ok);
}

bool KavenorApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ReportError(error);
    }
    return false;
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
    static DialogOperator dialogs;
    Operator::install(&dialogs);

    SplashScreen = new TSplashScreen;
    SplashScreen->lbVersion->setText(QStringLiteral("Version 1.03"));
    SplashScreen->ShowDrawn();

    if (arguments.value(0) != QLatin1String("TEST"))
        WaitMilliseconds(10000, false);

    auto fmMain = std::make_unique<TfmMain>();
    try {
        if (!fmMain->FormCreate())
            return 1;
    } catch (const std::exception& error) {
        ReportError(error);
        return 1;
    }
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
