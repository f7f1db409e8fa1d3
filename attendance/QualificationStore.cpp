/*
 * Serves the qualification entry: reads the members, the "External" qualification names and the
 * current `Qualifications` row, and saves an entry. Members travel as MemberParts, turned into the
 * box text "No Name, Given" by MemberText and back by MemberPartsFromText. SaveQualificationEntry
 * uses two queries in order: it writes or removes the `Qualifications` row, then, only after a
 * write, stores a new qualification name in `Combo Boxes`.
 */
#include "attendance/QualificationStore.h"

#include "attendance/DayStore.h"
#include "attendance/NamedLists.h"
#include "data/DateText.h"
#include "data/PgQuery.h"
#include "data/Tables.h"
#include "data/Udf.h"

#include <QCollator>

#include <algorithm>

namespace {

const QString External = QStringLiteral("External");
const QString Yes = QStringLiteral("Y");

QString Mark(bool set)
{
    return set ? Yes : QStringLiteral("N");
}

// Puts query back to browsing when a change fails, and lets the failure go on.
template <typename Work> void CancelOnFailure(PgQuery& query, Work work)
{
    // Only PgError is caught: cancel leaves the edit or append, and the rethrow hands the same
    // error to the caller. Other exceptions pass without a cancel.
    try {
        work();
    } catch (const PgError&) {
        query.cancel();
        throw;
    }
}

} // namespace

QString MemberText(const MemberParts& member)
{
    // Number 12, name Brown and given name Alice read "12 Brown, Alice".
    return member.memberNo + QLatin1Char(' ') + member.name + QStringLiteral(", ") + member.givenName;
}

MemberParts MemberPartsFromText(const QString& text)
{
    const QChar blank(' ');
    // For text built by MemberText, the second field ends with the comma after the name, hence the
    // dropped last character.
    return {GetDelimitedField(text, 1, blank), DropLastChar(GetDelimitedField(text, 2, blank)),
            GetDelimitedField(text, 3, blank)};
}

MemberParts ChosenMember(const QString& text, const std::vector<MemberParts>& boxMembers, int current,
                         const std::optional<MemberParts>& rowMember)
{
    // The current index wins first, so of two members with equal text the chosen one is returned,
    // not the first.
    if (current >= 0 && current < static_cast<int>(boxMembers.size()) &&
        MemberText(boxMembers[static_cast<size_t>(current)]) == text)
        return boxMembers[static_cast<size_t>(current)];
    const auto named = std::find_if(boxMembers.begin(), boxMembers.end(),
                                    [&](const MemberParts& m) { return MemberText(m) == text; });
    if (named != boxMembers.end())
        return *named;
    if (rowMember && text == MemberText(*rowMember))
        return *rowMember;
    // Typed text that matches no member is split into parts.
    return MemberPartsFromText(text);
}

std::vector<MemberParts> ReadEntryMembers(PgQuery& query)
{
    OpenMembersQuery(query);
    std::vector<MemberParts> members;
    for (query.first(); !query.eof(); query.next())
        members.push_back(
            {query.value(Column::MemberNo), query.value(Column::Name), query.value(Column::GivenName)});
    return members;
}

QStringList ReadQualificationNames(PgQuery& query)
{
    OpenTableQuery(query, Table::ComboBoxes, Column::Type, External, External);
    QStringList names;
    for (query.first(); !query.eof(); query.next())
        names << query.value(Column::Data);
    const QCollator& order = ListCollator();
    // Collator only, stable: names equal ignoring case keep the order they were read in.
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return order.compare(a, b) < 0; });
    return names;
}

StoredQualification CurrentQualification(const PgQuery& query)
{
    StoredQualification row;
    row.dateAssessed = query.value(Column::DateAssessed);
    row.member = {query.value(Column::MemberNo), query.value(Column::Name), query.value(Column::GivenName)};
    row.qualification = query.value(Column::Qualification);
    // Anything but exactly "Y" reads as false.
    row.certificateReceived = query.value(Column::CertificateReceived) == Yes;
    row.competent = query.value(Column::Competent) == Yes;
    row.confirmedInRms = query.value(Column::ConfirmedInRms) == Yes;
    return row;
}

std::optional<QDate> ShownStoredDate(const QString& stored, const QDate& minimum, const QDate& maximum)
{
    // A date the picker cannot hold would be moved to its nearest end and saved so.
    const QDate date = StoredDateToDate(stored);
    // An unparseable text gives an invalid date and so none, like one outside the picker's range.
    if (date.isValid() && date >= minimum && date <= maximum)
        return date;
    return std::nullopt;
}

QString UnshownDateMessage(const QString& stored, const QDate& minimum, const QDate& maximum)
{
    const QString unchanged = QStringLiteral("\nThe date shown is unchanged.");
    if (stored.isEmpty())
        return QStringLiteral("No date is stored for this entry.") + unchanged;
    // An eight-digit text is shown formatted; any other, such as "12/3", is quoted as stored.
    const bool digits =
        stored.size() == 8 && std::all_of(stored.begin(), stored.end(), [](QChar c) { return c.isDigit(); });
    const QString shown =
        digits ? StoredDateToText(stored, true, false) : QLatin1Char('"') + stored + QLatin1Char('"');
    const QDate date = StoredDateToDate(stored);
    if (!date.isValid())
        return QStringLiteral("The stored date %1 is not a valid date.").arg(shown) + unchanged;
    const QString format = QStringLiteral("dd/MM/yyyy");
    return QStringLiteral("The stored date %1 is outside the dates that can be shown (%2 to %3).")
               .arg(shown, minimum.toString(format), maximum.toString(format)) +
           unchanged;
}

QualificationSaveOutcome SaveQualificationEntry(PgQuery& tbQualifications, PgQuery& tbComboBoxes,
                                                const QualificationEntryValues& values)
{
    QualificationSaveOutcome outcome;
    // Without a member or a qualification nothing is touched and the default outcome comes back.
    if (values.memberText.isEmpty() || values.qualification.isEmpty())
        return outcome;
    const bool editing = values.mode == QualificationEntryMode::Edit;
    const bool complete = values.certificateReceived && values.competent && values.confirmedInRms;
    CancelOnFailure(tbQualifications, [&] {
        if (editing) {
            // Edit changes the current row; Add and External both append to an empty
            // `Qualifications` query.
            tbQualifications.edit();
        } else {
            OpenEmptyTableQuery(tbQualifications, Table::Qualifications);
            tbQualifications.append();
        }
        if (complete) {
            // A complete entry leaves the table instead of being written.
            if (editing) {
                // Editing a row that is now complete deletes it (Removed); a new complete entry is
                // cancelled unwritten (Dropped).
                tbQualifications.deleteRow();
                outcome.saved = QualificationSaved::Removed;
            } else {
                tbQualifications.cancel();
                outcome.saved = QualificationSaved::Dropped;
            }
            return;
        }
        // A new row always gets the date; an edited row whose stored date could not be shown keeps
        // it unless a date was chosen, so the date the picker happened to show does not replace
        // it.
        if (!editing || !values.storedDateUnshown || values.dateChosen)
            tbQualifications.setValue(Column::DateAssessed, DateToStoredText(values.date));
        tbQualifications.setValue(Column::MemberNo, values.member.memberNo);
        tbQualifications.setValue(Column::Name, values.member.name);
        tbQualifications.setValue(Column::GivenName, values.member.givenName);
        tbQualifications.setValue(Column::Qualification, values.qualification);
        tbQualifications.setValue(Column::Competent, Mark(values.competent));
        tbQualifications.setValue(Column::CertificateReceived, Mark(values.certificateReceived));
        tbQualifications.setValue(Column::ConfirmedInRms, Mark(values.confirmedInRms));
        tbQualifications.post();
        outcome.saved = QualificationSaved::Written;
    });
    // Removed and Dropped end here; a thrown PgError has already left, so the name step runs only
    // after a post.
    if (outcome.saved != QualificationSaved::Written)
        return outcome;
    CancelOnFailure(tbComboBoxes, [&] {
        // Both range ends are the qualification, looking up that one name under "External"; a
        // known name leaves nameRemembered false.
        OpenKeyRangeQuery(tbComboBoxes, Table::ComboBoxes, Column::Type, External, Column::Data,
                          values.qualification, values.qualification);
        if (!tbComboBoxes.isEmpty())
            return;
        tbComboBoxes.append();
        tbComboBoxes.setValue(Column::Type, External);
        tbComboBoxes.setValue(Column::Data, values.qualification);
        tbComboBoxes.post();
        outcome.nameRemembered = true;
    });
    return outcome;
}
