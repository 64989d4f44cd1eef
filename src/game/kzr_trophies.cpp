// KZR trophy and replay-upload entries: game events reported to the achievements by an event
// number and one value, and the upload of the current replay.
#include "game/kzr_local.h"
#include "online/steam_replay_uploader.h"
#include "online/trophy.h"

namespace application::kzr_detail {
namespace {

// An event with a fixed value.
template <int32_t Event, int32_t Value>
int FixedEvent(LuaStack*) {
    Trophy_base::Instance().Unlock(Event, Value);
    return 0;
}

// An event with the integer argument 1 (0 when absent).
template <int32_t Event>
int ArgumentEvent(LuaStack* stack) {
    Trophy_base::Instance().Unlock(Event, OptInteger(stack->State(), 1, 0));
    return 0;
}

}  // namespace

int UnlockTrophysForMainMenu(LuaStack* stack) { return FixedEvent<Trophy::kMainMenu, Trophy::kNoValue>(stack); }

int UnlockTrophysForTimeAttack(LuaStack* stack) { return FixedEvent<Trophy::kTimeAttack, Trophy::kNoValue>(stack); }

int UnlockTrophysForTrial(LuaStack* stack) { return FixedEvent<Trophy::kTrial, Trophy::kNoValue>(stack); }

int UnlockTrophysForStoryClear(LuaStack* stack) { return FixedEvent<Trophy::kStoryClear, Trophy::kNoValue>(stack); }

int UnlockTrophysForStoryChapterOpen(LuaStack* stack) {
    return FixedEvent<Trophy::kStoryChapterOpen, Trophy::kNoValue>(stack);
}

int UnlockTrophysForOnlineCrateRoom(LuaStack* stack) {
    return FixedEvent<Trophy::kOnlineCreateRoom, Trophy::kNoValue>(stack);
}

int UnlockTrophysForCreateCustomizeColor(LuaStack* stack) {
    return FixedEvent<Trophy::kCreateCustomizeColor, Trophy::kNoValue>(stack);
}

int UnlockTrophysForCustomizeProfile(LuaStack* stack) {
    return FixedEvent<Trophy::kCustomizeProfile, Trophy::kNoValue>(stack);
}

int UnlockTrophysForArcadeBattleResult(LuaStack* stack) { return ArgumentEvent<Trophy::kArcadeBattleResult>(stack); }

int UnlockTrophysForBattleResult(LuaStack* stack) { return ArgumentEvent<Trophy::kBattleResult>(stack); }

int UnlockTrophysForOnlineBattleResult(LuaStack* stack) { return ArgumentEvent<Trophy::kOnlineBattleResult>(stack); }

int UnlockTrophysForArcadeClear(LuaStack* stack) { return ArgumentEvent<Trophy::kArcadeClear>(stack); }

int UnlockTrophysForTutorialClear(LuaStack* stack) { return ArgumentEvent<Trophy::kTutorialClear>(stack); }

int UnlockTrophysForArcadeSpecialIntrude(LuaStack* stack) {
    return ArgumentEvent<Trophy::kArcadeSpecialIntrude>(stack);
}

int UnlockTrophysForSurvival(LuaStack* stack) { return ArgumentEvent<Trophy::kSurvival>(stack); }

int InstallTrophy(LuaStack* stack) { return FixedEvent<Trophy::kInstall, 0>(stack); }

int GetDiskSpaceTrophy(LuaStack* stack) { return FixedEvent<Trophy::kDiskSpace, 0>(stack); }

int ChkTrophyFreeSize(LuaStack* stack) { return ReturnBoolean(stack->State(), Trophy_base::Instance().HasFreeSpace()); }

int IsReadyTrophy(LuaStack* stack) { return ReturnBoolean(stack->State(), !Trophy_base::Instance().IsBusy()); }

// 1 once the object is idle after a refused call, else 0.
int GetTrophyStatus(LuaStack* stack) {
    const Trophy_base& trophy = Trophy_base::Instance();
    return ReturnNumber(stack->State(), !trophy.IsBusy() && trophy.Status() != 0 ? 1 : 0);
}

int SetTrophyUnlockedIdAll(LuaStack*) {
    Trophy_base::Instance().SetUnlockedIdAll();
    return 0;
}

// Every achievement while the object is idle; the achievements act on it only with the
// developer switch.
int CheatUnlockTrophy(LuaStack* stack) {
    if (!Trophy_base::Instance().IsBusy()) FixedEvent<Trophy::kCheatUnlock, Trophy::kNoValue>(stack);
    return 0;
}

int BeginReplayUpload(LuaStack*) {
    SteamReplayUploader::Instance().Start();
    return 0;
}

int CheckReplayUpload(LuaStack* stack) { return ReturnNumber(stack->State(), SteamReplayUploader::Instance().State()); }

int FinalizeReplayUpload(LuaStack*) {
    SteamReplayUploader::Instance().Finalize();
    return 0;
}

}  // namespace application::kzr_detail
