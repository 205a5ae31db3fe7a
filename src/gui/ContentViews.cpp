/*
 * Installs the main window's four content views, each built over the delegate's data manager
 * source. It also rewires the CSV import action so that the import runs inside the window.
 */
#include "ContentViews.h"

#include "app/VantrelAppDelegate.h"
#include "foods/FoodsView.h"
#include "records/RecordsView.h"
#include "reports/ReportsView.h"
#include "shell/MainWindow.h"
#include "sync/SyncView.h"
#include "transfer/ImportDialog.h"

#include <QAction>

namespace vantrel {

void installContentViews(MainWindow& window, VantrelAppDelegate& delegate)
{
    window.setContentView(ShellView::Records, new RecordsView(delegate.dataManagerSource()));
    window.setContentView(ShellView::Foods, new FoodsView(delegate.dataManagerSource()));
    window.setContentView(ShellView::Reports, new ReportsView(delegate.dataManagerSource()));
    window.setContentView(ShellView::Sync, new SyncView(delegate.dataManagerSource()));

    // In the window the import shows its progress and can be cancelled.
    if (QAction* import = window.action("actionImportCSV")) {
        // Cutting every existing connection of triggered first stops an earlier handler from also
        // running, so one click starts one import.
        QObject::disconnect(import, &QAction::triggered, nullptr, nullptr);
        // The lambda captures window and delegate by reference. The connection uses window as its
        // context, so it goes away with the window, but the delegate must outlive it.
        QObject::connect(import, &QAction::triggered, &window,
                         [&window, &delegate] { importCsvInWindow(delegate.dataManagerSource(), &window); });
    }
}

} // namespace vantrel
