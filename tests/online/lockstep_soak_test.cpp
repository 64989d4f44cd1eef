// The input lockstep soaked on the test hub: two players feed seeded random words for 10,000
// played frames while every leg of both players' links loses and delays packets by a seed. Both
// sides must play the same pair on every frame, each pair must be the words the two sides fed in
// for that frame, and at moderate loss no side may stall for long.
//
// Each case prints one line, `soak loss=PERMILLE seed=S frames=N desyncs=D longest_stall=F`; the
// seed (the hub's faults and the players' words) is kDefaultSeed unless GRAVNOR_TEST_SEED gives
// another, so a failing run is repeated with
//   GRAVNOR_TEST_SEED=S build-asan/tests/online/lockstep_soak_tests
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug_log.h"
#include "match_fixture.h"

namespace application {
namespace {

using match_fixture::MatchTest;
using shim::online::Client;
using shim::online::test::Direction;
using shim::online::test::LinkFaults;

constexpr uint64_t kDefaultSeed = 20240615;
constexpr int kSoakFrames = 10'000;
// Steps each side may take to play its kSoakFrames: stalled frames cost steps too.
constexpr int kStepBudget = 4 * kSoakFrames;
constexpr uint32_t kDelayMinMs = 0;
constexpr uint32_t kDelayMaxMs = 100;

// One soak: the loss of every leg, and the longest run of stalled frames allowed, if any.
struct SoakCase {
    int lossPermille;
    std::optional<int> stallLimit;
};

constexpr SoakCase kSoakCases[] = {
    {.lossPermille = 0, .stallLimit = std::nullopt},
    {.lossPermille = 50, .stallLimit = 120},
    {.lossPermille = 300, .stallLimit = std::nullopt},
};

// The run's seed: GRAVNOR_TEST_SEED when set, else kDefaultSeed; a setting that is not a number
// fails the test.
uint64_t SoakSeed() {
    const char* setting = std::getenv("GRAVNOR_TEST_SEED");
    if (setting == nullptr) return kDefaultSeed;
    const std::string_view text(setting);
    uint64_t seed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
    if (error != std::errc{} || end != text.data() + text.size()) {
        ADD_FAILURE() << "GRAVNOR_TEST_SEED is not a whole number: \"" << text << "\"";
        return kDefaultSeed;
    }
    return seed;
}

// What one side did, frame by frame: the word it wrote for each write frame, the pair it played
// for each read frame, and its stalls.
struct SideRecord {
    std::vector<uint32_t> written;
    std::vector<uint64_t> played;
    int stallRun = 0;
    int longestStall = 0;

    // Starts from the frames the lockstep wrote and played before the record began, with word 0.
    explicit SideRecord(const LockstepView& start)
        : written(static_cast<size_t>(start.writeFrame)), played(static_cast<size_t>(start.readFrame)) {}

    // Takes one step's outcome: the word offered, the lockstep before and after the step.
    void Take(uint32_t word, const LockstepView& before, const LockstepView& after) {
        if (after.writeFrame != before.writeFrame) {
            EXPECT_EQ(after.writeFrame, static_cast<int32_t>(written.size()) + 1) << "the write frame skipped";
            written.push_back(word);
        }
        if (after.readFrame != before.readFrame) {
            EXPECT_EQ(after.readFrame, static_cast<int32_t>(played.size()) + 1) << "the read frame skipped";
            played.push_back(after.agreedPair);
        }
        stallRun = after.stall ? stallRun + 1 : 0;
        longestStall = std::max(longestStall, stallRun);
    }
};

// Frames of the first `frames` whose pairs differ between the sides or from the words fed in
// (side 0's word low, side 1's high); a frame played before both words were written counts too.
int CountDesyncs(const SideRecord& owner, const SideRecord& guest, size_t frames) {
    int desyncs = 0;
    for (size_t f = 0; f < frames; ++f) {
        const bool fedBoth = f < owner.written.size() && f < guest.written.size();
        const uint64_t fed = fedBoth ? static_cast<uint64_t>(guest.written[f]) << 32 | owner.written[f] : 0;
        if (fedBoth && owner.played[f] == fed && guest.played[f] == fed) continue;
        if (desyncs == 0) {
            ADD_FAILURE() << "frame " << f << ": the owner played " << std::hex << owner.played[f] << ", the guest "
                          << guest.played[f] << (fedBoth ? ", the words fed were " : ", before both words were fed ")
                          << fed;
        }
        ++desyncs;
    }
    return desyncs;
}

class LockstepSoak : public MatchTest, public ::testing::WithParamInterface<SoakCase> {
public:
    LockstepSoak() : LockstepSoak(SoakSeed()) {}

    // The stall and ping lines of the lockstep's log would drown the soak's own line.
    void SetUp() override {
        vorlin::VrDebuggerLog::Instance().SetMask(vorlin::kLogWarning);
        MatchTest::SetUp();
    }

protected:
    explicit LockstepSoak(uint64_t seed) : MatchTest(seed), seed_(seed) {}

    // Both legs of both players' links lose `lossPermille` and delay by kDelayMinMs..kDelayMaxMs.
    void FaultLinks(int lossPermille) {
        const LinkFaults faults{
            .loss_permille = lossPermille, .delay_min_ms = kDelayMinMs, .delay_max_ms = kDelayMaxMs};
        for (const Client* client : {owner_->client, guest_->client}) {
            for (Direction leg : {Direction::client_to_service, Direction::service_to_client}) {
                hub_.set_link(*client, leg, faults);
            }
        }
    }

    uint64_t seed_;
};

TEST_P(LockstepSoak, BothSidesPlayTheFedWordsOnEveryFrame) {
    ASSERT_FALSE(HasFailure()) << "no usable seed";
    const SoakCase soak = GetParam();
    FaultLinks(soak.lossPermille);
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(StartLockstep());

    std::mt19937_64 words(seed_);
    // The handshake's frames wrote word 0 on the side that ran first.
    SideRecord owner(owner_->match->Lockstep());
    SideRecord guest(guest_->match->Lockstep());
    ASSERT_EQ(owner.played.size() + guest.played.size(), 0u);
    for (int step = 0; step < kStepBudget; ++step) {
        if (owner.played.size() >= kSoakFrames && guest.played.size() >= kSoakFrames) break;
        const auto ownerWord = static_cast<uint32_t>(words());
        const auto guestWord = static_cast<uint32_t>(words());
        const LockstepView ownerBefore = owner_->match->Lockstep();
        const LockstepView guestBefore = guest_->match->Lockstep();
        Frame(ownerWord, guestWord);
        owner.Take(ownerWord, ownerBefore, owner_->match->Lockstep());
        guest.Take(guestWord, guestBefore, guest_->match->Lockstep());
        if (HasFailure()) break;
    }

    const size_t frames = std::min(owner.played.size(), guest.played.size());
    const int desyncs = CountDesyncs(owner, guest, frames);
    const int longestStall = std::max(owner.longestStall, guest.longestStall);
    std::printf("soak loss=%d seed=%llu frames=%zu desyncs=%d longest_stall=%d\n", soak.lossPermille,
                static_cast<unsigned long long>(seed_), frames, desyncs, longestStall);
    std::fflush(stdout);

    EXPECT_GE(frames, static_cast<size_t>(kSoakFrames)) << "within " << kStepBudget << " steps";
    EXPECT_EQ(desyncs, 0);
    if (soak.stallLimit) {
        EXPECT_LE(longestStall, *soak.stallLimit);
    }
}

INSTANTIATE_TEST_SUITE_P(Loss, LockstepSoak, ::testing::ValuesIn(kSoakCases),
                         [](const ::testing::TestParamInfo<SoakCase>& info) {
                             return "Permille" + std::to_string(info.param.lossPermille);
                         });

}  // namespace
}  // namespace application
