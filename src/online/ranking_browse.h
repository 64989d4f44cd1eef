// The ranking browse: one view per leaderboard, shown as ten-row pages of the global list or of the
// player's friends, the jump to the player's own entry, and the download of a row's replay. The
// front decides when the rows it holds can serve a request and when a read is needed; the
// implementation reads on worker threads and hands the results over once a frame (after drawing).
// The scripts (library "Online"), the menus' "game" table and the replay store use the installed
// browse, which is the game's own unless a test installs another. Render thread only, but for
// Shutdown.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/renderer.h"
#include "online/leaderboards.h"
#include "online/online_matching.h"
#include "shim/online/types.h"

namespace application {

// One leaderboard row, copied out of the current view. The empty row: every number 0, flags clear,
// name empty.
struct RankingRow {
    static constexpr int32_t kTeamGroups = 2;
    static constexpr int32_t kTeamSlots = 3;
    static constexpr uint32_t kIconMask = 0x7FFF;  // the player icon in the icon word's low 15 bits
    static constexpr uint8_t kReplayFlag = 1u << 0;
    static constexpr uint8_t kCurrentFlag = 1u << 1;  // the row is the local player's

    int32_t rank = 0;
    uint32_t iconWord = 0;
    uint8_t flags = 0;
    // Two groups of three reserved words (group g, slot s at 3 x g + s); always 0.
    std::array<int32_t, kTeamGroups * kTeamSlots> team{};
    int64_t ratingPoint = 0;  // the entry's score
    int64_t option1 = 0;      // the entry's detail 2
    std::string name;
    shim::online::FileHandle replayHandle = 0;  // the replay attached to the entry (kNoFile: none)
};

// The rows held for one board and the page shown of them, as list positions.
struct RankingView {
    std::vector<RankingRow> rows;
    int32_t total = 0;          // the board's entry count at the last read
    int64_t scrollSize = 0;     // positions the list scrolls over
    int64_t firstPosition = 0;  // the position of the first held row
    int64_t windowStart = 0;    // the page: [windowStart, windowEnd)
    int64_t windowEnd = 0;
    int32_t ownRow = -1;      // the first held row of the local player, -1 when none
    uint64_t readTimeMs = 0;  // the online clock at the last delivery
    bool friends = false;     // the filter the rows were read with
    bool stale = true;        // the rows may not serve a page
};

class OnlineRankingBrowse : public RendererHook {
public:
    static constexpr int32_t kViewCount = kLeaderboardCount;
    static constexpr int32_t kNoView = kLeaderboardCount;  // also what "releases every view"
    static constexpr int32_t kPageRows = 10;
    static constexpr int32_t kReadRows = 30;  // a page read asks for this many rows ...
    static constexpr int32_t kReadLead = 10;  // ... starting this many before the page
    // Held rows older than this many whole seconds no longer serve a page.
    static constexpr uint64_t kViewLifetimeSeconds = 300;
    // The own row is shown this many positions above a page's end.
    static constexpr int32_t kOwnRowFromEnd = 6;

    // The read in progress.
    static constexpr int32_t kReadNone = 0;
    static constexpr int32_t kReadPage = 1;
    static constexpr int32_t kReadFriends = 3;
    // The status the scripts read.
    static constexpr int32_t kStatusNoView = 0;
    static constexpr int32_t kStatusReading = 1;
    static constexpr int32_t kStatusReady = 2;
    // The detail and replay download states.
    static constexpr int32_t kDownloadIdle = 0;
    static constexpr int32_t kDownloading = 1;
    static constexpr int32_t kDetailReady = 2;
    static constexpr int32_t kReplayReady = 2;

    OnlineRankingBrowse();
    ~OnlineRankingBrowse() override;

    // The installed browse, or the game's own.
    static OnlineRankingBrowse& Instance();
    // Installs a browse (null goes back to the game's own); it must outlive its use.
    static void Install(OnlineRankingBrowse* browse);

    // Once a frame: the implementation's delivery.
    void OnRendererEvent(uint32_t event) override;

    // ---- Views ----

    // A board's view becomes the current one and shows its page, read when its rows cannot serve
    // it; kNoView releases everything; any other index is ignored.
    void SelectView(int32_t board);
    // Flips the friend filter and reads the current view anew; nothing without a view or during a
    // read. Answers the filter.
    bool ToggleFriendFilter();
    // The current view's page at the position, read when its rows cannot serve it.
    void SetViewPosition(int32_t position);
    // From the held rows only: the page that shows the player's own row five rows down; false
    // (nothing changes) when the rows cannot show it.
    bool SetViewToMyRecord();
    // The row at the page's start plus the index; the empty row without a view, for a negative
    // index and for a position not held.
    virtual RankingRow GetRow(int32_t index) const;
    // Drops the downloads and clears every view; no view is selected afterwards.
    void Release();

    // ---- Queries ----

    int32_t Status() const;
    int64_t ScrollSize() const;
    // The requested page start while a page read is in progress, else the page start; 0 without a
    // view.
    int64_t ViewPosition() const;
    int64_t ViewRange() const;
    // The player's own list position while the page shows it.
    std::optional<int64_t> OwnPosition() const;
    int32_t LastError() const { return lastError_; }
    bool IsFriendFilter() const { return friendFilter_; }
    int32_t CurrentView() const { return currentView_; }
    const RankingView& View(int32_t board) const { return views_[static_cast<size_t>(board)]; }

    // ---- The detail record ----

    // There is no detail service: the read completes at once with the empty record.
    void StartDetailRead(int32_t row);
    virtual int32_t GetDetailState() const { return detailState_; }
    int32_t GetDetailError() const { return detailError_; }
    // The downloaded detail record (a room member's layout): always a fresh member record.
    virtual const OnlineRoomMember& GetDetailRecord() const;

    // ---- The replay download ----

    // Reads the replay attached to the page's row.
    void StartReplayDownload(int32_t row);
    int32_t ReplayState() const { return replayState_; }
    int32_t ReplayError() const { return replayError_; }
    // Hands over the downloaded replay (the save time's FILETIME, then the body and what follows
    // it), or nothing; a download in flight goes on and delivers later.
    virtual std::optional<std::vector<uint8_t>> TakeDownloadedData();

    // ---- What the implementation hands over ----

    // A finished read of the board: a nonzero result clears every view with it as the last error.
    void DeliverRead(int32_t board, int32_t result, int32_t entryCount, std::vector<RankingRow> rows);
    // A finished replay download: its result code and its data when it passed the checks.
    void DeliverReplay(int32_t result, std::optional<std::vector<uint8_t>> data);

protected:
    // A global read of count rows from the 0-based position; 0 when it was scheduled.
    virtual int32_t ReadRange(int32_t board, int32_t start, int32_t count) = 0;
    // A read of the player and the player's friends; 0 when it was scheduled.
    virtual int32_t ReadFriends(int32_t board) = 0;
    // Drops a waiting read and stops the running one, whose result is then dropped.
    virtual void CancelRead() = 0;
    // A read of the row's replay; 0 when it was scheduled.
    virtual int32_t ReadReplay(const RankingRow& row) = 0;
    virtual void CancelReplayRead() {}
    // Hands the finished reads over.
    virtual void Update() = 0;

private:
    RankingView* Current() { return currentView_ == kNoView ? nullptr : &views_[static_cast<size_t>(currentView_)]; }
    const RankingView* Current() const {
        return currentView_ == kNoView ? nullptr : &views_[static_cast<size_t>(currentView_)];
    }
    bool IsExpired(RankingView& view) const;
    bool Serve(RankingView& view, int64_t position) const;
    void ReadPage(int64_t position);
    void ReadFriendsOfView();
    void ReadView(int64_t position);
    void EndRead();
    void ClearViews(int32_t code);

    std::array<RankingView, kViewCount> views_{};
    int32_t lastError_ = 0;
    int32_t currentView_ = kNoView;
    int32_t readKind_ = kReadNone;
    int32_t readTarget_ = kNoView;
    int64_t requestedPosition_ = 0;
    int64_t requestedSize_ = 0;
    int64_t readStart_ = 0;
    int32_t detailState_ = kDownloadIdle;
    int32_t detailError_ = 0;
    int32_t replayState_ = kDownloadIdle;
    int32_t replayError_ = 0;
    std::optional<std::vector<uint8_t>> downloaded_;
    bool friendFilter_ = false;
};

// Stops and joins the game's browse's read and download threads; later reads start no thread.
// For the main loop's end, before the online client stops delivering results. Any thread.
void ShutdownRankingBrowse();

}  // namespace application
