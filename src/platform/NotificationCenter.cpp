/*
 * Delivers named notifications to the observers registered under that name. Observers are held in
 * a map ordered by token, and tokens only increase from 1, so observers run in the order they were
 * added. A removed token is never handed out again.
 */
#include "NotificationCenter.h"

#include <vector>

namespace vantrel {

NotificationCenter& NotificationCenter::instance() {
    static NotificationCenter center;
    return center;
}

int NotificationCenter::addObserver(const std::string& name, Observer observer) {
    std::lock_guard lock(m_lock);
    const int token = m_nextToken++;
    // Several observers may share a name. Adding the same function twice makes it run twice.
    m_observers.emplace(token, std::make_pair(name, std::move(observer)));
    return token;
}

void NotificationCenter::removeObserver(int token) {
    std::lock_guard lock(m_lock);
    m_observers.erase(token);
}

void NotificationCenter::post(const std::string& name, const std::any& object) {
    // Observers may add or remove observers: call copies, outside the lock.
    std::vector<Observer> targets;
    {
        std::lock_guard lock(m_lock);
        for (const auto& [token, entry] : m_observers)
            if (entry.first == name) targets.push_back(entry.second);
    }
    // An observer removed during this post still receives this notification, and one added during
    // it does not.
    for (const auto& observer : targets)
        observer(name, object);
}

} // namespace vantrel
