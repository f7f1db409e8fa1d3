#pragma once
// The qualifications list: outside qualifications still waiting for a certificate, competence or
// confirmation, in an editable grid over the main window's query; it opens the entry.

#include "attendance/Modes.h"
#include "forms/KavenorDialog.h"

#include <QString>

class DataGrid;
class PgQuery;
class QPushButton;
class QueryModel;
class WindowActivation;

// What the qualification entry is opened for; External while the list itself is active.
extern QualificationEntryMode QualificationMode;
// Back to its value at program start (tests).
void ResetQualificationMode();

// The columns the list shows, in order, as the column list of its statement.
QString QualificationListColumns();

class TfmQualifications : public KavenorDialog {
    Q_OBJECT
public:
    TfmQualifications(PgQuery& tbQualifications, PgQuery& tbNames, PgQuery& tbComboBoxes,
                      QWidget* parent = nullptr);
    ~TfmQualifications() override;

    QPushButton* xpButton3;
    DataGrid* dbgQualifications;
    // The grid's data source over tbQualifications.
    QueryModel* dsQualifications;

    void FormActivate();
    void dbgQualificationsTitleClick(const QString& column);
    void dbgQualificationsDblClick();
    void xpButton3Click();

    // Closing first finishes an open cell edit; when the table refuses it, the refusal is
    // shown and the window stays open.
    void done(int result) override;

private:
    void openList(const QString& order);
    void openEntry(QualificationEntryMode mode);

    PgQuery& m_tbQualifications;
    PgQuery& m_tbNames;
    PgQuery& m_tbComboBoxes;
    // The main window reads its queries whole; the list's query reads in blocks only here.
    int m_qualificationsBlockSize;
    WindowActivation* m_activation;
};
