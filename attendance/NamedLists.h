#pragma once
// The names the main window's boxes offer: group, subject and venue names kept in
// `Combo Boxes`, the members' training groups, the storing of names typed for a day, and the
// rename of a group or a venue everywhere it is stored.

#include <QString>
#include <QStringList>

class PgConnection;
class PgQuery;
class QCollator;

inline const QString AllTrainingGroups = QStringLiteral("All");

// The sort order of every list and box of the main window: letters before case, accents
// beside their base letter.
const QCollator& ListCollator();
int CompareListText(const QString& a, const QString& b);
QStringList SortedForList(QStringList entries);
// Where text joins entries kept in the lists' order: after every entry that sorts before it or
// beside it.
int ListInsertPosition(const QStringList& entries, const QString& text);

// `Data` of the `Combo Boxes` rows of one type, opened on query as the lists read them.
QStringList ReadComboEntries(PgQuery& query, const QString& type);
// The distinct training groups of `Names`, opened on query.
QStringList ReadTrainingGroups(PgQuery& query);

// What the boxes offer, each sorted for the lists; query is opened on the rows read. The
// group-name boxes: every "Group" and "Subject" name. The venue boxes: every "Venue" name. The
// training-group box: every training group of the members, and "All".
QStringList ReadGroupNameEntries(PgQuery& query);
QStringList ReadVenueEntries(PgQuery& query);
QStringList ReadTrainingGroupEntries(PgQuery& query);
// Opens query on the members again once the training groups are read, as the windows that
// share it expect it.
void ReopenMembersAfterLists(PgQuery& query);

// The texts among boxTexts to store as new names: not empty, not among known and not
// stored twice, all compared without regard to case.
QStringList NamesToAdd(const QStringList& known, const QStringList& boxTexts);

// The statement that takes the transaction's lock on the named lists.
QString NamedListLockStatement();

// Stores the group and venue names of the six panels that `Combo Boxes` does not know yet,
// under the lock on the named lists. Runs on the connection as it is (inside the caller's
// transaction when there is one).
void StoreNewNames(PgConnection& connection, const QStringList& groupTexts, const QStringList& venueTexts);

enum class NamedListKind { Group, Venue };

// Why a rename from oldName to newName must not run; empty when it may.
QString RenameRefusal(NamedListKind kind, const QString& oldName, const QString& newName);

// One transaction: the first `Combo Boxes` row of the kind ("Group" or "Subject" rows for a
// group, "Venue" rows for a venue) that carries oldName, and the `Group` (or `Venue`) of every
// `Attendance` row on every date that carries it, become newName.
void RenameNamedEntry(PgConnection& connection, NamedListKind kind, const QString& oldName,
                      const QString& newName);
