#include "QualificationEntry.h"

#include "DateText.h"
#include "ErrorMess.h"
#include "NamedLists.h"
#include "Operator.h"
#include "PgQuery.h"
#include "ProgramColours.h"
#include "Qualifications.h"
#include "Udf.h"
#include "WindowActivation.h"

#include <QCheckBox>
#include <QCollator>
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

const QString External = QStringLiteral("External");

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

template <typename T> T* Named(T* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

// What the operator is told when the stored date of the edited entry cannot be shown.
QString DateMessage(const QString& stored, const QDateEdit& picker)
{
    const QString unchanged = QStringLiteral("\nThe date shown is unchanged.");
    if (stored.isEmpty())
        return QStringLiteral("No date is stored for this entry.") + unchanged;
    const bool digits =
        stored.size() == 8 && std::all_of(stored.begin(), stored.end(), [](QChar c) { return c.isDigit(); });
    const QString shown =
        digits ? StoredDateToText(stored, true, false) : QLatin1Char('"') + stored + QLatin1Char('"');
    const QDate date = StoredDateToDate(stored);
    if (!date.isValid())
        return QStringLiteral("The stored date %1 is not a valid date.").arg(shown) + unchanged;
    const QString format = QStringLiteral("dd/MM/yyyy");
    return QStringLiteral("The stored date %1 is outside the dates that can be shown (%2 to %3).")
               .arg(shown, picker.minimumDate().toString(format), picker.maximumDate().toString(format)) +
           unchanged;
}

} // namespace

QString MemberText(const MemberParts& member)
{
    return member.memberNo + QLatin1Char(' ') + member.name + QStringLiteral(", ") + member.givenName;
}

MemberParts MemberPartsFromText(const QString& text)
{
    const QChar blank(' ');
    return {GetDelimitedField(text, 1, blank), DropLastChar(GetDelimitedField(text, 2, blank)),
            GetDelimitedField(text, 3, blank)};
}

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
    setTabOrder(xpButton1, rbCertificateNotReceived);
    setTabOrder(rbCertificateNotReceived, rbNotCompetent);

    connect(xpButton1, &QPushButton::clicked, this, &TfmQualificationEntry::xpButton1Click);
    // The entry sets the picker with its signals blocked, so this is the operator's doing.
    connect(dtpDate, &QDateEdit::dateChanged, this, [this] { m_pickerChangedByOperator = true; });
    m_activation = new WindowActivation(this, [this] { FormActivate(); });

    FormCreate();
}

void TfmQualificationEntry::FormCreate()
{
    cbName->clear();
    cbName->setEditText(QString());
    try {
        OpenTableQuery(m_tbNames, QStringLiteral("Names"), QStringLiteral("Name"), QString(),
                       QString(17, QLatin1Char('z')));
        for (m_tbNames.first(); !m_tbNames.eof(); m_tbNames.next()) {
            const MemberParts member{m_tbNames.value(QStringLiteral("Member No")),
                                     m_tbNames.value(QStringLiteral("Name")),
                                     m_tbNames.value(QStringLiteral("Given Name"))};
            // The parts travel with the entry, so names with blanks are stored whole.
            cbName->addItem(MemberText(member), QStringList{member.memberNo, member.name, member.givenName});
        }
    } catch (const PgError& e) {
        Operator::current().showMessage(e.message());
    }
    cbName->setCurrentIndex(-1);
    cbName->setEditText(QString());

    cbQualification->clear();
    try {
        OpenTableQuery(m_tbComboBoxes, QStringLiteral("Combo Boxes"), QStringLiteral("Type"), External,
                       External);
        QStringList names;
        for (m_tbComboBoxes.first(); !m_tbComboBoxes.eof(); m_tbComboBoxes.next())
            names << m_tbComboBoxes.value(QStringLiteral("Data"));
        const QCollator& order = ListCollator();
        std::stable_sort(names.begin(), names.end(),
                         [&](const QString& a, const QString& b) { return order.compare(a, b) < 0; });
        cbQualification->addItems(names);
    } catch (const PgError& e) {
        Operator::current().showMessage(e.message());
    }
    cbQualification->setCurrentIndex(-1);
    cbQualification->setEditText(QString());

    setPickerDate(QDate::currentDate());
}

void TfmQualificationEntry::setPickerDate(const QDate& date)
{
    const QSignalBlocker quiet(dtpDate);
    dtpDate->setDate(date);
    m_pickerChangedByOperator = false;
}

void TfmQualificationEntry::FormActivate()
{
    setWindowTitle(QStringLiteral("External Qualifications Entry"));
    laSubject->setText(QStringLiteral("Qualification"));
    laDateAssessed->setText(QStringLiteral("Date Attended"));
    rbNotCompetent->setChecked(true);
    rbCertificateNotReceived->setChecked(true);
    if (QualificationMode == QualificationEntryMode::Edit)
        fillFromCurrentRow();
}

void TfmQualificationEntry::fillFromCurrentRow()
{
    QString stored;
    try {
        const PgQuery& row = m_tbQualifications;
        stored = row.value(QStringLiteral("Date Assessed"));
        const MemberParts member{row.value(QStringLiteral("Member No")), row.value(QStringLiteral("Name")),
                                 row.value(QStringLiteral("Given Name"))};
        m_rowMember = member;
        m_rowMemberText = MemberText(member);
        int item = -1;
        for (int i = 0; i < cbName->count() && item < 0; ++i) {
            const QStringList parts = cbName->itemData(i).toStringList();
            if (parts == QStringList{member.memberNo, member.name, member.givenName})
                item = i;
        }
        cbName->setCurrentIndex(item);
        cbName->setEditText(m_rowMemberText);
        cbQualification->setCurrentIndex(-1);
        cbQualification->setEditText(row.value(QStringLiteral("Qualification")));
        if (row.value(QStringLiteral("Certificate Received")) == QLatin1String("Y"))
            rbCertificateReceived->setChecked(true);
        else
            rbCertificateNotReceived->setChecked(true);
        if (row.value(QStringLiteral("Competent")) == QLatin1String("Y"))
            rbCompetent->setChecked(true);
        ckConfirmedinRMS->setChecked(row.value(QStringLiteral("Confirmed in RMS")) == QLatin1String("Y"));
    } catch (const PgError& e) {
        if (m_activation->claimMessage())
            Operator::current().showMessage(e.message());
        return;
    }
    // The stored digits are read as they are stored, whatever the system's date order.
    // A date the picker cannot hold would be moved to its nearest end and saved so.
    const QDate date = StoredDateToDate(stored);
    if (date.isValid() && date >= dtpDate->minimumDate() && date <= dtpDate->maximumDate()) {
        m_unshownStoredDate.reset();
        setPickerDate(date);
        return;
    }
    m_unshownStoredDate = stored;
    if (m_activation->claimMessage())
        Operator::current().showMessage(DateMessage(stored, *dtpDate));
}

MemberParts TfmQualificationEntry::chosenMember() const
{
    const QString text = cbName->currentText();
    int item = cbName->currentIndex();
    if (item < 0 || cbName->itemText(item) != text)
        item = cbName->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (item >= 0) {
        const QStringList parts = cbName->itemData(item).toStringList();
        if (parts.size() == 3)
            return {parts[0], parts[1], parts[2]};
    }
    if (!m_rowMemberText.isEmpty() && text == m_rowMemberText)
        return m_rowMember;
    return MemberPartsFromText(text);
}

void TfmQualificationEntry::xpButton1Click()
{
    const QString qualification = cbQualification->currentText();
    if (cbName->currentText().isEmpty() || qualification.isEmpty()) {
        Operator::current().showMessage(QStringLiteral("Data Incomplete"));
        return;
    }
    const bool editing = QualificationMode == QualificationEntryMode::Edit;
    const bool complete =
        rbCertificateReceived->isChecked() && rbCompetent->isChecked() && ckConfirmedinRMS->isChecked();
    try {
        if (editing) {
            m_tbQualifications.edit();
        } else {
            OpenEmptyTableQuery(m_tbQualifications, QStringLiteral("Qualifications"));
            m_tbQualifications.append();
        }
        if (complete) {
            // A complete entry leaves the table instead of being written.
            if (editing) {
                m_tbQualifications.deleteRow();
                close();
            } else {
                m_tbQualifications.cancel();
            }
            return;
        }
        const MemberParts member = chosenMember();
        const auto mark = [](bool set) {
            return set ? QStringLiteral("Y") : QStringLiteral("N");
        };
        // A stored date the picker did not show stays as it is stored (also when it is null),
        // unless the operator has chosen a date.
        if (!editing || !m_unshownStoredDate || m_pickerChangedByOperator)
            m_tbQualifications.setValue(QStringLiteral("Date Assessed"), DateToStoredText(dtpDate->date()));
        m_tbQualifications.setValue(QStringLiteral("Member No"), member.memberNo);
        m_tbQualifications.setValue(QStringLiteral("Name"), member.name);
        m_tbQualifications.setValue(QStringLiteral("Given Name"), member.givenName);
        m_tbQualifications.setValue(QStringLiteral("Qualification"), qualification);
        m_tbQualifications.setValue(QStringLiteral("Competent"), mark(rbCompetent->isChecked()));
        m_tbQualifications.setValue(QStringLiteral("Certificate Received"),
                                    mark(rbCertificateReceived->isChecked()));
        m_tbQualifications.setValue(QStringLiteral("Confirmed in RMS"), mark(ckConfirmedinRMS->isChecked()));
        m_tbQualifications.post();
    } catch (const PgError& e) {
        m_tbQualifications.cancel();
        Operator::current().showMessage(e.message());
        return;
    }
    try {
        rememberQualification(qualification);
    } catch (const PgError& e) {
        m_tbComboBoxes.cancel();
        Operator::current().showMessage(e.message());
    }
}

void TfmQualificationEntry::rememberQualification(const QString& qualification)
{
    OpenKeyRangeQuery(m_tbComboBoxes, QStringLiteral("Combo Boxes"), QStringLiteral("Type"), External,
                      QStringLiteral("Data"), qualification, qualification);
    if (!m_tbComboBoxes.isEmpty())
        return;
    m_tbComboBoxes.append();
    m_tbComboBoxes.setValue(QStringLiteral("Type"), External);
    m_tbComboBoxes.setValue(QStringLiteral("Data"), qualification);
    m_tbComboBoxes.post();
    addQualificationItem(qualification);
}

void TfmQualificationEntry::addQualificationItem(const QString& qualification)
{
    if (cbQualification->findText(qualification, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
        return;
    const QCollator& order = ListCollator();
    int at = 0;
    while (at < cbQualification->count() && order.compare(cbQualification->itemText(at), qualification) <= 0)
        ++at;
    const QString typed = cbQualification->currentText();
    cbQualification->insertItem(at, qualification);
    cbQualification->setEditText(typed);
}
