// The roles of the day: who is registered for which by the `Status` letters, the entry with a
// role given (refused with the role's message), the member's `Status` read from the real server,
// and the printed schedule's bold rule.

#include "attendance/Roles.h"
#include "data/PgQuery.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

namespace {

// A role's letter (T, A or S) may stand anywhere in Status but must be uppercase: "xSy" registers
// a Skills Expert, while "ta" registers nothing.
TEST(Roles, AMemberIsRegisteredForTheLettersOfItsStatusWithCase)
{
    const struct {
        QString status;
        bool trainer;
        bool assessor;
        bool expert;
    } cases[] = {
        {"TA", true, true, false}, {"T", true, false, false},   {"S", false, false, true},
        {"", false, false, false}, {"ta", false, false, false}, {"xSy", false, false, true},
    };
    // The message after each check prints the status, because all six cases share these lines.
    for (const auto& c : cases) {
        EXPECT_EQ(RegisteredFor(c.status, Role::Trainer), c.trainer) << c.status.toStdString();
        EXPECT_EQ(RegisteredFor(c.status, Role::Assessor), c.assessor) << c.status.toStdString();
        EXPECT_EQ(RegisteredFor(c.status, Role::SkillsExpert), c.expert) << c.status.toStdString();
    }
}

// An entry without roles gets " (T)" or " (A)" appended. A later role is added inside the same
// parentheses in the order given, so A then T gives "(AT)". Giving a role that is already there
// leaves the text unchanged. The parentheses in "Ann (Annie)" are part of the given name, not
// roles.
TEST(Roles, RolesAreGivenOnlyToRegisteredMembersInTheOrderGiven)
{
    const struct {
        QString status;
        QString name;
        QString given;
        QString entry;
        Role role;
        QString after;
        QString message;
    } steps[] = {
        {"TA", "Brown", "Alice", "Brown, Alice", Role::Trainer, "Brown, Alice (T)", ""},
        {"TA", "Brown", "Alice", "Brown, Alice (T)", Role::Trainer, "Brown, Alice (T)", ""},
        {"TA", "Brown", "Alice", "Brown, Alice (T)", Role::Assessor, "Brown, Alice (TA)", ""},
        {"TA", "Brown", "Alice", "Brown, Alice (TA)", Role::SkillsExpert, "Brown, Alice (TA)",
         "This Member is not a registered Skills Expert"},
        {"TA", "Brown", "Alice", "Brown, Alice", Role::Assessor, "Brown, Alice (A)", ""},
        {"TA", "Brown", "Alice", "Brown, Alice (A)", Role::Trainer, "Brown, Alice (AT)", ""},
        {"", "Cole", "Ben", "Cole, Ben", Role::Trainer, "Cole, Ben",
         "This Member is not a registered Trainer"},
        {"", "Cole", "Ben", "Cole, Ben", Role::Assessor, "Cole, Ben",
         "This Member is not a registered Assessor"},
        {"A", "Nguyen", "Ann (Annie)", "Nguyen, Ann (Annie)", Role::Assessor, "Nguyen, Ann (Annie) (A)", ""},
        {"S", "Lee", "Ann", "Lee, Ann", Role::SkillsExpert, "Lee, Ann (S)", ""},
    };
    for (const auto& s : steps) {
        // The status is checked first. A refused role leaves the entry text as it was, and the
        // refusal names the role.
        const RoleOutcome outcome = GiveRole(s.status, s.entry, s.name, s.given, s.role);
        EXPECT_EQ(outcome.entryText, s.after) << s.entry.toStdString();
        EXPECT_EQ(outcome.refusal, s.message) << s.entry.toStdString();
    }
}

// Only a single "T" or a single "A" prints bold. Any pair, "S" or nothing prints plain.
TEST(Roles, BoldRuleReadsTheRoleLettersOnly)
{
    const struct {
        QString letters;
        bool bold;
    } cases[] = {
        {"T", true}, {"A", true}, {"S", false}, {"AT", false}, {"TA", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintsBold(c.letters), c.bold) << c.letters.toStdString();
}

class MemberStatusTest : public ProgramTablesTest {
protected:
    // This runs once for the whole suite, so every test here shares the database named here.
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kavenor_roles")); }
};

TEST_F(MemberStatusTest, TheStatusOfTheMembersFirstRowAndNoneForAMemberNotFound)
{
    // Brown Alice has two rows, and the expected "TA" is the one inserted first. Lee's stored
    // given name ends in a blank.
    connection.execute(R"(INSERT INTO "Names" ("Name", "Given Name", "Status") VALUES )"
                       R"(('Brown', 'Alice', 'TA'), ('Brown', 'Alice', 'S'), ('Lee', 'Ann ', 'S'), )"
                       R"(('Cole', 'Ben', NULL))");
    const struct {
        QString name;
        QString given;
        QString status;
    } cases[] = {
        {"Brown", "Alice", "TA"},
        {"Lee", "Ann", "S"}, // the day's rows keep given names trimmed
        {"Cole", "Ben", ""},
        {"Stray", "Sam", ""},
    };
    PgQuery query(connection);
    // One query serves every read, so each read must replace the previous result.
    for (const auto& c : cases)
        EXPECT_EQ(MemberStatus(query, c.name, c.given), c.status) << c.name.toStdString();

    // Without the column nobody can be registered: the read fails.
    connection.execute(R"(ALTER TABLE "Names" DROP COLUMN "Status")");
    // Once the column is gone, the read throws PgError instead of returning an empty status.
    EXPECT_THROW(MemberStatus(query, "Brown", "Alice"), PgError);
}

} // namespace
