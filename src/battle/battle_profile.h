// The battle profile as the script host reads and changes it: each side's operator, score words
// and wins, the challenger side, the computer opponents' stage progress and the round time.
// Until the battle rules install their profile, the base record answers with its own fields.
#pragma once

#include <array>
#include <cstdint>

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
    static BattleProfile& Instance();
    // Installs the profile (null goes back to the base one); it must outlive its use.
    static void Install(BattleProfile* profile);

    // Score word k (0 to 2) of the side (0 or 1).
    virtual uint32_t GetScore(int side, int k) const;
    // Non-zero while a challenger has come in.
    virtual uint32_t GetChallengerSide() const { return 0; }
    // The score that decides the congratulations rank: score word 1 of side 0 once a challenger
    // has come in, else of side 1.
    int64_t GetDecidingScore() const;

    // Everything below is render thread only.

    SideRecord& Side(int side) { return sides_[side & 1]; }
    // The side a player operates: side 0 when its operator is a player, else side 1.
    int PlayerSide() const;
    // The side gains the amount on each score word, up to the score limit, and one win.
    void AddScoreAndWin(int side, uint32_t amount);

    int32_t AIStage() const { return aiStage_; }
    int32_t AIStageTotal() const { return aiStageTotal_; }
    bool IsFinalStage() const { return finalStage_; }
    // The opponents' stage and their number of stages; the final stage is not reached yet.
    void SetAIStageProgress(int32_t stage, int32_t total);
    // The opponents move on one stage, or reach the final one from the last; both sides' first
    // score words are cleared.
    void AdvanceAIStage();

    int32_t RoundTime() const { return roundTime_; }
    // The round time runs out at once; the UI hears "eventAdvanceTime".
    void ExpireRoundTime();

private:
    std::array<SideRecord, 2> sides_{};
    int32_t aiStage_ = 0;
    int32_t aiStageTotal_ = 0;
    bool finalStage_ = false;
    int32_t roundTime_ = 0;
};

}  // namespace application
