/*
 * Runs the food list's searches one at a time on a background thread, over a read-only SQLite
 * connection that the thread opens itself and reuses while the path and file epoch stay the same.
 * start stores the newest request under m_lock and wakes run. run takes the request, calls the
 * hook, reads the rows and hands a Result to the completion on the search thread. interrupt sets
 * m_cancel and aborts the query through the handle that run publishes under m_handleLock while a
 * query runs. The destructor sets the stop flags first; once run sees them, it leaves without
 * calling the completion.
 */
#include "FoodSearchThread.h"

#include "platform/Log.h"
#include "sql/SqlConnection.h"

#include <sqlite3.h>

namespace vantrel {

namespace {

// The columns of VTDataManager::loadFoods, in the same order.
enum Column {
    // Each value is the zero-based column index in kSelectFoods, so adding or reordering a column
    // means changing both lists together.
    kCalories,
    kCarbs,
    kCatID,
    kChildCat,
    kCholesterol,
    kFatcal,
    kFiber,
    kFoodDesc,
    kServingDesc,
    kNDBID,
    kParentCat,
    kProtein,
    kRecID,
    kRecPos,
    kReserved1,
    kReserved2,
    kReserved3,
    kReserved4,
    kSatFat,
    kSodium,
    kSugars,
    kTotFat,
    kModtime,
    kSource
};
// criteria.sql is appended right after WHERE, so it must begin with a condition; any ORDER BY or
// LIMIT follows it.
constexpr const char* kSelectFoods =
    "SELECT Calories, Carbs, CatID, ChildCat, Cholesterol, Fatcal, Fiber, FoodDesc, ServingDesc, NDBID, "
    "ParentCat, Protein, RecID, RecPos, Reserved1, Reserved2, Reserved3, Reserved4, SatFat, Sodium, Sugars, "
    "TotFat, Modtime, Source FROM Foods WHERE ";

// With kBusyWait at 3000 ms, a lock held the whole time is retried about 1500 times before the
// search gives up.
constexpr auto kBusyStep = std::chrono::milliseconds(2);

} // namespace

FoodSearchThread::FoodSearchThread(Completion completion)
    : m_completion(std::move(completion))
    , m_thread([this] { run(); }) {}

// The flags are set before interrupt so that the busy handler, seeing m_stopping, stops retrying
// and join does not wait on another connection's lock.
FoodSearchThread::~FoodSearchThread() {
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
        m_stopping = true;
    }
    interrupt();
    m_wake.notify_all();
    m_thread.join();
}

void FoodSearchThread::start(Request request) {
    {
        std::lock_guard lock(m_lock);
        m_pending = std::move(request);
        // Clearing the flag drops a close asked for before this request; clearing m_cancel lets
        // this request run even if the previous one was interrupted.
        m_closeRequested = false;
        m_cancel = false;
    }
    m_wake.notify_all();
}

void FoodSearchThread::interrupt() {
    // Setting m_cancel first covers a query that has not published its handle yet, since run
    // checks the flag again after publishing.
    m_cancel = true;
    std::lock_guard lock(m_handleLock);
    if (m_runningHandle) sqlite3_interrupt(m_runningHandle);
}

void FoodSearchThread::closeConnection() {
    {
        std::lock_guard lock(m_lock);
        m_closeRequested = true;
    }
    m_wake.notify_all();
}

void FoodSearchThread::setHook(Hook hook) {
    std::lock_guard lock(m_lock);
    m_hook = std::move(hook);
}

void FoodSearchThread::run() {
    for (;;) {
        Request request;
        Hook hook;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stop || m_pending || m_closeRequested; });
            if (m_stop) break;
            // A close waits while a request is pending: the request runs first, and the still-set
            // flag closes the connection on the next turn.
            if (m_closeRequested && !m_pending) {
                m_closeRequested = false;
                lock.unlock();
                m_db.reset();
                m_dbPath.clear();
                continue;
            }
            request = std::move(*m_pending);
            m_pending.reset();
            // The hook is copied under the lock and called outside it, so a test hook that blocks
            // does not hold up start or closeConnection.
            hook = m_hook;
        }
        if (hook) hook(request);

        Result result;
        result.id = request.id;
        result.fileEpoch = request.fileEpoch;
        // A cancel that arrives before the query skips opening the connection entirely; the result
        // goes out as interrupted with no foods.
        if (!m_cancel && connectionFor(request)) {
            {
                std::lock_guard lock(m_handleLock);
                m_runningHandle = m_db->sqliteHandle();
            }
            // An interrupt that came between the check above and now would have found no handle.
            if (m_cancel) sqlite3_interrupt(m_db->sqliteHandle());
            // The deadline is reset for each query, so each one gets the full kBusyWait.
            m_busyDeadline = std::chrono::steady_clock::now() + kBusyWait;
            result.ok = readFoods(*m_db, request.criteria, result.foods);
            std::lock_guard lock(m_handleLock);
            m_runningHandle = nullptr;
        }
        // A cancel seen here discards the rows, even if the read had finished.
        if (m_cancel) {
            result.ok = false;
            result.interrupted = true;
            result.foods.clear();
        }
        if (m_stopping) break;
        m_completion(std::move(result));
    }
    m_db.reset();
}

bool FoodSearchThread::connectionFor(const Request& request) {
    // The connection is reused only for the same path and epoch; any other request closes it and
    // opens a fresh one.
    if (m_db && m_dbPath == request.path && m_dbEpoch == request.fileEpoch) return true;
    m_db.reset();
    m_dbPath.clear();
    auto db = std::make_unique<SqlConnection>(request.path);
    if (request.path.empty() || !db->open(false)) {
        Log::errorf("Food search could not open {}", request.path);
        return false;
    }
    // The search only reads: the connection refuses to write, whatever a criteria text might hold.
    if (!db->executeUpdate("PRAGMA query_only = 1")) {
        Log::error("Food search could not make its connection read-only");
        return false;
    }
    // Our own busy handler: it gives up when the search is interrupted or waited long enough, so that
    // neither a newer search nor closing the view waits on another connection's lock.
    sqlite3_busy_handler(db->sqliteHandle(), &FoodSearchThread::busyHandler, this);
    db->setBusyRetryTimeout(1);
    m_db = std::move(db);
    m_dbPath = request.path;
    m_dbEpoch = request.fileEpoch;
    return true;
}

int FoodSearchThread::busyHandler(void* self, int) {
    auto* t = static_cast<FoodSearchThread*>(self);
    // Returning 0 makes SQLite stop retrying and fail the step with SQLITE_BUSY; returning nonzero
    // makes it try the lock again.
    if (t->m_cancel || t->m_stopping || std::chrono::steady_clock::now() >= t->m_busyDeadline) return 0;
    std::this_thread::sleep_for(kBusyStep);
    return 1;
}

bool FoodSearchThread::readFoods(SqlConnection& db, const SqlCriteria& criteria,
                                 std::vector<VTFoodItemPtr>& out) {
    out.clear();
    auto rs = db.executeQueryWithArgs(kSelectFoods + criteria.sql, criteria.args);
    if (!rs) return false;
    while (rs->next()) {
        auto item = std::make_shared<VTFoodItem>();
        item->calories = rs->doubleForColumnIndex(kCalories);
        item->carbs = rs->doubleForColumnIndex(kCarbs);
        item->isFavorite = rs->boolForColumnIndex(kCatID);
        item->childCat = rs->intForColumnIndex(kChildCat);
        item->cholesterol = rs->doubleForColumnIndex(kCholesterol);
        item->fatcal = rs->doubleForColumnIndex(kFatcal);
        item->fiber = rs->doubleForColumnIndex(kFiber);
        item->foodDesc = rs->stringForColumnIndex(kFoodDesc);
        item->servingDesc = rs->stringForColumnIndex(kServingDesc);
        item->ndbID = rs->intForColumnIndex(kNDBID);
        item->parentCat = rs->intForColumnIndex(kParentCat);
        item->protein = rs->doubleForColumnIndex(kProtein);
        item->recID = rs->intForColumnIndex(kRecID);
        // Servings come from Reserved1 and masterID from Reserved3; RecPos, Reserved2 and
        // Reserved4 are selected but not read.
        item->servings = rs->doubleForColumnIndex(kReserved1);
        item->masterID = rs->intForColumnIndex(kReserved3);
        item->satfat = rs->doubleForColumnIndex(kSatFat);
        item->sodium = rs->doubleForColumnIndex(kSodium);
        item->sugars = rs->doubleForColumnIndex(kSugars);
        item->totfat = rs->doubleForColumnIndex(kTotFat);
        item->modtime = rs->stringForColumnIndex(kModtime);
        item->source = rs->stringForColumnIndex(kSource);
        out.push_back(std::move(item));
    }
    // A failed step ends next() early, so the last error code tells a complete read from a
    // cut-short one; partial rows are dropped.
    const int code = db.lastErrorCode();
    if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace vantrel
