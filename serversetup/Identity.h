#pragma once
// The system users kavenor-server-setup works for, and acting as one of them for a while:
// root connects to the server as the postgres system user (peer authentication), writes a
// desktop user's configuration file as that user, and the server's files as their owner, so
// that no file lands with the wrong owner and no link planted by another user is followed
// with root's rights.

#include <QString>

#include <optional>
#include <sys/types.h>
#include <vector>

struct SystemUser {
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
    QString home;
};

std::optional<SystemUser> LookUpUser(const QString& name);
std::optional<SystemUser> LookUpUser(uid_t uid);
// The owner of an existing file or folder; nothing when it cannot be looked at.
std::optional<SystemUser> OwnerOf(const QString& path);

bool RunningAsRoot();

// While it lives, file access, new files and new connections are user's (its groups too).
// Only root can take another identity; for anyone else, and for the user the process already
// is, nothing changes. Throws std::runtime_error when the switch fails.
class ActingAs {
public:
    explicit ActingAs(const SystemUser& user);
    ~ActingAs();
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;

private:
    [[noreturn]] void fail(const char* what, const SystemUser& user);
    void restore();

    bool m_switched = false;
    gid_t m_savedGid = 0;
    std::vector<gid_t> m_savedGroups;
};
