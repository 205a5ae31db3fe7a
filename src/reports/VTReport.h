#pragma once

#include "store/VTDataManager.h"
#include "templates/TemplateEngineDelegate.h"
#include "templates/Value.h"
#include "templates/ValueMap.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class TemplateEngine;

// The base of every report: loads records with the record filter's condition, builds the template
// variables and fills the header, body and footer templates. Each concrete report replaces
// loadRecords and prepVariables and names its own body template.
class VTReport : public TemplateEngineDelegate {
public:
    VTReport();
    ~VTReport() override;
    VTReport(const VTReport&) = delete;
    VTReport& operator=(const VTReport&) = delete;

    // One new instance of each offered report, in the order of the report list.
    static std::vector<std::unique_ptr<VTReport>> availableReports();
    // A new report of the list by its class name or its report name; null for any other name.
    static std::unique_ptr<VTReport> reportNamed(std::string_view name);
    // The address relative links of the pages resolve against: the resource folder's "reports".
    static std::string baseURL();

    virtual std::string className() const { return "VTReport"; }
    const std::string& reportName() const { return m_reportName; }
    const std::string& reportDescription() const { return m_reportDescription; }
    const std::optional<std::string>& templateHeaderFile() const { return m_templateHeaderFile; }
    const std::optional<std::string>& templateBodyFile() const { return m_templateBodyFile; }
    const std::optional<std::string>& templateFooterFile() const { return m_templateFooterFile; }
    void setTemplateHeaderFile(std::optional<std::string> f) { m_templateHeaderFile = std::move(f); }
    void setTemplateBodyFile(std::optional<std::string> f) { m_templateBodyFile = std::move(f); }
    void setTemplateFooterFile(std::optional<std::string> f) { m_templateFooterFile = std::move(f); }
    bool usesDateFilter() const { return m_usesDateFilter; }
    bool usesTypeFilter() const { return m_usesTypeFilter; }
    bool usesCatFilter() const { return m_usesCatFilter; }
    bool allowsSave() const { return m_allowsSave; }
    bool saveOnly() const { return m_saveOnly; }
    bool allowsPrint() const { return m_allowsPrint; }
    bool allowsPDF() const { return m_allowsPDF; }
    unsigned printingOrientation() const { return m_printingOrientation; } // 0 portrait, 1 landscape
    const std::string& saveFileExtension() const { return m_saveFileExtension; }

    const std::shared_ptr<VTDataManager>& dataManager() const { return m_dataManager; }
    void setDataManager(std::shared_ptr<VTDataManager> dm) { m_dataManager = std::move(dm); }
    const std::optional<std::string>& filterSQL() const { return m_filterSQL; }
    void setFilterSQL(std::optional<std::string> sql) { m_filterSQL = std::move(sql); }
    const std::string& filterDesc() const { return m_filterDesc; }
    void setFilterDesc(std::string desc) { m_filterDesc = std::move(desc); }
    const Value& records() const { return m_records; }
    void setRecords(Value records) { m_records = std::move(records); }
    const ValueMap& variables() const { return m_variables; }
    void setVariables(ValueMap variables) { m_variables = std::move(variables); }
    const std::string& html() const { return m_html; }
    void setHtml(std::string html) { m_html = std::move(html); }
    // The moment prepVariables took as the report's time.
    Date reportTime() const { return m_reportTime; }

    // loadRecords, prepVariables, processTemplate. The finished text, or none when a template file
    // could not be read (error says which).
    std::optional<std::string> runReport(std::string* error = nullptr);
    virtual void loadRecords();
    virtual void prepVariables();
    // Fills the templates into html. False, with the reason, when a named template file is missing,
    // unreadable or not UTF-8 text; html is then left empty rather than half a page.
    bool processTemplate(std::string* error = nullptr);

    // printf "%.0f" for mg/dL, "%.1f" for mmol/L, in the user's locale.
    std::string glucValueToRoundedString(double value) const;

protected:
    // The filter's condition narrowed to one record type: "%@ AND Type='Glucose'".
    std::optional<std::string> filterSQLForType(std::string_view type) const;
    // Loads records of the data manager (none without one) into m_loaded and records().
    void loadWith(const std::optional<std::string>& criteria);
    // A statistics row over glucose records: avg, min, max (display texts) and count.
    ValueMapPtr statisticsRow(const std::vector<VTRecordPtr>& records) const;
    // Makes this report a comma-separated file from one body template: no header or footer, saved to a
    // file only, never printed.
    void becomeCsvExport(std::string bodyFile);
    // The loaded records of each category, in the category list's order; categories without any are
    // left out.
    std::vector<std::pair<std::shared_ptr<VTCategory>, std::vector<VTRecordPtr>>> loadedByCategory() const;
    // The record's day in the user's short date style.
    static std::string dayName(const VTRecord& record);
    // Consecutive records with the same day name; make() starts a day's map, add() files a record.
    static std::vector<ValueMapPtr>
    groupByDay(const std::vector<VTRecordPtr>& records,
               const std::function<ValueMapPtr(const std::string& dayname)>& make,
               const std::function<void(ValueMap& day, const VTRecordPtr& record)>& add);
    static Value listOf(const std::vector<ValueMapPtr>& maps);
    // For prepVariables of the reports that add keys.
    ValueMap& mutableVariables() { return m_variables; }

    std::string m_reportName = "Generic report template";
    std::string m_reportDescription = "This is the template for actual reports";
    std::optional<std::string> m_templateHeaderFile = "header";
    std::optional<std::string> m_templateBodyFile = "sample_template";
    std::optional<std::string> m_templateFooterFile = "footer";
    bool m_usesDateFilter = true;
    bool m_usesTypeFilter = true;
    bool m_usesCatFilter = true;
    bool m_allowsSave = false;
    bool m_saveOnly = false;
    bool m_allowsPrint = true;
    bool m_allowsPDF = true;
    unsigned m_printingOrientation = 0;
    std::string m_saveFileExtension = "html";

    std::vector<VTRecordPtr> m_loaded; // what loadRecords read, in time order

private:
    // Gives the engine the report filters of the template pages.
    static void loadReportFilters(TemplateEngine& engine);

    std::shared_ptr<VTDataManager> m_dataManager;
    std::optional<std::string> m_filterSQL;
    std::string m_filterDesc;
    Value m_records;
    ValueMap m_variables;
    std::string m_html;
    Date m_reportTime;
};

} // namespace vantrel
