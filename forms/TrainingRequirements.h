#pragma once
// The training requirements window: the requirements in an editable grid, and on View every
// member who falls short of one on the chosen date, with a summary line per requirement;
// printed, previewed and exported as CSV. The rules are in attendance/TrainingRequirements.h.

#include "attendance/TrainingRequirements.h"
#include "data/PgQuery.h"
#include "forms/KavenorDialog.h"

class DataGrid;
class ShortfallModel;
class QCheckBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QTableView;
class QueryModel;
class WindowActivation;

class TfmTrainingRequirements : public KavenorDialog {
    Q_OBJECT
public:
    explicit TfmTrainingRequirements(PgConnection& connection, QWidget* parent = nullptr);
    ~TfmTrainingRequirements() override;

    QLabel* laRequirements;
    QPushButton* btAdd;
    QPushButton* btDelete;
    DataGrid* dbgRequirements;
    // The grid's data source; it refuses a value the rules refuse, with their message.
    QueryModel* dsRequirements;
    QLabel* laDate;
    QDateEdit* dtpDate;
    QCheckBox* cbIncludeOnLeave;
    QPushButton* btView;
    QPushButton* btPrint;
    QPushButton* btPreview;
    QPushButton* btExport;
    QLabel* laSummary;
    QListWidget* lbSummary;
    QLabel* laShortfalls;
    QTableView* sgShortfalls;

    void FormCreate();
    void FormActivate();
    void dbgRequirementsTitleClick(const QString& column);
    // A new row at the end with its group cell open for typing; the grid's Insert and Down keys
    // add rows as well.
    void btAddClick();
    // The grid's current row, after the grid's question; as Ctrl+Delete in the grid.
    void btDeleteClick();
    // Each shows a failure (the server, the printer, the file) as a message and ends there.
    void btViewClick();
    void btPrintClick();
    void btPreviewClick();
    void btExportClick();

    // What the last View found.
    const RequirementsView& view() const;

    // Closing first finishes an open cell edit; when it is refused, the refusal is shown and
    // the window stays open.
    void done(int result) override;

private:
    void openRequirements(const QString& orderFirst = QString());
    // False when an edit under way was refused: the operator mends it first.
    bool showView();
    void showResult(RequirementsView view);

    PgConnection& m_connection;
    PgQuery m_requirements;
    ShortfallModel* m_shortfalls;
    WindowActivation* m_activation;
    bool m_opened = false;
};
