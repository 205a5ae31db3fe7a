#include "CsvImport.h"

#include "CsvImportDates.h"
#include "CsvReader.h"
#include "platform/DecodedText.h"
#include "platform/Locale.h"
#include "platform/Log.h"
#include "platform/MappedFile.h"
#include "platform/NamedFailure.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "store/BloodPressure.h"
#include "store/VTBPRecord.h"
#include "store/VTDataManager.h"
#include "store/VTFoodItem.h"
#include "store/VTMealRecord.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fmt/format.h>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace vantrel {

namespace {

constexpr const char* kTitle = "Import CSV";
constexpr const char* kWindowTitle = "Vantrel";
constexpr std::size_t kProgressEvery = 1000;
// Records saved per call of the store: enough to share its statements, few enough to keep memory flat.
constexpr std::size_t kSaveBatch = 1000;

// The kinds a file may name, in the order of the unknown-type message; blood pressure last, as only
// files laid out like the "CSV Record Export" report may hold it.
constexpr std::array<const char*, 7> kTypeStrings = {"Glucose", "Food", "Medication", "Exercise",
                                                     "Weight",  "Note", "BP"};
constexpr std::array<const char*, 7> kTypeNamesLower = {"glucose", "food", "medication", "exercise",
                                                        "weight",  "note", "bp"};
enum Kind : std::uint8_t { kGlucose, kFood, kMedication, kExercise, kWeight, kNote, kBP };
constexpr std::size_t kFileKinds = 6; // kinds any file may name

// A stop of the import with a message of its own (not the general row-error message).
// The user cancelled through the progress display: nothing is kept, nothing is said.
struct ImportCancelled {};

struct ImportStop {
    std::string message;
    bool rowError = false; // the general row-error message: also resets the window title
};

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Equal without regard to ASCII case; `lower` is already lower case.
bool equalsLower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// The header the "CSV Record Export" report writes, in its order.
constexpr std::array<const char*, 7> kExportHeader = {"type",  "date", "time",    "value",
                                                      "label", "note", "category"};

// A whole number in the signed 16-bit range in the plain form the export writes ("-5", "120").
std::optional<std::int16_t> shortNumber(std::string_view text) {
    std::int16_t n = 0;
    const auto* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, n);
    if (text.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return n;
}

struct Columns {
    std::optional<std::size_t> type, time, date, value, label, note, category;
    // The file is laid out as the "CSV Record Export" report writes it: its blood pressure rows can be
    // read back ("120/80" in the value, "Pulse: 65" in the label).
    bool exportLayout = false;

    // Exact names without regard to case, no trimming; a later column of the same name wins.
    explicit Columns(const std::vector<std::string>& header) {
        exportLayout = header.size() == kExportHeader.size();
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (exportLayout && !equalsLower(header[i], kExportHeader[i])) exportLayout = false;
            const std::string name = lowerAscii(header[i]);
            if (name == "type")
                type = i;
            else if (name == "time")
                time = i;
            else if (name == "date")
                date = i;
            else if (name == "value")
                value = i;
            else if (name == "label")
                label = i;
            else if (name == "note")
                note = i;
            else if (name == "category")
                category = i;
        }
    }
};

// What the checking pass keeps of a row: everything but its texts, which the saving pass reads again.
struct CheckedRow {
    double time;
    double value; // for blood pressure the packed value
    std::int32_t catID;
    Kind kind;
};

// Systolic and diastolic from the export's "120/80"; none when the text has another form.
std::optional<BloodPressure> bloodPressureValue(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto systolic = shortNumber(text.substr(0, slash));
    const auto diastolic = shortNumber(text.substr(slash + 1));
    if (!systolic || !diastolic) return std::nullopt;
    return BloodPressure{*systolic, *diastolic, 0};
}

// The pulse from the export's label "Pulse: 65".
std::optional<std::int16_t> pulseFromLabel(std::string_view label) {
    constexpr std::string_view kPrefix = "Pulse: ";
    if (!label.starts_with(kPrefix)) return std::nullopt;
    return shortNumber(label.substr(kPrefix.size()));
}

const std::string& field(const std::vector<std::string>& row, std::optional<std::size_t> column,
                         const char* name) {
    if (!column) throw NamedFailure("Missing column", fmt::format("The file has no '{}' column.", name));
    if (*column >= row.size())
        throw NamedFailure("Missing field", fmt::format("The row has {} fields; the '{}' column is field {}.",
                                                        row.size(), name, *column + 1));
    return row[*column];
}

// Glucose and weight rows keep their own unit when the file names a known one, so that a value is
// never stored under the other unit (a mmol/L reading labelled mg/dL).
std::optional<std::string> unitLabel(Kind kind, const std::vector<std::string>& row, const Columns& cols) {
    if ((kind != kGlucose && kind != kWeight) || !cols.label || *cols.label >= row.size())
        return std::nullopt;
    const std::string unit = lowerAscii(row[*cols.label]);
    if (kind == kGlucose && unit == "mg/dl") return std::string("mg/dL");
    if (kind == kGlucose && unit == "mmol/l") return std::string("mmol/L");
    if (kind == kWeight && (unit == "kg" || unit == "lb")) return unit;
    return std::nullopt;
}

std::string rowErrorMessage(std::size_t row, const std::string& name, const std::string& reason) {
    return fmt::format("Error importing data at row {}. This is usually caused by not having the rows and "
                       "columns of your data in the required CSV format. Please double-check your data.\n\n"
                       "Error details for support:{}: {}",
                       row, name, reason);
}

// The saving pass's one transaction (data-loading mode), rolled back unless it was committed.
class LoadingTransaction {
public:
    explicit LoadingTransaction(VTDataManager& dm)
        : m_dm(dm)
        , m_open(dm.setDataLoadingMode(true)) {}
    ~LoadingTransaction() {
        if (m_committed) return;
        if (m_dm.db().inTransaction()) m_dm.db().rollback();
        m_dm.setDataLoadingMode(false); // nothing left to commit
    }
    LoadingTransaction(const LoadingTransaction&) = delete;
    LoadingTransaction& operator=(const LoadingTransaction&) = delete;
    bool open() const { return m_open; }
    bool commit() {
        m_committed = m_dm.setDataLoadingMode(false); // a failed commit rolls back
        return m_committed;
    }

private:
    VTDataManager& m_dm;
    bool m_open;
    bool m_committed = false;
};

// The store's reason, unless its error check has shown (and cleared) it already.
std::string failureText(VTDataManager& dm, const std::string& fallback) {
    const auto& f = dm.lastFailure();
    return f ? f->message : fallback;
}

std::set<std::string> backupFiles() {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(VTDataManager::autoBackupDir(), ec), end; !ec && it != end;
         it.increment(ec))
        names.insert(it->path().string());
    return names;
}

} // namespace

struct CsvImport::Run {
    CsvImport& owner;
    std::string_view text;
    Columns columns;
    enum class Categories { FromColumn, Guess, Unfiled } categories = Categories::FromColumn;
    std::vector<CheckedRow> rows;
    Progress progress;
    // Category IDs of the names met so far: a name is looked up (or created) once per import.
    std::unordered_map<std::string, int> categoryIDs;
    // The units a new glucose or weight record takes when the file names none, read once.
    std::string glucoseUnit, weightUnit;
    CsvImportDates dates{Locale::instance()};
    bool cancellable = false; // only while rows are checked or saved: never once they are committed

    void report(bool force) {
        if (owner.m_progress && (force || (progress.rowsRead + progress.rowsSaved) % kProgressEvery == 0)) {
            owner.m_progress(progress);
            if (cancellable && owner.m_cancelCheck && owner.m_cancelCheck()) throw ImportCancelled{};
        }
    }

    // Steps 6.1 to 6.6 for one data row (N counts the header as row 1).
    CheckedRow check(const std::vector<std::string>& row, std::size_t n) {
        VTDataManager& dm = *owner.m_dm;
        Kind kind = kGlucose;
        if (columns.type) {
            const std::string& type = field(row, columns.type, "type");
            std::size_t k = 0;
            const std::size_t kinds = columns.exportLayout ? kTypeStrings.size() : kFileKinds;
            while (k < kinds && !equalsLower(type, kTypeNamesLower[k]))
                ++k;
            if (k == kinds)
                throw ImportStop{
                    fmt::format("Invalid data at row {}.  Unknown record type.  Type column should "
                                "be one of: Glucose, Food, Medication, Exercise, Weight, or Note.",
                                n)};
            kind = static_cast<Kind>(k);
        }
        std::string timeText = field(row, columns.time, "time");
        if (columns.date) timeText = field(row, columns.date, "date") + " " + timeText;
        const auto time = dates.parse(timeText);
        if (!time)
            throw NamedFailure("Invalid date", fmt::format("Can't read '{}' as a date and time.", timeText));
        double value = 0;
        if (kind == kBP) {
            auto bp = bloodPressureValue(field(row, columns.value, "value"));
            if (!bp)
                throw ImportStop{
                    fmt::format("Invalid data at row {}.  Can't parse value column.   Please make "
                                "sure there is a valid numeric value in this column.",
                                n)};
            const std::string& label = field(row, columns.label, "label");
            const auto pulse = pulseFromLabel(label);
            if (!pulse)
                throw NamedFailure("Invalid pulse",
                                   fmt::format("Can't read '{}' as a pulse (Pulse: and a number).", label));
            bp->pulse = *pulse;
            value = packBloodPressure(*bp);
        } else if (kind != kNote) {
            const auto parsed = Locale::instance().parseNumber(field(row, columns.value, "value"));
            if (!parsed)
                throw ImportStop{
                    fmt::format("Invalid data at row {}.  Can't parse value column.   Please make "
                                "sure there is a valid numeric value in this column.",
                                n)};
            value = *parsed;
        }
        if (columns.note) field(row, columns.note, "note");
        if (kind == kMedication || kind == kExercise) {
            if (!columns.label)
                throw ImportStop{
                    fmt::format("Invalid data at row {}.  No label column.  If you are importing "
                                "exercise or medication records, please include a 'Label' column "
                                "in your data.",
                                n)};
            field(row, columns.label, "label");
        }
        int catID = 0;
        if (categories == Categories::FromColumn) {
            const std::string& name = field(row, columns.category, "category");
            // An empty name files the record as Unfiled instead of creating a nameless category.
            if (!name.empty()) {
                if (auto known = categoryIDs.find(name); known != categoryIDs.end()) {
                    catID = known->second;
                } else {
                    catID = dm.categoryIDForName(name);
                    // 0 for a name that is not Unfiled means the new category could not be stored.
                    if (catID == 0 && dm.categoryNameForID(0) != name)
                        throw NamedFailure("Database Error",
                                           failureText(dm, "The category could not be stored."));
                    categoryIDs.emplace(name, catID);
                }
            }
        } else if (categories == Categories::Guess) {
            auto probe = VTRecord::createForType(kTypeStrings[kind]);
            probe->setTime(*time);
            dm.guessCatIDForOldRecord(*probe);
            catID = probe->catID();
        }
        return CheckedRow{time->secondsSince1970, value, catID, kind};
    }

    // The record of a checked row, with the texts read from the row again. Made blank, with the
    // defaults a new record would read from the settings filled in from those read once.
    VTRecordPtr record(const CheckedRow& checked, const std::vector<std::string>& row) const {
        auto rec = VTRecord::createForType(kTypeStrings[checked.kind], VTRecord::Blank{});
        rec->setTime(Date{checked.time});
        rec->setCatID(checked.catID);
        if (checked.kind == kGlucose) rec->setLabel(glucoseUnit);
        if (checked.kind == kWeight) rec->setLabel(weightUnit);
        if (checked.kind == kBP)
            static_cast<VTBPRecord&>(*rec).setFromPackedValue(checked.value);
        else if (checked.kind != kNote)
            rec->setValue(checked.value);
        if (checked.kind == kFood) {
            auto line = std::make_shared<VTFoodItem>();
            line->foodDesc = "Food";
            line->carbs = checked.value;
            line->servings = 1.0;
            static_cast<VTMealRecord&>(*rec).foods().push_back(std::move(line));
        }
        if (columns.note) rec->setNote(field(row, columns.note, "note"));
        if (checked.kind == kMedication || checked.kind == kExercise)
            rec->setLabel(field(row, columns.label, "label"));
        else if (auto unit = unitLabel(checked.kind, row, columns))
            rec->setLabel(std::move(unit));
        return rec;
    }
};

CsvImport::CsvImport(std::shared_ptr<VTDataManager> dataManager, Ui& ui)
    : m_dm(std::move(dataManager))
    , m_ui(ui) {}

CsvImport::Result CsvImport::importCSV() {
    if (!m_dm) return importFile({});
    FilePanel panel;
    panel.title = kTitle;
    panel.allowedExtensions = {"txt", "csv"};
    const auto paths = m_ui.runOpenPanel(panel);
    if (paths.empty()) return Result{Outcome::Cancelled, 0};
    return importFile(paths.front());
}

CsvImport::Result CsvImport::importFile(const std::string& path) {
    auto show = [&](const std::string& text) {
        Alert alert;
        alert.message = kTitle;
        alert.informativeText = text;
        m_ui.runAlert(alert);
    };
    if (!m_dm) {
        show("To import records, open a data file first.");
        return Result{Outcome::NoDataFile, 0};
    }

    MappedFile file;
    std::string error;
    if (!file.open(path, &error)) {
        show(fmt::format("Error opening file {}", error));
        return Result{Outcome::Unreadable, 0};
    }
    const DecodedText decoded = DecodedText::decode(file.bytes());
    Run run{*this, decoded.text(), Columns({}), Run::Categories::FromColumn, {}, {}, {}, {}, {}};
    run.glucoseUnit = Settings::instance().getBool("mgdlUnits") ? "mg/dL" : "mmol/L";
    run.weightUnit = Settings::instance().getBool("weightLbUnits") ? "lb" : "kg";
    CsvReader reader(run.text);
    std::vector<std::string> row;
    if (!reader.nextRow(row)) {
        show("Unable to read file");
        return Result{Outcome::Unreadable, 0};
    }
    run.columns = Columns(row);

    if (!run.columns.category) {
        Alert question;
        question.message = kTitle;
        question.informativeText = kCategoryQuestion;
        question.defaultButton = kGuessButton;
        question.alternateButton = kUnfiledButton;
        question.otherButton = "Cancel";
        const AlertButton answer = m_ui.runAlert(question).button;
        if (answer == AlertButton::Other) return Result{Outcome::Cancelled, 0};
        run.categories = answer == AlertButton::Default ? Run::Categories::Guess : Run::Categories::Unfiled;
    }

    // Every row is checked before anything is written.
    run.progress.bytesTotal = run.text.size();
    std::size_t n = 1;
    try {
        run.cancellable = true;
        while (reader.nextRow(row)) {
            ++n;
            run.rows.push_back(run.check(row, n));
            run.progress.rowsRead = run.rows.size();
            run.progress.bytesRead = reader.position();
            run.report(false);
        }
    } catch (const ImportCancelled&) {
        return Result{Outcome::Cancelled, 0};
    } catch (const ImportStop& stop) {
        show(stop.message);
        return Result{Outcome::Stopped, 0};
    } catch (const NamedFailure& failure) {
        m_ui.setWindowTitle(kWindowTitle);
        show(rowErrorMessage(n, failure.name, failure.reason));
        return Result{Outcome::Stopped, 0};
    } catch (const std::exception& e) {
        m_ui.setWindowTitle(kWindowTitle);
        show(rowErrorMessage(n, "Import failed", e.what()));
        return Result{Outcome::Stopped, 0};
    }
    run.cancellable = false;
    run.progress.bytesRead = run.text.size();
    run.progress.rowsTotal = run.rows.size();
    run.report(true);

    const auto backupsBefore = backupFiles();
    if (!m_dm->autoBackupWithName("Before CSV import")) {
        show("The automatic backup could not be made, so nothing was imported.");
        return Result{Outcome::Stopped, 0};
    }

    // All records in one transaction: a failure or a kill leaves none of them. They go to the store
    // in batches, in file order.
    std::string failure;
    bool cancelled = false;
    try {
        LoadingTransaction transaction(*m_dm);
        if (!transaction.open())
            throw NamedFailure("Database Error", failureText(*m_dm, "The data file cannot be written."));
        CsvReader again(run.text);
        again.nextRow(row);
        std::vector<VTRecordPtr> batch;
        batch.reserve(std::min(kSaveBatch, run.rows.size()));
        std::size_t batchRow = 2; // N of the batch's first record
        auto saveBatch = [&] {
            std::size_t failedAt = 0;
            if (!m_dm->saveNewRecords(batch, &failedAt))
                throw NamedFailure(
                    "Database Error",
                    failureText(*m_dm, fmt::format("The record of row {} could not be saved.",
                                                   batchRow + std::min(failedAt, batch.size() - 1))));
            run.progress.rowsSaved += batch.size();
            run.report(true);
            batchRow += batch.size();
            batch.clear();
        };
        run.cancellable = true;
        for (const CheckedRow& checked : run.rows) {
            if (!again.nextRow(row))
                throw NamedFailure("Changed file", "The file changed while it was imported.");
            batch.push_back(run.record(checked, row));
            if (batch.size() == kSaveBatch) saveBatch();
        }
        if (!batch.empty()) saveBatch();
        run.cancellable = false;
        if (!transaction.commit())
            throw NamedFailure("Database Error", failureText(*m_dm, "The records could not be committed."));
    } catch (const ImportCancelled&) {
        cancelled = true; // the transaction has rolled back every saved row
    } catch (const NamedFailure& f) {
        failure = fmt::format("{}: {}", f.name, f.reason);
    } catch (const std::exception& e) {
        failure = fmt::format("Import failed: {}", e.what());
    }
    if (cancelled || !failure.empty()) {
        // Nothing was imported, so the backup made for it would only crowd out older ones.
        for (const auto& made : backupFiles()) {
            std::error_code ec;
            if (!backupsBefore.contains(made) && made.find("Before CSV import") != std::string::npos)
                std::filesystem::remove(made, ec);
        }
        if (cancelled) {
            Log::infof("CSV import cancelled; nothing was imported");
            return Result{Outcome::Cancelled, 0};
        }
        Log::errorf("CSV import rolled back: {}", failure);
        show(fmt::format("The imported records could not be saved, so none of them were imported.\n\n"
                         "Error details for support:{}",
                         failure));
        return Result{Outcome::Stopped, 0};
    }
    run.report(true);

    NotificationCenter::instance().post(kReloadDataNotification);
    const long count = static_cast<long>(run.rows.size());
    show(fmt::format("Imported {} records.  Please review your data to verify the imported data.\n\nAn "
                     "automatic backup was made before importing the data.  If you need to undo the import, "
                     "choose 'Show Automatic Backups' from the 'File' menu, then drag the backup file to the "
                     "Vantrel icon in the dock.",
                     count));
    return Result{Outcome::Imported, count};
}

} // namespace vantrel
