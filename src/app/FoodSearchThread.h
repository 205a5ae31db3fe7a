#pragma once

#include "store/SqlCriteria.h"
#include "store/VTFoodItem.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

namespace vantrel {

class SqlConnection;

// The food list's background search: one thread with a read-only connection of its own to the data file,
// so that a search neither waits for the main thread's connection nor holds up the windows. It runs one
// request at a time; the food list decides which request runs next (FoodListViewController).
class FoodSearchThread {
public:
    struct Request {
        std::uint64_t id = 0;
        std::string path;            // the data file
        std::uint64_t fileEpoch = 0; // a new epoch reopens the connection (the file may have been replaced)
        SqlCriteria criteria;        // the condition after WHERE, with its ORDER BY and LIMIT
    };
    struct Result {
        std::uint64_t id = 0;
        std::uint64_t fileEpoch = 0;
        bool ok = false; // false: the file could not be read, the query failed or was interrupted
        bool interrupted = false;
        std::vector<VTFoodItemPtr> foods; // without a data manager: the receiver sets its own
    };
    // Called on the search thread when a request has run (not when the thread is being stopped).
    using Completion = std::function<void(Result)>;
    // Called on the search thread before each query; tests hold a search back with it.
    using Hook = std::function<void(const Request&)>;

    explicit FoodSearchThread(Completion completion);
    // Interrupts the running query and joins the thread: never waits on the database.
    ~FoodSearchThread();
    FoodSearchThread(const FoodSearchThread&) = delete;
    FoodSearchThread& operator=(const FoodSearchThread&) = delete;

    // Queues the request; it replaces a request that has not started yet.
    void start(Request request);
    // The running request (or the next one, if it has not begun its query) ends without results.
    void interrupt();
    // Closes the connection when the thread is idle (no file open any more).
    void closeConnection();
    void setHook(Hook hook);

    // Longest wait for a lock held by another connection (a write of the main thread, a sync).
    static constexpr std::chrono::milliseconds kBusyWait{3000};

    // The foods matching the criteria, read with the columns of the data manager's loadFoods. False when
    // the query failed.
    static bool readFoods(SqlConnection& db, const SqlCriteria& criteria, std::vector<VTFoodItemPtr>& out);

private:
    void run();
    bool connectionFor(const Request& request);
    static int busyHandler(void* self, int count);

    Completion m_completion;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<Request> m_pending;
    bool m_stop = false;
    bool m_closeRequested = false;
    Hook m_hook;

    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_stopping{false};
    std::chrono::steady_clock::time_point m_busyDeadline; // search thread only
    std::mutex m_handleLock;
    sqlite3* m_runningHandle = nullptr; // the connection while a query runs on it

    // Search thread only.
    std::unique_ptr<SqlConnection> m_db;
    std::string m_dbPath;
    std::uint64_t m_dbEpoch = 0;

    std::thread m_thread; // last: starts once everything above exists
};

} // namespace vantrel
