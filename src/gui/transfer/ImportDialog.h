#pragma once

#include "app/DataManagerSource.h"
#include "transfer/CsvImport.h"

#include <QObject>
#include <functional>

class QProgressDialog;
class QWidget;

namespace vantrel {

// The "Import CSV" command in the window: the file chooser and every message go through Ui; a long
// file shows a window-modal progress dialog whose Cancel stops the import with nothing saved.
class ImportDialog final : public QObject {
    Q_OBJECT
public:
    static constexpr int kSteps = 1000; // checking the rows fills the first half, saving them the second

    ImportDialog(vantrel::DataManagerSource source, QWidget* parent);
    ~ImportDialog() override;

    // The whole command: chooser, question, checking, saving, the final message.
    CsvImport::Result run();
    // The same from a chosen file on (a file dropped on the window).
    CsvImport::Result runWithFile(const std::string& path);

    // Shown only when an import takes longer than this.
    void setMinimumDuration(int ms) { m_minimumDurationMs = ms; }
    // Called with each progress report after the dialog has been updated (tests).
    void setProgressHook(std::function<void(const CsvImport::Progress&)> hook) { m_hook = std::move(hook); }
    QProgressDialog* progressDialog() const { return m_progress; }

private:
    CsvImport::Result runImport(const std::function<CsvImport::Result(CsvImport&)>& body);
    void showProgress(const CsvImport::Progress& progress);

    vantrel::DataManagerSource m_source;
    QWidget* m_parent;
    QProgressDialog* m_progress = nullptr;
    int m_minimumDurationMs = 700;
    std::function<void(const CsvImport::Progress&)> m_hook;
};

// The menu's "Import CSV..." command.
CsvImport::Result importCsvInWindow(const vantrel::DataManagerSource& source, QWidget* parent);

} // namespace vantrel
