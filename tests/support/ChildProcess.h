#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantrel::test {

// A program started for a test, its output going to a file; stopped (SIGTERM, then SIGKILL) and
// reaped when the object goes. It inherits the namespaces of the thread that starts it.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, std::string outputPath)
        : m_outputPath(std::move(outputPath)) {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Emptied here, before the program runs, so that no reader sees a previous program's output.
        std::ofstream(m_outputPath, std::ios::trunc).close();
        m_pid = ::fork();
        if (m_pid == 0) {
            const int out = ::open(m_outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    std::string output() const {
        std::ifstream in(m_outputPath);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits until the output holds `text`; false after `seconds` or when the program has ended.
    bool waitForOutput(const std::string& text, double seconds) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (output().find(text) != std::string::npos) return true;
            if (m_pid <= 0 || ::waitpid(m_pid, nullptr, WNOHANG) != 0)
                return output().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 250; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) != 0) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    std::string m_outputPath;
    pid_t m_pid = -1;
};

} // namespace vantrel::test
