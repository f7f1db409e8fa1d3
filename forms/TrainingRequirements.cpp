/*
 * Builds the training requirements window: a grid over the requirements query, the date and leave
 * controls, a summary list and a read-only table of members who fall short. The grid's source
 * checks every typed value against the requirement rules before anything is stored. The grid is
 * opened on the first activation that WindowActivation reports, and it is reopened in a new order
 * when a column title is clicked. View, Print, Preview and Export each first finish any open cell
 * edit, then read a fresh RequirementsView. That view is held by the shortfall model, and
 * printing, preview and export all read it from there.
 */
#include "forms/TrainingRequirements.h"

#include "attendance/NamedLists.h"
#include "data/DrawnText.h"
#include "data/Operator.h"
#include "data/QueryModel.h"
#include "data/Tables.h"
#include "data/TrainingRequirementsTable.h"
#include "forms/Command.h"
#include "forms/DataGrid.h"
#include "forms/PrintPreview.h"
#include "forms/ProgramColours.h"
#include "forms/WindowActivation.h"
#include "reports/ReportEngine.h"
#include "reports/TrainingRequirementsReport.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <array>

// The members who fall short, as the window lists them.
class ShortfallModel : public QAbstractTableModel {
public:
    // The order of the enumerators is the column order. Columns is their count, and it also sizes
    // the headings and widths arrays.
    enum Column { Member, Number, Requirement, Attended, StillNeeded, LastAttended, Columns };

    using QAbstractTableModel::QAbstractTableModel;

    const RequirementsView& view() const { return m_view; }
    void setView(RequirementsView view)
    {
        // A full reset, because each new view replaces every row at once.
        beginResetModel();
        m_view = std::move(view);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // The model is a flat table: nothing has children.
        return parent.isValid() ? 0 : static_cast<int>(m_view.shortfalls.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : Columns;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The row is checked against the current view, so an index kept from before a reset reads
        // nothing.
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        // Attended and StillNeeded are counts, so they are aligned right; the other columns are
        // aligned left.
        const bool number = index.column() == Attended || index.column() == StillNeeded;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(number ? Qt::AlignRight | Qt::AlignVCenter
                                              : Qt::AlignLeft | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        return DrawnText(text(index));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const std::array<QString, Columns> headings{
            QStringLiteral("Member"),   QStringLiteral("Number"),       QStringLiteral("Requirement"),
            QStringLiteral("Attended"), QStringLiteral("Still Needed"), QStringLiteral("Last Attended")};
        // Vertical headers, other roles and out-of-range sections go to the base class.
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= Columns)
            return QAbstractTableModel::headerData(section, orientation, role);
        return headings[static_cast<size_t>(section)];
    }

private:
    // The cell's words as stored.
    QString text(const QModelIndex& index) const
    {
        const RequirementShortfall& member = m_view.shortfalls[static_cast<size_t>(index.row())];
        switch (index.column()) {
        case Member:
            return ShortfallMemberText(member);
        case Number:
            return member.memberNo;
        case Requirement:
            // member.requirement is a position in view.requirements. at() throws on a bad position
            // instead of reading past the end.
            return RequirementText(m_view.requirements.at(static_cast<size_t>(member.requirement)));
        case Attended:
            return QString::number(member.attended);
        case StillNeeded:
            return QString::number(member.needed);
        case LastAttended:
            return LastAttendedText(member.lastAttended);
        default:
            return {};
        }
    }

    RequirementsView m_view;
};

namespace {

// Every value typed into the grid is checked against the rules before it goes to the table;
// a refusal reaches the grid as a refused write, so it is shown there and nothing is stored.
class RequirementsModel : public QueryModel {
public:
    using QueryModel::QueryModel;

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        // typed is set only for columns that name a requirement field. Values in other columns
        // reach the table unchecked.
        const std::optional<RequirementField> typed =
            index.isValid() ? RequirementFieldOf(columnName(index.column())) : std::nullopt;
        const QString text = value.toString();
        // Other roles, unchecked columns and unchanged text pass straight through. Committing a
        // cell without changing it therefore never brings a refusal.
        if (role != Qt::EditRole || !typed || text == data(index, Qt::EditRole).toString())
            return QueryModel::setData(index, value, role);
        // A new row is stored with the values it is given at its first write.
        RequirementEntry entry = NewRequirementEntry();
        // For a stored row, the entry is filled from every cell of that row, so the rules judge
        // the whole row. For example, a changed Months is checked together with the row's Times.
        // The pending new row keeps the defaults instead.
        if (index.row() != pendingRow()) {
            for (const RequirementField field : RequirementFields)
                entry[field] =
                    data(this->index(index.row(), columnOf(RequirementColumn(field))), Qt::EditRole)
                        .toString();
        }
        entry[*typed] = text;
        // An empty refusal means the entry is accepted.
        const QString refusal = RequirementRefusal(entry, *typed);
        if (!refusal.isEmpty()) {
            emit writeFailed(refusal, false);
            // Returning false leaves the cell's old value in place.
            return false;
        }
        // What is stored is StoredRequirementValue of the text, which need not be the text as
        // typed.
        return QueryModel::setData(index, StoredRequirementValue(*typed, text), role);
    }
};

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // With auto-default off, Enter in the grid or the date box does not click a button.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TfmTrainingRequirements::TfmTrainingRequirements(PgConnection& connection, QWidget* parent)
    : KavenorDialog(parent), m_connection(connection), m_requirements(connection)
{
    setObjectName(QStringLiteral("fmTrainingRequirements"));
    setWindowTitle(QStringLiteral("Training Requirements"));
    resize(1000, 720);
    setBackground(SkyBlue);
    setClosesOnEscape(true);

    laRequirements = MakeLabel(this, QStringLiteral("laRequirements"), QStringLiteral("Requirements"));
    btAdd = MakeButton(this, QStringLiteral("btAdd"), QStringLiteral("Add"));
    btDelete = MakeButton(this, QStringLiteral("btDelete"), QStringLiteral("Delete"));
    dbgRequirements = new DataGrid(this);
    dbgRequirements->setObjectName(QStringLiteral("dbgRequirements"));
    PaintRole(dbgRequirements, QPalette::Base, Qt::white);
    dsRequirements = new RequirementsModel(m_requirements, this);
    // The new row's Times and Months start from NewRequirementEntry, the same defaults that
    // setData uses when it checks a pending row. The grid and the check therefore start from the
    // same values.
    const RequirementEntry newRow = NewRequirementEntry();
    dsRequirements->setNewRowDefaults({{Column::Times, newRow[RequirementField::Times]},
                                       {Column::Months, newRow[RequirementField::Months]}});

    laDate = MakeLabel(this, QStringLiteral("laDate"), QStringLiteral("Date"));
    dtpDate = new QDateEdit(this);
    dtpDate->setObjectName(QStringLiteral("dtpDate"));
    dtpDate->setCalendarPopup(true);
    dtpDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    laDate->setBuddy(dtpDate);
    cbIncludeOnLeave = new QCheckBox(QStringLiteral("Include members on leave"), this);
    cbIncludeOnLeave->setObjectName(QStringLiteral("cbIncludeOnLeave"));
    btView = MakeButton(this, QStringLiteral("btView"), QStringLiteral("View"));
    btPrint = MakeButton(this, QStringLiteral("btPrint"), QStringLiteral("Print"));
    btPreview = MakeButton(this, QStringLiteral("btPreview"), QStringLiteral("Preview"));
    btExport = MakeButton(this, QStringLiteral("btExport"), QStringLiteral("Export"));

    laSummary = MakeLabel(this, QStringLiteral("laSummary"), QStringLiteral("Summary"));
    lbSummary = new QListWidget(this);
    lbSummary->setObjectName(QStringLiteral("lbSummary"));
    // Six requirements' lines without a scroll bar; more scroll.
    const int summaryLine = lbSummary->fontMetrics().height() + 4;
    // Each item takes the font height plus 4 pixels. With a 13-pixel font that is 17 pixels, so
    // the list holds 6 to 10 lines, plus the frame at top and bottom.
    lbSummary->setMinimumHeight(6 * summaryLine + 2 * lbSummary->frameWidth());
    lbSummary->setMaximumHeight(10 * summaryLine + 2 * lbSummary->frameWidth());
    laShortfalls = MakeLabel(this, QStringLiteral("laShortfalls"), QStringLiteral("Members who fall short"));
    m_shortfalls = new ShortfallModel(this);
    sgShortfalls = new QTableView(this);
    sgShortfalls->setObjectName(QStringLiteral("sgShortfalls"));
    sgShortfalls->setModel(m_shortfalls);
    sgShortfalls->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgShortfalls->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgShortfalls->setWordWrap(false);
    sgShortfalls->verticalHeader()->hide();
    sgShortfalls->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height of the font height plus 6 pixels, so they cannot be resized by
    // dragging.
    sgShortfalls->verticalHeader()->setDefaultSectionSize(sgShortfalls->fontMetrics().height() + 6);
    // The widths are in the same order as ShortfallModel::Column.
    const std::array<int, ShortfallModel::Columns> widths{220, 90, 330, 80, 90, 100};
    for (int c = 0; c < ShortfallModel::Columns; ++c)
        sgShortfalls->setColumnWidth(c, widths[static_cast<size_t>(c)]);
    sgShortfalls->horizontalHeader()->setStretchLastSection(true);

    auto* controls = new QHBoxLayout;
    controls->addWidget(laDate);
    controls->addWidget(dtpDate);
    controls->addSpacing(12);
    controls->addWidget(cbIncludeOnLeave);
    controls->addStretch();
    for (QPushButton* button : {btView, btPrint, btPreview, btExport})
        controls->addWidget(button);
    auto* heading = new QHBoxLayout;
    heading->addWidget(laRequirements);
    heading->addStretch();
    heading->addWidget(btAdd);
    heading->addWidget(btDelete);
    // The stretch factors 2, 1 and 4 share extra height among the grid, the summary and the
    // shortfall table.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addWidget(dbgRequirements, 2);
    layout->addLayout(controls);
    layout->addWidget(laSummary);
    layout->addWidget(lbSummary, 1);
    layout->addWidget(laShortfalls);
    layout->addWidget(sgShortfalls, 4);

    setTabOrder(dbgRequirements, btAdd);
    setTabOrder(btAdd, btDelete);
    setTabOrder(btDelete, dtpDate);
    setTabOrder(dtpDate, cbIncludeOnLeave);
    setTabOrder(cbIncludeOnLeave, btView);
    setTabOrder(btView, btPrint);
    setTabOrder(btPrint, btPreview);
    setTabOrder(btPreview, btExport);
    setTabOrder(btExport, lbSummary);
    setTabOrder(lbSummary, sgShortfalls);

    connect(dbgRequirements, &DataGrid::titleClicked, this,
            &TfmTrainingRequirements::dbgRequirementsTitleClick);
    connect(btAdd, &QPushButton::clicked, this, &TfmTrainingRequirements::btAddClick);
    connect(btDelete, &QPushButton::clicked, this, &TfmTrainingRequirements::btDeleteClick);
    connect(btView, &QPushButton::clicked, this, &TfmTrainingRequirements::btViewClick);
    connect(btPrint, &QPushButton::clicked, this, &TfmTrainingRequirements::btPrintClick);
    connect(btPreview, &QPushButton::clicked, this, &TfmTrainingRequirements::btPreviewClick);
    connect(btExport, &QPushButton::clicked, this, &TfmTrainingRequirements::btExportClick);
    // The watcher is parented to the window and runs FormActivate when the window opens or a modal
    // window closes back onto it.
    m_activation = new WindowActivation(this, [this] { FormActivate(); });

    FormCreate();
}

TfmTrainingRequirements::~TfmTrainingRequirements() = default;

void TfmTrainingRequirements::FormCreate()
{
    dtpDate->setDate(QDate::currentDate());
}

void TfmTrainingRequirements::FormActivate()
{
    // The grid opens once; a message closing back onto the window leaves the grid as it is.
    if (m_opened)
        return;
    // The flag is set before the read, so a failed read is not tried again at a later activation.
    m_opened = true;
    try {
        PgQuery lists(m_connection);
        QStringList groups = SortedForList(ReadComboEntries(lists, QStringLiteral("Group")));
        // removeDuplicates keeps the first of each, so the sorted order survives.
        groups.removeDuplicates();
        dbgRequirements->setColumnChoices(Column::Group, groups);
        openRequirements();
    } catch (const PgError& e) {
        // claimMessage lets the failure be shown only once for each opening of the window.
        if (m_activation->claimMessage())
            Operator::current().showFailure(QStringLiteral("The training requirements could not be read:\n") +
                                            e.message());
    }
}

void TfmTrainingRequirements::openRequirements(const QString& orderFirst)
{
    // The grid is given its model before the reload.
    dbgRequirements->setQueryModel(dsRequirements);
    dsRequirements->reload([&] {
        // The query is closed before its SQL and update table change, and it is opened only after
        // both are set.
        m_requirements.close();
        m_requirements.setSql(RequirementsListStatement(orderFirst));
        m_requirements.setUpdateTable(Table::TrainingRequirements);
        m_requirements.open();
    });
}

void TfmTrainingRequirements::dbgRequirementsTitleClick(const QString& column)
{
    Reported([&] { openRequirements(column); })();
}

void TfmTrainingRequirements::btAddClick()
{
    // There is no model before the first successful activation, so Add does nothing until then.
    if (!dbgRequirements->queryModel())
        return;
    // The grid keeps a new row only while it has the focus.
    dbgRequirements->setFocus();
    dbgRequirements->appendRow();
    const int row = dsRequirements->pendingRow();
    // A negative pendingRow means appendRow made no row.
    if (row < 0)
        return;
    // The cursor starts in the Group column of the new row.
    const QModelIndex cell = dsRequirements->index(row, dsRequirements->columnOf(Column::Group));
    dbgRequirements->setCurrentIndex(cell);
    dbgRequirements->edit(cell);
}

void TfmTrainingRequirements::btDeleteClick()
{
    // The focus goes to the grid first, so the delete acts on the grid's current row.
    dbgRequirements->setFocus();
    dbgRequirements->deleteCurrentRow();
}

bool TfmTrainingRequirements::showView()
{
    // When an open edit is refused, nothing is read and the refusal stays for the operator to
    // mend.
    if (!dbgRequirements->finishEditing())
        return false;
    const BusyPointer busy;
    // The old result is cleared first. If the read below throws, the window shows nothing instead
    // of figures from an earlier date.
    showResult(RequirementsView());
    showResult(ReadRequirementsView(m_connection, dtpDate->date(), cbIncludeOnLeave->isChecked()));
    return true;
}

void TfmTrainingRequirements::showResult(RequirementsView view)
{
    lbSummary->clear();
    // summaries is read at the same positions as requirements.
    for (size_t k = 0; k < view.requirements.size(); ++k)
        lbSummary->addItem(DrawnText(RequirementSummaryText(view.requirements[k], view.summaries[k])));
    // The notice needs a valid date, so a view without one leaves the list empty.
    if (view.date.isValid() && view.requirements.empty())
        lbSummary->addItem(QStringLiteral("No training requirements have been set up."));
    // The view is moved into the model last, after the summary loop has read it.
    m_shortfalls->setView(std::move(view));
}

const RequirementsView& TfmTrainingRequirements::view() const
{
    return m_shortfalls->view();
}

void TfmTrainingRequirements::btViewClick()
{
    Reported([this] { showView(); })();
}

void TfmTrainingRequirements::btPrintClick()
{
    Reported([this] {
        // A refused edit or a printer choice that returns false ends the print quietly.
        if (!showView() || !ChoosePrinter())
            return;
        PrintTrainingRequirements(view());
    })();
}

void TfmTrainingRequirements::btPreviewClick()
{
    Reported([this] {
        if (!showView())
            return;
        // The preview is given a callback that prints view() each time it is called.
        ShowPrintPreview(this, TrainingRequirementsTitle(view().date),
                         [this] { PrintTrainingRequirements(view()); });
    })();
}

void TfmTrainingRequirements::btExportClick()
{
    Reported([this] {
        if (!showView())
            return;
        FileRequest request;
        request.title = QStringLiteral("Export Training Requirements");
        request.filter = QStringLiteral("CSV Files (*.csv)");
        request.proposedName = RequirementsCsvName(view().date);
        const std::optional<QString> path = Operator::current().chooseSaveFile(request);
        // No path means nothing is written.
        if (!path)
            return;
        // An empty text from WriteRequirementsCsv means the file was written.
        const QString failure = WriteRequirementsCsv(*path, view());
        if (!failure.isEmpty())
            Operator::current().showFailure(failure);
    })();
}

void TfmTrainingRequirements::done(int result)
{
    // When finishing the edit fails, the window stays open and done is not passed on.
    if (!dbgRequirements->finishEditing())
        return;
    QDialog::done(result);
}
