#pragma once
// The roles a member may take in a group for the day (trainer, assessor, skills expert): who is
// registered for which, the entry with a role given, and which entries the printed schedule
// shows in bold.

#include <QChar>
#include <QString>

class PgQuery;

enum class Role { Trainer, Assessor, SkillsExpert };

// "T", "A" or "S": the role's letter in `Status` and in the role mark.
QChar RoleLetter(Role role);
// What the operator is told when the member is not registered for the role.
QString NotRegisteredMessage(Role role);
// Registered when the role's letter occurs anywhere in `Status`, with case ("TA": trainer and
// assessor).
bool RegisteredFor(const QString& status, Role role);

// `Status` of the member's first `Names` row, empty when there is none; query is opened on the
// member's rows. Throws PgError when `Names` has no `Status` column.
QString MemberStatus(PgQuery& query, const QString& name, const QString& givenName);

struct RoleOutcome {
    QString refusal;   // what the operator is told; empty when the role is given
    QString entryText; // the entry afterwards, unchanged when refused
};

// Gives role to the entry of the member name/givenName, whose `Status` is status.
RoleOutcome GiveRole(const QString& status, const QString& entryText, const QString& name,
                     const QString& givenName, Role role);

// The printed schedule prints an entry bold when its role mark holds a trainer or an assessor
// alone; an entry with a combined mark prints regular, and so does a name that merely holds
// "(A)".
bool PrintsBold(const QString& roleLetters);
