#pragma once
// The qualification entry: adds an outside qualification for a member, or edits the one that is
// current in the qualifications list; an entry with all three marks set is removed instead.

#include "KavenorDialog.h"
#include <QString>

#include <optional>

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
    void rememberQualification(const QString& qualification);
    void addQualificationItem(const QString& qualification);

    PgQuery& m_tbQualifications;
    PgQuery& m_tbNames;
    PgQuery& m_tbComboBoxes;
    WindowActivation* m_activation;
    // The member of the row being edited, so its text stands for its parts even when the
    // member is no longer in the box.
    QString m_rowMemberText;
    MemberParts m_rowMember;
    // The edited row's stored date when the picker could not show it (empty, not a date, or
    // outside the picker's range): Save leaves it as stored unless the operator has changed
    // the picker since.
    std::optional<QString> m_unshownStoredDate;
    bool m_pickerChangedByOperator = false;
};
