#include "DialogOperator.h"

#include "ErrorMess.h"
#include "PdfFile.h"
#include "ReportEngine.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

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

void DialogOperator::beginProgress(const QString& title)
{
    m_progress = std::make_unique<QProgressDialog>(m_owner);
    m_progress->setWindowTitle(title);
    m_progress->setWindowModality(Qt::ApplicationModal);
    // The work cannot be stopped half-way without losing what it guards.
    m_progress->setCancelButton(nullptr);
    m_progress->setMinimumDuration(ProgressDelayMs);
    m_progress->setRange(0, 0);
    m_progress->setValue(0);
}

void DialogOperator::progress(const QString& text, long long done, long long total)
{
    if (!m_progress)
        return;
    m_progress->setLabelText(text);
    if (total > 0) {
        // QProgressDialog counts in int; scale large totals down to per-mille.
        m_progress->setRange(0, 1000);
        m_progress->setValue(static_cast<int>(std::min<long long>(1000, done * 1000 / total)));
    } else {
        m_progress->setRange(0, 0);
        m_progress->setValue(static_cast<int>(std::min<long long>(done, 1)));
    }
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
