/*
 * Builds the per-test world declared in TestEnvironment.h and tears it down again. The constructor
 * makes a unique temporary root, points the FileServices folders into it and installs fresh
 * settings and Ui instances. The destructor clears those process-wide instances, and the clock,
 * before deleting the root.
 */
#include "TestEnvironment.h"

#include "platform/Settings.h"
#include "platform/Ui.h"

#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vantrel::test {

TestEnvironment::TestEnvironment() {
    std::string tmpl = (fs::temp_directory_path() / "vantrel-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place, which is why tmpl is read back as the
    // root.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
    m_root = tmpl;
    FileServices::Folders f;
    f.documents = m_root / "Documents";
    f.userData = m_root / "data";
    // Resources come from the build, not from the temporary root, and userData is named but not
    // created here.
    f.resources = resourceDir();
    f.temp = m_root / "tmp";
    fs::create_directories(f.documents);
    fs::create_directories(f.temp);
    FileServices::setInstance(std::make_shared<FileServices>(f));
    m_settings = std::make_shared<MemorySettings>();
    Settings::setInstance(m_settings);
    m_ui = std::make_shared<ScriptedUi>();
    Ui::setInstance(m_ui);
}

TestEnvironment::~TestEnvironment() {
    // The clock is cleared even when useFakeClock was never called.
    Clock::setInstance(nullptr);
    Ui::setInstance(nullptr);
    Settings::setInstance(nullptr);
    FileServices::setInstance(nullptr);
    std::error_code ec;
    // Owner permissions are added back first so that remove_all can empty folders a test made
    // read-only; ec swallows every error so the destructor never throws.
    fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_root, ec);
}

FakeClock& TestEnvironment::useFakeClock(Date start) {
    auto clock = std::make_shared<FakeClock>(start);
    Clock::setInstance(clock);
    return *clock;
}

fs::path TestEnvironment::resourceDir() {
    // A non-empty VANTREL_RESOURCE_DIR wins over the path compiled into the build.
    if (const char* env = std::getenv("VANTREL_RESOURCE_DIR"); env && *env) return env;
#ifdef VANTREL_BUILD_RESOURCE_DIR
    return VANTREL_BUILD_RESOURCE_DIR;
#else
    return {};
#endif
}

std::string TestEnvironment::copyOfDefaultDatabase(const std::string& name) const {
    const fs::path target = m_root / name;
    // overwrite_existing makes a second call with the same name give a fresh copy again.
    fs::copy_file(resourceDir() / "default.vtd", target, fs::copy_options::overwrite_existing);
    return target.string();
}

} // namespace vantrel::test
