#pragma once
// The member display text of the main window's lists ("Brown, Alice (TA)"): how it is built
// from a member's name, given name and role letters, and how its role mark is read and changed.
// The member's own names travel beside the text, so only the mark is ever read from it.

#include <QChar>
#include <QString>

// Removes blanks (not other white space) at both ends.
QString TrimBlanks(const QString& text);

// Name, a comma and a blank, given name: both as stored, untrimmed.
QString MemberDisplayText(const QString& name, const QString& givenName);

// The mark a stored `Role` gives: its text without any bracket, as " (" + letters + ")";
// empty when nothing is left.
QString RoleMarkFromStored(const QString& role);

// An entry loaded from an `Attendance` row.
QString LoadedEntryText(const QString& name, const QString& givenName, const QString& role);

// The role mark of an entry of the member name/givenName: what the loading or the role
// commands appended to the member's display text, " (TA)" or empty.
QString RoleMarkOf(const QString& entryText, const QString& name, const QString& givenName);

// The letters of the mark ("TA"); empty for an entry without one.
QString RoleLettersOf(const QString& entryText, const QString& name, const QString& givenName);

// The entry after giving the role letter: a mark is started, or the letter joins it in front
// of its ")". An entry whose mark holds the letter already comes back unchanged.
QString WithRoleLetter(const QString& entryText, const QString& name, const QString& givenName, QChar letter);

// The entry without its mark and the blank before it.
QString WithoutRoleMark(const QString& entryText, const QString& name, const QString& givenName);

// The entry as its list draws it (data/DrawnText.h): the name and the given name each keep their
// own direction, so that neither can turn the other or the mark around.
QString DrawnEntryText(const QString& entryText, const QString& name, const QString& givenName);
