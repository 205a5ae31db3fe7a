#pragma once

namespace vantrel {

class MainWindow;
class VantrelAppDelegate;

// Puts the real views (records, foods, reports, sync) into the main window's content area, over the
// delegate's open data file. The application and the whole-window tests share it.
void installContentViews(MainWindow& window, VantrelAppDelegate& delegate);

} // namespace vantrel
