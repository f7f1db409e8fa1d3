/*
 * Turns one change-history entry, the rows removed from and added to a table, into English words.
 * ChangeWords chooses the words by table. Most tables pair removed and added rows by a key through
 * MatchByKey: a pair is told as a change, and an unpaired row as a removal or an addition. A
 * thread-local flag, set by the DrawnWords guard in the public functions, decides whether stored
 * values pass through DrawnText. OperatorText and ChangeText give the stored form, and LineOf
 * fills in both forms.
 */
#include "attendance/ChangeWords.h"

#include "attendance/MemberText.h"
#include "attendance/NamedLists.h"
#include "attendance/PanelPlacement.h"
#include "attendance/TrainingRequirements.h"
#include "data/DateText.h"
#include "data/DrawnText.h"
#include "data/Tables.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using Rows = std::vector<const HistoryRow*>;

using Column::Competent;
using Column::Date;
using Column::GivenName;
using Column::Group;
using Column::MemberNo;
using Column::Name;
using Column::NonScheduled;
using Column::Role;
using Column::Venue;
// The stored yes flag. "N" is compared as a literal, and any other value is told quoted.
const QString Yes = QStringLiteral("Y");

// A null value reads as empty text, so a null and an empty value compare equal wherever V is used.
QString V(const HistoryRow& row, const QString& column)
{
    return row.value(column).value_or(QString());
}

// While the words are made as they are drawn, each stored value goes into them through Shown; the
// words for a CSV file take the values as stored. One thread makes words at a time.
thread_local bool wordsDrawn = false;

class DrawnWords {
public:
    // Saves the previous setting and restores it on destruction, so in LineOf the stored-form
    // calls leave the flag as it was before the drawn guard sets it.
    explicit DrawnWords(bool drawn) : m_before(wordsDrawn) { wordsDrawn = drawn; }
    ~DrawnWords() { wordsDrawn = m_before; }
    DrawnWords(const DrawnWords&) = delete;
    DrawnWords& operator=(const DrawnWords&) = delete;

private:
    bool m_before;
};

// All stored values in the words go through Shown, so the flag alone switches between the drawn
// form and the stored form.
QString Shown(const QString& stored)
{
    return wordsDrawn ? DrawnText(stored) : stored;
}

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + Shown(text) + QLatin1Char('"');
}

// The key rows of one member are matched by.
QString MemberOf(const HistoryRow& row)
{
    // The family name is used as stored, while the given name has its outer blanks trimmed. Rows
    // that differ only in those blanks therefore match.
    return V(row, Name) + QStringLiteral(", ") + TrimBlanks(V(row, GivenName));
}

// The member in the words.
QString MemberWords(const HistoryRow& row)
{
    return Shown(V(row, Name)) + QStringLiteral(", ") + Shown(TrimBlanks(V(row, GivenName)));
}

bool Concerns(const HistoryRow& row, const MemberFocus& focus)
{
    // Applies the same trimming to the focus, so a filter's given name matches the way MemberOf
    // does.
    return V(row, Name) == focus.name && TrimBlanks(V(row, GivenName)) == TrimBlanks(focus.givenName);
}

// "a", "a and b", "a, b and c".
QString JoinAnd(const QStringList& items)
{
    // An empty list gives empty text and one item gives itself. For {a, b, c}, "a, b" is joined
    // with " and c".
    if (items.size() <= 1)
        return items.value(0);
    return QStringList(items.mid(0, items.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           items.back();
}

QString DayText(const QString& stored)
{
    // Text that names no real day is shown quoted, so it cannot be read as a date.
    return StoredDateToDate(stored).isValid() ? StoredDateToText(stored, true, false) : Quoted(stored);
}

QString Place(const QString& group, const QString& venue)
{
    return venue.isEmpty() ? Shown(group) : Shown(group) + QStringLiteral(" at ") + Shown(venue);
}

QString RoleName(QChar letter)
{
    switch (letter.unicode()) {
    case 'T':
        return QStringLiteral("Trainer");
    case 'A':
        return QStringLiteral("Assessor");
    case 'S':
        return QStringLiteral("Skills Expert");
    default:
        // An unknown letter is told with the letter itself, through Shown.
        return QStringLiteral("role ") + Shown(QString(letter));
    }
}

// The roles of letters that are not among others, in the order of letters.
QStringList RolesNotIn(const QString& letters, const QString& others)
{
    // A repeated letter yields its name once. Letters "TAS" against others "A" give Trainer and
    // Skills Expert.
    QStringList names;
    for (const QChar letter : letters) {
        if (!others.contains(letter) && !names.contains(RoleName(letter)))
            names << RoleName(letter);
    }
    return names;
}

// Every column of either row whose value differs, in column order, but those handled apart.
QStringList OtherChanges(const HistoryRow& before, const HistoryRow& after, const QSet<QString>& handled)
{
    // Takes before's columns first, then any that appear only in after, so the changes come out in
    // a stable column order.
    QStringList columns = before.columns();
    for (const QString& column : after.columns()) {
        if (!columns.contains(column))
            columns << column;
    }
    QStringList changes;
    for (const QString& column : columns) {
        if (handled.contains(column) || before.value(column) == after.value(column))
            continue;
        // The empty column name is called "row".
        changes << QStringLiteral("%1 changed from %2 to %3")
                       .arg(column.isEmpty() ? QStringLiteral("row") : Shown(column),
                            Quoted(V(before, column)), Quoted(V(after, column)));
    }
    return changes;
}

// A row of a table the words know nothing about: its columns and values.
QString RowText(const HistoryRow& row)
{
    QStringList fields;
    for (qsizetype c = 0; c < row.columns().size(); ++c) {
        const QString& column = row.columns()[c];
        const QString value = row.values()[static_cast<size_t>(c)].value_or(QString());
        // A value under an empty column name is shown bare; otherwise the column name comes before
        // the quoted value.
        fields << (column.isEmpty() ? Shown(value) : Shown(column) + QStringLiteral(" ") + Quoted(value));
    }
    return QStringLiteral("row (") + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The rows removed and added under one key, paired in order: a pair is one row changed.
struct Matched {
    std::vector<std::pair<const HistoryRow*, const HistoryRow*>> pairs;
    Rows removedOnly;
    Rows addedOnly;
};

// Rows grouped by key, groups in the lists' order of their keys.
std::vector<std::pair<QString, Matched>> MatchByKey(const Rows& removed, const Rows& added,
                                                    const std::function<QString(const HistoryRow&)>& key)
{
    // The std::map collects the rows per key. The result is then re-sorted into list order, and
    // stable_sort keeps map order among keys that list order treats as equal.
    std::map<QString, std::pair<Rows, Rows>> byKey;
    for (const HistoryRow* row : removed)
        byKey[key(*row)].first.push_back(row);
    for (const HistoryRow* row : added)
        byKey[key(*row)].second.push_back(row);
    std::vector<std::pair<QString, Matched>> groups;
    for (auto& [k, sides] : byKey) {
        Matched m;
        // Rows pair by position within a key. For example, 3 removed and 1 added give one pair and
        // two removed-only rows.
        const size_t paired = std::min(sides.first.size(), sides.second.size());
        for (size_t i = 0; i < paired; ++i)
            m.pairs.emplace_back(sides.first[i], sides.second[i]);
        m.removedOnly.assign(sides.first.begin() + static_cast<long>(paired), sides.first.end());
        m.addedOnly.assign(sides.second.begin() + static_cast<long>(paired), sides.second.end());
        groups.emplace_back(k, std::move(m));
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return CompareListText(a.first, b.first) < 0; });
    return groups;
}

QString MemberKey(const HistoryRow& row)
{
    return MemberOf(row);
}

// ---- Attendance ----

// The change of one member's row on one day. dayNonScheduled: the day's mark is told once for
// the day, not for each member.
QStringList AttendancePairParts(const HistoryRow& before, const HistoryRow& after, bool dayNonScheduled)
{
    QStringList parts;
    const QString oldGroup = V(before, Group);
    const QString newGroup = V(after, Group);
    const QString oldVenue = V(before, Venue);
    const QString newVenue = V(after, Venue);
    if (oldGroup != newGroup || oldVenue != newVenue) {
        // When the venue is unchanged, only the old group is named: "moved from A to B at V".
        const QString from = oldVenue == newVenue ? oldGroup : Place(oldGroup, oldVenue);
        parts << QStringLiteral("moved from ") + from + QStringLiteral(" to ") + Place(newGroup, newVenue);
    }
    const QString oldRoles = V(before, Role);
    const QString newRoles = V(after, Role);
    // marked holds letters only in the new roles, and unmarked holds letters only in the old ones.
    const QStringList marked = RolesNotIn(newRoles, oldRoles);
    const QStringList unmarked = RolesNotIn(oldRoles, newRoles);
    if (!marked.isEmpty())
        parts << QStringLiteral("marked ") + JoinAnd(marked);
    if (!unmarked.isEmpty())
        parts << QStringLiteral("unmarked ") + JoinAnd(unmarked);
    // Covers role letters that differ only in order or repetition, such as "TA" becoming "AT".
    if (marked.isEmpty() && unmarked.isEmpty() && oldRoles != newRoles)
        parts << QStringLiteral("role letters changed from %1 to %2").arg(Quoted(oldRoles), Quoted(newRoles));
    const QString oldCompetent = V(before, Competent);
    const QString newCompetent = V(after, Competent);
    // Moving in or out of the absent changes the competence by itself; a change of it alone is told.
    const bool movedInOrOut = oldGroup != newGroup && (IsAbsenceGroup(oldGroup) || IsAbsenceGroup(newGroup));
    if (oldCompetent != newCompetent && !movedInOrOut) {
        if (newCompetent == Yes)
            parts << QStringLiteral("marked competent");
        else if (newCompetent == QLatin1String("N"))
            parts << QStringLiteral("marked not competent");
        else
            parts << QStringLiteral("competence changed from %1 to %2")
                         .arg(Quoted(oldCompetent), Quoted(newCompetent));
    }
    if (V(before, MemberNo) != V(after, MemberNo)) {
        parts << QStringLiteral("member number changed from %1 to %2")
                     .arg(Quoted(V(before, MemberNo)), Quoted(V(after, MemberNo)));
    }
    // The flag is compared as yes or not-yes, so a change between two values that are not "Y" is
    // not told here.
    if (!dayNonScheduled && (V(before, NonScheduled) == Yes) != (V(after, NonScheduled) == Yes))
        parts << (V(after, NonScheduled) == Yes ? QStringLiteral("marked non-scheduled")
                                                : QStringLiteral("no longer non-scheduled"));
    // Rows are matched by the given name without outer blanks; a change of blanks alone is told
    // with the other columns.
    static const QSet<QString> handled = {Date, Name, Group, Venue, Role, Competent, MemberNo, NonScheduled};
    parts << OtherChanges(before, after, handled);
    return parts;
}

QString AddedToDay(const HistoryRow& row, bool dayNonScheduled)
{
    QString text = MemberWords(row) + QStringLiteral(" added to ") + Place(V(row, Group), V(row, Venue));
    const QStringList roles = RolesNotIn(V(row, Role), QString());
    if (!roles.isEmpty())
        text += QStringLiteral(" as ") + JoinAnd(roles);
    // A row in an absence group is never called not competent.
    if (V(row, Competent) == QLatin1String("N") && !IsAbsenceGroup(V(row, Group)))
        text += QStringLiteral(", not competent");
    if (!dayNonScheduled && V(row, NonScheduled) == Yes)
        text += QStringLiteral(", non-scheduled");
    return text;
}

// The day's mark when every changed member of the day carries it the same way: "marked
// non-scheduled", "no longer non-scheduled", or empty when it is told member by member.
QString DayNonScheduled(const std::vector<std::pair<QString, Matched>>& members)
{
    // Counts pairs turned on, turned off, or left as they were, and added rows with and without
    // the flag. It also records whether any row was only removed.
    int turnedOn = 0;
    int turnedOff = 0;
    int others = 0;
    bool anyRemoved = false;
    int addedOn = 0;
    int addedOthers = 0;
    for (const auto& [member, m] : members) {
        for (const auto& [before, after] : m.pairs) {
            const bool was = V(*before, NonScheduled) == Yes;
            const bool is = V(*after, NonScheduled) == Yes;
            if (!was && is)
                ++turnedOn;
            else if (was && !is)
                ++turnedOff;
            else
                ++others;
        }
        anyRemoved = anyRemoved || !m.removedOnly.empty();
        for (const HistoryRow* row : m.addedOnly)
            (V(*row, NonScheduled) == Yes ? addedOn : addedOthers) += 1;
    }
    // For example, three pairs all turned on and no rows added without the flag give "marked
    // non-scheduled" for the whole day. Removed rows do not block the first two cases, but they do
    // block the third.
    if (turnedOn > 0 && turnedOff == 0 && others == 0 && addedOthers == 0)
        return QStringLiteral("marked non-scheduled");
    if (turnedOff > 0 && turnedOn == 0 && others == 0 && addedOn == 0)
        return QStringLiteral("no longer non-scheduled");
    if (addedOn > 0 && addedOthers == 0 && turnedOn + turnedOff + others == 0 && !anyRemoved)
        return QStringLiteral("non-scheduled");
    return {};
}

QString DayWords(const Rows& removed, const Rows& added)
{
    const auto members = MatchByKey(removed, added, MemberKey);
    const QString dayMark = DayNonScheduled(members);
    QStringList phrases;
    if (!dayMark.isEmpty())
        phrases << dayMark;
    // Once the day's mark is told, each member's words leave the flag out.
    const bool dayNonScheduled = !dayMark.isEmpty();
    for (const auto& [member, m] : members) {
        for (const auto& [before, after] : m.pairs) {
            const QStringList parts = AttendancePairParts(*before, *after, dayNonScheduled);
            // A pair with no differences adds no phrase.
            if (!parts.isEmpty())
                phrases << MemberWords(*after) + QLatin1Char(' ') + parts.join(QStringLiteral(", "));
        }
        for (const HistoryRow* row : m.removedOnly)
            phrases << MemberWords(*row) + QStringLiteral(" removed from ") + Shown(V(*row, Group));
        for (const HistoryRow* row : m.addedOnly)
            phrases << AddedToDay(*row, dayNonScheduled);
    }
    return phrases.join(QStringLiteral("; "));
}

// A row as text with one column set aside, for finding rows that differ in that column alone.
QString RowWithout(const HistoryRow& row, const QString& column)
{
    // Each field is the column and the value joined by \x1f. A null value has no "=", so null and
    // empty differ. Sorting the fields makes column order irrelevant.
    QStringList fields;
    for (qsizetype c = 0; c < row.columns().size(); ++c) {
        const PgValue& value = row.values()[static_cast<size_t>(c)];
        if (row.columns()[c] != column)
            fields << row.columns()[c] + QLatin1Char('\x1f') +
                          (value ? QLatin1Char('=') + *value : QString());
    }
    fields.sort();
    return fields.join(QLatin1Char('\x1e'));
}

// A group or venue renamed on several rows: every row removed comes back with only that column
// changed, from one name to one other.
std::optional<QString> RenameWords(const Rows& removed, const Rows& added)
{
    // A rename needs at least two rows, and as many rows added as removed.
    if (removed.size() < 2 || removed.size() != added.size())
        return std::nullopt;
    // Group is tried before Venue, and the first column that fits is used.
    for (const QString& column : {Group, Venue}) {
        QSet<QString> oldNames;
        QSet<QString> newNames;
        QStringList before;
        QStringList after;
        QSet<QString> days;
        for (const HistoryRow* row : removed) {
            oldNames << V(*row, column);
            before << RowWithout(*row, column);
            days << V(*row, Date);
        }
        for (const HistoryRow* row : added) {
            newNames << V(*row, column);
            after << RowWithout(*row, column);
        }
        // Needs exactly one old name and one new name, and the two must differ.
        if (oldNames.size() != 1 || newNames.size() != 1 || oldNames == newNames)
            continue;
        before.sort();
        after.sort();
        // Comparing the sorted texts proves that every removed row comes back exactly once,
        // changed only in this column.
        if (before != after)
            continue;
        // The days are read from the removed rows and sorted as stored text.
        QStringList dayList = days.values();
        dayList.sort();
        QStringList dayTexts;
        for (const QString& day : dayList)
            dayTexts << DayText(day);
        // For example: "group A renamed to B on 12 attendances over 3 training days: ...".
        return QStringLiteral("%1 %2 renamed to %3 on %4 attendances over %5 training %6: %7")
            .arg(column == Group ? QStringLiteral("group") : QStringLiteral("venue"),
                 Shown(*oldNames.begin()), Shown(*newNames.begin()))
            .arg(removed.size())
            .arg(dayList.size())
            .arg(dayList.size() == 1 ? QStringLiteral("day") : QStringLiteral("days"), JoinAnd(dayTexts));
    }
    return std::nullopt;
}

QString AttendanceWords(const Rows& removed, const Rows& added)
{
    // A rename is told in place of the day-by-day words.
    if (const auto rename = RenameWords(removed, added))
        return *rename;
    // Rows are split by stored date text, and the map gives the days in text order.
    std::map<QString, std::pair<Rows, Rows>> days;
    for (const HistoryRow* row : removed)
        days[V(*row, Date)].first.push_back(row);
    for (const HistoryRow* row : added)
        days[V(*row, Date)].second.push_back(row);
    QStringList sections;
    for (const auto& [day, sides] : days) {
        const QString words = DayWords(sides.first, sides.second);
        // A day whose rows produce no phrase is left out.
        if (!words.isEmpty())
            sections << QStringLiteral("training day ") + DayText(day) + QStringLiteral(": ") + words;
    }
    return sections.join(QStringLiteral("; "));
}

// ---- Names ----

QStringList MemberDetails(const HistoryRow& row)
{
    QStringList details;
    if (!V(row, MemberNo).isEmpty())
        details << QStringLiteral("number ") + Shown(V(row, MemberNo));
    if (!V(row, QStringLiteral("Training Group")).isEmpty())
        details << QStringLiteral("training group ") + Shown(V(row, QStringLiteral("Training Group")));
    if (!V(row, QStringLiteral("On Leave")).isEmpty())
        details << QStringLiteral("on leave");
    // The Status letters are named with the same role names as attendance roles.
    const QStringList roles = RolesNotIn(V(row, QStringLiteral("Status")), QString());
    if (!roles.isEmpty())
        details << QStringLiteral("registered as ") + JoinAnd(roles);
    return details;
}

QString WithDetails(const QString& text, const QStringList& details)
{
    return details.isEmpty()
               ? text
               : text + QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString NamesWords(const Rows& removed, const Rows& added)
{
    const QString onLeave = QStringLiteral("On Leave");
    const QString status = QStringLiteral("Status");
    const QString trainingGroup = QStringLiteral("Training Group");
    QStringList phrases;
    for (const auto& [member, m] : MatchByKey(removed, added, MemberKey)) {
        for (const auto& [before, after] : m.pairs) {
            QStringList parts;
            // Name is part of the key; the number and the training group are told by their own
            // phrases. GivenName is not handled, so a change of blanks alone is told.
            QSet<QString> handled = {Name, MemberNo, trainingGroup};
            if (V(*before, MemberNo) != V(*after, MemberNo))
                parts << QStringLiteral("number changed from %1 to %2")
                             .arg(Quoted(V(*before, MemberNo)), Quoted(V(*after, MemberNo)));
            if (V(*before, trainingGroup) != V(*after, trainingGroup))
                parts << QStringLiteral("training group changed from %1 to %2")
                             .arg(Quoted(V(*before, trainingGroup)), Quoted(V(*after, trainingGroup)));
            // Leave is treated as on or off by emptiness. A value that changes but stays non-empty
            // is told with the other columns, because the column is then not handled.
            if (V(*before, onLeave).isEmpty() != V(*after, onLeave).isEmpty()) {
                parts << (V(*after, onLeave).isEmpty() ? QStringLiteral("no longer on leave")
                                                       : QStringLiteral("now on leave"));
                handled << onLeave;
            }
            const QStringList registered = RolesNotIn(V(*after, status), V(*before, status));
            const QStringList unregistered = RolesNotIn(V(*before, status), V(*after, status));
            if (!registered.isEmpty())
                parts << QStringLiteral("registered as ") + JoinAnd(registered);
            if (!unregistered.isEmpty())
                parts << QStringLiteral("no longer registered as ") + JoinAnd(unregistered);
            // Status counts as handled only when a role difference was told, so letters that are
            // only reordered still reach OtherChanges.
            if (!registered.isEmpty() || !unregistered.isEmpty())
                handled << status;
            parts << OtherChanges(*before, *after, handled);
            if (!parts.isEmpty())
                phrases << QStringLiteral("member ") + MemberWords(*after) + QStringLiteral(": ") +
                               parts.join(QStringLiteral(", "));
        }
        for (const HistoryRow* row : m.removedOnly)
            phrases << WithDetails(QStringLiteral("member ") + MemberWords(*row) + QStringLiteral(" removed"),
                                   MemberDetails(*row));
        for (const HistoryRow* row : m.addedOnly)
            phrases << WithDetails(QStringLiteral("member ") + MemberWords(*row) + QStringLiteral(" added"),
                                   MemberDetails(*row));
    }
    return phrases.join(QStringLiteral("; "));
}

// ---- Qualifications ----

QStringList QualificationDetails(const HistoryRow& row)
{
    QStringList details;
    const QString assessed = V(row, QStringLiteral("Date Assessed"));
    if (!assessed.isEmpty())
        details << QStringLiteral("assessed ") + DayText(assessed);
    const QString competent = V(row, Competent);
    if (competent == Yes)
        details << QStringLiteral("competent");
    else if (competent == QLatin1String("N"))
        details << QStringLiteral("not yet competent");
    const QString certificate = V(row, QStringLiteral("Certificate Received"));
    if (certificate == Yes)
        details << QStringLiteral("certificate received");
    else if (certificate == QLatin1String("N"))
        details << QStringLiteral("no certificate yet");
    if (V(row, QStringLiteral("Confirmed in RMS")) == Yes)
        details << QStringLiteral("confirmed in RMS");
    return details;
}

QString QualificationsWords(const Rows& removed, const Rows& added)
{
    const QString qualification = QStringLiteral("Qualification");
    // The key joins the member and the qualification with \x1f, so renaming a qualification reads
    // as one removal and one addition.
    const auto key = [&](const HistoryRow& row) {
        return MemberOf(row) + QLatin1Char('\x1f') + V(row, qualification);
    };
    const auto label = [&](const HistoryRow& row) {
        return QStringLiteral("qualification ") + Shown(V(row, qualification)) + QStringLiteral(" of ") +
               MemberWords(row);
    };
    QStringList phrases;
    for (const auto& [k, m] : MatchByKey(removed, added, key)) {
        for (const auto& [before, after] : m.pairs) {
            const QStringList parts = OtherChanges(*before, *after, {Name, qualification});
            if (!parts.isEmpty())
                phrases << label(*after) + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
        }
        for (const HistoryRow* row : m.removedOnly)
            phrases << label(*row) + QStringLiteral(" removed");
        // Removals are told bare, while additions carry the new row's details.
        for (const HistoryRow* row : m.addedOnly)
            phrases << WithDetails(label(*row) + QStringLiteral(" added"), QualificationDetails(*row));
    }
    return phrases.join(QStringLiteral("; "));
}

// ---- Combo Boxes ----

QString ListNoun(const QString& type)
{
    if (type == QLatin1String("Group"))
        return QStringLiteral("group name");
    if (type == QLatin1String("Venue"))
        return QStringLiteral("venue");
    if (type == QLatin1String("Subject"))
        return QStringLiteral("subject");
    if (type == QLatin1String("External"))
        return QStringLiteral("outside qualification name");
    // An unknown type is told quoted, followed by " entry".
    return QStringLiteral("%1 entry").arg(Quoted(type));
}

QString ComboBoxesWords(const Rows& removed, const Rows& added)
{
    const QString& type = Column::Type;
    const QString& data = Column::Data;
    QStringList phrases;
    // Rows are keyed by Type alone, so within a type the removed and added rows pair by position.
    // One venue removed and one added read as a rename.
    for (const auto& [k, m] :
         MatchByKey(removed, added, [&](const HistoryRow& row) { return V(row, type); })) {
        for (const auto& [before, after] : m.pairs)
            phrases << ListNoun(V(*after, type)) + QLatin1Char(' ') + Shown(V(*before, data)) +
                           QStringLiteral(" renamed to ") + Shown(V(*after, data));
        for (const HistoryRow* row : m.removedOnly)
            phrases << ListNoun(V(*row, type)) + QLatin1Char(' ') + Shown(V(*row, data)) +
                           QStringLiteral(" removed from the lists");
        for (const HistoryRow* row : m.addedOnly)
            phrases << ListNoun(V(*row, type)) + QLatin1Char(' ') + Shown(V(*row, data)) +
                           QStringLiteral(" added to the lists");
    }
    return phrases.join(QStringLiteral("; "));
}

// ---- Training Requirements ----

// As the requirements window says it: "Rescue: 4 times in 3 months (Blue)".
QString RequirementText(const HistoryRow& row)
{
    // Text that is not a number gives 0 from toInt, and the requirement is then shown with 0 times
    // or months.
    TrainingRequirement requirement;
    requirement.group = Shown(V(row, Column::Group));
    requirement.times = V(row, Column::Times).toInt();
    requirement.months = V(row, Column::Months).toInt();
    requirement.trainingGroup = Shown(V(row, Column::TrainingGroup));
    return RequirementText(requirement);
}

QString RequirementsWords(const Rows& removed, const Rows& added)
{
    QStringList phrases;
    // Requirements are keyed by group, so a changed requirement for the same group pairs as one
    // change.
    for (const auto& [k, m] :
         MatchByKey(removed, added, [](const HistoryRow& row) { return V(row, Column::Group); })) {
        for (const auto& [before, after] : m.pairs)
            phrases << QStringLiteral("requirement %1 changed to %2")
                           .arg(RequirementText(*before), RequirementText(*after));
        for (const HistoryRow* row : m.removedOnly)
            phrases << QStringLiteral("requirement %1 removed").arg(RequirementText(*row));
        for (const HistoryRow* row : m.addedOnly)
            phrases << QStringLiteral("requirement %1 added").arg(RequirementText(*row));
    }
    return phrases.join(QStringLiteral("; "));
}

// ---- any other table ----

QString RowsWords(const QString& table, const Rows& removed, const Rows& added)
{
    QStringList phrases;
    for (const HistoryRow* row : removed)
        phrases << RowText(*row) + QStringLiteral(" removed");
    for (const HistoryRow* row : added)
        phrases << RowText(*row) + QStringLiteral(" added");
    return Shown(table) + QStringLiteral(": ") + phrases.join(QStringLiteral("; "));
}

bool KeptAsText(const Rows& rows)
{
    // A row with an empty column name holds its content as text. When either side has such a row,
    // the entry is told with RowsWords whatever its table.
    return std::any_of(rows.begin(), rows.end(),
                       [](const HistoryRow* row) { return row->contains(QString()); });
}

Rows Select(const std::vector<HistoryRow>& rows, const std::optional<MemberFocus>& focus)
{
    Rows selected;
    for (const HistoryRow& row : rows) {
        // Without a focus, every row is kept.
        if (!focus || Concerns(row, *focus))
            selected.push_back(&row);
    }
    return selected;
}

QString OperatorWords(const QString& login, const QString& application)
{
    const QString program = QStringLiteral("Kavenor ");
    // An application named as the program's name, a space and more shows only the rest, with no
    // login. Exactly that prefix, with nothing after it, falls through to "login with
    // application".
    if (application.startsWith(program) && application.size() > program.size())
        return Shown(application.mid(program.size()));
    if (application.isEmpty())
        return Shown(login);
    return Shown(login) + QStringLiteral(" with ") + Shown(application);
}

QString ChangeWords(const HistoryEntry& entry, const std::optional<MemberFocus>& focus)
{
    if (entry.kind == HistoryKind::Restore) {
        QString text = Shown(entry.table) + QStringLiteral(" restored from ") + Shown(entry.note);
        // The row counts are told only when both are known.
        if (entry.rowsBefore && entry.rowsAfter)
            text += QStringLiteral(": %1 rows before, %2 after").arg(*entry.rowsBefore).arg(*entry.rowsAfter);
        return text;
    }
    // The focus filters only the three tables that have member columns; rows of any other table
    // are all kept.
    const bool byMember = focus && (entry.table == Table::Attendance || entry.table == Table::Names ||
                                    entry.table == Table::Qualifications);
    Rows removed = Select(entry.removed, byMember ? focus : std::nullopt);
    Rows added = Select(entry.added, byMember ? focus : std::nullopt);
    QString words;
    // Rows kept as text are checked before the choice by table.
    if (KeptAsText(removed) || KeptAsText(added))
        words = RowsWords(entry.table, removed, added);
    else if (entry.table == Table::Attendance)
        words = AttendanceWords(removed, added);
    else if (entry.table == Table::Names)
        words = NamesWords(removed, added);
    else if (entry.table == Table::Qualifications)
        words = QualificationsWords(removed, added);
    else if (entry.table == Table::ComboBoxes)
        words = ComboBoxesWords(removed, added);
    else if (entry.table == Table::TrainingRequirements)
        words = RequirementsWords(removed, added);
    else
        words = RowsWords(entry.table, removed, added);
    // An emptied table gets its own lead, with the words after it only when there are any.
    if (entry.kind == HistoryKind::Emptied)
        return Shown(entry.table) + QStringLiteral(" emptied") +
               (words.isEmpty() ? QString() : QStringLiteral(": ") + words);
    return words;
}

} // namespace

QString OperatorText(const QString& login, const QString& application)
{
    // Forces the stored form, whatever flag an enclosing caller has set.
    const DrawnWords stored(false);
    return OperatorWords(login, application);
}

QString ChangeText(const HistoryEntry& entry, const std::optional<MemberFocus>& focus)
{
    const DrawnWords stored(false);
    return ChangeWords(entry, focus);
}

HistoryLine LineOf(const HistoryEntry& entry, const std::optional<MemberFocus>& focus)
{
    // The stored texts are made in the initializer, before the drawn guard exists. The drawn texts
    // are then made under it, so each entry's words are built twice.
    HistoryLine line{entry.entry, entry.when,
                     entry.login, OperatorText(entry.login, entry.operatorName),
                     entry.table, ChangeText(entry, focus),
                     entry.hash,  {},
                     {}};
    const DrawnWords drawn(true);
    line.drawnOperator = OperatorWords(entry.login, entry.operatorName);
    line.drawnChange = ChangeWords(entry, focus);
    return line;
}

QString LineWords(const HistoryLine& line)
{
    return LocalTimeText(line.when) + QStringLiteral(", ") + line.operatorText + QStringLiteral(", ") +
           line.change;
}

QString DrawnLineWords(const HistoryLine& line)
{
    return LocalTimeText(line.when) + QStringLiteral(", ") + line.drawnOperator + QStringLiteral(", ") +
           line.drawnChange;
}

QString EntryWords(const HistoryEntry& entry, const std::optional<MemberFocus>& focus)
{
    return LineWords(LineOf(entry, focus));
}

std::vector<HistoryLine> ReadHistoryLines(PgConnection& connection, const HistoryFilter& filter,
                                          long long limit, bool* more)
{
    std::optional<MemberFocus> focus;
    // When only a family name is filtered, the given name defaults to empty.
    if (filter.memberName)
        focus = MemberFocus{*filter.memberName, filter.memberGivenName.value_or(QString())};
    std::vector<HistoryLine> lines;
    // ReadChangeHistory calls back once for each entry, and it returns how many it found. more is
    // set when that number is above limit.
    const long long found = ReadChangeHistory(
        connection, filter, limit, [&](const HistoryEntry& entry) { lines.push_back(LineOf(entry, focus)); });
    if (more)
        *more = found > limit;
    return lines;
}

std::optional<std::vector<HistoryLine>> ReadMemberChanges(PgConnection& connection, const MemberFocus& member,
                                                          long long limit, bool* more)
{
    // more is set to false first, so it is defined even when the function returns early.
    if (more)
        *more = false;
    // Returns none when the history table is missing, which differs from an empty vector for a
    // member with no changes.
    if (!HistoryTableExists(connection))
        return std::nullopt;
    HistoryFilter filter;
    filter.memberName = member.name;
    filter.memberGivenName = member.givenName;
    return ReadHistoryLines(connection, filter, limit, more);
}
