// The script library "GameProgress" as the game scripts call it, on the process-wide progress
// record: the registration list, the get/set pattern of the flag and count functions, the story,
// ranking, icon and bulk functions, the online answers with a fake online source, and the index
// arguments outside their ranges, which raise an error naming the function and touch nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "save/game_progress.h"
#include "save/online_progress.h"
#include "save/save_libraries.h"
#include "save/unlockable_fighters.h"
#include "script_fixture.h"

namespace game_progress_library_test {
namespace {

using application::GameProgress;
using application::kGameProgressLibraryEntries;
using application::kUnlockableFighters;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// An online source with a playable account and the record the test gives, or none.
class FakeOnlineSource : public application::OnlineProgressSource {
public:
    // Playable and having a record are one fact here: setting record turns both answers on, and an
    // empty record turns both off, so the two can't disagree.
    bool IsAccountPlayable() const override { return record.has_value(); }
    std::optional<application::OnlinePlayRecord> GetPlayRecord() const override { return record; }

    // Starts empty, so a test begins without a playable account until it assigns a record. The
    // slot holds a pointer to this source, so a change here shows in the next call without
    // installing again.
    std::optional<application::OnlinePlayRecord> record;
};

// Everything of the record that the library can change: the saved fields as their settings, and
// the two marks that are not saved.
struct Snapshot {
    // Filled by WriteSettings, so a change to a saved field shows up in the comparison without
    // being listed here.
    application::SettingMap settings;
    uint8_t invitationNotice = 0;
    uint8_t dataLoading = 0;
    // Compares member by member, so a field added to this struct joins the check by itself, but
    // Take must also fill it.
    bool operator==(const Snapshot&) const = default;
};

// What a call answers, and what must then hold of the record.
struct Step {
    // Results puts "GameProgress." in front and "return " before that, so this has to be one
    // expression with its argument list.
    std::string call;  // a call of the library without the table name
    // The texts Results makes, in order. An empty list means that the call must return nothing at
    // all, which is not the same as returning nil.
    std::vector<std::string> results;
    // Looks at the record after the call has run. The default accepts any record, for steps where
    // the answer alone is the point.
    std::function<bool(const GameProgress&)> holds = [](const GameProgress&) { return true; };
};

// The library in a fresh script state over the record at its defaults.
class GameProgressLibraryTest : public script_test::ScriptTest {
protected:
    // The base class goes first because state_ and L come from it and are used below. The record
    // is process-wide and outlives each fixture, so it is reset before the library runs on it.
    void SetUp() override {
        ScriptTest::SetUp();
        ResetRecord();
        application::OnlineProgressSource::Slot().Install(&online_);
        state_->RegisterLibrary("GameProgress", kGameProgressLibraryEntries);
        // Empties the stack, so each test starts from top 0 whatever the registration left there.
        lua_settop(L, 0);
    }
    // The slot is emptied while online_ still exists, since it holds a plain pointer to that
    // member and would otherwise dangle once the fixture is destroyed. The record is reset again
    // so that later tests in the same process don't meet this test's values.
    void TearDown() override {
        application::OnlineProgressSource::Slot().Install(nullptr);
        ResetRecord();
        ScriptTest::TearDown();
    }

    static GameProgress& Record() { return GameProgress::Instance(); }
    // The two unsaved marks are set by hand, so that the reset doesn't depend on SetDefaults
    // covering them.
    static void ResetRecord() {
        Record().SetDefaults();
        Record().invitationNotice = 0;
        Record().dataLoading = 0;
    }
    // Two snapshots are equal only if the saved settings and both unsaved marks agree, so
    // comparing one from before a call with one from after it shows writes to a neighbouring entry
    // as well as to the one addressed.
    static Snapshot Take() {
        Snapshot snapshot;
        Record().WriteSettings(&snapshot.settings);
        snapshot.invitationNotice = Record().invitationNotice;
        snapshot.dataLoading = Record().dataLoading;
        return snapshot;
    }

    // The results of "GameProgress." + call as text: numbers as "%.10g", booleans, strings as
    // they are; a failed call answers its error as the one result.
    std::vector<std::string> Results(const std::string& call) {
        // Everything above this height belongs to the call. Both ways out restore it, so calls can
        // follow one another without the stack growing.
        const int top = lua_gettop(L);
        // The leading "return" hands every result of the call to the chunk's caller, so a function
        // with two or four results is seen whole.
        const std::string code = "return GameProgress." + call;
        // A chunk that doesn't compile is never run, as the first test ends the condition. In both
        // kinds of failure the message is on top of the stack, so one branch serves both.
        // LUA_MULTRET keeps all results instead of cutting them to a fixed number.
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            // The message is copied into a string before the stack is cut back, because Lua may
            // free its own text once the value is off the stack.
            std::vector<std::string> error = {std::string("error: ") + lua_tostring(L, -1)};
            lua_settop(L, top);
            return error;
        }
        std::vector<std::string> results;
        // When the call returned nothing the top is still the old one, the loop doesn't run, and
        // the answer is an empty list.
        for (int index = top + 1; index <= lua_gettop(L); ++index) {
            // Booleans need their own branch because Lua doesn't convert them to strings. Numbers
            // are tested by exact type before the string test, since lua_isstring also accepts
            // numbers and would bypass the "%.10g" format.
            if (lua_isboolean(L, index)) {
                results.emplace_back(lua_toboolean(L, index) ? "true" : "false");
            } else if (lua_type(L, index) == LUA_TNUMBER) {
                char text[32];
                // Ten significant digits are just enough to write 32-bit values in full:
                // 4294967296 has ten digits and appears without an exponent. A larger number would
                // be rounded and written with one.
                std::snprintf(text, sizeof text, "%.10g", static_cast<double>(lua_tonumber(L, index)));
                results.emplace_back(text);
            } else {
                // A value that is neither a boolean, a number nor a string appears as its type
                // name, so a nil result reads "nil".
                results.emplace_back(lua_isstring(L, index) ? lua_tostring(L, index) : luaL_typename(L, index));
            }
        }
        lua_settop(L, top);
        return results;
    }

    // Runs the steps in order on one record.
    void RunSteps(const std::vector<Step>& steps) {
        // The steps build on each other: one step's write is what a later step reads. A failed
        // expectation doesn't stop the loop, so the first failure reported is the one to look at,
        // and those after it may only follow from it.
        for (const Step& step : steps) {
            // The number and order of the results must match too. The call is added to the message
            // because every step fails at this same line.
            EXPECT_THAT(Results(step.call), ElementsAreArray(step.results)) << step.call;
            EXPECT_TRUE(step.holds(Record())) << step.call;
        }
    }

    // Installed by address in SetUp and removed in TearDown, so it has to be a member that lives
    // through both.
    FakeOnlineSource online_;
};

// Takes the fighter's name from the table, so the tests follow it if the name changes. In the
// steps below slot 0 goes with unlockFighterA and slot 1 with unlockFighterB.
std::string UnlockFunction(size_t slot) { return std::string("UnlockChar") + kUnlockableFighters[slot].name; }

TEST_F(GameProgressLibraryTest, RegistersFiftyFourNamesOverFiftyOneFunctions) {
    // clang-format off
    const std::vector<std::string> expected = {
        "GameProgressSetDefaultdata", "GalleryOpenVisual", "GalleryNewVisual", "CustomIconOpen", "CustomIconNew",
        "TrialMissionClear", "SetTrialMissionClear", "TrialMissionClearCount", "CustomizeColorNew",
        "SetCustomizeColorNew", "LocalUsedCharacter", "OnlineUsedCharacter", "IncrementLocalUsedCharacter",
        "SetStoryModeChapterState", "GetStoryModeChapterState", "GetTotalStoryModeOpenChapter", "IsPlayStoryMode",
        "SetSurvivalScore", "GetSurvivalScore", "SetScoreRanking", "GetScoreRanking", "SetTimeAttackRanking",
        "GetTimeAttackRanking", "TimeAttackCharBest", "TimeAttackCharNewRecord", "IsClearTimeAttack",
        "AddSuccessTargetAction", "DefaultSetting", "CustomIconLiberation", "LockAllInvitation",
        "UnlockAllInvitation", "LockStory", "UnlockStory", UnlockFunction(0), UnlockFunction(1), "UnlockTrial1",
        "UnlockTrial2", "TutorialModeClear", "CreateRoomCount", "AddCreateRoomCount", "CreateCustomizeColor",
        "GalleryArtCount", "CustomizeProfile", "UnlockInvitation", "CustomIconForCharaDefo",
        "CustomIconForTeamEmblem", "CustomIconForCharaEmblem", "CustomIconForItem", "InvitationOpenRate",
        "DataNowLoading", "OnlineDataUpdataCheck", "OnlineMatchGameCount", "CustomIconItemCount", "PlayTime"};
    // clang-format on
    std::vector<std::string> names;
    // A set keeps a shared function once, so its size is the number of different functions behind
    // the names.
    std::set<application::LuaNativeFunction> functions;
    auto functionOf = [](const std::string& name) -> application::LuaNativeFunction {
        // The table has no length; an entry with a null name ends it.
        for (const application::LuaLibEntry* entry = kGameProgressLibraryEntries; entry->name; ++entry) {
            if (name == entry->name) return entry->function;
        }
        // Two names that are both missing would compare as equal here, but the comparison of the
        // whole name list would then fail.
        return nullptr;
    };
    for (const application::LuaLibEntry* entry = kGameProgressLibraryEntries; entry->name; ++entry) {
        names.emplace_back(entry->name);
        functions.insert(entry->function);
    }
    // Compares the order as well as the names, so moving an entry in the table fails here.
    EXPECT_EQ(expected, names);
    // Three of the 54 names repeat a function that another name already has, which leaves 54 - 3 =
    // 51.
    EXPECT_EQ(51u, functions.size());
    // std::pair deduces const char* for both texts, so literals of different lengths can stand in
    // one list.
    for (const auto& [first, second] : {std::pair{"TrialMissionClear", "SetTrialMissionClear"},
                                        std::pair{"CustomizeColorNew", "SetCustomizeColorNew"},
                                        std::pair{"GameProgressSetDefaultdata", "DefaultSetting"}}) {
        EXPECT_EQ(functionOf(first), functionOf(second)) << first;
    }
    EXPECT_THAT(Results("GalleryArtCount()"), ElementsAreArray({"113"}));
    EXPECT_THAT(Results("CustomIconItemCount()"), ElementsAreArray({"25"}));
}

// A flag changes only when the call reaches its argument, even with a nil there; any value but
// nil and false sets it. The open queries answer true whatever the flag holds.
TEST_F(GameProgressLibraryTest, FlagFunctionsChangeTheirItemOnlyWhenTheCallReachesTheFlag) {
    // One record runs through all the steps. Piece 5 starts at 1, is cleared by the second call
    // and is still clear in the third, which passes no flag. The 0 and 'x' arguments set their
    // flags because Lua treats both as true. For fighter 3, trial 2 is set and then cleared by
    // nil, and trial 9 is set, so the count is 1. Checks on a neighbour, such as entry 28 beside
    // 29, show that only the addressed item moved.
    RunSteps({
        {"GalleryNewVisual(5)", {"true"}, [](const GameProgress& p) { return p.galleryNew[5] == 1; }},
        {"GalleryNewVisual(5, false)", {"false"}, [](const GameProgress& p) { return p.galleryNew[5] == 0; }},
        {"GalleryNewVisual(5)", {"false"}},
        {"GalleryNewVisual(1, nil)", {"false"}, [](const GameProgress& p) { return p.galleryNew[1] == 0; }},
        {"GalleryNewVisual()", {"false"}, [](const GameProgress& p) { return p.galleryNew[0] == 1; }},
        {"GalleryOpenVisual(5, 0)", {"true"}, [](const GameProgress& p) { return p.galleryOpen[5] == 1; }},
        {"GalleryOpenVisual(5, false)", {"true"}, [](const GameProgress& p) { return p.galleryOpen[5] == 0; }},
        {"CustomIconOpen(3, false)", {"true"}, [](const GameProgress& p) { return p.customIconOpen[3] == 0; }},
        {"CustomIconNew(182, false)", {"false"}, [](const GameProgress& p) { return p.customIconNew[182] == 0; }},
        {"TrialMissionClear(3, 2, true)", {"true"}, [](const GameProgress& p) { return p.trialClear[3][2] == 1; }},
        {"TrialMissionClear(3, 2)", {"true"}, [](const GameProgress& p) { return p.trialClear[3][2] == 1; }},
        {"TrialMissionClear(3, 2, nil)", {"false"}, [](const GameProgress& p) { return p.trialClear[3][2] == 0; }},
        {"SetTrialMissionClear(3, 9, 'x')", {"true"}, [](const GameProgress& p) { return p.trialClear[3][9] == 1; }},
        {"TrialMissionClearCount(3)", {"1"}},
        {"CustomizeColorNew(37, 23, 29, false)",
         {"false"},
         [](const GameProgress& p) { return p.customMask[37][23][29] == 0 && p.customMask[37][23][28] == 1; }},
        {"SetCustomizeColorNew(37, 23, 29)", {"false"}},
        {"TutorialModeClear(1, true)",
         {"true"},
         [](const GameProgress& p) { return p.tutorialClear[1] == 1 && p.tutorialClear[0] == 0; }},
        {"CustomizeProfile(2, true)", {"true"}, [](const GameProgress& p) { return p.customizeProfile[2] == 1; }},
        {"CreateCustomizeColor(10, true)", {"true"}, [](const GameProgress& p) { return p.createCustomize[10] == 1; }},
        {"TimeAttackCharNewRecord(7, true)", {"true"}, [](const GameProgress& p) { return p.timeAttackNew[7] == 1; }},
        {"UnlockInvitation(true)", {"true"}, [](const GameProgress& p) { return p.invitationNotice == 1; }},
        {"UnlockInvitation()", {"true"}},
        {"DataNowLoading(1)", {"true"}, [](const GameProgress& p) { return p.dataLoading == 1; }},
        {UnlockFunction(0) + "(false)",
         {"true"},
         [](const GameProgress& p) { return p.unlockFighterA == 0 && p.unlockFighterB == 1; }},
        {UnlockFunction(0) + "()", {"true"}, [](const GameProgress& p) { return p.unlockFighterA == 0; }},
        {UnlockFunction(1) + "(nil)", {"true"}, [](const GameProgress& p) { return p.unlockFighterB == 0; }},
        {UnlockFunction(0) + "(true)", {"true"}, [](const GameProgress& p) { return p.unlockFighterA == 1; }},
    });
}

// A count changes only when the call reaches its argument; nil gives the function's own value.
TEST_F(GameProgressLibraryTest, CountFunctionsFollowTheSamePattern) {
    // The room count goes 5, then 6 because nil adds one, then 4 after -2, and 0 when nil is given
    // to the setter. The target action count treats nil differently: it adds nothing, so the
    // counter stays at 3. The online count stops at kValueLimit, so 123456789 is kept as
    // 100000000, while the local count takes 41 and steps to 42.
    RunSteps({
        {"CreateRoomCount(5)", {"5"}},
        {"AddCreateRoomCount()", {"5"}},
        {"AddCreateRoomCount(nil)", {"6"}},
        {"AddCreateRoomCount(-2)", {"4"}},
        {"CreateRoomCount()", {"4"}},
        {"CreateRoomCount(nil)", {"0"}, [](const GameProgress& p) { return p.createRoomCount == 0; }},
        {"LocalUsedCharacter(6, 41)", {"41"}},
        {"IncrementLocalUsedCharacter(6)", {"42"}, [](const GameProgress& p) { return p.localUseCount[6] == 42; }},
        {"LocalUsedCharacter(6, nil)", {"0"}},
        {"OnlineUsedCharacter(4, 123456789)",
         {"100000000"},
         [](const GameProgress& p) { return p.onlineFighters[4].actionCounts[0] == GameProgress::kValueLimit; }},
        {"OnlineUsedCharacter(5, 12)", {"12"}},
        {"AddSuccessTargetAction(3)", {}},
        {"AddSuccessTargetAction()", {}},
        {"AddSuccessTargetAction(nil)", {}, [](const GameProgress& p) { return p.techniqueCounters[9] == 3; }},
        {"SetSurvivalScore(12, 900)", {}},
        {"GetSurvivalScore(12)", {"900"}},
        {"GetSurvivalScore()", {"0"}},
    });

    // The 32-bit counts wrap as the counters they are (no undefined overflow).
    Record().localUseCount[0] = INT_MAX;
    // One past INT_MAX (2147483647) becomes -2147483648. With no fighter given the call uses entry
    // 0, the one set above.
    EXPECT_THAT(Results("IncrementLocalUsedCharacter()"), ElementsAreArray({"-2147483648"}));
    Record().createRoomCount = INT_MAX;
    // The same wrap, reached with an explicit amount of 1 instead of the built-in step.
    EXPECT_THAT(Results("AddCreateRoomCount(1)"), ElementsAreArray({"-2147483648"}));
}

TEST_F(GameProgressLibraryTest, StoryChaptersKeepTheLowByteOfTheirStateAndCountTheOpenOnes) {
    // 257 is 0x101, so its low byte stores 1. 255 also fits the byte but is read back signed, as
    // -1. The total has two results: chapter 3 in state 1 gives "1", "0", with chapter 31 at -1 in
    // neither, and after UnlockStory all 32 chapters are in the second. Leaving out the state
    // writes 0. LockStory brings IsPlayStoryMode back to false, as at the defaults.
    RunSteps({
        {"IsPlayStoryMode()", {"false"}},
        {"SetStoryModeChapterState(3, 257)", {}, [](const GameProgress& p) { return p.storyChapter[3] == 1; }},
        {"SetStoryModeChapterState(31, 255)", {}},
        {"GetStoryModeChapterState(31)", {"-1"}},
        {"GetTotalStoryModeOpenChapter()", {"1", "0"}},
        {"IsPlayStoryMode()", {"true"}},
        {"SetStoryModeChapterState(31)", {}, [](const GameProgress& p) { return p.storyChapter[31] == 0; }},
        {"UnlockStory()", {}},
        {"GetTotalStoryModeOpenChapter()", {"0", "32"}},
        {"LockStory()", {}},
        {"IsPlayStoryMode()", {"false"}},
    });
}

// Rankings through the record's insertion: ids made valid, equal scores ranking above, a time of
// 0 (the default) no result; the texts of the signed values.
TEST_F(GameProgressLibraryTest, RankingsAnswerTheirRowsAndTakeNewOnes) {
    // Rows are read from 0 but the setters answer places from 1, with -1 for no place. Id 40 is
    // not a fighter and is stored as 0. The score of 1000000 ties with the defaults and takes
    // place 2, above them; after two insertions row 9 holds what was row 7, and 999999 is below
    // every row. A missing time reads as -1, or as 4294967296 for a fighter's best, which is what
    // 4294967295 becomes when rounded to a float.
    RunSteps({
        {"GetTimeAttackRanking(0)", {"0", "-1"}},
        {"GetScoreRanking(9)", {"32", "33", "34", "1000000"}},
        {"GetScoreRanking()", {"0", "1", "2", "1000000"}},
        {"SetScoreRanking(40, 5, 6, 2000000)", {"1"}},
        {"GetScoreRanking(0)", {"0", "5", "6", "2000000"}},
        {"SetScoreRanking(7, 8, 9, 1000000)", {"2"}},
        {"GetScoreRanking(9)", {"21", "22", "23", "1000000"}},
        {"SetScoreRanking(1, 2, 3, 999999)", {"-1"}},
        {"SetTimeAttackRanking(5, 6000)", {"1"}},
        {"GetTimeAttackRanking(0)", {"5", "6000"}},
        {"TimeAttackCharBest(5)", {"6000"}},
        {"TimeAttackCharNewRecord(5)", {"true"}},
        {"IsClearTimeAttack(5)", {"true"}},
        {"IsClearTimeAttack(6)", {"false"}},
        {"TimeAttackCharBest(6)", {"4294967296"}},
        {"SetTimeAttackRanking(6)", {"-1"}, [](const GameProgress& p) { return p.timeAttackNew[6] == 0; }},
    });
}

// The fighter, emblem and item icons address their own spans of the icons; arguments outside
// them change nothing; a fighter emblem past the fighters shares its icon with an item.
TEST_F(GameProgressLibraryTest, IconFunctionsAddressTheirSpansAndIgnoreOtherArguments) {
    // Taken at the defaults, before any icon call, as the state that the ignored arguments must
    // leave alone.
    const Snapshot fresh = Take();
    // Most of these are the first value past the end of a span: 38 for the fighters, 25 for the
    // items, 10 for the team emblems. Such calls answer true all the same, so the answer doesn't
    // tell a script whether anything was written.
    for (const char* call :
         {"CustomIconForCharaDefo(38, true)", "CustomIconForCharaDefo(-1, true)", "CustomIconForItem(25, true)",
          "CustomIconForTeamEmblem(10, true)", "CustomIconForCharaEmblem(38, false)"}) {
        EXPECT_THAT(Results(call), ElementsAreArray({"true"})) << call;
    }
    EXPECT_EQ(fresh, Take());

    // Items start at icon 158, so item 24 is icon 182, the last one. Fighter emblem 30 is also
    // icon 158, which is why the second step clears what the first one set. Fighter icons have no
    // single offset: 2 goes to 79 (77 more) but 25 to 113 (88 more). The new mark of icon 150 is
    // cleared first, so that the 1 after CustomIconLiberation must come from that call.
    RunSteps({
        {"CustomIconForItem(0, true)", {"true"}, [](const GameProgress& p) { return p.customIconOpen[158] == 1; }},
        {"CustomIconForCharaEmblem(30, false)",
         {"true"},
         [](const GameProgress& p) { return p.customIconOpen[158] == 0; }},
        {"CustomIconForCharaDefo(25, true)",
         {"true"},
         [](const GameProgress& p) { return p.customIconOpen[113] == 1; }},
        {"CustomIconForCharaDefo(2, true)", {"true"}, [](const GameProgress& p) { return p.customIconOpen[79] == 1; }},
        {"CustomIconForTeamEmblem(9, true)",
         {"true"},
         [](const GameProgress& p) { return p.customIconOpen[124] == 1; }},
        {"CustomIconForItem(24)", {"true"}, [](const GameProgress& p) { return p.customIconOpen[182] == 0; }},
        {"CustomIconNew(150, false)", {"false"}},
        {"CustomIconLiberation(150)",
         {},
         [](const GameProgress& p) { return p.customIconOpen[150] == 1 && p.customIconNew[150] == 1; }},
    });
    // A number outside the span is ignored, but an argument that isn't a number still raises an
    // error. Results gives the error as its only entry, hence the index 0.
    EXPECT_THAT(Results("CustomIconForItem('x', true)")[0], HasSubstr("number expected, got string"));
}

TEST_F(GameProgressLibraryTest, BulkFunctionsSetTrialsInvitationsAndDefaults) {
    // The two trial functions complete each other. After UnlockTrial1 fighter 22 has 1 trial and
    // fighter 37 has 9; UnlockTrial2 then brings fighter 22 to 9. It is 9 and not 10 because trial
    // 0 stays clear. The room count is set to 9 again before the second reset, so each of the two
    // names for the defaults has something to undo.
    RunSteps({
        {"UnlockTrial1()",
         {},
         [](const GameProgress& p) {
             // Fighter 22 is the edge case: only trial 1 is expected there, while fighter 21 just
             // before has its trials up to number 9, without trial 0.
             return p.trialClear[22][1] == 1 && p.trialClear[22][2] == 0 && p.trialClear[21][0] == 0 &&
                    p.trialClear[21][9] == 1;
         }},
        {"TrialMissionClearCount(22)", {"1"}},
        {"TrialMissionClearCount(37)", {"9"}},
        {"UnlockTrial2()", {}, [](const GameProgress& p) { return p.trialClear[22][0] == 0; }},
        {"TrialMissionClearCount(22)", {"9"}},
        {"UnlockAllInvitation()", {}, [](const GameProgress& p) { return p.galleryInvitation[46] == 1; }},
        {"InvitationOpenRate()", {"100"}},
        {"LockAllInvitation()", {}, [](const GameProgress& p) { return p.galleryInvitation[0] == 0; }},
        {"InvitationOpenRate()", {"0"}},
        {"CreateRoomCount(9)", {"9"}},
        {"DefaultSetting()", {}, [](const GameProgress& p) { return p.createRoomCount == 0; }},
        {"TrialMissionClearCount(37)", {"0"}},
        {"CreateRoomCount(9)", {"9"}},
        {"GameProgressSetDefaultdata()", {}, [](const GameProgress& p) { return p.createRoomCount == 0; }},
    });
    // Written straight into the record, since the script function is only asked for the value
    // here. Between 2^25 and 2^26 a 32-bit float can hold only multiples of 4, so 35999999 lies
    // between 35999996 and 36000000 and rounds to the nearer one.
    Record().playTime = GameProgress::kPlayTimeLimit;
    EXPECT_THAT(Results("PlayTime()"), ElementsAreArray({"36000000"}));  // 35,999,999 as the float it is
}

TEST_F(GameProgressLibraryTest, OnlineAnswersComeFromTheSignedInPlayersRecord) {
    // No record is set yet, so the account isn't playable: the match count is 0 and the check
    // reports no update, with no error raised.
    EXPECT_THAT(Results("OnlineMatchGameCount()"), ElementsAreArray({"0"}));
    EXPECT_THAT(Results("OnlineDataUpdataCheck()"), ElementsAreArray({"false"}));

    application::OnlinePlayRecord record;
    record.rank = 3;
    record.rankedFinished = 7;
    record.playerMatches = 5;
    online_.record = record;
    // 7 ranked plus 5 player matches make 12; the rank of 3 is not part of the sum.
    EXPECT_THAT(Results("OnlineMatchGameCount()"), ElementsAreArray({"12"}));
    // The check has a side effect: the first call finds the online rank new, stores 3 in the
    // record and answers true. The second finds the same rank and answers false, so a script sees
    // each change once and the order of these calls matters.
    EXPECT_THAT(Results("OnlineDataUpdataCheck()"), ElementsAreArray({"true"}));
    EXPECT_EQ(3, Record().rank);
    EXPECT_THAT(Results("OnlineDataUpdataCheck()"), ElementsAreArray({"false"}));
}

// Every index argument outside its range raises an argument error naming the function (as the
// script called it, else by the function's first name) and changes nothing.
TEST_F(GameProgressLibraryTest, IndexesOutsideTheirRangesRaiseAnErrorNamingTheFunction) {
    // The error text begins after "bad argument ". It is looked for as a part of the message, so
    // some entries stop before the range. The 1e12 case shows that a number too large for an int
    // is limited to 2147483647 and then refused, not wrapped into a valid index.
    const struct {
        const char* call;
        const char* error;
    } cases[] = {
        {"GalleryOpenVisual(134, true)", "#1 to 'GameProgress.GalleryOpenVisual' (gallery piece 134 outside 0 to 133)"},
        {"GalleryNewVisual(-1, false)", "#1 to 'GameProgress.GalleryNewVisual' (gallery piece -1 outside 0 to 133)"},
        {"GalleryNewVisual(1e12, false)",
         "#1 to 'GameProgress.GalleryNewVisual' (gallery piece 2147483647 outside 0 to 133)"},
        {"CustomIconOpen(183, false)", "#1 to 'GameProgress.CustomIconOpen' (custom icon 183 outside 0 to 182)"},
        {"CustomIconNew(-1, false)", "#1 to 'GameProgress.CustomIconNew' (custom icon -1 outside 0 to 182)"},
        {"CustomIconLiberation(183)", "#1 to 'GameProgress.CustomIconLiberation' (custom icon 183"},
        {"TrialMissionClear(38, 0, true)", "#1 to 'GameProgress.TrialMissionClear' (fighter 38 outside 0 to 37)"},
        {"SetTrialMissionClear(0, 10, true)", "#2 to 'GameProgress.SetTrialMissionClear' (trial 10 outside 0 to 9)"},
        {"TrialMissionClearCount(38)", "#1 to 'GameProgress.TrialMissionClearCount' (fighter 38"},
        {"CustomizeColorNew(-1, 0, 0, true)", "#1 to 'GameProgress.CustomizeColorNew' (fighter -1"},
        {"CustomizeColorNew(0, 24, 0, true)",
         "#2 to 'GameProgress.CustomizeColorNew' (colour group 24 outside 0 to 23)"},
        {"SetCustomizeColorNew(0, 0, 30, true)",
         "#3 to 'GameProgress.SetCustomizeColorNew' (group entry 30 outside 0 to 29)"},
        {"LocalUsedCharacter(38, 5)", "#1 to 'GameProgress.LocalUsedCharacter' (fighter 38"},
        {"OnlineUsedCharacter(38, 5)", "#1 to 'GameProgress.OnlineUsedCharacter' (fighter 38"},
        {"IncrementLocalUsedCharacter(38)", "#1 to 'GameProgress.IncrementLocalUsedCharacter' (fighter 38"},
        {"SetStoryModeChapterState(32, 1)",
         "#1 to 'GameProgress.SetStoryModeChapterState' (chapter 32 outside 0 to 31)"},
        {"GetStoryModeChapterState(-1)", "#1 to 'GameProgress.GetStoryModeChapterState' (chapter -1"},
        {"SetSurvivalScore(38, 1)", "#1 to 'GameProgress.SetSurvivalScore' (fighter 38"},
        {"GetSurvivalScore(-1)", "#1 to 'GameProgress.GetSurvivalScore' (fighter -1"},
        {"GetScoreRanking(10)", "#1 to 'GameProgress.GetScoreRanking' (ranking row 10 outside 0 to 9)"},
        {"GetTimeAttackRanking(-1)", "#1 to 'GameProgress.GetTimeAttackRanking' (ranking row -1"},
        {"TimeAttackCharBest(38)", "#1 to 'GameProgress.TimeAttackCharBest' (fighter 38"},
        {"TimeAttackCharNewRecord(38, true)", "#1 to 'GameProgress.TimeAttackCharNewRecord' (fighter 38"},
        {"IsClearTimeAttack(-1)", "#1 to 'GameProgress.IsClearTimeAttack' (fighter -1"},
        {"TutorialModeClear(2, true)", "#1 to 'GameProgress.TutorialModeClear' (tutorial mark 2 outside 0 to 1)"},
        {"CreateCustomizeColor(38, true)", "#1 to 'GameProgress.CreateCustomizeColor' (fighter 38"},
        {"CustomizeProfile(3, true)", "#1 to 'GameProgress.CustomizeProfile' (profile mark 3 outside 0 to 2)"},
    };
    // One snapshot serves all the cases, since none may change anything. If a case does write, the
    // cases after it fail as well, so the first one reported is the cause.
    const Snapshot before = Take();
    for (const auto& c : cases) {
        // Called by name, and through pcall, where Lua does not know the name.
        const std::string call = c.call;
        // Splits the call at its first bracket to rebuild it for pcall: "GalleryOpenVisual(134,
        // true)" becomes "error(select(2, pcall(GameProgress.GalleryOpenVisual, 134, true)), 0)".
        // select skips pcall's false and passes on the message, and level 0 raises it again
        // without adding a position. Each case needs at least one argument, or the comma put in
        // here would have nothing after it.
        const size_t open = call.find('(');
        const std::string named = "GameProgress." + call;
        const std::string unnamed =
            "error(select(2, pcall(GameProgress." + call.substr(0, open) + ", " + call.substr(open + 1) + "), 0)";
        EXPECT_THAT(ErrorOf(named.c_str()), HasSubstr(std::string("bad argument ") + c.error)) << c.call;
        // Only the start of the name is checked, because a function with two names reports its
        // first one here: SetCustomizeColorNew is reported as CustomizeColorNew.
        EXPECT_THAT(ErrorOf(unnamed.c_str()), HasSubstr(" to 'GameProgress.")) << c.call;
        // Runs after both forms of the call, so neither may have written before its index was
        // refused.
        EXPECT_EQ(before, Take()) << c.call;
    }
    // A non-number is Lua's own argument error, and touches nothing either.
    EXPECT_THAT(ErrorOf("GameProgress.GalleryNewVisual('x', false)"),
                HasSubstr("bad argument #1 to 'GalleryNewVisual' (number expected, got string)"));
    EXPECT_EQ(before, Take());
    // Without the called name a shared function is named by its first name.
    EXPECT_THAT(ErrorOf("error(select(2, pcall(GameProgress.SetTrialMissionClear, 0, 10, true)), 0)"),
                HasSubstr("'GameProgress.TrialMissionClear' (trial 10"));
}

}  // namespace
}  // namespace game_progress_library_test
