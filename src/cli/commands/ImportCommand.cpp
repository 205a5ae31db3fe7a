// vantrel-cli import: records from a CSV file, as the desktop's "Import CSV" command imports them.
#include "CliCommand.h"
#include "CliSupport.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "store/VTDataManager.h"
#include "transfer/CsvImport.h"

#include <cstdio>
#include <unistd.h>

namespace vantrel::cli {

namespace {

const char* const kDescription =
    R"(Imports records from a CSV file into a data file.
The first row names the columns: type, time, date, value, label, note, category (in any order, any
case). Every row is checked before anything is written; a bad row stops the import with nothing saved.
An automatic backup "Before CSV import" is made first, then all records are saved in one transaction.
Exit status: 0 imported, 1 stopped (the message says why), 2 not a data file, 64 usage.)";

struct ImportOptions {
    std::string path;
    std::string csv;
    std::optional<std::string> categories;
};

// The import's alerts on the terminal: its own messages verbatim on standard output, the store's
// error alerts on standard error, and the category question answered by --categories.
class CliImportUi final : public Ui {
public:
    // The choice is the --categories value, "guess" or "unfiled", or empty when the option was not
    // given.
    explicit CliImportUi(std::optional<std::string> choice)
        : m_choice(std::move(choice)) {}
    bool askedWithoutChoice() const { return m_askedWithoutChoice; }

    // The category question is answered from the choice: guess gives Default and unfiled gives
    // Alternate. Without a choice it notes the question and answers Other, which runImport later
    // turns into exit 64. Other alerts first close an open progress line. The import's own "Import
    // CSV" messages print only their text on standard output. Store alerts print their title and
    // text on standard error. Each of these alerts is answered Default, with the alert's date
    // handed back.
    AlertResult runAlert(const Alert& alert) override {
        if (alert.informativeText == CsvImport::kCategoryQuestion) {
            if (!m_choice) {
                m_askedWithoutChoice = true;
                return {AlertButton::Other, {}, {}};
            }
            return {*m_choice == "guess" ? AlertButton::Default : AlertButton::Alternate, {}, {}};
        }
        endProgressLine();
        std::FILE* out = alert.message == "Import CSV" ? stdout : stderr;
        if (out == stderr) std::fprintf(out, "%s\n", alert.message.c_str());
        std::fprintf(out, "%s\n", alert.informativeText.c_str());
        std::fflush(out);
        return {AlertButton::Default, {}, alert.date};
    }
    // There is no file chooser on a terminal, so the panels return nothing and the window calls do
    // nothing.
    std::vector<std::string> runOpenPanel(const FilePanel&) override { return {}; }
    std::optional<std::string> runSavePanel(const FilePanel&) override { return std::nullopt; }
    void revealFolder(const std::string&) override {}
    void setWindowTitle(const std::string&) override {}
    void terminate() override {}

    // A progress bar on standard error, when that is a terminal: checking fills the first half,
    // saving the second.
    void progress(const CsvImport::Progress& p) {
        if (!m_terminal) return;
        // Reading fills 0 to 50%: 500 of 1000 bytes gives 0.25. Once rowsTotal is known, saving
        // fills 50 to 100%: 50 of 200 rows gives 0.5 + 0.125 = 0.625, shown as 62%. A zero
        // bytesTotal counts as 0.
        double fraction = p.bytesTotal ? 0.5 * double(p.bytesRead) / double(p.bytesTotal) : 0.0;
        if (p.rowsTotal) fraction = 0.5 + 0.5 * double(p.rowsSaved) / double(p.rowsTotal);
        const int percent = static_cast<int>(fraction * 100.0);
        // The bar is redrawn only when the whole percent changes, not on every callback.
        if (percent == m_lastPercent) return;
        m_lastPercent = percent;
        // With 62%, filled = 62 * 30 / 100 = 18, so the bar shows 18 '#' and 12 '.'.
        const int width = 30, filled = percent * width / 100;
        // The leading carriage return puts each redraw over the last one on the same line.
        std::fprintf(stderr, "\r[%s%s] %3d%%  %zu rows read, %zu saved",
                     std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(width - filled), '.').c_str(), percent, p.rowsRead, p.rowsSaved);
        std::fflush(stderr);
        // Marks the line as open, so endProgressLine or the next alert adds the line break first.
        m_lineOpen = true;
    }
    void endProgressLine() {
        if (m_lineOpen) std::fputc('\n', stderr);
        m_lineOpen = false;
    }

private:
    std::optional<std::string> m_choice;
    bool m_askedWithoutChoice = false;
    // Checked once when the object is built. When standard error is not a terminal, progress draws
    // nothing.
    bool m_terminal = isatty(STDERR_FILENO) == 1;
    bool m_lineOpen = false;
    // Starts at -1 so that the first progress call always draws, even at 0%.
    int m_lastPercent = -1;
};

int runImport(const ImportOptions& o) {
    setUpCliEnvironment();
    auto dm = openDataFile(o.path);
    // Times in a Windows-format file are local; ours would be written among them as UTC.
    if (dm->isWindowsFormat())
        throw CliError{o.path + " is in the Windows format: convert it first (vantrel-cli convert)"};
    auto ui = std::make_shared<CliImportUi>(o.categories);
    // The store's own error alerts come here too.
    Ui::setInstance(ui);
    CsvImport import(dm, *ui);
    import.setProgressCallback([&](const CsvImport::Progress& p) { ui->progress(p);
});
const auto result = import.importFile(o.csv);
// Closes the progress line before any message below is printed.
ui->endProgressLine();
// The unanswered category question is only turned into an error after importFile returns, with
// exit status 64 as for other usage errors.
if (ui->askedWithoutChoice())
    throw CliError{o.csv + " has no category column: choose --categories guess (from your other "
                           "records, by time of day) or --categories unfiled (all under Unfiled); "
                           "nothing was imported",
                   64};
// Every outcome other than Imported exits 1. The reason has already been printed through runAlert.
return result.outcome == CsvImport::Outcome::Imported ? 0 : 1;
} // namespace

// Builds the help footer when the command is set up, so the listed forms follow the locale in
// force at that time.
std::string dateForms() {
    // An example of every accepted form, written for a fixed moment in the user's own locale.
    const Locale& l = Locale::instance();
    const Date sample = *l.dateFromComponents(2024, 3, 5, 14, 30, 15);
    std::string out = "Dates and times (the time column, or the date and time columns joined by a blank)\n"
                      "may take these forms, shown for 5 March 2024, 14:30:15 in your locale (" +
                      l.localeId() + "):\n";
    // Each example is the sample moment written in one of the forms the locale's lenient parsing
    // accepts.
    for (const auto& form : l.lenientDateExamples(sample))
        out += "  " + form + "\n";
    out +=
        "and the words now, today, yesterday and tomorrow. A date without a time is midnight.\n"
        "Numbers use your locale's decimal separator.\n\nExamples:\n  vantrel-cli import Log.vtd meter.csv "
        "--categories guess\n  vantrel-cli import Log.vtd export.csv";
    return out;
}

CliAction setUpImport(CLI::App& command) {
    auto o = std::make_shared<ImportOptions>();
    command.add_option("FILE", o->path, "the data file")->required();
    command.add_option("CSV", o->csv, "the CSV file to import")->required();
    command
        .add_option("--categories", o->categories,
                    "without a category column: guess (from the other records) or unfiled")
        ->check(oneOf({"guess", "unfiled"}));
    command.footer(dateForms());
    return [o] { return runImport(*o); };
}

const CliRegistration kImport{{"import", kDescription, setUpImport}};

} // namespace vantrel::cli

} // namespace vantrel::cli
