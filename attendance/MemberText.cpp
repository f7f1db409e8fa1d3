/*
 * Builds entry texts as the member's display text plus an optional mark " (letters)", and reads or
 * edits that mark. Every mark operation goes through RoleMarkOf, which finds the mark by comparing
 * the entry with the display text rebuilt from the names passed in.
 */
#include "attendance/MemberText.h"

#include "data/DrawnText.h"
#include "data/Udf.h"

QString TrimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only U+0020 counts; an all-blank text ends with begin equal to end and gives empty text.
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

QString MemberDisplayText(const QString& name, const QString& givenName)
{
    return name + QStringLiteral(", ") + givenName;
}

QString RoleMarkFromStored(const QString& role)
{
    const QString letters = StripChar(StripChar(role, QLatin1Char(')')), QLatin1Char('('));
    // A role that is empty or only brackets gives no mark rather than " ()".
    if (letters.isEmpty())
        return {};
    return QStringLiteral(" (") + letters + QLatin1Char(')');
}

QString LoadedEntryText(const QString& name, const QString& givenName, const QString& role)
{
    return MemberDisplayText(name, givenName) + RoleMarkFromStored(role);
}

QString RoleMarkOf(const QString& entryText, const QString& name, const QString& givenName)
{
    const QString base = MemberDisplayText(name, givenName);
    // Entry "Brown, Alice (TA)" for Brown and Alice: the mark is what follows the display text, "
    // (TA)".
    if (entryText.startsWith(base))
        return entryText.mid(base.size());
    // An entry that does not begin with its member's text was not built here; the last
    // bracketed suffix is the only place a mark can be.
    const qsizetype open = entryText.lastIndexOf(QStringLiteral(" ("));
    if (open < 0 || !entryText.endsWith(QLatin1Char(')')))
        return {};
    return entryText.mid(open);
}

QString RoleLettersOf(const QString& entryText, const QString& name, const QString& givenName)
{
    const QString mark = RoleMarkOf(entryText, name, givenName);
    // Drops " (" and ")": " (TA)" has size 5, so mid(2, 2) gives "TA".
    if (mark.size() < 3)
        return {};
    return mark.mid(2, mark.size() - 3);
}

QString WithRoleLetter(const QString& entryText, const QString& name, const QString& givenName, QChar letter)
{
    const QString mark = RoleMarkOf(entryText, name, givenName);
    if (mark.isEmpty())
        return entryText + QStringLiteral(" (") + letter + QLatin1Char(')');
    if (RoleLettersOf(entryText, name, givenName).contains(letter))
        return entryText;
    // The letter goes before the closing bracket: " (T)" with A becomes " (TA)".
    return entryText.left(entryText.size() - 1) + letter + QLatin1Char(')');
}

QString WithoutRoleMark(const QString& entryText, const QString& name, const QString& givenName)
{
    const QString mark = RoleMarkOf(entryText, name, givenName);
    // An entry without a mark comes back unchanged.
    return entryText.left(entryText.size() - mark.size());
}

QString DrawnEntryText(const QString& entryText, const QString& name, const QString& givenName)
{
    const QString base = MemberDisplayText(name, givenName);
    if (!entryText.startsWith(base))
        return DrawnText(entryText);
    return DrawnText(name) + QStringLiteral(", ") + DrawnText(givenName) +
           DrawnText(entryText.mid(base.size()));
}
