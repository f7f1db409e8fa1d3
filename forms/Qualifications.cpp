/*
 * Shows the qualifications in an editable grid over the shared tbQualifications query, filtered on
 * the certificate-received column between ListedCertificateFrom and ListedCertificateTo. The list
 * is opened anew on every activation, and on every title click with that column as the order. The
 * global QualificationMode is shared with the entry: activation sets External, title clicks sort
 * only in External, and openEntry sets Edit or Add between building the entry and exec. The list
 * query reads in blocks only while this window exists, because the destructor restores the block
 * size taken at construction.
 */
#include "forms/Qualifications.h"

#include "attendance/QualificationStore.h"
#include "data/Operator.h"
#include "data/QueryModel.h"
#include "data/Tables.h"
#include "data/Udf.h"
#include "forms/Command.h"
#include "forms/DataGrid.h"
#include "forms/ErrorMess.h"
#include "forms/QualificationEntry.h"
#include "forms/WindowActivation.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

// The value at program start; ResetQualificationMode restores it.
QualificationEntryMode QualificationMode = QualificationEntryMode::Add;

void ResetQualificationMode()
{
    QualificationMode = QualificationEntryMode::Add;
}

QString QualificationListColumns()
{
    // Passed as the column list to OpenTableQuery in openList, so this order is the grid's column
    // order.
    return QStringLiteral("Date Assessed,Member No,Name,Given Name,Qualification,Attended,"
                          "Competent,Certificate Received,Notes,Confirmed in RMS");
}

namespace {

const QColor SkyBlue(166, 202, 240);

} // namespace

TfmQualifications::TfmQualifications(PgQuery& tbQualifications, PgQuery& tbNames, PgQuery& tbComboBoxes,
                                     QWidget* parent)
    : KavenorDialog(parent), m_tbQualifications(tbQualifications), m_tbNames(tbNames),
      m_tbComboBoxes(tbComboBoxes), m_qualificationsBlockSize(tbQualifications.blockSize())
{
    setObjectName(QStringLiteral("fmQualifications"));
    setWindowTitle(QStringLiteral("Certificate Tracking"));
    resize(1000, 560);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, SkyBlue);
    setPalette(palette);
    setAutoFillBackground(true);

    dbgQualifications = new DataGrid(this);
    dbgQualifications->setObjectName(QStringLiteral("dbgQualifications"));
    // A double-click opens the entry; cells are edited by typing or F2.
    dbgQualifications->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                                       QAbstractItemView::SelectedClicked);
    xpButton3 = new QPushButton(QStringLiteral("Add"), this);
    xpButton3->setObjectName(QStringLiteral("xpButton3"));
    xpButton3->setAutoDefault(false);

    dsQualifications = new QueryModel(tbQualifications, this);
    // A new row without a certificate mark would be stored and never listed again.
    dsQualifications->setNewRowDefaults({{Column::CertificateReceived, QStringLiteral("N")}});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dbgQualifications, 1);
    layout->addWidget(xpButton3, 0, Qt::AlignLeft);
    setTabOrder(dbgQualifications, xpButton3);

    connect(xpButton3, &QPushButton::clicked, this, &TfmQualifications::xpButton3Click);
    connect(dbgQualifications, &DataGrid::titleClicked, this,
            &TfmQualifications::dbgQualificationsTitleClick);
    connect(dbgQualifications, &QAbstractItemView::doubleClicked, this,
            &TfmQualifications::dbgQualificationsDblClick);
    // Runs FormActivate on each activation, so the list is reopened each time the window comes
    // forward.
    m_activation = new WindowActivation(this, [this] { FormActivate(); });
}

TfmQualifications::~TfmQualifications()
{
    // The query is shared with the main window, so its reading mode must go back to what it was.
    m_tbQualifications.setBlockSize(m_qualificationsBlockSize);
}

void TfmQualifications::openList(const QString& order)
{
    // Set before reload so the new open reads in blocks; the display labels and widths below are
    // applied after the open inside the same reload.
    m_tbQualifications.setBlockSize(QueryModel::BlockRows);
    dsQualifications->reload([&] {
        OpenTableQuery(m_tbQualifications, Table::Qualifications, Column::CertificateReceived,
                       ListedCertificateFrom, ListedCertificateTo, order, QualificationListColumns());
        m_tbQualifications.setDisplayLabel(Column::DateAssessed, QStringLiteral("Date of Course"));
        m_tbQualifications.setDisplayWidth(Column::Qualification, 40);
        m_tbQualifications.setDisplayWidth(Column::Name, 15);
        m_tbQualifications.setDisplayWidth(Column::GivenName, 15);
        m_tbQualifications.hideColumn(Column::Notes);
    });
}

void TfmQualifications::FormActivate()
{
    dbgQualifications->setQueryModel(dsQualifications);
    QualificationMode = QualificationEntryMode::External;
    setWindowTitle(QStringLiteral("Qualifications and Certificates"));
    try {
        openList(QString());
    } catch (const PgError& e) {
        // A failed open is shown only when the activation helper grants the message; otherwise it
        // is dropped.
        if (m_activation->claimMessage())
            Operator::current().showFailure(e.message());
    }
}

void TfmQualifications::dbgQualificationsTitleClick(const QString& column)
{
    if (QualificationMode != QualificationEntryMode::External)
        return;
    // Sorting keeps the columns and the rows of the list and orders them by the column.
    Reported([this, &column] { openList(column); })();
}

void TfmQualifications::dbgQualificationsDblClick()
{
    // A new row nothing was typed into is no entry to edit.
    if (dsQualifications->hasPendingRow()) {
        // Example: with a pending row 5 and current row 5, the row is discarded and nothing opens;
        // with current row 2, the pending row is discarded and row 2 opens for Edit.
        const bool onNewRow = dsQualifications->pendingRow() == dsQualifications->currentRow();
        dsQualifications->discardPendingRow();
        if (onNewRow)
            return;
    }
    openEntry(QualificationEntryMode::Edit);
}

void TfmQualifications::xpButton3Click()
{
    // An untouched new row is dropped before the entry adds its own.
    dsQualifications->discardPendingRow();
    openEntry(QualificationEntryMode::Add);
}

void TfmQualifications::openEntry(QualificationEntryMode mode)
{
    // The entry lives only for the modal exec below and edits through the same shared queries.
    TfmQualificationEntry entry(m_tbQualifications, m_tbNames, m_tbComboBoxes, this);
    QualificationMode = mode;
    entry.exec();
}

void TfmQualifications::done(int result)
{
    // When the grid cannot finish an open cell edit, the close is dropped and the window stays.
    if (!dbgQualifications->finishEditing())
        return;
    QDialog::done(result);
}
