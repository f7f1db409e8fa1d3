#include "Main.h"

#include "Bootstrap.h"
#include "ConfigStore.h"
#include "ErrorMess.h"
#include "SQLDatabaseSettings.h"
#include "Splash.h"
#include "Udf.h"
#include "Vendor.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QLayout>
#include <QScreen>

#include <algorithm>

QString CurrentMode = QStringLiteral("User");

QString ConnectionErrorMessage()
{
    const QStringList lines = {
        QStringLiteral("ERROR ACCESSING THE TILLARO DATABASE"),
        QString(),
        QStringLiteral("- For detailed information refer to PostgreSQL Help.html (desktop icon or in "
                       "C:\\program Files\\Zelvar Systems\\.....)"),
        QStringLiteral("- For Windows Vista/7 - In Control Panel|Users - Disable \"User Account Control\" "
                       "or set it to the lowest level. "),
        QStringLiteral("- Disable Security and AntiVirus software and Windows Firewall OR allow a Firewall "
                       "Exception for Port 5432."),
        QStringLiteral("- Log on as (or create) a User with Administrator Privileges (not as Administrator)"),
        QStringLiteral("- For Windows Vista/7 allow \"User Log On as Service\" as follows:"),
        QStringLiteral("  1. Go To Control Panel|Administrative Tools|Local Security Policy|Local "
                       "Policies|User Rights Assignment|Log On as A Service"),
        QStringLiteral("  2. See that the Current User is listed. If NOT press \"Add User or Group\" and "
                       "type the User Name in the \"Enter Object Names\""),
        QStringLiteral("  3. Click \"Check Names\", check your user aname is displayed then press OK and it "
                       "should be added to the box"),
        QStringLiteral("  4. Click OK then restart the PC."),
        QStringLiteral("- Incorrect Username or Password. Set the correct Username/Password in the following "
                       "screen."),
        QStringLiteral("- PostgreSQL Service is not running - Check this in Control Panel|Administrative "
                       "Tools|Services."),
        QStringLiteral("- On a Remote Client PC then Server PC is turned off, disconnected or the IP "
                       "address has changed."),
        QStringLiteral("  Server PC is turned off, disconnected or the IP address has changed."),
        QStringLiteral("- PostgreSQL Service is not running on the Client or Server - Check this in Control "
                       "Panel|Administrative Tools|Services."),
        QStringLiteral("- This Software runs ONLY on Windows 2000, ME, XP, Vista and Windows7."),
        QStringLiteral("If you continue to get this message email Zelvar Systems ") + VendorSupportEmail() +
            QStringLiteral(" for assistance."),
    };
    return lines.join(QLatin1Char('\n'));
}

QString ConnectDatabase(PgConnection& connection, const QString& databaseName, int* attempt)
{
    const int opened = OpenWithFallbacks(connection, databaseName);
    if (attempt)
        *attempt = opened;
    if (opened > 0)
        return QStringLiteral("OK");

    QMessageBox::critical(nullptr, QStringLiteral("Error"), ConnectionErrorMessage(), QMessageBox::Ok);
    TfmSQLDatabaseSettings settings;
    settings.exec();
    return QStringLiteral("Fail");
}

void FitFormToScreen(QWidget* form)
{
    const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QFont font = form->font();
    font.setFamily(QStringLiteral("Arial"));
    form->setFont(font);

    const int outerHeight = form->frameGeometry().height();
    const int m = RoundEven(screen->geometry().height() * 1.0);
    if (outerHeight <= 0 || m <= 0)
        return;
    const double ratio = static_cast<double>(m) / outerHeight;
    auto scaled = [ratio](int v) { return RoundEven(v * ratio); };

    // Controls placed by position are scaled with their fonts; laid-out ones follow their layout.
    const QList<QWidget*> children = form->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (child->isWindow())
            continue;
        const QWidget* parent = child->parentWidget();
        if (!parent || !parent->layout() || parent->layout()->indexOf(child) < 0) {
            const QRect g = child->geometry();
            child->setGeometry(scaled(g.x()), scaled(g.y()), scaled(g.width()), scaled(g.height()));
        }
        if (child->testAttribute(Qt::WA_SetFont)) {
            QFont f = child->font();
            if (f.pixelSize() > 0)
                f.setPixelSize(std::max(1, scaled(f.pixelSize())));
            else if (f.pointSizeF() > 0)
                f.setPointSizeF(f.pointSizeF() * ratio);
            child->setFont(f);
        }
    }
    const QSize client = form->size();
    const int frameExtra = outerHeight - client.height();
    form->resize(scaled(client.width()), std::max(1, m - frameExtra));
    form->move(0, 0);
}

TfmMain::TfmMain(QWidget* parent)
    : QMainWindow(parent), tbNames(PgConnection1), tbAttendance(PgConnection1), tbComboBoxes(PgConnection1),
      tbQualifications(PgConnection1), sqlUtility(PgConnection1)
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Kavenor © ") + VendorWebAddress());
}

TfmMain::~TfmMain() = default;

bool TfmMain::FormCreate()
{
    move(0, 0);
    CurrentMode = QStringLiteral("User");
    FitFormToScreen(this);
    ProbeConfigurationStore();
    ReadStartupConfiguration();
    if (!SetupDatabases())
        return false;
    OpenTableQuery(tbNames, QStringLiteral("Names"), QStringLiteral("Name"), QString(),
                   QStringLiteral("zzzzzzzzzzzzzzzzz"));
    ReleaseSplashScreen();
    return true;
}

bool TfmMain::SetupDatabases()
{
    int attempt = 0;
    if (ConnectDatabase(PgConnection1, ProgramDatabaseName, &attempt) == QLatin1String("Fail"))
        return false;
    try {
        PrepareProgramDatabase(PgConnection1, attempt);
    } catch (const PgError& e) {
        ShowMessageDialog(e.message());
        return false;
    } catch (const ConfigError& e) {
        // The database is ready; only its name could not be noted for the next start.
        ShowMessageDialog(QString::fromUtf8(e.what()));
    }
    return true;
}
