#pragma once

#include "platform/MainThread.h"

namespace vantrel {

// The application's main thread is Qt's GUI thread: work from workers goes through its event loop.
class QtMainThread final : public MainThread {
public:
    void runAndWait(std::function<void()> work) override;
    void post(std::function<void()> work) override;
};

} // namespace vantrel
