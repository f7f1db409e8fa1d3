#pragma once
// One member's record: a search box that finds a member as surname, given name or number are
// typed (Enter or a click on a member found opens the record), the range, the member's details
// and totals, the chart of the months (a click on a month lists its days), the training days
// newest first, the standing against the training requirements, the qualifications tracked and
// the change history's entries that touched the member; printed, previewed and exported as CSV.

#include "attendance/MemberRecord.h"
#include "forms/KavenorDialog.h"

#include <optional>
#include <vector>

class ChartBox;
class PgConnection;
class QCompleter;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableWidget;

class TfmMemberRecord : public KavenorDialog {
    Q_OBJECT
public:
    explicit TfmMemberRecord(PgConnection& connection, QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* edMember;
    QLabel* Label2;
    QLabel* Label3;
    QDateEdit* dtpStartDate;
    QDateEdit* dtpEndDate;
    QPushButton* btView;
    QPushButton* btPrint;
    QPushButton* btPreview;
    QPushButton* btExport;
    QLabel* lbDetails;
    QLabel* lbTotals;
    ChartBox* chMonths;
    QTabWidget* tcSections;
    QLabel* lbDays;
    QPushButton* btAllDays;
    QTableWidget* sgDays;
    QTableWidget* sgStanding;
    QTableWidget* sgQualifications;
    QLabel* lbChanges;
    QTableWidget* sgChanges;

    // The members offered, as read when the window opened.
    const std::vector<MemberParts>& members() const { return m_members; }
    // The record on show, if a member was opened.
    const std::optional<MemberRecordData>& record() const { return m_record; }

    // Opens the record of the member at index of members() over the range shown.
    void openMember(int index);
    // Enter in the search box: the member the popup points at, else the first member found.
    void edMemberReturn();
    // Lists the days of the month at index of the chart; all days again with btAllDays.
    void showMonth(int index);
    void showAllDays();

    // Each shows a failure (the server, the printer, the file) as a message and ends there.
    void btViewClick();
    void btPrintClick();
    void btPreviewClick();
    void btExportClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void readMembers();
    void offerFound(const QString& typed);
    void view();
    void showChanges();
    void showDays(const std::vector<MemberDay>& days);
    void printDocument();

    PgConnection& m_connection;
    std::vector<MemberParts> m_members;
    QStandardItemModel* m_found;
    QCompleter* m_completer;
    std::optional<MemberParts> m_member;
    std::optional<MemberRecordData> m_record;
    std::vector<MonthCounts> m_months;
    bool m_shownOnce = false;
};
