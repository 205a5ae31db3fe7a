#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {

class Pinger;

// What the pinger reports. Calls come from the thread that called start() (start) or from the
// pinger's reader thread (everything else).
class PingerDelegate {
public:
    virtual ~PingerDelegate() = default;
    virtual void pingerDidStart(Pinger& pinger, const sockaddr_in& address) = 0;
    virtual void pingerDidFail(Pinger& pinger, const std::string& error) = 0;
    virtual void pingerDidSendPacket(Pinger&, const std::vector<std::uint8_t>&) {}
    virtual void pingerDidFailToSendPacket(Pinger&, const std::vector<std::uint8_t>&, const std::string&) {}
    virtual void pingerDidReceivePingResponsePacket(Pinger&, const std::vector<std::uint8_t>&) {}
    virtual void pingerDidReceiveUnexpectedPacket(Pinger&, const std::vector<std::uint8_t>&) {}
};

// ICMP echo requests to one IPv4 address over an unprivileged ICMP datagram socket, with its own
// reader thread. Sending is safe from any thread.
class Pinger {
public:
    static constexpr std::size_t kPacketSize = 64;
    static constexpr std::size_t kPayloadSize = 56;

    static std::unique_ptr<Pinger> pingerWithHostAddress(const sockaddr_in& address);
    ~Pinger();
    Pinger(const Pinger&) = delete;
    Pinger& operator=(const Pinger&) = delete;

    void setDelegate(PingerDelegate* delegate) { m_delegate = delegate; }
    // Opens the socket and starts reading; reports pingerDidStart or pingerDidFail before returning.
    void start();
    // Closes the socket and ends the reader thread. Safe to call more than once, not from a callback.
    void stop();
    bool isRunning() const;
    // No data: the standard payload for the sequence number.
    void sendPingWithData(const std::optional<std::string>& data = std::nullopt);

    std::uint16_t identifier() const { return m_identifier; }
    std::uint16_t nextSequenceNumber() const { return m_nextSequenceNumber.load(); }

    // The packet pieces, public for tests.
    static std::string standardPayload(std::uint16_t sequenceNumber);
    static std::vector<std::uint8_t> makePacket(std::uint16_t identifier, std::uint16_t sequenceNumber,
                                                const std::string& payload);
    static std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t size);
    // Where the ICMP message of a received datagram starts: after an IPv4 header when there is one
    // (some systems hand it over), at 0 when the datagram is the bare ICMP message (Linux).
    static std::optional<std::size_t> icmpOffset(const std::vector<std::uint8_t>& datagram);
    bool isValidPingResponse(const std::vector<std::uint8_t>& datagram) const;

private:
    explicit Pinger(const sockaddr_in& address);
    void readLoop();
    void closeSocket();

    sockaddr_in m_hostAddress{};
    PingerDelegate* m_delegate = nullptr;
    std::uint16_t m_identifier;
    std::atomic<std::uint16_t> m_nextSequenceNumber{0};
    mutable std::mutex m_socketLock;
    int m_socket = -1;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_reader;
};

} // namespace vantrel
