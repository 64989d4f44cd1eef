// The download of a replay shared on a leaderboard entry: the downloader, the reading thread, the
// checks of the file and the result-code table.
#include "online/steam_replay_download.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "save/contents_storage.h"
#include "save/replay_body.h"
#include "save/replay_manager.h"
#include "shim/online/client.h"

namespace application {
namespace {

using shim::online::Result;

// The client's answers and the codes the scripts read; any other answer is rejected.
struct AnswerCode {
    Result answer;
    int32_t code;
};
constexpr AnswerCode kAnswerCodes[] = {
    {Result::ok, kReplayDownloadOk}, {Result::no_connection, 3}, {Result::timeout, 4}, {Result::failed, 6},
    {Result::not_found, 6},
};

// A shared file larger than the store's replay file is no replay: it is not read.
constexpr int32_t kLargestReplayFile = ContentsStorage::kReplayBytes;

}  // namespace

int32_t ReplayDownloadCode(Result result) {
    for (const AnswerCode& entry : kAnswerCodes)
        if (entry.answer == result) return entry.code;
    return kReplayDownloadRejected;
}

// The file reader is the replay store's; the body must then pass the store's validity test.
std::optional<std::vector<uint8_t>> CheckDownloadedReplay(std::span<const uint8_t> file) {
    uint64_t saveTime = 0;
    std::vector<uint8_t> bodyAndAfter;
    if (!ReplayManager::ReadUploadFile(file.data(), file.size(), saveTime, bodyAndAfter)) return std::nullopt;
    auto body = std::make_unique<ReplayBody>();
    std::memcpy(body.get(), bodyAndAfter.data(), sizeof(ReplayBody));
    if (ReplayManager::FindInvalidity(*body)) return std::nullopt;
    std::vector<uint8_t> data(sizeof saveTime + bodyAndAfter.size());
    std::memcpy(data.data(), &saveTime, sizeof saveTime);
    std::memcpy(data.data() + sizeof saveTime, bodyAndAfter.data(), bodyAndAfter.size());
    return data;
}

namespace online_detail {

// ---- The downloader ---------------------------------------------------------------------------

// Kept to the end of the process, like the other services on the process's client.
SteamReplayDownloader& SteamReplayDownloader::Instance() {
    static SteamReplayDownloader& instance = *new SteamReplayDownloader(shim::online::default_client());
    return instance;
}

SteamReplayDownloader::SteamReplayDownloader(shim::online::Client& client) : client_(client) {}

SteamReplayDownloader::~SteamReplayDownloader() {
    std::lock_guard lock(mutex_);
    if (call_) client_.cancel_await(call_);
}

// The answer of the download before, if it still comes, is dropped.
void SteamReplayDownloader::Start(shim::online::FileHandle file) {
    std::lock_guard lock(mutex_);
    if (call_) client_.cancel_await(call_);
    file_ = file;
    data_.clear();
    answer_ = Result::ok;
    refused_ = false;
    call_ = client_.download_shared(file);
    if (!call_) {
        refused_ = true;
        state_ = kFailed;
        return;
    }
    const shim::online::CallId call = call_;
    client_.await_result<shim::online::SharedDownloaded>(
        call, [this, call](const shim::online::SharedDownloaded& answer) { OnDownloaded(call, answer); });
    state_ = kInFlight;
}

// A file that is read whole is unscrambled and ready; a file too large to be a replay is not read.
void SteamReplayDownloader::OnDownloaded(shim::online::CallId call, const shim::online::SharedDownloaded& answer) {
    std::lock_guard lock(mutex_);
    if (call != call_) return;
    call_ = 0;
    answer_ = answer.result;
    state_ = kFailed;
    if (answer.result != Result::ok) return;
    if (answer.size < 0 || answer.size > kLargestReplayFile) {
        refused_ = true;
        return;
    }
    data_.resize(static_cast<size_t>(answer.size));
    const int32_t read = client_.read_shared(file_, std::as_writable_bytes(std::span(data_)));
    if (read != answer.size) {
        data_.clear();
        return;
    }
    ContentsStorage::Scramble(data_.data(), answer.size);
    state_ = kReady;
}

int32_t SteamReplayDownloader::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

Result SteamReplayDownloader::Answer() const {
    std::lock_guard lock(mutex_);
    return answer_;
}

bool SteamReplayDownloader::IsRefused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

shim::online::FileHandle SteamReplayDownloader::File() const {
    std::lock_guard lock(mutex_);
    return file_;
}

std::vector<uint8_t> SteamReplayDownloader::TakeData() {
    std::lock_guard lock(mutex_);
    return std::exchange(data_, {});
}

// ---- The reading thread -----------------------------------------------------------------------

RankingReplayReadThread::RankingReplayReadThread(SteamReplayDownloader& downloader, shim::online::FileHandle file)
    : downloader_(downloader), file_(file) {
    SetName("replay read");
}

// Joined here, while the members its body uses still exist.
RankingReplayReadThread::~RankingReplayReadThread() { Join(); }

bool RankingReplayReadThread::HasFinished() const {
    const uint32_t state = State();
    return (state & kStarted) && (state & kFinished);
}

// Waits for the answer to the request made before the start (or a stop, or the time limit), then
// checks what arrived.
uint32_t RankingReplayReadThread::Run() {
    const auto begun = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(kWaitLimitMs);
    bool waiting = downloader_.State() == SteamReplayDownloader::kInFlight;
    while (waiting && !IsStopped() && std::chrono::steady_clock::now() - begun < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        waiting = downloader_.State() == SteamReplayDownloader::kInFlight;
    }
    if (IsStopped()) return 0;
    if (waiting) {
        result_ = ReplayDownloadCode(Result::timeout);
    } else if (downloader_.State() == SteamReplayDownloader::kReady) {
        data_ = CheckDownloadedReplay(downloader_.TakeData());
        result_ = data_ ? kReplayDownloadOk : kReplayDownloadRejected;
    } else {
        result_ = downloader_.IsRefused() ? kReplayDownloadRejected : ReplayDownloadCode(downloader_.Answer());
    }
    return 0;
}

}  // namespace online_detail
}  // namespace application
