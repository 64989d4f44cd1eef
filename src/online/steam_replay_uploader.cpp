// The upload of the current replay: the share, its attachment to the monthly board, and the
// attachment's answer that makes the file the player's monthly replay.
#include "online/steam_replay_uploader.h"

#include <utility>

#include "online/leaderboards.h"
#include "save/contents_storage.h"
#include "save/replay_manager.h"
#include "shim/online/client.h"

namespace application {

using shim::online::CallId;
using shim::online::FileAttached;
using shim::online::FileHandle;
using shim::online::FileShared;
using shim::online::Result;

// Kept to the end of the process, like the match session: the client it was made on need not
// outlive it.
SteamReplayUploader& SteamReplayUploader::Instance() {
    static SteamReplayUploader& instance =
        *new SteamReplayUploader(shim::online::default_client(), SteamLeaderboardDetails::Instance());
    return instance;
}

SteamReplayUploader::SteamReplayUploader(shim::online::Client& client, SteamLeaderboardDetails& boards)
    : client_(client), boards_(boards) {}

SteamReplayUploader::~SteamReplayUploader() {
    client_.cancel_await(shareCall_);
    client_.cancel_await(attachCall_);
}

std::string SteamReplayUploader::UploadPath() {
    return std::string(ContentsStorage::kSaveFolder) + ReplayManager::UploadFileName();
}

// A share that cannot be asked for (no service) fails at once; an earlier share's answer is no
// longer awaited.
void SteamReplayUploader::Start() {
    client_.cancel_await(std::exchange(shareCall_, 0));
    const CallId call = client_.signed_in() ? client_.share_file(UploadPath()) : 0;
    if (call == 0) {
        state_ = kFailed;
        return;
    }
    shareCall_ = call;
    state_ = kSharing;
    client_.await_result<FileShared>(call, [this](const FileShared& answer) { OnShared(answer); });
}

void SteamReplayUploader::OnShared(const FileShared& answer) {
    shareCall_ = 0;
    if (answer.transport_failed || answer.result != Result::ok) {
        state_ = kFailed;
        return;
    }
    state_ = kShared;
    Attach(answer.file);
}

// Without the monthly board or the service the attachment fails at once.
void SteamReplayUploader::Attach(FileHandle file) {
    client_.cancel_await(std::exchange(attachCall_, 0));
    const shim::online::BoardHandle board = boards_.Handle(kMonthlyWinsBoard);
    const CallId call = board != 0 && client_.signed_in() ? client_.attach_file(board, file) : 0;
    if (call == 0) {
        state_ = kFailed;
        return;
    }
    attachCall_ = call;
    state_ = kAttaching;
    client_.await_result<FileAttached>(call, [this, file](const FileAttached& answer) { OnAttached(file, answer); });
}

void SteamReplayUploader::OnAttached(FileHandle file, const FileAttached& answer) {
    attachCall_ = 0;
    if (answer.transport_failed || answer.result != Result::ok) {
        state_ = kFailed;
        return;
    }
    state_ = kAttached;
    boards_.SetOwnMonthlyReplay(file);
}

}  // namespace application
