#pragma once

#include "app/DataManagerSource.h"
#include "app/ReportViewController.h"

#include <QPageLayout>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QPrinter;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QWebEngineProfile;
class QWebEngineView;

namespace vantrel {

class ReportPage;

// The page layout of a report on paper: its orientation, 50-point margins, the locale's paper size.
QPageLayout reportPageLayout(const ReportViewController::PrintSettings& settings);

// The "Reports" view: the report list with the record filter below it, the page of the report last
// run, and printing, PDF output and CSV export.
class ReportsView final : public QWidget {
    Q_OBJECT
public:
    explicit ReportsView(vantrel::DataManagerSource source, QWidget* parent = nullptr);
    ~ReportsView() override;

    ReportViewController& controller() { return *m_controller; }
    // Where the record filter's widget goes (its size and place in the left column).
    QWidget* filterSlot() const { return m_filterSlot; }
    // Puts the filter's widget into its slot; the view takes ownership.
    void setFilterWidget(QWidget* filterWidget);

    QListWidget* reportList() const { return m_list; }
    QPushButton* runButton() const { return m_runButton; }
    QPushButton* printButton() const { return m_printButton; }
    QPushButton* pdfButton() const { return m_pdfButton; }
    QWebEngineView* webView() const { return m_web; }
    ReportPage* page() const { return m_page; }

    // The print dialog, replaceable by tests: true when the user chose to print.
    using PrintDialogRunner = std::function<bool(QPrinter& printer, QWidget* parent)>;
    void setPrintDialogRunner(PrintDialogRunner runner) { m_runPrintDialog = std::move(runner); }
    // How long a PDF may take before the user is told it failed.
    void setPdfTimeout(int ms);
    // Whether any printer is installed, replaceable by tests.
    void setPrinterCheck(std::function<bool()> check) { m_hasPrinter = std::move(check); }

public slots:
    void runReport();
    void printReport();
    void saveAsPdf();

signals:
    // The page finished loading (ok false: it failed; an alert has told the user).
    void pageShown(bool ok);
    void pdfFinished(const QString& path, bool ok);
    void printFinished(bool ok);

private:
    void showPage(const ReportViewController::Page& page);
    void fillReportList();
    void updateButtons();

    vantrel::DataManagerSource m_source;
    std::unique_ptr<ReportViewController> m_controller;
    QWebEngineProfile* m_profile = nullptr;
    ReportPage* m_page = nullptr;
    QWebEngineView* m_web = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_description = nullptr;
    QWidget* m_filterSlot = nullptr;
    QVBoxLayout* m_filterSlotLayout = nullptr;
    QPushButton* m_runButton = nullptr;
    QPushButton* m_printButton = nullptr;
    QPushButton* m_pdfButton = nullptr;
    std::unique_ptr<QPrinter> m_printer; // lives until the engine has finished printing
    bool m_expectingPage = false;
    QString m_pdfPending; // the PDF being written, until the engine says it is done
    QTimer* m_pdfWatch = nullptr;
    PrintDialogRunner m_runPrintDialog;
    std::function<bool()> m_hasPrinter;
};

} // namespace vantrel
