/*
 * The reports screen: a list of reports, the record filter, and a web view that shows, prints or
 * saves the chosen report. ReportViewController holds the reports and the selection, and it calls
 * back into showPage with each page it produces. The view loads that page in its ReportPage and
 * tracks three asynchronous jobs, a page load, a print and a PDF write, through m_expectingPage,
 * m_printer and m_pdfPending. updateButtons recomputes every button from the controller and those
 * three fields after each step, so Print and Save as PDF stay disabled while any job is open.
 */
#include "ReportsView.h"

#include "ReportPage.h"
#include "gui/filter/FilterView.h"
#include "platform/Ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineView>

namespace vantrel {

namespace {

constexpr int kPdfTimeoutMs = 120'000;

void tell(const std::string& title, const std::string& text) {
    Alert alert;
    alert.message = title;
    alert.informativeText = text;
    Ui::instance().runAlert(alert);
}

} // namespace

QPageLayout reportPageLayout(const ReportViewController::PrintSettings& settings) {
    // The US customary measurement system gives Letter; every other system gives A4.
    const QPageSize paper(QLocale::system().measurementSystem() == QLocale::ImperialUSSystem
                              ? QPageSize::Letter
                              : QPageSize::A4);
    const double m = settings.marginPoints;
    // orientation 1 means landscape and any other value portrait. The single margin goes on all
    // four sides in points, so 36 is half an inch on each side.
    return QPageLayout(paper, settings.orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(m, m, m, m), QPageLayout::Point);
}

ReportsView::ReportsView(vantrel::DataManagerSource source, QWidget* parent)
    : QWidget(parent)
    , m_source(source)
    , m_controller(std::make_unique<ReportViewController>(std::move(source))) {
    // Widgets made without a parent are adopted by the layouts and the splitter they are added to.
    m_list = new QListWidget;
    m_list->setObjectName("reportList");
    m_description = new QLabel;
    m_description->setWordWrap(true);
    m_runButton = new QPushButton("Create Report");
    m_runButton->setObjectName("runReport");
    m_runButton->setDefault(true);
    m_printButton = new QPushButton("Print...");
    m_printButton->setObjectName("printReport");
    m_pdfButton = new QPushButton("Save as PDF...");
    m_pdfButton->setObjectName("savePdf");

    // The record filter's widget goes here (setFilterWidget).
    m_filterSlot = new QWidget;
    m_filterSlot->setObjectName("filterSlot");
    m_filterSlotLayout = new QVBoxLayout(m_filterSlot);
    m_filterSlotLayout->setContentsMargins(0, 0, 0, 0);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_runButton);
    buttons->addWidget(m_printButton);
    buttons->addWidget(m_pdfButton);

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(m_list, 2);
    leftLayout->addWidget(m_description);
    leftLayout->addLayout(buttons);
    leftLayout->addWidget(m_filterSlot, 3);

    m_profile = ReportPage::makeProfile(this);
    m_page = new ReportPage(m_profile, this);
    m_web = new QWebEngineView;
    m_web->setPage(m_page);
    m_web->setContextMenuPolicy(Qt::NoContextMenu);

    auto* splitter = new QSplitter;
    splitter->addWidget(left);
    splitter->addWidget(m_web);
    splitter->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    // Held as functions that printReport calls. These defaults show Qt's print dialog and look for
    // any installed printer.
    m_runPrintDialog = [](QPrinter& printer, QWidget* parentWidget) {
        QPrintDialog dialog(&printer, parentWidget);
        dialog.setWindowTitle("Print Report");
        return dialog.exec() == QDialog::Accepted;
    };
    m_hasPrinter = [] { return !QPrinterInfo::availablePrinterNames().isEmpty(); };

    m_controller->setPageHandler([this](const ReportViewController::Page& page) { showPage(page); });
    m_controller->setReloadHandler([this] { updateButtons(); });
    connect(m_runButton, &QPushButton::clicked, this, &ReportsView::runReport);
    connect(m_printButton, &QPushButton::clicked, this, &ReportsView::printReport);
    connect(m_pdfButton, &QPushButton::clicked, this, &ReportsView::saveAsPdf);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        m_controller->setSelectedRow(row);
        updateButtons();
    });
    connect(m_list, &QListWidget::itemActivated, this, [this] { runReport(); });
    // Only loads begun by showPage with non-empty HTML count. The history is cleared after each
    // report page, and a failed load is passed on to the controller.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!m_expectingPage) return;
        m_expectingPage = false;
        m_page->history()->clear();
        if (!ok) m_controller->pageFailedToLoad("The page did not load.");
        updateButtons();
        emit pageShown(ok);
    });
    // m_pdfPending is cleared and the buttons are updated before the controller hears the result.
    connect(m_page, &QWebEnginePage::pdfPrintingFinished, this, [this](const QString& path, bool ok) {
        if (m_pdfPending.isEmpty()) return; // already given up on and told
        m_pdfWatch->stop();
        m_pdfPending.clear();
        updateButtons();
        m_controller->pdfWritten(path.toStdString(), ok);
        emit pdfFinished(path, ok);
    });
    // The engine may never answer (a page it cannot lay out for print): the user must not wait forever.
    m_pdfWatch = new QTimer(this);
    m_pdfWatch->setSingleShot(true);
    m_pdfWatch->setInterval(kPdfTimeoutMs);
    // A timeout reports failure and clears m_pdfPending, so a late pdfPrintingFinished for the
    // same job is ignored.
    connect(m_pdfWatch, &QTimer::timeout, this, [this] {
        const QString path = m_pdfPending;
        m_pdfPending.clear();
        updateButtons();
        m_controller->pdfWritten(path.toStdString(), false);
        emit pdfFinished(path, false);
    });
    connect(m_web, &QWebEngineView::printFinished, this, [this](bool ok) {
        // Dropping the printer ends the busy state, which lets another print start.
        m_printer.reset();
        updateButtons();
        if (!ok) tell("Print Report", "The report could not be printed.");
        emit printFinished(ok);
    });

    // The record filter's widget keeps its own controller: the reports take their condition from it.
    auto* filter = new FilterView(m_source);
    // The report controller is given the filter view's own controller, and only then does the view
    // go into the slot.
    m_controller->useFilter(&filter->controller());
    setFilterWidget(filter);
    // The filter is wired in before viewDidLoad, and the list is filled after it from the
    // controller's reports and selection.
    m_controller->viewDidLoad();
    fillReportList();
}

ReportsView::~ReportsView() {
    // Pages first: a profile must outlive the pages made on it.
    delete m_web;
    m_web = nullptr;
    // The profile is a child of this widget and is deleted after this body together with the other
    // children, so the page must be deleted here first.
    delete m_page;
    m_page = nullptr;
}

void ReportsView::setPdfTimeout(int ms) {
    // Sets the interval the watch uses for PDF jobs.
    m_pdfWatch->setInterval(ms);
}

void ReportsView::setFilterWidget(QWidget* filterWidget) {
    // Every earlier widget in the slot is deleted, so the slot holds only the new one.
    while (QLayoutItem* item = m_filterSlotLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_filterSlotLayout->addWidget(filterWidget);
}

void ReportsView::fillReportList() {
    m_list->clear();
    for (const auto& report : m_controller->reports()) {
        auto* item = new QListWidgetItem(QString::fromStdString(report->reportName()));
        item->setToolTip(QString::fromStdString(report->reportDescription()));
        m_list->addItem(item);
    }
    // Restores the controller's selection; the row-change signal may also pass that row back to
    // the controller.
    m_list->setCurrentRow(m_controller->selectedRow());
    updateButtons();
}

void ReportsView::updateButtons() {
    const VTReport* selected = m_controller->selectedReport();
    m_description->setText(selected ? QString::fromStdString(selected->reportDescription()) : QString());
    m_runButton->setEnabled(selected != nullptr);
    m_runButton->setText(selected && selected->saveOnly() ? "Export..." : "Create Report");
    const VTReport* current = m_controller->currentReport();
    // Busy while a page is loading, a print job is out or a PDF is being written.
    const bool busy = m_expectingPage || m_printer != nullptr || !m_pdfPending.isEmpty();
    m_printButton->setEnabled(current && current->allowsPrint() && !busy);
    m_pdfButton->setEnabled(current && current->allowsPDF() && !busy);
}

void ReportsView::showPage(const ReportViewController::Page& page) {
    // Empty HTML clears the view without waiting for its load, and the loadFinished handler
    // ignores that load.
    m_expectingPage = !page.html.empty();
    m_page->showReport(QString::fromStdString(page.html), reportBaseUrl(page.baseURL));
    updateButtons();
}

void ReportsView::runReport() {
    // Any page the report produces arrives through the page handler set in the constructor.
    m_controller->doReport();
    updateButtons();
}

void ReportsView::printReport() {
    const auto settings = m_controller->printReport();
    // Nothing happens when the controller gives no settings, or while an earlier job still holds
    // the printer.
    if (!settings) return;
    if (m_printer) return; // the last print job is still being laid out
    if (!m_hasPrinter()) {
        tell("Print Report",
             "No printer is set up on this computer. Set up a printer, or use \"Save as PDF\" to keep the "
             "report as a file.");
        return;
    }
    // The printer is kept in m_printer until printFinished, because printing continues after
    // print() returns.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(reportPageLayout(*settings));
    printer->setDocName(QString::fromStdString(settings->title));
    if (!m_runPrintDialog(*printer, this)) return;
    m_printer = std::move(printer);
    updateButtons();
    m_web->print(m_printer.get());
}

void ReportsView::saveAsPdf() {
    const auto request = m_controller->savePdf();
    // m_pdfPending doubles as the busy flag, so a second request made while one is pending is
    // dropped.
    if (!request || !m_pdfPending.isEmpty()) return;
    m_pdfPending = QString::fromStdString(request->path);
    // The watch starts before printToPdf, so an engine that never answers still ends the job after
    // the interval, 120 seconds unless setPdfTimeout changed it.
    m_pdfWatch->start();
    updateButtons();
    m_page->printToPdf(QString::fromStdString(request->path), reportPageLayout(request->settings));
}

} // namespace vantrel
