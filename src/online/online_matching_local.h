// The room front's insides: `OnlineMatchingBase`, the front over a match session (its lockstep
// questions answer from the session), and `OnlineMatchingImpl`, the rooms of the online client:
// creating a room and publishing its options as lobby data, searching rooms with filters and
// timing the way to each found owner with delay probes, culling slow rooms, joining a found or an
// invited room, inviting friends, kicking the guest and leaving; and inside a room the match
// flow: the two member records, readiness agreed through member data, the exchange of the member
// records and player data blocks with the peer, and the end of a game.
//
// Asynchronous operations answer at once and run in steps: the operation records its arguments
// and sets busy (1, requested); the next frame's end runs the step, which makes the client's call
// (busy 2, waiting); the call's result settles the operation (busy 0, an error code or none).
// Every call of the client delivers exactly one result (at the latest after its time-out), so every
// operation ends at busy 0. An operation dropped by a leave or a reset ignores its late result.
//
// The room lives on the service: a lost sign-in ends it (and an operation under way) with the
// error "server_lost", whatever else the loss reports (the other member seen disconnected); a
// request made while signed out fails with "signed_out". Ending the session with the other member
// also ends voice chat with it, which would otherwise keep the connection.
//
// Render thread: the operations, the steps (the object's hook at the frame's end, after the
// session's, which delivers the client's results and events), the results and the lobby events.
// The one exception is `OnDelayMeasured`, which may come from the packet pump: it only notes that
// round trips were measured, and the next frame's end copies them into the search results.
//
// `OnlineMatchingImpl::Game()` makes the game's front on the process's client and session; tests
// make their own on test hub clients.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/renderer.h"
#include "online/online_matching.h"
#include "online/online_steam_match.h"
#include "shim/online/types.h"

namespace shim::online {
class Client;
struct LobbyCreated;
struct LobbyEntered;
struct LobbyList;
struct LobbyDataChanged;
struct LobbyMembersChanged;
struct SignInChanged;
}  // namespace shim::online

namespace application {

class OnlineDevice;
class SteamFriendInvite;

// What the peer sent is brought into the ranges the game reads before anything reads it: the
// card's rank and best fighter, the team ids (a fighter or none), the net level, the readiness,
// the present mark and the name (whole UTF-8 characters up to the first bad one, zero-padded).
void ClampPeerMember(OnlineRoomMember& member);
// The team entries (a fighter with a colour below 15, else the empty entry), the packed colour
// records' unused bits, the content flags and the reserved bytes.
void ClampPeerPlayerData(OnlineGamePlayerData& block);

// The completion ratio of a record for rooms: (completed + 10) / (started + 10) in single
// precision, at most 1; the ten added matches keep a new player's ratio near 1.
float RoomCompletionRatio(const OnlinePlayRecord& record);
// The completion level of a record: 0 above the ratio 0.7, else 1.
int32_t RoomCompletionLevel(const OnlinePlayRecord& record);

// The front over a match session: the lockstep questions answer from it.
class OnlineMatchingBase : public OnlineMatching {
public:
    explicit OnlineMatchingBase(OnlineSteamMatch& session) : session_(session) {}

    bool IsGameSync() const override { return session_.IsGameSync(); }
    bool IsGameSyncWaitFrame() const override { return session_.IsStalled(); }
    void StartGameSync() override { session_.StartGameSync(); }
    void StopGameSync() override { session_.StopGameSync(); }

protected:
    OnlineSteamMatch& Session() const { return session_; }

private:
    OnlineSteamMatch& session_;
};

// The rooms of the online client.
class OnlineMatchingImpl final : public OnlineMatchingBase,
                                 public RendererHook,
                                 public OnlineSteamMatch::EventCallback {
public:
    // Busy states.
    enum Busy : uint8_t { kIdle = 0, kRequested = 1, kWaiting = 2 };

    // Lobby data keys (all values decimal text).
    static constexpr std::string_view kRoomNameKey = "robby_name";
    static constexpr std::string_view kFriendsOnlyKey = "friends_only";
    static constexpr std::string_view kBetaVersionKey = "beta_version";
    static constexpr std::string_view kRoundTimeKey = "play_time";
    static constexpr std::string_view kVoiceKey = "voice_chat";
    static constexpr std::string_view kPlayerLevelKey = "player_level";
    static constexpr std::string_view kNetLevelKey = "net_level";
    static constexpr std::string_view kCompleteLevelKey = "battle_complete_level";
    static constexpr std::string_view kCompletePreferenceKey = "battle_complete_preference";
    static constexpr std::string_view kOwnerIdKey = "owner_id";
    static constexpr std::string_view kKindKey = "matching_type";
    static constexpr std::string_view kKickMemberKey = "kick_member_id";
    // The measured net level of side 0 (the owner's, lobby data) and side 1 (the guest's, the
    // guest's member data: only the owner may write lobby data).
    static constexpr std::array<std::string_view, 2> kMeasuredNetLevelKeys{"net_level_0", "net_level_1"};
    // Member data keys.
    static constexpr std::string_view kMessageKey = "message";
    static constexpr std::string_view kGamePlayKey = "game_play";
    static constexpr std::string_view kWaitValue = "wait";
    static constexpr std::string_view kReadyValue = "ready";
    static constexpr std::string_view kStartValue = "start";
    // The member's battle is ready ("ready").
    static constexpr std::string_view kBattleReadyKey = "playermatch_game";

    // The kind of the uploads a ranked game's end makes (to the rank, wins and monthly boards).
    static constexpr int32_t kMatchScoreKind = 3;
    // The replay of a won game is offered for upload while the monthly rank is at most this.
    static constexpr int32_t kReplayRankLimit = 100;
    // The replay-upload state after a ranked game.
    enum ReplayUploadState : int32_t { kNoReplayUpload = 0, kReplayAwaitsRank = 1, kUploadReplay = 2 };

    // The beta version this program publishes; a lobby without one is not this program's.
    static constexpr int32_t kBetaVersion = 1;
    static constexpr int kRoomMembers = 2;
    // A friend on the friends list or on a game server.
    static constexpr uint32_t kFriendFlags = 0x14;
    // Above this completion ratio a record's level is 0.
    static constexpr float kCompleteRatioBound = 0.7f;
    static constexpr uint32_t kCompletionHeadStart = 10;

    // What a front needs beside its client and session.
    struct Services {
        Renderer& renderer;          // its hook goes to the frame's end
        SteamFriendInvite& invites;  // the invited lobby
        OnlineDevice& device;        // the signed-in account and its record
    };

    // The game's front, on the process's client and session, made on first use and kept to the end
    // of the process; also puts the synchronising input node into the input root.
    static OnlineMatchingImpl& Game();

    OnlineMatchingImpl(shim::online::Client& client, OnlineSteamMatch& session, const Services& services);
    ~OnlineMatchingImpl() override;

    // ---- Rooms ----
    bool IsInviteOnly() const override { return requested_.kind == kRoomPrivate; }
    // Whether a side talks in the voice chat: kLocalVoice asks about the local microphone, any
    // other value about the peer.
    bool IsVoiceActive(int32_t side) const override;
    bool RoomsAreReady() const override;
    void SetMeasuredNetLevel(int32_t level) override;
    void ResetGameDelay() override;
    int32_t CullSlowRooms() override;
    void MeasureGameDelayTimeout() override;
    void AbandonOnlineGame() override;
    bool IsBusy() const override { return busy_ != kIdle; }
    int32_t GetLastError() const override { return lastError_; }
    int32_t GetRoomCount() const override { return static_cast<int32_t>(results_.size()); }
    int32_t GetRoomMemberCount() const override;
    bool IsHost() const override;
    // The game under way, or the last one's result not yet cleared.
    bool IsInGame() const override { return inGame_ != 0 || lastGameResult_ != 0; }
    void CreateRoom(const RoomOptions& options) override;
    void SearchRoom(const RoomOptions& options, int32_t unused, bool friendsOnly) override;
    void JoinRoom(int32_t index) override;
    void JoinInvitedRoom() override;
    const OnlineRoomMember& GetRoomMember(int32_t position) const override;
    bool ShowRoomInviteUI() override;
    void KickRoomMember() override;
    void LeaveRoom() override;
    const RoomSearchResult& GetSearchResult(int32_t index) const override;
    std::string GetSearchResultName(int32_t index) const override;
    const RoomOptions& GetRoomSettings() const override { return settings_; }
    void Reset() override;
    // The peer session with the room's other member.
    void ConnectSession() override;
    bool IsSessionConnected() const override;
    void DisconnectSession() override;

    // ---- Members and the match ----
    void GameReady(bool ready) override;
    void ResetPlayerReadiness() override;
    void ResetMemberGameReadyLobbyData() override;
    void SetLocalBattleReady() override;
    void SetLocalPlayerRoomMessage(int32_t message) override;
    void ResetLastGameResult() override { lastGameResult_ = 0; }
    void SetRankedMatchStarted() override { rankedStarted_ = 1; }
    // The exchanges of the member records and the player data blocks: complete once the peer's
    // block has arrived and has been brought into range where the front keeps it.
    void ExchangeRoomMemberInfo() override;
    bool IsDataExchanged() const override;
    void ExchangeGamePlayerData(const OnlineGamePlayerData& block, OnlineGamePlayerData* destination) override;
    bool IsGamePlayerDataExchanged() const override { return IsExchangeSettled(); }
    void EndGame(const OnlineGameResult& result) override;
    int32_t IsWaitUploadReplay() override;
    uint64_t GetServerTime() const override;

    // The packet pump measured round trips (flag 0); applied at the next frame's end.
    void OnDelayMeasured(int flag) override;
    // The frame's end: the measured round trips, then the pending step.
    void OnRendererEvent(uint32_t event) override;

    // ---- For tests and tools ----
    uint8_t BusyState() const { return busy_; }
    shim::online::OnlineId LobbyId() const { return lobby_; }
    bool IsMemberLost() const { return memberLost_ != 0; }
    int32_t MonthlyRank() const { return monthlyRank_; }

private:
    using Step = void (OnlineMatchingImpl::*)();

    // ---- Steps and results ----
    void Request(Step step);
    bool BeginStep();
    void CreateStep();
    void SearchStep();
    void JoinStep();
    template <class Result>
    void Await(shim::online::CallId call, void (OnlineMatchingImpl::*handler)(const Result&));
    void DropOperation();
    void OnLobbyCreated(const shim::online::LobbyCreated& result);
    void OnLobbyList(const shim::online::LobbyList& result);
    void OnLobbyEntered(const shim::online::LobbyEntered& result);
    void FailJoin(int32_t error, shim::online::OnlineId entered);
    // A call's failure as the scripts hear it: the service's loss or absence when the client is not
    // signed in, else the error itself.
    int32_t ServiceFailure(int32_t error) const;
    void PublishRoom();
    void TakeResult(shim::online::OnlineId lobby);

    // ---- Lobby events ----
    void OnLobbyDataChanged(const shim::online::LobbyDataChanged& event);
    void OnLobbyMembersChanged(const shim::online::LobbyMembersChanged& event);
    void OnSignInChanged(const shim::online::SignInChanged& event);
    void LoseService(shim::online::OnlineId peer);
    void EndPeerSession(shim::online::OnlineId peer);
    void ReadRemoteNetLevel();
    void ReadKick();
    void LeaveLostGame();
    void TakeRoomOver();
    void ApplyMemberData(shim::online::OnlineId member);
    void ApplyRemoteGamePlay(std::string_view value);
    void PublishReadiness(int32_t readiness);
    void PublishWait();
    void PublishReady();
    void PublishStart();

    // ---- Exchanges and the end of a game ----
    bool IsExchangeSettled() const;
    void TakeExchangedBlocks();
    void ForgetExchanges();
    OnlinePlayRecord RemoteCardAfterGame(const OnlineGameResult::Half& remote) const;
    void UploadRankedScores(const OnlinePlayRecord& record, const OnlineGameResult::Half& local);

    // ---- Shared ----
    void ApplyMeasuredDelays();
    void ClearInGameState(int32_t error);
    RoomOptions ReadRoomOptions(shim::online::OnlineId lobby) const;
    int32_t LobbyInt(shim::online::OnlineId lobby, std::string_view key, int32_t fallback) const;
    // The local completion level when signed in with a record.
    bool OwnCompletionLevel(int32_t& level) const;
    shim::online::OnlineId RemoteMember() const;
    // This side's record: the owner's while this side holds the room, else the guest's.
    int OwnPosition() const { return ownerTaken_ ? kOwnerPosition : kGuestPosition; }
    int PeerPosition() const { return 1 - OwnPosition(); }
    bool SetLobbyValue(std::string_view key, std::string_view value);

    shim::online::Client& client_;
    Services services_;
    std::vector<shim::online::SubscriptionId> subscriptions_;
    // The call whose result settles the operation under way (0: none), and every call whose result
    // is still to come (cancelled when the front goes).
    shim::online::CallId pendingCall_ = 0;
    std::vector<shim::online::CallId> outstanding_;
    std::atomic<bool> delaysMeasured_{false};

    uint8_t busy_ = kIdle;
    Step step_ = nullptr;
    // The client was signed in when the operation under way was asked for.
    bool signedInAtRequest_ = false;
    RoomOptions requested_;
    RoomOptions settings_;
    int32_t memberCount_ = 0;
    std::array<OnlineRoomMember, kRoomMembers> members_;
    int32_t joinIndex_ = 0;
    uint8_t inGame_ = 0;
    int32_t lastGameResult_ = 0;
    uint8_t ownerTaken_ = 0;
    uint8_t kicked_ = 0;
    uint8_t memberLost_ = 0;
    uint8_t friendsOnlySearch_ = 0;
    uint8_t rankedStarted_ = 0;
    int32_t lastError_ = kMatchingErrorNone;
    std::vector<RoomSearchResult> results_;
    // The probe index of each result (results keep theirs through a culling).
    std::vector<int> probeIndices_;
    shim::online::OnlineId lobby_ = 0;
    shim::online::OnlineId joinTarget_ = 0;
    // The player's global rank on the monthly wins board (0 until known) and what it decides.
    int32_t monthlyRank_ = 0;
    int32_t replayUpload_ = kNoReplayUpload;
    // The peer's blocks land here (the packet pump writes them) and are taken, brought into range,
    // at the frame's end: nothing reads a block as the peer sent it.
    OnlineRoomMember memberInbox_{};
    OnlineGamePlayerData playerDataInbox_{};
    OnlineGamePlayerData* playerDataDestination_ = nullptr;
    uint8_t memberAwaited_ = 0;
    uint8_t playerDataAwaited_ = 0;
};

}  // namespace application
