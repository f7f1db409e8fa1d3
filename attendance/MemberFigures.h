#pragma once
// The attendance figures of members over a range of dates, as the attendance report counts them:
// the days present, absent and on leave and the current run of absences, read with two
// statements however many members there are. The report reads them for every listed member, a
// member's record for one member: the same statements, so the two always give the same numbers.

#include "attendance/QualificationStore.h"

#include <QDate>
#include <QString>

#include <functional>
#include <vector>

class PgConnection;

struct MemberFigures {
    QString memberNo;
    QString name;      // missing reads as empty text
    QString givenName; // missing reads as empty text
    long long present = 0;
    long long absent = 0;
    long long onLeave = 0;
    long long run = 0; // "Not Present" days after the last day that was not
};

// The figures of every listed member (a row of `Names` whose `Member No` lies between '' and
// 'zzzzzzzzzzzzz') in `Member No` order, for the days start to end (both included; a start after
// the end selects no rows). A member with an empty number is matched to the rows with an empty
// number and the same name and given name (attendance/MemberRows.h). Throws PgError.
std::vector<MemberFigures> ReadAttendanceFigures(PgConnection& connection, const QDate& start,
                                                 const QDate& end);

// The figures of one member over the same days, counted by the same statements; zero counts for
// a member without rows or without a `Names` row. Throws PgError.
MemberFigures ReadOneMemberFigures(PgConnection& connection, const QDate& start, const QDate& end,
                                   const MemberParts& member);

// Runs work in one read-only snapshot with room to hash a whole table's rows: a transaction of
// its own, or the one already open. Throws what work throws.
void InOneSnapshot(PgConnection& connection, const std::function<void()>& work);
