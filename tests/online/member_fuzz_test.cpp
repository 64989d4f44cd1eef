// The member fuzz step replayed from a seed: random received member records and player data, and
// the all-zero and all-ones ones, keep every promise of the step (see member_fuzz.h). Run under
// AddressSanitizer and UBSan by the suite.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "member_fuzz.h"

namespace {

constexpr uint32_t kMemberFuzzSeed = 20261215;
constexpr int kMemberFuzzRounds = 2000;
// Both records are 3,568 bytes; shorter inputs repeat.
constexpr size_t kMemberFuzzBytesMax = 4000;

TEST(MemberFuzz, SeededRecordsKeepEveryPromise) {
    std::mt19937 random(kMemberFuzzSeed);
    for (int round = 0; round < kMemberFuzzRounds; ++round) {
        std::vector<uint8_t> bytes(random() % kMemberFuzzBytesMax);
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
        ASSERT_EQ(member_fuzz::ClampAndRead(bytes).broken, "") << "round " << round;
    }
}

TEST(MemberFuzz, TheExtremeRecordsKeepEveryPromise) {
    for (const uint8_t fill : {0x00, 0xFF, 0x80, 0x7F}) {
        const std::vector<uint8_t> bytes(1, fill);
        EXPECT_EQ(member_fuzz::ClampAndRead(bytes).broken, "") << "every byte " << int{fill};
    }
}

}  // namespace
