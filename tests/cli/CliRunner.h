/*
 * Runs the built command-line program through std::system with HOME and the XDG config and data
 * folders pointed at one test root. It sends the program's output and errors to .out and .err
 * files there and reads them back into a CliResult. quote turns each argument into a single shell
 * word, while extraEnv is pasted in unquoted so it can carry several VAR=value settings.
 */
#pragma once

#include "platform/FileUtil.h"
#include "support/TestEnvironment.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace vantrel::test {

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the built vantrel-cli with its home, settings and data folders inside the test's temporary
// folder, so that no test touches the user's own files.
class CliRunner {
public:
    explicit CliRunner(const TestEnvironment& env)
        : m_root(env.root().string()) {}

    CliResult run(const std::vector<std::string>& args, const std::string& extraEnv = "") const {
        std::string cmd = "cd " + quote(m_root) + " && env HOME=" + quote(m_root) +
                          " XDG_CONFIG_HOME=" + quote(m_root + "/config") +
                          " XDG_DATA_HOME=" + quote(m_root + "/share") + " " + extraEnv + " " +
                          quote(VANTREL_CLI_PATH);
        for (const auto& a : args)
            cmd += " " + quote(a);
        cmd += " >" + quote(m_root + "/.out") + " 2>" + quote(m_root + "/.err") + " </dev/null";
        const int status = std::system(cmd.c_str());
        CliResult r;
        // A process ended by a signal reports -1, the same as the default value.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readText(m_root + "/.out");
        r.err = readText(m_root + "/.err");
        return r;
    }

    std::string path(const std::string& name) const { return m_root + "/" + name; }
    std::string documents() const { return m_root + "/Documents"; }
    std::string backupDir() const { return m_root + "/share/vantrel/backups"; }

    // Each single quote closes the quoted run, adds an escaped quote and reopens the run, so it's
    // becomes 'it'\''s'.
    static std::string quote(const std::string& s) {
        std::string q = "'";
        for (char c : s)
            q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

private:
    static std::string readText(const std::string& p) {
        auto bytes = readFileBytes(p);
        // A missing output file reads as empty text.
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }

    std::string m_root;
};

} // namespace vantrel::test
