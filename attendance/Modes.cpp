/*
 * Gives each mode its name; a value outside both enumerators gives empty text.
 */
#include "attendance/Modes.h"

QString ModeText(ProgramMode mode)
{
    switch (mode) {
    case ProgramMode::User:
        return QStringLiteral("User");
    case ProgramMode::Supervisor:
        return QStringLiteral("Supervisor");
    }
    return {};
}
