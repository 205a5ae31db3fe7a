/*
 * Uploads foods to the sharing server as multipart form posts and stores the number the server
 * answers in the food's masterID. sendFood copies the item and runs upload on a thread of its own.
 * upload checks the name and the server setting, builds the body with postBody, posts it and reads
 * the number with leadingInteger. writeBack then stores the number through MainThread, once it has
 * checked that the data file is still open and still holds the food. The Running state, guarded by
 * one mutex, counts uploads, keeps their threads until they are joined and holds the
 * open-data-manager source.
 */
#include "FoodSharing.h"

#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Md5.h"
#include "platform/Settings.h"
#include "store/VTDataManager.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel {

namespace {

// Appended after the device name and the food name before hashing in checkValue.
constexpr const char* kSalt = "pq4nux";
constexpr const char* kDeviceID = "Desktop";
// Every new item starts with this name; it says nothing worth sharing.
constexpr const char* kGenericName = "Food";

// Shared by the main thread and every upload thread, and accessed only under lock. At the end of
// its work each thread lowers count and adds its id to finished, just before it returns.
struct Running {
    std::mutex lock;
    std::condition_variable ended;
    int count = 0;
    FoodSharing::OpenDataManagerSource openSource;
    // Upload threads are joined, never left to end on their own: one still ending when the program
    // exits would lose the TLS library's per-thread state.
    std::map<std::thread::id, std::thread> threads;
    std::vector<std::thread::id> finished;
};

Running& running() {
    static Running r;
    return r;
}

// Takes the threads to join: those that have finished, or all of them.
std::vector<std::thread> takeThreads(bool all) {
    std::vector<std::thread> out;
    std::lock_guard lock(running().lock);
    auto& r = running();
    if (all) {
        for (auto& [id, t] : r.threads)
            out.push_back(std::move(t));
        r.threads.clear();
        r.finished.clear();
        return out;
    }
    for (const auto& id : r.finished)
        if (auto it = r.threads.find(id); it != r.threads.end()) {
            out.push_back(std::move(it->second));
            r.threads.erase(it);
        }
    r.finished.clear();
    return out;
}

void joinAll(std::vector<std::thread> threads) {
    for (auto& t : threads)
        if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

bool stillOpen(const std::shared_ptr<VTDataManager>& dm) {
    FoodSharing::OpenDataManagerSource source;
    {
        std::lock_guard lock(running().lock);
        source = running().openSource;
    }
    // The source is copied out under the lock and called outside it, so running it does not block
    // the upload threads' bookkeeping.
    if (source) return source() == dm;
    return dm->db().isOpen();
}

} // namespace

bool FoodSharing::shareEditedFood(const VTFoodItemPtr& item) {
    // Groups (non-leaf items) are never shared; the setting is read again on each call.
    if (!item || !item->isLeaf() || !Settings::instance().getBool("shareFoods")) return false;
    sendFood(item);
    return true;
}

void FoodSharing::sendFood(const VTFoodItemPtr& item) {
    if (!item) return;
    // Threads that have ended since the last upload are joined first, so the map does not grow
    // with every upload.
    joinAll(takeThreads(false));
    // The lock is held until the thread is stored. The new thread's final bookkeeping needs the
    // same lock, so its id cannot reach finished, and be cleared by another takeThreads, before
    // its entry is in threads. count also rises before the thread exists, so waitUntilIdle cannot
    // miss it.
    std::lock_guard lock(running().lock);
    ++running().count;
    // The main thread keeps editing the item; the upload works from a copy taken now.
    std::thread worker([snapshot = *item, item]() mutable {
        upload(snapshot, item);
        // The last reference to a data manager that was closed meanwhile must not go on this thread.
        snapshot.setOriginatingDataManager(nullptr);
        MainThread::instance().post([held = std::move(item)] {});
        std::lock_guard done(running().lock);
        --running().count;
        running().finished.push_back(std::this_thread::get_id());
        running().ended.notify_all();
    });
    const auto id = worker.get_id();
    running().threads.emplace(id, std::move(worker));
}

FoodSharing::Outcome FoodSharing::sendFoodThread(const VTFoodItemPtr& item) {
    if (!item) return {};
    VTFoodItem snapshot;
    MainThread::instance().runAndWait([&] { snapshot = *item; });
    return upload(snapshot, item);
}

void FoodSharing::waitUntilIdle() {
    {
        std::unique_lock lock(running().lock);
        // Waits on count rather than on the threads, then joins every one of them; a thread may
        // still be returning after it has notified.
        running().ended.wait(lock, [] { return running().count == 0; });
    }
    joinAll(takeThreads(true));
}

int FoodSharing::uploadsRunning() {
    std::lock_guard lock(running().lock);
    return running().count;
}

void FoodSharing::setOpenDataManagerSource(OpenDataManagerSource source) {
    std::lock_guard lock(running().lock);
    running().openSource = std::move(source);
}

FoodSharing::Outcome FoodSharing::upload(const VTFoodItem& snapshot, const VTFoodItemPtr& item) {
    Outcome outcome;
    // Checked before the server setting, so a generic name gives its own error even when no server
    // is set; sent stays false on both early returns.
    if (snapshot.foodDesc.value_or("") == kGenericName) {
        Log::info("Generic food used, not sent for sharing");
        outcome.error = "a food named \"Food\" is never shared";
        return outcome;
    }
    std::string server = Settings::instance().getString("foodSharingServer");
    if (server.empty()) {
        Log::info("No food sharing server configured, food not sent");
        outcome.error = "no food sharing server is configured (setting foodSharingServer)";
        return outcome;
    }
    while (!server.empty() && server.back() == '/')
        server.pop_back();

    const std::string body = postBody(snapshot);
    Log::info("Posting food data");
    const HttpResponse reply = HttpClient::instance().post(
        server + kPath, std::string("multipart/form-data; boundary=") + kBoundary, body, kTimeoutSeconds);
    // From here on sent is true whatever the reply; reply.error explains a request that got no
    // answer.
    outcome.sent = true;
    if (!reply.answered()) {
        outcome.error = reply.error;
        return outcome;
    }
    // An error page is no answer to the upload, even when it starts with digits (a status number).
    if (reply.status < 200 || reply.status > 299) {
        Log::infof("Food sharing server answered status {}, food not updated", reply.status);
        outcome.error = "the food sharing server answered with status " + std::to_string(reply.status);
        return outcome;
    }
    // A body such as " 4711 ok" gives 4711; a body with no leading digits gives 0, which writeBack
    // refuses.
    outcome.masterID = leadingInteger(reply.body);
    if (outcome.masterID == 0) outcome.error = "the food sharing server's answer holds no shared number";
    outcome.saved = writeBack(item, outcome.masterID);
    return outcome;
}

bool FoodSharing::writeBack(const VTFoodItemPtr& item, int masterID) {
    // 0 or no number carries no shared number; keeping the one the food has stops the next save from
    // storing 0 over it.
    if (masterID == 0) return false;
    bool saved = false;
    MainThread::instance().runAndWait([&] {
        // masterID is set on the live item even when the save below is skipped, so a later save of
        // the item stores it.
        item->masterID = masterID;
        const auto& dm = item->originatingDataManager();
        // An item never stored (recID 0), or one without a data manager, keeps the number in
        // memory only.
        if (item->recID == 0 || !dm) return;
        if (!stillOpen(dm)) {
            Log::info("Shared food's data file is no longer open, shared number not saved");
            return;
        }
        // A restore or a sync may have replaced the file since: the row must still be this food.
        const auto stored = dm->loadFoods("RecID = ?", {item->recID});
        if (stored.size() != 1 || stored[0]->foodDesc != item->foodDesc) {
            Log::info("Shared food no longer in its data file, shared number not saved");
            return;
        }
        saved = dm->saveFood(*item);
        if (saved) Log::info("Food saved");
    });
    return saved;
}

void FoodSharing::appendParameterToPost(std::string& body, std::string_view name, std::string_view value) {
    // Each call appends one part, framed by an opening delimiter and a closing "--" delimiter.
    body.append("\r\n--").append(kBoundary).append("\r\n");
    body.append("Content-Disposition: form-data; name=\"").append(name).append("\"\r\n\r\n");
    body.append(value);
    body.append("\r\n--").append(kBoundary).append("--\r\n");
}

std::string FoodSharing::postBody(const VTFoodItem& item) {
    const std::string name = item.foodDesc.value_or("");
    std::string body;
    appendParameterToPost(body, "deviceid", kDeviceID);
    appendParameterToPost(body, "hash", checkValue(name));
    appendParameterToPost(body, "version", "1");
    appendParameterToPost(body, "masterid", numberText(static_cast<double>(item.masterID)));
    appendParameterToPost(body, "foodDesc", name);
    appendParameterToPost(body, "servingDesc", item.servingDesc.value_or(""));
    for (const char* field : {"calories", "fatcal", "totfat", "satfat", "cholesterol", "sodium", "carbs",
                              "fiber", "sugars", "protein"})
        appendParameterToPost(body, field, numberText(*item.nutrient(field)));
    return body;
}

std::string FoodSharing::checkValue(std::string_view foodName) {
    std::string text = kDeviceID;
    text.append(foodName).append(kSalt);
    // The hash covers the device id, the name and the salt in that order, as upper-case hex.
    return Md5::upperHex(text);
}

std::string FoodSharing::numberText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == 0) return "0"; // also -0
    char buf[512];
    // Whole values print in fixed notation without a point, so 1e20 gives "100000000000000000000";
    // other values take the shortest round-trip form, so 0.1 gives "0.1". The 512-byte buffer
    // holds the longest fixed form of any double.
    const bool whole = std::trunc(value) == value;
    const auto r = whole ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 0)
                         : std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

int FoodSharing::leadingInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\f' || text[i] == '\v'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping just past INT_MAX + 1 keeps the sum within long long and still lets
        // "-2147483648" reach INT_MIN exactly; longer digit strings clamp to INT_MAX or INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1) break; // the rest cannot bring it back in range
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

} // namespace vantrel
