// The download of a replay shared on a leaderboard entry: the downloader that fetches the shared
// file through the online client, the worker thread that waits for it and checks it, the checks
// themselves and the result codes the scripts read.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/thread.h"
#include "shim/online/types.h"

namespace shim::online {
class Client;
}

namespace application {

// The result codes of a replay download (those of the online error table).
inline constexpr int32_t kReplayDownloadOk = 0;
inline constexpr int32_t kReplayDownloadRejected = 1;  // the file failed the checks, or a failure not listed

// The code for the online client's answer to a download.
int32_t ReplayDownloadCode(shim::online::Result result);

// The checks of a downloaded (unscrambled) shared replay file: its header, its size, and the
// validity of the body it holds. What passes becomes the data the replay store takes: the save
// time's FILETIME (0 for a header too short to hold it), then the body and everything after it
// in the file (the random states lie there).
std::optional<std::vector<uint8_t>> CheckDownloadedReplay(std::span<const uint8_t> file);

namespace online_detail {

// Fetches one shared file at a time; a new download drops the answer of the one before. The
// answers arrive on the render thread; the other calls may come from any thread.
class SteamReplayDownloader {
public:
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kInFlight = 1;
    static constexpr int32_t kReady = 2;
    static constexpr int32_t kFailed = -1;

    // The game's downloader, on the process's online client.
    static SteamReplayDownloader& Instance();

    explicit SteamReplayDownloader(shim::online::Client& client);
    ~SteamReplayDownloader();
    SteamReplayDownloader(const SteamReplayDownloader&) = delete;
    SteamReplayDownloader& operator=(const SteamReplayDownloader&) = delete;

    // Starts downloading the file: in flight (once the answer is awaited) until its answer comes.
    void Start(shim::online::FileHandle file);
    int32_t State() const;
    // The client's answer to the last download.
    shim::online::Result Answer() const;
    // The last download was refused here (too large to be a replay, or not issued).
    bool IsRefused() const;
    // The downloaded bytes, unscrambled, once ready (taken: a second call gives none).
    std::vector<uint8_t> TakeData();
    // The file of the last download.
    shim::online::FileHandle File() const;

private:
    void OnDownloaded(shim::online::CallId call, const shim::online::SharedDownloaded& answer);

    shim::online::Client& client_;
    mutable std::mutex mutex_;
    int32_t state_ = kIdle;
    shim::online::Result answer_ = shim::online::Result::ok;
    bool refused_ = false;
    shim::online::FileHandle file_ = shim::online::kNoFile;
    shim::online::CallId call_ = 0;
    std::vector<uint8_t> data_;
};

// One row's replay read: the download asked for on the render thread (where its answer is
// delivered, so that the answer cannot come before its handler), then, on its own thread, the wait
// for it and the checks. Deleting it joins it.
class RankingReplayReadThread final : public vorlin::VrThread {
public:
    // The thread gives up on an answer after this long (the client answers every call within its
    // 15 s) and reports the time-out's code.
    static constexpr uint64_t kWaitLimitMs = 20'000;
    static constexpr uint64_t kPollMs = 10;

    RankingReplayReadThread(SteamReplayDownloader& downloader, shim::online::FileHandle file);
    ~RankingReplayReadThread() override;

    // On the render thread, before the thread starts: asks the downloader for the file.
    void Request() { downloader_.Start(file_); }
    // Started and finished.
    bool HasFinished() const;
    bool IsStopped() const { return stopped_.load(std::memory_order_acquire); }
    // Once finished: the result code and the checked data (taken).
    int32_t Result() const { return result_; }
    std::optional<std::vector<uint8_t>> TakeData() { return std::exchange(data_, std::nullopt); }

protected:
    uint32_t Run() override;
    void OnStopRequested() override { stopped_.store(true, std::memory_order_release); }

private:
    SteamReplayDownloader& downloader_;
    shim::online::FileHandle file_;
    int32_t result_ = kReplayDownloadOk;
    std::optional<std::vector<uint8_t>> data_;
    std::atomic<bool> stopped_{false};
};

}  // namespace online_detail
}  // namespace application
