#pragma once

#include "Desktop.h"

#include <mutex>
#include <vector>

namespace vantrel {

// Desktop for tests: records what it was asked to open; can be told to refuse everything.
class RecordingDesktop final : public Desktop {
public:
    bool canOpenURL(const std::string& url) const override { return !m_refuseAll && isWebAddress(url); }
    bool openURL(const std::string& url) override {
        if (!canOpenURL(url)) return false;
        std::lock_guard lock(m_lock);
        m_opened.push_back(url);
        return true;
    }
    void setRefuseAll(bool refuse) { m_refuseAll = refuse; }
    std::vector<std::string> opened() const {
        std::lock_guard lock(m_lock);
        return m_opened;
    }

private:
    bool m_refuseAll = false;
    mutable std::mutex m_lock;
    std::vector<std::string> m_opened;
};

} // namespace vantrel
