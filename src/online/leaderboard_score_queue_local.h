// The real score-upload queue behind the installed score uploader: made on first use for the game,
// on the process's client, boards, replay uploader, online device and progress record; tests make
// their own on a hub client.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "online/leaderboards.h"
#include "shim/online/types.h"

namespace shim::online {
class Client;
struct ScoreUploaded;
}  // namespace shim::online

namespace application {

class GameProgress;
class OnlineDevice;
class SteamReplayUploader;

namespace online_detail {

// The score uploads, one in flight at a time and the others waiting in order. Boards 0..2 always
// take the score, the others keep the best; the details are {icon, kind, detail 2, detail 3,
// detail 4}. An upload that fails, or that cannot be made (no board, no service), ends without a
// rank and the next one goes on.
class LeaderboardScoreQueue final : public SteamScoreUploader {
public:
    // How many details an upload carries.
    static constexpr size_t kDetailCount = 5;
    // The kind of upload whose details 3 and 4 are the second and third team values.
    static constexpr int32_t kMatchKind = 3;

    static LeaderboardScoreQueue& Instance();

    // The rank class reads the signed-in player's record (the device's) and the rank the progress
    // record holds; a monthly upload re-attaches the player's monthly replay through the uploader.
    LeaderboardScoreQueue(shim::online::Client& client, SteamLeaderboardDetails& boards, SteamReplayUploader& replays,
                          OnlineDevice& device, const GameProgress& progress);
    ~LeaderboardScoreQueue() override;
    LeaderboardScoreQueue(const LeaderboardScoreQueue&) = delete;
    LeaderboardScoreQueue& operator=(const LeaderboardScoreQueue&) = delete;

    // A board outside the boards uploads nothing.
    void Upload(const ScoreUpload& upload, RankCallback onRank) override;
    bool IsBusy() const override { return call_ != 0 || !queue_.empty(); }

private:
    struct Request {
        ScoreUpload upload;
        RankCallback onRank;
    };

    std::array<int32_t, kDetailCount> Details(const ScoreUpload& upload) const;
    void PerformNext();
    void OnUploaded(const shim::online::ScoreUploaded& answer);

    shim::online::Client& client_;
    SteamLeaderboardDetails& boards_;
    SteamReplayUploader& replays_;
    OnlineDevice& device_;
    const GameProgress& progress_;
    std::deque<Request> queue_;
    Request inFlight_;
    shim::online::CallId call_ = 0;  // the upload awaited; 0: none
};

}  // namespace online_detail

}  // namespace application
