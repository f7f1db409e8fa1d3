/*
 * Shows Qt's print preview of a command's drawing: ShowPrintPreview makes a high-resolution
 * QPrinter and a QPrintPreviewDialog, and each time the dialog asks for pages it runs draw inside
 * a ReportOutputScope bound to a PreviewTarget. Because that target hands back the same printer
 * for every document, all the documents the command opens land on one run of pages.
 */
#include "forms/PrintPreview.h"

#include "data/DrawnText.h"
#include "data/Operator.h"
#include "forms/Command.h"
#include "reports/ReportEngine.h"

#include <QPrintPreviewDialog>
#include <QPrinter>

namespace {

// The preview's printer: every document goes on, page after page, in the one output.
class PreviewTarget final : public PrintTarget {
public:
    explicit PreviewTarget(QPrinter& printer) : m_printer(printer) {}
    QPagedPaintDevice* documentDevice(const QString& title, int number) override
    {
        // Only the first document names the output, so a run of documents keeps the first one's
        // title.
        if (number == 1)
            m_printer.setDocName(title);
        return &m_printer;
    }
    bool joinsDocuments() const override { return true; }

private:
    QPrinter& m_printer;
};

} // namespace

void ShowPrintPreview(QWidget* owner, const QString& title, const std::function<void()>& draw)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    QPrintPreviewDialog dialog(&printer, owner);
    dialog.setObjectName(QStringLiteral("PrintPreview"));
    dialog.setWindowTitle(DrawnText(title));
    // The preview emits paintRequested whenever it needs its pages again, and each time the whole
    // drawing runs afresh on a new target.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&draw](QPrinter* output) {
        PreviewTarget target(*output);
        Reported([&] {
            ReportOutputScope scope(target);
            draw();
        })();
    });
    dialog.exec();
}
