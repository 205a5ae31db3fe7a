/*
 * Sends ICMP echo requests to one IPv4 host over an unprivileged datagram socket and reads the
 * replies on a thread of its own. start() opens and binds the socket and a wake pipe, then
 * launches readLoop. stop() writes to the pipe to end the loop, joins the thread and closes both.
 * Any thread can send; each packet carries the identifier and a number taken from an atomic
 * sequence counter, and the reader accepts a reply only when its checksum, type, identifier and
 * sequence number fit what was sent. m_socketLock guards the descriptor between sending, reading
 * and closing.
 */
#include "Pinger.h"

#include "platform/Log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {

namespace {

// The echo header: type and code of one byte each, then checksum, identifier and sequence number
// of two bytes each.
constexpr std::size_t kIcmpHeaderSize = 8;
// An IPv4 header without options; the real length is read from the header itself.
constexpr std::size_t kIpv4HeaderMinSize = 20;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kEchoReply = 0;

// Network byte order: the bytes 0x12 0x34 give 0x1234.
std::uint16_t readBigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::string errorText(int err) {
    return std::strerror(err);
}

} // namespace

std::unique_ptr<Pinger> Pinger::pingerWithHostAddress(const sockaddr_in& address) {
    return std::unique_ptr<Pinger>(new Pinger(address));
}

Pinger::Pinger(const sockaddr_in& address)
    : m_hostAddress(address) {
    // The identifier is random per pinger; start() may replace it with the port the system binds.
    std::random_device random;
    m_identifier = static_cast<std::uint16_t>(random());
}

Pinger::~Pinger() {
    stop();
}

std::string Pinger::standardPayload(std::uint16_t sequenceNumber) {
    char text[kPayloadSize + 1];
    // The number is padded to 28 characters, and the text after it is 28 more, so the payload
    // fills kPayloadSize (56) exactly; the 57-byte buffer leaves room for the terminator. Sequence
    // 5 gives 94, and sequence 100 gives 99 again.
    std::snprintf(text, sizeof text, "%28d bottles of beer on the wall", 99 - (sequenceNumber % 100));
    return text;
}

std::uint16_t Pinger::internetChecksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    // One's-complement sum of 16-bit big-endian words; an odd last byte counts as the high byte of
    // a word padded with zero.
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += readBigEndian16(data + i);
    if (size % 2 != 0) sum += static_cast<std::uint32_t>(data[size - 1]) << 8;
    // Carries are folded back in: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF, which complements to 0. A
    // message that holds its own correct checksum sums to 0 in this way.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xffff);
}

std::vector<std::uint8_t> Pinger::makePacket(std::uint16_t identifier, std::uint16_t sequenceNumber,
                                             const std::string& payload) {
    // The vector starts zeroed, so the checksum field is 0 while the sum is taken.
    std::vector<std::uint8_t> packet(kIcmpHeaderSize);
    packet[0] = kEchoRequest;
    packet[1] = 0;
    packet[4] = static_cast<std::uint8_t>(identifier >> 8);
    packet[5] = static_cast<std::uint8_t>(identifier);
    packet[6] = static_cast<std::uint8_t>(sequenceNumber >> 8);
    packet[7] = static_cast<std::uint8_t>(sequenceNumber);
    packet.insert(packet.end(), payload.begin(), payload.end());
    const std::uint16_t sum = internetChecksum(packet.data(), packet.size());
    packet[2] = static_cast<std::uint8_t>(sum >> 8);
    packet[3] = static_cast<std::uint8_t>(sum);
    return packet;
}

std::optional<std::size_t> Pinger::icmpOffset(const std::vector<std::uint8_t>& datagram) {
    if (datagram.empty()) return std::nullopt;
    if ((datagram[0] >> 4) != 4) {
        // No IPv4 header: the bare ICMP message, as Linux's datagram sockets deliver it. An echo reply
        // starts with type 0, which can never be mistaken for an IPv4 version nibble.
        if (datagram.size() < kIcmpHeaderSize) return std::nullopt;
        return 0;
    }
    if (datagram.size() < kIpv4HeaderMinSize + kIcmpHeaderSize) return std::nullopt;
    // The low nibble counts 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes.
    const std::size_t headerLength = static_cast<std::size_t>(datagram[0] & 0x0f) * 4;
    if (headerLength < kIpv4HeaderMinSize) return std::nullopt;
    // Byte 9 of the IPv4 header is the protocol field.
    if (datagram[9] != IPPROTO_ICMP) return std::nullopt;
    // IP options can make the header longer than the minimum checked above.
    if (datagram.size() < headerLength + kIcmpHeaderSize) return std::nullopt;
    return headerLength;
}

bool Pinger::isValidPingResponse(const std::vector<std::uint8_t>& datagram) const {
    const auto offset = icmpOffset(datagram);
    if (!offset) return false;
    const std::uint8_t* icmp = datagram.data() + *offset;
    const std::size_t size = datagram.size() - *offset;
    // The sum covers the stored checksum too, so an intact message gives 0.
    if (internetChecksum(icmp, size) != 0) return false;
    if (icmp[0] != kEchoReply || icmp[1] != 0) return false;
    if (readBigEndian16(icmp + 4) != m_identifier) return false;
    // Any number already handed out is accepted, because sendPingWithData advances the counter
    // before it sends.
    return readBigEndian16(icmp + 6) < m_nextSequenceNumber.load();
}

bool Pinger::isRunning() const {
    std::lock_guard lock(m_socketLock);
    return m_socket >= 0;
}

void Pinger::start() {
    // A second start tears down the previous socket, thread and pipe first.
    stop();
    int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (sock < 0) {
        const int err = errno;
        if (m_delegate) m_delegate->pingerDidFail(*this, errorText(err));
        return;
    }
    // On Linux the bound port is the echo identifier; binding ours keeps the replies matchable. If it
    // is taken, the system picks one and we adopt it.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(m_identifier);
    if (::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        local.sin_port = 0;
        socklen_t length = sizeof local;
        if (::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            const int err = errno;
            ::close(sock);
            if (m_delegate) m_delegate->pingerDidFail(*this, errorText(err));
            return;
        }
        // The identifier follows the port the system chose, since that is the identifier the
        // replies will carry.
        m_identifier = ntohs(local.sin_port);
    }
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(sock);
        if (m_delegate) m_delegate->pingerDidFail(*this, errorText(err));
        return;
    }
    {
        // The descriptor is stored before the thread starts, because readLoop reads it right away.
        std::lock_guard lock(m_socketLock);
        m_socket = sock;
    }
    m_reader = std::thread([this] { readLoop(); });
    if (m_delegate) m_delegate->pingerDidStart(*this, m_hostAddress);
}

void Pinger::stop() {
    // If start failed before pipe2, both pipe ends are still -1 and nothing is written.
    if (m_wakePipe[1] >= 0) {
        const char wake = 1;
        [[maybe_unused]] auto written = ::write(m_wakePipe[1], &wake, 1);
    }
    // The join comes before any close, so the reader never polls a closed descriptor.
    if (m_reader.joinable()) m_reader.join();
    closeSocket();
    for (int& fd : m_wakePipe) {
        if (fd >= 0) ::close(fd);
        // Setting the ends back to -1 turns a second stop, or the one in the destructor, into a
        // no-op.
        fd = -1;
    }
}

void Pinger::closeSocket() {
    std::lock_guard lock(m_socketLock);
    // The reader calls this on error as well; holding the lock keeps a concurrent send from using
    // the descriptor while it closes.
    if (m_socket >= 0) ::close(m_socket);
    m_socket = -1;
}

void Pinger::sendPingWithData(const std::optional<std::string>& data) {
    // The number advances before the send, whether or not it works: a reply on a fast link can be
    // read before sendto returns, and must already count as sent.
    const std::uint16_t sequence = m_nextSequenceNumber.fetch_add(1);
    const auto packet = makePacket(m_identifier, sequence, data ? *data : standardPayload(sequence));
    std::string failure;
    {
        std::lock_guard lock(m_socketLock);
        // sendto runs under the lock, so closeSocket cannot close the descriptor during the send.
        if (m_socket < 0) {
            failure = "not started";
        } else {
            const ssize_t sent =
                ::sendto(m_socket, packet.data(), packet.size(), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&m_hostAddress), sizeof m_hostAddress);
            if (sent < 0)
                failure = errorText(errno);
            else if (static_cast<std::size_t>(sent) != packet.size())
                failure = "short send";
        }
    }
    if (failure.empty()) {
        if (m_delegate) m_delegate->pingerDidSendPacket(*this, packet);
    } else {
        Log::infof("#{} send failed: {}", sequence, failure);
        if (m_delegate) m_delegate->pingerDidFailToSendPacket(*this, packet, failure);
    }
}

void Pinger::readLoop() {
    int sock;
    {
        std::lock_guard lock(m_socketLock);
        // The descriptor is copied once; only this thread closes it before stop joins it.
        sock = m_socket;
    }
    // 65535 bytes hold any IPv4 datagram, so nothing is cut short.
    std::vector<std::uint8_t> buffer(65535);
    for (;;) {
        pollfd fds[2] = {{sock, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        // With no timeout, the loop waits until a datagram arrives or stop writes to the wake
        // pipe.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            closeSocket();
            if (m_delegate) m_delegate->pingerDidFail(*this, errorText(err));
            return;
        }
        // A wake ends the loop even while a reply is still waiting to be read.
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        // MSG_DONTWAIT turns a readiness with nothing to read into EAGAIN instead of a block that
        // would keep stop waiting on the join.
        const ssize_t got = ::recv(sock, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            const int err = errno;
            closeSocket();
            if (m_delegate) m_delegate->pingerDidFail(*this, errorText(err));
            return;
        }
        std::vector<std::uint8_t> datagram(buffer.begin(), buffer.begin() + got);
        if (isValidPingResponse(datagram)) {
            if (m_delegate) m_delegate->pingerDidReceivePingResponsePacket(*this, datagram);
            continue;
        }
        if (const auto offset = icmpOffset(datagram)) {
            const std::uint8_t* icmp = datagram.data() + *offset;
            // icmpOffset guarantees at least 8 bytes from the offset, so the reads at +4 and +6
            // stay in range.
            Log::infof("#{} unexpected ICMP type={}, code={}, identifier={}", readBigEndian16(icmp + 6),
                       icmp[0], icmp[1], readBigEndian16(icmp + 4));
        } else {
            Log::infof("unexpected packet size={}", datagram.size());
        }
        if (m_delegate) m_delegate->pingerDidReceiveUnexpectedPacket(*this, datagram);
    }
}

} // namespace vantrel
