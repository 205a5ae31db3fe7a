#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vantrel {

// Runs work on the thread that owns the open data file and the windows. Worker threads (sync, food
// sharing) hand their writes and their messages to it instead of touching that state themselves.
class MainThread {
public:
    virtual ~MainThread() = default;
    // Runs `work` on the main thread and returns when it has run (at once when called on it).
    virtual void runAndWait(std::function<void()> work) = 0;
    // Queues `work` for the main thread and returns at once.
    virtual void post(std::function<void()> work) = 0;

    static MainThread& instance();
    // Installs the process's main thread (the application's, tests'); null restores the inline one.
    static void setInstance(std::shared_ptr<MainThread> mainThread);
};

// No event loop (the command line): work runs at once on the calling thread, serialised by a lock so
// two workers never run main-thread work at the same time.
class InlineMainThread final : public MainThread {
public:
    void runAndWait(std::function<void()> work) override;
    void post(std::function<void()> work) override;

private:
    std::recursive_mutex m_lock;
};

// A queue that the owning thread drains (tests, and programs that poll): runAndWait from another thread
// blocks until the owner has run the work.
class QueuedMainThread final : public MainThread {
public:
    QueuedMainThread();
    void runAndWait(std::function<void()> work) override;
    void post(std::function<void()> work) override;
    // Runs everything queued so far; call on the owning thread. Returns how many ran.
    int drain();
    // Drains until `done` holds, waiting for new work in between (owning thread).
    void drainUntil(const std::function<bool()>& done);

private:
    std::thread::id m_owner;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_queue;
};

} // namespace vantrel
