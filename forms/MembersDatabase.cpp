/*
 * Shows either the member list or the attendance rows in one editable DataGrid, switching between
 * two QueryModels built over the main window's own queries. Each reload sets the query's block
 * size to QueryModel::BlockRows and reopens it over the whole key range, and the destructor puts
 * back the block sizes the queries had when the window was made. Every activation of the window
 * reloads the member list, and closing goes through done, which first needs the grid to finish any
 * open edit.
 */
#include "forms/MembersDatabase.h"

#include "data/Operator.h"
#include "data/QueryModel.h"
#include "data/Tables.h"
#include "data/Udf.h"
#include "data/Vendor.h"
#include "forms/Command.h"
#include "forms/DataGrid.h"
#include "forms/ErrorMess.h"
#include "forms/ProgramColours.h"
#include "forms/WindowActivation.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// "No upper limit" for the text ranges of both views.
const QString NoUpperLimit(22, QLatin1Char('z'));

} // namespace

// The block sizes are saved before any reload changes them.
TfmMembersDatabase::TfmMembersDatabase(PgQuery& tbNames, PgQuery& tbAttendance, QWidget* parent)
    : KavenorDialog(parent), m_tbNames(tbNames), m_tbAttendance(tbAttendance),
      m_namesBlockSize(tbNames.blockSize()), m_attendanceBlockSize(tbAttendance.blockSize())
{
    setObjectName(QStringLiteral("fmMembersDatabase"));
    setWindowTitle(QStringLiteral("Members Database"));
    resize(900, 600);
    setBackground(SkyBlue);

    rbMembers = new QRadioButton(QStringLiteral("Members"), this);
    rbMembers->setObjectName(QStringLiteral("rbMembers"));
    rbMembers->setChecked(true);
    rbAttendance = new QRadioButton(QStringLiteral("Attendance"), this);
    rbAttendance->setObjectName(QStringLiteral("rbAttendance"));
    dbgNames = new DataGrid(this);
    dbgNames->setObjectName(QStringLiteral("dbgNames"));
    // The grid's cells are white over the window's sky-blue background.
    PaintRole(dbgNames, QPalette::Base, Qt::white);

    dsnames = new QueryModel(tbNames, this);
    dsAttendance = new QueryModel(tbAttendance, this);
    // A new row whose key column stayed null would be stored and never listed again.
    dsnames->setNewRowDefaults({{Column::Name, QString()}});
    dsAttendance->setNewRowDefaults({{Column::Date, QString()}});

    auto* choices = new QHBoxLayout;
    choices->addWidget(rbMembers);
    choices->addWidget(rbAttendance);
    choices->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addWidget(dbgNames, 1);
    // Tab moves from the grid to the two choices in turn.
    setTabOrder(dbgNames, rbMembers);
    setTabOrder(rbMembers, rbAttendance);

    connect(rbMembers, &QRadioButton::clicked, this, &TfmMembersDatabase::rbMembersClick);
    connect(rbAttendance, &QRadioButton::clicked, this, &TfmMembersDatabase::rbAttendanceClick);
    connect(dbgNames, &DataGrid::titleClicked, this, &TfmMembersDatabase::dbgNamesTitleClick);
    // FormActivate runs at each activation of the window, so the member list is reread whenever
    // the user comes back to it.
    m_activation = new WindowActivation(this, [this] { FormActivate(); });

    // FormCreate replaces the title set above.
    FormCreate();
}

TfmMembersDatabase::~TfmMembersDatabase()
{
    // The main window's queries go back to the block sizes saved at construction.
    m_tbNames.setBlockSize(m_namesBlockSize);
    m_tbAttendance.setBlockSize(m_attendanceBlockSize);
}

void TfmMembersDatabase::FormCreate()
{
    setWindowTitle(QStringLiteral("Kavenor \u00A9 ") + VendorWebAddress());
}

void TfmMembersDatabase::FormActivate()
{
    // Each activation shows the member list, whichever view was on show before.
    try {
        showMembers();
    } catch (const PgError& e) {
        // A failed reload is shown only when claimMessage returns true.
        if (m_activation->claimMessage())
            Operator::current().showFailure(e.message());
    }
    // The background is set again after each activation.
    setBackground(SkyBlue);
}

void TfmMembersDatabase::showMembers()
{
    dbgNames->setQueryModel(dsnames);
    // The query reads in blocks of BlockRows only while this grid shows it.
    m_tbNames.setBlockSize(QueryModel::BlockRows);
    dsnames->reload([this] {
        OpenTableQuery(m_tbNames, Table::Names, Column::Name, QString(), NoUpperLimit);
        // Only the grid's headings change; the columns keep their names in the table.
        m_tbNames.setDisplayLabel(QStringLiteral("Training group"), QStringLiteral("Group"));
        m_tbNames.setDisplayLabel(Column::MemberNo, QStringLiteral("Number"));
    });
}

void TfmMembersDatabase::showAttendance()
{
    dbgNames->setQueryModel(dsAttendance);
    m_tbAttendance.setBlockSize(QueryModel::BlockRows);
    dsAttendance->reload([this] {
        OpenTableQuery(m_tbAttendance, Table::Attendance, Column::Date, QString(), NoUpperLimit);
        m_tbAttendance.setDisplayLabel(Column::MemberNo, QStringLiteral("Number"));
    });
}

void TfmMembersDatabase::rbMembersClick()
{
    Reported([this] { showMembers(); })();
}

void TfmMembersDatabase::rbAttendanceClick()
{
    Reported([this] { showAttendance(); })();
}

void TfmMembersDatabase::dbgNamesTitleClick(const QString& column)
{
    // The view's own bounds, ordered by the clicked column: sorting shows the same rows.
    const bool attendance = dbgNames->queryModel() == dsAttendance;
    // The current view is known from the model the grid holds, not from the radio buttons.
    QueryModel* model = attendance ? dsAttendance : dsnames;
    PgQuery& query = attendance ? m_tbAttendance : m_tbNames;
    const QString table = attendance ? Table::Attendance : Table::Names;
    const QString key = attendance ? Column::Date : Column::Name;
    // Capturing by reference holds because Reported's callable runs at once, while the locals
    // still exist.
    Reported([&] {
        query.setBlockSize(QueryModel::BlockRows);
        // The clicked column is passed as the order, with the same key and full range as the
        // view's own reload.
        model->reload([&] { OpenTableQuery(query, table, key, QString(), NoUpperLimit, column); });
    })();
}

void TfmMembersDatabase::done(int result)
{
    // When the edit cannot be finished the close is dropped and the window stays open.
    if (!dbgNames->finishEditing())
        return;
    QDialog::done(result);
}
