#pragma once

#include "platform/Clock.h"
#include "platform/FileServices.h"
#include "platform/MemorySettings.h"
#include "platform/ScriptedUi.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vantrel::test {

// A private world for one test: a temporary folder holding the documents and data folders, an empty
// in-memory settings store, a scripted Ui and (on request) a fake clock. Everything is put back and the
// folder removed when the environment goes out of scope.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path path(const std::string& name) const { return m_root / name; }
    MemorySettings& settings() { return *m_settings; }
    ScriptedUi& ui() { return *m_ui; }
    FakeClock& useFakeClock(Date start);

    // The resource folder with default.vtd, as the build made it.
    static std::filesystem::path resourceDir();
    // A fresh copy of default.vtd at root()/name; returns its path.
    std::string copyOfDefaultDatabase(const std::string& name = "data.vtd") const;

private:
    std::filesystem::path m_root;
    std::shared_ptr<MemorySettings> m_settings;
    std::shared_ptr<ScriptedUi> m_ui;
};

} // namespace vantrel::test
