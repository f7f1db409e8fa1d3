// The modes' texts: the password dialog's prompt and the stored password's name are made from
// them, so they must stay exactly as they are.

#include "attendance/Modes.h"

#include <gtest/gtest.h>

namespace {

TEST(Modes, EachModeHasTheTextItIsKnownBy)
{
    const struct {
        ProgramMode mode;
        QString text;
    } cases[] = {
        {ProgramMode::User, "User"},
        {ProgramMode::Supervisor, "Supervisor"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModeText(c.mode), c.text);
}

} // namespace
