// The game's leaderboards: the 42 fixed boards found at start-up (the monthly board takes a new
// name each month), the queue of score uploads with their five details, the time-attack upload
// the scripts use, and the read of the player's own entry on the monthly board. Everything runs
// on the render thread (the online client's call results arrive there), except the queries marked
// "any thread", which the ranking browser's read threads use.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/installable.h"
#include "shim/online/types.h"

namespace shim::online {
class Client;
struct BoardFound;
struct EntriesDownloaded;
struct SignInChanged;
}  // namespace shim::online

namespace application {

struct OnlinePlayRecord;
class SteamStats;

// The boards, by index: the index is what every part of the game names a board by.
inline constexpr int32_t kLeaderboardCount = 42;
inline constexpr int32_t kPlayerRankBoard = 0;
inline constexpr int32_t kTotalWinsBoard = 1;
inline constexpr int32_t kMonthlyWinsBoard = 2;
inline constexpr int32_t kTimeAttackGeneralBoard = 3;
inline constexpr int32_t kTimeAttackFirstFighterBoard = 4;  // + the fighter id, 0..kTimeAttackFighters - 1
inline constexpr int32_t kTimeAttackFighters = 38;

// Whether the index names one of the boards.
constexpr bool IsLeaderboardIndex(int32_t index) { return index >= 0 && index < kLeaderboardCount; }

// The monthly board's name for a server time: "Total Monthly Wins_<year>_<month counted from 0>".
std::string MonthlyBoardName(uint32_t serverTime);

// The rank class uploaded as detail 2 on boards 0..2: the highest class whose floor the points
// reach, or the rank held when the points still stay above that rank's bound.
int32_t RankClass(int64_t points, int32_t heldRank);

// Finds the boards' handles, a few lookups at a time; keeps the monthly board's name and the
// replay attached to the player's monthly entry.
class SteamLeaderboardDetails {
public:
    // Lookups under way at once, at most.
    static constexpr int32_t kLookupsAtOnce = 5;

    // The game's, on the process's online client, made on first use and kept to the end of the
    // process.
    static SteamLeaderboardDetails& Instance();

    // Finds the boards on the client; once every board was looked up, the statistics are asked
    // for. A sign-in after start looks up again the boards that were not found.
    SteamLeaderboardDetails(shim::online::Client& client, SteamStats& stats);
    ~SteamLeaderboardDetails();
    SteamLeaderboardDetails(const SteamLeaderboardDetails&) = delete;
    SteamLeaderboardDetails& operator=(const SteamLeaderboardDetails&) = delete;

    // One set-up step: start-up runs the first, every lookup's answer the next.
    void Update();
    // The board's name (the monthly board's current one); "" outside the boards.
    std::string BoardName(int32_t index) const;
    // The board's handle; 0 while not found, and outside the boards. Any thread.
    shim::online::BoardHandle Handle(int32_t index) const;
    // Whether lookups are under way. Any thread.
    bool IsFinding() const;
    // How many boards have a handle.
    int32_t FoundCount() const;
    // The replay attached to the player's entry on the monthly board (kNoFile: none).
    shim::online::FileHandle OwnMonthlyReplay() const;
    void SetOwnMonthlyReplay(shim::online::FileHandle file);
    // The monthly check: when the server's clock has reached a later month than the monthly
    // board's name, looks the board up again under the new month's name (true); else false.
    bool CheckMonthlyBoard();
    // Told after each lookup's answer was taken (the player-entry reads wait for the monthly
    // board). One listener; an empty function removes it.
    void SetLookupListener(std::function<void()> listener);

private:
    // Where a board's lookup stands.
    enum class Lookup : uint8_t { waiting, asking, found, missing };

    void Ask(int32_t index);
    void OnFound(int32_t index, const shim::online::BoardFound& answer);
    void ReadOwnMonthlyEntry();
    void OnOwnMonthlyEntry(const shim::online::EntriesDownloaded& answer);
    void OnSignInChanged(const shim::online::SignInChanged& event);
    int32_t Asking() const;
    bool IsSettled() const;

    shim::online::Client& client_;
    SteamStats& stats_;
    std::array<std::atomic<shim::online::BoardHandle>, kLeaderboardCount> handles_{};
    std::atomic<bool> finding_{false};
    std::atomic<shim::online::FileHandle> ownMonthlyReplay_{shim::online::kNoFile};
    std::array<Lookup, kLeaderboardCount> lookups_{};
    std::array<shim::online::CallId, kLeaderboardCount> calls_{};  // the lookup awaited, per board
    shim::online::CallId ownEntryCall_ = 0;
    shim::online::SubscriptionId signIn_ = 0;
    bool statsAsked_ = false;
    uint32_t monthlyTime_ = 0;  // the server time the monthly name was made at; 0: not yet
    std::string monthlyName_;
    std::function<void()> lookupListener_;
};

namespace online_detail {

// One score for a board, with its details: the player's icon, the kind of upload (1 time attack,
// 3 online match) and the three team values (a fighter id each, -1 for an empty place).
struct ScoreUpload {
    int32_t board = kPlayerRankBoard;
    int32_t score = 0;
    int32_t icon = 0;
    int32_t kind = 0;
    std::array<int32_t, 3> team{-1, -1, -1};

    bool operator==(const ScoreUpload&) const = default;
};

// The queue of score uploads, performed one after the other. Tests of the uploads' callers
// install their own; the game uses the real queue.
class SteamScoreUploader {
public:
    // Told the board's new global rank of the player once the upload succeeded, kNoRank once it
    // failed or could not go out.
    using RankCallback = std::function<void(int32_t globalRank)>;
    static constexpr int32_t kNoRank = -1;

    virtual ~SteamScoreUploader() = default;

    // Queues the upload; the callback, when there is one, hears the rank it reached (or kNoRank).
    virtual void Upload(const ScoreUpload& upload, RankCallback onRank) = 0;
    // An upload is in flight or waits in the queue.
    virtual bool IsBusy() const = 0;

    // The slot of the installed uploader (the real queue unless a test installs another).
    static vorlin::InstallSlot<SteamScoreUploader>& Slot();
};

// Reads the player's own score on the monthly board into the record's monthly wins when it
// arrives (0 without an entry).
void SteamGetPlayerEntry(OnlinePlayRecord& record);

}  // namespace online_detail

// The time-attack upload the scripts reach: the score goes to the general time-attack board and
// then to the fighter's own, both keeping the best.
class OnlineRankingLocalGameScoreUploader {
public:
    static OnlineRankingLocalGameScoreUploader& Instance();

    virtual ~OnlineRankingLocalGameScoreUploader() = default;
    virtual bool IsBusy() const = 0;
    virtual int32_t LastError() const = 0;
    // A fighter id outside 0..kTimeAttackFighters - 1 uploads nothing.
    virtual void Upload(int32_t score, int32_t fighter) = 0;
};

}  // namespace application

// With no uploader installed, the slot answers the real queue.
template <>
application::online_detail::SteamScoreUploader&
vorlin::InstallSlot<application::online_detail::SteamScoreUploader>::Neutral();
