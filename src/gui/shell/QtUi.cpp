/*
 * Implements the application's Ui with Qt: alerts run as modal AlertDialogs, file panels as
 * QFileDialogs that open in the documents folder, and folders open in the desktop's file browser.
 * The static helpers nameFilters and withAllowedExtension turn a FilePanel's allowed extensions
 * into dialog filters and into the extension of a saved path, and the open and save panels use
 * both of them. The window given by setMainWindow parents the dialogs and receives the title. It
 * is held through a QPointer, so once that window is destroyed the pointer reads as null and these
 * calls run without a parent, or do nothing.
 */
#include "QtUi.h"

#include "AlertDialog.h"
#include "platform/FileServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>
#include <algorithm>
#include <filesystem>

namespace vantrel {

// Parents the dialog to the top-level window of the main window, or to whatever window is active
// when none is set.
AlertResult QtUi::runAlert(const Alert& alert) {
    AlertDialog dialog(alert, m_window ? m_window->window() : QApplication::activeWindow());
    // A busy cursor of the running command must not hide that the user is asked something.
    const bool busy = QApplication::overrideCursor() != nullptr;
    // An arrow cursor is pushed on Qt's override stack only when a cursor is already in force, and
    // exactly that one is popped afterwards, so the command's busy cursor comes back unchanged.
    if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
    dialog.exec();
    if (busy) QApplication::restoreOverrideCursor();
    return dialog.alertResult();
}

QStringList QtUi::nameFilters(const FilePanel& panel, bool forOpening) {
    QStringList patterns;
    for (const auto& ext : panel.allowedExtensions)
        patterns << QStringLiteral("*.") + QString::fromStdString(ext);
    QStringList filters;
    if (!patterns.isEmpty()) {
        // The extensions count as data files only when every one is vtd or vtb. For example,
        // {"vtd","vtb"} gives "Vantrel files (*.vtd *.vtb)", and exactly {"vtb"} gives "Vantrel
        // backups (*.vtb)".
        const bool dataFiles = std::all_of(panel.allowedExtensions.begin(), panel.allowedExtensions.end(),
                                           [](const std::string& e) { return e == "vtd" || e == "vtb"; });
        const QString what = !dataFiles ? QStringLiteral("Text files")
                             : panel.allowedExtensions == std::vector<std::string>{"vtb"}
                                 ? QStringLiteral("Vantrel backups")
                                 : QStringLiteral("Vantrel files");
        filters << what + " (" + patterns.join(' ') + ")";
        // The catch-all filter is never added for data or backup files, and never added on save
        // panels.
        if (forOpening && !dataFiles) filters << QStringLiteral("All files (*)");
    } else {
        filters << QStringLiteral("All files (*)");
    }
    return filters;
}

std::string QtUi::withAllowedExtension(const std::string& path, const FilePanel& panel) {
    if (panel.allowedExtensions.empty()) return path;
    // extension() includes the dot and is compared with "." plus each allowed extension. For
    // example, "a.txt" with {"csv"} becomes "a.txt.csv", while "a.csv" is returned as it is.
    const std::string ext = std::filesystem::path(path).extension().string();
    for (const auto& allowed : panel.allowedExtensions)
        if (ext == "." + allowed) return path;
    return path + "." + panel.allowedExtensions.front();
}

std::vector<std::string> QtUi::runOpenPanel(const FilePanel& panel) {
    // An empty title falls back to "Open".
    QFileDialog dialog(m_window, QString::fromStdString(panel.title.empty() ? "Open" : panel.title),
                       QString::fromStdString(FileServices::instance().documentsDir().string()));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(panel.allowsMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFilters(panel, true));
    if (!panel.prompt.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(panel.prompt));
    // Cancelling yields an empty list, the same result as choosing nothing.
    if (dialog.exec() != QDialog::Accepted) return {};
    std::vector<std::string> out;
    for (const auto& f : dialog.selectedFiles())
        out.push_back(f.toStdString());
    return out;
}

std::optional<std::string> QtUi::runSavePanel(const FilePanel& panel) {
    QFileDialog dialog(m_window, QString::fromStdString(panel.title),
                       QString::fromStdString(FileServices::instance().documentsDir().string()));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog); // the prompt and message show only here
    dialog.setNameFilters(nameFilters(panel, false));
    // The default suffix lets the dialog add the first extension to a typed name that has none;
    // withAllowedExtension applies the same rule again to the returned path.
    if (!panel.allowedExtensions.empty())
        dialog.setDefaultSuffix(QString::fromStdString(panel.allowedExtensions.front()));
    if (!panel.prompt.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(panel.prompt));
    if (!panel.message.empty())
        dialog.setLabelText(QFileDialog::FileName, QString::fromStdString(panel.message));
    if (!panel.initialName.empty()) {
        std::string name = panel.initialName;
        // The initial name is given without an extension, so "Logbook" with {"vtd"} is offered as
        // "Logbook.vtd".
        if (!panel.allowedExtensions.empty()) name += "." + panel.allowedExtensions.front();
        dialog.selectFile(QString::fromStdString(name));
    }
    // Only the first selected file counts; cancelling or an empty selection gives nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return withAllowedExtension(dialog.selectedFiles().front().toStdString(), panel);
}

void QtUi::revealFolder(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void QtUi::setWindowTitle(const std::string& title) {
    if (m_window) m_window->setWindowTitle(QString::fromStdString(title));
}

void QtUi::terminate() {
    // Qt's exit does nothing when no event loop is running, so this flag is what lets a caller
    // check terminated() and not start the loop.
    m_terminated = true;
    QCoreApplication::exit(0);
}

} // namespace vantrel
