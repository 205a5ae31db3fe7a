#pragma once

#include <string>

namespace vantrel {

// The views the main window's content area can show.
enum class ShellView { Welcome, Records, Foods, Reports, Sync };

// What the application delegate needs of the main window, so that its flows run without a toolkit.
// The window title goes through Ui::setWindowTitle.
class ShellWindow {
public:
    virtual ~ShellWindow() = default;
    // Shows one view in the content area, hiding the others.
    virtual void showView(ShellView view) = 0;
    // Marks the toolbar item with this identifier ("records", "foods", "reports", "sync") as selected.
    virtual void selectToolbarItem(const std::string& identifier) = 0;
    // Brings the window to the front and makes it the active one.
    virtual void bringToFront() = 0;
    // A long operation runs (restore, purge, conversion): a busy cursor while true.
    virtual void setBusy(bool busy) = 0;
};

} // namespace vantrel
