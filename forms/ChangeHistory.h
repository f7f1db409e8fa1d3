#pragma once
// The change history window: the entries the server recorded, in words, newest first, chosen by
// when they were made, the training day they touched, a member and the operator; printed,
// previewed and exported as CSV; the check of their hash chain, and the record check printed or
// exported to be kept outside the database and compared with it later.

#include "attendance/ChangeWords.h"
#include "forms/KavenorDialog.h"

#include <vector>

class PgConnection;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

class TfmChangeHistory : public KavenorDialog {
    Q_OBJECT
public:
    explicit TfmChangeHistory(PgConnection& connection, QWidget* parent = nullptr);

    QCheckBox* cbChangedBetween;
    QDateEdit* dtpChangedFrom;
    QDateEdit* dtpChangedTo;
    QCheckBox* cbTrainingDay;
    QDateEdit* dtpTrainingDay;
    QLabel* lbMember;
    QComboBox* cbMember;
    QLabel* lbOperator;
    QComboBox* cbOperator;
    QPushButton* btView;
    QPushButton* btPrint;
    QPushButton* btPreview;
    QPushButton* btExport;
    QPushButton* btCheckHistory;
    QPushButton* btPrintRecordCheck;
    QPushButton* btExportRecordCheck;
    QPushButton* btCompareRecordCheck;
    QTableWidget* sgHistory;
    QPlainTextEdit* meEntry;
    QLabel* lbShown;

    // Each shows a failure (the server, the printer, the file) as a message and ends there.
    void FormCreate();
    void btViewClick();
    void btPrintClick();
    void btPreviewClick();
    void btExportClick();
    void btCheckHistoryClick();
    void btPrintRecordCheckClick();
    void btExportRecordCheckClick();
    void btCompareRecordCheckClick();
    void sgHistoryCurrentChange();

    // The filter the controls set.
    HistoryFilter filter() const;
    // The lines of the last View, newest first.
    const std::vector<HistoryLine>& lines() const { return m_lines; }

private:
    void view();
    void fillChoices();
    QStringList filterDescription() const;
    // The check of the chain for a record check; nothing (after saying why) when it fails.
    std::optional<RecordCheck> recordCheck();

    PgConnection& m_connection;
    std::vector<HistoryLine> m_lines;
};
