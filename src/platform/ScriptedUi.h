/*
 * A test double for Ui. Tests queue alert answers and panel results before running the code under
 * test, then inspect the alerts, panels, revealed folders, window title and terminate flag it left
 * behind. Open and save panels have separate answer queues but are recorded together in one list.
 * Nothing is locked, so use it from one thread only.
 */
#pragma once

#include "Ui.h"

#include <deque>

namespace vantrel {

// Ui for tests: answers are queued in advance and every alert shown is recorded.
// With no answer queued an alert ends with its default button.
class ScriptedUi final : public Ui {
public:
    void queueAnswer(AlertResult answer) { m_answers.push_back(std::move(answer)); }
    // An answer given by button alone returns empty text and no date, unlike the unqueued default,
    // which echoes the alert's accessory values.
    void queueAnswer(AlertButton button) { m_answers.push_back(AlertResult{button, {}, {}}); }
    void queueOpenPanel(std::vector<std::string> paths) { m_openPanels.push_back(std::move(paths)); }
    // Queuing nullopt scripts a cancelled save panel.
    void queueSavePanel(std::optional<std::string> path) { m_savePanels.push_back(std::move(path)); }

    const std::vector<Alert>& alerts() const { return m_alerts; }
    // Holds open and save panels together, in the order they were shown.
    const std::vector<FilePanel>& panels() const { return m_panels; }
    const std::vector<std::string>& revealed() const { return m_revealed; }
    const std::string& windowTitle() const { return m_title; }
    bool terminated() const { return m_terminated; }

    AlertResult runAlert(const Alert& alert) override;
    std::vector<std::string> runOpenPanel(const FilePanel& panel) override;
    std::optional<std::string> runSavePanel(const FilePanel& panel) override;
    void revealFolder(const std::string& path) override { m_revealed.push_back(path); }
    void setWindowTitle(const std::string& title) override { m_title = title; }
    // Only records the request, so the test process keeps running.
    void terminate() override { m_terminated = true; }

private:
    std::deque<AlertResult> m_answers;
    std::deque<std::vector<std::string>> m_openPanels;
    std::deque<std::optional<std::string>> m_savePanels;
    std::vector<Alert> m_alerts;
    std::vector<FilePanel> m_panels;
    std::vector<std::string> m_revealed;
    std::string m_title;
    bool m_terminated = false;
};

} // namespace vantrel
