#pragma once
// The members database window: the member list or the attendance rows in one editable grid,
// with every change written straight to the table. It works on the main window's queries.

#include "forms/KavenorDialog.h"

class DataGrid;
class PgQuery;
class QRadioButton;
class QueryModel;
class WindowActivation;

class TfmMembersDatabase : public KavenorDialog {
    Q_OBJECT
public:
    TfmMembersDatabase(PgQuery& tbNames, PgQuery& tbAttendance, QWidget* parent = nullptr);
    ~TfmMembersDatabase() override;

    QRadioButton* rbMembers;
    QRadioButton* rbAttendance;
    DataGrid* dbgNames;
    // The grid's two data sources, over tbNames and tbAttendance.
    QueryModel* dsnames;
    QueryModel* dsAttendance;

    void FormCreate();
    void FormActivate();
    void rbMembersClick();
    void rbAttendanceClick();
    void dbgNamesTitleClick(const QString& column);

    // Closing first finishes an open cell edit; when the table refuses it, the refusal is
    // shown and the window stays open.
    void done(int result) override;

private:
    void showMembers();
    void showAttendance();

    PgQuery& m_tbNames;
    PgQuery& m_tbAttendance;
    // The main window reads its queries whole; they read in blocks only while the grid shows them.
    int m_namesBlockSize;
    int m_attendanceBlockSize;
    WindowActivation* m_activation;
};
