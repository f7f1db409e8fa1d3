/*
 * Builds what the operator is told about the database connection at start, and runs that
 * connection. ConnectDatabase first checks the SSL mode setting with SslModeProblem. It then runs
 * the ladder of attempts through OpenWithFallbacks, gathering one AttemptFailure for each failed
 * attempt. When an attempt opens the connection, BuiltInPasswordWarning may add a notice. When
 * none does, the fixed ConnectionErrorMessage is shown with ConnectionFailureReasons as its
 * details, followed by the settings dialog.
 */
#include "app/Connect.h"

#include "data/Bootstrap.h"
#include "data/ConfigStore.h"
#include "data/Operator.h"
#include "data/PgConnection.h"
#include "data/Vendor.h"
#include "forms/MessageBox.h"
#include "forms/SQLDatabaseSettings.h"

#include <QNetworkInterface>
#include <QStringList>

#include <algorithm>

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
        QStringLiteral("If you continue to get this message email ") + VendorCompanyName() +
            QLatin1Char(' ') + VendorSupportEmail() + QStringLiteral(" for assistance."),
    };
    return lines.join(QLatin1Char('\n'));
}

// Reasons are grouped by exact text equality. Example: attempt 1 "timeout" on A, attempt 2
// "refused" on A, attempt 3 "refused" on B gives "timeout" and then "Attempts 2 and 3 (database
// "A" and "B"): refused".
QString ConnectionFailureReasons(const std::vector<AttemptFailure>& failures)
{
    // Each reason once, in the order the attempts met it, with the attempts that met it.
    std::vector<std::pair<QString, std::vector<const AttemptFailure*>>> reasons;
    // Linear search keeps first-seen order; the number of failures is the ladder's length, so the
    // quadratic cost does not matter.
    for (const AttemptFailure& failure : failures) {
        auto same = std::find_if(reasons.begin(), reasons.end(),
                                 [&](const auto& r) { return r.first == failure.reason; });
        if (same == reasons.end())
            reasons.push_back({failure.reason, {&failure}});
        else
            same->second.push_back(&failure);
    }
    QStringList lines;
    for (const auto& [reason, attempts] : reasons) {
        // The reason first met by attempt 1 is shown bare and put at the top. Later attempts that
        // gave the same reason add nothing to its line.
        if (attempts.front()->attempt == 1) {
            lines.prepend(reason);
            continue;
        }
        QStringList numbers;
        QStringList databases;
        // Attempt numbers keep their order; each database is quoted and listed only once, however
        // many attempts used it.
        for (const AttemptFailure* a : attempts) {
            numbers << QString::number(a->attempt);
            if (!databases.contains(QLatin1Char('"') + a->database + QLatin1Char('"')))
                databases << QLatin1Char('"') + a->database + QLatin1Char('"');
        }
        // For two or more numbers, all but the last are joined by commas and the last is joined
        // with "and", so 2, 3, 4 reads "Attempts 2, 3 and 4".
        const QString which =
            numbers.size() == 1
                ? QStringLiteral("Attempt ") + numbers.front()
                : QStringLiteral("Attempts ") +
                      QStringList(numbers.mid(0, numbers.size() - 1)).join(QStringLiteral(", ")) +
                      QStringLiteral(" and ") + numbers.back();
        lines << QStringLiteral("%1 (database %2): %3")
                     .arg(which, databases.join(QStringLiteral(" and ")), reason);
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> SslModeProblem(const QString& sslMode)
{
    // Empty: settings that start-up has not read, where libpq's default applies.
    if (sslMode.isEmpty() || PgConnection::SslModes().contains(sslMode))
        return std::nullopt;
    const QString file = ConfigurationFilePath();
    return QStringLiteral("The setting SQLSSLMode%1 is \"%2\", which is not one of %3. Kavenor does not "
                          "connect to its database until the setting is corrected.")
        .arg(file.isEmpty() ? QString() : QStringLiteral(" in ") + file, sslMode,
             PgConnection::SslModes().join(QStringLiteral(", ")));
}

std::optional<QString> BuiltInPasswordWarning(const QString& serverAddress, const QString& password,
                                              const QList<QHostAddress>& ownAddresses)
{
    // An empty address means a local socket, which counts as this machine, so no warning is given.
    if (serverAddress.isEmpty() || !IsBuiltInPassword(password))
        return std::nullopt;
    const QHostAddress address(serverAddress);
    // The address is compared as QHostAddress parses it, against loopback and against every
    // address of this machine's interfaces.
    if (address.isLoopback() || ownAddresses.contains(address))
        return std::nullopt;
    return QStringLiteral("The database server %1 is not on this computer, and it accepted a password "
                          "that is built into Kavenor and known to anyone who has read the program. "
                          "Anyone who can reach that server can log in to it the same way.\n\nGive "
                          "Kavenor a login of its own on that server: see \"Server login\" in Kavenor's "
                          "README.")
        .arg(serverAddress);
}

ConnectOutcome ConnectDatabase(PgConnection& connection, const QString& databaseName, int* attempt)
{
    // Zeroed first so that every early return leaves 0 in attempt.
    if (attempt)
        *attempt = 0;
    // A bad SSL mode stops the ladder before any attempt, and nothing is written to failures.
    if (const auto problem = SslModeProblem(ConnectionSettings.sslMode)) {
        Operator::current().showFailure(*problem);
        return ConnectOutcome::Fail;
    }
    std::vector<AttemptFailure> failures;
    // Returns the number of the attempt that opened the connection, or 0 or less when none did.
    const int opened = OpenWithFallbacks(connection, databaseName, &failures);
    if (attempt)
        *attempt = opened;
    if (opened > 0) {
        if (const auto warning = BuiltInPasswordWarning(connection.serverAddress(), connection.password(),
                                                        QNetworkInterface::allAddresses()))
            Operator::current().showNotice(QStringLiteral("Kavenor"), *warning, NoticeKind::Warning);
        return ConnectOutcome::OK;
    }

    // The fixed message says what may be wrong; libpq's reasons say what was (a certificate that
    // could not be verified, a refused password, no server at the address).
    ShowMessageBox(QMessageBox::Critical, QStringLiteral("Error"), ConnectionErrorMessage(),
                   ConnectionFailureReasons(failures));
    // The settings dialog's result does not change the outcome; Fail is returned either way, so a
    // corrected setting takes effect only on a later connect.
    TfmSQLDatabaseSettings settings;
    settings.exec();
    return ConnectOutcome::Fail;
}
