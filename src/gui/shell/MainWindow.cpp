/*
 * Main shell window: a stacked widget holds one page per ShellView. It starts with the welcome
 * view and placeholder labels that setContentView later swaps for real views. Toolbar and menu
 * actions forward to the VantrelAppDelegate, and the toolbar's exclusive checkable actions also
 * make up the View menu. updateActions enables commands that need an open document, based on
 * whether the delegate has a data manager. It runs at construction, when File or Tools is about to
 * show, and on each showView. Geometry is restored from Settings at construction and saved on
 * close.
 */
#include "MainWindow.h"

#include "PreferencesWindow.h"
#include "WelcomeView.h"
#include "app/VantrelAppDelegate.h"
#include "platform/Settings.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QStackedWidget>
#include <QToolBar>

namespace vantrel {

namespace {

// One toolbar entry: the identifier serves as object name and as key into m_toolbarActions. The
// captureless lambdas in the table convert to the plain function pointer.
struct ToolbarItem {
    const char* identifier;
    const char* title;
    ShellView view;
    void (*command)(VantrelAppDelegate&);
    const char* shortcut;
};

// The order here sets both the toolbar order and the View menu order.
const ToolbarItem kToolbarItems[] = {
    {"records", "Records", ShellView::Records, [](VantrelAppDelegate& d) { d.showRecords(); }, "Ctrl+1"},
    {"foods", "Foods", ShellView::Foods, [](VantrelAppDelegate& d) { d.showFoods(); }, "Ctrl+2"},
    {"reports", "Reports", ShellView::Reports, [](VantrelAppDelegate& d) { d.showReports(); }, "Ctrl+3"},
    {"sync", "Sync", ShellView::Sync, [](VantrelAppDelegate& d) { d.showDataTransfer(); }, "Ctrl+4"},
};

// Stands in for a view until the real one is set.
QWidget* placeholder(const QString& name) {
    auto* label = new QLabel(name);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName("placeholder");
    return label;
}

} // namespace

MainWindow::MainWindow(VantrelAppDelegate& delegate, QWidget* parent)
    : QMainWindow(parent)
    , m_delegate(delegate)
    , m_stack(new QStackedWidget(this)) {
    setObjectName("mainWindow");
    setWindowTitle("Vantrel");
    setCentralWidget(m_stack);
    // m_pages is a std::map keyed by ShellView, so the loop below adds pages to the stack in enum
    // order, not in the order assigned here.
    m_pages[ShellView::Welcome] = new WelcomeView(delegate);
    m_pages[ShellView::Records] = placeholder(tr("Records"));
    m_pages[ShellView::Foods] = placeholder(tr("Foods"));
    m_pages[ShellView::Reports] = placeholder(tr("Reports"));
    m_pages[ShellView::Sync] = placeholder(tr("Sync"));
    for (auto& [view, page] : m_pages)
        m_stack->addWidget(page);
    m_stack->setCurrentWidget(m_pages[ShellView::Welcome]);
    buildToolbar();
    buildMenus();
    updateActions();
    setAcceptDrops(true);

    // Geometry is kept base64-encoded; if it is absent or Qt rejects it, the window falls back to
    // 1000 by 700.
    const std::string geometry = Settings::instance().getString(kGeometryKey);
    if (geometry.empty() || !restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(geometry))))
        resize(1000, 700);
}

MainWindow::~MainWindow() = default;

// The new view goes in at the old one's index, and it becomes current before the old one is
// removed. Otherwise removing the current page would let the stack show a different page. The old
// widget is freed through deleteLater, from the event loop, not inside this call.
void MainWindow::setContentView(ShellView which, QWidget* view) {
    QWidget* old = m_pages[which];
    const bool current = m_stack->currentWidget() == old;
    m_stack->insertWidget(m_stack->indexOf(old), view);
    m_pages[which] = view;
    if (current) m_stack->setCurrentWidget(view);
    m_stack->removeWidget(old);
    old->deleteLater();
}

QWidget* MainWindow::contentView(ShellView which) const {
    // at() throws for a view never put into m_pages.
    return m_pages.at(which);
}

QWidget* MainWindow::currentContentView() const {
    return m_stack->currentWidget();
}

void MainWindow::buildToolbar() {
    auto* toolbar = addToolBar(tr("Views"));
    toolbar->setObjectName("toolbar");
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Exclusive group: checking one item unchecks the rest, which selectToolbarItem relies on.
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (const auto& item : kToolbarItems) {
        auto* a = toolbar->addAction(tr(item.title));
        a->setObjectName(item.identifier);
        a->setCheckable(true);
        a->setShortcut(QKeySequence(item.shortcut));
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, command = item.command] { command(m_delegate); });
        m_toolbarActions[item.identifier] = a;
    }
}

// An empty shortcut, the default argument, leaves the action without one.
QAction* MainWindow::addCommand(QMenu* menu, const QString& name, const QString& text,
                                std::function<void(VantrelAppDelegate&)> command,
                                const QKeySequence& shortcut) {
    auto* a = menu->addAction(text);
    a->setObjectName(name);
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    connect(a, &QAction::triggered, this, [this, command = std::move(command)] { command(m_delegate); });
    return a;
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    addCommand(
        file, "actionNew", tr("&New…"), [](VantrelAppDelegate& d) { d.newDocument(); },
        QKeySequence(QStringLiteral("Ctrl+N")));
    addCommand(
        file, "actionOpen", tr("&Open…"), [](VantrelAppDelegate& d) { d.openDocument(); },
        QKeySequence(QStringLiteral("Ctrl+O")));
    // Rebuilt on each aboutToShow so it follows the delegate's current list; the first build here
    // gives the menu content before it is ever opened.
    m_recentMenu = file->addMenu(tr("Open &Recent"));
    m_recentMenu->setObjectName("menuOpenRecent");
    connect(m_recentMenu, &QMenu::aboutToShow, this, &MainWindow::rebuildRecentMenu);
    rebuildRecentMenu();
    addCommand(
        file, "actionClose", tr("&Close"), [](VantrelAppDelegate& d) { d.performClose(); },
        QKeySequence(QStringLiteral("Ctrl+W")));
    file->addSeparator();
    addCommand(file, "actionSaveBackup", tr("Save &Backup…"), [](VantrelAppDelegate& d) { d.saveBackup(); });
    addCommand(file, "actionRestoreBackup", tr("Re&store Backup…"),
               [](VantrelAppDelegate& d) { d.restoreBackup(); });
    addCommand(file, "actionRevealAutoBackups", tr("Show &Automatic Backups"),
               [](VantrelAppDelegate& d) { d.revealAutoBackups(); });
    file->addSeparator();
    addCommand(file, "actionImportCSV", tr("&Import CSV…"), [](VantrelAppDelegate& d) { d.importCSV(); });
    file->addSeparator();
    auto* prefs = file->addAction(tr("&Preferences…"));
    prefs->setObjectName("actionPreferences");
    prefs->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    // Menu roles let Qt move Preferences and Quit into the platform's application menu where one
    // exists.
    prefs->setMenuRole(QAction::PreferencesRole);
    connect(prefs, &QAction::triggered, this, &MainWindow::showPreferences);
    file->addSeparator();
    auto* quit = file->addAction(tr("&Quit"));
    quit->setObjectName("actionQuit");
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    quit->setMenuRole(QAction::QuitRole);
    // Quit closes the window, so it passes through closeEvent and its geometry save.
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    // The same QAction objects as the toolbar, so their checked state and shortcuts are shared and
    // not duplicated.
    for (const auto& item : kToolbarItems)
        view->addAction(m_toolbarActions.at(item.identifier));

    QMenu* tools = menuBar()->addMenu(tr("&Tools"));
    addCommand(tools, "actionPurgeOldRecords", tr("&Purge Old Records…"),
               [](VantrelAppDelegate& d) { d.purgeOldRecords(); });
    addCommand(tools, "actionRemoveDuplicateFoods", tr("Remove &Duplicate Foods"),
               [](VantrelAppDelegate& d) { d.removeDuplicateFoods(); });
    connect(file, &QMenu::aboutToShow, this, &MainWindow::updateActions);
    connect(tools, &QMenu::aboutToShow, this, &MainWindow::updateActions);
}

// Each action captures its path by value, since the list is a local copy. An empty list shows a
// disabled "No Recent Files" entry and disables Clear Menu.
void MainWindow::rebuildRecentMenu() {
    m_recentMenu->clear();
    const auto recent = m_delegate.recentFiles();
    for (const auto& path : recent) {
        const QString p = QString::fromStdString(path);
        auto* a = m_recentMenu->addAction(QFileInfo(p).fileName());
        a->setToolTip(p);
        a->setData(p);
        connect(a, &QAction::triggered, this, [this, path] { m_delegate.openFile(path); });
    }
    if (recent.empty()) m_recentMenu->addAction(tr("No Recent Files"))->setEnabled(false);
    m_recentMenu->addSeparator();
    auto* clear = m_recentMenu->addAction(tr("Clear Menu"));
    clear->setEnabled(!recent.empty());
    connect(clear, &QAction::triggered, this, [this] { m_delegate.clearRecentFiles(); });
}

// Actions are found by object name; a name with no matching action is skipped.
void MainWindow::updateActions() {
    const bool open = m_delegate.dataManager() != nullptr;
    for (const char* name : {"actionClose", "actionPurgeOldRecords", "actionRemoveDuplicateFoods"})
        if (auto* a = action(name)) a->setEnabled(open);
}

QAction* MainWindow::toolbarAction(const std::string& identifier) const {
    auto it = m_toolbarActions.find(identifier);
    return it == m_toolbarActions.end() ? nullptr : it->second;
}

QAction* MainWindow::action(const QString& objectName) const {
    return findChild<QAction*>(objectName);
}

void MainWindow::showView(ShellView view) {
    m_stack->setCurrentWidget(m_pages[view]);
    // Only the Reports page is given keyboard focus when shown.
    if (view == ShellView::Reports) m_pages[view]->setFocus();
    updateActions();
}

void MainWindow::selectToolbarItem(const std::string& identifier) {
    if (auto* a = toolbarAction(identifier)) a->setChecked(true);
}

void MainWindow::bringToFront() {
    if (!isVisible()) show();
    raise();
    activateWindow();
}

// Counts nested busy calls: true, true, then false keeps the wait cursor, and the second false
// restores it. A false at depth zero is ignored, so an unbalanced false cannot pop a cursor it
// never pushed.
void MainWindow::setBusy(bool busy) {
    if (busy) {
        if (m_busyDepth++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (m_busyDepth > 0) {
        if (--m_busyDepth == 0) QApplication::restoreOverrideCursor();
    }
}

void MainWindow::showPreferences() {
    // Built once and reused; reload makes its fields show the current settings each time it is
    // opened.
    if (!m_preferences) m_preferences = new PreferencesWindow(m_delegate, this);
    m_preferences->reload();
    m_preferences->show();
    m_preferences->raise();
    m_preferences->activateWindow();
}

bool MainWindow::acceptsDroppedFile(const QString& path) {
    // Case-sensitive suffix test: "data.vtd" is accepted, "data.VTD" is not.
    return path.endsWith(QStringLiteral(".vtd")) || path.endsWith(QStringLiteral(".vtb"));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const auto urls = event->mimeData()->urls();
    // Only a single local file with an accepted suffix is accepted; Qt delivers a drop only after
    // the drag enter was accepted.
    if (urls.size() == 1 && urls.front().isLocalFile() && acceptsDroppedFile(urls.front().toLocalFile()))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const auto urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    const std::string path = urls.front().toLocalFile().toStdString();
    // The drop's own event ends before any alert of the open is shown.
    QMetaObject::invokeMethod(
        this, [this, path] { m_delegate.openFile(path); }, Qt::QueuedConnection);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    Settings& prefs = Settings::instance();
    // Geometry is written and synced before the close goes ahead, and an open preferences window
    // is closed with it.
    prefs.setString(kGeometryKey, saveGeometry().toBase64().toStdString());
    prefs.sync();
    if (m_preferences) m_preferences->close();
    QMainWindow::closeEvent(event);
}

} // namespace vantrel
