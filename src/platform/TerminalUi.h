#pragma once

#include "Ui.h"

#include <cstdio>

namespace vantrel {

// Headless Ui for the command line: alerts are printed to standard error and answered with the default
// button, which for every destructive question is the safe "Cancel". Panels are never available.
class TerminalUi final : public Ui {
public:
    explicit TerminalUi(std::FILE* out = stderr)
        : m_out(out) {}

    AlertResult runAlert(const Alert& alert) override;
    std::vector<std::string> runOpenPanel(const FilePanel&) override { return {}; }
    std::optional<std::string> runSavePanel(const FilePanel&) override { return std::nullopt; }
    void revealFolder(const std::string& path) override;
    void setWindowTitle(const std::string&) override {}
    void terminate() override;

private:
    std::FILE* m_out;
};

} // namespace vantrel
