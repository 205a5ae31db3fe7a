#pragma once

#include "notices/RemoteNoticesDelegate.h"
#include "platform/Ui.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QMessageBox;

namespace vantrel {

class RemoteNotices;

// The maker's notice shown as a window-modal message box on the main window: the action button (or
// "OK"), "Ignore" and "Remind Me Later" as the client asks. The application installs one as the
// client's delegate and alert.
class NoticeAlert final : public RemoteNoticesDelegate {
public:
    explicit NoticeAlert(QWidget* mainWindow);

    // Makes this the client's delegate, its alert and its main-window test.
    void install(RemoteNotices& notices);
    // Shows the alert and gives the button chosen; none when the window went away unanswered.
    std::optional<AlertButton> show(const Alert& alert);
    bool hasMainWindow() const;

    // Called with the box just before it runs (tests answer it).
    void setShowHook(std::function<void(QMessageBox&)> hook) { m_hook = std::move(hook); }

private:
    QPointer<QWidget> m_window;
    std::function<void(QMessageBox&)> m_hook;
};

} // namespace vantrel
