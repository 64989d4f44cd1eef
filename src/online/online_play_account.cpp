// The signed-in account and the device that forwards to it: the device's answers, the account's
// confirmation and invitation, the filling of the player's online record from the progress record,
// and the statistics taken into a record filled before they arrived. The process's device is made
// here, on the process's client, the progress record, the statistics and the invitations.
#include <algorithm>
#include <limits>
#include <memory>

#include "online/leaderboards.h"
#include "online/online_device_local.h"
#include "online/steam_friend_invite.h"
#include "online/steam_stats.h"
#include "save/game_progress.h"
#include "shim/online/client.h"

namespace application {
namespace {

// ---- Filling the record ------------------------------------------------------------------------

// A 64-bit value narrowed to 0..4,294,967,295.
uint32_t Clamped(uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// A counter at most the record's limit, compared unsigned (a negative one counts as large).
uint32_t Capped(int64_t value) { return std::min(static_cast<uint32_t>(value), OnlinePlayRecord::kCountLimit); }

// The bits of one ranked result in the match history.
constexpr uint32_t kHistoryBitsPerMatch = 2;
// The ranked results the match history holds.
constexpr uint32_t kHistoryMatches = std::numeric_limits<uint32_t>::digits / kHistoryBitsPerMatch;

// The fewest rank points with which a player stays at the rank: a binary search over every point
// count (written out: clang's fuzzing build cannot take libstdc++'s iota view).
uint32_t FewestRankPointsKeeping(uint32_t rank) {
    uint64_t low = 0, high = uint64_t{std::numeric_limits<uint32_t>::max()} + 1;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (RankForPoints(rank, middle) < rank)
            low = middle + 1;
        else
            high = middle;
    }
    return static_cast<uint32_t>(low);
}

// The card's fields and every fighter's points and counters from the progress record, then the
// best fighter.
void CopyProgress(const GameProgress& progress, OnlinePlayRecord& record) {
    record.rank = std::min(static_cast<uint32_t>(std::max(progress.rank, 0)), OnlinePlayRecord::kTopRank);
    record.rankPoints = static_cast<uint32_t>(progress.rankPoints);
    record.playerPoints = Clamped(progress.points);
    record.bestFighterPoints = Clamped(progress.bestFighterPoints);
    record.rankedWins = Capped(progress.rankedWins);
    record.rankedLosses = Capped(progress.rankedLosses);
    record.bestWinStreak = Capped(progress.bestWinStreak);
    record.currentWinStreak = Capped(std::min(progress.currentWinStreak, progress.bestWinStreak));
    record.rankedStarted = Capped(progress.rankedStarted);
    record.rankedFinished = Capped(progress.rankedFinished);
    record.matchHistory = static_cast<uint32_t>(progress.matchHistory);
    record.playerMatchWins = Capped(progress.playerMatchWins);
    record.playerMatchLosses = Capped(progress.playerMatchLosses);
    for (size_t fighter = 0; fighter < record.fighters.size(); ++fighter) {
        const GameProgress::OnlineFighterRecord& source = progress.onlineFighters[fighter];
        OnlinePlayAvatarPoint& entry = record.fighters[fighter];
        entry.points = Clamped(source.points);
        for (size_t kind = 0; kind < entry.actionCounts.size(); ++kind)
            entry.actionCounts[kind] = Capped(source.actionCounts[kind]);
    }
    record.UpdateBestFighter();
}

// ---- Taking in the statistics ------------------------------------------------------------------

// The record the statistics would have built had they arrived before the record was filled: the
// filled values in a progress record of their own, the statistics read over them, and copied back.
OnlinePlayRecord StatisticsOver(const OnlinePlayRecord& filled, const SteamStats& stats) {
    const auto progress = std::make_unique<GameProgress>();
    progress->UpdateOnlineData(filled);
    progress->rankPoints = static_cast<int32_t>(filled.rankPoints);
    stats.ReadInto(*progress);
    OnlinePlayRecord view = filled;
    CopyProgress(*progress, view);
    return view;
}

// The view's value with what the live record gained (or lost) since the fill, within 0..limit.
template <class Value>
Value Carried(Value view, Value filled, Value live, uint64_t limit) {
    const int64_t earned = static_cast<int64_t>(live) - static_cast<int64_t>(filled);
    return static_cast<Value>(
        std::clamp<int64_t>(static_cast<int64_t>(view) + earned, 0, static_cast<int64_t>(limit)));
}

// Counts that only match ends raise, stored only once the statistics arrived: what was earned adds
// to the statistics'.
constexpr uint32_t OnlinePlayRecord::*kEarnedCounts[] = {
    &OnlinePlayRecord::rankedWins,
    &OnlinePlayRecord::rankedLosses,
    &OnlinePlayRecord::playerMatchWins,
    &OnlinePlayRecord::playerMatchLosses,
};
// Counts that a ranked battle's beginning stores at once, so that the statistics may hold them
// already: the larger of the two.
constexpr uint32_t OnlinePlayRecord::*kStoredEarlyCounts[] = {
    &OnlinePlayRecord::rankedStarted,
    &OnlinePlayRecord::rankedFinished,
};

// The live record becomes the statistics' view with what the player earned since the fill carried
// onto it: counts, points and rank points add on (the rank follows the rank points from the
// view's rank), the ranked results since the fill go below the view's history, and the winning
// streak goes on from the view's unless a loss broke it; what the statistics do not hold stays
// the live record's. Answers whether anything was earned.
bool CarryEarned(const OnlinePlayRecord& filled, const OnlinePlayRecord& view, OnlinePlayRecord& live) {
    OnlinePlayRecord merged = live;
    bool earned = false;
    const auto carry = [&](auto OnlinePlayRecord::*field, uint64_t limit) {
        earned |= live.*field != filled.*field;
        merged.*field = Carried(view.*field, filled.*field, live.*field, limit);
    };
    for (const auto field : kEarnedCounts) carry(field, OnlinePlayRecord::kCountLimit);
    for (const auto field : kStoredEarlyCounts) {
        earned |= live.*field != filled.*field;
        merged.*field = std::max(view.*field, live.*field);
    }
    carry(&OnlinePlayRecord::playerPoints, std::numeric_limits<uint32_t>::max());
    carry(&OnlinePlayRecord::rankPoints, std::numeric_limits<uint32_t>::max());
    const bool rankMoved = live.rankPoints != filled.rankPoints || live.rank != filled.rank;
    merged.rank = rankMoved ? RankForPoints(view.rank, merged.rankPoints) : view.rank;

    const uint32_t results = live.rankedFinished - filled.rankedFinished;
    const uint32_t resultBits = results * kHistoryBitsPerMatch;
    merged.matchHistory = results >= kHistoryMatches
                              ? live.matchHistory
                              : view.matchHistory << resultBits | (live.matchHistory & ((1u << resultBits) - 1));

    carry(&OnlinePlayRecord::currentWinStreak, OnlinePlayRecord::kCountLimit);
    if (live.rankedLosses != filled.rankedLosses) merged.currentWinStreak = live.currentWinStreak;
    const uint32_t liveBest = live.bestWinStreak != filled.bestWinStreak ? live.bestWinStreak : 0;
    merged.bestWinStreak = std::max({view.bestWinStreak, merged.currentWinStreak, liveBest});
    earned |= live.bestWinStreak != filled.bestWinStreak;

    for (size_t fighter = 0; fighter < merged.fighters.size(); ++fighter) {
        const OnlinePlayAvatarPoint& was = filled.fighters[fighter];
        const OnlinePlayAvatarPoint& now = live.fighters[fighter];
        const OnlinePlayAvatarPoint& seen = view.fighters[fighter];
        OnlinePlayAvatarPoint& entry = merged.fighters[fighter];
        earned |= now.points != was.points || now.actionCounts != was.actionCounts;
        entry.points = Carried(seen.points, was.points, now.points, std::numeric_limits<uint32_t>::max());
        for (size_t kind = 0; kind < entry.actionCounts.size(); ++kind)
            entry.actionCounts[kind] = Carried(seen.actionCounts[kind], was.actionCounts[kind],
                                               now.actionCounts[kind], OnlinePlayAvatarPoint::kActionCountLimit);
    }
    merged.UpdateBestFighter();
    live = merged;
    return earned;
}

}  // namespace

namespace online_detail {

void FillPlayRecord(const GameProgress& progress, bool statisticsReceived, OnlinePlayRecord& record) {
    CopyProgress(progress, record);
    if (!statisticsReceived) record.rankPoints = std::max(record.rankPoints, FewestRankPointsKeeping(record.rank));
    SteamGetPlayerEntry(record);
}

}  // namespace online_detail

// ---- The account -------------------------------------------------------------------------------

OnlinePlayAccountImpl::OnlinePlayAccountImpl(shim::online::Client& client, GameProgress& progress, SteamStats& stats,
                                             SteamFriendInvite& invite)
    : client_(client), progress_(progress), stats_(stats), invite_(invite) {
    signIn_ = client_.subscribe<shim::online::SignInChanged>(
        [this](const shim::online::SignInChanged& event) { OnSignInChanged(event); });
    personaName_ = client_.persona_name();
    playableFlags_ = kPlayableBit;
    status_ = kAccountOnline;
}

OnlinePlayAccountImpl::~OnlinePlayAccountImpl() { client_.unsubscribe(signIn_); }

// The name is the service's once signed in; a sign-in after start brings it.
void OnlinePlayAccountImpl::OnSignInChanged(const shim::online::SignInChanged& event) {
    if (event.signed_in) personaName_ = client_.persona_name();
}

// Signed off: no online account. Signed in before the statistics arrived: they are required.
// Otherwise the confirmation succeeded, and an earlier error is over: the engine clears it on
// purpose. The online service may go and come back during a run and the game signs in again by
// itself; a kept "no_online_account" would leave the scripts, which read it to tell a signed-out
// player, saying so for the rest of the run.
void OnlinePlayAccountImpl::Confirm(int32_t /*user*/) {
    if (!client_.signed_in()) {
        lastError_ = kAccountErrorNoOnlineAccount;
    } else if (!stats_.IsReceived()) {
        lastError_ = kAccountErrorOnlineDataRequired;
    } else {
        lastError_ = kAccountErrorNone;
    }
}

// Filled once, from the progress record, on the first request, whether the statistics have
// arrived or not (signed out they never do); a record filled before them takes them in on the
// first request after they came.
OnlinePlayRecord* OnlinePlayAccountImpl::GetPlayRecord() {
    using Loader = online_detail::OnlinePlayRecordLoader;
    if (loader_.State() != Loader::kFilled) {
        online_detail::FillPlayRecord(progress_, stats_.IsReceived(), loader_.Record());
        loader_.SetState(Loader::kFilled);
        if (!stats_.IsReceived()) loader_.KeepFilled();
    } else if (loader_.AwaitsStatistics() && stats_.IsReceived()) {
        TakeStatistics();
    }
    return &loader_.Record();
}

// The record becomes the one the statistics would have built, with what the player earned since
// the fill carried onto it; the progress record mirrors it, what was earned goes to the service
// (which took nothing of it before, but for the match counts), and while no ranked win has
// changed the monthly wins they are asked of the leaderboard again, now that the service answers.
void OnlinePlayAccountImpl::TakeStatistics() {
    const OnlinePlayRecord filled = loader_.TakeFilled();
    OnlinePlayRecord& record = loader_.Record();
    const bool earned = CarryEarned(filled, StatisticsOver(filled, stats_), record);
    progress_.UpdateOnlineData(record);
    progress_.rankPoints = static_cast<int32_t>(record.rankPoints);
    if (earned) stats_.StoreAll(record);
    if (record.rankedWins == filled.rankedWins) online_detail::SteamGetPlayerEntry(record);
}

bool OnlinePlayAccountImpl::IsInviteAccepted() const { return IsValidLobbyId(invite_.InvitedLobby()); }

// ---- The device --------------------------------------------------------------------------------

// Both kept to the end of the process, like the match session: the client they were made on need
// not outlive them.
OnlineDevice& OnlineDevice::Instance() {
    static OnlinePlayAccountImpl& account =
        *new OnlinePlayAccountImpl(shim::online::default_client(), GameProgress::Instance(), SteamStats::Instance(),
                                   SteamFriendInvite::Instance());
    static OnlineDeviceImpl& device = *new OnlineDeviceImpl(account);
    return device;
}

bool OnlineDeviceImpl::IsAccountPlayable() const {
    return GetAccountStatus() == kAccountOnline && account_.GetStatus() == kAccountOnline && account_.IsPlayable();
}

std::string OnlineDeviceImpl::GetPersonaName() const { return IsSignedIn() ? account_.GetPersonaName() : "unknown"; }

OnlinePlayRecord* OnlineDeviceImpl::GetPlayRecord() { return IsSignedIn() ? account_.GetPlayRecord() : nullptr; }

bool OnlineDeviceImpl::IsInviteAccepted() const { return IsSignedIn() && account_.IsInviteAccepted(); }

}  // namespace application
