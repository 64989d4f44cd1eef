// The leaderboards' insides: the real score-upload queue, the reader of the player's own entries
// and the time-attack uploader the scripts reach. Each is made on first use for the game; tests
// make their own on a hub client.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "core/renderer.h"
#include "online/leaderboards.h"
#include "shim/online/types.h"

namespace shim::online {
class Client;
struct EntriesDownloaded;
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

// Reads the player's own score on a board into a destination, one read at a time in order. A read
// of a board whose handle is not known yet waits while the boards are being looked up.
class PlayerEntryReader {
public:
    static PlayerEntryReader& Instance();

    PlayerEntryReader(shim::online::Client& client, SteamLeaderboardDetails& boards);
    ~PlayerEntryReader();
    PlayerEntryReader(const PlayerEntryReader&) = delete;
    PlayerEntryReader& operator=(const PlayerEntryReader&) = delete;

    // The destination gets the score when the answer comes, 0 without an entry or when the read
    // fails; it must outlive the read. A board outside the boards reads nothing.
    void Read(int32_t board, uint32_t& destination);
    bool IsReading() const { return call_ != 0 || !queue_.empty(); }

private:
    struct Request {
        int32_t board = kMonthlyWinsBoard;
        uint32_t* destination = nullptr;
    };

    void StartNext();
    void OnEntries(const shim::online::EntriesDownloaded& answer);

    shim::online::Client& client_;
    SteamLeaderboardDetails& boards_;
    std::deque<Request> queue_;
    Request inFlight_;
    shim::online::CallId call_ = 0;  // the read awaited; 0: none
};

}  // namespace online_detail

// The time-attack uploads through the installed score uploader. It sits at the frame's end,
// where it has nothing to do.
class OnlineRankingLocalGameScoreUploaderImpl final : public OnlineRankingLocalGameScoreUploader, public RendererHook {
public:
    // The kind of a time-attack upload.
    static constexpr int32_t kTimeAttackKind = 1;

    explicit OnlineRankingLocalGameScoreUploaderImpl(Renderer& renderer);

    bool IsBusy() const override;
    int32_t LastError() const override { return 0; }
    void Upload(int32_t score, int32_t fighter) override;
    void OnRendererEvent(uint32_t) override {}
};

}  // namespace application
