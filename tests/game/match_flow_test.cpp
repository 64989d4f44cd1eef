// The demo game booted in-process on OpenGL offscreen, played from the title into a match: player
// 1's start (Enter) leaves the title for the main menu, whose first entry (Versus computer, light
// punch) opens the character select, where the player decides Aro, Brakka
// and Siv (light punch, right, ...) and the computer draws its team, then for a versus match
// against the computer in which only the player's side plays (its status, arcade total and victory rank are the player's), the battle scene
// builds both teams' first members, the round call locks the controls until the fight starts, the
// status texts read the fighters, both fighters show on screen where they stand, a knock-out brings
// the next member of the loser's team in, and the match ends back on the title once a team has
// nobody left. The title and each bout play their music, and the announcer calls every round. The
// fighters' sounds come from where they stand (Aro's fireball, thrown from the left, pans left),
// and a knock-out switches the fallen fighter's voice to its dead state.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "assets/data_files.h"
#include "assets/file_contents.h"
#include "assets/pcs_sprite_draw_local.h"
#include "base/debug_log.h"
#include "battle/match/battle_profile.h"
#include "battle/status/coin_indicator.h"
#include "battle/view/battle_camera.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "demo_data.h"
#include "device_fixtures.h"
#include "engine_steps.h"
#include "fighter/battler_node.h"
#include "fighter/collision_engine.h"
#include "fighter/hit_results.h"
#include "fighter/objects/anim_delegate.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/player_port.h"
#include "game/game_scripter.h"
#include "game/game_table.h"
#include "gfx/image.h"
#include "main_lua.h"
#include "memory_opener.h"
#include "save/profile_storage.h"
#include "scene/generic_nodes.h"
#include "script/named_event.h"
#include "script/script_host.h"
#include "shim/input/input.h"
#include "sound/wwise_integrator.h"
#include "sound_kit.h"
#include "sound_settle.h"
#include "ui/gfx_dispatcher.h"
#include "ui/gfx_loader.h"
#include "ui/gfx_node.h"

namespace {

namespace fs = std::filesystem;
using application::GameScripter;
using application::PlayerPort;
using application::Renderer;

// Player 1's default start, light punch and right buttons.
constexpr int kEnterScanCode = 28;
constexpr int kLightPunchScanCode = 8;
constexpr int kRightScanCode = 205;
constexpr int kFrameLimit = 2000;
// The back buffer: a quarter of the game's 1280 x 720 screen each way.
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 180;

// One frame, once the file jobs and the sound kit's bank requests queued so far have been served:
// frame counts then do not depend on how fast the machine's other threads are.
void Frame() {
    gravnor_test::RunQueuedJobs();
    EXPECT_TRUE(gravnor_test::SettleSound());
    Renderer::Instance().RenderFrame();
}

// The truth of a Lua expression in the main state; false while it cannot be evaluated (the
// scripts are still loading).
// Frames until the Lua expression holds; false when it does not within the limit.
bool FramesUntil(const char* expression) {
    for (int frame = 0; frame < kFrameLimit; ++frame) {
        if (gravnor_test::MainLuaHolds(expression)) return true;
        Frame();
    }
    return false;
}

// The screen picture of the last frame.
gfx::Image Picture() { return gravnor_test::ReadBackBuffer(*Renderer::Instance().GetDevice()); }

// A world point on screen through the fighter projection the camera wrote last: pixel column and
// row from the top left.
std::array<int, 2> ScreenPixel(const vorlin::Vec3& point) {
    const auto* block = dynamic_cast<const application::SceneShaderMatrix*>(
        application::BattleCamera::Instance().FighterProjection().Get());
    if (!block) return {-1, -1};
    const auto& m = block->value;  // rows of a row-vector matrix
    const float x = point.x * m[0] + point.y * m[4] + point.z * m[8] + m[12];
    const float y = point.x * m[1] + point.y * m[5] + point.z * m[9] + m[13];
    const float w = point.x * m[3] + point.y * m[7] + point.z * m[11] + m[15];
    return {static_cast<int>((x / w + 1) / 2 * kScreenWidth), static_cast<int>((1 - y / w) / 2 * kScreenHeight)};
}

// Near-white pixels within a box of world units around a point on the floor: the demo fighters'
// white cloth. The stage has none of them below its sky (its sky, hills, grass and crowd are all
// coloured).
int WhitePixelsAround(const gfx::Image& picture, const vorlin::Vec3& foot, float halfWidth, float height) {
    const std::array<int, 2> low = ScreenPixel({foot.x - halfWidth, foot.y, 0});
    const std::array<int, 2> high = ScreenPixel({foot.x + halfWidth, foot.y + height, 0});
    int count = 0;
    for (int y = std::max(high[1], 0); y <= std::min(low[1], picture.height - 1); ++y) {
        for (int x = std::max(low[0], 0); x <= std::min(high[0], picture.width - 1); ++x) {
            const uint32_t pixel = picture.At(x, y);
            if ((pixel >> 16 & 255) > 200 && (pixel >> 8 & 255) > 200 && (pixel & 255) > 200) ++count;
        }
    }
    return count;
}

int heldKey = 0;

// Presses the key for a frame, then lets the game answer for a frame.
void Press(int key) {
    heldKey = key;
    Frame();
    heldKey = 0;
    Frame();
}

// The status strings each side was last sent ("eventStateString"); empty for a side sent none.
class StatusListener final : public application::GFX_dispatcherHook {
public:
    StatusListener() { JoinUIEvents(); }
    void Dispatch(const char* name, const application::GFX_Value* values, int count) override {
        if (std::string(name) != "eventStateString" || count < 2) return;
        const auto side = static_cast<size_t>(application::UIValueNumber(values, count, 0)) & 1;
        if (const auto* text = std::get_if<std::string>(&values[1])) texts[side] = *text;
    }
    std::array<std::string, 2> texts;
};

// Points of one hit that the player's fighter lands, and the victory-scene thresholds of the
// demo's GameParams.Player (congratulations_rank2 and congratulations_rank3).
constexpr int32_t kHitPoints = 500;
constexpr uint32_t kSecondRankScore = 5000;
constexpr uint32_t kThirdRankScore = 15000;

// One boot per process: the scene manager and the prepared resources are process-wide.
// The number after "KEY" in a sound record line ("obj=3" gives 3); 0 without one ("obj=all").
uint32_t RecordNumber(const std::string& line, const char* key) {
    const size_t at = line.find(key);
    return at == std::string::npos
               ? 0
               : static_cast<uint32_t>(std::strtoul(line.c_str() + at + std::strlen(key), nullptr, 10));
}

// The sound emitter of the side's fighter body; 0 without one.
uint32_t EmitterOf(int side) {
    auto* proxy = dynamic_cast<application::AnimObj::WeakProxy*>(PlayerPort::Instance().Controller(side).Delegate());
    const application::AnimObj* body = proxy ? proxy->Object() : nullptr;
    return body && body->SoundEmitter() ? body->SoundEmitter()->GetID() : 0;
}

// What the sound record says of the emitters: each one's last x, the emitter and its x of each
// fireball posted, and the switches set on each.
struct HeardEmitters {
    std::map<uint32_t, float> lastX;
    std::vector<std::pair<uint32_t, float>> fireballs;
    std::map<uint32_t, std::vector<std::string>> switches;

    explicit HeardEmitters(const std::vector<std::string>& record) {
        for (const std::string& line : record) {
            const uint32_t object = RecordNumber(line, "obj=");
            if (line.starts_with("position obj=")) {
                lastX[object] = std::stof(line.substr(line.find(' ', line.find("obj=")) + 1));
            } else if (line.starts_with("switch ")) {
                switches[object].push_back(line.substr(0, line.find(" obj=")));
            } else if (line.starts_with("post se_fireball ") && RecordNumber(line, "-> ") > 0) {
                fireballs.emplace_back(object, lastX[object]);
            }
        }
    }
    bool Switched(uint32_t emitter, const std::string& what) const {
        auto found = switches.find(emitter);
        return found != switches.end() && std::ranges::find(found->second, what) != found->second.end();
    }
};

TEST(MatchFlowTest, StartLeavesTheTitleForAMatchWhoseTeamsStepInOneAtATime) {
    vorlin::VrDebuggerLog::Instance().SetMask(vorlin::kLogScriptError);
    auto device = gravnor_test::MakeOffscreenFront(kScreenWidth, kScreenHeight);
    ASSERT_NE(device->Platform(), nullptr);
    Renderer::Instance().SetDevice(std::move(device));
    // The sound kit reads the demo's banks from the built data folder, as the program does.
    const gravnor_test::TestSoundKit sound(GRAVNOR_DATA_DIR, {}, "silent");
    ASSERT_TRUE(sound.Started());
    snd::test::record(true);
    // What the render thread's start does: the sprites' vertex buffers.
    application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRenderThreadStarted);
    const uikit::Ref<gravnor_test::MemoryOpener> data = gravnor_test::DemoDataOpener(GRAVNOR_DATA_DIR);
    application::FileContentsCache::Instance().SetFileOpener(data);
    // The UI kit's loader reads the movies (the font movie among them) from the same data.
    uikit::Loader& kitLoader = application::GetGFxLoader().loader;
    const uikit::Ref<uikit::Object> kitOpener = kitLoader.get_slot(uikit::Slot::file_opener);
    kitLoader.set_slot(uikit::Slot::file_opener, data);
    testing::internal::CaptureStderr();
    application::RegisterGenericSceneNodes();
    application::RegisterBattlerNode();
    application::GfxNode::RegisterNodeType();  // the heads-up display's movie
    application::ProfileStorage::Instance().LoadOwnerSettingsAtStartup();
    application::InstallPlayerPort();  // as the program's layer policies do
    application::GameTable gameTable;  // and so the movies' "game" table
    application::GameTableRegistrar::Slot().Install(&gameTable);
    shim::input::SetKeySource([](shim::input::KeyStateBlock& keys) {
        keys.fill(0);
        if (heldKey) keys[static_cast<size_t>(heldKey)] = 0x80;
    });

    vorlin::VrRefCountablePtr<GameScripter> scripter = GameScripter::Create();
    Renderer::Instance().SetFrameUpdater(scripter);
    ASSERT_TRUE(FramesUntil("KZR.IsSceneMode('title') and KZR.FadeIsEnd(true)"))
        << testing::internal::GetCapturedStderr();
    EXPECT_TRUE(gravnor_test::MainLuaHolds("type(Match) == 'table'")) << "the match script is loaded with the others";
    EXPECT_TRUE(gravnor_test::MainLuaHolds("type(Victory) == 'table'")) << "and so is the victory scene's";

    // Player 1's start: the main menu; its Versus computer: the select, then a match against the
    // computer on side 1.
    Press(kEnterScanCode);
    ASSERT_TRUE(FramesUntil("KZR.IsSceneMode('main') and Menu.page == 'menu'")) << "no main menu after the start";
    Press(kLightPunchScanCode);
    ASSERT_TRUE(FramesUntil("Battle.UICurrentAvatar(1) == 2")) << "the computer's cursor on the select";
    for (int key : {kLightPunchScanCode, kRightScanCode, kLightPunchScanCode, kRightScanCode, kLightPunchScanCode})
        Press(key);
    // The computer's random team wears each fighter's colour with a white top (Aro 3, Brakka 8,
    // Siv 1) for the picture below, changed while the select holds. The player's team wears colour
    // 0, which the match would take away from a computer's fighter in the same colour.
    constexpr std::array<int32_t, 3> kWhiteClothColour = {3, 8, 1};
    ASSERT_TRUE(FramesUntil("Battle.TeamMemberCount(1) == 3"));
    application::TeamRecord& drawn = application::BattleProfile::Instance().Side(1).team;
    for (uint32_t member = 0; member < drawn.count; ++member)
        drawn.members[member].colour = kWhiteClothColour.at(static_cast<size_t>(drawn.members[member].fighterId));
    ASSERT_TRUE(FramesUntil("KZR.IsSceneMode('versus') and SceneConfig.battle_scene:IsReady()"))
        << testing::internal::GetCapturedStderr();
    const application::TeamRecord computerTeam = application::BattleProfile::Instance().Side(1).team;
    ASSERT_EQ(computerTeam.count, 3u) << "the computer's team drawn at the select";
    PlayerPort& port = PlayerPort::Instance();
    EXPECT_EQ(port.Controller(0).FighterId(), 0) << "side 0's first member";
    EXPECT_EQ(port.Controller(1).FighterId(), computerTeam.members[0].fighterId) << "side 1's first member";
    EXPECT_FALSE(port.Controller(0).IsComputerDriven());
    EXPECT_TRUE(port.Controller(1).IsComputerDriven());
    EXPECT_TRUE(port.AreControlsLocked()) << "locked through the round call";
    ASSERT_TRUE(FramesUntil("Battle.RoundTimeCountDown()"));
    EXPECT_FALSE(port.AreControlsLocked()) << "the fight has started";
    EXPECT_EQ(port.Controller(0).health.current, 1000);
    EXPECT_EQ(port.Controller(1).health.maximum, 1000);

    // Only the side the player started plays; the computer's side is nobody's, so the player is
    // not a challenger, the status line shows the player's arcade total, hits score into it, and
    // it decides the victory scene's rank.
    EXPECT_TRUE(
        gravnor_test::MainLuaHolds("Battle.IsHuman(0) and not Battle.IsHuman(1) and Battle.HumanPlayerCount() == 1"));
    EXPECT_TRUE(gravnor_test::MainLuaHolds("Battle.GetPlayerUserID(1) == -1 and Battle.ChallengerSide() == 1"));
    application::CoinIndicator& creditLine = application::CoinIndicator::Instance();
    EXPECT_EQ(creditLine.Side(0).stateCode, application::CoinIndicator::kStateSolo);
    EXPECT_LT(creditLine.Side(1).stateCode, application::CoinIndicator::kStateSolo);
    application::BattleProfile::SideRecord& player = application::BattleProfile::Instance().Side(0);
    application::CollisionResult hit;
    hit.score = kHitPoints;
    application::HitResults::ApplyHitResult(port.Controller(0), hit);
    EXPECT_EQ(player.totalScore, static_cast<uint32_t>(kHitPoints)) << "the arcade total";
    EXPECT_EQ(player.battleScore, 0u) << "no versus score against the computer";
    {
        StatusListener status;
        Frame();
        EXPECT_EQ(status.texts[0], "00000500");
        EXPECT_EQ(status.texts[1], "") << "the computer's side shows no status";
    }
    const std::array<std::pair<uint32_t, int>, 3> ranks = {{{0, 0}, {kSecondRankScore, 1}, {kThirdRankScore, 2}}};
    const uint32_t playerTotal = player.totalScore;
    for (const auto& [total, rank] : ranks) {
        player.totalScore = total;
        EXPECT_TRUE(gravnor_test::MainLuaHolds("Battle.GetCongratulationType() == " + std::to_string(rank))) << total;
    }
    player.totalScore = playerTotal;

    // Both fighters show where they stand on the floor; the stage beside them, within the screen
    // and away from both, shows no fighter.
    const gfx::Image picture = Picture();
    ASSERT_EQ(picture.width, kScreenWidth);
    constexpr float kHalfWidth = 60, kHeight = 220, kStageX = 420;
    for (int side = 0; side < 2; ++side) {
        const vorlin::Vec3 foot = port.Controller(side).position;
        EXPECT_GT(WhitePixelsAround(picture, foot, kHalfWidth, kHeight), 40)
            << "side " << side << " at x " << foot.x << ", y " << foot.y << ": fighter "
            << port.Controller(side).FighterId() << " in colour "
            << application::BattleProfile::Instance().Side(side).team.members[0].colour;
    }
    for (float x : {-kStageX, kStageX}) EXPECT_LT(WhitePixelsAround(picture, {x, 0, 0}, kHalfWidth, kHeight), 5) << x;

    // Aro throws a fireball from the left: its sound is posted on Aro's emitter, which stands where
    // Aro is drawn, left of the centre; the computer's fighter's stands right of it.
    std::vector<std::string> record = snd::test::take_record();
    const int32_t fireball = application::NamedEvent::GetInstance().GetId(u"必殺技1");
    ASSERT_GE(fireball, 0);
    ASSERT_NE(port.Controller(0).Delegate(), nullptr);
    port.Controller(0).Delegate()->PostEvent(fireball);
    for (int frame = 0; frame < 30; ++frame) Frame();
    std::vector<std::string> thrown = snd::test::take_record();
    record.insert(record.end(), thrown.begin(), thrown.end());
    const std::array<uint32_t, 2> emitters = {EmitterOf(0), EmitterOf(1)};
    ASSERT_NE(emitters[0], 0u);
    ASSERT_NE(emitters[1], 0u);
    const HeardEmitters placed(record);
    EXPECT_TRUE(placed.Switched(emitters[0], "switch character=f_00")) << "Aro's voices";
    ASSERT_EQ(placed.fireballs.size(), 1u) << "one fireball heard";
    EXPECT_EQ(placed.fireballs[0].first, emitters[0]);
    EXPECT_LT(placed.fireballs[0].second, 0.0f) << "the fireball pans left";
    EXPECT_GT(placed.lastX.at(emitters[1]), 0.0f) << "the computer's fighter stands right";

    // Side 1 knocked out in two rounds: its next member steps in for the next bout.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(FramesUntil("Battle.RoundTimeCountDown()"));
        port.Controller(1).health.current = -1;
        ASSERT_TRUE(FramesUntil("not Battle.RoundTimeCountDown()"));
    }
    ASSERT_TRUE(FramesUntil("Battle.TeamRetiredMemberCount(1) == 1 and SceneConfig.battle_scene:IsReady()"));
    ASSERT_TRUE(FramesUntil("Battle.RoundTimeCountDown()"));
    EXPECT_EQ(port.Controller(0).FighterId(), 0) << "the winner stays";
    EXPECT_EQ(port.Controller(1).FighterId(), computerTeam.members[1].fighterId) << "side 1's second member";
    EXPECT_EQ(port.Controller(1).health.current, port.Controller(1).health.maximum);

    // Side 1's last two members knocked out as well: the match ends and the title comes back.
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(FramesUntil("Battle.RoundTimeCountDown()"));
        port.Controller(1).health.current = -1;
        ASSERT_TRUE(FramesUntil("not Battle.RoundTimeCountDown()"));
    }
    ASSERT_TRUE(FramesUntil("KZR.IsSceneMode('title') and SceneConfig.title_scene:IsReady() and "
                            "SceneConfig.title_logo_scene:IsReady()"));
    EXPECT_TRUE(gravnor_test::MainLuaHolds(
        "Battle.TeamAvailableMemberCount(0) == 3 and Battle.TeamAvailableMemberCount(1) == 0"));
    EXPECT_TRUE(gravnor_test::MainLuaHolds("not SceneConfig.battle_scene:IsRunning()"));

    // What was heard: the title's music, the select's, the stage's music from each bout's first
    // round, the announcer's round, fight and knock-out calls of every round (each answered by the
    // loaded banks), the result's music, the title's music again.
    Frame();  // the title starts its music once its scenes are ready
    snd::test::record(false);
    std::vector<std::string> rest = snd::test::take_record();
    record.insert(record.end(), rest.begin(), rest.end());
    // Side 1's first member, knocked out, had its voice switched to its dead state; side 0's never.
    const HeardEmitters fallen(record);
    EXPECT_TRUE(fallen.Switched(emitters[1], "switch dead_or_alive=dead"));
    EXPECT_FALSE(fallen.Switched(emitters[0], "switch dead_or_alive=dead"));
    std::vector<std::string> heard;
    for (const std::string& line : record) {
        if (line.starts_with("switch music=")) heard.push_back(line.substr(0, line.find(" obj=")));
        if (line.starts_with("post vo_"))
            heard.push_back(line.find("-> 0") == std::string::npos ? line.substr(5, line.find(" ", 5) - 5) : line);
    }
    const std::vector<std::string> kRound = {"vo_round", "vo_fight", "vo_ko"};
    constexpr int kBouts = 3, kRoundsABout = 2;
    std::vector<std::string> expected = {"switch music=bgm_title", "switch music=bgm_select"};
    for (int bout = 0; bout < kBouts; ++bout) {
        expected.push_back("switch music=bgm_battle");
        for (int round = 0; round < kRoundsABout; ++round) expected.insert(expected.end(), kRound.begin(), kRound.end());
    }
    expected.push_back("switch music=bgm_result");
    expected.push_back("switch music=bgm_title");
    EXPECT_EQ(heard, expected);

    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("lua error"), std::string::npos) << log;
    shim::input::SetKeySource({});
    application::GameTableRegistrar::Slot().Install(nullptr);
    Renderer::Instance().SetFrameUpdater({});
    scripter.Reset();
    Renderer::Instance().Shutdown();
    application::FileContentsCache::Instance().SetFileOpener(nullptr);
    kitLoader.set_slot(uikit::Slot::file_opener, kitOpener);
}

}  // namespace
