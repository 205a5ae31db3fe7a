/*
 * Sends each log line to three kinds of target: a stderr logger (warnings and up at first), an
 * optional syslog logger, and observers registered at run time. All of them live in one lazily
 * built LogState behind one mutex, so lines from several threads are written whole and in one
 * order across targets. LogCapture registers an observer for its lifetime to collect lines.
 */
#include "Log.h"

#include <map>
#include <mutex>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/sinks/syslog_sink.h>
#include <spdlog/spdlog.h>

namespace vantrel {

namespace {

struct LogState {
    std::mutex mutex;
    std::shared_ptr<spdlog::logger> terminal;
    std::shared_ptr<spdlog::logger> system;
    std::map<int, Log::Observer> observers;
    int nextId = 1;
    bool terminalEnabled = true;
};

LogState& state() {
    static LogState s;
    static std::once_flag once;
    // Built once on first use, however many threads call state() at the same time; "%v" prints the
    // bare message.
    std::call_once(once, [] {
        s.terminal =
            std::make_shared<spdlog::logger>("vantrel", std::make_shared<spdlog::sinks::stderr_sink_mt>());
        s.terminal->set_pattern("%v");
        s.terminal->set_level(spdlog::level::warn);
    });
    return s;
}

spdlog::level::level_enum toSpd(Log::Level l) {
    switch (l) {
    case Log::Level::Debug:
        return spdlog::level::debug;
    case Log::Level::Info:
        return spdlog::level::info;
    case Log::Level::Warn:
        return spdlog::level::warn;
    case Log::Level::Error:
        return spdlog::level::err;
    }
    return spdlog::level::info;
}

} // namespace

// Observers run while the mutex is held, so an observer that calls back into Log would deadlock on
// the non-recursive mutex.
void Log::write(Level level, std::string_view line) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const auto lvl = toSpd(level);
    if (s.terminalEnabled) s.terminal->log(lvl, "{}", line);
    // The system logger has its own level (info), so setTerminalLevel does not change what reaches
    // syslog.
    if (s.system) s.system->log(lvl, "{}", line);
    if (!s.observers.empty()) {
        const std::string text(line);
        // Observers are called in the order they were added, since ids only grow and the map is
        // sorted.
        for (auto& [id, obs] : s.observers)
            obs(level, text);
    }
}

void Log::attachSystemLog(const std::string& ident) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // A second call replaces the earlier system logger.
    s.system = std::make_shared<spdlog::logger>(
        "vantrel-syslog", std::make_shared<spdlog::sinks::syslog_sink_mt>(ident, 0, LOG_USER, false));
    s.system->set_pattern("%v");
    s.system->set_level(spdlog::level::info);
}

void Log::setTerminalLevel(Level level) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.terminal->set_level(toSpd(level));
}

void Log::setTerminalEnabled(bool enabled) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Disabling stops only the terminal; syslog and observers still receive every line.
    s.terminalEnabled = enabled;
}

int Log::addObserver(Observer observer) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Ids start at 1 and are never reused while the process runs.
    const int id = s.nextId++;
    s.observers.emplace(id, std::move(observer));
    return id;
}

void Log::removeObserver(int id) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.observers.erase(id);
}

LogCapture::LogCapture()
    : m_id(Log::addObserver([this](Log::Level, const std::string& line) { m_lines.push_back(line); })) {}

LogCapture::~LogCapture() {
    Log::removeObserver(m_id);
}

bool LogCapture::contains(std::string_view fragment) const {
    for (const auto& l : m_lines)
        if (l.find(fragment) != std::string::npos) return true;
    return false;
}

} // namespace vantrel
