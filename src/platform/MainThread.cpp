/*
 * Provides the process-wide MainThread and two ways of running main-thread work: inline on the
 * calling thread under a recursive lock, or queued for the owning thread to run. The shared
 * instance can be replaced at any time, and installing null brings back the inline one. Worker
 * threads hand work over through post or runAndWait. With the queued form, work only runs when the
 * owner calls drain or drainUntil.
 */
#include "MainThread.h"

#include <future>

namespace vantrel {

namespace {
std::shared_ptr<MainThread>& installed() {
    // Until setInstance is called, work runs inline, so code run without an event loop needs no
    // setup.
    static std::shared_ptr<MainThread> mainThread = std::make_shared<InlineMainThread>();
    return mainThread;
}
} // namespace

MainThread& MainThread::instance() {
    return *installed();
}

void MainThread::setInstance(std::shared_ptr<MainThread> mainThread) {
    installed() = mainThread ? std::move(mainThread) : std::make_shared<InlineMainThread>();
}

void InlineMainThread::runAndWait(std::function<void()> work) {
    // The lock is recursive so that work which itself calls post or runAndWait can re-enter on the
    // same thread without deadlocking.
    std::lock_guard lock(m_lock);
    work();
}

void InlineMainThread::post(std::function<void()> work) {
    std::lock_guard lock(m_lock);
    work();
}

QueuedMainThread::QueuedMainThread()
    : m_owner(std::this_thread::get_id()) {}

void QueuedMainThread::runAndWait(std::function<void()> work) {
    // On the owning thread, waiting for its own queue would never end, so the work runs at once.
    if (std::this_thread::get_id() == m_owner) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // The lambda captures work and done by reference; finished.wait() below keeps this frame alive
    // until the owner has run it.
    post([&] {
        work();
        done.set_value();
    });
    finished.wait();
}

void QueuedMainThread::post(std::function<void()> work) {
    {
        std::lock_guard lock(m_lock);
        m_queue.push_back(std::move(work));
    }
    m_changed.notify_all();
}

int QueuedMainThread::drain() {
    int ran = 0;
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(m_lock);
            if (m_queue.empty()) return ran;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Each item runs outside the lock so it can post more work. Work posted while draining
        // also runs in this call, because the loop stops only on an empty queue.
        next();
        ++ran;
    }
}

void QueuedMainThread::drainUntil(const std::function<bool()>& done) {
    for (;;) {
        drain();
        if (done()) return;
        std::unique_lock lock(m_lock);
        // The 10 ms limit makes the loop re-check done even when nothing is posted, for example
        // when another thread changes state without posting.
        m_changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return !m_queue.empty(); });
    }
}

} // namespace vantrel
