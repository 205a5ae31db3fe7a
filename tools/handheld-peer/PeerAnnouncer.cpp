/*
 * Publishes the peer's service over avahi. announce creates a threaded poll and a client. When the
 * client reaches the running state, its callback calls publish, which makes one entry group, adds
 * a "_vantrel._tcp" service with the stored name and port, and commits it. The group callback
 * prints "announced" once the service is established, so a watching process can wait for that
 * line, and it reports collisions and failures on stderr. The destructor stops the poll thread
 * before freeing the client and the poll.
 */
#include "PeerAnnouncer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <cstdio>

// Static callbacks that avahi calls with the announcer as user data. As a friend, this struct can
// reach the private publish.
struct PeerAnnouncerCallbacks {
    static void onClient(AvahiClient* client, AvahiClientState state, void* self) {
        auto* announcer = static_cast<PeerAnnouncer*>(self);
        if (state == AVAHI_CLIENT_S_RUNNING) announcer->publish(client);
        if (state == AVAHI_CLIENT_FAILURE)
            std::fprintf(stderr, "handheld-peer: avahi: %s\n", avahi_strerror(avahi_client_errno(client)));
    }
    static void onGroup(AvahiEntryGroup*, AvahiEntryGroupState state, void*) {
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
            std::printf("announced\n");
            std::fflush(stdout);
        }
        if (state == AVAHI_ENTRY_GROUP_COLLISION || state == AVAHI_ENTRY_GROUP_FAILURE)
            std::fprintf(stderr, "handheld-peer: the service name could not be announced\n");
    }
};

PeerAnnouncer::~PeerAnnouncer() {
    // Stopping the thread first means no callback runs while the client is being freed.
    if (m_poll) avahi_threaded_poll_stop(m_poll);
    if (m_client) avahi_client_free(m_client); // frees the entry group with it
    if (m_poll) avahi_threaded_poll_free(m_poll);
}

void PeerAnnouncer::publish(AvahiClient* client) {
    if (!m_group) m_group = avahi_entry_group_new(client, PeerAnnouncerCallbacks::onGroup, this);
    // Returns when no group could be made, or when it already holds the service, so a repeated
    // running state adds no duplicate.
    if (!m_group || !avahi_entry_group_is_empty(m_group)) return;
    // Failures here are only logged, because announce has already returned true.
    if (avahi_entry_group_add_service(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                      m_name.c_str(), "_vantrel._tcp", nullptr, nullptr, m_port,
                                      nullptr) < 0 ||
        avahi_entry_group_commit(m_group) < 0)
        std::fprintf(stderr, "handheld-peer: avahi: %s\n", avahi_strerror(avahi_client_errno(client)));
}

bool PeerAnnouncer::announce(const std::string& name, std::uint16_t port, std::string& error) {
    m_name = name;
    m_port = port;
    m_poll = avahi_threaded_poll_new();
    if (!m_poll) {
        error = "out of memory";
        return false;
    }
    int code = 0;
    // The client callback runs inside avahi_client_new when the daemon is there: publish() then
    // sees m_client still unset, which it does not need.
    m_client = avahi_client_new(avahi_threaded_poll_get(m_poll), AvahiClientFlags(0),
                                PeerAnnouncerCallbacks::onClient, this, &code);
    // The poll is freed and nulled on failure, so the destructor does not free it a second time.
    if (!m_client) {
        error = avahi_strerror(code);
        avahi_threaded_poll_free(m_poll);
        m_poll = nullptr;
        return false;
    }
    // Started only once the client exists; from here on the callbacks run on the poll thread.
    avahi_threaded_poll_start(m_poll);
    return true;
}
