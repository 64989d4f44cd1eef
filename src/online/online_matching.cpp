// The room and match front: its slot, its own data and offline answers, the guarded operations
// the scripts and the battle reach, the error names, the member record and the local player's
// card, and the packed forms in which team entries and colour-edit records travel.
#include "online/online_matching.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "base/debug_log.h"
#include "base/installable.h"
#include "base/utf8.h"
#include "core/controller_settings.h"
#include "online/online_device.h"
#include "save/owner_setting.h"

namespace application {
namespace {

// Constant initialisation is enforced at compile time, so the slot is ready before the dynamic
// initialisers of other source files run.
constinit vorlin::InstallSlot<OnlineMatching> installedMatching;

// The scripts' names of the error codes, by code.
constexpr const char* kMatchingErrorNames[] = {
    "none",        "invalid",      "unknown",   "net_condition", "signed_out",  "no_playable", "server_lost",
    "server_busy", "no_such_room", "full_room", "restricted",    "member_lost", "kicked",
};
// Same word as code 2, so a script cannot tell a code outside the table from that one.
constexpr const char* kUnknownErrorName = "unknown";

// A created room's round time when any was asked for (60 s rounds), and its region.
constexpr int32_t kCreatedAnyRoundTime = 1;
// CreateRoomFromOptions writes this over whatever region the options asked for.
constexpr int32_t kCreatedRegion = 1;

// A packed colour record: 4 groups of 6 values of 5 bits, then 6 zero bits and the flag.
constexpr int32_t kColourGroups = 4;
constexpr int32_t kColourGroupValues = 6;
constexpr int32_t kColourValueBits = 5;
constexpr uint32_t kColourValueMask = (1u << kColourValueBits) - 1;
constexpr int32_t kColourGroupBits = kColourGroupValues * kColourValueBits;
// The 24 values fill 120 bits, bytes 0 to 14, so a record needs at least 16 bytes for the flag to
// have a byte no value reaches.
constexpr size_t kColourFlagByte = OnlineGamePlayerData::kPackedColourBytes - 1;
constexpr uint8_t kColourFlagBit = 0x80;

// A packed team entry.
constexpr uint16_t kTeamFighterMask = 0x00FF;
// The fighter takes bits 0 to 7, the colour bits 8 to 11 and the alternative mark bit 15; bits 12
// to 14 stay zero. Fighter 5 in colour 3 with the alternative set packs to 0x8305.
constexpr int32_t kTeamColourShift = 8;
constexpr uint16_t kTeamColourMask = 0x0F;
constexpr uint16_t kTeamAlternativeBit = 0x8000;
constexpr int32_t kLastFighterId = OnlinePlayRecord::kFighterCount - 1;
// Four bits can carry 0 to 15, but UnpackColourTriples accepts only 0 to 14.
constexpr int32_t kTeamColourLimit = 15;

// Card and SetCard use memcpy on the record; a member such as a std::string would make that
// undefined behaviour.
static_assert(std::is_trivially_copyable_v<OnlinePlayRecord>, "the card is copied as bytes");
// FillLocalPlayerData walks the owner settings with the player data's bounds, so differing counts
// would skip sets or ask for ones that do not exist.
static_assert(OnlineGamePlayerData::kFighters == OwnerSetting::kFighterCount &&
                  OnlineGamePlayerData::kColourSlots == OwnerSetting::kColourSlots &&
                  OnlineGamePlayerData::kTeamEntries == OwnerSetting::kTeamSize,
              "the player data holds the owner settings' team and colour-edit sets");
static_assert(kColourGroups * kColourGroupValues == OwnerSetting::kColourValues,
              "a colour-edit set packs into one record");

// The 5-bit value at the bit position (bit k is bit k mod 8 of byte k div 8).
uint32_t ReadColourValue(const std::array<uint8_t, OnlineGamePlayerData::kPackedColourBytes>& bytes, int32_t bit) {
    uint32_t value = 0;
    for (int32_t i = 0; i < kColourValueBits; ++i) {
        const int32_t at = bit + i;
        // The lowest bit comes first and a value may straddle two bytes: at bit 30 it takes bits 6
        // and 7 of byte 3, then bits 0 to 2 of byte 4.
        value |= ((bytes[static_cast<size_t>(at / 8)] >> (at % 8)) & 1u) << i;
    }
    return value;
}

// Writes the low 5 bits of the value at the bit position; the bits there must be clear.
void WriteColourValue(std::array<uint8_t, OnlineGamePlayerData::kPackedColourBytes>& bytes, int32_t bit,
                      uint32_t value) {
    for (int32_t i = 0; i < kColourValueBits; ++i) {
        const int32_t at = bit + i;
        // Must mirror ReadColourValue bit for bit. The value 19 at bit 5 sets bits 5, 6 and 9,
        // which is 0x60 in byte 0 and 0x02 in byte 1.
        bytes[static_cast<size_t>(at / 8)] |= static_cast<uint8_t>(((value >> i) & 1u) << (at % 8));
    }
}

// The owner settings' colour-edit set as the values of a packed record; values outside 0 to 31
// keep their low 5 bits, and only the low byte of the alternative flag counts.
PackedColourValues OwnerColourValues(const OwnerSetting::CustomColour& set) {
    PackedColourValues values;
    for (int32_t g = 0; g < kColourGroups; ++g) {
        for (int32_t j = 0; j < kColourGroupValues; ++j) {
            // The settings keep the values in one flat list; flat value 13 is value 1 of group 2.
            const int32_t value = set.values[static_cast<size_t>(g * kColourGroupValues + j)];
            // The cast to unsigned comes before the mask so that negative values wrap in a defined
            // way: 33 is kept as 1 and -1 as 31.
            values.groups[static_cast<size_t>(g)][static_cast<size_t>(j)] =
                static_cast<uint8_t>(static_cast<uint32_t>(value) & kColourValueMask);
        }
    }
    // A setting of 256 therefore counts as not set, although it is not zero.
    values.flag = (set.alternative & 0xFF) != 0;
    return values;
}

// The player data the local player sends before a match: player 1's pad and keyboard codes, the
// owner settings' online team and colour-edit sets, every content, and the points of each fighter
// in the account's online record (zero without one).
void FillLocalPlayerData(OnlineGamePlayerData& block) {
    // Clears what an earlier exchange left in the block; without this, old fighter points would
    // survive when there is no record now.
    block = OnlineGamePlayerData{};
    const ControllerSettings& bindings = ControllerSettings::Instance();
    const KeyCodeTable& pad = bindings.SlotAt(ControllerSettings::kPadPlayer1).codes;
    const KeyCodeTable& keyboard = bindings.SlotAt(ControllerSettings::kKeyboardPlayer1).codes;
    std::copy_n(pad.begin(), OnlineGamePlayerData::kBindingCodes, block.padCodes.begin());
    std::copy_n(keyboard.begin(), OnlineGamePlayerData::kBindingCodes, block.keyboardCodes.begin());

    const OwnerSetting& owner = OwnerSetting::Instance();
    std::array<TeamEntryTriple, OnlineGamePlayerData::kTeamEntries> team;
    for (int32_t i = 0; i < OnlineGamePlayerData::kTeamEntries; ++i) {
        const OwnerSetting::TeamMember member = owner.GetOnlineTeamMember(i);
        team[static_cast<size_t>(i)] = {member.fighter, member.colour, member.alternative};
    }
    block.team = PackTeamEntries(team);
    block.contentFlags = OnlineGamePlayerData::kAllContent;

    for (int32_t f = 0; f < OnlineGamePlayerData::kFighters; ++f) {
        for (int32_t s = 0; s < OnlineGamePlayerData::kColourSlots; ++s) {
            // Slots of one fighter lie next to each other. UnpackMemberCustomColours computes the
            // same index, so the two must change together.
            block.colours[static_cast<size_t>(f * OnlineGamePlayerData::kColourSlots + s)] =
                PackColourRecord(OwnerColourValues(owner.CustomColourSet(f, s)));
        }
    }

    if (const OnlinePlayRecord* record = OnlineDevice::Instance().GetPlayRecord()) {
        for (size_t f = 0; f < block.fighterPoints.size(); ++f) block.fighterPoints[f] = record->fighters[f].points;
    }
    block.flag = 0;
}

}  // namespace

// ---- Error names --------------------------------------------------------------------------------

const char* MatchingErrorName(int32_t error) {
    // The size is cast to a signed type so that a negative code fails the first test instead of
    // being compared as a huge unsigned number.
    const bool named = error >= 0 && error < static_cast<int32_t>(std::size(kMatchingErrorNames));
    return named ? kMatchingErrorNames[error] : kUnknownErrorName;
}

// ---- The member record --------------------------------------------------------------------------

OnlineRoomMember OnlineRoomMember::Fresh() {
    OnlineRoomMember member;
    // Gives the card bytes the content of an empty record, so Card() yields a valid record even
    // before a real one is set.
    member.SetCard(OnlinePlayRecord{});
    return member;
}

std::string OnlineRoomMember::GetPlayerName() const {
    // A name that fills the whole array has no terminator; the search then stops at the array's
    // end and the full array is the name.
    const auto end = std::find(name.begin(), name.end(), '\0');
    return std::string(name.begin(), end);
}

// Whole characters only, so that the peer never reads half of one.
void OnlineRoomMember::SetPlayerName(const std::string& text) {
    size_t length = 0;
    while (length < text.size()) {
        const size_t next = length + vorlin::DecodeUtf8(text, length).length;
        // A character that would cross the limit is dropped whole, and everything after it too.
        // The loop relies on each decoded length being at least 1 to move on.
        if (next > kNameBytes) break;
        length = next;
    }
    // Clearing first removes the tail of a longer earlier name, which GetPlayerName would
    // otherwise read on into.
    name.fill('\0');
    std::copy_n(text.begin(), length, name.begin());
}

OnlinePlayRecord OnlineRoomMember::Card() const {
    OnlinePlayRecord record{};
    // Copying into a real record avoids reading the byte array through a record pointer, which
    // alignment and aliasing rules do not allow.
    std::memcpy(static_cast<void*>(&record), card.data(), kCardBytes);
    return record;
}

void OnlineRoomMember::SetCard(const OnlinePlayRecord& record) { std::memcpy(card.data(), &record, kCardBytes); }

// The account's record only once it is signed in and the record has arrived.
OnlineRoomMember BuildLocalPlayerCard(OnlineDevice& device) {
    const OwnerSetting& owner = OwnerSetting::Instance();
    OnlineRoomMember member = OnlineRoomMember::Fresh();
    member.SetPlayerName(device.GetPersonaName());
    const OnlinePlayRecord* record = device.GetAccountStatus() == kAccountOnline ? device.GetPlayRecord() : nullptr;
    if (record) member.SetCard(*record);
    member.present = 1;
    member.netLevel = kAnyNetLevel;
    member.icon = static_cast<uint16_t>(owner.GetOnlineIcon());
    // The message and the team's fighter ids are cut to their low 8 bits and the icon to 16, so
    // larger settings would wrap.
    member.message = static_cast<uint8_t>(owner.GetOnlineMessage());
    for (size_t i = 0; i < member.team.size(); ++i) {
        member.team[i] = static_cast<uint8_t>(owner.GetOnlineTeamMember(static_cast<int32_t>(i)).fighter);
    }
    // The complement is computed as an int, hence the cast back; only the voice bit is cleared and
    // the other flags stay as Fresh() left them.
    member.flags &= static_cast<uint8_t>(~OnlineRoomMember::kVoiceEnabledFlag);
    return member;
}

// ---- The front: slot, construction, offline answers --------------------------------------------

OnlineMatching& OnlineMatching::Instance() { return installedMatching.Get(); }

void OnlineMatching::Install(OnlineMatching* service) { installedMatching.Install(service); }

OnlineMatching::OnlineMatching() : ownCard_(OnlineRoomMember::Fresh()) {
    // Registration is what makes Notify() reach this object, and with it the clearing of the
    // dialog flags.
    PlatformNotify::Instance().AddListener(*this, PlatformNotify::kMatchingListenerList);
}

OnlineMatching::~OnlineMatching() = default;

void OnlineMatching::Notify(int32_t code) {
    // Clears entry 0 as well, which RefreshPlatformDialogFlags does not write.
    if (code == PlatformNotify::kPlatformDialogsClosed) dialogFlags_.fill(0);
}

const OnlineRoomMember& OnlineMatching::GetRoomMember(int32_t) const {
    // Built once on the first call and kept until the program ends, so the returned reference
    // stays valid for callers that hold it.
    static const OnlineRoomMember fresh = OnlineRoomMember::Fresh();
    return fresh;
}

bool OnlineMatching::GetRoomNameInput(std::string& text) const {
    // Because the answer is "not shown", MatchIsRoomNameInputUIShown takes the input as finished
    // and writes this empty text into the script's room_name.
    text.clear();
    return false;
}

const RoomSearchResult& OnlineMatching::GetSearchResult(int32_t) const {
    static const RoomSearchResult none;
    return none;
}

std::string OnlineMatching::GetSearchResultName(int32_t index) const { return GetSearchResult(index).host.name; }

// ---- The guarded operations ---------------------------------------------------------------------

std::string OnlineMatching::GetLastErrorName() {
    // The lower error is fetched only when idle and with nothing cached, then kept. A refusal by
    // one of the guarded operations therefore wins: after a refused creation this returns
    // "invalid" whatever GetLastError() would say.
    if (!IsBusy() && cachedError_ == kMatchingErrorNone) cachedError_ = GetLastError();
    return MatchingErrorName(cachedError_);
}

bool OnlineMatching::IsRoomGameSync() const { return IsInRoom() && IsGameSync(); }

bool OnlineMatching::IsRoomGameSyncWaitFrame() const { return IsRoomGameSync() && IsGameSyncWaitFrame(); }

// Also false outside a room, so it is not the opposite of being in a ranked room.
bool OnlineMatching::IsUnrankedRoom() const { return IsInRoom() && GetRoomSettings().kind != kRoomRanked; }

bool OnlineMatching::IsInRoomNotInGame() const { return IsInRoom() && !IsInGame(); }

// The owner's record is position 0, the guest's position 1.
bool OnlineMatching::IsBattleReady(int32_t position) const {
    if (!IsInRoom()) return false;
    // On the host, position 0 reads the local flag; on the guest the same position reads the
    // remote one. Any position other than the local one gives the remote flag.
    return (position == LocalPosition() ? localBattleReady_ : remoteBattleReady_) != 0;
}

void OnlineMatching::RefreshPlatformDialogFlags() {
    // While the system's own UI is up the flags keep their last values.
    if (PlatformNotify::Instance().IsSystemUIShown()) return;
    dialogFlags_[1] = IsPartyInvitationUIShown();
    dialogFlags_[2] = IsCommunitySearchUIShown();
    dialogFlags_[3] = IsInvitationListUIShown();
}

// No room of the empty kind can be made; "any round time" makes a room of 60 s rounds.
void OnlineMatching::CreateRoomFromOptions(const RoomOptions& options) {
    if (IsBusy() || options.kind == kRoomNone) {
        Reset();
        // Set after Reset(), so the refusal is what remains to be reported even if Reset() touches
        // the cached error.
        cachedError_ = kMatchingErrorInvalid;
        return;
    }
    cachedError_ = kMatchingErrorNone;
    // Being in a room already is no reason for refusal here, unlike in a search; the old room
    // state is reset first.
    Reset();
    // Works on a copy, so the caller's options keep what was asked for.
    RoomOptions created = options;
    if (created.roundTime == kAnyRoundTime) created.roundTime = kCreatedAnyRoundTime;
    created.region = kCreatedRegion;
    CreateRoom(created);
}

// Private rooms are found by invitation only, and there is no room of the empty kind.
void OnlineMatching::SearchRoomFromOptions(const RoomOptions& options, int32_t unused, bool friendsOnly) {
    if (IsBusy() || IsInRoom()) {
        Reset();
        cachedError_ = kMatchingErrorInvalid;
        return;
    }
    if (options.kind == kRoomPrivate || options.kind == kRoomNone) {
        Reset();
        // A separate code, so that scripts can tell a search that cannot find anything from one
        // made at the wrong moment.
        cachedError_ = kMatchingErrorNoSuchRoom;
        return;
    }
    cachedError_ = kMatchingErrorNone;
    SearchRoom(options, unused, friendsOnly);
}

void OnlineMatching::LeaveRoomFromFront() {
    if (IsBusy()) {
        Reset();
        cachedError_ = kMatchingErrorInvalid;
        return;
    }
    cachedError_ = kMatchingErrorNone;
    // Leaving while outside a room is not an error; it just clears the cached one.
    if (IsInRoom()) LeaveRoom();
}

void OnlineMatching::GameReadyFromFront(bool ready) {
    if (IsInRoomNotInGame()) GameReady(ready);
}

// Only the host of an unranked room kicks, and only a guest present while the host is not ready.
void OnlineMatching::KickFromFront() {
    if (!IsInRoom() || !IsHost() || GetRoomSettings().kind == kRoomRanked || GetRoomMemberCount() < 2) return;
    if (LocalPlayerData().readiness < OnlineRoomMember::kReady) KickRoomMember();
}

void OnlineMatching::ExchangePlayerDataFromFront() {
    // Once the exchange is done, further calls do nothing, so the block sent is not refilled from
    // settings changed later.
    if (!IsInRoom() || IsGamePlayerDataExchanged()) return;
    FillLocalPlayerData(localPlayerData_);
    // Both blocks are members, so the address given for the peer's data stays valid after this
    // method returns.
    ExchangeGamePlayerData(localPlayerData_, &peerPlayerData_);
}

void OnlineMatching::StartGameSyncFromFront() {
    if (IsInRoom() && IsInGame() && !IsGameSync()) StartGameSync();
}

void OnlineMatching::EndGameFromFront(const OnlineGameResult& result) {
    // Logged before the check, so the line appears even when there is no game to end.
    vorlin::DebugLog(vorlin::kLogOnline) << "OnlineMatching::EndGame() called.\n";
    if (IsInRoom() && IsInGame()) EndGame(result);
}

void OnlineMatching::SetLocalBattleReadyFromFront() {
    // The flag lets the signal go out once; ClearFrontGameState must zero it before the next
    // battle can signal again.
    if (!IsInRoom() || !IsInGame() || localBattleReady_ != 0) return;
    vorlin::DebugLog(vorlin::kLogOnline) << "OnlineMatching: set local player battle ready.\n";
    localBattleReady_ = 1;
    SetLocalBattleReady();
}

void OnlineMatching::SetReplayUploadPermit(bool permitted) {
    replayUploadState_ = permitted ? kUploadPermitted : kUploadRefused;
    replayUploadTime_ = GetServerTime();
}

const OnlineRoomMember& OnlineMatching::LocalPlayerData() const {
    const int32_t position = LocalPosition();
    // The member list can be shorter than the local position: a guest at position 1 needs two
    // members listed, and until then the own card answers.
    if (IsInRoom() && GetRoomMemberCount() > position) return GetRoomMember(position);
    return ownCard_;
}

const RoomOptions& OnlineMatching::GetCurrentRoomOptions() const {
    if (IsBusy()) return defaultOptions_;
    if (IsInRoom()) return GetRoomSettings();
    // Outside a room the first search result stands in for the current room, and without results
    // the default options do.
    if (GetRoomCount() > 0) return GetSearchResult(0).options;
    return defaultOptions_;
}

const RoomHostPart& OnlineMatching::GetHostPart(int32_t index) const {
    // An index outside the results gets the default host, so MatchRoomSearchResultDetail still
    // fills every field of its table.
    const bool listed = !IsBusy() && !IsInRoom() && index >= 0 && index < GetRoomCount();
    return listed ? GetSearchResult(index).host : defaultHostPart_;
}

RoomOptions OnlineMatching::MakeRoomOptions(const std::string* name, int32_t kind) {
    RoomOptions options;
    options.kind = kind;
    // A null name leaves the default name here, whereas SetRoomOptionsName takes null to mean the
    // signed-in player's name.
    if (name) options.name = *name;
    return options;
}

void OnlineMatching::SetRoomOptionsName(const std::string* name, RoomOptions& options) {
    options.name = name ? *name : OnlineDevice::Instance().GetPersonaName();
}

void OnlineMatching::ClearFrontGameState() {
    remoteBattleReady_ = 0;
    localBattleReady_ = 0;
    replayUploadState_ = 0;
    replayUploadTime_ = 0;
}

int32_t OnlineMatching::LocalPosition() const { return IsHost() ? kOwnerPosition : kGuestPosition; }

// ---- The packed forms ---------------------------------------------------------------------------

std::array<uint8_t, OnlineGamePlayerData::kPackedColourBytes> PackColourRecord(const PackedColourValues& values) {
    // Must start zeroed, because WriteColourValue only sets bits and cannot clear them.
    std::array<uint8_t, OnlineGamePlayerData::kPackedColourBytes> bytes{};
    for (int32_t g = 0; g < kColourGroups; ++g) {
        for (int32_t j = 0; j < kColourGroupValues; ++j) {
            const uint32_t value = values.groups[static_cast<size_t>(g)][static_cast<size_t>(j)] & kColourValueMask;
            // Value 3 of group 2 starts at bit 2 * 30 + 3 * 5 = 75, which is bit 3 of byte 9.
            WriteColourValue(bytes, g * kColourGroupBits + j * kColourValueBits, value);
        }
    }
    if (values.flag) bytes[kColourFlagByte] |= kColourFlagBit;
    return bytes;
}

PackedColourValues UnpackCustomColours(const std::array<uint8_t, OnlineGamePlayerData::kPackedColourBytes>& bytes) {
    PackedColourValues values;
    for (int32_t g = 0; g < kColourGroups; ++g) {
        for (int32_t j = 0; j < kColourGroupValues; ++j) {
            values.groups[static_cast<size_t>(g)][static_cast<size_t>(j)] =
                static_cast<uint8_t>(ReadColourValue(bytes, g * kColourGroupBits + j * kColourValueBits));
        }
    }
    values.flag = (bytes[kColourFlagByte] & kColourFlagBit) != 0;
    return values;
}

std::array<uint16_t, OnlineGamePlayerData::kTeamEntries> PackTeamEntries(
    const std::array<TeamEntryTriple, OnlineGamePlayerData::kTeamEntries>& entries) {
    std::array<uint16_t, OnlineGamePlayerData::kTeamEntries> packed{};
    for (size_t i = 0; i < entries.size(); ++i) {
        const TeamEntryTriple& entry = entries[i];
        // Values too wide for their field wrap instead of being refused: fighter 300 is sent as 44
        // and colour 16 as 0.
        packed[i] =
            static_cast<uint16_t>((static_cast<uint32_t>(entry.fighter) & kTeamFighterMask) |
                                  ((static_cast<uint32_t>(entry.colour) & kTeamColourMask) << kTeamColourShift) |
                                  (entry.alternative != 0 ? kTeamAlternativeBit : 0));
    }
    return packed;
}

TeamEntryTriple UnpackColourTriples(uint16_t packed) {
    const int32_t fighter = packed & kTeamFighterMask;
    const int32_t colour = (packed >> kTeamColourShift) & kTeamColourMask;
    // The packed entry may come from the peer, so an unknown fighter or colour 15 turns the whole
    // entry into the default one instead of being clamped.
    if (fighter > kLastFighterId || colour >= kTeamColourLimit) return {};
    return {fighter, colour, (packed & kTeamAlternativeBit) != 0 ? 1 : 0};
}

PackedColourValues UnpackMemberCustomColours(const OnlineGamePlayerData& block, int32_t fighter, int32_t slot) {
    const bool listed = fighter >= 0 && fighter < OnlineGamePlayerData::kFighters && slot >= 0 &&
                        slot < OnlineGamePlayerData::kColourSlots;
    // Checked before the index is computed, since a slot past the end would otherwise read the
    // next fighter's set.
    if (!listed) return {};
    return UnpackCustomColours(block.colours[static_cast<size_t>(fighter * OnlineGamePlayerData::kColourSlots + slot)]);
}

}  // namespace application
