// The online device and the signed-in account: the scripts' names of their codes, the device's
// answers, the account's confirmation and invitation, and the filling of the player's online
// record from the progress record.
#include "online/online_device.h"

#include <algorithm>
#include <array>
#include <limits>

#include "online/leaderboards.h"
#include "online/online_device_local.h"
#include "online/steam_friend_invite.h"
#include "online/steam_stats.h"
#include "save/game_progress.h"
#include "shim/online/client.h"

namespace application {
namespace {

// ---- The codes' names --------------------------------------------------------------------------

// A table's name of the code: entry code - first, or the last entry (the name of any other code).
template <size_t N>
const char* CodeName(const std::array<const char*, N>& names, int32_t first, int32_t code) {
    const int64_t index = int64_t{code} - first;
    return index >= 0 && index < static_cast<int64_t>(N) - 1 ? names[static_cast<size_t>(index)] : names.back();
}

constexpr std::array<const char*, 5> kDeviceStatusNames = {"idle", "up_pending", "ok", "down_pending", "error"};
constexpr std::array<const char*, 6> kDeviceErrorNames = {"internal",  "not_supported", "bad_adapter",
                                                          "not_cable", "net_condition", "unknown"};
constexpr std::array<const char*, 3> kAccountStatusNames = {"login", "online", "idle"};
constexpr std::array<const char*, 9> kAccountErrorNames = {
    "unknown",     "not_cable",   "net_condition", "no_online_account",
    "server_busy", "server_lost", "service_end",   "online_data_required",
    "none"};

// ---- Filling the record ------------------------------------------------------------------------

// A 64-bit value narrowed to 0..4,294,967,295.
uint32_t Clamped(uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// A counter at most the record's limit, compared unsigned (a negative one counts as large).
uint32_t Capped(int64_t value) { return std::min(static_cast<uint32_t>(value), OnlinePlayRecord::kCountLimit); }

// The counter that counts a fighter's online matches.
constexpr size_t kFighterMatchCounter = 1;

}  // namespace

const char* DeviceStatusName(int32_t status) { return CodeName(kDeviceStatusNames, kDeviceIdle, status); }
const char* DeviceErrorName(int32_t error) { return CodeName(kDeviceErrorNames, kDeviceErrorInternal, error); }
const char* AccountStatusName(int32_t status) { return CodeName(kAccountStatusNames, kAccountLogin, status); }
const char* AccountErrorName(int32_t error) { return CodeName(kAccountErrorNames, kAccountErrorUnknown, error); }

namespace online_detail {

void FillPlayRecord(const GameProgress& progress, OnlinePlayRecord& record) {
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
    SteamGetPlayerEntry(record);
    for (int32_t fighter = 0; fighter < OnlinePlayRecord::kFighterCount; ++fighter) {
        if (!SteamStats::HasFighterStats(fighter)) continue;
        const size_t index = static_cast<size_t>(fighter);
        const GameProgress::OnlineFighterRecord& source = progress.onlineFighters[index];
        OnlinePlayAvatarPoint& entry = record.fighters[index];
        entry.points = Clamped(source.points);
        entry.actionCounts[kFighterMatchCounter] = Capped(source.actionCounts[kFighterMatchCounter]);
    }
    record.UpdateBestFighter();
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
// Otherwise the confirmation succeeded, and an earlier error is over.
void OnlinePlayAccountImpl::Confirm(int32_t /*user*/) {
    if (!client_.signed_in()) {
        lastError_ = kAccountErrorNoOnlineAccount;
    } else if (!stats_.IsReceived()) {
        lastError_ = kAccountErrorOnlineDataRequired;
    } else {
        lastError_ = kAccountErrorNone;
    }
}

// Filled once, from the progress record as the arrived statistics left it; until they arrive
// there is no record, so a record filled from the progress file alone never stands for the
// service's.
OnlinePlayRecord* OnlinePlayAccountImpl::GetPlayRecord() {
    if (loader_.State() == online_detail::OnlinePlayRecordLoader::kFilled) return &loader_.Record();
    if (!stats_.IsReceived()) return nullptr;
    online_detail::FillPlayRecord(progress_, loader_.Record());
    loader_.SetState(online_detail::OnlinePlayRecordLoader::kFilled);
    return &loader_.Record();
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
