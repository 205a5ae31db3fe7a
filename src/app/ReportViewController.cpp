/*
 * Runs the selected report over the records the filter passes and either shows its page or saves
 * it to a file, and gives print and PDF settings for the page on screen. The constructor makes
 * this controller the filter's delegate and subscribes to reload notifications, which the
 * destructor removes. doReport gives the report the filter and data manager only for its run. A
 * shown report is kept in m_currentReport for printReport and savePdf, and a reload or a failed
 * page load clears it. With m_external set, the embedded filter is neither loaded nor reloaded
 * here.
 */
#include "ReportViewController.h"

#include "platform/FileUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/Ui.h"
#include "store/VTDataManager.h"

#include <fmt/format.h>

namespace vantrel {

namespace {

void showAlert(const std::string& title, const std::string& text) {
    Alert alert;
    alert.message = title;
    alert.informativeText = text;
    alert.defaultButton = "OK";
    Ui::instance().runAlert(alert);
}

} // namespace

ReportViewController::ReportViewController(DataManagerSource source)
    : m_source(std::move(source))
    , m_filter(m_source) {
    m_filter.setDelegate(this);
    // The observer captures this, so the destructor removes it by its token before the controller
    // goes away.
    m_reloadToken = NotificationCenter::instance().addObserver(
        kReloadDataNotification, [this](const std::string&, const std::any&) { reloadData(); });
}

ReportViewController::~ReportViewController() {
    NotificationCenter::instance().removeObserver(m_reloadToken);
}

void ReportViewController::viewDidLoad() {
    // A second call returns at once, so the reports are listed only once.
    if (m_loaded) return;
    m_loaded = true;
    if (!m_external) m_filter.viewDidLoad();
    m_reports = VTReport::availableReports();
    m_selectedRow = m_reports.empty() ? -1 : 0;
}

void ReportViewController::setSelectedRow(int row) {
    // A row outside the list selects nothing (-1), so selectedReport returns null rather than
    // indexing past the end.
    m_selectedRow = row >= 0 && row < static_cast<int>(m_reports.size()) ? row : -1;
}

VTReport* ReportViewController::selectedReport() const {
    return m_selectedRow < 0 ? nullptr : m_reports[static_cast<std::size_t>(m_selectedRow)].get();
}

ReportViewController::Outcome ReportViewController::doReport() {
    VTReport* report = selectedReport();
    if (!report) return Outcome::Failed;
    auto dm = m_source();
    // Without a file every report would be an empty page that looks like a logbook without entries.
    if (!dm) {
        showAlert("Report", "To create a report, open a data file first.");
        return Outcome::Failed;
    }
    const FilterViewController& filter = filterViewController();
    report->setFilterSQL(filter.filterSQL());
    report->setFilterDesc(filter.filterDesc());
    report->setDataManager(dm);

    std::string error;
    const auto text = report->runReport(&error);
    report->setDataManager(nullptr); // the report must not keep a file open after it was closed
    if (!text) {
        showAlert("Report", "The report could not be created:\n" + error);
        return Outcome::Failed;
    }

    if (report->saveOnly()) {
        FilePanel panel;
        panel.title = "Save report";
        panel.prompt = "Save exported data";
        panel.message = "Enter a name to save the exported data";
        panel.initialName = "Vantrel Report";
        panel.allowedExtensions = {report->saveFileExtension()};
        auto path = Ui::instance().runSavePanel(panel);
        if (!path) return Outcome::SaveCancelled;
        const std::string suffix = "." + report->saveFileExtension();
        // The extension is appended when the chosen path does not end with it: with extension csv,
        // "data" becomes "data.csv" and "data.csv" stays as it is.
        if (path->size() < suffix.size() ||
            path->compare(path->size() - suffix.size(), suffix.size(), suffix) != 0)
            *path += suffix;
        if (!writeReportFile(*path, *text, &error)) {
            showAlert("Export report", "Error saving report file:\n" + error);
            return Outcome::Failed;
        }
        return Outcome::Saved;
    }

    // Only a shown report becomes current; a saved-only report leaves the previous page printable.
    m_currentReport = report;
    if (m_onPage) m_onPage(Page{*text, VTReport::baseURL()});
    return Outcome::Shown;
}

ReportViewController::PrintSettings ReportViewController::printSettingsFor(const VTReport& report) {
    PrintSettings settings;
    settings.orientation = report.printingOrientation();
    settings.title = report.reportName();
    return settings;
}

std::optional<ReportViewController::PrintSettings> ReportViewController::printReport() {
    if (!m_currentReport) {
        showAlert("Print Report", "To print, create a report in the 'Reports' area.");
        return std::nullopt;
    }
    return printSettingsFor(*m_currentReport);
}

std::optional<ReportViewController::PdfRequest> ReportViewController::savePdf() {
    if (!m_currentReport) {
        showAlert("Save as PDF", "To save a PDF, create a report in the 'Reports' area.");
        return std::nullopt;
    }
    FilePanel panel;
    panel.title = "Save as PDF";
    panel.prompt = "Save";
    panel.message = "Enter a name for the PDF file";
    panel.initialName = m_currentReport->reportName() + ".pdf";
    panel.allowedExtensions = {"pdf"};
    auto path = Ui::instance().runSavePanel(panel);
    if (!path) return std::nullopt;
    // ".pdf" is added whenever the name does not end with it, names shorter than four characters
    // included.
    if (path->size() < 4 || path->compare(path->size() - 4, 4, ".pdf") != 0) *path += ".pdf";
    return PdfRequest{*path, printSettingsFor(*m_currentReport)};
}

void ReportViewController::pdfWritten(const std::string& path, bool ok) {
    // Nothing is shown on success; a failure names the path.
    if (!ok)
        showAlert("Save as PDF",
                  fmt::format("Error saving PDF file:\n{}\n\nThe folder may not be writable, or "
                              "the disk may be full.",
                              path));
}

void ReportViewController::pageFailedToLoad(const std::string& why) {
    m_currentReport = nullptr; // nothing printable is on screen
    showAlert("Report", "The report could not be shown:\n" + why);
}

void ReportViewController::reloadData() {
    // With no data manager the reload is ignored, and the page on screen stays.
    if (!m_source()) return;
    if (!m_external) m_filter.reloadData();
    m_currentReport = nullptr; // the page of the old file goes away
    // An empty Page clears the view.
    if (m_onPage) m_onPage(Page{});
    if (m_onReload) m_onReload();
}

bool ReportViewController::writeReportFile(const std::string& path, const std::string& text,
                                           std::string* error) {
    return writeFileAtomically(path, text, error);
}

} // namespace vantrel
