/*
 * Runs a CsvImport behind a window-modal QProgressDialog. run and runWithFile differ only in the
 * CsvImport call they make. Both go through runImport, which builds a fresh dialog, sends the
 * import's progress reports to showProgress and ties its cancel check to the dialog's Cancel
 * button. showProgress maps checking onto the first half of kSteps and saving onto the second
 * half. The object owns the progress dialog and deletes it when destroyed or when a later run
 * replaces it.
 */
#include "ImportDialog.h"

#include "platform/Ui.h"

#include <QProgressDialog>

namespace vantrel {

ImportDialog::ImportDialog(vantrel::DataManagerSource source, QWidget* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_parent(parent) {}

ImportDialog::~ImportDialog() {
    delete m_progress;
}

CsvImport::Result ImportDialog::run() {
    return runImport([](CsvImport& import) { return import.importCSV(); });
}

CsvImport::Result ImportDialog::runWithFile(const std::string& path) {
    return runImport([&path](CsvImport& import) { return import.importFile(path); });
}

CsvImport::Result ImportDialog::runImport(const std::function<CsvImport::Result(CsvImport&)>& body) {
    // A later run replaces the dialog of the previous one; deleting a null pointer does nothing.
    delete m_progress;
    m_progress = new QProgressDialog("Importing records...", "Cancel", 0, kSteps, m_parent);
    m_progress->setWindowTitle("Import CSV");
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(m_minimumDurationMs);
    // With auto close and auto reset off, the dialog and its canceled state stay as they are until
    // it is hidden below.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->reset(); // not shown until the first report asks for it

    // An empty source gives the import a null data manager.
    CsvImport import(m_source ? m_source() : nullptr, Ui::instance());
    import.setProgressCallback([this](const CsvImport::Progress& progress) { showProgress(progress);
});
    import.setCancelCheck([this] { return m_progress->wasCanceled();
    } // namespace vantrel
);
const CsvImport::Result result = body(import);
// The dialog is hidden rather than deleted, so progressDialog() can still reach it after the run.
m_progress->hide();
return result;
}

void ImportDialog::showProgress(const CsvImport::Progress& p) {
    int value = 0;
    // A rowsTotal of zero means rows are still being checked, and progress follows the bytes read:
    // 250 of 1000 bytes gives 125 of the 1000 steps.
    if (p.rowsTotal == 0) {
        m_progress->setLabelText(QString("Checking records... %1 rows").arg(p.rowsRead));
        value = p.bytesTotal
                    ? static_cast<int>(static_cast<double>(p.bytesRead) / p.bytesTotal * (kSteps / 2))
                    : 0;
    } else {
        m_progress->setLabelText(QString("Saving records... %1 of %2").arg(p.rowsSaved).arg(p.rowsTotal));
        // Saving starts at step 500; for example, 30 of 60 rows saved gives 500 + 250 = 750.
        value = kSteps / 2 + static_cast<int>(static_cast<double>(p.rowsSaved) / p.rowsTotal * (kSteps / 2));
    }
    // Never the maximum: that would end the dialog before the final message.
    m_progress->setValue(std::min(value, kSteps - 1)); // a modal dialog turns the event loop here
    if (m_hook) m_hook(p);
}

CsvImport::Result importCsvInWindow(const vantrel::DataManagerSource& source, QWidget* parent) {
    ImportDialog dialog(source, parent);
    return dialog.run();
}

} // namespace vantrel
