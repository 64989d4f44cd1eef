// The script library "Replay" as the menu and battle scripts call it, in a Lua state over the
// process-wide replay store, on a temporary account with the save-data store stepped frame by
// frame: saving, playing back and deleting a replay, the upload file's temporary entry, the steps
// outside the recording and playback modes, the round results, the room's round time in the match
// header, and the errors of the functions that need a body, an entry or a finished read.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "battle/match/battle_profile.h"
#include "battle/match/scene_mode.h"
#include "battle/status/coin_indicator.h"
#include "core/renderer.h"
#include "save/contents_storage.h"
#include "save/replay_manager.h"
#include "save/replay_online.h"
#include "save/save_libraries.h"
#include "save/storage_services.h"
#include "script_fixture.h"
#include "test_account.h"

namespace application::replay_library_test {
namespace {

using Results = std::vector<std::string>;

// A room and an upload decision the test sets.
class FakeOnline final : public ReplayOnlineSource {
public:
    int32_t RoomRoundTimeChoice() const override { return choice; }
    std::string RoomMemberName(int member) const override { return names[member & 1]; }
    uint32_t UploadDecisionTime() const override { return decision; }

    int32_t choice = 1;
    std::string names[2];
    uint32_t decision = 0;
};

// A body that passes the validity test: three rounds, side 1 losing a member after round 0 and
// side 0 after round 1.
void FillValidBody(ReplayBody& body) {
    std::memcpy(body.stageId, "st01", sizeof(body.stageId));
    body.lastRound = 2;
    body.roundTime = 60;
    for (int side = 0; side < kReplaySides; ++side) {
        for (int m = 0; m < kReplayMembers; ++m) body.members[side][m].fighterId = 3 * side + m;
    }
    const int32_t remaining[3][2] = {{3, 3}, {3, 2}, {2, 2}};
    for (int r = 0; r < 3; ++r) {
        for (int side = 0; side < kReplaySides; ++side) body.rounds[r].remainingMembers[side] = remaining[r][side];
    }
}

class ReplayLibraryTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(account_.Started());
        ScriptTest::SetUp();
        state_->RegisterLibrary("Replay", kReplayLibraryEntries);
        CoinIndicator::Instance().SetAutoSave(true);
        StorageDeviceInfo::Instance().SetFreeSpaceQuery([] { return std::optional<uint64_t>{uint64_t{1} << 40}; });
        ReplayOnlineSource::Slot().Install(&online_);
        Store().ReleaseBody();
        Store().ClearIndex();
        Store().SetRecording(false);
        lua_settop(L, 0);
    }
    void TearDown() override {
        StepStore(20);
        Store().ReleaseBody();
        Store().ClearIndex();
        Store().SetRecording(false);
        ReplayOnlineSource::Slot().Install(nullptr);
        StorageDeviceInfo::Instance().SetFreeSpaceQuery({});
        SetSceneModeByName("");
        BattleProfile::Instance().round = 0;
        for (int side = 0; side < kReplaySides; ++side) BattleProfile::Instance().TeamDisband(side);
        ScriptTest::TearDown();
    }

    static ReplayManager& Store() { return ReplayManager::Instance(); }

    void StepStore(int frames) {
        for (int i = 0; i < frames; ++i) ContentsStorage::Instance().OnRendererEvent(kFrameEnd);
    }

    // Runs the code and answers its results as text (numbers as whole numbers); a script error
    // fails the test.
    Results Call(const std::string& code) {
        lua_settop(L, 0);
        Results results;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            ADD_FAILURE() << code << ": " << lua_tostring(L, -1);
            lua_settop(L, 0);
            return results;
        }
        for (int i = 1; i <= lua_gettop(L); ++i) {
            switch (lua_type(L, i)) {
                case LUA_TNIL:
                    results.emplace_back("nil");
                    break;
                case LUA_TBOOLEAN:
                    results.emplace_back(lua_toboolean(L, i) ? "true" : "false");
                    break;
                case LUA_TNUMBER:
                    results.push_back(std::to_string(static_cast<int64_t>(lua_tonumber(L, i))));
                    break;
                default:
                    results.emplace_back(lua_tostring(L, i), lua_objlen(L, i));
                    break;
            }
        }
        lua_settop(L, 0);
        return results;
    }

    // Calls BusyCheckReplayFile once a frame until it answers false; answers the frames taken.
    int WaitWhileBusy() {
        int frames = 0;
        while (Call("return Replay.BusyCheckReplayFile()") == Results{"true"} && frames < 20) {
            StepStore(1);
            ++frames;
        }
        EXPECT_LT(frames, 20) << "the store stays busy";
        return frames;
    }

    // The size of the stored file, -1 when there is none.
    int64_t StoredSize(const std::string& name) {
        std::vector<std::byte> bytes(static_cast<size_t>(ContentsStorage::kReplayBytes) + 1);
        const std::string path = std::string(ContentsStorage::kSaveFolder) + name;
        const int32_t n = account_.Client().read_file(path, bytes);
        return n > 0 ? n : -1;
    }

    // A new valid body in hand.
    void MakeBody() {
        Call("Replay.InitReplayRecord()");
        FillValidBody(*Store().Body());
    }

    gravnor_test::TestAccount account_{"gravnor-replay-library"};
    FakeOnline online_;
};

// Saving, listing, playing back and deleting one replay, as the menu scripts do it.
TEST_F(ReplayLibraryTest, ASavedReplayIsListedPlayedBackAndDeleted) {
    MakeBody();
    EXPECT_EQ(Call("return Replay.IsFailReplayData(), Replay.IsEnableEntry(), Replay.IsEnableSaveReplay()"),
              (Results{"false", "true", "0"}));
    EXPECT_EQ(Call("return Replay.EntryReplayData(false, false)"), Results{"true"});
    Call("Replay.SaveReplayData()");
    WaitWhileBusy();
    EXPECT_EQ(Call("return Replay.FinalizeReplaySave()"), Results{"true"});
    EXPECT_EQ(StoredSize(ReplayManager::SlotFileName(0)), ContentsStorage::kReplayBytes);
    EXPECT_EQ(Store().Body(), nullptr) << "a slot save frees the body";

    EXPECT_EQ(Call("return Replay.TotalReplayCount()"), Results{"1"});
    EXPECT_EQ(Call("return Replay.GetReplayAvatarMember(0)"), (Results{"0", "1", "2", "3", "4", "5"}));
    const Results time = Call("return Replay.GetReplaySaveTime(0)");
    ASSERT_EQ(time.size(), 5u);
    EXPECT_GE(std::stoi(time[0]), 2024);

    // Playback: position 0 when the argument is missing.
    Call("Replay.LoadReplayData()");
    EXPECT_GT(WaitWhileBusy(), 0) << "the store reads on a later frame";
    Call("Replay.SetLoadReplayData()");
    EXPECT_EQ(Call("return Replay.IsFailReplayData()"), Results{"false"});
    SetSceneModeByName("replay");
    EXPECT_EQ(Call("return Replay.GetReplayStageId(), Replay.GetReplayRoundTime()"), (Results{"st01", "60"}));
    Call("Replay.InitReplayRecordAvatar()");
    EXPECT_EQ(BattleProfile::Instance().TeamMemberAvatar(1, 2), 5);
    Call("Replay.FinalizeReplay()");
    EXPECT_EQ(Store().Body(), nullptr);

    Call("Replay.DeleteReplayEntry(0)");
    EXPECT_EQ(Call("return Replay.TotalReplayCount()"), Results{"0"});
    EXPECT_EQ(StoredSize(ReplayManager::SlotFileName(0)), -1);
}

// Sharing: the temporary entry takes the upload decision's time, the upload file is written and
// deleted with it, and the body stays for a local save.
TEST_F(ReplayLibraryTest, TheUploadFilesTemporaryEntryComesAndGoesWithItsFile) {
    online_.decision = 1'700'000'000;  // November 2023
    MakeBody();
    Call("Replay.SetUploadData()");
    EXPECT_EQ(Call("return Replay.EntryReplayData(false, true)"), Results{"true"});
    EXPECT_EQ(Call("return Replay.ExistReplayFile()"), Results{"0"});
    EXPECT_EQ(Call("return Replay.GetReplaySaveTime(0)").at(0), "2023");
    Call("Replay.SaveReplayData()");
    WaitWhileBusy();
    EXPECT_EQ(StoredSize(ReplayManager::UploadFileName()), ContentsStorage::kReplayBytes);
    Call("Replay.DeleteReplayEntry(-1)");
    EXPECT_EQ(StoredSize(ReplayManager::UploadFileName()), -1);
    Call("Replay.FinalizeReplaySave()");
    EXPECT_EQ(Call("return Replay.TotalReplayCount(), Replay.GetReplayRoundTime()"), (Results{"0", "60"}));
}

// Outside the recording and playback modes the steps do nothing (no body needed) and answer
// their empty answers; the functions with fixed answers answer them whatever the state.
TEST_F(ReplayLibraryTest, OutsideRecordingAndPlaybackTheStepsDoNothing) {
    SetSceneModeByName("versus");
    BattleProfile::Instance().round = 1;
    struct Case {
        const char* code;
        Results results;
    };
    const Case cases[] = {
        {"return Replay.InitReplayRecordGame('st02')", {}},
        {"return Replay.InitReplayRecordAvatar()", {}},
        {"return Replay.InitReplayRecordRound(1)", {}},
        {"return Replay.InitReplayRecordCustomizeColor(1, 2, 3)", {"0"}},
        {"return Replay.StartReplayRecord()", {"0", "0"}},
        {"return Replay.StopReplayRecord()", {"0", "0"}},
        {"return Replay.GetRoundResult()", {"nil", "nil"}},
        {"return Replay.IsReplayRecordFinalRound()", {}},
        {"return Replay.GetReplayStageId()", {}},
        {"return Replay.GetBattleWinnerPlayerId()", {"3"}},
        {"return Replay.GetReplayOnlineId(5, 6)", {"0"}},
        {"return Replay.GetReplayAvatarMember(-1)", {"0", "0", "0", "0", "0", "0"}},
        {"return Replay.GetReplaySaveTime(-1)", {"0", "0", "0", "0", "0"}},
        {"return Replay.GetReplayOnlineUserName(0)", {"", ""}},
        {"return Replay.ExistReplayFile()", {"-1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Call(c.code), c.results) << c.code;
    EXPECT_EQ(Store().Body(), nullptr);
    EXPECT_FALSE(Store().IsRecording());
}

// Who lost a member in a played round, and whether it is the last recorded one.
TEST_F(ReplayLibraryTest, TheRoundResultComparesTheRoundWithTheNext) {
    struct Case {
        int32_t round;
        int32_t side0[2], side1[2];  // remaining members in the round and the next
        Results result;
        const char* finalRound;
    };
    const Case cases[] = {
        {1, {3, 3}, {3, 2}, {"0", "1"}, "false"},
        {1, {3, 2}, {3, 3}, {"1", "0"}, "false"},
        {1, {3, 2}, {3, 2}, {"nil", "nil"}, "false"},
        {3, {2, 2}, {2, 2}, {"nil", "nil"}, "true"},
    };
    SetSceneModeByName("replay");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.round);
        MakeBody();
        ReplayBody& body = *Store().Body();
        const int r = c.round - 1;
        for (int k = 0; k < 2 && r + k < kReplayRounds; ++k) {
            body.rounds[r + k].remainingMembers[0] = c.side0[k];
            body.rounds[r + k].remainingMembers[1] = c.side1[k];
        }
        BattleProfile::Instance().round = c.round;
        EXPECT_EQ(Call("return Replay.GetRoundResult()"), c.result);
        EXPECT_EQ(Call("return Replay.IsReplayRecordFinalRound()"), Results{c.finalRound});
    }
}

// The match header: the room's round-time choice as seconds, the members' names cut to 16 bytes,
// the stage's first four bytes (NUL-padded; four blanks without a stage).
TEST_F(ReplayLibraryTest, TheMatchHeaderTakesTheRoomsRoundTimeNamesAndStage) {
    SetSceneModeByName("online");
    const std::pair<int32_t, const char*> times[] = {{0, "45"}, {1, "60"}, {2, "75"}, {3, "99"}, {4, "60"}, {-1, "60"}};
    for (const auto& [choice, seconds] : times) {
        online_.choice = choice;
        Call("Replay.InitReplayRecordGame('st09')");
        EXPECT_EQ(Call("return Replay.GetReplayRoundTime()"), Results{seconds}) << choice;
    }
    online_.names[0] = "a name longer than sixteen";
    online_.names[1] = "bo";
    Call("Replay.InitReplayRecordGame('ab')");
    const ReplayBody& body = *Store().Body();
    EXPECT_EQ(std::string(body.playerName[0], 16), "a name longer th");
    EXPECT_EQ(std::string(body.playerName[1], 16), std::string("bo") + std::string(14, '\0'));
    EXPECT_EQ(std::string(body.stageId, 4), std::string("ab\0\0", 4));
    Call("Replay.InitReplayRecordGame()");
    EXPECT_EQ(std::string(Store().Body()->stageId, 4), "    ");
}

// A function that needs the body, an index entry or a finished read raises an error naming it,
// and changes nothing.
TEST_F(ReplayLibraryTest, MissingBodyEntryOrReadRaisesAnErrorNamingTheFunction) {
    struct Case {
        const char* mode;
        const char* function;
        const char* call;
        const char* missing;
    };
    const Case cases[] = {
        {"", "IsFailReplayData", "()", "no replay body"},
        {"", "GetReplayRoundTime", "()", "no replay body"},
        {"", "SaveReplayData", "()", "no replay body"},
        {"", "EntryReplayData", "(false, false)", "no replay body"},
        {"", "SetLoadReplayData", "()", "no finished read"},
        {"online", "InitReplayRecordAvatar", "()", "no replay body"},
        {"online", "InitReplayRecordRound", "(1)", "no replay body"},
        {"online", "StartReplayRecord", "()", "no replay body"},
        {"online", "StopReplayRecord", "()", "no replay body"},
        {"replay", "InitReplayRecordAvatar", "()", "no replay body"},
        {"replay", "InitReplayRecordRound", "(0)", "no replay body"},
        {"replay", "StartReplayRecord", "()", "no replay body"},
        {"replay", "GetRoundResult", "()", "no replay body"},
        {"replay", "IsReplayRecordFinalRound", "()", "no replay body"},
        {"replay", "GetReplayStageId", "()", "no replay body"},
    };
    BattleProfile::Instance().round = 1;
    for (const Case& c : cases) {
        SetSceneModeByName(c.mode);
        const std::string error = ErrorOf((std::string("Replay.") + c.function + c.call).c_str());
        EXPECT_NE(error.find(std::string("Replay.") + c.function + ":"), std::string::npos) << error;
        EXPECT_NE(error.find(c.missing), std::string::npos) << error;
    }
    EXPECT_FALSE(Store().IsRecording());
    EXPECT_EQ(Store().Entries().size(), 0u);

    // A body without an entry cannot be saved.
    SetSceneModeByName("");
    MakeBody();
    EXPECT_NE(ErrorOf("Replay.SaveReplayData()").find("the replay index is empty"), std::string::npos);
    EXPECT_NE(Store().Body(), nullptr);
}

}  // namespace
}  // namespace application::replay_library_test
