#pragma once

#include "app/ShellWindow.h"

#include <QMainWindow>
#include <functional>
#include <map>

class QAction;
class QMenu;
class QStackedWidget;

namespace vantrel {

class VantrelAppDelegate;
class PreferencesWindow;

// The one main window: toolbar ("records", "foods", "reports", "sync"), the content area that shows one
// view at a time, and the menus. What the commands do is the delegate's.
class MainWindow final : public QMainWindow, public ShellWindow {
    Q_OBJECT
public:
    static constexpr const char* kGeometryKey = "mainWindowGeometry";

    explicit MainWindow(VantrelAppDelegate& delegate, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Puts a view in the content area in place of its placeholder (or of the view set before).
    void setContentView(ShellView which, QWidget* view);
    QWidget* contentView(ShellView which) const;
    QWidget* currentContentView() const;

    // ShellWindow
    void showView(ShellView view) override;
    void selectToolbarItem(const std::string& identifier) override;
    void bringToFront() override;
    void setBusy(bool busy) override;

    // The toolbar item with the identifier, and the menu actions by object name (tests, the lead).
    QAction* toolbarAction(const std::string& identifier) const;
    QAction* action(const QString& objectName) const;
    PreferencesWindow* preferencesWindow() const { return m_preferences; }
    void showPreferences();

    // Data and backup files dropped on the window open as if handed over by the desktop.
    static bool acceptsDroppedFile(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    void rebuildRecentMenu();
    void updateActions();
    QAction* addCommand(QMenu* menu, const QString& name, const QString& text,
                        std::function<void(VantrelAppDelegate&)> command, const QKeySequence& shortcut = {});

    VantrelAppDelegate& m_delegate;
    QStackedWidget* m_stack;
    std::map<ShellView, QWidget*> m_pages;
    std::map<std::string, QAction*> m_toolbarActions;
    QMenu* m_recentMenu = nullptr;
    PreferencesWindow* m_preferences = nullptr;
    int m_busyDepth = 0;
};

} // namespace vantrel
