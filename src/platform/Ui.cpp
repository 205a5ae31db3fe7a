/*
 * Holds the process's Ui in a replaceable shared instance. It is a TerminalUi until setInstance
 * installs another, and installing null brings back a fresh TerminalUi.
 */
#include "Ui.h"

#include "TerminalUi.h"

namespace vantrel {

namespace {
std::shared_ptr<Ui>& installed() {
    static std::shared_ptr<Ui> ui = std::make_shared<TerminalUi>();
    return ui;
}
} // namespace

Ui& Ui::instance() {
    return *installed();
}

void Ui::setInstance(std::shared_ptr<Ui> ui) {
    installed() = ui ? std::move(ui) : std::make_shared<TerminalUi>();
}

} // namespace vantrel
