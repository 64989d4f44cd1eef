// The score-upload queue: one upload in flight, its details, and the monthly replay attached again
// after a monthly score; the installed score uploader answers it unless a test installs another.
#include "online/leaderboard_score_queue_local.h"

#include <utility>

#include "online/online_device.h"
#include "online/steam_replay_uploader.h"
#include "save/game_progress.h"
#include "save/online_play_record.h"
#include "shim/online/client.h"

namespace application {
namespace {

using shim::online::BoardHandle;
using shim::online::Client;
using shim::online::FileHandle;
using shim::online::kNoFile;
using shim::online::ScoreUploaded;

}  // namespace

namespace online_detail {

// Kept to the end of the process, like the match session: the client it was made on need not
// outlive it.
LeaderboardScoreQueue& LeaderboardScoreQueue::Instance() {
    static LeaderboardScoreQueue& instance =
        *new LeaderboardScoreQueue(shim::online::default_client(), SteamLeaderboardDetails::Instance(),
                                   SteamReplayUploader::Instance(), OnlineDevice::Instance(), GameProgress::Instance());
    return instance;
}

LeaderboardScoreQueue::LeaderboardScoreQueue(Client& client, SteamLeaderboardDetails& boards,
                                             SteamReplayUploader& replays, OnlineDevice& device,
                                             const GameProgress& progress)
    : client_(client), boards_(boards), replays_(replays), device_(device), progress_(progress) {}

LeaderboardScoreQueue::~LeaderboardScoreQueue() { client_.cancel_await(call_); }

void LeaderboardScoreQueue::Upload(const ScoreUpload& upload, RankCallback onRank) {
    if (!IsLeaderboardIndex(upload.board)) return;
    queue_.push_back({upload, std::move(onRank)});
    PerformNext();
}

// Detail 2 is the rank class on the online boards (the points are the score itself on the rank
// board, the signed-in record's rank points on the others) and the first team value elsewhere;
// details 3 and 4 carry the rest of a match's team.
std::array<int32_t, LeaderboardScoreQueue::kDetailCount> LeaderboardScoreQueue::Details(
    const ScoreUpload& upload) const {
    int32_t third = upload.team[0];
    if (upload.board <= kMonthlyWinsBoard) {
        const OnlinePlayRecord* record = device_.GetPlayRecord();
        const int64_t points = upload.board == kPlayerRankBoard ? upload.score
                               : record                         ? int64_t{record->rankPoints}
                                                                : 0;
        third = RankClass(points, progress_.rank);
    }
    const bool match = upload.kind == kMatchKind;
    return {upload.icon, upload.kind, third, match ? upload.team[1] : OnlineGameResult::kNoFighter,
            match ? upload.team[2] : OnlineGameResult::kNoFighter};
}

// While nothing is in flight, the oldest upload goes out; one that cannot go out (its board not
// found, or no service) ends with no rank, and the next one is tried.
void LeaderboardScoreQueue::PerformNext() {
    while (call_ == 0 && !queue_.empty()) {
        inFlight_ = std::move(queue_.front());
        queue_.pop_front();
        const BoardHandle board = boards_.Handle(inFlight_.upload.board);
        if (board == 0 || !client_.signed_in()) {
            if (inFlight_.onRank) inFlight_.onRank(kNoRank);
            continue;
        }
        const shim::online::Method method =
            inFlight_.upload.board <= kMonthlyWinsBoard ? shim::online::Method::force : shim::online::Method::keep_best;
        const std::array<int32_t, kDetailCount> details = Details(inFlight_.upload);
        call_ = client_.upload_score(board, method, inFlight_.upload.score, details);
        if (call_ != 0)
            client_.await_result<ScoreUploaded>(call_, [this](const ScoreUploaded& answer) { OnUploaded(answer); });
        else if (inFlight_.onRank)
            inFlight_.onRank(kNoRank);
    }
}

// A success tells the rank and, on the monthly board, attaches the player's monthly replay again
// (the new score's entry would otherwise stand without it); a failure tells no rank. Either way the
// queue goes on.
void LeaderboardScoreQueue::OnUploaded(const ScoreUploaded& answer) {
    call_ = 0;
    const Request done = std::move(inFlight_);
    if (!answer.transport_failed && answer.success) {
        if (done.onRank) done.onRank(answer.new_rank);
        const FileHandle replay = boards_.OwnMonthlyReplay();
        if (done.upload.board == kMonthlyWinsBoard && replay != kNoFile) replays_.Attach(replay);
    } else if (done.onRank) {
        done.onRank(kNoRank);
    }
    PerformNext();
}

}  // namespace online_detail

}  // namespace application

template <>
application::online_detail::SteamScoreUploader&
vorlin::InstallSlot<application::online_detail::SteamScoreUploader>::Neutral() {
    return application::online_detail::LeaderboardScoreQueue::Instance();
}
