#include "forms/DialogOperator.h"

#include "data/DrawnText.h"
#include "forms/ErrorMess.h"
#include "forms/MessageBox.h"
#include "reports/PdfFile.h"
#include "reports/ReportEngine.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace {

// The progress window appears once the work has lasted this long.
constexpr int ProgressDelayMs = 1000;
// PDF files keep the report's own resolution.
constexpr int PdfFileResolution = ReportResolution;

std::optional<QString> RunFileDialog(QWidget* owner, const FileRequest& request, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(owner, request.title);
    dialog.setAcceptMode(mode);
    dialog.setNameFilter(request.filter);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.promptOverwrite);
    dialog.setFileMode(mode == QFileDialog::AcceptSave || request.acceptMissing ? QFileDialog::AnyFile
                                                                                : QFileDialog::ExistingFile);
    if (!request.proposedName.isEmpty())
        dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

// A printer chosen in the print dialog draws at whatever resolution it reports; the report
// engine lays its pages out in its own.
class ChosenPrinter final : public PrintTarget {
public:
    explicit ChosenPrinter(std::shared_ptr<QPrinter> printer) : m_printer(std::move(printer)) {}
    QPagedPaintDevice* documentDevice(const QString& title, int) override
    {
        m_printer->setDocName(title);
        return m_printer.get();
    }
    bool documentDone() override { return m_printer->printerState() != QPrinter::Error; }
    void abortDocument() override { m_printer->abort(); }

private:
    std::shared_ptr<QPrinter> m_printer;
};

} // namespace

DialogOperator::DialogOperator() = default;
DialogOperator::~DialogOperator() = default;

void DialogOperator::showMessage(const QString& text)
{
    ShowMessageDialog(text);
}

void DialogOperator::showFailure(const QString& text)
{
    setBusy(false);
    ShowMessageBox(QMessageBox::Critical, QStringLiteral("Error"), text);
}

void DialogOperator::showNotice(const QString& title, const QString& text, NoticeKind kind)
{
    QString shownTitle = title;
    if (shownTitle.isEmpty() && QApplication::activeWindow())
        shownTitle = QApplication::activeWindow()->windowTitle();
    if (shownTitle.isEmpty())
        shownTitle = QStringLiteral("Kavenor");
    ShowMessageBox(kind == NoticeKind::Warning ? QMessageBox::Warning : QMessageBox::Information, shownTitle,
                   text);
}

bool DialogOperator::ask(const QString& text, const QString& buttonCode)
{
    return AskMessageDialog(text, buttonCode);
}

void DialogOperator::setBusy(bool busy)
{
    // Qt stacks override cursors; the program's pointer has one level only.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

std::optional<QString> DialogOperator::chooseOpenFile(const FileRequest& request)
{
    return RunFileDialog(m_owner, request, QFileDialog::AcceptOpen);
}

std::optional<QString> DialogOperator::chooseSaveFile(const FileRequest& request)
{
    return RunFileDialog(m_owner, request, QFileDialog::AcceptSave);
}

std::shared_ptr<PrintTarget> DialogOperator::choosePrinter()
{
    if (!m_printer)
        m_printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(m_printer.get(), m_owner);
    // Only what the report engine honours: whole documents, every page.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    // A file is written by a writer of its own for every document, never by the dialog's
    // printer: Qt's PDF output stops writing for good once a write has failed (a full disk), and
    // the printer kept for the next choice would then write empty files.
    if (m_printer->outputFormat() == QPrinter::PdfFormat)
        return std::make_shared<PdfFileTarget>(m_printer->outputFileName(), m_printer->pageLayout(),
                                               PdfFileResolution);
    return std::make_shared<ChosenPrinter>(m_printer);
}

namespace {

// Qt's progress dialog repaints during the work only once it was shown by forceShow.
class ProgressDialog final : public QProgressDialog {
public:
    using QProgressDialog::forceShow;
    using QProgressDialog::QProgressDialog;
};

} // namespace

// The progress window of one piece of long work. It appears once the work has lasted
// ProgressDelayMs, and it never stands over a window that asks the operator something (a
// message, a question, a file or printer dialog, the server wait): an application-modal window
// shown later takes the keyboard and the pointer from every other, so while such a window of the
// program is up, the progress window stays hidden, and it comes back once the last one closes.
class ProgressWindow final : public QObject {
public:
    ProgressWindow(QWidget* owner, const QString& title) : m_dialog(new ProgressDialog(owner))
    {
        m_dialog->setWindowTitle(title);
        m_dialog->setWindowModality(Qt::ApplicationModal);
        // The work cannot be stopped half-way without losing what it guards.
        m_dialog->setCancelButton(nullptr);
        // Its own timer would show it whatever is up at the time; it shows when showIfDue says.
        m_dialog->setMinimumDuration(std::numeric_limits<int>::max());
        m_dialog->setRange(0, 0);
        m_dialog->setValue(0);
        m_clock.start();
        m_due.setSingleShot(true);
        QObject::connect(&m_due, &QTimer::timeout, this, [this] { showIfDue(); });
        m_due.start(ProgressDelayMs);
        qApp->installEventFilter(this);
    }
    ~ProgressWindow() override
    {
        qApp->removeEventFilter(this);
        // Its owner may have gone first and taken it along.
        delete m_dialog.data();
    }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    void step(const QString& text, long long done, long long total)
    {
        if (!m_dialog)
            return;
        m_dialog->setLabelText(DrawnText(text));
        if (total > 0) {
            // QProgressDialog counts in int; scale large totals down to per-mille.
            m_dialog->setRange(0, 1000);
            m_dialog->setValue(static_cast<int>(std::min<long long>(1000, done * 1000 / total)));
        } else {
            m_dialog->setRange(0, 0);
            m_dialog->setValue(static_cast<int>(std::min<long long>(done, 1)));
        }
        showIfDue();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool show = event->type() == QEvent::Show;
        if ((!show && event->type() != QEvent::Hide) || event->spontaneous() || !watched->isWidgetType() ||
            !m_dialog)
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (window == m_dialog || !window->isWindow() || !window->isModal())
            return false;
        if (show) {
            if (!m_askers.contains(window))
                m_askers.append(window);
            m_dialog->hide();
        } else {
            m_askers.removeAll(window);
            showIfDue();
        }
        return false;
    }

private:
    bool askerUp()
    {
        m_askers.removeIf([](const QPointer<QWidget>& w) { return !w || !w->isVisible(); });
        return !m_askers.isEmpty();
    }
    void showIfDue()
    {
        if (!m_dialog || m_dialog->isVisible() || m_clock.elapsed() < ProgressDelayMs || askerUp())
            return;
        // forceShow marks the window as shown, after which each step lets it repaint.
        m_dialog->forceShow();
        m_dialog->show();
    }

    QPointer<ProgressDialog> m_dialog;
    QElapsedTimer m_clock;
    QTimer m_due;
    QList<QPointer<QWidget>> m_askers;
};

void DialogOperator::beginProgress(const QString& title)
{
    m_progress.reset();
    m_progress = std::make_unique<ProgressWindow>(m_owner, title);
}

void DialogOperator::progress(const QString& text, long long done, long long total)
{
    if (m_progress)
        m_progress->step(text, done, total);
}

void DialogOperator::endProgress()
{
    m_progress.reset();
}

void DialogOperator::beginServerWait()
{
    m_serverWaitCancelled = false;
    m_serverWait = std::make_unique<QDialog>(m_owner ? m_owner.data() : QApplication::activeWindow());
    m_serverWait->setObjectName(QStringLiteral("ServerWait"));
    m_serverWait->setWindowTitle(QStringLiteral("Kavenor"));
    m_serverWait->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(m_serverWait.get());
    layout->addWidget(new QLabel(serverWaitText(), m_serverWait.get()));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_serverWait.get());
    cancel->setObjectName(QStringLiteral("btCancel"));
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    QObject::connect(cancel, &QPushButton::clicked, m_serverWait.get(),
                     [this] { m_serverWaitCancelled = true; });
    // Escape or the close box ask to cancel as the button does.
    QObject::connect(m_serverWait.get(), &QDialog::rejected, m_serverWait.get(),
                     [this] { m_serverWaitCancelled = true; });
    m_serverWait->show();
    m_serverWait->raise();
    m_serverWait->activateWindow();
}

bool DialogOperator::serverWaitTick()
{
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    return m_serverWaitCancelled;
}

void DialogOperator::endServerWait()
{
    m_serverWait.reset();
}
