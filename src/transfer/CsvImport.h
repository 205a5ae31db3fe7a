#pragma once

#include "platform/Ui.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

class VTDataManager;

// The "Import CSV" command without a toolkit: the file choice and alerts go through Ui, so the desktop
// window and vantrel-cli run the same steps. The file is mapped, not read into memory, and read twice:
// once to check every row (categories named by the file are created then, and guessed ones chosen),
// and after the automatic backup "Before CSV import" once more to save all records in one
// transaction, so that a failure or a kill leaves the records exactly as they were.
class CsvImport {
public:
    struct Progress {
        std::size_t bytesRead = 0, bytesTotal = 0; // while rows are checked
        std::size_t rowsRead = 0;
        std::size_t rowsSaved = 0, rowsTotal = 0; // rowsTotal is known once every row has passed
    };
    using ProgressCallback = std::function<void(const Progress&)>;

    enum class Outcome { NoDataFile, Cancelled, Unreadable, Stopped, Imported };
    struct Result {
        Outcome outcome = Outcome::Cancelled;
        long count = 0; // records saved
    };

    // Texts of the category question's buttons.
    static constexpr const char* kGuessButton = "Guess categories";
    static constexpr const char* kUnfiledButton = "Import as Unfiled";
    static constexpr const char* kCategoryQuestion =
        "Your data does not have a 'Category' column.  Should the import guess the categories based on "
        "your other data patterns or just import all of the data to the 'Unfiled' category?";

    CsvImport(std::shared_ptr<VTDataManager> dataManager, Ui& ui);
    void setProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }
    // Asked after each progress report: true stops the import with nothing saved and no message
    // (Outcome::Cancelled); rows already saved roll back with the import's transaction.
    void setCancelCheck(std::function<bool()> check) { m_cancelCheck = std::move(check); }

    // The whole command: open panel, then importFile.
    Result importCSV();
    // The command from the file on: question, rows, backup, saving, ReloadData, final message.
    Result importFile(const std::string& path);

private:
    struct Run;

    std::shared_ptr<VTDataManager> m_dm;
    Ui& m_ui;
    ProgressCallback m_progress;
    std::function<bool()> m_cancelCheck;
};

} // namespace vantrel
