#pragma once

#include <fmt/format.h>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The system's diagnostic lines: one formatted line each, to the system log and the terminal.
class Log {
public:
    enum class Level { Debug, Info, Warn, Error };

    static void write(Level level, std::string_view line);
    static void debug(std::string_view line) { write(Level::Debug, line); }
    static void info(std::string_view line) { write(Level::Info, line); }
    static void warn(std::string_view line) { write(Level::Warn, line); }
    static void error(std::string_view line) { write(Level::Error, line); }

    template <class... A> static void infof(fmt::format_string<A...> f, A&&... a) {
        info(fmt::format(f, std::forward<A>(a)...));
    }
    template <class... A> static void warnf(fmt::format_string<A...> f, A&&... a) {
        warn(fmt::format(f, std::forward<A>(a)...));
    }
    template <class... A> static void errorf(fmt::format_string<A...> f, A&&... a) {
        error(fmt::format(f, std::forward<A>(a)...));
    }

    // Destinations. By default lines go to standard error only at Warn and above; programs attach the
    // system log and choose the terminal level at start-up.
    static void attachSystemLog(const std::string& ident);
    static void setTerminalLevel(Level level);
    static void setTerminalEnabled(bool enabled);

    // Every line is also handed to the observers (tests capture lines through LogCapture).
    using Observer = std::function<void(Level, const std::string&)>;
    static int addObserver(Observer observer);
    static void removeObserver(int id);
};

// Collects the lines logged during its lifetime.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return m_lines; }
    bool contains(std::string_view fragment) const;
    void clear() { m_lines.clear(); }

private:
    int m_id;
    std::vector<std::string> m_lines;
};

} // namespace vantrel
