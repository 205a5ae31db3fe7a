#pragma once

#include <any>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vantrel {

// Names of the notifications the system posts.
inline constexpr const char* kReloadDataNotification = "ReloadData";
inline constexpr const char* kRecordAddedNotification = "RecordAdded";
inline constexpr const char* kSyncFinishedNotification = "SyncFinished";

// Post and observe by name. Observers run on the posting thread, in the order they were added.
class NotificationCenter {
public:
    using Observer = std::function<void(const std::string& name, const std::any& object)>;

    // Returns a token for removeObserver.
    int addObserver(const std::string& name, Observer observer);
    void removeObserver(int token);
    void post(const std::string& name, const std::any& object = {});

    static NotificationCenter& instance();

private:
    std::mutex m_lock;
    int m_nextToken = 1;
    std::map<int, std::pair<std::string, Observer>> m_observers;
};

} // namespace vantrel
