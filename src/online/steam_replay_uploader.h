// The upload of the current replay: the file the replay store wrote under its upload name is
// shared, then attached to the player's entry on the monthly board, where it becomes the player's
// monthly replay. The scripts start it, poll the state until it is attached or failed, and
// finalize it. Render thread (the online client's answers arrive there).
#pragma once

#include <cstdint>
#include <string>

#include "shim/online/types.h"

namespace shim::online {
class Client;
struct FileAttached;
struct FileShared;
}  // namespace shim::online

namespace application {

class SteamLeaderboardDetails;

class SteamReplayUploader {
public:
    // The states: idle, share in flight, shared, attach in flight, attached, failed.
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kSharing = 2;
    static constexpr int32_t kShared = 3;
    static constexpr int32_t kAttaching = 4;
    static constexpr int32_t kAttached = 5;
    static constexpr int32_t kFailed = -1;

    // The game's, on the process's online client, made on first use and kept to the end of the
    // process.
    static SteamReplayUploader& Instance();

    SteamReplayUploader(shim::online::Client& client, SteamLeaderboardDetails& boards);
    ~SteamReplayUploader();
    SteamReplayUploader(const SteamReplayUploader&) = delete;
    SteamReplayUploader& operator=(const SteamReplayUploader&) = delete;

    // The upload file's name in the account's file store: the save folder and the replay store's
    // upload name.
    static std::string UploadPath();

    // Shares the upload file, whatever the state; its attachment follows. Without the service the
    // upload fails at once.
    void Start();
    int32_t State() const { return state_; }
    // Back to idle.
    void Finalize() { state_ = kIdle; }
    // Attaches the shared file to the player's entry on the monthly board; the score uploads
    // re-attach the monthly replay this way after the monthly score changed.
    void Attach(shim::online::FileHandle file);

private:
    void OnShared(const shim::online::FileShared& answer);
    void OnAttached(shim::online::FileHandle file, const shim::online::FileAttached& answer);

    shim::online::Client& client_;
    SteamLeaderboardDetails& boards_;
    int32_t state_ = kIdle;
    shim::online::CallId shareCall_ = 0;   // the share awaited; 0: none
    shim::online::CallId attachCall_ = 0;  // the attachment awaited; 0: none
};

}  // namespace application
