/*
 * Builds the member record dialog in code at fixed pixel positions, reads the list of members once
 * after the window first shows, and offers matches in a completer popup as the user types. Opening
 * a member, from the popup or by Enter, stores it in m_member, enables the buttons and runs view,
 * which blanks every section and then reads the record over the chosen dates. That read fills the
 * details, the totals, the month chart, the days, the standing, the qualifications and the change
 * history. A click on a chart month narrows the days table through m_months, and print, preview
 * and export each run view again first.
 */
#include "forms/MemberRecord.h"

#include "attendance/ChangeWords.h"
#include "data/DrawnText.h"
#include "data/Operator.h"
#include "forms/AttendanceCharts.h"
#include "forms/Command.h"
#include "forms/DrawnTextDelegate.h"
#include "forms/PrintPreview.h"
#include "forms/ProgramColours.h"
#include "forms/ReportControls.h"
#include "reports/MemberRecordReport.h"
#include "reports/PrintedChart.h"
#include "reports/ReportEngine.h"

#include <QAbstractItemView>
#include <QChart>
#include <QCompleter>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

namespace {

// Read-only tables that select whole rows, with no row numbers and the last column stretched. The
// table is made without a parent; callers either call setParent or hand it to addTab, which takes
// it into the tab widget.
QTableWidget* MakeTable(const QString& name, const QStringList& headings)
{
    auto* table = new QTableWidget(0, static_cast<int>(headings.size()));
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(headings);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setWordWrap(false);
    return table;
}

// rows hold the cells as they are drawn.
void FillTable(QTableWidget* table, const std::vector<QStringList>& rows)
{
    // clearContents keeps the headings. An empty rows vector leaves a table with no rows, which is
    // how view blanks a section; cells past the column count are dropped and short rows leave
    // their last cells empty.
    table->clearContents();
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < table->rowCount(); ++r) {
        const QStringList& cells = rows[static_cast<size_t>(r)];
        for (int c = 0; c < cells.size() && c < table->columnCount(); ++c)
            table->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // Columns are sized to the new contents, so a wide name widens its column on each fill.
    table->resizeColumnsToContents();
}

// "Brown, Alice  (1001)", the number left out when it is empty.
QString FoundText(const MemberParts& member)
{
    QString text = member.name + QStringLiteral(", ") + member.givenName;
    if (!member.memberNo.isEmpty())
        text += QStringLiteral("  (") + member.memberNo + QLatin1Char(')');
    return text;
}

// The cells as they are drawn.
QStringList Drawn(const QStringList& cells)
{
    QStringList drawn;
    for (const QString& cell : cells)
        drawn << DrawnText(cell);
    return drawn;
}

// The details line as it is drawn, each stored value keeping its direction to itself.
QString DetailsText(const MemberDetails& details)
{
    // The name comes first, drawn part by part, then the parts MemberDetailsParts gives, all
    // joined with four spaces.
    return (QStringList{DrawnText(details.member.name) + QStringLiteral(", ") +
                        DrawnText(details.member.givenName)} +
            MemberDetailsParts(details, TextForm::Drawn))
        .join(QStringLiteral("    "));
}

// Each completer row keeps its index into m_members under this role, so the member is found from
// the row and not from its text; the value sits above Qt::UserRole, clear of Qt's own roles.
constexpr int MemberRole = Qt::UserRole + 1;

} // namespace

TfmMemberRecord::TfmMemberRecord(PgConnection& connection, QWidget* parent)
    : KavenorDialog(parent), m_connection(connection)
{
    setObjectName(QStringLiteral("fmMemberRecord"));
    setWindowTitle(QStringLiteral("Member Record"));
    setBackground(SkyBlue);
    setClosesOnEscape(true);
    // The tab area's height below is worked out from these 748 pixels, so a change here must be
    // matched there.
    setFixedSize(952, 748);

    Label1 = MakeLabel(this, QStringLiteral("Label1"), QStringLiteral("Member"), QRect(16, 10, 300, 18));
    edMember = new QLineEdit(this);
    edMember->setObjectName(QStringLiteral("edMember"));
    edMember->setGeometry(16, 30, 300, 26);
    edMember->setPlaceholderText(QStringLiteral("Type a surname, given name or number"));
    Label2 = MakeLabel(this, QStringLiteral("Label2"), QStringLiteral("Start Date"), QRect(330, 10, 120, 18));
    Label3 = MakeLabel(this, QStringLiteral("Label3"), QStringLiteral("End Date"), QRect(460, 10, 120, 18));
    dtpStartDate = MakeDatePicker(this, QStringLiteral("dtpStartDate"), QRect(330, 30, 120, 26));
    dtpEndDate = MakeDatePicker(this, QStringLiteral("dtpEndDate"), QRect(460, 30, 120, 26));
    btView = MakeButton(this, QStringLiteral("btView"), QStringLiteral("View"), QRect(592, 29, 82, 28));
    btPrint = MakeButton(this, QStringLiteral("btPrint"), QStringLiteral("Print"), QRect(680, 29, 82, 28));
    btPreview =
        MakeButton(this, QStringLiteral("btPreview"), QStringLiteral("Preview"), QRect(768, 29, 82, 28));
    btExport = MakeButton(this, QStringLiteral("btExport"), QStringLiteral("Export"), QRect(856, 29, 82, 28));
    lbDetails = MakeLabel(this, QStringLiteral("lbDetails"), QString(), QRect(16, 64, 920, 20));
    lbTotals = MakeLabel(this, QStringLiteral("lbTotals"), QString(), QRect(16, 86, 920, 20));
    // Names are shown as stored, never read as markup.
    for (QLabel* label : {lbDetails, lbTotals})
        label->setTextFormat(Qt::PlainText);
    chMonths = new ChartBox(MonthChartSize, this);
    chMonths->setObjectName(QStringLiteral("chMonths"));
    chMonths->move(26, 110);

    tcSections = new QTabWidget(this);
    tcSections->setObjectName(QStringLiteral("tcSections"));
    // The tabs start 8 pixels under the chart and end 12 pixels above the window's bottom. For a
    // chart 200 pixels high they start at y 318 and are 748 - 110 - 200 - 8 - 12 = 418 pixels
    // high, ending at 736.
    tcSections->setGeometry(16, 110 + MonthChartSize.height() + 8, 920,
                            748 - 110 - MonthChartSize.height() - 8 - 12);
    auto* daysPage = new QWidget;
    lbDays = MakeLabel(daysPage, QStringLiteral("lbDays"), QString(), QRect(6, 6, 700, 20));
    lbDays->setTextFormat(Qt::PlainText);
    btAllDays =
        MakeButton(daysPage, QStringLiteral("btAllDays"), QStringLiteral("All Days"), QRect(820, 2, 86, 26));
    sgDays =
        MakeTable(QStringLiteral("sgDays"),
                  {QStringLiteral("Date"), QStringLiteral("Group"), QStringLiteral("Venue"),
                   QStringLiteral("Role"), QStringLiteral("Competent"), QStringLiteral("Non Scheduled")});
    sgDays->setParent(daysPage);
    // The table sits under the 32-pixel label row and stops 30 pixels short of the tab widget's
    // height.
    sgDays->setGeometry(0, 32, 914, tcSections->height() - 32 - 30);
    tcSections->addTab(daysPage, QStringLiteral("Training Days"));
    // Standing and qualifications have no label or button, so their tables are tab pages by
    // themselves.
    sgStanding =
        MakeTable(QStringLiteral("sgStanding"), {QStringLiteral("Requirement"), QStringLiteral("Attended"),
                                                 QStringLiteral("Needed"), QStringLiteral("Last Attended")});
    tcSections->addTab(sgStanding, QStringLiteral("Training Requirements"));
    sgQualifications =
        MakeTable(QStringLiteral("sgQualifications"),
                  {QStringLiteral("Date of Course"), QStringLiteral("Qualification"),
                   QStringLiteral("Attended"), QStringLiteral("Competent"),
                   QStringLiteral("Certificate Received"), QStringLiteral("Confirmed in RMS")});
    tcSections->addTab(sgQualifications, QStringLiteral("Qualifications"));
    auto* changesPage = new QWidget;
    lbChanges = MakeLabel(changesPage, QStringLiteral("lbChanges"), QString(), QRect(6, 6, 900, 20));
    lbChanges->setTextFormat(Qt::PlainText);
    sgChanges = MakeTable(QStringLiteral("sgChanges"),
                          {QStringLiteral("When"), QStringLiteral("Operator"), QStringLiteral("Change")});
    sgChanges->setParent(changesPage);
    sgChanges->setGeometry(0, 32, 914, tcSections->height() - 32 - 30);
    tcSections->addTab(changesPage, QStringLiteral("Change History"));

    // m_found holds only the matches FindMembers gives. UnfilteredPopupCompletion shows every row
    // of it, because a match by given name or number need not begin with the typed text and would
    // be filtered out otherwise.
    m_found = new QStandardItemModel(this);
    m_completer = new QCompleter(m_found, this);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setMaxVisibleItems(12);
    edMember->setCompleter(m_completer);
    // The popup draws its rows through DrawnTextDelegate, as the tables' cells are drawn with
    // DrawnText.
    m_completer->popup()->setItemDelegate(new DrawnTextDelegate(m_completer->popup()));

    // textEdited fires only for the user's typing, so the setText in openMember does not start a
    // new search.
    connect(edMember, &QLineEdit::textEdited, this, &TfmMemberRecord::offerFound);
    connect(edMember, &QLineEdit::returnPressed, this, &TfmMemberRecord::edMemberReturn);
    // The index passed here belongs to the popup's model, and the stored role turns it back into
    // an index of m_members.
    connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) { openMember(index.data(MemberRole).toInt()); });
    connect(chMonths, &ChartBox::categoryClicked, this, &TfmMemberRecord::showMonth);
    connect(btAllDays, &QPushButton::clicked, this, &TfmMemberRecord::showAllDays);
    connect(btView, &QPushButton::clicked, this, &TfmMemberRecord::btViewClick);
    connect(btPrint, &QPushButton::clicked, this, &TfmMemberRecord::btPrintClick);
    connect(btPreview, &QPushButton::clicked, this, &TfmMemberRecord::btPreviewClick);
    connect(btExport, &QPushButton::clicked, this, &TfmMemberRecord::btExportClick);

    const QDate today = QDate::currentDate();
    // The range ends today by default, and its start comes from DefaultRecordStart of the same
    // day.
    dtpEndDate->setDate(today);
    dtpStartDate->setDate(DefaultRecordStart(today));
    // Nothing can be viewed, printed or exported until a member is opened; openMember enables all
    // of these except btAllDays, which only showMonth enables.
    for (QPushButton* button : {btView, btPrint, btPreview, btExport, btAllDays})
        button->setEnabled(false);
    lbDays->setText(QStringLiteral("Pick a member to see the record."));
}

void TfmMemberRecord::showEvent(QShowEvent* event)
{
    KavenorDialog::showEvent(event);
    // The members are read once the window stands, so the busy pointer shows over it.
    if (!m_shownOnce) {
        m_shownOnce = true;
        // A zero-delay timer runs the read after the show has been processed. m_shownOnce keeps a
        // later show, after the window was hidden, from reading the members again; Reported shows
        // a failed read as a message.
        QTimer::singleShot(0, this, [this] { Reported([this] { readMembers(); })(); });
    }
}

void TfmMemberRecord::readMembers()
{
    // The busy pointer lasts until the function returns, including when the read throws.
    const BusyPointer busy;
    m_members = ReadRecordMembers(m_connection);
    edMember->setFocus();
}

void TfmMemberRecord::offerFound(const QString& typed)
{
    // The matches are rebuilt from scratch at each edit; an edit that matches nobody leaves the
    // model empty and opens no popup.
    m_found->clear();
    for (const int m : FindMembers(m_members, typed)) {
        auto* item = new QStandardItem(FoundText(m_members[static_cast<size_t>(m)]));
        item->setData(m, MemberRole);
        m_found->appendRow(item);
    }
    if (m_found->rowCount() > 0)
        m_completer->complete();
}

void TfmMemberRecord::edMemberReturn()
{
    // The popup's current row wins only while the popup is visible, so a row left from an earlier
    // search does not open a member.
    const QModelIndex current = m_completer->popup()->currentIndex();
    if (m_completer->popup()->isVisible() && current.isValid()) {
        openMember(current.data(MemberRole).toInt());
        return;
    }
    // Otherwise the whole text is searched again and the first match is opened, so Enter on a full
    // name or a number works without the popup.
    const std::vector<int> found = FindMembers(m_members, edMember->text());
    if (found.empty()) {
        // The typed text is drawn with DrawnText before it goes into the message.
        lbDetails->setText(QStringLiteral("No member is found by \"%1\".").arg(DrawnText(edMember->text())));
        return;
    }
    openMember(found.front());
}

void TfmMemberRecord::openMember(int index)
{
    // The method is public, so indices from outside the popup are checked and an out-of-range one
    // does nothing.
    if (index < 0 || index >= static_cast<int>(m_members.size()))
        return;
    // The popup is hidden first so that the text set next does not leave it open over the record.
    m_completer->popup()->hide();
    m_member = m_members[static_cast<size_t>(index)];
    // The box then shows the member as the popup listed it.
    edMember->setText(FoundText(*m_member));
    for (QPushButton* button : {btView, btPrint, btPreview, btExport})
        button->setEnabled(true);
    // It runs through btViewClick so that a failed read is shown as a message and not passed up to
    // the caller.
    btViewClick();
}

void TfmMemberRecord::view()
{
    // The busy pointer lasts through the clearing and the whole read.
    const BusyPointer busy;
    // Nothing of an earlier member or range stays on show when this one cannot be read.
    m_record.reset();
    m_months.clear();
    lbDetails->clear();
    lbTotals->clear();
    // An empty chart replaces the old one, so a click on a month of the earlier member finds no
    // category.
    chMonths->showChart(std::make_unique<QChart>());
    showDays({});
    FillTable(sgStanding, {});
    FillTable(sgQualifications, {});
    FillTable(sgChanges, {});
    lbChanges->clear();
    // With no member open, the sections stay blank.
    if (!m_member)
        return;
    // When the read throws, m_record is left empty, so the checks of !m_record in print, preview
    // and export stop them.
    m_record = ReadMemberRecord(m_connection, *m_member, dtpStartDate->date(), dtpEndDate->date());
    lbDetails->setText(DetailsText(m_record->details));
    lbTotals->setText(RecordTotalsText(m_record->totals));
    // The chart is built from this same vector, so a chart category's index is also its index in
    // m_months, which showMonth relies on.
    m_months = CountMonths(m_record->days, m_record->start, m_record->end);
    chMonths->showChart(MakeMonthChart(m_months));
    // showAllDays also sets the days label and turns btAllDays off.
    showAllDays();
    std::vector<QStringList> standing;
    for (const RequirementStanding& s : m_record->standing)
        standing.push_back(Drawn(StandingCells(s)));
    FillTable(sgStanding, standing);
    std::vector<QStringList> qualifications;
    for (const MemberQualification& q : m_record->qualifications)
        qualifications.push_back(Drawn(QualificationCells(q)));
    FillTable(sgQualifications, qualifications);
    showChanges();
}

void TfmMemberRecord::showChanges()
{
    // m_member is dereferenced without a check; only view calls this, after it has made sure a
    // member is open.
    bool more = false;
    // At most HistoryViewEntries entries come back, and more is set when older ones exist; nullopt
    // means the database has no change history at all.
    const std::optional<std::vector<HistoryLine>> read = ReadMemberChanges(
        m_connection, MemberFocus{m_member->name, m_member->givenName}, HistoryViewEntries, &more);
    if (!read) {
        lbChanges->setText(QStringLiteral("This database keeps no change history."));
        return;
    }
    const std::vector<HistoryLine>& lines = *read;
    std::vector<QStringList> rows;
    rows.reserve(lines.size());
    for (const HistoryLine& line : lines)
        rows.push_back({LocalTimeText(line.when), line.drawnOperator, line.drawnChange});
    FillTable(sgChanges, rows);
    // When the list is cut short that is said first; otherwise the count, with one and none worded
    // apart.
    if (more)
        lbChanges->setText(
            QStringLiteral("The newest %1 changes that touched the member are shown; the Change "
                           "History window reaches older ones.")
                .arg(HistoryViewEntries));
    else if (lines.empty())
        lbChanges->setText(QStringLiteral("No recorded change touched the member."));
    else
        lbChanges->setText(lines.size() == 1
                               ? QStringLiteral("1 recorded change touched the member.")
                               : QStringLiteral("%1 recorded changes touched the member.").arg(lines.size()));
}

void TfmMemberRecord::showDays(const std::vector<MemberDay>& days)
{
    std::vector<QStringList> rows;
    rows.reserve(days.size());
    for (const MemberDay& day : days)
        rows.push_back(Drawn(MemberDayCells(day)));
    FillTable(sgDays, rows);
}

void TfmMemberRecord::showMonth(int index)
{
    // A click is ignored while no record is open or when its index is outside m_months, as after a
    // failed read.
    if (!m_record || index < 0 || index >= static_cast<int>(m_months.size()))
        return;
    // Only the stored month's date is used; DaysOfMonth picks from the record's days those that
    // fall in it.
    const QDate month = m_months[static_cast<size_t>(index)].month;
    const std::vector<MemberDay> days = DaysOfMonth(m_record->days, month);
    showDays(days);
    lbDays->setText(QStringLiteral("Training days of %1: %2")
                        .arg(month.toString(QStringLiteral("MMMM yyyy")))
                        .arg(days.size()));
    // btAllDays now leads back to the whole range.
    btAllDays->setEnabled(true);
    // Tab 0 is Training Days, so the filtered list comes into view even from another tab.
    tcSections->setCurrentIndex(0);
}

void TfmMemberRecord::showAllDays()
{
    if (!m_record)
        return;
    showDays(m_record->days);
    // The dates are the record's own start and end, as the record was read, not what the pickers
    // show now.
    lbDays->setText(QStringLiteral("Training days from %1 to %2: %3")
                        .arg(m_record->start.toString(QStringLiteral("dd/MM/yyyy")),
                             m_record->end.toString(QStringLiteral("dd/MM/yyyy")))
                        .arg(m_record->days.size()));
    // All days are already on show, so the button has nothing to undo.
    btAllDays->setEnabled(false);
}

void TfmMemberRecord::printDocument()
{
    // m_record must hold a record; every caller checks it first. The drawing lambda keeps the
    // chart box's pointer and draws whatever chart the box holds when it is called.
    ChartBox* box = chMonths;
    PrintMemberRecordDocument(*m_record,
                              PrintedChart{box->layoutSize(), [box](QPainter& painter, const QRect& area) {
                                               DrawChart(*box->chart(), painter, area);
                                           }});
}

void TfmMemberRecord::btViewClick()
{
    Reported([this] { view(); })();
}

void TfmMemberRecord::btPrintClick()
{
    Reported([this] {
        // view runs first so that what is printed matches the member and dates now chosen; a
        // failure inside it ends the action through Reported.
        view();
        // Printing stops when no record was read or ChoosePrinter returns false.
        if (!m_record || !ChoosePrinter())
            return;
        printDocument();
    })();
}

void TfmMemberRecord::btPreviewClick()
{
    Reported([this] {
        view();
        if (!m_record)
            return;
        // The preview gets printDocument as its way to draw the record, titled with the member's
        // name parts.
        ShowPrintPreview(this, MemberRecordTitle(m_record->details.member), [this] { printDocument(); });
    })();
}

void TfmMemberRecord::btExportClick()
{
    Reported([this] {
        view();
        if (!m_record)
            return;
        // ExportCsv is given the suggested file name and a writer; the writer gets the chosen path
        // and writes the record's days to it.
        ExportCsv(QStringLiteral("Export Member Record"), MemberDaysCsvName(*m_record),
                  [this](const QString& path) { return WriteMemberDaysCsv(path, *m_record); });
    })();
}
