// The battle profile as the script host reads and changes it: each side's operator, score words
// and wins, the challenger side, the computer opponents' stage progress and the round time.
// Until the battle rules install their profile, the base record answers with its own fields.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "ui/gfx_dispatcher.h"

namespace application {

class BattleProfile {
public:
    static constexpr int32_t kOperatorPlayer = 1;
    static constexpr uint32_t kScoreLimit = 99'999'999;

    struct SideRecord {
        int32_t operatorKind = 0;
        std::array<uint32_t, 3> scores = {};
        uint32_t winCount = 0;
    };

    virtual ~BattleProfile() = default;

    // The installed profile, or the base one.
    static BattleProfile& Instance() {
        static BattleProfile base;
        BattleProfile* profile = Installed().load(std::memory_order_acquire);
        return profile ? *profile : base;
    }
    // Installs the profile (null goes back to the base one); it must outlive its use.
    static void Install(BattleProfile* profile) { Installed().store(profile, std::memory_order_release); }

    // Score word k (0 to 2) of the side (0 or 1).
    virtual uint32_t GetScore(int side, int k) const { return sides_[side & 1].scores[static_cast<size_t>(k % 3)]; }
    // Non-zero while a challenger has come in.
    virtual uint32_t GetChallengerSide() const { return 0; }
    // The score that decides the congratulations rank: score word 1 of side 0 once a challenger
    // has come in, else of side 1.
    int64_t GetDecidingScore() const { return GetScore(GetChallengerSide() != 0 ? 0 : 1, 1); }

    // Render thread only.
    SideRecord& Side(int side) { return sides_[side & 1]; }
    int32_t aiStage = 0;
    int32_t aiStageTotal = 0;
    bool finalStage = false;
    int32_t roundTime = 0;

    // The round time runs out at once; the UI hears "eventAdvanceTime".
    void ExpireRoundTime() {
        roundTime = 0;
        BroadcastUIEvent("eventAdvanceTime", nullptr, 0);
    }

private:
    static std::atomic<BattleProfile*>& Installed() {
        static std::atomic<BattleProfile*> profile{nullptr};
        return profile;
    }

    std::array<SideRecord, 2> sides_{};
};

}  // namespace application
