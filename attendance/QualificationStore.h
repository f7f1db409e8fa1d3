#pragma once
// The qualification entry without its window: the member texts of its member box and the member
// a text stands for, the qualification names it offers, the row it edits, the stored dates it
// can show, and the save: a row written, or removed once complete, and a new qualification name
// remembered.

#include "attendance/Modes.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class PgQuery;

// The rows the qualifications list shows: a `Certificate Received` mark from "N" to "Y" as text;
// a row without one is never listed.
inline const QString ListedCertificateFrom = QStringLiteral("N");
inline const QString ListedCertificateTo = QStringLiteral("Y");

// A member as the entry stores it.
struct MemberParts {
    QString memberNo;
    QString name;
    QString givenName;
    bool operator==(const MemberParts&) const = default;
};

// The member text of the member box: number, a blank, surname, a comma and a blank, given name.
QString MemberText(const MemberParts& member);
// A typed member text taken apart at its blanks: the first word is the number, the second
// without its last character (the comma) the surname, the third the given name.
MemberParts MemberPartsFromText(const QString& text);

// The member text stands for: the box's member at current when that member's text is the text,
// else the first member of the box whose text it is, else the edited row's member when the text
// is that member's (so names with blanks are stored whole), else the text taken apart.
MemberParts ChosenMember(const QString& text, const std::vector<MemberParts>& boxMembers, int current,
                         const std::optional<MemberParts>& rowMember);

// Every member in `Name` order, for the member box; query is opened on them.
std::vector<MemberParts> ReadEntryMembers(PgQuery& query);
// The remembered qualification names in the lists' order; query is opened on them.
QStringList ReadQualificationNames(PgQuery& query);

// A `Qualifications` row as the entry shows it.
struct StoredQualification {
    QString dateAssessed; // as stored
    MemberParts member;
    QString qualification;
    bool certificateReceived = false;
    bool competent = false;
    bool confirmedInRms = false;
};

// The current row of query. Throws PgError when one of the columns is missing.
StoredQualification CurrentQualification(const PgQuery& query);

// The date of a stored date when a picker that holds minimum to maximum can show it: the eight
// digits read as year, month and day whatever the system's date order, naming a real day.
std::optional<QDate> ShownStoredDate(const QString& stored, const QDate& minimum, const QDate& maximum);
// What the operator is told when the stored date cannot be shown.
QString UnshownDateMessage(const QString& stored, const QDate& minimum, const QDate& maximum);

// What the entry holds when Save is pressed.
struct QualificationEntryValues {
    QualificationEntryMode mode = QualificationEntryMode::Add;
    QString memberText; // the member box's text
    MemberParts member; // the member it stands for
    QString qualification;
    QDate date; // the picker's
    // In edit mode: the row's stored date could not be shown, and the operator has not chosen a
    // date since. The stored date (null included) then stays as it is.
    bool storedDateUnshown = false;
    bool dateChosen = false;
    bool competent = false;
    bool certificateReceived = false;
    bool confirmedInRms = false;
};

enum class QualificationSaved {
    Incomplete, // no member text or no qualification: nothing is written
    Written,    // a new row was added, or the edited row rewritten
    Removed,    // the edited row was complete and is deleted
    Dropped,    // the new row was complete and is not written
};

struct QualificationSaveOutcome {
    QualificationSaved saved = QualificationSaved::Incomplete;
    bool nameRemembered = false; // the qualification name was new to `Combo Boxes`
};

// Saves the entry on tbQualifications (in edit mode standing on the edited row) and remembers
// a new qualification name through tbComboBoxes. A row with the certificate received, competent
// and confirmed in RMS leaves the table instead of being written. A failure reaches the caller
// as PgError, with the query that failed back to browsing; a row posted before it stays.
QualificationSaveOutcome SaveQualificationEntry(PgQuery& tbQualifications, PgQuery& tbComboBoxes,
                                                const QualificationEntryValues& values);
