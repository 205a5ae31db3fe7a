#include "ContentViews.h"

#include "app/VantrelAppDelegate.h"
#include "records/RecordsView.h"
#include "shell/MainWindow.h"

namespace vantrel {

void installContentViews(MainWindow& window, VantrelAppDelegate& delegate)
{
    window.setContentView(ShellView::Records, new RecordsView(delegate.dataManagerSource()));
}

} // namespace vantrel
