// The room and match front: the one interface through which the game sees online rooms and
// matches. The Lua library "Online", the battle drivers that skip their step while the lockstep
// stalls, the battle rules that read the room's round time, the menus' "game" table and the
// replay store all go through it.
//
// `OnlineMatching` holds the front's own data (the default records, the local player's card, the
// two player-data blocks, the battle-ready flags, the cached error) and the guarded operations
// (`...FromFront` and the queries below them), which check the room state before they call the
// virtual operations. Its own virtual operations are the offline answers (idle, no room, no game),
// which the slot gives until start-up installs the real front (`OnlineMatchingImpl`,
// online_matching_local.h). Render thread only, but for `OnDelayMeasured`.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "online/online_services.h"
#include "online/room_options.h"
#include "save/online_play_record.h"

namespace application {

class OnlineDevice;

// ---- Rooms ------------------------------------------------------------------------------------

// The host half of a search result.
struct RoomHostPart {
    std::string name;
    int32_t measuredNetLevel = kAnyNetLevel;
    std::array<int32_t, 2> words{1, 1};
    std::array<uint16_t, 3> numbers{};  // [0] the host's rank, [2] its icon

    bool operator==(const RoomHostPart&) const = default;
};

// One found lobby.
struct RoomSearchResult {
    RoomOptions options;
    RoomHostPart host;
    uint64_t lobby = 0;
    int32_t roundTripMs = -1;  // -1 until measured
};

// The front's last error codes; `MatchingErrorName` names them.
enum MatchingError : int32_t {
    kMatchingErrorNone = 0,
    kMatchingErrorInvalid = 1,
    kMatchingErrorUnknown = 2,
    kMatchingErrorNetCondition = 3,
    kMatchingErrorSignedOut = 4,
    kMatchingErrorNoPlayable = 5,
    kMatchingErrorServerLost = 6,
    kMatchingErrorServerBusy = 7,
    kMatchingErrorNoSuchRoom = 8,
    kMatchingErrorFullRoom = 9,
    kMatchingErrorRestricted = 10,
    kMatchingErrorMemberLost = 11,
    kMatchingErrorKicked = 12,
};

// The scripts' name of an error code: "none", "invalid", ... "kicked"; 2 and any code outside the
// table "unknown".
const char* MatchingErrorName(int32_t error);

// ---- The wire records -------------------------------------------------------------------------
// Both travel whole between the two games (the room-member and player-data packets), so their
// layouts are a wire format: little-endian, every offset pinned below.
static_assert(std::endian::native == std::endian::little, "the wire records are little-endian");

// One member of a room.
struct OnlineRoomMember {
    static constexpr size_t kCardBytes = 104;
    static constexpr size_t kNameBytes = 32;
    static constexpr uint8_t kNoFighter = 255;
    static constexpr uint8_t kVoiceEnabledFlag = 1u << 0;

    // Readiness ("game_play").
    enum Readiness : int32_t { kWait = 0, kReady = 1, kStart = 2 };

    std::array<uint8_t, 8> reserved0{};
    // The first bytes of the player's online record (OnlinePlayRecord's card).
    std::array<uint8_t, kCardBytes> card{};
    // Zero-padded, not necessarily zero-terminated.
    std::array<char, kNameBytes> name{};
    uint32_t wins = 0;  // in this room
    uint32_t losses = 0;
    int32_t netLevel = kAnyNetLevel;  // 0..3, 4 not measured
    uint16_t icon = 0;
    uint8_t message = 0;
    std::array<uint8_t, 3> team{kNoFighter, kNoFighter, kNoFighter};
    uint8_t flags = 0;
    uint8_t reserved1 = 0;
    int32_t readiness = kWait;
    uint8_t present = 0;
    std::array<uint8_t, 7> reserved2{};

    // A fresh record: the default card (a fresh online record's), nothing else set.
    static OnlineRoomMember Fresh();
    // The name as a string: at most 32 characters, ending at the first zero byte.
    std::string GetPlayerName() const;
    // Sets the name, cut to 32 bytes (at a character boundary).
    void SetPlayerName(const std::string& name);
    // The card as an online record's first bytes (its fighters fresh).
    OnlinePlayRecord Card() const;
    void SetCard(const OnlinePlayRecord& record);
};
static_assert(sizeof(OnlineRoomMember) == 176, "a room member is 176 bytes on the wire");
static_assert(offsetof(OnlineRoomMember, card) == 8 && offsetof(OnlineRoomMember, name) == 112 &&
              offsetof(OnlineRoomMember, wins) == 144 && offsetof(OnlineRoomMember, netLevel) == 152 &&
              offsetof(OnlineRoomMember, icon) == 156 && offsetof(OnlineRoomMember, message) == 158 &&
              offsetof(OnlineRoomMember, team) == 159 && offsetof(OnlineRoomMember, flags) == 162 &&
              offsetof(OnlineRoomMember, readiness) == 164 && offsetof(OnlineRoomMember, present) == 168);

// The player data the two games exchange before a match.
struct OnlineGamePlayerData {
    static constexpr size_t kBindingCodes = 14;
    static constexpr int32_t kTeamEntries = 3;
    static constexpr int32_t kColourSlots = 5;
    static constexpr int32_t kFighters = OnlinePlayRecord::kFighterCount;
    static constexpr size_t kPackedColourBytes = 16;
    // Every optional fighter and content is available.
    static constexpr int32_t kAllContent = 0x1F;

    std::array<uint8_t, kBindingCodes> padCodes{};
    std::array<uint8_t, kBindingCodes> keyboardCodes{};
    std::array<uint16_t, kTeamEntries> team{};  // packed team entries
    std::array<uint8_t, 2> reserved0{};
    int32_t contentFlags = 0;
    // Fighter f, colour slot s at [f * kColourSlots + s].
    std::array<std::array<uint8_t, kPackedColourBytes>, kFighters * kColourSlots> colours{};
    // The first 8 bytes (the points) of each fighter's entry of the online record.
    std::array<uint64_t, kFighters> fighterPoints{};
    uint8_t flag = 0;
    std::array<uint8_t, 7> reserved1{};
};
static_assert(sizeof(OnlineGamePlayerData) == 3392, "the player data is 3,392 bytes on the wire");
static_assert(offsetof(OnlineGamePlayerData, team) == 28 && offsetof(OnlineGamePlayerData, contentFlags) == 36 &&
              offsetof(OnlineGamePlayerData, colours) == 40 && offsetof(OnlineGamePlayerData, fighterPoints) == 3080 &&
              offsetof(OnlineGamePlayerData, flag) == 3384);

// The local player's card: a fresh record with the device's signed-in persona name, the account's
// online record's card (when signed in with a record; else the defaults), present, net level not
// measured, and the owner settings' online icon, message and team.
OnlineRoomMember BuildLocalPlayerCard(OnlineDevice& device);

// ---- The front --------------------------------------------------------------------------------

class OnlineMatching : public PlatformNotify::Listener {
public:
    // Member positions: the owner's record and the guest's.
    static constexpr int32_t kOwnerPosition = 0;
    static constexpr int32_t kGuestPosition = 1;
    static constexpr int32_t kMaxSearchResults = 10;

    OnlineMatching();
    ~OnlineMatching() override;
    OnlineMatching(const OnlineMatching&) = delete;
    OnlineMatching& operator=(const OnlineMatching&) = delete;

    // The installed front, or the offline one.
    static OnlineMatching& Instance();
    // Installs the front (null goes back to the offline one); it must outlive its use.
    static void Install(OnlineMatching* front);

    // ---- The operations, in the interface's order (the offline answers) ----

    // Platform notification 1 (its dialogs closed) clears the dialog flags.
    void Notify(int32_t code) override;
    virtual bool IsInviteOnly() const { return false; }
    // What IsVoiceActive asks about: the peer's voice or the local microphone.
    static constexpr int32_t kPeerVoice = 0;
    static constexpr int32_t kLocalVoice = 1;
    virtual bool IsVoiceActive(int32_t /*side*/) const { return false; }
    virtual bool RoomsAreReady() const { return true; }
    virtual void ResetLastGameResult() {}
    virtual void ResetPlayerReadiness() {}
    virtual void SetMeasuredNetLevel(int32_t /*level*/) {}
    virtual void ResetGameDelay() {}
    virtual int32_t CullSlowRooms() { return 0; }
    virtual void MeasureGameDelayTimeout() {}
    virtual void AbandonOnlineGame() {}
    virtual void ResetMemberGameReadyLobbyData() {}
    virtual bool IsBusy() const { return false; }
    virtual int32_t GetLastError() const { return kMatchingErrorNone; }
    virtual int32_t GetRoomCount() const { return 0; }
    virtual int32_t GetRoomMemberCount() const { return 0; }
    virtual int32_t GetPartyMemberCount() const { return 0; }
    virtual bool IsHost() const { return false; }
    virtual bool IsInGame() const { return false; }
    virtual bool IsGamePlayerDataExchanged() const { return false; }
    // The lockstep runs / waits for the peer's input this frame (unguarded: see IsRoomGameSync).
    virtual bool IsGameSync() const { return false; }
    virtual bool IsGameSyncWaitFrame() const { return false; }
    virtual void CreateRoom(const RoomOptions& /*options*/) {}
    virtual void SearchRoom(const RoomOptions& /*options*/, int32_t /*unused*/, bool /*friendsOnly*/) {}
    virtual void JoinRoom(int32_t /*index*/) {}
    virtual void JoinInvitedRoom() {}
    virtual void SetLocalPlayerRoomMessage(int32_t /*message*/) {}
    // The member record at the position; a fresh record for any other position.
    virtual const OnlineRoomMember& GetRoomMember(int32_t position) const;
    virtual void ShowRoomNameInputUI() {}
    virtual bool GetRoomNameInput(std::string& text) const;
    virtual bool ShowRoomInviteUI() { return false; }
    virtual bool IsPartyInvitationUIShown() const { return false; }
    virtual bool IsCommunitySearchUIShown() const { return false; }
    virtual bool IsInvitationListUIShown() const { return false; }
    virtual void GameReady(bool /*ready*/) {}
    virtual void KickRoomMember() {}
    virtual void SetRankedMatchStarted() {}
    virtual bool ReservedQuery1() const { return false; }
    virtual bool ReservedQuery2() const { return false; }
    virtual void ExchangeGamePlayerData(const OnlineGamePlayerData& /*block*/, OnlineGamePlayerData* /*destination*/) {}
    virtual void SetLocalBattleReady() {}
    virtual void StartGameSync() {}
    virtual void StopGameSync() {}
    virtual void EndGame(const OnlineGameResult& /*result*/) {}
    virtual int32_t IsWaitUploadReplay() { return 0; }
    // 100-nanosecond units since 1601-01-01.
    virtual uint64_t GetServerTime() const { return 0; }
    // Leaves the room, whatever is under way.
    virtual void LeaveRoom() {}
    // The result at the index; the default result for any other index.
    virtual const RoomSearchResult& GetSearchResult(int32_t index) const;
    virtual std::string GetSearchResultName(int32_t index) const;
    virtual void ReservedOperation1(int32_t /*value*/) {}
    virtual void ReservedOperation2() {}
    virtual const RoomOptions& GetRoomSettings() const { return defaultOptions_; }
    virtual void Reset() {}
    virtual void ConnectSession() {}
    virtual bool IsSessionConnected() const { return false; }
    virtual void DisconnectSession() {}
    virtual void ExchangeRoomMemberInfo() {}
    virtual bool IsDataExchanged() const { return false; }

    // ---- The guarded operations (in a room: not busy and members above 0) ----

    // The cached error, refreshed from GetLastError when idle with none cached, by name.
    std::string GetLastErrorName();
    int32_t CachedError() const { return cachedError_; }
    void SetCachedError(int32_t error) { cachedError_ = error; }
    bool IsInRoom() const { return !IsBusy() && GetRoomMemberCount() > 0; }
    // In a room and the lockstep runs; and then whether it waits for the peer this frame.
    bool IsRoomGameSync() const;
    bool IsRoomGameSyncWaitFrame() const;
    bool IsUnrankedRoom() const;
    bool IsInRoomNotInGame() const;
    bool IsBattleReady(int32_t position) const;
    bool IsLocalBattleReady() const { return localBattleReady_ != 0; }
    // The replay-upload decision for the last game, with the server time it was taken at; the end
    // of a game and the clearing of the in-game state clear it.
    enum ReplayUploadDecision : int32_t { kUploadUndecided = 0, kUploadPermitted = 1, kUploadRefused = 2 };
    void SetReplayUploadPermit(bool permitted);
    int32_t GetReplayUploadDecision() const { return replayUploadState_; }
    uint64_t GetReplayUploadDecisionTime() const { return replayUploadTime_; }
    std::string GetRoomNameInputText() const { return roomNameInput_; }
    void RefreshPlatformDialogFlags();
    void CreateRoomFromOptions(const RoomOptions& options);
    void SearchRoomFromOptions(const RoomOptions& options, int32_t unused, bool friendsOnly);
    void LeaveRoomFromFront();
    void GameReadyFromFront(bool ready);
    void KickFromFront();
    void ExchangePlayerDataFromFront();
    void StartGameSyncFromFront();
    void EndGameFromFront(const OnlineGameResult& result);
    void SetLocalBattleReadyFromFront();
    // The local member's record in a room with more members than its position, else the own card.
    const OnlineRoomMember& LocalPlayerData() const;
    // Busy: the defaults; in a room: its settings; else result 0's options, or the defaults.
    const RoomOptions& GetCurrentRoomOptions() const;
    // Idle, outside a room and a result at the index: its host part; else the default one.
    const RoomHostPart& GetHostPart(int32_t index) const;

    // Default options of the kind with the name (empty when absent).
    static RoomOptions MakeRoomOptions(const std::string* name, int32_t kind);
    // The name, or when absent the online device's persona name.
    static void SetRoomOptionsName(const std::string* name, RoomOptions& options);

    const RoomOptions& DefaultOptions() const { return defaultOptions_; }
    OnlineGamePlayerData& LocalPlayerDataBlock() { return localPlayerData_; }
    const OnlineGamePlayerData& PeerPlayerData() const { return peerPlayerData_; }
    std::array<uint8_t, 4> PlatformDialogFlags() const { return dialogFlags_; }

protected:
    // What the end of a game and the clearing of the in-game state clear of the front.
    void ClearFrontGameState();
    // The peer published that its battle is ready.
    void SetRemoteBattleReady() { remoteBattleReady_ = 1; }
    // The own card, as the local player card makes it.
    OnlineRoomMember& OwnCard() { return ownCard_; }
    OnlineGamePlayerData& PeerPlayerDataBlock() { return peerPlayerData_; }

private:
    // The local member's position: the owner's on the host, the guest's otherwise.
    int32_t LocalPosition() const;

    int32_t cachedError_ = kMatchingErrorNone;
    RoomOptions defaultOptions_;
    RoomHostPart defaultHostPart_;
    OnlineRoomMember ownCard_;
    OnlineGamePlayerData peerPlayerData_{};
    OnlineGamePlayerData localPlayerData_{};
    int32_t replayUploadState_ = 0;
    uint64_t replayUploadTime_ = 0;
    std::string roomNameInput_;
    uint8_t remoteBattleReady_ = 0;
    uint8_t localBattleReady_ = 0;
    std::array<uint8_t, 4> dialogFlags_{};
};

// Makes the game's front, on the process's client and match session (with the synchronising input
// node), and installs it as the front everything reaches through OnlineMatching::Instance.
void CreateOnlineMatching();

// ---- The packed forms -------------------------------------------------------------------------

// A colour-edit record: 4 groups of 6 values of 5 bits (0..31), and a flag.
struct PackedColourValues {
    std::array<std::array<uint8_t, 6>, 4> groups{};
    bool flag = false;
};
// Value j of group g at bits 30 g + 5 j .. + 4 (bit k is bit k mod 8 of byte k div 8); bits 120 to
// 126 zero; bit 127 the flag.
std::array<uint8_t, OnlineGamePlayerData::kPackedColourBytes> PackColourRecord(const PackedColourValues& values);
PackedColourValues UnpackCustomColours(const std::array<uint8_t, OnlineGamePlayerData::kPackedColourBytes>& bytes);

// A team entry: fighter id in bits 0..7, colour in 8..11, the alternative-colour flag in bit 15.
struct TeamEntryTriple {
    int32_t fighter = -1;
    int32_t colour = 0;
    int32_t alternative = 0;
    bool operator==(const TeamEntryTriple&) const = default;
};
std::array<uint16_t, OnlineGamePlayerData::kTeamEntries> PackTeamEntries(
    const std::array<TeamEntryTriple, OnlineGamePlayerData::kTeamEntries>& entries);
// A fighter id above 37 or a colour of 15 or more gives the empty entry {-1, 0, 0}.
TeamEntryTriple UnpackColourTriples(uint16_t packed);
// The colour-edit record of the fighter's slot in a player data block; the empty record outside
// the fighters and slots.
PackedColourValues UnpackMemberCustomColours(const OnlineGamePlayerData& block, int32_t fighter, int32_t slot);

// The scripts' and tools' switch: voice chat with the room's peer under the front's current room
// settings; whether it runs.
bool ActivateRoomVoiceChat();
void DeactivateRoomVoiceChat();

}  // namespace application
