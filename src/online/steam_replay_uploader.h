// The upload of the current replay: a file share, then its attachment to the leaderboard entry.
// The state word is 0 when idle, 2 while sharing and -1 on failure; further values as the upload
// proceeds. Until the leaderboard service exists an upload cannot start and fails at once.
#pragma once

#include <cstdint>

namespace application {

class SteamReplayUploader {
public:
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kFailed = -1;

    static SteamReplayUploader& Instance();

    void Start() { state_ = kFailed; }
    int32_t State() const { return state_; }
    void SetState(int32_t state) { state_ = state; }

private:
    SteamReplayUploader() = default;

    int32_t state_ = kIdle;  // render thread only
};

}  // namespace application
