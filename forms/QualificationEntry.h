#pragma once
// The qualification entry: adds an outside qualification for a member, or edits the one that is
// current in the qualifications list; an entry with all three marks set is removed instead.

#include "attendance/QualificationStore.h"
#include "forms/KavenorDialog.h"

#include <QString>

#include <optional>
#include <vector>

class PgQuery;
class QCheckBox;
class QComboBox;
class QDate;
class QDateEdit;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class WindowActivation;

class TfmQualificationEntry : public KavenorDialog {
    Q_OBJECT
public:
    TfmQualificationEntry(PgQuery& tbQualifications, PgQuery& tbNames, PgQuery& tbComboBoxes,
                          QWidget* parent = nullptr);

    QLabel* Label1;
    QComboBox* cbName;
    QLabel* laSubject;
    QComboBox* cbQualification;
    QLabel* laDateAssessed;
    QDateEdit* dtpDate;
    QPushButton* xpButton1;
    QFrame* Panel1;
    QRadioButton* rbCertificateNotReceived;
    QRadioButton* rbCertificateReceived;
    QCheckBox* ckConfirmedinRMS;
    QFrame* Panel2;
    QRadioButton* rbNotCompetent;
    QRadioButton* rbCompetent;

    void FormCreate();
    void FormActivate();
    void xpButton1Click();

    // The member the entry would store for the text in the member box.
    MemberParts chosenMember() const;

private:
    void fillFromCurrentRow();
    void setPickerDate(const QDate& date);
    void addQualificationItem(const QString& qualification);

    PgQuery& m_tbQualifications;
    PgQuery& m_tbNames;
    PgQuery& m_tbComboBoxes;
    WindowActivation* m_activation;
    // The members of the member box, item by item.
    std::vector<MemberParts> m_members;
    // The member of the row being edited, so its text stands for its parts even when the
    // member is no longer in the box.
    std::optional<MemberParts> m_rowMember;
    // The edited row's stored date could not be shown (empty, not a date, or outside the
    // picker's range): Save leaves it as stored unless the operator has changed the picker since.
    bool m_storedDateUnshown = false;
    bool m_pickerChangedByOperator = false;
};
