// The leaderboards' insides: the reader of the player's own entries and the time-attack uploader
// the scripts reach. Each is made on first use for the game; tests make their own on a hub client.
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
}  // namespace shim::online

namespace application {

namespace online_detail {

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
