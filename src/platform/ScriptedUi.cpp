/*
 * Answers each alert and panel from its own queue, first in first out, and records every request
 * before answering it.
 */
#include "ScriptedUi.h"

namespace vantrel {

AlertResult ScriptedUi::runAlert(const Alert& alert) {
    m_alerts.push_back(alert);
    // With no answer queued, the default button is returned along with the alert's own accessory
    // text and date, as if the user accepted what was shown.
    if (m_answers.empty()) return AlertResult{AlertButton::Default, alert.accessoryText, alert.date};
    auto a = std::move(m_answers.front());
    m_answers.pop_front();
    return a;
}

std::vector<std::string> ScriptedUi::runOpenPanel(const FilePanel& panel) {
    m_panels.push_back(panel);
    // An empty list reads as a cancelled open panel. An empty save queue likewise gives nullopt, a
    // cancelled save.
    if (m_openPanels.empty()) return {};
    auto p = std::move(m_openPanels.front());
    m_openPanels.pop_front();
    return p;
}

std::optional<std::string> ScriptedUi::runSavePanel(const FilePanel& panel) {
    m_panels.push_back(panel);
    if (m_savePanels.empty()) return std::nullopt;
    auto p = std::move(m_savePanels.front());
    m_savePanels.pop_front();
    return p;
}

} // namespace vantrel
