// The policies and services that the program installs on the lower layers at start-up, seen
// through the lower layers' own entry points.
#include "app/layer_policies.h"

#include <gtest/gtest.h>
#include <lauxlib.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "battle/match/battle_profile.h"
#include "battle/status/coin_indicator.h"
#include "counting_job.h"
#include "core/controller_settings.h"
#include "core/game_pause.h"
#include "core/input_node.h"
#include "core/lockstep_state.h"
#include "core/io_job_queue.h"
#include "counting_job.h"
#include "fighter/ai/ai_factory.h"
#include "fighter/battler_node.h"
#include "fighter/commands/command_table_factory.h"
#include "fighter/hit_results.h"
#include "fighter/player_side_services.h"
#include "game/script_loads.h"
#include "online/online_matching.h"
#include "save/game_progress.h"
#include "save/owner_setting.h"
#include "scene/scene_manager.h"
#include "script/script_host.h"
#include "ui/game_table.h"
#include "ui/gfx_library.h"
#include "ui/gfx_loader.h"
#include "ui/gfx_url_builder.h"

namespace {

using application::GamePause;
using application::LockstepState;
using application::OnlineMatching;
using application::OwnerSetting;

class ScriptedOnline : public OnlineMatching {
public:
    bool IsBusy() const override { return busy; }
    int GetRoomMemberCount() const override { return members; }
    bool IsInGame() const override { return inGame; }
    bool IsGameSync() const override { return sync; }
    bool IsGameSyncWaitFrame() const override { return waitFrame; }
    bool busy = false;
    int members = 0;
    bool inGame = false;
    bool sync = false;
    bool waitFrame = false;
};

class LayerPoliciesTest : public ::testing::Test {
protected:
    void SetUp() override { OnlineMatching::Install(&online_); }
    // The policies as start-up installs them, with the scripted room in the game's front's place.
    void InstallPolicies() {
        application::InstallLayerPolicies();
        OnlineMatching::Install(&online_);
    }
    void TearDown() override {
        OnlineMatching::Install(nullptr);
        OwnerSetting::Instance().SetDefaults();
    }

    ScriptedOnline online_;
};

struct FrameSkipCase {
    const char* name;
    int32_t frameRate;
    bool onlineGame;
    bool maySkip;
    friend void PrintTo(const FrameSkipCase& c, std::ostream* os) { *os << c.name; }
};

class FramesMaySkipTest : public LayerPoliciesTest, public ::testing::WithParamInterface<FrameSkipCase> {};

TEST_P(FramesMaySkipTest, AFixedFrameRateSkipsOnlyInOnlineGames) {
    const FrameSkipCase& c = GetParam();
    OwnerSetting::Instance().SetFrameRate(c.frameRate);
    online_.inGame = c.onlineGame;
    EXPECT_EQ(application::FramesMaySkip(), c.maySkip);
}

INSTANTIATE_TEST_SUITE_P(Settings, FramesMaySkipTest,
                         ::testing::Values(FrameSkipCase{"EstimateAlways", 0, false, true},
                                           FrameSkipCase{"FixedOffline", 1, false, false},
                                           FrameSkipCase{"FixedOnlineGame", 1, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pause and the online users' input see the matching's lockstep: a peer is linked in a room
// with members while the matching is idle, and a stalled lockstep frame keeps the hold as it is.
TEST_F(LayerPoliciesTest, ThePauseAndInputSeeTheMatchingsLockstep) {
    EXPECT_FALSE(LockstepState::Slot().Get().HasPeer()) << "no peer before the install";
    InstallPolicies();
    online_.members = 2;
    online_.inGame = true;
    const LockstepState& installed = LockstepState::Slot().Get();
    EXPECT_TRUE(installed.HasPeer() && installed.IsPeerGameOn());
    EXPECT_FALSE(installed.IsRunning()) << "a game on before its lockstep runs";
    online_.sync = true;
    online_.waitFrame = true;
    EXPECT_TRUE(installed.IsRunning() && installed.IsWaitingForPeer());

    GamePause pause;
    pause.SetHoldFrames(5);
    pause.OnRendererEvent(application::kAfterDraw);
    EXPECT_EQ(pause.GetHoldFrames(), 5u);
    online_.waitFrame = false;
    pause.OnRendererEvent(application::kAfterDraw);
    EXPECT_EQ(pause.GetHoldFrames(), 4u);

    // A matching at work on a request links no peer: no lockstep, no stall, and the cheat pause
    // freezes the game again.
    online_.busy = true;
    online_.waitFrame = true;
    EXPECT_FALSE(installed.HasPeer() || installed.IsPeerGameOn() || installed.IsRunning() ||
                 installed.IsWaitingForPeer());
    pause.SetCheatPause(true);
    pause.OnRendererEvent(application::kAfterDraw);
    EXPECT_TRUE(pause.IsFrozen());
    LockstepState::Slot().Install(nullptr);
}

// Pads vibrate only while the owner setting "Vibration" is on.
TEST_F(LayerPoliciesTest, VibrationFollowsTheOwnerSetting) {
    InstallPolicies();
    const auto enabled = application::GetInputNeighbours().vibrationEnabled;
    ASSERT_NE(enabled, nullptr);
    EXPECT_FALSE(enabled()) << "off by default";
    OwnerSetting::Instance().SetVibration(true);
    EXPECT_TRUE(enabled());
    OwnerSetting::Instance().SetVibration(false);
    EXPECT_FALSE(enabled());
}

// Command entries use their delayed-input windows while the owner setting "InputDelay" is on.
TEST_F(LayerPoliciesTest, DelayedInputWindowsFollowTheOwnerSetting) {
    InstallPolicies();
    EXPECT_FALSE(application::UsesDelayedInputWindows()) << "off by default, offline, no replay";
    OwnerSetting::Instance().SetInputDelay(true);
    EXPECT_TRUE(application::UsesDelayedInputWindows());
    OwnerSetting::Instance().SetInputDelay(false);
    EXPECT_FALSE(application::UsesDelayedInputWindows());
}

// The battle reads the owner's rules, round time and colour edits through the installed answers:
// the round timer starts at the owner's round time.
TEST_F(LayerPoliciesTest, TheBattleReadsTheOwnerSettings) {
    InstallPolicies();
    OwnerSetting& settings = OwnerSetting::Instance();
    settings.SetRoundTime(45);
    settings.SetTrainingLimit(3);
    settings.SetVersusLimit(4);
    settings.SetAvatarSelectTime(20);
    settings.SetRallyMode(true);
    for (int32_t i = 0; i < 3; ++i) settings.SetOnlineTeamMember(i, 30 + i, 12, i == 1);
    settings.CustomColourSet(6, 3).values = {
        {31, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}};
    settings.CustomColourSet(6, 3).alternative = 1;

    application::BattleProfile& profile = application::BattleProfile::Instance();
    profile.SetupRoundTime(-1);
    EXPECT_EQ(45, profile.GetRoundTimeCount());
    EXPECT_EQ(45, application::PlayerSideServices::Instance().OwnerRoundTime());

    const application::BattleRules& rules = application::BattleProfile::Rules();
    EXPECT_EQ(45, rules.BattleRoundTime());
    EXPECT_EQ(3, rules.TrainingLimit());
    EXPECT_EQ(4, rules.VersusLimit());
    EXPECT_EQ(20, rules.AvatarSelectTime());
    EXPECT_TRUE(rules.IsRallyMode());
    const application::BattleRules::TeamEntry middle = rules.OnlineTeamMember(1);
    EXPECT_EQ(31, middle.fighterId);
    EXPECT_EQ(12, middle.colour);
    EXPECT_TRUE(middle.alternative);
    EXPECT_EQ(-1, rules.OnlineTeamMember(3).fighterId);
    EXPECT_TRUE(rules.ColourEditAlternative(6, 3, false));
    EXPECT_FALSE(rules.ColourEditAlternative(6, 2, false));
    EXPECT_FALSE(rules.ColourEditAlternative(6, 3, true)) << "the peer's flags are not the owner's";
    EXPECT_FALSE(rules.ColourEditAlternative(38, 3, false));

    const application::FighterColourSource& colours = application::GetFighterColourSource();
    const std::vector<int32_t> edit = colours.OwnerColourEdit(6, 3);
    ASSERT_EQ(24u, edit.size());
    EXPECT_EQ(31, edit[0]);
    EXPECT_EQ(23, edit[23]);
    EXPECT_TRUE(colours.OwnerColourEdit(6, 5).empty());

    settings.SetDefaults();
    profile.SetupRoundTime(-1);
    application::BattleProfile::InstallRules(nullptr);
    application::PlayerSideServices::Install(nullptr);
    application::SetFighterColourSource(nullptr);
}

// Hit handling reads the training dummy's options from the computer opponents' settings, and the
// player side makes its computer sides' opponents with the game's factory and reads its training
// settings there.
TEST_F(LayerPoliciesTest, ThePlayerSideAndHitHandlingAskTheGamesOpponents) {
    InstallPolicies();
    EXPECT_EQ(&application::TrainingDummySettings::Slot().Get(), &application::AIFactory::DummySettings());
    application::ComputerOpponents& opponents = application::ComputerOpponents::Slot().Get();
    EXPECT_EQ(&opponents, &application::AIFactory::Instance());
    opponents.SetTrainingKeyRecord("key_replay");
    EXPECT_EQ(2, application::AIFactory::Instance().TrainingKeyRecordMode());
    opponents.SetTrainingKeyRecord("");
    application::TrainingDummySettings::Slot().Install(nullptr);
    application::ComputerOpponents::Slot().Install(nullptr);
}

// A movie's Lua state gets the game's "game" table from the installed registrar.
TEST_F(LayerPoliciesTest, MovieStatesGetTheGameTable) {
    InstallPolicies();
    vorlin::VrRefCountablePtr<application::LuaState> movie = application::LuaState::Create();
    ASSERT_TRUE(movie);
    application::GameTableRegistrar::Slot().Get().Register(*movie);
    lua_State* L = movie->MainState();
    ASSERT_EQ(luaL_dostring(L, "return type(rawget(game, 'GetSingleBattleMaxWinCount'))"), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "function");
    application::GameTableRegistrar::Slot().Install(nullptr);
}

// "SetTextDrawFont" has the credit line rebuilt with the text drawer's new font on its next update.
TEST_F(LayerPoliciesTest, ANewTextDrawFontRebuildsTheCreditLine) {
    InstallPolicies();
    application::CoinIndicator& line = application::CoinIndicator::Instance();
    line.Tick();
    ASSERT_EQ(line.Flags() & application::CoinIndicator::kRebuildLines, 0);
    application::TextDrawFontListener::Instance().OnTextDrawFontSet();
    EXPECT_NE(line.Flags() & application::CoinIndicator::kRebuildLines, 0);
    line.Tick();
    application::TextDrawFontListener::Install(nullptr);
}

// The movies' URL builder reads the language, the battle profile's winner and background, as the
// render thread last published them.
TEST_F(LayerPoliciesTest, TheUrlBuilderReadsTheLanguageAndTheBattle) {
    InstallPolicies();
    OwnerSetting& settings = OwnerSetting::Instance();
    const int32_t language = settings.GetLanguage();
    settings.SetLanguage(4);
    application::BattleProfile& profile = application::BattleProfile::Instance();
    const application::TeamRecord teams[2] = {profile.Side(0).team, profile.Side(1).team};
    const std::string background = profile.battleBgName;
    profile.Side(0).team = {};
    profile.Side(1).team.members = {{{4}, {5}, {6}}};
    profile.Side(1).team.count = 3;
    profile.Side(1).team.frontIndex = 0;
    profile.battleBgName = "bg07";
    application::GFX_URLBuilder::PublishFacts();

    const struct {
        const char* file;
        const char* built;
    } cases[] = {
        {"ui/banner/a.gfx", "ui/img_banner_fr/banner/a.gfx"},
        {"battle_result_bustup.gfx", "ui/img_win_char04.gfx"},
        {"battle_result.gfx", "ui/img_win_bg07.gfx"},
    };
    for (const auto& c : cases) {
        std::string built;
        application::GFX_URLBuilder().build(built, {uikit::UrlUse::movie_import, c.file, "ui/"});
        EXPECT_EQ(c.built, built);
    }
    settings.SetLanguage(language);
    profile.Side(0).team = teams[0];
    profile.Side(1).team = teams[1];
    profile.battleBgName = background;
    application::GFX_URLBuilder::PublishFacts();
    application::UrlBuildSources::Slot().Install(nullptr);
}

using gravnor_test::CountingJob;

// A task runner that counts the abandons of its tasks.
class CountingRunner final : public uikit::TaskRunner {
public:
    void abandon_all() override { ++abandons; }
    int abandons = 0;
};

// The scripts' load cancel drops every queued file load, and the UI kit abandons its loading
// tasks: nothing stays pending.
TEST_F(LayerPoliciesTest, TheScriptsLoadCancelDropsTheQueuedLoadsAndTheKitsTasks) {
    InstallPolicies();
    application::IOJobQueue& queue = application::IOJobQueue::Instance();
    auto runner = uikit::make_ref<CountingRunner>();
    ASSERT_TRUE(application::GetGFxLoader().loader.set_slot(uikit::Slot::task_runner, runner));
    int runs = 0;
    queue.Enqueue(std::make_unique<CountingJob>(&runs));
    queue.Enqueue(std::make_unique<CountingJob>(&runs));

    application::ScriptLoads::Instance().CancelPending();
    EXPECT_EQ(runner->abandons, 1);
    while (queue.GetOutstandingCount() > 0) ASSERT_TRUE(queue.FetchAndRun());  // the cancel settles
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(queue.IsClosing());
    application::GetGFxLoader().loader.set_slot(uikit::Slot::task_runner, nullptr);
}

// Pad arrival and removal call the scripts' "UpdateMenuIcons" once the scenes have booted.
TEST_F(LayerPoliciesTest, PadChangesUpdateTheMenuIconsOnceTheScenesBooted) {
    InstallPolicies();
    application::MainLuaState = application::LuaState::Create();
    lua_State* L = application::MainLuaState->MainState();
    ASSERT_EQ(luaL_dostring(L, "icons = 0 function UpdateMenuIcons() icons = icons + 1 end"), 0);
    const auto icons = [L] {
        lua_getglobal(L, "icons");
        const int count = static_cast<int>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return count;
    };
    application::ControllerSettings& bindings = application::ControllerSettings::Instance();

    bindings.OnDeviceRemoved(u"pad", application::kInputDeviceControllerPad, 0);
    EXPECT_EQ(icons(), 0) << "the scenes have not booted";
    application::SceneManager::Instance().SetBooted();
    bindings.OnDeviceConnected(u"pad", application::kInputDeviceControllerPad, 0);
    bindings.OnDeviceRemoved(u"pad", application::kInputDeviceControllerPad, 0);
    EXPECT_EQ(icons(), 1) << "the last pad left; the arrival waits for the bindings' first load";
    EXPECT_EQ(lua_gettop(L), 0);
    application::MainLuaState.Reset();
}

// The battle's trophy counters reach the progress record's technique counters through the
// installed rules (the first technique counter takes trophy counter 0).
TEST_F(LayerPoliciesTest, TheBattlesTrophyCountersReachTheProgressRecord) {
    InstallPolicies();
    application::GameProgress& progress = application::GameProgress::Instance();
    application::BattleProfile& profile = application::BattleProfile::Instance();
    const uint32_t before = progress.techniqueCounters[0];
    const int32_t counted = profile.trophyCounters[0];
    profile.trophyCounters[0] = 3;
    profile.SaveTrophyParams();
    profile.trophyCounters[0] = counted;
    EXPECT_EQ(progress.techniqueCounters[0], before + 3);
}

}  // namespace
