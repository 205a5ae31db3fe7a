/*
 * Tests Pinger's ICMP echo packets: the exact bytes makePacket builds, the countdown payload, and
 * whether isValidPingResponse accepts replies with or without a leading IPv4 header. The reply
 * helper turns a request into the echo reply a host would send back. RecordingDelegate collects
 * the callbacks under a mutex so the test thread can wait for replies. The two live tests run
 * inside runInPrivateNetwork and are skipped when it reports that it cannot provide one; the
 * second passes a group range that makes the system refuse the socket.
 */
#include "transfer/Pinger.h"

#include "support/PrivateNetwork.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace vantrel {
namespace {

TEST(Pinger, FirstPacketMatchesTheWireLayoutByteForByte) {
    const std::string payload = "                          99 bottles of beer on the wall";
    // Type 8 with code 0 is an ICMP echo request; bytes 4-5 hold identifier 0x1234 and bytes 6-7
    // hold sequence 0.
    std::vector<std::uint8_t> expected = {8, 0, 0x06, 0xed, 0x12, 0x34, 0x00, 0x00};
    expected.insert(expected.end(), payload.begin(), payload.end());

    const auto packet = Pinger::makePacket(0x1234, 0, Pinger::standardPayload(0));
    EXPECT_EQ(packet, expected);
    EXPECT_EQ(packet.size(), Pinger::kPacketSize);
    // A receiver's check: the sum over the whole message, checksum included, folds to zero.
    EXPECT_EQ(Pinger::internetChecksum(packet.data(), packet.size()), 0);
}

TEST(Pinger, SequenceNumberAndChecksumAreBigEndian) {
    const auto packet = Pinger::makePacket(0x1234, 99, Pinger::standardPayload(99));
    EXPECT_EQ(packet[6], 0x00);
    // Sequence 99 fits in the low byte, so byte 6 is 0 and byte 7 is 99.
    EXPECT_EQ(packet[7], 99);
    EXPECT_EQ(packet[2], 0x1f);
    EXPECT_EQ(packet[3], 0x93);
    // A one-byte payload makes a 9-byte packet, so the checksum has to handle an odd last byte;
    // 0xbeef and 0x0102 show the high byte of each field coming first.
    const auto wrapped = Pinger::makePacket(0xbeef, 0x0102, "x");
    EXPECT_EQ(wrapped[4], 0xbe);
    EXPECT_EQ(wrapped[5], 0xef);
    EXPECT_EQ(wrapped[6], 0x01);
    EXPECT_EQ(wrapped[7], 0x02);
    EXPECT_EQ(Pinger::internetChecksum(wrapped.data(), wrapped.size()), 0); // odd length
}

TEST(Pinger, PayloadCountsDownAndWrapsEveryHundred) {
    const struct {
        std::uint16_t sequence;
        int number;
    } rows[] = {{0, 99}, {1, 98}, {99, 0}, {100, 99}, {65535, 64}};
    for (const auto& row : rows) {
        const auto payload = Pinger::standardPayload(row.sequence);
        SCOPED_TRACE(row.sequence);
        ASSERT_EQ(payload.size(), Pinger::kPayloadSize);
        char expected[64];
        // The number is right-aligned in 28 characters, so the phrase starts at offset 28 whatever
        // the number's width.
        std::snprintf(expected, sizeof expected, "%28d bottles of beer on the wall", row.number);
        EXPECT_EQ(payload, expected);
        EXPECT_EQ(payload.substr(28), " bottles of beer on the wall");
    }
}

// A reply to our echo as it arrives, with or without the IPv4 header in front.
std::vector<std::uint8_t> reply(std::uint16_t identifier, std::uint16_t sequence, bool withIpHeader,
                                std::uint8_t type = 0, std::uint8_t protocol = 1) {
    auto icmp = Pinger::makePacket(identifier, sequence, Pinger::standardPayload(sequence));
    // Setting type 0 turns the request into an echo reply; the checksum bytes are zeroed and then
    // recomputed, because changing the type invalidates the old sum.
    icmp[0] = type;
    icmp[2] = icmp[3] = 0;
    const auto sum = Pinger::internetChecksum(icmp.data(), icmp.size());
    icmp[2] = static_cast<std::uint8_t>(sum >> 8);
    icmp[3] = static_cast<std::uint8_t>(sum);
    if (!withIpHeader) return icmp;
    // A minimal IPv4 header: 0x45 means version 4 with a 20-byte header, and byte 9 holds the
    // protocol, 1 for ICMP and 17 for UDP.
    std::vector<std::uint8_t> datagram(20, 0);
    datagram[0] = 0x45;
    datagram[9] = protocol;
    datagram.insert(datagram.end(), icmp.begin(), icmp.end());
    return datagram;
}

TEST(Pinger, ReplyChecks) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    auto pinger = Pinger::pingerWithHostAddress(address);
    const auto id = pinger->identifier();
    // Two sends without a socket: both fail, both advance the sequence number.
    pinger->sendPingWithData();
    pinger->sendPingWithData();
    // With sequences 0 and 1 sent, replies to 0 and 1 are valid, and a reply to 2 is not.
    ASSERT_EQ(pinger->nextSequenceNumber(), 2);

    auto badChecksum = reply(id, 0, false);
    // Flipping a payload byte leaves the checksum stale.
    badChecksum[10] ^= 0xff;
    auto shortIpHeader = reply(id, 0, true);
    shortIpHeader[0] = 0x44; // header length 16 bytes: below the minimum
    // Each row pairs a datagram with whether it must be accepted. The 27 bytes of 0x45 read as a
    // 20-byte IPv4 header, which leaves 7 bytes, fewer than the 8-byte ICMP header.
    const struct {
        const char* name;
        std::vector<std::uint8_t> datagram;
        bool valid;
    } rows[] = {
        {"bare reply (Linux)", reply(id, 0, false), true},
        {"reply behind an IPv4 header", reply(id, 1, true), true},
        {"sequence not sent yet", reply(id, 2, false), false},
        {"another identifier", reply(static_cast<std::uint16_t>(id + 1), 0, false), false},
        {"echo request, not reply", reply(id, 0, false, 8), false},
        {"IPv4 header of another protocol", reply(id, 0, true, 0, 17), false},
        {"bad checksum", badChecksum, false},
        {"IPv4 header too short", shortIpHeader, false},
        {"IPv4 header without ICMP room", std::vector<std::uint8_t>(27, 0x45), false},
        {"shorter than an ICMP header", {0, 0, 0}, false},
        {"empty", {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pinger->isValidPingResponse(row.datagram), row.valid);
    }
}

class RecordingDelegate : public PingerDelegate {
public:
    void pingerDidStart(Pinger&, const sockaddr_in&) override { started = true; }
    void pingerDidFail(Pinger&, const std::string& e) override {
        // The mutex guards failed, error and replies, and changed wakes waitForReplies; started
        // and sent are atomics that are read without the lock.
        std::lock_guard lock(mutex);
        error = e;
        failed = true;
        changed.notify_all();
    }
    void pingerDidSendPacket(Pinger&, const std::vector<std::uint8_t>&) override { ++sent; }
    void pingerDidReceivePingResponsePacket(Pinger&, const std::vector<std::uint8_t>& packet) override {
        std::lock_guard lock(mutex);
        replies.push_back(packet);
        changed.notify_all();
    }
    bool waitForReplies(std::size_t n) {
        std::unique_lock lock(mutex);
        // Returns false if fewer than n replies arrive within five seconds, so a lost reply fails
        // the test instead of hanging it.
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return replies.size() >= n; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> started{false};
    std::atomic<int> sent{0};
    bool failed = false;
    std::string error;
    std::vector<std::vector<std::uint8_t>> replies;
};

sockaddr_in loopback() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

TEST(Pinger, EchoesOverLoopbackInAPrivateNetwork) {
    // runInPrivateNetwork returns an empty string when the body ran, or else the reason it could
    // not; a non-empty reason skips the test.
    const auto unavailable = test::runInPrivateNetwork([] {
        RecordingDelegate delegate;
        auto pinger = Pinger::pingerWithHostAddress(loopback());
        pinger->setDelegate(&delegate);
        pinger->start();
        // start must have reported success before anything is sent; the streamed error explains a
        // failure.
        ASSERT_TRUE(delegate.started) << delegate.error;
        pinger->sendPingWithData();
        pinger->sendPingWithData();
        ASSERT_TRUE(delegate.waitForReplies(2));
        pinger->stop();
        EXPECT_FALSE(pinger->isRunning());
        EXPECT_EQ(delegate.sent, 2);
        std::lock_guard lock(delegate.mutex);
        for (std::size_t i = 0; i < delegate.replies.size(); ++i) {
            const auto& r = delegate.replies[i];
            // icmpOffset skips an IPv4 header when the reply carries one; the value 0 covers a
            // bare reply.
            const auto offset = Pinger::icmpOffset(r).value_or(0);
            EXPECT_EQ(r[offset], 0); // echo reply
            EXPECT_EQ((r[offset + 4] << 8) | r[offset + 5], pinger->identifier());
            // The test expects replies in send order, so the i-th reply carries sequence i.
            EXPECT_EQ((r[offset + 6] << 8) | r[offset + 7], static_cast<int>(i));
            EXPECT_EQ(r.size() - offset, Pinger::kPacketSize);
        }
    });
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
}

TEST(Pinger, ARefusedSocketIsReportedAsAFailure) {
    // ping_group_range "1 0" admits no group: the system refuses the unprivileged ICMP socket.
    const auto unavailable = test::runInPrivateNetwork(
        [] {
            RecordingDelegate delegate;
            auto pinger = Pinger::pingerWithHostAddress(loopback());
            pinger->setDelegate(&delegate);
            pinger->start();
            EXPECT_FALSE(delegate.started);
            EXPECT_TRUE(delegate.failed);
            EXPECT_FALSE(delegate.error.empty());
            EXPECT_FALSE(pinger->isRunning());
            pinger->sendPingWithData(); // harmless without a socket
            // The failed send still advances the sequence number from 0 to 1.
            EXPECT_EQ(pinger->nextSequenceNumber(), 1);
        },
        "1 0");
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
}

} // namespace
} // namespace vantrel
