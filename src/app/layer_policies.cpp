// The frame loop's and the pause's policies, taken from the owner settings and the online matching.
#include "app/layer_policies.h"

#include "core/renderer.h"
#include "online/online_matching.h"
#include "online/voice_playback.h"
#include "save/owner_setting.h"

namespace application {

bool FramesMaySkip() {
    return OwnerSetting::Instance().GetFrameRate() == 0 || OnlineMatching::Instance().IsInGame();
}

GamePause::OnlineRoom MatchingRoom() {
    const OnlineMatching& online = OnlineMatching::Instance();
    return {online.IsBusy(), online.GetRoomMemberCount(), online.IsGameSync(), online.IsGameSyncWaitFrame()};
}

void InstallLayerPolicies() {
    Renderer& renderer = Renderer::Instance();
    renderer.SetFrameSkipPolicy(&FramesMaySkip);
    renderer.SetMainLoopEndHook(&VoicePlayback::Close);
    GamePause::Instance().SetOnlineRoomQuery(&MatchingRoom);
}

}  // namespace application
