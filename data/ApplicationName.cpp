#include "data/ApplicationName.h"

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

QString AccountName()
{
    // The account the program runs as, not whatever the environment claims.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QString::number(geteuid()) : user;
}

} // namespace

QByteArray ApplicationNameFor(const QString& account, const QString& host)
{
    QByteArray name = (QStringLiteral("Kavenor ") + account + QLatin1Char('@') + host).toUtf8();
    if (name.size() <= ApplicationNameBytes)
        return name;
    // Back to the first byte of the character that would be cut in two.
    qsizetype end = ApplicationNameBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    name.truncate(end);
    return name;
}

QByteArray ProgramApplicationName()
{
    static const QByteArray name = ApplicationNameFor(AccountName(), QSysInfo::machineHostName());
    return name;
}
