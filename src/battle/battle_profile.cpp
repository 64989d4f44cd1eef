// The battle profile's base record and the slot its installed profile goes in.
#include "battle/battle_profile.h"

#include <algorithm>

#include "base/installable.h"
#include "ui/gfx_dispatcher.h"

namespace application {
namespace {

constinit vorlin::InstallSlot<BattleProfile> installedProfile;

}  // namespace

BattleProfile& BattleProfile::Instance() { return installedProfile.Get(); }

void BattleProfile::Install(BattleProfile* profile) { installedProfile.Install(profile); }

uint32_t BattleProfile::GetScore(int side, int k) const { return sides_[side & 1].scores[static_cast<size_t>(k % 3)]; }

int64_t BattleProfile::GetDecidingScore() const { return GetScore(GetChallengerSide() != 0 ? 0 : 1, 1); }

int BattleProfile::PlayerSide() const { return sides_[0].operatorKind == kOperatorPlayer ? 0 : 1; }

void BattleProfile::AddScoreAndWin(int side, uint32_t amount) {
    SideRecord& record = Side(side);
    for (uint32_t& score : record.scores) {
        score = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{score} + amount, kScoreLimit));
    }
    ++record.winCount;
}

void BattleProfile::SetAIStageProgress(int32_t stage, int32_t total) {
    aiStage_ = stage;
    aiStageTotal_ = total;
    finalStage_ = false;
}

void BattleProfile::AdvanceAIStage() {
    if (aiStage_ == aiStageTotal_) {
        finalStage_ = true;
    } else {
        ++aiStage_;
    }
    sides_[0].scores[0] = 0;
    sides_[1].scores[0] = 0;
}

void BattleProfile::ExpireRoundTime() {
    roundTime_ = 0;
    BroadcastUIEvent("eventAdvanceTime", nullptr, 0);
}

}  // namespace application
