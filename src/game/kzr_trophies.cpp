// KZR trophy and replay-upload entries: achievement-worthy moments named by a request code and
// one value, and the upload of the current replay.
#include "online/steam_replay_uploader.h"
#include "online/trophy.h"
#include "game/kzr_local.h"

namespace application::kzr_detail {
namespace {

// A request with a fixed value.
template <int32_t Code, int32_t Value>
int FixedRequest(LuaStack*) {
    Trophy::Instance().Request(Code, Value);
    return 0;
}

// A request with the integer argument 1 (0 when absent).
template <int32_t Code>
int ArgumentRequest(LuaStack* stack) {
    Trophy::Instance().Request(Code, OptInteger(stack->State(), 1, 0));
    return 0;
}

}  // namespace

int UnlockTrophysForMainMenu(LuaStack* stack) { return FixedRequest<1, -1>(stack); }

int UnlockTrophysForTimeAttack(LuaStack* stack) { return FixedRequest<8, -1>(stack); }

int UnlockTrophysForTrial(LuaStack* stack) { return FixedRequest<10, -1>(stack); }

int UnlockTrophysForStoryClear(LuaStack* stack) { return FixedRequest<11, -1>(stack); }

int UnlockTrophysForStoryChapterOpen(LuaStack* stack) { return FixedRequest<12, -1>(stack); }

int UnlockTrophysForOnlineCrateRoom(LuaStack* stack) { return FixedRequest<13, -1>(stack); }

int UnlockTrophysForCreateCustomizeColor(LuaStack* stack) { return FixedRequest<14, -1>(stack); }

int UnlockTrophysForCustomizeProfile(LuaStack* stack) { return FixedRequest<15, -1>(stack); }

int UnlockTrophysForArcadeBattleResult(LuaStack* stack) { return ArgumentRequest<2>(stack); }

int UnlockTrophysForBattleResult(LuaStack* stack) { return ArgumentRequest<3>(stack); }

int UnlockTrophysForOnlineBattleResult(LuaStack* stack) { return ArgumentRequest<4>(stack); }

int UnlockTrophysForArcadeClear(LuaStack* stack) { return ArgumentRequest<5>(stack); }

int UnlockTrophysForTutorialClear(LuaStack* stack) { return ArgumentRequest<6>(stack); }

int UnlockTrophysForArcadeSpecialIntrude(LuaStack* stack) { return ArgumentRequest<7>(stack); }

int UnlockTrophysForSurvival(LuaStack* stack) { return ArgumentRequest<9>(stack); }

int InstallTrophy(LuaStack* stack) { return FixedRequest<18, 0>(stack); }

int GetDiskSpaceTrophy(LuaStack* stack) { return FixedRequest<19, 0>(stack); }

int ChkTrophyFreeSize(LuaStack* stack) { return ReturnBoolean(stack->State(), Trophy::Instance().HasFreeSpace()); }

int IsReadyTrophy(LuaStack* stack) { return ReturnBoolean(stack->State(), !Trophy::Instance().IsBusy()); }

// 1 once the object is idle with its completion word set, else 0.
int GetTrophyStatus(LuaStack* stack) {
    const Trophy& trophy = Trophy::Instance();
    return ReturnNumber(stack->State(), !trophy.IsBusy() && trophy.CompletionWord() != 0 ? 1 : 0);
}

int SetTrophyUnlockedIdAll(LuaStack*) {
    Trophy::Instance().SetUnlockedIdAll();
    return 0;
}

// Developer switch: unlocks the developer's trophy while the object is idle.
int CheatUnlockTrophy(LuaStack* stack) {
    if (!Trophy::Instance().IsBusy()) FixedRequest<16, -1>(stack);
    return 0;
}

int BeginReplayUpload(LuaStack*) {
    SteamReplayUploader::Instance().Start();
    return 0;
}

int CheckReplayUpload(LuaStack* stack) { return ReturnNumber(stack->State(), SteamReplayUploader::Instance().State()); }

int FinalizeReplayUpload(LuaStack*) {
    SteamReplayUploader::Instance().SetState(SteamReplayUploader::kIdle);
    return 0;
}

}  // namespace application::kzr_detail
