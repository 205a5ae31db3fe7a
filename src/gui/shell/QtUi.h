#pragma once

#include "platform/Ui.h"

#include <QPointer>
#include <QWidget>

namespace vantrel {

// The application's Ui: alerts as AlertDialog, Qt's file dialogs, the desktop's file browser, the main
// window's title. Main thread only.
class QtUi final : public Ui {
public:
    void setMainWindow(QWidget* window) { m_window = window; }

    AlertResult runAlert(const Alert& alert) override;
    std::vector<std::string> runOpenPanel(const FilePanel& panel) override;
    std::optional<std::string> runSavePanel(const FilePanel& panel) override;
    void revealFolder(const std::string& path) override;
    void setWindowTitle(const std::string& title) override;
    // Ends the event loop, or keeps the loop from starting when it is not running yet.
    void terminate() override;
    bool terminated() const { return m_terminated; }

    // The name filters of a panel: its extensions; open panels for other than data and backup files
    // also allow any file.
    static QStringList nameFilters(const FilePanel& panel, bool forOpening);
    // A saved name gets the panel's first extension unless it has one of the allowed ones.
    static std::string withAllowedExtension(const std::string& path, const FilePanel& panel);

private:
    QPointer<QWidget> m_window;
    bool m_terminated = false;
};

} // namespace vantrel
