/*
 * Maps each role to its letter and its refusal text in one switch, so the letter checked in
 * `Status` is the same letter put into the entry. GiveRole looks for that letter in the member's
 * `Status` before it changes the entry. PrintsBold decides bold print from the role letters alone.
 */
#include "attendance/Roles.h"

#include "attendance/DayStore.h"
#include "attendance/MemberText.h"
#include "data/PgQuery.h"
#include "data/Tables.h"

namespace {

struct RoleTexts {
    QChar letter;
    QString notRegistered;
};

RoleTexts TextsOf(Role role)
{
    switch (role) {
    case Role::Trainer:
        return {QLatin1Char('T'), QStringLiteral("This Member is not a registered Trainer")};
    case Role::Assessor:
        return {QLatin1Char('A'), QStringLiteral("This Member is not a registered Assessor")};
    case Role::SkillsExpert:
        return {QLatin1Char('S'), QStringLiteral("This Member is not a registered Skills Expert")};
    }
    // Reached only for a value outside the three enumerators: a default letter and an empty
    // message.
    return {};
}

} // namespace

QChar RoleLetter(Role role)
{
    return TextsOf(role).letter;
}

QString NotRegisteredMessage(Role role)
{
    return TextsOf(role).notRegistered;
}

bool RegisteredFor(const QString& status, Role role)
{
    return status.contains(RoleLetter(role));
}

QString MemberStatus(PgQuery& query, const QString& name, const QString& givenName)
{
    OpenMemberQuery(query, name, givenName);
    return query.value(Column::Status);
}

RoleOutcome GiveRole(const QString& status, const QString& entryText, const QString& name,
                     const QString& givenName, Role role)
{
    // A refusal hands the entry text back untouched, so the caller can show the message and keep
    // the box as it was.
    if (!RegisteredFor(status, role))
        return {NotRegisteredMessage(role), entryText};
    return {{}, WithRoleLetter(entryText, name, givenName, RoleLetter(role))};
}

bool PrintsBold(const QString& roleLetters)
{
    // The comparison is exact, so "TA", "AT" or "S" print regular.
    return roleLetters == QLatin1String("T") || roleLetters == QLatin1String("A");
}
