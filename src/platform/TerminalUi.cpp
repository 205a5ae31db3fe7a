/*
 * Prints alerts and revealed folder paths to the chosen stream and answers every alert with its
 * default button. terminate exits the process with status 0.
 */
#include "TerminalUi.h"

#include <cstdlib>

namespace vantrel {

AlertResult TerminalUi::runAlert(const Alert& alert) {
    std::string text = alert.message;
    if (!alert.informativeText.empty()) text += ": " + alert.informativeText;
    std::fprintf(m_out, "%s\n", text.c_str());
    // The accessory text and date come back as given, so prompts accept their initial values.
    return AlertResult{AlertButton::Default, alert.accessoryText, alert.date};
}

void TerminalUi::revealFolder(const std::string& path) {
    std::fprintf(m_out, "%s\n", path.c_str());
}

void TerminalUi::terminate() {
    std::exit(0);
}

} // namespace vantrel
