// The "game" table's rooms and room members: the settings of the room the player is in or of a
// room a search found, the host shown with a search result, the member counts, and each member's
// exchanged record (name, icons, message, registered team, levels, records, voice activity).
// Read-only: everything comes from the room and match front, which they never ask to search, join
// or leave.
//
// While the front is busy, and for an index that names nothing, the answers come from the front's
// empty records: the room functions then answer nil, the others the empty record's values.
// 64-bit points go to the scripts as decimal text ("%lld"): script numbers are 32-bit floats.
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "game/game_table_local.h"
#include "online/online_matching.h"
#include "save/online_play_record.h"

namespace application::game_table_detail {
namespace {

using script_arguments::ReturnBoolean;
using script_arguments::ReturnNumber;

// The round-time labels by the room's round-time choice; any other choice shows no label.
constexpr std::string_view kRoundTimeLabels[] = {"45", "60", "75", "99", "60"};
// The net level "any" shows as the top level.
constexpr int32_t kShownAnyNetLevel = 3;
// Team slots of a member's registered team.
constexpr int32_t kTeamSlots = 3;
constexpr int32_t kPercent = 100;

const OnlineMatching& Front() { return OnlineMatching::Instance(); }

std::string PointsText(int64_t points) { return std::to_string(static_cast<long long>(points)); }

// ---- rooms ----

// The room record the room functions read for the index: the current room's at index 0 while in
// a room, else the search result's inside the results; the empty record otherwise.
const RoomOptions& RoomRecord(int64_t index) {
    const OnlineMatching& front = Front();
    if (front.IsBusy()) return front.DefaultOptions();
    if (front.GetRoomMemberCount() != 0) return index == 0 ? front.GetRoomSettings() : front.DefaultOptions();
    if (IsInside(index, static_cast<uint32_t>(front.GetRoomCount())))
        return front.GetSearchResult(static_cast<int32_t>(index)).options;
    return front.DefaultOptions();
}

// The room record of the index argument, or null (after pushing nil) for an empty record.
const RoomOptions* RoomOrNil(lua_State* L) {
    const RoomOptions& room = RoomRecord(Integer(L, 1));
    if (room.kind != kRoomNone) return &room;
    lua_pushnil(L);
    return nullptr;
}

// OnlineRoomFeature_RoomName(index) -> the room's name; nil for an empty record.
int OnlineRoomFeature_RoomName(LuaStack* stack) {
    lua_State* L = stack->State();
    const RoomOptions* room = RoomOrNil(L);
    return room ? ReturnText(L, room->name) : 1;
}

// OnlineRoomFeature_Time(index) -> the round-time label of the room's choice ("" for a choice
// without one); nil for an empty record.
int OnlineRoomFeature_Time(LuaStack* stack) {
    lua_State* L = stack->State();
    const RoomOptions* room = RoomOrNil(L);
    if (!room) return 1;
    const bool labelled = IsInside(room->roundTime, std::size(kRoundTimeLabels));
    return ReturnText(L, labelled ? kRoundTimeLabels[static_cast<size_t>(room->roundTime)] : std::string_view());
}

// A function answering the room's setting; nil for an empty record.
template <int32_t RoomOptions::*Setting>
int RoomSetting(LuaStack* stack) {
    lua_State* L = stack->State();
    const RoomOptions* room = RoomOrNil(L);
    return room ? ReturnInteger(L, room->*Setting) : 1;
}

// OnlineRoomFeature_NetLevel(index) -> the room's net level, "any" shown as the top level; nil for
// an empty record.
int OnlineRoomFeature_NetLevel(LuaStack* stack) {
    lua_State* L = stack->State();
    const RoomOptions* room = RoomOrNil(L);
    if (!room) return 1;
    return ReturnInteger(L, room->netLevel == kAnyNetLevel ? kShownAnyNetLevel : room->netLevel);
}

// The host part of the search result at the index argument (the front answers the empty one while
// busy, in a room, or outside the results).
const RoomHostPart& HostPart(lua_State* L) { return Front().GetHostPart(Integer(L, 1)); }

// OnlineRoomSearchResultDetail_PlayerName(index) -> the host's name.
int OnlineRoomSearchResultDetail_PlayerName(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnText(L, HostPart(L).name);
}

// The host part's 16-bit numbers: the host's rank icon and its player icon.
enum HostNumber : size_t { kHostRankIcon = 0, kHostPlayerIcon = 2 };

// A function answering the host part's number.
template <HostNumber Number>
int HostIcon(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, HostPart(L).numbers[Number]);
}

// OnlineRoomSearchResultDetail_Delay(index) -> the host's measured delay level.
int OnlineRoomSearchResultDetail_Delay(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, HostPart(L).measuredNetLevel);
}

// RoomMemberCount() -> the members present in the room; 0 while the front is busy.
int RoomMemberCount(LuaStack* stack) {
    const OnlineMatching& front = Front();
    return ReturnInteger(stack->State(), front.IsBusy() ? 0 : front.GetRoomMemberCount());
}

// ActiveXPartyMemberCount() -> the party's members (none on this platform).
int ActiveXPartyMemberCount(LuaStack* stack) { return ReturnInteger(stack->State(), Front().GetPartyMemberCount()); }

// ---- members ----

const OnlineRoomMember& EmptyMember() {
    static const OnlineRoomMember empty = OnlineRoomMember::Fresh();
    return empty;
}

// The member record at the index: the empty record while busy and for an index not below the
// members present (compared unsigned).
const OnlineRoomMember& MemberRecord(int64_t index) {
    const OnlineMatching& front = Front();
    if (front.IsBusy()) return EmptyMember();
    const int32_t count = front.GetRoomMemberCount();
    if (count <= 0 || !IsInside(index, static_cast<uint32_t>(count))) return EmptyMember();
    return front.GetRoomMember(static_cast<int32_t>(index));
}

// The member record of the member argument (lenient).
const OnlineRoomMember& Member(lua_State* L) { return MemberRecord(Integer(L, 1)); }

// A function answering the member record's field, read as As.
template <class As, auto Field>
int MemberFigure(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, static_cast<As>(Member(L).*Field));
}

// A function answering the member's online record field, read as As.
template <class As, auto Field>
int CardFigure(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, static_cast<As>(Member(L).Card().*Field));
}

// A function answering the member's online record field as "%lld" text, read as As.
template <class As, auto Field>
int CardPoints(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnText(L, PointsText(static_cast<As>(Member(L).Card().*Field)));
}

// A function answering the level of the member's online record points field, 1-based.
template <auto Field>
int CardLevel(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, ShownPlayerLevel(Member(L).Card().*Field));
}

// OnlineRoomMemberPlayerName(member) -> the member's name (all 32 bytes when no zero ends it).
int OnlineRoomMemberPlayerName(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnText(L, Member(L).GetPlayerName());
}

// OnlineRoomMemberVoiceChat(member) -> the member's recent voice: the local microphone's for the
// local member (the host's record in a room it hosts, the guest's otherwise), the peer's for the
// other.
int OnlineRoomMemberVoiceChat(LuaStack* stack) {
    lua_State* L = stack->State();
    const OnlineMatching& front = Front();
    const int32_t local =
        front.IsInRoom() && front.IsHost() ? OnlineMatching::kOwnerPosition : OnlineMatching::kGuestPosition;
    return ReturnBoolean(
        L, front.IsVoiceActive(Integer(L, 1) == local ? OnlineMatching::kLocalVoice : OnlineMatching::kPeerVoice));
}

// OnlineRoomMemberOwnerTeamIcon(member, slot) -> the fighter id (a signed byte) of the registered
// team's slot 0 to 2; -1 for any other slot. Both arguments strict.
int OnlineRoomMemberOwnerTeamIcon(LuaStack* stack) {
    lua_State* L = stack->State();
    const OnlineRoomMember& member = MemberRecord(StrictInteger(L, 1));
    const int slot = StrictInteger(L, 2);
    if (!IsInside(slot, kTeamSlots)) return ReturnInteger(L, kNoMember);
    return ReturnInteger(L, static_cast<int8_t>(member.team[static_cast<size_t>(slot)]));
}

// OnlineRoomMemberBattleRecordPastTen(member, game) -> the 2-bit result of game 0 to 9; else 0.
int OnlineRoomMemberBattleRecordPastTen(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, RecordedGameResult(Member(L).Card().matchHistory, Integer(L, 2)));
}

// OnlineRoomMemberBattleCompleteRate(member) -> finished ranked matches per started in whole
// percent, rounded down; -1 when none started.
int OnlineRoomMemberBattleCompleteRate(LuaStack* stack) {
    lua_State* L = stack->State();
    const OnlinePlayRecord record = Member(L).Card();
    if (record.rankedStarted == 0) return ReturnInteger(L, kNoMember);
    return ReturnInteger(L, static_cast<int32_t>(record.RankedCompletionRatio() * static_cast<float>(kPercent)));
}

// OnlineRoomMemberLevelUpCheck(member) -> whether the member's last match raised its level.
int OnlineRoomMemberLevelUpCheck(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnBoolean(L, Member(L).Card().levelChanged != 0);
}

// A host function: answers the member function for member 0.
template <LuaNativeFunction MemberFunction>
int HostMember(LuaStack* stack) {
    lua_State* L = stack->State();
    lua_settop(L, 0);
    lua_pushinteger(L, OnlineMatching::kOwnerPosition);
    return MemberFunction(stack);
}

using R = OnlinePlayRecord;
using M = OnlineRoomMember;

}  // namespace

const std::array<LuaLibEntry, kRoomFunctionCount> kRoomFunctions = {{
    {"OnlineRoomFeature_RoomName", OnlineRoomFeature_RoomName},
    {"OnlineRoomSearchResultDetail_PlayerIcon", HostIcon<kHostPlayerIcon>},
    {"OnlineRoomSearchResultDetail_PlayerName", OnlineRoomSearchResultDetail_PlayerName},
    {"OnlineRoomSearchResultDetail_RankIcon", HostIcon<kHostRankIcon>},
    {"OnlineRoomFeature_Time", OnlineRoomFeature_Time},
    {"OnlineRoomFeature_VoiceChat", RoomSetting<&RoomOptions::voice>},
    {"OnlineRoomFeature_PlayerLevel", RoomSetting<&RoomOptions::playerLevel>},
    {"OnlineRoomFeature_NetLevel", OnlineRoomFeature_NetLevel},
    {"OnlineRoomSearchResultDetail_Delay", OnlineRoomSearchResultDetail_Delay},
    {"RoomMemberCount", RoomMemberCount},
    {"ActiveXPartyMemberCount", ActiveXPartyMemberCount},
}};

const std::array<LuaLibEntry, kRoomMemberFunctionCount> kRoomMemberFunctions = {{
    {"OnlineRoomHostMemberInfo_PlayerIcon", HostMember<MemberFigure<uint16_t, &M::icon>>},
    {"OnlineRoomHostMemberInfo_PlayerName", HostMember<OnlineRoomMemberPlayerName>},
    {"OnlineRoomHostMemberInfo_RankIcon", HostMember<CardFigure<int32_t, &R::rank>>},
    {"OnlineRoomMemberPlayerIcon", MemberFigure<uint16_t, &M::icon>},
    {"OnlineRoomMemberPlayerName", OnlineRoomMemberPlayerName},
    {"OnlineRoomMemberPlayerMessage", MemberFigure<uint8_t, &M::message>},
    {"OnlineRoomMemberVoiceChat", OnlineRoomMemberVoiceChat},
    {"OnlineRoomMemberOwnerTeamIcon", OnlineRoomMemberOwnerTeamIcon},
    {"OnlineRoomMemberRankIcon", CardFigure<int32_t, &R::rank>},
    {"OnlineRoomMemberBestCharIcon", CardFigure<int32_t, &R::bestFighterId>},
    {"OnlineRoomMemberBattleRecordPastTen", OnlineRoomMemberBattleRecordPastTen},
    {"OnlineRoomMemberBestCharSkillLevel", CardLevel<&R::bestFighterPoints>},
    {"OnlineRoomMemberBestCharSkillExp", CardPoints<int64_t, &R::bestFighterPoints>},
    {"OnlineRoomMemberRankBattleRecordWin", CardFigure<int32_t, &R::rankedWins>},
    {"OnlineRoomMemberRankBattleRecordLose", CardFigure<int32_t, &R::rankedLosses>},
    {"OnlineRoomMemberMostConsecutiveWins", CardFigure<int32_t, &R::bestWinStreak>},
    {"OnlineRoomMemberBattleCompleteRate", OnlineRoomMemberBattleCompleteRate},
    {"OnlineRoomMemberPlayerBattleRecordWin", CardFigure<int32_t, &R::playerMatchWins>},
    {"OnlineRoomMemberPlayerBattleRecordLose", CardFigure<int32_t, &R::playerMatchLosses>},
    // The totals, not the last match's change: the player's points and rank points.
    {"OnlineRoomMemberGetPlayerSkillPoint", CardPoints<int64_t, &R::playerPoints>},
    {"OnlineRoomMemberPlayerSkillLevel", CardLevel<&R::playerPoints>},
    {"OnlineRoomMemberPlayerSkillExp", CardPoints<int64_t, &R::playerPoints>},
    {"OnlineRoomMemberLevelUpCheck", OnlineRoomMemberLevelUpCheck},
    {"OnlineRoomMemberGetRankPoint", CardPoints<int64_t, &R::rankPoints>},
    {"OnlineRoomMemberRankExp", CardPoints<int64_t, &R::rankPoints>},
    {"OnlineRoomMemberRankUpCheck", CardFigure<int32_t, &R::rankChange>},
    {"OnlineRoomMemberRoomInWin", MemberFigure<int32_t, &M::wins>},
    {"OnlineRoomMemberRoomInLose", MemberFigure<int32_t, &M::losses>},
    {"OnlineRoomMemberMeasuredNetLevel", MemberFigure<int32_t, &M::netLevel>},
}};

}  // namespace application::game_table_detail
