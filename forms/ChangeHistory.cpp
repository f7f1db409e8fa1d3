/*
 * Runs the change history window: the check boxes, date pickers and two choice boxes build a
 * HistoryFilter, and View reads the matching lines into m_lines and shows them in the grid.
 * Choosing a row puts that line's full words, table, login and hash in the text box below. Print,
 * Preview and Export each run View first, so their output matches what the controls choose. Check
 * History and the three record-check buttons work on the whole chain through CheckChangeHistory
 * rather than on m_lines. Every command runs through Reported, so a failure is shown and ends that
 * command only.
 */
#include "forms/ChangeHistory.h"

#include "attendance/DayStore.h"
#include "attendance/MemberText.h"
#include "attendance/NamedLists.h"
#include "data/DrawnText.h"
#include "data/Operator.h"
#include "data/ReplacingFile.h"
#include "forms/Command.h"
#include "forms/Fonts.h"
#include "forms/PrintPreview.h"
#include "forms/ProgramColours.h"
#include "forms/ReportControls.h"
#include "reports/ChangeHistoryReport.h"
#include "reports/ReportEngine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>

#include <algorithm>

namespace {

// Column indexes of sgHistory; ColumnCount stays last because the table is made with that many
// columns.
enum Column { EntryColumn, WhenColumn, OperatorColumn, ChangeColumn, HashColumn, ColumnCount };

QCheckBox* MakeCheckBox(QWidget* parent, const QString& name, const QString& caption, const QRect& geometry)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    return box;
}

// The list drops down at most 20 entries and scrolls for more.
QComboBox* MakeChoice(QWidget* parent, const QString& name, const QRect& geometry)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    box->setMaxVisibleItems(20);
    return box;
}

// A cell of text as it is drawn.
QTableWidgetItem* Cell(const QString& drawn)
{
    // Word wrap is off and most column widths are fixed, so the tooltip lets a cut-off cell be
    // read whole.
    auto* item = new QTableWidgetItem(drawn);
    item->setToolTip(drawn);
    return item;
}

// The text of a choice as stored, for the printed description of the choice.
constexpr int StoredTextRole = Qt::UserRole + 1;

// Keeps the choice shown in box when its entries are filled again. The box shows each choice as
// it is drawn.
void Refill(QComboBox* box, const QString& all, const std::vector<std::pair<QString, QStringList>>& choices)
{
    // The chosen entry is found by its data, the stored parts as a list, which must be read before
    // clear() drops it.
    const QStringList chosen = box->currentData().toStringList();
    box->clear();
    // The first entry stands for no condition and has no data, so filter() sees an empty list for
    // it.
    box->addItem(all);
    for (const auto& [text, data] : choices) {
        box->addItem(DrawnText(text), data);
        // Kept so filterDescription can print the text as stored rather than as drawn.
        box->setItemData(box->count() - 1, text, StoredTextRole);
    }
    // With nothing chosen, or the chosen list no longer among the entries (findData gives -1), the
    // box falls back to the first entry; a member pair such as {"Smith","Ann"} still present stays
    // chosen.
    const int at = chosen.isEmpty() ? 0 : box->findData(chosen);
    box->setCurrentIndex(std::max(at, 0));
}

} // namespace

TfmChangeHistory::TfmChangeHistory(PgConnection& connection, QWidget* parent)
    : KavenorDialog(parent), m_connection(connection)
{
    setObjectName(QStringLiteral("fmChangeHistory"));
    setWindowTitle(QStringLiteral("Change History"));
    setBackground(SkyBlue);
    setClosesOnEscape(true);
    // Every control below has absolute geometry inside this 960 by 640 window, so moving or
    // widening one means checking it against its neighbours and this size.
    setFixedSize(960, 640);

    cbChangedBetween = MakeCheckBox(this, QStringLiteral("cbChangedBetween"),
                                    QStringLiteral("Changed between"), QRect(16, 8, 246, 20));
    dtpChangedFrom = MakeDatePicker(this, QStringLiteral("dtpChangedFrom"), QRect(16, 30, 120, 26));
    dtpChangedTo = MakeDatePicker(this, QStringLiteral("dtpChangedTo"), QRect(142, 30, 120, 26));
    cbTrainingDay = MakeCheckBox(this, QStringLiteral("cbTrainingDay"), QStringLiteral("Training day"),
                                 QRect(276, 8, 126, 20));
    dtpTrainingDay = MakeDatePicker(this, QStringLiteral("dtpTrainingDay"), QRect(276, 30, 126, 26));
    lbMember = MakeLabel(this, QStringLiteral("lbMember"), QStringLiteral("Member"), QRect(416, 10, 200, 18));
    cbMember = MakeChoice(this, QStringLiteral("cbMember"), QRect(416, 30, 200, 26));
    lbOperator =
        MakeLabel(this, QStringLiteral("lbOperator"), QStringLiteral("Operator"), QRect(630, 10, 220, 18));
    cbOperator = MakeChoice(this, QStringLiteral("cbOperator"), QRect(630, 30, 220, 26));
    btView = MakeButton(this, QStringLiteral("btView"), QStringLiteral("View"), QRect(864, 29, 80, 28));

    btPrint = MakeButton(this, QStringLiteral("btPrint"), QStringLiteral("Print"), QRect(16, 66, 80, 28));
    btPreview =
        MakeButton(this, QStringLiteral("btPreview"), QStringLiteral("Preview"), QRect(102, 66, 80, 28));
    btExport = MakeButton(this, QStringLiteral("btExport"), QStringLiteral("Export"), QRect(188, 66, 80, 28));
    btCheckHistory = MakeButton(this, QStringLiteral("btCheckHistory"), QStringLiteral("Check History"),
                                QRect(318, 66, 140, 28));
    btPrintRecordCheck = MakeButton(this, QStringLiteral("btPrintRecordCheck"),
                                    QStringLiteral("Print Record Check"), QRect(464, 66, 156, 28));
    btExportRecordCheck = MakeButton(this, QStringLiteral("btExportRecordCheck"),
                                     QStringLiteral("Export Record Check"), QRect(626, 66, 156, 28));
    btCompareRecordCheck = MakeButton(this, QStringLiteral("btCompareRecordCheck"),
                                      QStringLiteral("Compare Record Check"), QRect(788, 66, 156, 28));

    // Change is the only column without a set width; it stretches to take whatever the other four
    // leave.
    sgHistory = new QTableWidget(0, ColumnCount, this);
    sgHistory->setObjectName(QStringLiteral("sgHistory"));
    sgHistory->setGeometry(16, 104, 928, 340);
    sgHistory->setHorizontalHeaderLabels({QStringLiteral("Entry"), QStringLiteral("When"),
                                          QStringLiteral("Operator"), QStringLiteral("Change"),
                                          QStringLiteral("Hash")});
    sgHistory->verticalHeader()->hide();
    // Read-only, one whole row at a time, so currentRow names exactly one line of m_lines.
    sgHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgHistory->setSelectionMode(QAbstractItemView::SingleSelection);
    sgHistory->setWordWrap(false);
    sgHistory->setColumnWidth(EntryColumn, 56);
    sgHistory->setColumnWidth(WhenColumn, 118);
    sgHistory->setColumnWidth(OperatorColumn, 170);
    sgHistory->setColumnWidth(HashColumn, 140);
    sgHistory->horizontalHeader()->setSectionResizeMode(ChangeColumn, QHeaderView::Stretch);

    meEntry = new QPlainTextEdit(this);
    meEntry->setObjectName(QStringLiteral("meEntry"));
    meEntry->setGeometry(16, 452, 928, 150);
    meEntry->setReadOnly(true);
    lbShown = MakeLabel(this, QStringLiteral("lbShown"), QString(), QRect(16, 610, 928, 20));

    connect(btView, &QPushButton::clicked, this, &TfmChangeHistory::btViewClick);
    connect(btPrint, &QPushButton::clicked, this, &TfmChangeHistory::btPrintClick);
    connect(btPreview, &QPushButton::clicked, this, &TfmChangeHistory::btPreviewClick);
    connect(btExport, &QPushButton::clicked, this, &TfmChangeHistory::btExportClick);
    connect(btCheckHistory, &QPushButton::clicked, this, &TfmChangeHistory::btCheckHistoryClick);
    connect(btPrintRecordCheck, &QPushButton::clicked, this, &TfmChangeHistory::btPrintRecordCheckClick);
    connect(btExportRecordCheck, &QPushButton::clicked, this, &TfmChangeHistory::btExportRecordCheckClick);
    connect(btCompareRecordCheck, &QPushButton::clicked, this, &TfmChangeHistory::btCompareRecordCheckClick);
    // The cell arguments are ignored; sgHistoryCurrentChange reads currentRow itself.
    connect(sgHistory, &QTableWidget::currentCellChanged, this, [this] { sgHistoryCurrentChange(); });
    // The pickers follow their check box only when it toggles; filter() reads the check boxes, not
    // whether a picker is enabled.
    connect(cbChangedBetween, &QCheckBox::toggled, this, [this](bool on) {
        dtpChangedFrom->setEnabled(on);
        dtpChangedTo->setEnabled(on);
    });
    connect(cbTrainingDay, &QCheckBox::toggled, dtpTrainingDay, &QDateEdit::setEnabled);

    // Run after the connections so the dates and enabled states set there start in step with the
    // controls.
    FormCreate();
}

void TfmChangeHistory::FormCreate()
{
    const QDate today = QDate::currentDate();
    // By default the range is the last month up to today.
    dtpChangedFrom->setDate(today.addMonths(-1));
    dtpChangedTo->setDate(today);
    dtpTrainingDay->setDate(today);
    // The check boxes start unchecked and toggled fires only on a change, so the pickers are
    // disabled here by hand.
    dtpChangedFrom->setEnabled(false);
    dtpChangedTo->setEnabled(false);
    dtpTrainingDay->setEnabled(false);
    // Reported gives back a slot that is called at once; if reading the choices fails, the failure
    // is shown and the window still opens, and each View fills the boxes again.
    Reported([this] { fillChoices(); })();
}

void TfmChangeHistory::fillChoices()
{
    std::vector<std::pair<QString, QStringList>> members;
    // Members sharing the same name and trimmed given name show as one entry, whose data is that
    // same pair.
    QSet<QString> seen;
    const MemberDirectory directory = ReadMemberDirectory(m_connection);
    for (const MemberRecord& member : directory.rows()) {
        // The trimmed given name goes into both the shown text and the stored pair, so the
        // duplicate check and the filter agree.
        const QString given = TrimBlanks(member.givenName);
        const QString text = member.name + QStringLiteral(", ") + given;
        if (seen.contains(text))
            continue;
        seen.insert(text);
        members.emplace_back(text, QStringList{member.name, given});
    }
    // Stable, so entries that CompareListText ranks equal keep the directory's order.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return CompareListText(a.first, b.first) < 0; });
    Refill(cbMember, QStringLiteral("All members"), members);

    std::vector<std::pair<QString, QStringList>> operators;
    // Each operator's data is its login and application, the two parts filter() turns back into a
    // HistoryOperator.
    for (const HistoryOperator& who : ReadHistoryOperators(m_connection))
        operators.emplace_back(OperatorText(who.login, who.application),
                               QStringList{who.login, who.application});
    Refill(cbOperator, QStringLiteral("All operators"), operators);
}

// A date condition is set only when its check box is ticked; a member or operator only when the
// chosen entry carries a two-part list, which the first entry never does.
HistoryFilter TfmChangeHistory::filter() const
{
    HistoryFilter f;
    if (cbChangedBetween->isChecked()) {
        f.changedFrom = dtpChangedFrom->date();
        f.changedTo = dtpChangedTo->date();
    }
    if (cbTrainingDay->isChecked())
        f.trainingDay = dtpTrainingDay->date();
    const QStringList member = cbMember->currentData().toStringList();
    if (member.size() == 2) {
        f.memberName = member[0];
        f.memberGivenName = member[1];
    }
    const QStringList who = cbOperator->currentData().toStringList();
    if (who.size() == 2)
        f.byOperator = HistoryOperator{who[0], who[1]};
    return f;
}

QStringList TfmChangeHistory::filterDescription() const
{
    QStringList lines;
    const HistoryFilter f = filter();
    const QString format = QStringLiteral("dd/MM/yyyy");
    // filter() sets changedFrom and changedTo together, so changedTo holds a date whenever this
    // line is reached.
    if (f.changedFrom)
        lines << QStringLiteral("Changed between %1 and %2")
                     .arg(f.changedFrom->toString(format), f.changedTo->toString(format));
    if (f.trainingDay)
        lines << QStringLiteral("Training day ") + f.trainingDay->toString(format);
    // Both names come from the stored text of the chosen entry, not from the drawn text in the
    // box.
    if (f.memberName)
        lines << QStringLiteral("Member ") + cbMember->currentData(StoredTextRole).toString();
    if (f.byOperator)
        lines << QStringLiteral("Operator ") + cbOperator->currentData(StoredTextRole).toString();
    // A filter with no condition still gives one line to print.
    if (lines.isEmpty())
        lines << QStringLiteral("Every change");
    return lines;
}

void TfmChangeHistory::view()
{
    const BusyPointer busy;
    // Grid, text and lines are emptied first, so if reading fails nothing from the previous View
    // stays on show under the new controls.
    sgHistory->setRowCount(0);
    meEntry->clear();
    m_lines.clear();
    // Before filter(): new members and operators appear, and a choice whose entry has gone falls
    // back to its first entry, so the filter never names a vanished choice.
    fillChoices();
    bool more = false;
    // At most HistoryViewEntries lines come back; more is set when older entries were left out.
    m_lines = ReadHistoryLines(m_connection, filter(), HistoryViewEntries, &more);
    sgHistory->setRowCount(static_cast<int>(m_lines.size()));
    for (int r = 0; r < static_cast<int>(m_lines.size()); ++r) {
        const HistoryLine& line = m_lines[static_cast<size_t>(r)];
        sgHistory->setItem(r, EntryColumn, Cell(QString::number(line.entry)));
        sgHistory->setItem(r, WhenColumn, Cell(LocalTimeText(line.when)));
        sgHistory->setItem(r, OperatorColumn, Cell(line.drawnOperator));
        sgHistory->setItem(r, ChangeColumn, Cell(line.drawnChange));
        // Only the first 16 characters fit the column; the full hash is shown in meEntry.
        sgHistory->setItem(r, HashColumn, Cell(line.hash.left(16)));
    }
    if (more) {
        lbShown->setText(
            QStringLiteral("The newest %1 entries are shown; narrow the choice to see older ones.")
                .arg(HistoryViewEntries));
    } else {
        // One line gives "1 entry", any other count such as 0 or 7 gives "0 entries" or "7
        // entries".
        lbShown->setText(m_lines.size() == 1 ? QStringLiteral("1 entry")
                                             : QStringLiteral("%1 entries").arg(m_lines.size()));
    }
    // Selecting the newest row fires currentCellChanged, which fills meEntry.
    if (!m_lines.empty())
        sgHistory->setCurrentCell(0, ChangeColumn);
}

void TfmChangeHistory::sgHistoryCurrentChange()
{
    const int row = sgHistory->currentRow();
    // currentRow is -1 when no cell is current, for example after the grid is emptied.
    if (row < 0 || row >= static_cast<int>(m_lines.size())) {
        meEntry->clear();
        return;
    }
    const HistoryLine& line = m_lines[static_cast<size_t>(row)];
    // The entry number fills %1 first; the table, the login and the full hash then fill the
    // remaining three places.
    meEntry->setPlainText(DrawnLineWords(line) +
                          QStringLiteral("\n\nEntry %1 of table %2, database login %3\nHash %4")
                              .arg(line.entry)
                              .arg(DrawnText(line.table), DrawnText(line.login), line.hash));
}

void TfmChangeHistory::btViewClick()
{
    Reported([this] { view(); })();
}

void TfmChangeHistory::btPrintClick()
{
    Reported([this] {
        view();
        // A false return means no printer was chosen, and nothing is printed.
        if (!ChoosePrinter())
            return;
        // Prints m_lines as View just read them, under the same filter description.
        PrintChangeHistory(filterDescription(), m_lines);
    })();
}

void TfmChangeHistory::btPreviewClick()
{
    Reported([this] {
        view();
        // Worked out once, so the paint function reuses this description along with m_lines.
        const QStringList description = filterDescription();
        ShowPrintPreview(this, windowTitle(), [&] { PrintChangeHistory(description, m_lines); });
    })();
}

void TfmChangeHistory::btExportClick()
{
    Reported([this] {
        view();
        // The file name is proposed from today's date; ExportCsv hands the chosen path to the
        // writer.
        ExportCsv(QStringLiteral("Export Change History"), ChangeHistoryCsvName(QDate::currentDate()),
                  [this](const QString& path) { return WriteChangeHistoryCsv(path, m_lines); });
    })();
}

void TfmChangeHistory::btCheckHistoryClick()
{
    Reported([this] {
        // Declared outside the block so the result outlives the busy pointer, which is restored
        // before the notice appears.
        ChainCheck check;
        {
            const BusyPointer busy;
            check = CheckChangeHistory(m_connection);
        }
        // Information only when the chain is both kept and intact; any other outcome is a warning.
        Operator::current().showNotice(windowTitle(), ChainCheckMessage(check),
                                       check.kept && check.intact ? NoticeKind::Information
                                                                  : NoticeKind::Warning);
    })();
}

std::optional<RecordCheck> TfmChangeHistory::recordCheck()
{
    ChainCheck check;
    {
        const BusyPointer busy;
        check = CheckChangeHistory(m_connection);
    }
    // A record check is made only of a chain that passes; otherwise the reason is shown here and
    // the caller gets nothing.
    if (!check.kept || !check.intact) {
        Operator::current().showFailure(
            ChainCheckMessage(check) +
            QStringLiteral("\nNo record check is made of a history that fails its check."));
        return std::nullopt;
    }
    // The record check carries the database description and the current time in UTC.
    return MakeRecordCheck(check, DatabaseDescription(m_connection), QDateTime::currentDateTimeUtc());
}

void TfmChangeHistory::btPrintRecordCheckClick()
{
    Reported([this] {
        const std::optional<RecordCheck> record = recordCheck();
        // The chain is checked before the printer is asked for, so a failing chain ends the
        // command without a printer dialog.
        if (!record || !ChoosePrinter())
            return;
        PrintRecordCheck(*record);
    })();
}

void TfmChangeHistory::btExportRecordCheckClick()
{
    Reported([this] {
        const std::optional<RecordCheck> record = recordCheck();
        if (!record)
            return;
        FileRequest request;
        request.title = QStringLiteral("Export Record Check");
        request.filter = QStringLiteral("Record Checks (*.txt)");
        // The proposed name comes from the moment the record check was made.
        request.proposedName = RecordCheckFileName(record->made);
        const std::optional<QString> path = Operator::current().chooseSaveFile(request);
        if (!path)
            return;
        // The text is written to file's buffer and becomes the file only on commit(); a write
        // failure is shown with the path here, and any other failure goes on to Reported.
        try {
            ReplacingFile file(*path);
            file.buffer() = RecordCheckText(*record);
            file.commit();
        } catch (const FileWriteError& error) {
            Operator::current().showFailure(
                QStringLiteral(
                    "The record check was not exported.\nThe file \"%1\" could not be written:\n%2")
                    .arg(*path, error.reason()));
        }
    })();
}

void TfmChangeHistory::btCompareRecordCheckClick()
{
    Reported([this] {
        FileRequest request;
        request.title = QStringLiteral("Compare Record Check");
        request.filter = QStringLiteral("Record Checks (*.txt)");
        // The file is opened, not written, so no overwrite question is wanted.
        request.promptOverwrite = false;
        const std::optional<QString> path = Operator::current().chooseOpenFile(request);
        if (!path)
            return;
        QFile file(*path);
        // A record check is a few lines; anything much larger is not one.
        const std::optional<RecordCheck> record = file.open(QIODevice::ReadOnly) && file.size() < 65536
                                                      ? ParseRecordCheck(file.readAll())
                                                      : std::nullopt;
        if (!record) {
            Operator::current().showFailure(
                QStringLiteral("\"%1\" is not a record check of the change history.").arg(*path));
            return;
        }
        QString outcome;
        bool unchanged = false;
        {
            const BusyPointer busy;
            // Gives the text of the outcome and sets unchanged, which picks information or warning
            // below.
            outcome = CompareWithRecordCheck(m_connection, *record, &unchanged);
        }
        Operator::current().showNotice(windowTitle(), outcome,
                                       unchanged ? NoticeKind::Information : NoticeKind::Warning);
    })();
}
