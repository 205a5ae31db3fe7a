#pragma once

#include "Date.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

enum class AlertButton { Default, Alternate, Other };

// A modal alert: message, informative text, up to three buttons and an optional accessory.
struct Alert {
    enum class Accessory { None, TextEntry, DatePicker, RichText };

    std::string message;
    std::string informativeText;
    std::string defaultButton = "OK";
    std::string alternateButton; // empty: none
    std::string otherButton;     // empty: none
    Accessory accessory = Accessory::None;
    std::string accessoryText;      // initial text entry, or the rich text shown
    std::optional<Date> date;       // date picker: initial value
    std::optional<Date> latestDate; // date picker: latest selectable date
};

struct AlertResult {
    AlertButton button = AlertButton::Default;
    std::string text;         // text entry accessory
    std::optional<Date> date; // date picker accessory
};

struct FilePanel {
    std::string title;
    std::string prompt;
    std::string message;
    std::string initialName;
    std::vector<std::string> allowedExtensions;
    bool allowsMultiple = false;
};

// What the logic needs of the windowing toolkit.
class Ui {
public:
    virtual ~Ui() = default;
    virtual AlertResult runAlert(const Alert& alert) = 0;
    virtual std::vector<std::string> runOpenPanel(const FilePanel& panel) = 0; // empty: cancelled
    virtual std::optional<std::string> runSavePanel(const FilePanel& panel) = 0;
    virtual void revealFolder(const std::string& path) = 0;
    virtual void setWindowTitle(const std::string& title) = 0;
    virtual void terminate() = 0;

    static Ui& instance();
    static void setInstance(std::shared_ptr<Ui> ui);
};

} // namespace vantrel
