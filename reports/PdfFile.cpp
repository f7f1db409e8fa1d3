/*
 * Sends printed documents to PDF files, one document at a time, in the order documentDevice, then
 * documentDone or discardDocument. documentDevice opens a ReplacingFileDevice on the document's
 * numbered file and puts a QPdfWriter over it. ReplacingFileDevice turns each FileWriteError into
 * a stored failure message, which PdfFileTarget copies into m_failure.
 */
#include "reports/PdfFile.h"

#include "data/ReplacingFile.h"

#include <QIODevice>
#include <QPdfWriter>

// The PDF writer's output: a ReplacingFile that notes the first failure instead of throwing,
// since the writer cannot pass an exception on.
class ReplacingFileDevice : public QIODevice {
public:
    // The device opens write-only at once so the writer can write to it; reads always return -1.
    explicit ReplacingFileDevice(const QString& path) : m_file(path) { open(QIODevice::WriteOnly); }

    QString failure() const { return m_failure; }
    // False, with the failure noted, when the file could not be written whole.
    bool commit()
    {
        // Once a write has failed, commit refuses, so a partly written file never replaces the
        // target.
        if (!m_failure.isEmpty())
            return false;
        try {
            m_file.commit();
            return true;
        } catch (const FileWriteError& error) {
            m_failure = error.reason();
            return false;
        }
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        // After the first failure every write returns -1, and only the first reason is kept.
        if (!m_failure.isEmpty())
            return -1;
        try {
            // The data goes into the ReplacingFile's buffer, which flushIfFull writes out only
            // when it is full, so a write error can appear on a later write or only at commit.
            m_file.buffer().append(data, size);
            m_file.flushIfFull();
            return size;
        } catch (const FileWriteError& error) {
            m_failure = error.reason();
            setErrorString(m_failure);
            return -1;
        }
    }

private:
    ReplacingFile m_file;
    QString m_failure;
};

PdfFileTarget::PdfFileTarget(QString chosen, const QPageLayout& layout, int resolution)
    : m_chosen(std::move(chosen)), m_layout(layout), m_resolution(resolution)
{
}

PdfFileTarget::~PdfFileTarget() = default;

QPagedPaintDevice* PdfFileTarget::documentDevice(const QString& title, int number)
{
    // The writer is released before the device it writes into, which also clears all state left by
    // the previous document.
    m_writer.reset();
    m_file.reset();
    m_failure.clear();
    m_current = NumberedDocumentFile(m_chosen, number);
    try {
        m_file = std::make_unique<ReplacingFileDevice>(m_current);
    } catch (const FileWriteError& error) {
        m_failure = error.reason();
        return nullptr;
    }
    m_writer = std::make_unique<QPdfWriter>(m_file.get());
    m_writer->setPageLayout(m_layout);
    m_writer->setResolution(m_resolution);
    m_writer->setTitle(title);
    m_writer->setCreator(QStringLiteral("Kavenor"));
    return m_writer.get();
}

bool PdfFileTarget::documentDone()
{
    // Returns false when opening failed and there is no device; m_failure then still holds the
    // reason from opening.
    const bool done = m_file && m_file->commit();
    if (m_file && !done)
        m_failure = m_file->failure();
    m_writer.reset();
    m_file.reset();
    return done;
}

void PdfFileTarget::discardDocument()
{
    // An earlier failure, such as one from opening, is kept rather than replaced by the device's.
    if (m_file && m_failure.isEmpty())
        m_failure = m_file->failure();
    m_writer.reset();
    m_file.reset();
}
