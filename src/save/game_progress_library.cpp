// The script library "GameProgress": the game scripts' read and write access to the progress
// record (its flags, counters, story states, rankings and the online mirror). Saving and loading
// the record are the main script library's.
//
// Conventions of every function: arguments are read by position; an integer argument that is
// absent or nil takes its default, any other non-number raises Lua's argument error. An index
// outside its range raises an argument error that names the function, before anything changes.
// The get/set functions change their item only when the call reaches the item's argument (even a
// nil there) and always answer the item afterwards. Render thread only.
#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "save/game_progress.h"
#include "save/online_progress.h"
#include "save/save_libraries.h"
#include "save/unlockable_fighters.h"
#include "script/script_arguments.h"

namespace application {
namespace {

using script_arguments::Given;
using script_arguments::HasArgument;
using script_arguments::OptInteger;
using script_arguments::ReturnBoolean;
using script_arguments::ReturnNumber;
using script_arguments::Truth;

using Progress = GameProgress;

// The custom icons the fighter, emblem and item functions address: a first icon, and how many
// follow it.
constexpr int32_t kFighterDefaultIcon = 77;
constexpr int32_t kTeamEmblemIcon = 115;
constexpr int32_t kTeamEmblemCount = 10;
constexpr int32_t kFighterEmblemIcon = 125;
constexpr int32_t kItemIcon = 158;
constexpr int32_t kItemCount = 25;

// A fighter's position among the fighter icons.
constexpr std::array<int32_t, Progress::kFighterCount> kFighterIconPosition = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
    19, 20, 21, 22, 23, 24, 36, 37, 25, 26, 27, 33, 31, 28, 29, 30, 34, 35, 32};
static_assert(kFighterEmblemIcon + kFighterIconPosition.size() <= Progress::kCustomIconCount);
static_assert(kItemIcon + kItemCount <= Progress::kCustomIconCount);

// The technique counter that "AddSuccessTargetAction" adds to ("SuccessTargetAction").
constexpr size_t kSuccessTargetActionCounter = Progress::kSuccessTargetAction;

// The story-chapter states the scripts count as open.
constexpr int8_t kStoryFirstOpenState = 1;
constexpr int8_t kStoryUnlockedState = 2;

// The fighter whose trials "UnlockTrial1" treats apart: every other fighter gets trials 1 to 9,
// this one trial 1 alone.
constexpr int32_t kFirstTrialUnlockException = 22;

// What "AddCreateRoomCount" adds when its argument is nil.
constexpr int32_t kRoomCountStep = 1;

// An index argument: what it counts (for the error) and how many there are (0 to count - 1).
struct IndexRange {
    const char* what;
    int32_t count;
};
constexpr IndexRange kFighter{"fighter", Progress::kFighterCount};
constexpr IndexRange kChapter{"chapter", Progress::kStoryChapterCount};
constexpr IndexRange kRankingRow{"ranking row", Progress::kRankingRows};
constexpr IndexRange kGalleryPiece{"gallery piece", Progress::kGalleryCount};
constexpr IndexRange kIcon{"custom icon", Progress::kCustomIconCount};
constexpr IndexRange kTrial{"trial", Progress::kTrialCount};
constexpr IndexRange kColourGroup{"colour group", Progress::kColourGroups};
constexpr IndexRange kColourEntry{"group entry", Progress::kColourEntries};
constexpr IndexRange kTutorialMark{"tutorial mark", Progress::kTutorialMarks};
constexpr IndexRange kProfileMark{"profile mark", Progress::kProfileMarks};

// One call of a library function: the Lua state, and the name its errors give when Lua cannot
// tell how the script called it (a call through pcall).
struct Call {
    lua_State* L;
    const char* function;

    // Argument `arg` as an index of the range; absent or nil gives the fallback. Outside the range
    // it raises the argument error.
    int32_t Index(int arg, const IndexRange& range, int32_t fallback) const {
        const int32_t value = OptInteger(L, arg, fallback);
        if (value < 0 || value >= range.count) RaiseOutOfRange(arg, range, value);
        return value;
    }

    // An argument error naming the function as the script called it, else by its own name.
    void RaiseOutOfRange(int arg, const IndexRange& range, int32_t value) const {
        lua_Debug caller{};
        const char* name = function;
        if (lua_getstack(L, 0, &caller) != 0 && lua_getinfo(L, "n", &caller) != 0 && caller.name != nullptr) {
            name = caller.name;
        }
        const std::string message = "bad argument #" + std::to_string(arg) + " to 'GameProgress." + name + "' (" +
                                    range.what + " " + std::to_string(value) + " outside 0 to " +
                                    std::to_string(range.count - 1) + ")";
        luaL_error(L, "%s", message.c_str());
    }
};

Progress& Record() { return Progress::Instance(); }

// Pushes the value as decimal text (Lua's own formatting would give the number type's "%g").
void PushDecimal(lua_State* L, int32_t value) { lua_pushstring(L, std::to_string(value).c_str()); }

// The get/set pattern of a flag: when the call reaches the flag's argument, the flag takes that
// argument's truth. Answers the flag.
bool FlagItem(lua_State* L, int flagArg, uint8_t& flag) {
    if (HasArgument(L, flagArg)) flag = Truth(L, flagArg) ? 1 : 0;
    return flag != 0;
}

// The same for a flag that the scripts always see set (an open query): answers true.
int OpenItem(lua_State* L, int flagArg, uint8_t& flag) {
    FlagItem(L, flagArg, flag);
    return ReturnBoolean(L, true);
}

// Adds without overflow trouble: the sum wraps as the 32-bit counter it is.
int32_t WrappingAdd(int32_t value, int32_t amount) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(amount));
}

// GameProgressSetDefaultdata() and DefaultSetting(): every saved field to its default.
int SetDefaults(LuaStack*) {
    Record().SetDefaults();
    return 0;
}

// GalleryOpenVisual([piece = 1], [flag]) -> true.
int GalleryOpenVisual(LuaStack* stack) {
    const Call call{stack->State(), "GalleryOpenVisual"};
    const int32_t piece = call.Index(1, kGalleryPiece, 1);
    return OpenItem(call.L, 2, Record().galleryOpen[piece]);
}

// GalleryNewVisual([piece = 1], [flag]) -> the piece's new flag.
int GalleryNewVisual(LuaStack* stack) {
    const Call call{stack->State(), "GalleryNewVisual"};
    const int32_t piece = call.Index(1, kGalleryPiece, 1);
    return ReturnBoolean(call.L, FlagItem(call.L, 2, Record().galleryNew[piece]));
}

// CustomIconOpen([icon = 1], [flag]) -> true: every icon is open.
int CustomIconOpen(LuaStack* stack) {
    const Call call{stack->State(), "CustomIconOpen"};
    const int32_t icon = call.Index(1, kIcon, 1);
    FlagItem(call.L, 2, Record().customIconOpen[icon]);
    return ReturnBoolean(call.L, Record().IsCustomIconOpen(icon));
}

// CustomIconNew([icon = 1], [flag]) -> the icon's new flag.
int CustomIconNew(LuaStack* stack) {
    const Call call{stack->State(), "CustomIconNew"};
    const int32_t icon = call.Index(1, kIcon, 1);
    return ReturnBoolean(call.L, FlagItem(call.L, 2, Record().customIconNew[icon]));
}

// TrialMissionClear and SetTrialMissionClear([fighter = 0], [trial = 0], [flag]) -> the trial's
// clear flag.
int TrialMissionClear(LuaStack* stack) {
    const Call call{stack->State(), "TrialMissionClear"};
    const int32_t fighter = call.Index(1, kFighter, 0);
    const int32_t trial = call.Index(2, kTrial, 0);
    return ReturnBoolean(call.L, FlagItem(call.L, 3, Record().trialClear[fighter][trial]));
}

// TrialMissionClearCount([fighter = 0]) -> how many of the fighter's trials are cleared.
int TrialMissionClearCount(LuaStack* stack) {
    const Call call{stack->State(), "TrialMissionClearCount"};
    const auto& trials = Record().trialClear[call.Index(1, kFighter, 0)];
    return ReturnNumber(call.L, static_cast<lua_Number>(std::count_if(trials.begin(), trials.end(),
                                                                      [](uint8_t flag) { return flag != 0; })));
}

// CustomizeColorNew and SetCustomizeColorNew([fighter = 0], [group = 0], [entry = 0], [flag]) ->
// the entry's colour-customisation new mark.
int CustomizeColorNew(LuaStack* stack) {
    const Call call{stack->State(), "CustomizeColorNew"};
    const int32_t fighter = call.Index(1, kFighter, 0);
    const int32_t group = call.Index(2, kColourGroup, 0);
    const int32_t entry = call.Index(3, kColourEntry, 0);
    return ReturnBoolean(call.L, FlagItem(call.L, 4, Record().customMask[fighter][group][entry]));
}

// LocalUsedCharacter([fighter = 0], [count]) -> the fighter's local use count, replaced first
// when a count is given (nil: 0).
int LocalUsedCharacter(LuaStack* stack) {
    const Call call{stack->State(), "LocalUsedCharacter"};
    int32_t& count = Record().localUseCount[call.Index(1, kFighter, 0)];
    if (HasArgument(call.L, 2)) count = OptInteger(call.L, 2, 0);
    return ReturnNumber(call.L, static_cast<lua_Number>(count));
}

// OnlineUsedCharacter([fighter = 0], [count]) -> counter 0 of the fighter's online record,
// replaced first when a count is given (nil: 0), capped as the record's counters are.
int OnlineUsedCharacter(LuaStack* stack) {
    const Call call{stack->State(), "OnlineUsedCharacter"};
    uint32_t& counter = Record().onlineFighters[call.Index(1, kFighter, 0)].actionCounts[0];
    if (HasArgument(call.L, 2)) {
        counter = std::min(static_cast<uint32_t>(OptInteger(call.L, 2, 0)), Progress::kValueLimit);
    }
    return ReturnNumber(call.L, static_cast<lua_Number>(counter));
}

// IncrementLocalUsedCharacter([fighter = 0]) -> the fighter's local use count after adding 1.
int IncrementLocalUsedCharacter(LuaStack* stack) {
    const Call call{stack->State(), "IncrementLocalUsedCharacter"};
    int32_t& count = Record().localUseCount[call.Index(1, kFighter, 0)];
    count = WrappingAdd(count, 1);
    return ReturnNumber(call.L, static_cast<lua_Number>(count));
}

// SetStoryModeChapterState([chapter = 0], [state = 0]): the chapter's state := the low byte.
int SetStoryModeChapterState(LuaStack* stack) {
    const Call call{stack->State(), "SetStoryModeChapterState"};
    const int32_t chapter = call.Index(1, kChapter, 0);
    const int32_t state = OptInteger(call.L, 2, 0);
    Record().storyChapter[chapter] = static_cast<int8_t>(static_cast<uint8_t>(state));
    return 0;
}

// GetStoryModeChapterState([chapter = 0]) -> the chapter's state as a signed byte.
int GetStoryModeChapterState(LuaStack* stack) {
    const Call call{stack->State(), "GetStoryModeChapterState"};
    return ReturnNumber(call.L, static_cast<lua_Number>(Record().storyChapter[call.Index(1, kChapter, 0)]));
}

// GetTotalStoryModeOpenChapter() -> the chapters in the first open state, then in the second.
int GetTotalStoryModeOpenChapter(LuaStack* stack) {
    lua_State* L = stack->State();
    const auto& chapters = Record().storyChapter;
    for (const int8_t state : {kStoryFirstOpenState, kStoryUnlockedState}) {
        lua_pushnumber(L, static_cast<lua_Number>(std::count(chapters.begin(), chapters.end(), state)));
    }
    return 2;
}

// IsPlayStoryMode() -> whether any chapter is in another state than 0.
int IsPlayStoryMode(LuaStack* stack) {
    const auto& chapters = Record().storyChapter;
    return ReturnBoolean(stack->State(),
                         std::any_of(chapters.begin(), chapters.end(), [](int8_t state) { return state != 0; }));
}

// SetSurvivalScore([fighter = 0], [score = 0]).
int SetSurvivalScore(LuaStack* stack) {
    const Call call{stack->State(), "SetSurvivalScore"};
    const int32_t fighter = call.Index(1, kFighter, 0);
    Record().survivalScore[fighter] = OptInteger(call.L, 2, 0);
    return 0;
}

// GetSurvivalScore([fighter = 0]) -> the fighter's survival score.
int GetSurvivalScore(LuaStack* stack) {
    const Call call{stack->State(), "GetSurvivalScore"};
    return ReturnNumber(call.L, static_cast<lua_Number>(Record().survivalScore[call.Index(1, kFighter, 0)]));
}

// SetScoreRanking([member0 = 0], [member1 = 0], [member2 = 0], [score = 0]) -> the rank taken,
// 1 to 10, or -1. The record makes the fighter ids valid and caps the score.
int SetScoreRanking(LuaStack* stack) {
    lua_State* L = stack->State();
    Progress::ScoreRankingEntry row;
    for (int member = 0; member < Progress::kTeamMembers; ++member) {
        row.fighters[static_cast<size_t>(member)] = OptInteger(L, member + 1, 0);
    }
    row.score = static_cast<uint32_t>(OptInteger(L, Progress::kTeamMembers + 1, 0));
    return ReturnNumber(L, static_cast<lua_Number>(Record().InsertScoreRanking(row)));
}

// GetScoreRanking([row = 0]) -> the row's three fighter ids and its score as decimal text.
int GetScoreRanking(LuaStack* stack) {
    const Call call{stack->State(), "GetScoreRanking"};
    const Progress::ScoreRankingEntry& row = Record().scoreRanking[call.Index(1, kRankingRow, 0)];
    for (const int32_t fighter : row.fighters) lua_pushnumber(call.L, static_cast<lua_Number>(fighter));
    PushDecimal(call.L, static_cast<int32_t>(row.score));
    return Progress::kTeamMembers + 1;
}

// SetTimeAttackRanking([fighter = 0], [time = 0]) -> the rank taken, 1 to 10, or -1. The record
// makes the fighter valid, caps the time and keeps the fighter's best time.
int SetTimeAttackRanking(LuaStack* stack) {
    lua_State* L = stack->State();
    Progress::TimeRankingEntry row;
    row.fighter = OptInteger(L, 1, 0);
    row.time = static_cast<uint32_t>(OptInteger(L, 2, 0));
    return ReturnNumber(L, static_cast<lua_Number>(Record().InsertTimeAttackRanking(row)));
}

// GetTimeAttackRanking([row = 0]) -> the row's fighter id and its time as decimal text of the
// signed value (an empty row: "-1").
int GetTimeAttackRanking(LuaStack* stack) {
    const Call call{stack->State(), "GetTimeAttackRanking"};
    const Progress::TimeRankingEntry& row = Record().timeRanking[call.Index(1, kRankingRow, 0)];
    lua_pushnumber(call.L, static_cast<lua_Number>(row.fighter));
    PushDecimal(call.L, static_cast<int32_t>(row.time));
    return 2;
}

// TimeAttackCharBest([fighter = 0]) -> the fighter's best time, unsigned (no record: 2^32 - 1).
int TimeAttackCharBest(LuaStack* stack) {
    const Call call{stack->State(), "TimeAttackCharBest"};
    return ReturnNumber(call.L, static_cast<lua_Number>(Record().timeAttackBest[call.Index(1, kFighter, 0)]));
}

// TimeAttackCharNewRecord([fighter = 0], [flag]) -> the fighter's new-record mark.
int TimeAttackCharNewRecord(LuaStack* stack) {
    const Call call{stack->State(), "TimeAttackCharNewRecord"};
    const int32_t fighter = call.Index(1, kFighter, 0);
    return ReturnBoolean(call.L, FlagItem(call.L, 2, Record().timeAttackNew[fighter]));
}

// IsClearTimeAttack([fighter = 0]) -> whether the fighter has a best time.
int IsClearTimeAttack(LuaStack* stack) {
    const Call call{stack->State(), "IsClearTimeAttack"};
    const uint32_t best = Record().timeAttackBest[call.Index(1, kFighter, 0)];
    return ReturnBoolean(call.L, best != 0 && best != Progress::kNoTime);
}

// AddSuccessTargetAction([amount]): the counter "SuccessTargetAction" gains the amount (absent or
// nil: nothing).
int AddSuccessTargetAction(LuaStack* stack) {
    lua_State* L = stack->State();
    if (Given(L, 1)) {
        Record().techniqueCounters[kSuccessTargetActionCounter] += static_cast<uint32_t>(OptInteger(L, 1, 0));
    }
    return 0;
}

// CustomIconLiberation([icon = 0]): the icon open and new.
int CustomIconLiberation(LuaStack* stack) {
    const Call call{stack->State(), "CustomIconLiberation"};
    const int32_t icon = call.Index(1, kIcon, 0);
    Record().customIconOpen[icon] = 1;
    Record().customIconNew[icon] = 1;
    return 0;
}

// LockAllInvitation() and UnlockAllInvitation(): every invitation (achievement unlocked) flag.
int LockAllInvitation(LuaStack*) {
    Record().galleryInvitation.fill(0);
    return 0;
}
int UnlockAllInvitation(LuaStack*) {
    Record().galleryInvitation.fill(1);
    return 0;
}

// LockStory() and UnlockStory(): every chapter closed, or in the unlocked state.
int LockStory(LuaStack*) {
    Record().storyChapter.fill(0);
    return 0;
}
int UnlockStory(LuaStack*) {
    Record().storyChapter.fill(kStoryUnlockedState);
    return 0;
}

// "UnlockChar" + name([flag]) -> true: the fighter's unlock flag, set or cleared when the flag is
// given; the fighter counts as unlocked whatever the flag holds.
template <size_t kSlot>
int UnlockChar(LuaStack* stack) {
    return OpenItem(stack->State(), 1, Record().*kUnlockableFighters[kSlot].unlock);
}

// UnlockTrial1(): every fighter's trials 1 to 9 cleared and trial 0 not, except one fighter's,
// which has trial 1 alone.
int UnlockTrial1(LuaStack*) {
    for (int32_t fighter = 0; fighter < Progress::kFighterCount; ++fighter) {
        auto& trials = Record().trialClear[static_cast<size_t>(fighter)];
        for (int32_t trial = 0; trial < Progress::kTrialCount; ++trial) {
            const bool cleared = fighter == kFirstTrialUnlockException ? trial == 1 : trial != 0;
            trials[static_cast<size_t>(trial)] = cleared ? 1 : 0;
        }
    }
    return 0;
}

// UnlockTrial2(): every fighter's trials 1 to 9 cleared and trial 0 not.
int UnlockTrial2(LuaStack*) {
    for (auto& trials : Record().trialClear) {
        trials.fill(1);
        trials[0] = 0;
    }
    return 0;
}

// TutorialModeClear([index = 0], [flag]) -> the tutorial-clear mark.
int TutorialModeClear(LuaStack* stack) {
    const Call call{stack->State(), "TutorialModeClear"};
    const int32_t mark = call.Index(1, kTutorialMark, 0);
    return ReturnBoolean(call.L, FlagItem(call.L, 2, Record().tutorialClear[mark]));
}

// CreateRoomCount([count]) -> the create-room count, replaced first when the argument is present
// (nil: 0).
int CreateRoomCount(LuaStack* stack) {
    lua_State* L = stack->State();
    int32_t& count = Record().createRoomCount;
    if (HasArgument(L, 1)) count = OptInteger(L, 1, 0);
    return ReturnNumber(L, static_cast<lua_Number>(count));
}

// AddCreateRoomCount([amount]) -> the create-room count, which gains the amount when the argument
// is present (nil: 1).
int AddCreateRoomCount(LuaStack* stack) {
    lua_State* L = stack->State();
    int32_t& count = Record().createRoomCount;
    if (HasArgument(L, 1)) count = WrappingAdd(count, OptInteger(L, 1, kRoomCountStep));
    return ReturnNumber(L, static_cast<lua_Number>(count));
}

// CreateCustomizeColor([fighter = 0], [flag]) -> the fighter's colour-creation mark.
int CreateCustomizeColor(LuaStack* stack) {
    const Call call{stack->State(), "CreateCustomizeColor"};
    const int32_t fighter = call.Index(1, kFighter, 0);
    return ReturnBoolean(call.L, FlagItem(call.L, 2, Record().createCustomize[fighter]));
}

// GalleryArtCount() -> the gallery pieces the scripts count.
int GalleryArtCount(LuaStack* stack) {
    return ReturnNumber(stack->State(), static_cast<lua_Number>(Progress::kGalleryArtCount));
}

// CustomizeProfile([index = 0], [flag]) -> the profile-customisation mark.
int CustomizeProfile(LuaStack* stack) {
    const Call call{stack->State(), "CustomizeProfile"};
    const int32_t mark = call.Index(1, kProfileMark, 0);
    return ReturnBoolean(call.L, FlagItem(call.L, 2, Record().customizeProfile[mark]));
}

// UnlockInvitation([flag]) -> the invitation notice.
int UnlockInvitation(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnBoolean(L, FlagItem(L, 1, Record().invitationNotice));
}

// The icon functions of fighters, emblems and items: icon `first` + the argument's position among
// `count` (a fighter's icon position when `fighterIcons`); its open flag set or cleared when the
// flag is given. An argument outside the range changes nothing. Answers true.
int IconOfRange(LuaStack* stack, int32_t first, int32_t count, bool fighterIcons) {
    lua_State* L = stack->State();
    const int32_t index = OptInteger(L, 1, 0);
    if (index >= 0 && index < count) {
        const int32_t position = fighterIcons ? kFighterIconPosition[static_cast<size_t>(index)] : index;
        FlagItem(L, 2, Record().customIconOpen[static_cast<size_t>(first + position)]);
    }
    return ReturnBoolean(L, true);
}

// CustomIconForCharaDefo([fighter = 0], [flag]) -> true: the fighter's default icon.
int CustomIconForCharaDefo(LuaStack* stack) {
    return IconOfRange(stack, kFighterDefaultIcon, Progress::kFighterCount, true);
}

// CustomIconForTeamEmblem([emblem = 0], [flag]) -> true: a team emblem icon.
int CustomIconForTeamEmblem(LuaStack* stack) { return IconOfRange(stack, kTeamEmblemIcon, kTeamEmblemCount, false); }

// CustomIconForCharaEmblem([fighter = 0], [flag]) -> true: the fighter's emblem icon.
int CustomIconForCharaEmblem(LuaStack* stack) {
    return IconOfRange(stack, kFighterEmblemIcon, Progress::kFighterCount, true);
}

// CustomIconForItem([item = 0], [flag]) -> true: an item icon.
int CustomIconForItem(LuaStack* stack) { return IconOfRange(stack, kItemIcon, kItemCount, false); }

// InvitationOpenRate() -> percent of the invitation pieces unlocked.
int InvitationOpenRate(LuaStack* stack) {
    return ReturnNumber(stack->State(), static_cast<lua_Number>(Record().GetInvitationOpenRate()));
}

// DataNowLoading([flag]) -> the data-loading mark.
int DataNowLoading(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnBoolean(L, FlagItem(L, 1, Record().dataLoading));
}

// OnlineDataUpdataCheck() -> whether mirroring the online record changed the record.
int OnlineDataUpdataCheck(LuaStack* stack) { return ReturnBoolean(stack->State(), Record().UpdateOnlineData()); }

// OnlineMatchGameCount() -> ranked matches finished plus player matches of the signed-in player's
// online record; 0 without one.
int OnlineMatchGameCount(LuaStack* stack) {
    const std::optional<OnlinePlayRecord> record = OnlineProgressSource::Slot().Get().GetPlayRecord();
    const uint64_t count = record ? uint64_t{record->rankedFinished} + record->playerMatches : 0;
    return ReturnNumber(stack->State(), static_cast<lua_Number>(count));
}

// CustomIconItemCount() -> how many item icons there are.
int CustomIconItemCount(LuaStack* stack) { return ReturnNumber(stack->State(), static_cast<lua_Number>(kItemCount)); }

// PlayTime() -> the play time in seconds.
int PlayTime(LuaStack* stack) { return ReturnNumber(stack->State(), static_cast<lua_Number>(Record().GetPlayTime())); }

// The unlock functions' names: "UnlockChar" + the fighter's roster name, built at compile time.
constexpr size_t kUnlockNameCapacity = 32;
using UnlockName = std::array<char, kUnlockNameCapacity>;
constexpr UnlockName UnlockFunctionName(const char* fighterName) {
    constexpr const char* kPrefix = "UnlockChar";
    UnlockName text{};
    size_t at = 0;
    for (const char* part : {kPrefix, fighterName}) {
        for (const char* c = part; *c != '\0'; ++c) {
            if (at + 1 >= text.size()) throw "a fighter's unlock function name is too long";
            text[at++] = *c;
        }
    }
    return text;
}
constexpr std::array<UnlockName, kUnlockableFighters.size()> kUnlockNames = {
    UnlockFunctionName(kUnlockableFighters[0].name), UnlockFunctionName(kUnlockableFighters[1].name)};

}  // namespace

const LuaLibEntry kGameProgressLibraryEntries[] = {
    {"GameProgressSetDefaultdata", SetDefaults},
    {"GalleryOpenVisual", GalleryOpenVisual},
    {"GalleryNewVisual", GalleryNewVisual},
    {"CustomIconOpen", CustomIconOpen},
    {"CustomIconNew", CustomIconNew},
    {"TrialMissionClear", TrialMissionClear},
    {"SetTrialMissionClear", TrialMissionClear},
    {"TrialMissionClearCount", TrialMissionClearCount},
    {"CustomizeColorNew", CustomizeColorNew},
    {"SetCustomizeColorNew", CustomizeColorNew},
    {"LocalUsedCharacter", LocalUsedCharacter},
    {"OnlineUsedCharacter", OnlineUsedCharacter},
    {"IncrementLocalUsedCharacter", IncrementLocalUsedCharacter},
    {"SetStoryModeChapterState", SetStoryModeChapterState},
    {"GetStoryModeChapterState", GetStoryModeChapterState},
    {"GetTotalStoryModeOpenChapter", GetTotalStoryModeOpenChapter},
    {"IsPlayStoryMode", IsPlayStoryMode},
    {"SetSurvivalScore", SetSurvivalScore},
    {"GetSurvivalScore", GetSurvivalScore},
    {"SetScoreRanking", SetScoreRanking},
    {"GetScoreRanking", GetScoreRanking},
    {"SetTimeAttackRanking", SetTimeAttackRanking},
    {"GetTimeAttackRanking", GetTimeAttackRanking},
    {"TimeAttackCharBest", TimeAttackCharBest},
    {"TimeAttackCharNewRecord", TimeAttackCharNewRecord},
    {"IsClearTimeAttack", IsClearTimeAttack},
    {"AddSuccessTargetAction", AddSuccessTargetAction},
    {"DefaultSetting", SetDefaults},
    {"CustomIconLiberation", CustomIconLiberation},
    {"LockAllInvitation", LockAllInvitation},
    {"UnlockAllInvitation", UnlockAllInvitation},
    {"LockStory", LockStory},
    {"UnlockStory", UnlockStory},
    {kUnlockNames[0].data(), UnlockChar<0>},
    {kUnlockNames[1].data(), UnlockChar<1>},
    {"UnlockTrial1", UnlockTrial1},
    {"UnlockTrial2", UnlockTrial2},
    {"TutorialModeClear", TutorialModeClear},
    {"CreateRoomCount", CreateRoomCount},
    {"AddCreateRoomCount", AddCreateRoomCount},
    {"CreateCustomizeColor", CreateCustomizeColor},
    {"GalleryArtCount", GalleryArtCount},
    {"CustomizeProfile", CustomizeProfile},
    {"UnlockInvitation", UnlockInvitation},
    {"CustomIconForCharaDefo", CustomIconForCharaDefo},
    {"CustomIconForTeamEmblem", CustomIconForTeamEmblem},
    {"CustomIconForCharaEmblem", CustomIconForCharaEmblem},
    {"CustomIconForItem", CustomIconForItem},
    {"InvitationOpenRate", InvitationOpenRate},
    {"DataNowLoading", DataNowLoading},
    {"OnlineDataUpdataCheck", OnlineDataUpdataCheck},
    {"OnlineMatchGameCount", OnlineMatchGameCount},
    {"CustomIconItemCount", CustomIconItemCount},
    {"PlayTime", PlayTime},
    {nullptr, nullptr},
};

}  // namespace application
