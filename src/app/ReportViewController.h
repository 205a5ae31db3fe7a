#pragma once

#include "app/DataManagerSource.h"
#include "app/FilterViewController.h"
#include "reports/VTReport.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// The report view without its widgets: the report list, the record filter beside it, running the chosen
// report into the page or into a file, and what printing and PDF output need. Main thread only.
class ReportViewController final : public FilterViewControllerDelegate {
public:
    // What the HTML view shows: the text and the address its relative links resolve against. An empty
    // page clears the view.
    struct Page {
        std::string html;
        std::string baseURL;
    };
    // How the page is laid out on paper (printing and PDF alike).
    struct PrintSettings {
        static constexpr double kMarginPoints = 50;
        bool printBackgrounds = true;
        bool centerVertically = false;
        double marginPoints = kMarginPoints; // left, right, top and bottom
        unsigned orientation = 0;            // 0 portrait, 1 landscape
        std::string title;                   // the document's name for the printer
    };
    enum class Outcome { Shown, Saved, SaveCancelled, Failed };

    explicit ReportViewController(DataManagerSource source);
    ~ReportViewController() override;
    ReportViewController(const ReportViewController&) = delete;
    ReportViewController& operator=(const ReportViewController&) = delete;

    // The view shows `page` (a report run, or an empty page after ReloadData).
    void setPageHandler(std::function<void(const Page&)> handler) { m_onPage = std::move(handler); }
    // Called after ReloadData has reloaded the filter, for the widgets to show the new lists.
    void setReloadHandler(std::function<void()> handler) { m_onReload = std::move(handler); }

    // On first showing: the filter's lists, the report list, the first report selected.
    void viewDidLoad();
    // The record filter whose condition the reports take: the controller's own, or the one of a filter
    // widget that keeps its controller itself (and reloads it on ReloadData). Not owned; null: the own.
    FilterViewController& filterViewController() { return m_external ? *m_external : m_filter; }
    void useFilter(FilterViewController* filter) { m_external = filter; }
    const std::vector<std::unique_ptr<VTReport>>& reports() const { return m_reports; }
    int selectedRow() const { return m_selectedRow; }
    void setSelectedRow(int row);
    VTReport* selectedReport() const;
    // The report last shown on screen (a save-only report never becomes current).
    VTReport* currentReport() const { return m_currentReport; }

    // Runs the selected report with the filter's condition: shown in the page, or (save-only reports)
    // written to the file the save panel gives.
    Outcome doReport();
    // The print settings of the current report; without one, the "Print Report" alert and none.
    std::optional<PrintSettings> printReport();
    static PrintSettings printSettingsFor(const VTReport& report);
    // "Save as PDF": the current report's settings and the path from the save panel; none when there is
    // no report on screen (alert) or the user cancelled.
    struct PdfRequest {
        std::string path;
        PrintSettings settings;
    };
    std::optional<PdfRequest> savePdf();
    // The view's PDF writer has finished: a failure is told to the user.
    void pdfWritten(const std::string& path, bool ok);
    // The page could not be shown (the view failed to load it).
    void pageFailedToLoad(const std::string& why);

    // ReloadData: the data manager again; none: nothing. Otherwise the filter reloads and the page clears.
    void reloadData();
    // A filter change takes effect at the next run.
    void filterUpdated(const std::optional<std::string>&) override {}

    // Writes `text` to `path` as UTF-8. The old file is replaced only once the new one is whole.
    static bool writeReportFile(const std::string& path, const std::string& text, std::string* error);

private:
    DataManagerSource m_source;
    FilterViewController m_filter;
    FilterViewController* m_external = nullptr;
    std::vector<std::unique_ptr<VTReport>> m_reports;
    int m_selectedRow = -1;
    VTReport* m_currentReport = nullptr;
    std::function<void(const Page&)> m_onPage;
    std::function<void()> m_onReload;
    int m_reloadToken = 0;
    bool m_loaded = false;
};

} // namespace vantrel
