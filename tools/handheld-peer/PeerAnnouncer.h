#pragma once

#include <cstdint>
#include <string>

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiEntryGroup;

// Announces the peer's sync service with avahi while it lives, when a daemon runs.
class PeerAnnouncer {
public:
    PeerAnnouncer() = default;
    ~PeerAnnouncer();
    PeerAnnouncer(const PeerAnnouncer&) = delete;
    PeerAnnouncer& operator=(const PeerAnnouncer&) = delete;

    // False with `error` set when no daemon could be reached.
    bool announce(const std::string& name, std::uint16_t port, std::string& error);

private:
    friend struct PeerAnnouncerCallbacks;
    void publish(AvahiClient* client);

    std::string m_name;
    std::uint16_t m_port = 0;
    AvahiThreadedPoll* m_poll = nullptr;
    AvahiClient* m_client = nullptr;
    AvahiEntryGroup* m_group = nullptr;
};
