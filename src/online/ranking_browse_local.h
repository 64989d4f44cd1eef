// The insides of the ranking browse: the range read on its worker thread and the game's browse,
// which schedules the reads and the replay downloads and hands their results to the front.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/thread.h"
#include "online/ranking_browse.h"
#include "online/steam_replay_download.h"
#include "shim/online/types.h"

namespace shim::online {
class Client;
struct EntriesDownloaded;
}  // namespace shim::online

namespace application {
namespace online_detail {

// A read of leaderboard rows on its own thread. Once finished it holds the result code (0 ok, 5
// the read failed), the board's entry count and the rows. Deleting it joins it.
class RankingReadThread : public vorlin::VrThread {
public:
    static constexpr int32_t kReadOk = 0;
    static constexpr int32_t kReadFailed = 5;
    // The thread gives up on an answer after this long (the client answers every call within its
    // 15 s), and the read fails.
    static constexpr uint64_t kWaitLimitMs = 20'000;
    static constexpr uint64_t kPollMs = 1;
    static constexpr size_t kRowsReserved = 50;

    RankingReadThread(shim::online::Client& client, int32_t board);
    ~RankingReadThread() override;

    // Started and finished.
    bool HasFinished() const;
    bool IsStopped() const { return stopped_.load(std::memory_order_acquire); }
    int32_t Board() const { return board_; }
    // Once finished.
    int32_t Result() const { return result_; }
    int32_t EntryCount() const { return entryCount_; }
    std::vector<RankingRow>& Rows() { return rows_; }

protected:
    void OnStopRequested() override { stopped_.store(true, std::memory_order_release); }

    shim::online::Client& client_;
    const int32_t board_;
    int32_t result_ = kReadOk;
    int32_t entryCount_ = 0;
    std::vector<RankingRow> rows_;

private:
    std::atomic<bool> stopped_{false};
};

// The range read: a global read of ranks first..first + count - 1, or a friends read. The request
// goes out on the render thread, where its answer is delivered (so that the answer cannot come
// before its handler), once the boards are found; the thread waits for the answer, which fills the
// rows on the render thread.
class SteamRangeReadTask : public RankingReadThread {
public:
    // A global read of count rows from the 1-based rank `first`.
    SteamRangeReadTask(shim::online::Client& client, int32_t board, int32_t first, int32_t count);
    // A read of the player and the player's friends.
    SteamRangeReadTask(shim::online::Client& client, int32_t board);
    ~SteamRangeReadTask() override;

    // On the render thread: sends the request unless the boards are still being looked up (false:
    // ask again next frame). A request that cannot go out fails the read.
    bool Request();
    // The request went out (or failed): from here on the thread only waits for its answer.
    bool HasRequested() const { return requested_.load(std::memory_order_acquire); }
    bool IsFriends() const { return friends_; }
    int32_t First() const { return first_; }
    int32_t Count() const { return count_; }

protected:
    uint32_t Run() override;
    // The board's handle once the lookups are done, and whether they are under way.
    virtual shim::online::BoardHandle BoardHandle() const;
    virtual bool IsFinding() const;

private:
    // Waits until the answer came (true), or a stop or the time limit ends the wait.
    bool WaitForAnswer();
    void OnEntries(const shim::online::EntriesDownloaded& answer);
    RankingRow MakeRow(const shim::online::BoardEntry& entry, const int32_t* details) const;
    static bool TimeLeft(std::chrono::steady_clock::time_point begun);

    const int32_t first_ = 0;
    const int32_t count_ = 0;
    const bool friends_ = false;
    shim::online::CallId call_ = 0;
    std::mutex answerMutex_;  // the answer and the thread's giving up exclude each other
    bool answered_ = false;
    bool abandoned_ = false;
    std::atomic<bool> requested_{false};
};

}  // namespace online_detail

// The game's browse: one read and one replay download run at a time, with at most one of each
// waiting; a newer request stops the running one, whose result is dropped.
class OnlineRankingBrowseImpl : public OnlineRankingBrowse {
public:
    // The game's browse on the process's online client, attached after drawing.
    static OnlineRankingBrowseImpl& Instance();

    OnlineRankingBrowseImpl(shim::online::Client& client, online_detail::SteamReplayDownloader& downloader);
    ~OnlineRankingBrowseImpl() override;

    // Stops and joins every thread; later requests start none. Any thread.
    void Shutdown();

    int32_t ReadRange(int32_t board, int32_t start, int32_t count) override;
    int32_t ReadFriends(int32_t board) override;
    void CancelRead() override;
    int32_t ReadReplay(const RankingRow& row) override;
    void Update() override;

protected:
    // The read of the board's rows; tests stand in for the boards.
    virtual std::unique_ptr<online_detail::SteamRangeReadTask> MakeRangeRead(int32_t board, int32_t first,
                                                                             int32_t count);
    virtual std::unique_ptr<online_detail::SteamRangeReadTask> MakeFriendsRead(int32_t board);

private:
    void Schedule(std::unique_ptr<online_detail::SteamRangeReadTask> task);
    // Start the current read or replay download: its request goes out here, its thread waits.
    void StartRead();
    void StartReplay();
    void UpdateRead();
    void UpdateReplay();
    // Before a read of the monthly board: the board's name may be due for a new month.
    static void CheckMonthlyBoard(int32_t board);

    shim::online::Client& client_;
    online_detail::SteamReplayDownloader& downloader_;
    std::recursive_mutex threadsMutex_;  // the four below, against Shutdown
    std::unique_ptr<online_detail::SteamRangeReadTask> currentRead_;
    std::unique_ptr<online_detail::SteamRangeReadTask> queuedRead_;
    std::unique_ptr<online_detail::RankingReplayReadThread> currentReplay_;
    std::unique_ptr<online_detail::RankingReplayReadThread> queuedReplay_;
    bool shutDown_ = false;
};

}  // namespace application
