/*
 * Enters or edits a member's external qualification. The constructor builds and lays out the
 * widgets, FormCreate fills the name and qualification lists from the queries, and FormActivate,
 * run through WindowActivation, resets the choices and in Edit mode loads the current row of
 * tbQualifications. Save gathers the widgets into QualificationEntryValues and hands them to
 * SaveQualificationEntry through RunCommand. m_members runs in step with cbName's items, index for
 * index, and two flags tell the save whether the shown date is the operator's or a stored date
 * could not be shown.
 */
#include "forms/QualificationEntry.h"

#include "attendance/NamedLists.h"
#include "data/Operator.h"
#include "data/PgQuery.h"
#include "forms/Command.h"
#include "forms/DrawnTextDelegate.h"
#include "forms/ErrorMess.h"
#include "forms/ProgramColours.h"
#include "forms/Qualifications.h"
#include "forms/WindowActivation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A raised panel filled with MoneyGreen, which stands out against the dialog's SkyBlue.
QFrame* MakePanel(QWidget* parent, const QString& name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, MoneyGreen);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
    return panel;
}

// It returns the same pointer, so each widget is made and named in one expression.
template <typename T> T* Named(T* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

} // namespace

TfmQualificationEntry::TfmQualificationEntry(PgQuery& tbQualifications, PgQuery& tbNames,
                                             PgQuery& tbComboBoxes, QWidget* parent)
    : KavenorDialog(parent), m_tbQualifications(tbQualifications), m_tbNames(tbNames),
      m_tbComboBoxes(tbComboBoxes)
{
    setObjectName(QStringLiteral("fmQualificationEntry"));
    setWindowTitle(QStringLiteral("Certificate Tracking"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, SkyBlue);
    setPalette(palette);
    setAutoFillBackground(true);

    Label1 = Named(new QLabel(QStringLiteral("Member Name"), this), QStringLiteral("Label1"));
    cbName = Named(new QComboBox(this), QStringLiteral("cbName"));
    laSubject = Named(new QLabel(QStringLiteral("Subject"), this), QStringLiteral("laSubject"));
    cbQualification = Named(new QComboBox(this), QStringLiteral("cbQualification"));
    laDateAssessed =
        Named(new QLabel(QStringLiteral("Date Assessed"), this), QStringLiteral("laDateAssessed"));
    dtpDate = Named(new QDateEdit(this), QStringLiteral("dtpDate"));
    xpButton1 = Named(new QPushButton(QStringLiteral("Save"), this), QStringLiteral("xpButton1"));
    Panel1 = MakePanel(this, QStringLiteral("Panel1"));
    rbCertificateNotReceived = Named(new QRadioButton(QStringLiteral("Certificate NOT Received"), Panel1),
                                     QStringLiteral("rbCertificateNotReceived"));
    rbCertificateReceived = Named(new QRadioButton(QStringLiteral("Certificate Received"), Panel1),
                                  QStringLiteral("rbCertificateReceived"));
    ckConfirmedinRMS =
        Named(new QCheckBox(QStringLiteral("Confirmed in RMS"), Panel1), QStringLiteral("ckConfirmedinRMS"));
    Panel2 = MakePanel(this, QStringLiteral("Panel2"));
    rbNotCompetent = Named(new QRadioButton(QStringLiteral("Not Yet Competent"), Panel2),
                           QStringLiteral("rbNotCompetent"));
    rbCompetent = Named(new QRadioButton(QStringLiteral("Competent"), Panel2), QStringLiteral("rbCompetent"));

    for (QComboBox* box : {cbName, cbQualification}) {
        box->setEditable(true);
        // Enter must not turn typed text into an item of the box.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setMinimumWidth(320);
        DrawComboEntries(box);
    }
    dtpDate->setCalendarPopup(true);
    dtpDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    xpButton1->setAutoDefault(false);

    auto* certificate = new QVBoxLayout(Panel1);
    certificate->addWidget(rbCertificateNotReceived);
    certificate->addWidget(rbCertificateReceived);
    certificate->addWidget(ckConfirmedinRMS);
    auto* competence = new QVBoxLayout(Panel2);
    competence->addWidget(rbNotCompetent);
    competence->addWidget(rbCompetent);
    competence->addStretch();

    // Name and qualification span columns 1 and 2. The certificate panel spans columns 0 and 1
    // beside the competence panel, and Save sits right-aligned under the competence panel.
    auto* layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(cbName, 0, 1, 1, 2);
    layout->addWidget(laSubject, 1, 0);
    layout->addWidget(cbQualification, 1, 1, 1, 2);
    layout->addWidget(laDateAssessed, 2, 0);
    layout->addWidget(dtpDate, 2, 1);
    layout->addWidget(Panel1, 3, 0, 1, 2);
    layout->addWidget(Panel2, 3, 2);
    layout->addWidget(xpButton1, 4, 2, Qt::AlignRight);

    setTabOrder(cbName, cbQualification);
    setTabOrder(cbQualification, dtpDate);
    setTabOrder(dtpDate, xpButton1);
    // After Save, Tab goes to the first radio button of each panel.
    setTabOrder(xpButton1, rbCertificateNotReceived);
    setTabOrder(rbCertificateNotReceived, rbNotCompetent);

    connect(xpButton1, &QPushButton::clicked, this, &TfmQualificationEntry::xpButton1Click);
    // The entry sets the picker with its signals blocked, so this is the operator's doing.
    connect(dtpDate, &QDateEdit::dateChanged, this, [this] { m_pickerChangedByOperator = true; });
    // The activation object is kept because fillFromCurrentRow asks it, through claimMessage,
    // whether to show its failure messages.
    m_activation = new WindowActivation(this, [this] { FormActivate(); });

    FormCreate();
}

void TfmQualificationEntry::FormCreate()
{
    cbName->clear();
    cbName->setEditText(QString());
    // The list is emptied first, so a failed read leaves m_members empty along with cbName, and
    // the items are added in m_members order so that item i is m_members[i].
    m_members.clear();
    try {
        m_members = ReadEntryMembers(m_tbNames);
        for (const MemberParts& member : m_members)
            cbName->addItem(MemberText(member));
    } catch (const PgError& e) {
        Operator::current().showFailure(e.message());
    }
    // No member is preselected and the typed text is blank; the same happens for the qualification
    // after its list is loaded.
    cbName->setCurrentIndex(-1);
    cbName->setEditText(QString());

    cbQualification->clear();
    try {
        cbQualification->addItems(ReadQualificationNames(m_tbComboBoxes));
    } catch (const PgError& e) {
        Operator::current().showFailure(e.message());
    }
    cbQualification->setCurrentIndex(-1);
    cbQualification->setEditText(QString());

    // Today's date is set with signals blocked, so it does not count as the operator's choice.
    setPickerDate(QDate::currentDate());
}

void TfmQualificationEntry::setPickerDate(const QDate& date)
{
    // The blocker silences dateChanged during setDate, so the lambda connected in the constructor
    // does not fire. After this, only an operator edit sets the flag again.
    const QSignalBlocker quiet(dtpDate);
    dtpDate->setDate(date);
    m_pickerChangedByOperator = false;
}

void TfmQualificationEntry::FormActivate()
{
    setWindowTitle(QStringLiteral("External Qualifications Entry"));
    laSubject->setText(QStringLiteral("Qualification"));
    laDateAssessed->setText(QStringLiteral("Date Attended"));
    // The defaults are set before the row is loaded. fillFromCurrentRow only ever checks
    // rbCompetent, so a row that is not competent keeps rbNotCompetent. In other modes the name
    // and qualification keep whatever they held.
    rbNotCompetent->setChecked(true);
    rbCertificateNotReceived->setChecked(true);
    if (QualificationMode == QualificationEntryMode::Edit)
        fillFromCurrentRow();
}

void TfmQualificationEntry::fillFromCurrentRow()
{
    StoredQualification row;
    try {
        row = CurrentQualification(m_tbQualifications);
    } catch (const PgError& e) {
        // If the row cannot be read, the entries keep the defaults just set, and the message shows
        // only when claimMessage allows it.
        if (m_activation->claimMessage())
            Operator::current().showFailure(e.message());
        return;
    }
    // The row's member is kept for chosenMember, which receives it along with the list.
    m_rowMember = row.member;
    const auto listed = std::find(m_members.begin(), m_members.end(), row.member);
    // The find relies on MemberParts equality, and the index matches cbName because the two lists
    // run in step. A member not in the list gives -1 while the edit text still shows the row's
    // member.
    cbName->setCurrentIndex(listed != m_members.end() ? static_cast<int>(listed - m_members.begin()) : -1);
    cbName->setEditText(MemberText(row.member));
    cbQualification->setCurrentIndex(-1);
    // Index -1 followed by the edit text shows the stored qualification even when it is not in the
    // list.
    cbQualification->setEditText(row.qualification);
    if (row.certificateReceived)
        rbCertificateReceived->setChecked(true);
    else
        rbCertificateNotReceived->setChecked(true);
    if (row.competent)
        rbCompetent->setChecked(true);
    ckConfirmedinRMS->setChecked(row.confirmedInRms);

    const std::optional<QDate> date =
        ShownStoredDate(row.dateAssessed, dtpDate->minimumDate(), dtpDate->maximumDate());
    m_storedDateUnshown = !date;
    // ShownStoredDate returns a date only when the picker's range can hold it. Otherwise
    // m_storedDateUnshown tells the save, and the picker keeps the date it already had.
    if (date) {
        setPickerDate(*date);
        return;
    }
    if (m_activation->claimMessage())
        Operator::current().showFailure(
            UnshownDateMessage(row.dateAssessed, dtpDate->minimumDate(), dtpDate->maximumDate()));
}

MemberParts TfmQualificationEntry::chosenMember() const
{
    return ChosenMember(cbName->currentText(), m_members, cbName->currentIndex(), m_rowMember);
}

void TfmQualificationEntry::xpButton1Click()
{
    QualificationEntryValues values;
    values.mode = QualificationMode;
    values.memberText = cbName->currentText();
    values.member = chosenMember();
    values.qualification = cbQualification->currentText();
    values.date = dtpDate->date();
    values.storedDateUnshown = m_storedDateUnshown;
    values.dateChosen = m_pickerChangedByOperator;
    values.competent = rbCompetent->isChecked();
    values.certificateReceived = rbCertificateReceived->isChecked();
    values.confirmedInRms = ckConfirmedinRMS->isChecked();
    QualificationSaveOutcome outcome;
    // When RunCommand returns false, nothing more happens here and the entries keep what was
    // typed.
    if (!RunCommand(OnFailure::Report, QString(),
                    [&] { outcome = SaveQualificationEntry(m_tbQualifications, m_tbComboBoxes, values); }))
        return;
    switch (outcome.saved) {
    case QualificationSaved::Incomplete:
        Operator::current().showMessage(QStringLiteral("Data Incomplete"));
        return;
    case QualificationSaved::Removed:
        // The entry has no row left to edit.
        close();
        return;
    case QualificationSaved::Dropped:
        return;
    case QualificationSaved::Written:
        if (outcome.nameRemembered)
            addQualificationItem(values.qualification);
        return;
    }
}

void TfmQualificationEntry::addQualificationItem(const QString& qualification)
{
    // The check is exact and case-sensitive, so "First Aid" and "first aid" would be two items.
    if (cbQualification->findText(qualification, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
        return;
    QStringList items;
    for (int i = 0; i < cbQualification->count(); ++i)
        items << cbQualification->itemText(i);
    const QString typed = cbQualification->currentText();
    cbQualification->insertItem(ListInsertPosition(items, qualification), qualification);
    // Inserting an item can change what the editable box shows, so the typed text is put back
    // afterwards.
    cbQualification->setEditText(typed);
}
