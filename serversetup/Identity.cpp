/*
 * Looks up system users and a file's owner, and lets root take on another user's effective user
 * and groups for the lifetime of an ActingAs, restoring root's own on destruction or when a switch
 * fails part way. Unless the process runs as root and the target is not root, the object changes
 * nothing.
 */
#include "serversetup/Identity.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<SystemUser> fromEntry(const passwd* entry)
{
    if (!entry)
        return std::nullopt;
    return SystemUser{QString::fromLocal8Bit(entry->pw_name), entry->pw_uid, entry->pw_gid,
                      QString::fromLocal8Bit(entry->pw_dir)};
}

std::runtime_error failure(const char* what, const SystemUser& user)
{
    return std::runtime_error(
        QStringLiteral("cannot act as the user %1 (%2): %3")
            .arg(user.name, QString::fromLatin1(what), QString::fromLocal8Bit(strerror(errno)))
            .toStdString());
}

} // namespace

std::optional<SystemUser> LookUpUser(const QString& name)
{
    return fromEntry(::getpwnam(name.toLocal8Bit().constData()));
}

std::optional<SystemUser> LookUpUser(uid_t uid)
{
    return fromEntry(::getpwuid(uid));
}

std::optional<SystemUser> OwnerOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    if (auto user = LookUpUser(info.st_uid))
        return user;
    // A uid with no entry in the password database still yields a user, named by its number and
    // with an empty home, so callers can still act as it.
    return SystemUser{QString::number(info.st_uid), info.st_uid, info.st_gid, QString()};
}

bool RunningAsRoot()
{
    return ::geteuid() == 0;
}

ActingAs::ActingAs(const SystemUser& user)
{
    if (::geteuid() != 0 || user.uid == 0)
        return;
    m_savedGid = ::getegid();
    const int count = ::getgroups(0, nullptr);
    m_savedGroups.resize(count > 0 ? count : 0);
    if (count > 0 && ::getgroups(count, m_savedGroups.data()) < 0)
        throw failure("getgroups", user);

    // getgrouplist returns -1 when the buffer is too small and sets wanted to the count it needs;
    // the second call uses that size, and a second failure leaves the primary group alone.
    int wanted = 32;
    std::vector<gid_t> groups(wanted);
    const QByteArray name = user.name.toLocal8Bit();
    if (::getgrouplist(name.constData(), user.gid, groups.data(), &wanted) < 0) {
        groups.resize(wanted);
        if (::getgrouplist(name.constData(), user.gid, groups.data(), &wanted) < 0)
            wanted = 0;
    }
    groups.resize(wanted);
    if (groups.empty())
        groups.push_back(user.gid);
    // Set before the first change so that fail(), through restore, undoes a switch that stopped
    // part way.
    m_switched = true;
    // Groups and group id change while still root, since after seteuid the process could no longer
    // change them.
    if (::setgroups(groups.size(), groups.data()) != 0)
        fail("setgroups", user);
    if (::setegid(user.gid) != 0)
        fail("setegid", user);
    if (::seteuid(user.uid) != 0)
        fail("seteuid", user);
}

void ActingAs::fail(const char* what, const SystemUser& user)
{
    // Built before restore so that the message carries errno from the failed call, not from
    // restoring.
    const std::runtime_error error = failure(what, user);
    restore();
    throw error;
}

ActingAs::~ActingAs()
{
    restore();
}

void ActingAs::restore()
{
    if (!m_switched)
        return;
    m_switched = false;
    // Going back to root cannot fail for a process whose real user is root; if it did, going on
    // with another user's rights would be worse than stopping.
    if (::seteuid(0) != 0 || ::setegid(m_savedGid) != 0 ||
        ::setgroups(m_savedGroups.size(), m_savedGroups.data()) != 0)
        std::abort();
}
