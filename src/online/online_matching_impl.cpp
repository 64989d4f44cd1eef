// The rooms of the online client: the step machine of the asynchronous operations, the lobby data
// that publishes a room's options, the search filters, the search results and their delay
// probes, joining, inviting, kicking and leaving, and the lobby events of the current room; the
// match flow inside a room: readiness, the exchanges with the peer (and the ranges its records are
// brought into), and the end of a game; and the scripts' switch of voice chat with the room's peer.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/debug_log.h"
#include "base/utf8.h"
#include "core/file_time.h"
#include "online/leaderboards.h"
#include "online/online_device.h"
#include "online/online_matching_local.h"
#include "online/steam_friend_invite.h"
#include "online/steam_stats.h"
#include "online/steam_voice_chat.h"
#include "online/sync_input_node.h"
#include "save/game_progress.h"
#include "save/online_play_record.h"
#include "save/owner_setting.h"
#include "shim/online/client.h"

namespace application {
namespace {

using shim::online::CallId;
using shim::online::Client;
using shim::online::Compare;
using shim::online::Distance;
using shim::online::LobbyCreated;
using shim::online::LobbyDataChanged;
using shim::online::LobbyEntered;
using shim::online::LobbyFilter;
using shim::online::LobbyList;
using shim::online::LobbyMembersChanged;
using shim::online::LobbyQuery;
using shim::online::OnlineId;
using shim::online::SignInChanged;
using shim::online::Visibility;

constexpr const char* kStateClearedLine = "InGame State Cleared.\n";
constexpr const char* kRemoteBattleReadyLine = "OnlineMatching: set remote player battle ready.\n";
// The join index of the invited lobby, and of a join asked for with no result at all.
constexpr int32_t kInvitedJoin = -1;
constexpr int32_t kNoResultJoin = -2;
// The published "game_play" of each readiness.
constexpr std::string_view kReadinessValues[] = {OnlineMatchingImpl::kWaitValue, OnlineMatchingImpl::kReadyValue,
                                                 OnlineMatchingImpl::kStartValue};
// The server's time as 100-nanosecond units since 1601-01-01.
// A searcher outside the ranked region filter lists every region, its own first.
constexpr Distance kAnyDistance = Distance::worldwide;
// The lobby's "friends_only" value of a friends-only room.
constexpr int32_t kFriendsOnlyValue = 1;

// ---- Numbers as lobby text ---------------------------------------------------------------------

// A decimal integer at the start of the text (an optional '-', then digits), or nothing.
std::optional<int32_t> ParseInt(std::string_view text) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) return std::nullopt;
    return value;
}

// The whole text as an unsigned decimal 64-bit id, or nothing.
std::optional<uint64_t> ParseId(std::string_view text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || text.empty() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// ---- Answers of the client's calls -------------------------------------------------------------

// The created-lobby results with their own error; every other failure is "unknown".
struct CreateFailure {
    int result;
    int32_t error;
};
constexpr CreateFailure kCreateFailures[] = {
    {3, kMatchingErrorSignedOut},    // no connection
    {15, kMatchingErrorNoPlayable},  // access denied
    {16, kMatchingErrorServerBusy},  // timed out
};
constexpr int kCreatedOk = static_cast<int>(shim::online::Result::ok);

// The client reports a lost connection and a time-out both in the result and as a transport
// failure: the result's own error comes first.
int32_t CreateError(int result, bool transportFailed) {
    for (const CreateFailure& failure : kCreateFailures)
        if (failure.result == result) return failure.error;
    return transportFailed ? kMatchingErrorInvalid : kMatchingErrorUnknown;
}

// The enter responses other than success, by the error they give (0 ends a list); any response
// not listed is invalid.
struct EnterFailure {
    int32_t error;
    std::array<int, 6> responses;
};
constexpr EnterFailure kEnterFailures[] = {
    {kMatchingErrorNoSuchRoom, {2}},
    {kMatchingErrorFullRoom, {4}},
    {kMatchingErrorUnknown, {5, 8, 12, 13, 14}},
    {kMatchingErrorRestricted, {3, 6, 7, 9, 10, 11}},
};
constexpr int kEnteredOk = static_cast<int>(shim::online::EnterResponse::success);

int32_t EnterError(int response) {
    if (response <= 0) return kMatchingErrorInvalid;
    for (const EnterFailure& failure : kEnterFailures) {
        if (std::find(failure.responses.begin(), failure.responses.end(), response) != failure.responses.end())
            return failure.error;
    }
    return kMatchingErrorInvalid;
}

// The lobby a result made or entered; 0 for none.
OnlineId MadeLobby(const LobbyCreated& result) {
    return !result.transport_failed && static_cast<int>(result.result) == kCreatedOk ? result.lobby : 0;
}
OnlineId MadeLobby(const LobbyEntered& result) {
    return !result.transport_failed && static_cast<int>(result.response) == kEnteredOk ? result.lobby : 0;
}
OnlineId MadeLobby(const LobbyList&) { return 0; }

}  // namespace

// ---- Tables ------------------------------------------------------------------------------------

namespace {

// What a row of the room's lobby data or of the search filters reads.
struct RoomContext {
    const RoomOptions& options;
    std::optional<int32_t> ownCompletionLevel;  // signed in with a record
    OnlineId self;
};

// One lobby value the owner writes at creation, in order; `value` answers false to skip it.
struct LobbyDataRow {
    std::string_view key;
    bool (*value)(const RoomContext& room, std::string& text);
};

// One number filter of a search, in order; `value` answers nothing to skip it.
struct FilterRow {
    std::string_view key;
    Compare compare;
    std::optional<int32_t> (*value)(const RoomContext& room);
};

using Impl = OnlineMatchingImpl;

bool IsRanked(const RoomContext& room) { return room.options.kind == kRoomRanked; }

// The number unless it is the "any" value.
std::optional<int32_t> Unless(int32_t value, int32_t any) {
    return value == any ? std::nullopt : std::optional<int32_t>(value);
}
bool Text(std::optional<int32_t> value, std::string& text) {
    if (value) text = std::to_string(*value);
    return value.has_value();
}

const LobbyDataRow kLobbyDataRows[] = {
    {Impl::kRoomNameKey, [](const RoomContext& r, std::string& t) { return t = r.options.name, true; }},
    {Impl::kFriendsOnlyKey,
     [](const RoomContext& r, std::string& t) {
         return Text(r.options.friendsOnly ? std::optional(kFriendsOnlyValue) : std::nullopt, t);
     }},
    {Impl::kBetaVersionKey, [](const RoomContext&, std::string& t) { return Text(Impl::kBetaVersion, t); }},
    {Impl::kRoundTimeKey, [](const RoomContext& r, std::string& t) { return Text(r.options.roundTime, t); }},
    {Impl::kVoiceKey, [](const RoomContext& r, std::string& t) { return Text(Unless(r.options.voice, kAnyVoice), t); }},
    {Impl::kPlayerLevelKey,
     [](const RoomContext& r, std::string& t) { return Text(Unless(r.options.playerLevel, kAnyPlayerLevel), t); }},
    {Impl::kNetLevelKey,
     [](const RoomContext& r, std::string& t) { return Text(Unless(r.options.netLevel, kAnyNetLevel), t); }},
    {Impl::kCompleteLevelKey,
     [](const RoomContext& r, std::string& t) { return IsRanked(r) && Text(r.ownCompletionLevel, t); }},
    {Impl::kCompletePreferenceKey,
     [](const RoomContext& r, std::string& t) { return IsRanked(r) && Text(r.options.battleComplete, t); }},
    {Impl::kOwnerIdKey, [](const RoomContext& r, std::string& t) { return t = std::to_string(r.self), true; }},
    {Impl::kKindKey, [](const RoomContext& r, std::string& t) { return Text(r.options.kind, t); }},
};

const FilterRow kFilterRows[] = {
    {Impl::kKindKey, Compare::equal, [](const RoomContext& r) { return std::optional(r.options.kind); }},
    {Impl::kBetaVersionKey, Compare::equal, [](const RoomContext&) { return std::optional(Impl::kBetaVersion); }},
    {Impl::kRoundTimeKey, Compare::equal,
     [](const RoomContext& r) { return Unless(r.options.roundTime, kAnyRoundTime); }},
    {Impl::kVoiceKey, Compare::equal, [](const RoomContext& r) { return Unless(r.options.voice, kAnyVoice); }},
    {Impl::kPlayerLevelKey, Compare::equal,
     [](const RoomContext& r) { return Unless(r.options.playerLevel, kAnyPlayerLevel); }},
    {Impl::kNetLevelKey, Compare::less_equal,
     [](const RoomContext& r) { return Unless(r.options.netLevel, kAnyNetLevel); }},
    {Impl::kCompletePreferenceKey, Compare::greater_equal,
     [](const RoomContext& r) { return IsRanked(r) ? r.ownCompletionLevel : std::nullopt; }},
    {Impl::kCompleteLevelKey, Compare::less_equal,
     [](const RoomContext& r) { return IsRanked(r) ? std::optional(r.options.battleComplete) : std::nullopt; }},
};

// One option a searcher reads from a found lobby: its default, the highest value it takes and the
// "any" value that stands for everything else (above the range or below 0).
struct OptionRow {
    std::string_view key;
    int32_t RoomOptions::*field;
    int32_t fallback;
    int32_t highest;
    int32_t any;
};
constexpr int32_t kHighestRoundTime = 3;
constexpr int32_t kHighestLevel = 1;
constexpr int32_t kHighestNetLevel = 3;
const OptionRow kOptionRows[] = {
    {Impl::kRoundTimeKey, &RoomOptions::roundTime, kHighestRoundTime, kHighestRoundTime, kAnyRoundTime},
    {Impl::kVoiceKey, &RoomOptions::voice, kAnyVoice, kHighestLevel, kAnyVoice},
    {Impl::kPlayerLevelKey, &RoomOptions::playerLevel, kAnyPlayerLevel, kHighestLevel, kAnyPlayerLevel},
    {Impl::kNetLevelKey, &RoomOptions::netLevel, kAnyNetLevel, kHighestNetLevel, kAnyNetLevel},
};

}  // namespace

// ---- Completion --------------------------------------------------------------------------------

float RoomCompletionRatio(const OnlinePlayRecord& record) {
    const float ratio = static_cast<float>(record.rankedFinished + OnlineMatchingImpl::kCompletionHeadStart) /
                        static_cast<float>(record.rankedStarted + OnlineMatchingImpl::kCompletionHeadStart);
    return std::min(ratio, 1.0f);
}

int32_t RoomCompletionLevel(const OnlinePlayRecord& record) {
    return RoomCompletionRatio(record) > OnlineMatchingImpl::kCompleteRatioBound ? 0 : 1;
}

// ---- Life --------------------------------------------------------------------------------------

OnlineMatchingImpl& OnlineMatchingImpl::Game() {
    static OnlineMatchingImpl& game = []() -> OnlineMatchingImpl& {
        const Services services{Renderer::Instance(), SteamFriendInvite::Instance(), OnlineDevice::Instance()};
        auto& front = *new OnlineMatchingImpl(shim::online::default_client(), OnlineSteamMatch::Instance(), services);
        InstallSyncInputNode();
        return front;
    }();
    return game;
}

void CreateOnlineMatching() { OnlineMatching::Install(&OnlineMatchingImpl::Game()); }

OnlineMatchingImpl::OnlineMatchingImpl(Client& client, OnlineSteamMatch& session, const Services& services)
    : OnlineMatchingBase(session), client_(client), services_(services) {
    members_.fill(OnlineRoomMember::Fresh());
    subscriptions_.push_back(
        client_.subscribe<LobbyDataChanged>([this](const LobbyDataChanged& event) { OnLobbyDataChanged(event); }));
    subscriptions_.push_back(client_.subscribe<LobbyMembersChanged>(
        [this](const LobbyMembersChanged& event) { OnLobbyMembersChanged(event); }));
    subscriptions_.push_back(
        client_.subscribe<SignInChanged>([this](const SignInChanged& event) { OnSignInChanged(event); }));
    services_.renderer.AttachHook(*this, kFrameEnd);
    Session().SetEventCallback(this);
}

OnlineMatchingImpl::~OnlineMatchingImpl() {
    Session().SetEventCallback(nullptr);
    for (const shim::online::SubscriptionId id : subscriptions_) client_.unsubscribe(id);
    for (const CallId call : outstanding_) client_.cancel_await(call);
}

// ---- The frame's end ---------------------------------------------------------------------------

void OnlineMatchingImpl::OnDelayMeasured(int flag) {
    if (flag == 0) delaysMeasured_.store(true, std::memory_order_release);
}

void OnlineMatchingImpl::OnRendererEvent(uint32_t event) {
    if (event != kFrameEnd) return;
    ApplyMeasuredDelays();
    TakeExchangedBlocks();
    if (step_ == nullptr) return;
    const Step step = std::exchange(step_, nullptr);
    (this->*step)();
}

// Every result whose probe has a round trip takes it and its net level.
void OnlineMatchingImpl::ApplyMeasuredDelays() {
    if (!delaysMeasured_.exchange(false, std::memory_order_acq_rel)) return;
    for (size_t i = 0; i < results_.size(); ++i) {
        const uint64_t rtt = Session().RoundTripMs(probeIndices_[i]);
        if (rtt == 0) continue;
        RoomSearchResult& result = results_[i];
        result.roundTripMs = static_cast<int32_t>(std::min<uint64_t>(rtt, std::numeric_limits<int32_t>::max()));
        result.host.measuredNetLevel = NetLevelFromRtt(static_cast<uint32_t>(result.roundTripMs));
    }
}

// ---- The step machine --------------------------------------------------------------------------

// An operation asked for: the one under way is dropped, and the step runs at the frame's end.
void OnlineMatchingImpl::Request(Step step) {
    DropOperation();
    busy_ = kRequested;
    step_ = step;
    signedInAtRequest_ = client_.signed_in();
}

int32_t OnlineMatchingImpl::ServiceFailure(int32_t error) const {
    if (client_.signed_in()) return error;
    return signedInAtRequest_ ? kMatchingErrorServerLost : kMatchingErrorSignedOut;
}

// A step runs only for an operation still requested.
bool OnlineMatchingImpl::BeginStep() {
    if (busy_ == kRequested) return true;
    busy_ = kIdle;
    lastError_ = kMatchingErrorInvalid;
    return false;
}

// The result of the call settles the operation, unless the operation was dropped by then.
template <class Result>
void OnlineMatchingImpl::Await(CallId call, void (OnlineMatchingImpl::*handler)(const Result&)) {
    pendingCall_ = call;
    outstanding_.push_back(call);
    client_.await_result<Result>(call, [this, call, handler](const Result& result) {
        std::erase(outstanding_, call);
        if (call != pendingCall_) {
            // Dropped: a lobby it made or entered is left, unless a later operation holds it.
            const OnlineId made = MadeLobby(result);
            if (made != 0 && made != lobby_ && made != joinTarget_) client_.leave_lobby(made);
            return;
        }
        pendingCall_ = 0;
        (this->*handler)(result);
    });
    busy_ = kWaiting;
}

// Nothing is under way any more: no step, and the late result of a call is ignored.
void OnlineMatchingImpl::DropOperation() {
    step_ = nullptr;
    pendingCall_ = 0;
}

// ---- Create ------------------------------------------------------------------------------------

void OnlineMatchingImpl::CreateRoom(const RoomOptions& options) {
    requested_ = options;
    Request(&OnlineMatchingImpl::CreateStep);
}

void OnlineMatchingImpl::CreateStep() {
    if (!BeginStep()) return;
    if (IsValidLobbyId(lobby_)) {
        client_.leave_lobby(lobby_);
        lobby_ = 0;
    }
    const Visibility visibility =
        requested_.kind == kRoomPrivate ? Visibility::private_lobby : Visibility::public_lobby;
    settings_ = requested_;
    Await<LobbyCreated>(client_.create_lobby(visibility, kRoomMembers), &OnlineMatchingImpl::OnLobbyCreated);
}

void OnlineMatchingImpl::OnLobbyCreated(const LobbyCreated& result) {
    busy_ = kIdle;
    if (result.transport_failed || static_cast<int>(result.result) != kCreatedOk) {
        lastError_ = ServiceFailure(CreateError(static_cast<int>(result.result), result.transport_failed));
        return;
    }
    lastError_ = kMatchingErrorNone;
    lobby_ = result.lobby;
    Session().SetLobbyId(lobby_);
    members_[kOwnerPosition] = BuildLocalPlayerCard(services_.device);
    ownerTaken_ = 1;
    memberCount_ = 1;
    PublishRoom();
    client_.set_member_data(lobby_, kMessageKey, std::to_string(members_[kOwnerPosition].message));
}

// The room's options as lobby data, in the table's order.
void OnlineMatchingImpl::PublishRoom() {
    int32_t level = 0;
    const RoomContext room{settings_, OwnCompletionLevel(level) ? std::optional(level) : std::nullopt,
                           client_.self_id()};
    std::string text;
    for (const LobbyDataRow& row : kLobbyDataRows)
        if (row.value(room, text)) SetLobbyValue(row.key, text);
}

// ---- Search ------------------------------------------------------------------------------------

void OnlineMatchingImpl::SearchRoom(const RoomOptions& options, int32_t /*unused*/, bool friendsOnly) {
    requested_ = options;
    friendsOnlySearch_ = friendsOnly ? 1 : 0;
    Request(&OnlineMatchingImpl::SearchStep);
}

void OnlineMatchingImpl::SearchStep() {
    if (!BeginStep()) return;
    int32_t level = 0;
    const RoomContext room{requested_, OwnCompletionLevel(level) ? std::optional(level) : std::nullopt,
                           client_.self_id()};
    LobbyQuery query;
    for (const FilterRow& row : kFilterRows) {
        const std::optional<int32_t> value = row.value(room);
        if (!value) continue;
        LobbyFilter filter;
        filter.key = row.key;
        filter.number = *value;
        filter.compare = row.compare;
        query.filters.push_back(std::move(filter));
    }
    const bool nearbyOnly = requested_.kind == kRoomRanked && requested_.region != 1;
    query.distance = nearbyOnly ? Distance::close : kAnyDistance;
    results_.clear();
    probeIndices_.clear();
    Await<LobbyList>(client_.find_lobbies(query), &OnlineMatchingImpl::OnLobbyList);
}

void OnlineMatchingImpl::OnLobbyList(const LobbyList& result) {
    busy_ = kIdle;
    if (result.transport_failed) {
        lastError_ = ServiceFailure(kMatchingErrorInvalid);
        return;
    }
    if (result.count <= 0) {
        lastError_ = kMatchingErrorNoSuchRoom;
        return;
    }
    lastError_ = kMatchingErrorNone;
    for (int i = 0; i < result.count && GetRoomCount() < kMaxSearchResults; ++i) TakeResult(client_.lobby_at(i));
    Session().ExpectProbeReplies(GetRoomCount());
}

// A found lobby becomes a result, and its owner gets a warm-up probe, unless the lobby is not this
// program's, names an owner other than the service's, or is a friends' room of a stranger.
void OnlineMatchingImpl::TakeResult(OnlineId lobby) {
    const OnlineId owner = client_.lobby_owner(lobby);
    const std::optional<uint64_t> named = ParseId(client_.lobby_data(lobby, kOwnerIdKey));
    if (!named || *named != owner || owner == 0) return;
    if (LobbyInt(lobby, kBetaVersionKey, 0) == 0) return;
    const bool friendsOnly = friendsOnlySearch_ || LobbyInt(lobby, kFriendsOnlyKey, 0) == kFriendsOnlyValue;
    if (friendsOnly && !client_.is_friend(owner, kFriendFlags)) return;
    RoomSearchResult result;
    result.options = ReadRoomOptions(lobby);
    result.lobby = lobby;
    const int index = GetRoomCount();
    Session().SendDelayProbe(false, index, owner);
    results_.push_back(std::move(result));
    probeIndices_.push_back(index);
}

// A lobby's options as a searcher reads them; a value outside its range stands for "any".
RoomOptions OnlineMatchingImpl::ReadRoomOptions(OnlineId lobby) const {
    RoomOptions options;
    options.kind = LobbyInt(lobby, kKindKey, kRoomUnknown);
    options.name = client_.lobby_data(lobby, kRoomNameKey);
    for (const OptionRow& row : kOptionRows) {
        const int32_t value = LobbyInt(lobby, row.key, row.fallback);
        options.*row.field = value < 0 || value > row.highest ? row.any : value;
    }
    options.betaVersion = LobbyInt(lobby, kBetaVersionKey, 0);
    return options;
}

// ---- Delay measurement ---------------------------------------------------------------------------

bool OnlineMatchingImpl::RoomsAreReady() const {
    if (results_.empty()) return true;
    bool allRankedUnmeasured = true;
    for (const RoomSearchResult& result : results_) {
        const bool unmeasured = result.roundTripMs == -1;
        if (unmeasured && result.options.kind != kRoomRanked) return false;
        if (!unmeasured) allRankedUnmeasured = false;
    }
    return !allRankedUnmeasured;
}

// An unmeasured round trip (-1) read as unsigned is the slowest level.
int32_t OnlineMatchingImpl::CullSlowRooms() {
    size_t kept = 0;
    for (size_t i = 0; i < results_.size(); ++i) {
        const int32_t level = NetLevelFromRtt(static_cast<uint32_t>(results_[i].roundTripMs));
        if (level > requested_.netLevel || level > results_[i].options.netLevel) continue;
        // A result kept in its place stays as it is (moving a record onto itself empties its name).
        if (kept != i) {
            results_[kept] = std::move(results_[i]);
            probeIndices_[kept] = probeIndices_[i];
        }
        ++kept;
    }
    results_.resize(kept);
    probeIndices_.resize(kept);
    if (kept == 0) lastError_ = kMatchingErrorNoSuchRoom;
    return static_cast<int32_t>(kept);
}

// The owner publishes its level as lobby data, the guest as its member data.
void OnlineMatchingImpl::SetMeasuredNetLevel(int32_t level) {
    const int local = OwnPosition();
    const std::string text = std::to_string(level);
    if (local == kOwnerPosition)
        SetLobbyValue(kMeasuredNetLevelKeys[local], text);
    else
        client_.set_member_data(lobby_, kMeasuredNetLevelKeys[local], text);
    members_[local].netLevel = level;
}

void OnlineMatchingImpl::MeasureGameDelayTimeout() {
    constexpr int32_t kTimedOutLevel = 3;
    SetMeasuredNetLevel(kTimedOutLevel);
    OnlineRoomMember& remote = members_[PeerPosition()];
    if (remote.netLevel == kAnyNetLevel) remote.netLevel = kTimedOutLevel;
}

void OnlineMatchingImpl::ResetGameDelay() {
    for (OnlineRoomMember& member : members_) member.netLevel = kAnyNetLevel;
}

// ---- Join --------------------------------------------------------------------------------------

void OnlineMatchingImpl::JoinRoom(int32_t index) {
    joinIndex_ = index >= 0 ? index : kNoResultJoin;
    lastError_ = kMatchingErrorNone;
    Request(&OnlineMatchingImpl::JoinStep);
}

void OnlineMatchingImpl::JoinInvitedRoom() {
    joinIndex_ = kInvitedJoin;
    lastError_ = kMatchingErrorNone;
    Request(&OnlineMatchingImpl::JoinStep);
}

void OnlineMatchingImpl::JoinStep() {
    if (!BeginStep()) return;
    OnlineId target = 0;
    if (joinIndex_ >= 0 && joinIndex_ < GetRoomCount()) {
        target = results_[static_cast<size_t>(joinIndex_)].lobby;
    } else if (joinIndex_ == kInvitedJoin && IsValidLobbyId(services_.invites.InvitedLobby())) {
        target = services_.invites.InvitedLobby();
        services_.invites.Clear();
    }
    if (target == 0) {
        FailJoin(kMatchingErrorInvalid, 0);
        return;
    }
    joinTarget_ = target;
    Await<LobbyEntered>(client_.join_lobby(target), &OnlineMatchingImpl::OnLobbyEntered);
}

void OnlineMatchingImpl::OnLobbyEntered(const LobbyEntered& result) {
    const bool entered = !result.transport_failed && static_cast<int>(result.response) == kEnteredOk;
    const OnlineId lobby = entered ? result.lobby : 0;
    if (result.transport_failed || result.lobby != joinTarget_)
        return FailJoin(ServiceFailure(kMatchingErrorInvalid), lobby);
    if (!entered) return FailJoin(EnterError(static_cast<int>(result.response)), 0);
    if (LobbyInt(lobby, kBetaVersionKey, 0) == 0) return FailJoin(kMatchingErrorUnknown, lobby);
    if (joinIndex_ == kInvitedJoin) {
        settings_ = ReadRoomOptions(lobby);
    } else if (joinIndex_ >= 0 && joinIndex_ < GetRoomCount()) {
        settings_ = results_[static_cast<size_t>(joinIndex_)].options;
    } else {
        return FailJoin(kMatchingErrorInvalid, lobby);  // the results went while the join waited
    }
    lobby_ = lobby;
    Session().SetLobbyId(lobby_);
    members_[kGuestPosition] = BuildLocalPlayerCard(services_.device);
    ownerTaken_ = 0;
    memberCount_ = kRoomMembers;
    client_.set_member_data(lobby_, kMessageKey, std::to_string(members_[kGuestPosition].message));
    client_.set_member_data(lobby_, kGamePlayKey, kWaitValue);
    if (const OnlineId owner = RemoteMember(); owner != 0) {
        OnlineRoomMember& record = members_[kOwnerPosition];
        record.SetPlayerName(client_.user_name(owner));
        record.readiness = client_.member_data(lobby_, owner, kGamePlayKey) == "ready" ? OnlineRoomMember::kReady
                                                                                       : OnlineRoomMember::kWait;
    }
    lastError_ = kMatchingErrorNone;
    busy_ = kIdle;
}

// A join that failed: a lobby it entered is left, and no room is held.
void OnlineMatchingImpl::FailJoin(int32_t error, OnlineId entered) {
    if (entered != 0) client_.leave_lobby(entered);
    lastError_ = error;
    lobby_ = 0;
    joinTarget_ = 0;
    busy_ = kIdle;
}

// ---- Invite, kick, leave -----------------------------------------------------------------------

// The client's invitation to every friend stands in for the platform's invite dialog.
bool OnlineMatchingImpl::ShowRoomInviteUI() {
    if (!IsValidLobbyId(lobby_)) return false;
    client_.invite_friends_to_lobby(lobby_);
    return true;
}

void OnlineMatchingImpl::KickRoomMember() {
    if (const OnlineId remote = RemoteMember(); remote != 0) SetLobbyValue(kKickMemberKey, std::to_string(remote));
}

// Leaves whatever is under way: the owner withdraws its lobby's owner and net levels first.
void OnlineMatchingImpl::LeaveRoom() {
    DropOperation();
    busy_ = kRequested;
    if (ownerTaken_) {
        SetLobbyValue(kOwnerIdKey, "");
        for (const std::string_view key : kMeasuredNetLevelKeys) SetLobbyValue(key, "");
    }
    DisconnectSession();
    if (IsValidLobbyId(lobby_)) client_.leave_lobby(lobby_);
    lobby_ = 0;
    ClearInGameState(kicked_ ? kMatchingErrorKicked : memberLost_ ? kMatchingErrorMemberLost : kMatchingErrorNone);
}

void OnlineMatchingImpl::AbandonOnlineGame() {
    DropOperation();
    Session().LeaveLobby();
    DisconnectSession();
    lobby_ = 0;
    ClearInGameState(kMatchingErrorNetCondition);
}

void OnlineMatchingImpl::Reset() { ClearInGameState(kMatchingErrorNone); }

void OnlineMatchingImpl::ConnectSession() { Session().ConnectSession(RemoteMember()); }

bool OnlineMatchingImpl::IsSessionConnected() const { return Session().IsPeerConnected(); }

void OnlineMatchingImpl::DisconnectSession() { EndPeerSession(RemoteMember()); }

// Voice chat goes first: while it runs with the peer the session keeps the connection.
void OnlineMatchingImpl::EndPeerSession(OnlineId peer) {
    Session().VoiceChat().Deactivate();
    ForgetExchanges();
    Session().EndSession(peer);
}

void OnlineMatchingImpl::ClearInGameState(int32_t error) {
    DropOperation();
    if (IsValidLobbyId(joinTarget_)) {
        client_.leave_lobby(joinTarget_);
        lobby_ = 0;
        joinTarget_ = 0;
    }
    lastError_ = error;
    busy_ = kIdle;
    vorlin::DebugLog(vorlin::kLogOnline) << kStateClearedLine;
    ClearFrontGameState();
    lastGameResult_ = 0;
    memberCount_ = 0;
    results_.clear();
    probeIndices_.clear();
    members_.fill(OnlineRoomMember::Fresh());
    inGame_ = 0;
    joinIndex_ = 0;
    kicked_ = memberLost_ = friendsOnlySearch_ = rankedStarted_ = 0;
    ForgetExchanges();
}

// ---- Lobby events of the current room ----------------------------------------------------------

void OnlineMatchingImpl::OnLobbyDataChanged(const LobbyDataChanged& event) {
    if (lobby_ == 0 || event.lobby != lobby_) return;
    if (event.subject == lobby_) {
        ReadRemoteNetLevel();
        ReadKick();
        return;
    }
    if (event.subject == RemoteMember()) ReadRemoteNetLevel();
    ApplyMemberData(event.subject);
}

// A member's data: the own "game_play" coming back, or the peer's message, battle readiness and
// readiness.
void OnlineMatchingImpl::ApplyMemberData(OnlineId member) {
    const OnlineId self = client_.self_id();
    if (member == self) {
        const std::string own = client_.member_data(lobby_, self, kGamePlayKey);
        if (own.empty()) return;
        if (IsInGame() && memberCount_ < kRoomMembers && (IsUnrankedRoom() || rankedStarted_)) {
            LeaveLostGame();
            return;
        }
        // The own "start" seen back starts the game once this side still stands at start; it
        // says nothing of the peer's readiness.
        if (own == kStartValue && !inGame_ && members_[OwnPosition()].readiness == OnlineRoomMember::kStart)
            inGame_ = 1;
        return;
    }
    if (member != RemoteMember()) return;
    OnlineRoomMember& remote = members_[PeerPosition()];
    const std::optional<int32_t> message = ParseInt(client_.member_data(lobby_, member, kMessageKey));
    if (message && *message >= 0 && *message <= std::numeric_limits<uint8_t>::max())
        remote.message = static_cast<uint8_t>(*message);
    if (client_.member_data(lobby_, member, kBattleReadyKey) == kReadyValue) {
        SetRemoteBattleReady();
        vorlin::DebugLog(vorlin::kLogOnline) << kRemoteBattleReadyLine;
    }
    const std::string readiness = client_.member_data(lobby_, member, kGamePlayKey);
    if (!inGame_ && !readiness.empty()) ApplyRemoteGamePlay(readiness);
}

// The peer's "game_play": a wait makes a starting side fall back to ready; anything else makes a
// ready side start, and the peer's start with this side's starts the game.
void OnlineMatchingImpl::ApplyRemoteGamePlay(std::string_view value) {
    OnlineRoomMember& local = members_[OwnPosition()];
    OnlineRoomMember& remote = members_[PeerPosition()];
    if (value == kWaitValue) {
        remote.readiness = OnlineRoomMember::kWait;
        if (local.readiness == OnlineRoomMember::kStart) PublishReadiness(OnlineRoomMember::kReady);
        return;
    }
    if (local.readiness > OnlineRoomMember::kWait) PublishStart();
    if (value == kStartValue) {
        remote.readiness = OnlineRoomMember::kStart;
        if (local.readiness == OnlineRoomMember::kStart) inGame_ = 1;
    } else if (value == kReadyValue) {
        remote.readiness = OnlineRoomMember::kReady;
    }
}

// The peer's measured level: its member data first, then the lobby's.
void OnlineMatchingImpl::ReadRemoteNetLevel() {
    const std::string_view key = kMeasuredNetLevelKeys[PeerPosition()];
    const OnlineId remote = RemoteMember();
    std::string text = remote != 0 ? client_.member_data(lobby_, remote, key) : std::string();
    if (text.empty()) text = client_.lobby_data(lobby_, key);
    if (const std::optional<int32_t> level = ParseInt(text); level && *level >= 0)
        members_[PeerPosition()].netLevel = *level;
}

// A kick that names this player makes it leave; else a lost member ends a game under way.
void OnlineMatchingImpl::ReadKick() {
    const std::optional<uint64_t> named = ParseId(client_.lobby_data(lobby_, kKickMemberKey));
    if (named && *named == client_.self_id()) {
        kicked_ = 1;
        LeaveRoom();
        return;
    }
    if (!memberLost_) return;
    if (inGame_ || IsGameSync()) {
        LeaveLostGame();
    } else {
        memberLost_ = 0;
    }
}

// A game cannot go on without its peer: the lockstep stops and the room is left.
void OnlineMatchingImpl::LeaveLostGame() {
    StopGameSync();
    LeaveRoom();
}

void OnlineMatchingImpl::OnLobbyMembersChanged(const LobbyMembersChanged& event) {
    if (lobby_ == 0 || event.lobby != lobby_) return;
    // A lost connection reports every other member disconnected: the room went with the service.
    if (!client_.signed_in()) return LoseService(event.changed);
    if (event.change != static_cast<uint8_t>(shim::online::MemberChange::entered)) {
        memberLost_ = 1;
        // Asked before the session ends, which stops its lockstep.
        const bool gameLost = inGame_ || IsGameSync();
        EndPeerSession(event.changed);
        // Whatever else the room does, and whether or not its data changes again.
        if (gameLost) {
            LeaveLostGame();
            return;
        }
    }
    const int members = client_.member_count(lobby_);
    if (members > memberCount_) {
        ExchangeRoomMemberInfo();
        members_[kGuestPosition] = OnlineRoomMember::Fresh();
        for (int i = 0; i < std::min(members, kRoomMembers); ++i)
            members_[static_cast<size_t>(i)].SetPlayerName(client_.user_name(client_.member_at(lobby_, i)));
    } else if (members < memberCount_) {
        if (!ownerTaken_ && settings_.kind != kRoomRanked) TakeRoomOver();
        if (!ownerTaken_) {  // a ranked room that lost its owner ends
            StopGameSync();
            LeaveRoom();
            return;
        }
        // The kicked member is gone: a later member of the same id is welcome. The net levels
        // measured to it go too, so that the next member hears the owner's new one.
        if (ParseId(client_.lobby_data(lobby_, kKickMemberKey)) == event.changed) SetLobbyValue(kKickMemberKey, "");
        for (const std::string_view key : kMeasuredNetLevelKeys) SetLobbyValue(key, "");
        members_[kGuestPosition] = OnlineRoomMember::Fresh();
        if (settings_.kind == kRoomRanked) inGame_ = 0;
        PublishWait();
    }
    memberCount_ = members;
}

// A lost sign-in ends the room, or fails the operation under way (its call fails too, and says
// so first); a sign-in regained changes nothing.
void OnlineMatchingImpl::OnSignInChanged(const SignInChanged& event) {
    if (event.signed_in || lobby_ == 0) return;
    LoseService(RemoteMember());
}

// The room is gone with the service: the game under way stops, and there is nothing left to
// withdraw or leave.
void OnlineMatchingImpl::LoseService(OnlineId peer) {
    if (inGame_ || IsGameSync()) StopGameSync();
    EndPeerSession(peer);
    lobby_ = 0;
    ClearInGameState(kMatchingErrorServerLost);
}

// The guest of a room whose owner left becomes its owner.
void OnlineMatchingImpl::TakeRoomOver() {
    ownerTaken_ = 1;
    members_[kOwnerPosition] = members_[kGuestPosition];
    SetLobbyValue(kOwnerIdKey, std::to_string(client_.self_id()));
    settings_.name = client_.persona_name();
    SetLobbyValue(kRoomNameKey, settings_.name);
}

// ---- Readiness -----------------------------------------------------------------------------------

void OnlineMatchingImpl::PublishReadiness(int32_t readiness) {
    members_[OwnPosition()].readiness = readiness;
    client_.set_member_data(lobby_, kGamePlayKey, kReadinessValues[static_cast<size_t>(readiness)]);
}

// This side waits: published only when it was ready or starting.
void OnlineMatchingImpl::PublishWait() {
    if (members_[OwnPosition()].readiness >= OnlineRoomMember::kReady) PublishReadiness(OnlineRoomMember::kWait);
}

void OnlineMatchingImpl::PublishReady() {
    if (members_[OwnPosition()].readiness <= OnlineRoomMember::kWait) PublishReadiness(OnlineRoomMember::kReady);
}

void OnlineMatchingImpl::PublishStart() {
    if (members_[OwnPosition()].readiness != OnlineRoomMember::kStart) PublishReadiness(OnlineRoomMember::kStart);
}

// Ready with a ready peer starts at once; otherwise ready, or back to waiting.
void OnlineMatchingImpl::GameReady(bool ready) {
    const int32_t local = members_[OwnPosition()].readiness;
    if (inGame_ || ready == (local > OnlineRoomMember::kWait)) return;
    if (!ready) return PublishWait();
    const bool peerReady = memberCount_ == kRoomMembers && members_[PeerPosition()].readiness > OnlineRoomMember::kWait;
    if (peerReady)
        PublishStart();
    else
        PublishReady();
}

void OnlineMatchingImpl::ResetPlayerReadiness() {
    members_[OwnPosition()].readiness = OnlineRoomMember::kWait;
    members_[PeerPosition()].readiness = OnlineRoomMember::kWait;
    client_.set_member_data(lobby_, kGamePlayKey, kWaitValue);
}

// This side counts as ready while it publishes a wait: its own GameReady (true) then publishes
// nothing, and the peer's ready makes it start at once.
void OnlineMatchingImpl::ResetMemberGameReadyLobbyData() {
    members_[PeerPosition()].readiness = OnlineRoomMember::kWait;
    members_[OwnPosition()].readiness = OnlineRoomMember::kReady;
    client_.set_member_data(lobby_, kGamePlayKey, kWaitValue);
}

void OnlineMatchingImpl::SetLocalPlayerRoomMessage(int32_t message) {
    members_[OwnPosition()].message = static_cast<uint8_t>(message);
    client_.set_member_data(lobby_, kMessageKey, std::to_string(message));
}

void OnlineMatchingImpl::SetLocalBattleReady() { client_.set_member_data(lobby_, kBattleReadyKey, kReadyValue); }

// ---- The peer's records brought into range ----------------------------------------------------

namespace {

constexpr uint32_t kLastFighterId = OnlinePlayRecord::kFighterCount - 1;

// A wire record as the bytes the session sends, or the bytes it fills.
template <size_t Bytes, class Record>
std::span<const std::byte, Bytes> RecordBytes(const Record& record) {
    static_assert(sizeof(Record) == Bytes);
    return std::span<const std::byte, Bytes>(reinterpret_cast<const std::byte*>(&record), Bytes);
}
template <size_t Bytes, class Record>
std::span<std::byte, Bytes> RecordBytes(Record& record) {
    static_assert(sizeof(Record) == Bytes);
    return std::span<std::byte, Bytes>(reinterpret_cast<std::byte*>(&record), Bytes);
}

// The bytes of the name that are whole, valid UTF-8 characters before the first zero.
size_t ValidNameBytes(const std::array<char, OnlineRoomMember::kNameBytes>& name) {
    const std::string_view text(name.data(), std::find(name.begin(), name.end(), '\0') - name.begin());
    size_t kept = 0;
    while (kept < text.size()) {
        const vorlin::Utf8Character character = vorlin::DecodeUtf8(text, kept);
        if (!character.valid) break;
        kept += character.length;
    }
    return kept;
}

}  // namespace

void ClampPeerMember(OnlineRoomMember& member) {
    OnlinePlayRecord card = member.Card();
    card.rank = std::min(card.rank, OnlinePlayRecord::kTopRank);
    if (card.bestFighterId > kLastFighterId) card.bestFighterId = OnlinePlayRecord{}.bestFighterId;
    member.SetCard(card);
    std::fill(member.name.begin() + static_cast<std::ptrdiff_t>(ValidNameBytes(member.name)), member.name.end(), '\0');
    for (uint8_t& fighter : member.team)
        if (fighter > kLastFighterId) fighter = OnlineRoomMember::kNoFighter;
    if (member.netLevel < 0 || member.netLevel > kAnyNetLevel) member.netLevel = kAnyNetLevel;
    if (member.readiness < OnlineRoomMember::kWait || member.readiness > OnlineRoomMember::kStart)
        member.readiness = OnlineRoomMember::kWait;
    member.present = member.present != 0 ? 1 : 0;
}

// Unpacked and packed again: what the packing masks is masked, and an entry outside the fighters
// and colours becomes the empty entry.
void ClampPeerPlayerData(OnlineGamePlayerData& block) {
    std::array<TeamEntryTriple, OnlineGamePlayerData::kTeamEntries> team;
    for (size_t i = 0; i < team.size(); ++i) team[i] = UnpackColourTriples(block.team[i]);
    block.team = PackTeamEntries(team);
    for (auto& colour : block.colours) colour = PackColourRecord(UnpackCustomColours(colour));
    block.contentFlags &= OnlineGamePlayerData::kAllContent;
    block.reserved0.fill(0);
    block.flag = 0;
    block.reserved1.fill(0);
}

// ---- Exchanges ----------------------------------------------------------------------------------

// The session names one destination at a time: a new exchange takes a block that has arrived and
// forgets one still awaited.
void OnlineMatchingImpl::ExchangeRoomMemberInfo() {
    TakeExchangedBlocks();
    ForgetExchanges();
    memberAwaited_ = 1;
    Session().SendRoomMemberInfo(RecordBytes<kRoomMemberBytes>(members_[OwnPosition()]),
                                 RecordBytes<kRoomMemberBytes>(memberInbox_));
}

void OnlineMatchingImpl::ExchangeGamePlayerData(const OnlineGamePlayerData& block, OnlineGamePlayerData* destination) {
    TakeExchangedBlocks();
    ForgetExchanges();
    playerDataAwaited_ = 1;
    playerDataDestination_ = destination;
    Session().SendGamePlayerData(RecordBytes<kGamePlayerDataBytes>(block),
                                 RecordBytes<kGamePlayerDataBytes>(playerDataInbox_));
}

// The scripts stop waiting as soon as an error makes the exchange hopeless.
bool OnlineMatchingImpl::IsDataExchanged() const { return IsExchangeSettled() || lastError_ != kMatchingErrorNone; }

bool OnlineMatchingImpl::IsExchangeSettled() const {
    return Session().IsExchangeComplete() && memberAwaited_ == 0 && playerDataAwaited_ == 0;
}

// Once the session has copied the peer's block in (the destination is empty again), the block is
// brought into range and goes where the front reads it. The peer's readiness and measured net
// level are what it publishes in the room, which may have changed since it sent its record.
void OnlineMatchingImpl::TakeExchangedBlocks() {
    if ((memberAwaited_ == 0 && playerDataAwaited_ == 0) || !Session().IsDestinationEmpty()) return;
    if (memberAwaited_ != 0) {
        ClampPeerMember(memberInbox_);
        OnlineRoomMember& peer = members_[PeerPosition()];
        memberInbox_.readiness = peer.readiness;
        peer = memberInbox_;
        ReadRemoteNetLevel();
    }
    if (playerDataAwaited_ != 0 && playerDataDestination_ != nullptr) {
        ClampPeerPlayerData(playerDataInbox_);
        *playerDataDestination_ = playerDataInbox_;
    }
    ForgetExchanges();
}

void OnlineMatchingImpl::ForgetExchanges() {
    memberAwaited_ = 0;
    playerDataAwaited_ = 0;
    playerDataDestination_ = nullptr;
}

// ---- The end of a game --------------------------------------------------------------------------

namespace {

// The owner settings' online team as a record holds it.
OnlinePlayRecord::Team OwnerOnlineTeam() {
    const OwnerSetting& owner = OwnerSetting::Instance();
    OnlinePlayRecord::Team team{};
    for (size_t i = 0; i < team.size(); ++i)
        team[i] = static_cast<uint8_t>(owner.GetOnlineTeamMember(static_cast<int32_t>(i)).fighter);
    return team;
}

// A won game counts in the room's wins, a lost one in its losses.
void CountRoomOutcome(OnlineRoomMember& member, int32_t outcome) {
    if (outcome == kOnlineResultWin) ++member.wins;
    if (outcome == kOnlineResultLoss) ++member.losses;
}

int32_t ScoreOf(uint32_t value) {
    return static_cast<int32_t>(std::min<uint32_t>(value, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// The peer's card after the game: its best fighter among the peer's per-fighter points, where the
// peer's fighters of this game count with the points the game's result gives them.
OnlinePlayRecord OnlineMatchingImpl::RemoteCardAfterGame(const OnlineGameResult::Half& remote) const {
    std::array<uint64_t, OnlineGamePlayerData::kFighters> points = PeerPlayerData().fighterPoints;
    for (const auto& [fighter, gathered] : remote.fighters)
        if (fighter >= 0 && fighter < OnlineGamePlayerData::kFighters)
            points[static_cast<size_t>(fighter)] = gathered.points;
    const auto best = std::max_element(points.begin(), points.end());
    OnlinePlayRecord card = members_[PeerPosition()].Card();
    card.bestFighterId = static_cast<uint32_t>(best - points.begin());
    card.bestFighterPoints = static_cast<uint32_t>(std::min<uint64_t>(*best, std::numeric_limits<uint32_t>::max()));
    return card;
}

// The record's rank points, ranked wins and monthly wins, in that order; the monthly board's
// answer decides whether the game's replay is offered (the front outlives the uploads it queues).
void OnlineMatchingImpl::UploadRankedScores(const OnlinePlayRecord& record, const OnlineGameResult::Half& local) {
    online_detail::SteamScoreUploader& uploader = online_detail::SteamScoreUploader::Slot().Get();
    online_detail::ScoreUpload upload;
    upload.icon = OwnerSetting::Instance().GetOnlineIcon();
    upload.kind = kMatchScoreKind;
    upload.team = local.team;
    upload.board = kPlayerRankBoard;
    upload.score = ScoreOf(record.rankPoints);
    uploader.Upload(upload, nullptr);
    upload.board = kTotalWinsBoard;
    upload.score = ScoreOf(record.rankedWins);
    uploader.Upload(upload, nullptr);
    monthlyRank_ = 0;
    replayUpload_ = kReplayAwaitsRank;
    upload.board = kMonthlyWinsBoard;
    upload.score = ScoreOf(record.monthlyWins);
    uploader.Upload(upload, [this](int32_t rank) { monthlyRank_ = rank; });
}

// Both records and the signed-in player's online record take the result; the progress and the
// statistics keep it; the room waits for the next game, over a new connection.
void OnlineMatchingImpl::EndGame(const OnlineGameResult& result) {
    const OnlineGameResult::Half& local = result.halves[0];
    const OnlineGameResult::Half& remote = result.halves[1];
    OnlineRoomMember& own = members_[OwnPosition()];
    OnlineRoomMember& peer = members_[PeerPosition()];
    OnlinePlayRecord* record =
        services_.device.GetAccountStatus() == kAccountOnline ? services_.device.GetPlayRecord() : nullptr;
    if (record) record->MergeFighters(local.fighters);
    OnlinePlayRecord remoteCard = RemoteCardAfterGame(remote);
    if (record) {
        const OnlinePlayRecord::Team team = OwnerOnlineTeam();
        if (settings_.kind == kRoomRanked) {
            const uint32_t ownRank = own.Card().rank;
            record->ApplyRankedResult(local, remoteCard.rank, team);
            remoteCard.ApplyRankedResult(remote, ownRank, peer.team);
            UploadRankedScores(*record, local);
        } else {
            record->ApplyPlayerMatchResult(local, team);
            remoteCard.ApplyPlayerMatchResult(remote, peer.team);
        }
        own.SetCard(*record);
    }
    peer.SetCard(remoteCard);
    CountRoomOutcome(own, local.kind);
    CountRoomOutcome(peer, remote.kind);
    lastGameResult_ = local.kind;

    GameProgress& progress = GameProgress::Instance();
    if (record) {
        progress.UpdateOnlineData(*record);
        SteamStats::Instance().StoreAll(*record);
    }
    progress.Save();

    ClearFrontGameState();
    inGame_ = 0;
    PublishWait();
    ForgetExchanges();
    Session().Reset();
    peer.readiness = OnlineRoomMember::kWait;
}

// Waiting for the monthly rank: a won game within the rank limit uploads its replay, any other
// gives up, and so does a game whose monthly upload failed; a won game still without a rank keeps
// waiting.
int32_t OnlineMatchingImpl::IsWaitUploadReplay() {
    if (replayUpload_ != kReplayAwaitsRank) return replayUpload_;
    if (lastGameResult_ != kOnlineResultWin || monthlyRank_ == online_detail::SteamScoreUploader::kNoRank ||
        monthlyRank_ > kReplayRankLimit)
        replayUpload_ = kNoReplayUpload;
    else if (monthlyRank_ >= 1)
        replayUpload_ = kUploadReplay;
    return replayUpload_;
}

uint64_t OnlineMatchingImpl::GetServerTime() const {
    const auto seconds = static_cast<int64_t>(static_cast<int32_t>(client_.server_time()));
    return FileTimeFromUnixSeconds(seconds);
}

// ---- Queries -----------------------------------------------------------------------------------

int32_t OnlineMatchingImpl::GetRoomMemberCount() const {
    return members_[kOwnerPosition].present + members_[kGuestPosition].present;
}

bool OnlineMatchingImpl::IsHost() const { return lobby_ != 0 && client_.lobby_owner(lobby_) == client_.self_id(); }

const OnlineRoomMember& OnlineMatchingImpl::GetRoomMember(int32_t position) const {
    if (position < 0 || position >= kRoomMembers) return OnlineMatching::GetRoomMember(position);
    return members_[static_cast<size_t>(position)];
}

bool OnlineMatchingImpl::IsVoiceActive(int32_t side) const {
    return Session().VoiceChat().IsTalking(side == kLocalVoice);
}

const RoomSearchResult& OnlineMatchingImpl::GetSearchResult(int32_t index) const {
    if (index < 0 || index >= GetRoomCount()) return OnlineMatching::GetSearchResult(index);
    return results_[static_cast<size_t>(index)];
}

std::string OnlineMatchingImpl::GetSearchResultName(int32_t index) const {
    if (index < 0 || index >= GetRoomCount()) return OnlineMatching::GetSearchResultName(index);
    return results_[static_cast<size_t>(index)].host.name;
}

// ---- Shared ------------------------------------------------------------------------------------

// A lobby value as a decimal integer; the fallback when missing, empty or not a number.
int32_t OnlineMatchingImpl::LobbyInt(OnlineId lobby, std::string_view key, int32_t fallback) const {
    return ParseInt(client_.lobby_data(lobby, key)).value_or(fallback);
}

bool OnlineMatchingImpl::OwnCompletionLevel(int32_t& level) const {
    if (services_.device.GetAccountStatus() != kAccountOnline) return false;
    const OnlinePlayRecord* record = services_.device.GetPlayRecord();
    if (record == nullptr) return false;
    level = RoomCompletionLevel(*record);
    return true;
}

// The first member of the room who is not this player; 0 when there is none.
OnlineId OnlineMatchingImpl::RemoteMember() const {
    if (lobby_ == 0) return 0;
    const OnlineId self = client_.self_id();
    const int members = client_.member_count(lobby_);
    for (int i = 0; i < members; ++i) {
        if (const OnlineId member = client_.member_at(lobby_, i); member != self) return member;
    }
    return 0;
}

bool OnlineMatchingImpl::SetLobbyValue(std::string_view key, std::string_view value) {
    return client_.set_lobby_data(lobby_, key, value);
}

// ---- The scripts' voice switch -----------------------------------------------------------------

bool ActivateRoomVoiceChat() {
    OnlineSteamMatch& match = OnlineSteamMatch::Instance();
    return match.VoiceChat().Activate(match.GetPeer(), OnlineMatching::Instance().GetCurrentRoomOptions());
}

void DeactivateRoomVoiceChat() { OnlineSteamMatch::Instance().VoiceChat().Deactivate(); }

}  // namespace application
