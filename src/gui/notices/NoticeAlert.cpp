/*
 * Shows the client's notices as message boxes over the main window and reports which button was
 * pressed. install hands the client three hooks bound to this object, so they must be cleared
 * before it is destroyed. The window is held through a QPointer, so hasMainWindow turns false once
 * the window is destroyed or hidden. show builds one box per call and blocks until it is answered.
 */
#include "NoticeAlert.h"

#include "notices/RemoteNotices.h"

#include <QMessageBox>
#include <QPushButton>

namespace vantrel {

NoticeAlert::NoticeAlert(QWidget* mainWindow)
    : m_window(mainWindow) {}

void NoticeAlert::install(RemoteNotices& notices) {
    notices.delegate = this;
    // Both lambdas capture this, which is why the hooks must not outlive the object.
    notices.showAlert = [this](const Alert& alert) { return show(alert); };
    notices.hasMainWindow = [this] { return hasMainWindow(); };
}

bool NoticeAlert::hasMainWindow() const {
    return m_window && m_window->isVisible();
}

std::optional<AlertButton> NoticeAlert::show(const Alert& alert) {
    QMessageBox box(m_window);
    box.setWindowModality(Qt::WindowModal);
    box.setWindowTitle("Vantrel");
    box.setIcon(QMessageBox::Information);
    box.setText(QString::fromStdString(alert.message));
    // The notice's message is the maker's text: shown as it stands, never as markup.
    box.setTextFormat(Qt::PlainText);
    // The text is escaped first and only then are newlines turned into breaks, so line breaks show
    // while any markup in the text appears literally.
    box.setInformativeText(
        "<p>" + QString::fromStdString(alert.informativeText).toHtmlEscaped().replace("\n", "<br>") + "</p>");
    QPushButton* defaultButton =
        box.addButton(QString::fromStdString(alert.defaultButton), QMessageBox::AcceptRole);
    QPushButton* alternate =
        alert.alternateButton.empty()
            ? nullptr
            : box.addButton(QString::fromStdString(alert.alternateButton), QMessageBox::RejectRole);
    QPushButton* other = alert.otherButton.empty() ? nullptr
                                                   : box.addButton(QString::fromStdString(alert.otherButton),
                                                                   QMessageBox::ActionRole);
    box.setDefaultButton(defaultButton);
    // Escape (or closing the box) is "Remind Me Later" when offered: the notice comes back later.
    box.setEscapeButton(other ? other : alternate ? alternate : defaultButton);
    if (m_hook) m_hook(box);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == defaultButton) return AlertButton::Default;
    if (alternate && clicked == alternate) return AlertButton::Alternate;
    if (other && clicked == other) return AlertButton::Other;
    // A button that is none of the three gives no answer.
    return std::nullopt;
}

} // namespace vantrel
