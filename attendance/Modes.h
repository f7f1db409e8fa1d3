#pragma once
// The modes the program works in: the main window's user and supervisor modes, and what the
// qualification entry is opened for.

#include <QString>

// In supervisor mode the group lists show and record each member's competence tick.
enum class ProgramMode { User, Supervisor };

// "User" or "Supervisor": the mode's name, which also names the password that guards it (the
// password dialog's prompt and the stored value's name are made from it).
QString ModeText(ProgramMode mode);

// External while the qualifications list itself is active; Edit for the list's current row;
// Add for a new row.
enum class QualificationEntryMode { External, Edit, Add };
