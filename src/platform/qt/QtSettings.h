#pragma once

#include "platform/Settings.h"

#include <memory>

class QSettings;

namespace vantrel {

// The programs' settings store: QSettings in ~/.config/Vantrel/Vantrel.conf. Values come back as the
// store keeps them (often text); the typed getters of Settings read them leniently.
class QtSettings final : public Settings {
public:
    QtSettings();
    explicit QtSettings(const std::string& iniPath); // a file of its own (tests, tools)
    ~QtSettings() override;

    std::optional<Value> value(const std::string& key) const override;
    void setValue(const std::string& key, Value value) override;
    void remove(const std::string& key) override;
    std::vector<std::string> keys() const override;
    void sync() override;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace vantrel
