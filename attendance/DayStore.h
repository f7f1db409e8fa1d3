#pragma once
// A training day in the database: the members' table as the day's look-ups read it, the
// rows a save writes, and the save itself as one transaction under a lock on the day.

#include "attendance/Modes.h"
#include "attendance/PanelPlacement.h"
#include "data/PgConnection.h"

#include <QHash>
#include <QPair>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class QDate;

// The day key of a date: "yyyymmdd".
QString DayKeyOf(const QDate& date);

// A member as the lists carry it beside the display text: name and given name as stored.
struct MemberName {
    QString name;
    QString givenName;
};

// One `Names` row, as far as the day's look-ups need it.
struct MemberRecord {
    QString name;
    QString givenName;
    PgValue memberNo;
    PgValue onLeave;
    PgValue trainingGroup;
};

// The members in `Name` order; a member is found by name and given name as the first of its
// rows. A given name that matches no row exactly is compared without outer blanks, since
// `Attendance` keeps given names trimmed while `Names` keeps them as typed.
class MemberDirectory {
public:
    MemberDirectory() = default;
    explicit MemberDirectory(std::vector<MemberRecord> rows);
    const MemberRecord* find(const QString& name, const QString& givenName) const;
    // The first row with exactly this name and given name.
    const MemberRecord* findExact(const QString& name, const QString& givenName) const;
    const std::vector<MemberRecord>& rows() const { return m_rows; }

private:
    std::vector<MemberRecord> m_rows;
    QHash<QPair<QString, QString>, int> m_exact;
    QHash<QPair<QString, QString>, int> m_trimmed;
};

// Every member, read with one statement.
MemberDirectory ReadMemberDirectory(PgConnection& connection);

class PgQuery;
// Opens query on every member in `Name` order, as the main window opens its members query at
// creation.
void OpenMembersQuery(PgQuery& query);
// Opens query on the `Names` rows of one member (all columns): those with exactly this name
// and given name, or else those whose given name matches without outer blanks.
void OpenMemberQuery(PgQuery& query, const QString& name, const QString& givenName);

// A member placed in a group panel as the save sees it.
struct EntryToSave {
    QString name;      // as stored in `Names` (or in the day's row it was loaded from)
    QString givenName; // likewise, untrimmed
    QString roleLetters;
    bool ticked = false;
};

// A panel as the screen holds it: its group-name and venue texts, whether or not it has members
// (a name typed into an empty panel is still stored as a known name).
struct PanelToSave {
    QString group;
    QString venue;
    std::vector<EntryToSave> entries; // in list order
};

struct DayToSave {
    QString dayKey;
    bool nonScheduled = false;
    ProgramMode mode = ProgramMode::User;
    std::array<PanelToSave, PanelCount> panels;
    std::vector<MemberName> notPresent; // in list order
};

// A row of the day as it stood before the save, as far as competence is remembered.
struct OldDayRow {
    QString name;
    QString givenName;
    QString group;
    PgValue competent;
};

// One `Attendance` row to write.
struct AttendanceRecord {
    QString date;
    QString name;
    QString givenName;
    PgValue memberNo;
    QString group;
    PgValue competent;
    QString role;
    PgValue nonScheduled;
    QString venue;
};

// The rows that replace the day: the panels' members panel by panel, then, unless the day is
// non-scheduled, the not-present list as "Not Present" or "On Leave". In user mode a member
// keeps "N" when the same name, given name and group were not competent before.
std::vector<AttendanceRecord> BuildDayRows(const DayToSave& day, const std::vector<OldDayRow>& oldRows,
                                           const MemberDirectory& members);

// The statement that takes the transaction's lock on one day.
QString DayLockStatement(const QString& dayKey);
// Multi-row INSERT statements for the rows, at most rowsPerStatement each.
QStringList InsertStatements(const std::vector<AttendanceRecord>& rows, int rowsPerStatement = 1000);

// Called between the save's statements with the name of the step just done ("locked",
// "deleted", "members read", "rows written", "names stored"); tests end the connection there.
using SaveStepHook = std::function<void(const QString& step)>;

// Why the day on the screen must not be saved; empty when it may. A panel with members but no
// group name is refused, and so is a day whose groups share panels (mergedGroups).
QString DaySaveRefusal(const DayToSave& day, bool mergedGroups);

// What a failed save says: that the day was not saved, then the reason.
QString DayNotSavedText();
QString SaveFailedMessage(const QString& reason);

// Replaces the day's rows and stores the panels' group and venue names that are not known yet,
// all in one transaction whose first statement locks the day. Any failure rolls everything
// back and reaches the caller as PgError.
void SaveDay(PgConnection& connection, const DayToSave& day, const SaveStepHook& hook = {});
