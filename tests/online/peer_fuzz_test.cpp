// The packet fuzz step replayed from a seed: runs of random packets from the peers and from the
// stranger keep every promise of the step (see peer_fuzz.h), in every stage of a game. Run under
// AddressSanitizer and UBSan by the suite.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "peer_fuzz.h"

namespace {

using application::PeerPacketCounts;

constexpr uint32_t kSeed = 20260115;
constexpr int kRounds = 400;
// Inputs from a setup byte alone to a few dozen packets.
constexpr size_t kInputBytesMax = 600;

// The counters of a dropped packet, by name.
constexpr std::pair<const char*, uint64_t PeerPacketCounts::*> kDropCounters[] = {
    {"fromStranger", &PeerPacketCounts::fromStranger},
    {"malformed", &PeerPacketCounts::malformed},
    {"oversized", &PeerPacketCounts::oversized},
    {"unknownCode", &PeerPacketCounts::unknownCode},
    {"voice", &PeerPacketCounts::voice},
    {"refused", &PeerPacketCounts::refused},
};

TEST(PeerPacketFuzz, SeededRunsKeepEveryPromise) {
    std::mt19937 random(kSeed);
    PeerPacketCounts dropped;
    int strangerRuns = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<uint8_t> bytes(1 + random() % kInputBytesMax);
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
        const peer_fuzz::Outcome outcome = peer_fuzz::SendAndStep(bytes);
        ASSERT_EQ(outcome.broken, "") << "round " << round;
        strangerRuns += outcome.strangerOnly ? 1 : 0;
        for (const auto& [name, counter] : kDropCounters) dropped.*counter += outcome.counts.*counter;
    }
    // Both kinds of run, and every way of dropping a packet: the runs reach past the first checks.
    EXPECT_GT(strangerRuns, kRounds / 4);
    EXPECT_LT(strangerRuns, 3 * kRounds / 4);
    for (const auto& [name, counter] : kDropCounters) EXPECT_GT(dropped.*counter, 0u) << name;
}

}  // namespace
