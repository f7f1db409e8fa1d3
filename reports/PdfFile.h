#pragma once
// Printed documents as PDF files, each written whole or not at all: a document is drawn into a
// temporary file beside its name and replaces that file only once complete and on disk. Each
// document gets a writer of its own, so a failed one (a full disk) leaves nothing behind and
// nothing broken for the next.

#include "data/Operator.h"

#include <QPageLayout>
#include <QString>

#include <memory>

class QPdfWriter;
class ReplacingFileDevice;

class PdfFileTarget : public PrintTarget {
public:
    // The first document goes to chosen, later ones of the same choice to numbered files
    // (NumberedDocumentFile), on pages of the given layout at resolution dots per inch.
    PdfFileTarget(QString chosen, const QPageLayout& layout, int resolution);
    ~PdfFileTarget() override;

    QPagedPaintDevice* documentDevice(const QString& title, int number) override;
    QString documentFile() const override { return m_current; }
    bool documentDone() override;
    QString documentFailure() const override { return m_failure; }
    void discardDocument() override;

private:
    QString m_chosen;
    QPageLayout m_layout;
    int m_resolution;
    QString m_current;
    QString m_failure;
    std::unique_ptr<ReplacingFileDevice> m_file;
    std::unique_ptr<QPdfWriter> m_writer;
};
