// The developer key table on the real frame poll: injected keyboard snapshots go through the key
// state's hook, and each row's effect is read where the game reads it.
#include "game/cheat_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "battle/match/battle_audience_dispatcher.h"
#include "core/developer_mode.h"
#include "debug/disp_memory_info.h"
#include "fake_lockstep.h"
#include "fighter/ai/ai_requests.h"
#include "kzr_fixture.h"
#include "save/game_progress.h"
#include "snd/test.h"
#include "sound_kit.h"
#include "test_folder.h"

namespace script_test {
namespace {

using application::BattleProfile;
using application::CheatFlags;
using application::CheatKeyState;
using application::GamePause;
using application::GameProgress;
using application::PlayerPort;
using Flags = std::array<uint8_t, 4>;
using Keys = std::set<uint8_t>;

// Scan codes of the keys pressed.
constexpr uint8_t kShift = 0x2A, kCtrl = 0x1D, kAlt = 0x38;
// Each code is the index of its key in the KeyStateBlock that the hook fills, so it has to fit a
// uint8_t. Keys of the extended set, such as kUp and kEnd, have the 0x80 bit set.
constexpr uint8_t kF1 = 0x3B, kPause = 0xC5, kTab = 0x0F, kPadPlus = 0x4E, kUp = 0xC8, kEnd = 0xCF;
constexpr uint8_t kA = 0x1E, kB = 0x30, kC = 0x2E, kE = 0x12, kF = 0x21, kG = 0x22, kI = 0x17, kK = 0x25, kM = 0x32,
                  kO = 0x18, kQ = 0x10, kR = 0x13, kS = 0x1F, kT = 0x14, kU = 0x16, kV = 0x2F, kX = 0x2D;

// The flag block at start and after a reset.
constexpr Flags kStartFlags = {0, 0, 1, 0};

// The key list, each line as the key list shows it.
constexpr const char* kKeyList =
    "F1:チート一覧表示 ON/OFF\n"
    "Ctrl+F1:'Pause'表示 ON/OFF\n"
    "Pause/Break: ポーズ ON/OFF\n"
    "Tab または テンキー'+': ポーズ時コマ送り\n"
    "Ctrl+A:SEミュート Shift+A:ボイスミュート ON/OFF\n"
    "Ctrl+B:BGMミュート Shift+B:ガヤミュート ON/OFF\n"
    "Ctrl+C:表示物の数表示 ON/OFF Shift+C:超速デモプレイモード ON/OFF\n"
    "Ctrl+D:超速ＡＩゲームモード ON/OFF\n"
    "Shift+D:超速乱入ゲームモード ON/OFF\n"
    "Ctrl+E:1Pキャラ瀕死  Shift+E:2Pキャラ瀕死\n"
    "Ctrl+F:1Pキャラ体力回復 Shift+F:2Pキャラ体力回復\n"
    "Ctrl+G:技打ち放題 Shift+G:CC打ち放題 (ゲージ自動フル)ON/OFF\n"
    "Ctrl+I:AIステージ数を増やす\n"
    "Ctrl+K:1Pキャラ殺す Shift+K:2Pキャラ殺す\n"
    "Alt+O:ストーリー・チャプター解除\n"
    "Ctrl+O:Kestrel解除 Shift+O:Orvane解除\n"
    "Ctrl+Q:プレイヤーキャラ情報 Shift+Q:AI情報 ON/OFF\n"
    "Ctrl+R: 当たり判定矩形表示\u3000Shift+R:中心点表示\n"
    "Ctrl+S: セーフ領域の表示 ON/OFF  Shift+S: スコアを1000万増加,勝利数を1増加\n"
    "Ctrl+T: 強制タイムオーバー Shit+T: ラウンドタイム停止ON/OFF\n"
    "Ctrl+U:プレイヤーキャラ死なない ON/OFF\n"
    "Ctrl+V:地震テスト(縦), Shift+V:地震テスト(横)\n"
    "Ctrl+X: AI強制MAX難易度\n";

// Hears the audience codes broadcast.
class AudienceLog final : public application::BattleAudienceDispatcher::Listener {
public:
    AudienceLog() { LinkAudience(); }
    void Notify(int32_t code) override { codes.push_back(code); }
    std::vector<int32_t> codes;
};

// Drives the key table without a real keyboard. A test puts codes into held_, Poll raises the
// after-draw event on the key state, and the hook set in SetUp copies held_ into that poll's
// snapshot. The rows act on process-wide singletons, so a test that changes the progress record
// puts it back itself.
class CheatKeysTest : public KZRTest {
protected:
    void SetUp() override {
        KZRTest::SetUp();
        folder_ = gravnor_test::FreshTestFolder("cheat-keys");
        kit_ = std::make_unique<gravnor_test::TestSoundKit>(folder_, std::vector<std::string>{});
        ASSERT_TRUE(kit_->Started());
        snd::test::record(true);
        application::SetDeveloperMode(true);
        application::InstallCheatKeys();
        // The lambda reads held_ when a poll asks for keys, not when it is installed, so Poll only
        // has to replace the set. It captures this, so it must not outlive the fixture.
        shim::input::SetKeySource([this](shim::input::KeyStateBlock& keys) {
            for (uint8_t code : held_) keys[code] = application::kKeyDownBit;
        });
        // Two polls with nothing held come before any test's first key, so the poll before that
        // key, and the one before it, both saw the keyboard empty.
        Poll({});
        Poll({});
    }
    // Also runs when the ASSERT in SetUp fails. The order matters: the last poll releases the keys
    // while the hook still exists, and the hook goes before the fixture it points into. The final
    // take_record drains lines a test left behind, so the next test doesn't read them, and the kit
    // is destroyed before its folder is deleted.
    void TearDown() override {
        Poll({});
        shim::input::SetKeySource(nullptr);
        application::SetDeveloperMode(false);
        snd::test::record(false);
        snd::test::take_record();
        kit_.reset();
        std::filesystem::remove_all(folder_);
        KZRTest::TearDown();
    }

    // One frame poll with the keys held.
    void Poll(Keys held) {
        // held_ must be set before the event, because the hook reads it during that call.
        held_ = std::move(held);
        CheatKeyState::Instance().GetImpl()->OnRendererEvent(application::kAfterDraw);
    }
    // The keys go down together on one frame and come up on the next.
    void Press(const Keys& keys) {
        Poll(keys);
        // Without the release, a second Press of the same keys would look like one long hold
        // instead of a new press, and the tests that toggle a row twice depend on two presses.
        Poll({});
    }
    // The sound parameters set since the last call, as "name=value".
    static std::vector<std::string> TakeParameters() {
        std::vector<std::string> parameters;
        for (const std::string& line : snd::test::take_record()) {
            // Skips the six characters of "param " and cuts at the next space, so "param
            // volume_parameter_se=0 x" gives "volume_parameter_se=0". With no further space, find
            // returns npos and substr stops at the end of the line. Lines of other kinds are
            // dropped, and they are gone from the record too.
            if (line.starts_with("param ")) parameters.push_back(line.substr(6, line.find(' ', 6) - 6));
        }
        return parameters;
    }
    // A reference to the live block, so a test can assign to it to set the state as well as
    // compare it.
    static Flags& flags() { return CheatFlags::Instance().bytes; }
    static application::PlayerController& Side(int side) { return PlayerPort::Instance().Controller(side); }

    Keys held_;
    std::filesystem::path folder_;
    std::unique_ptr<gravnor_test::TestSoundKit> kit_;
    gravnor_test::FakeLockstep lockstep_;
};

TEST_F(CheatKeysTest, TheKeyListIsTheTwentyThreeHelpLines) {
    EXPECT_EQ(CheatKeyState::Instance().HelpText(), kKeyList);
    EXPECT_EQ(std::ranges::count(std::string(kKeyList), '\n'), 23);
    // Rows outnumber help lines because many lines name two chords, and some rows, such as Ctrl+M,
    // have no line at all.
    EXPECT_EQ(application::CheatKeyTable().size(), 42u);
}

// Each press flips the row's bits and the next press flips them back.
TEST_F(CheatKeysTest, FlagRowsFlipTheirBits) {
    // flipped is an XOR mask over the four flag bytes, not the final value. Modifiers a row
    // doesn't ask for don't stop it: Ctrl+F1 sets off the plain F1 row as well, and Shift+Ctrl+A
    // runs both mute rows, giving 0x08 | 0x10 = 0x18.
    const struct {
        const char* what;
        Keys keys;
        Flags flipped;
    } kCases[] = {
        {"F1 key list", {kF1}, {0x02, 0, 0, 0}},
        {"Ctrl+F1 also runs the F1 row", {kCtrl, kF1}, {0x02, 0, 0x01, 0}},
        {"Ctrl+Q player information", {kCtrl, kQ}, {0x01, 0, 0, 0}},
        {"Shift+Q AI information", {kShift, kQ}, {0, 0x20, 0, 0}},
        {"Ctrl+U undead", {kCtrl, kU}, {0x04, 0, 0, 0}},
        {"Ctrl+R collision", {kCtrl, kR}, {0x08, 0, 0, 0}},
        {"Shift+R reticle", {kShift, kR}, {0x10, 0, 0, 0}},
        {"Shift+G H-gauge", {kShift, kG}, {0x20, 0, 0, 0}},
        {"Ctrl+G S-gauge", {kCtrl, kG}, {0x40, 0, 0, 0}},
        {"Shift+T round timer", {kShift, kT}, {0x80, 0, 0, 0}},
        {"Ctrl+M memory report", {kCtrl, kM}, {0, 0x01, 0, 0}},
        {"Shift+B crowd mute", {kShift, kB}, {0, 0x02, 0, 0}},
        {"Ctrl+B music mute", {kCtrl, kB}, {0, 0x04, 0, 0}},
        {"Ctrl+A effects mute", {kCtrl, kA}, {0, 0x08, 0, 0}},
        {"Shift+A voice mute", {kShift, kA}, {0, 0x10, 0, 0}},
        {"Ctrl+X maximum AI", {kCtrl, kX}, {0, 0x40, 0, 0}},
        {"Ctrl+S safe area", {kCtrl, kS}, {0, 0x80, 0, 0}},
        {"Ctrl+C object counts", {kCtrl, kC}, {0, 0, 0x04, 0}},
        {"Ctrl+O first unlock", {kCtrl, kO}, {0, 0, 0x10, 0}},
        {"Shift+O second unlock", {kShift, kO}, {0, 0, 0x20, 0}},
        {"Alt+O story chapters", {kAlt, kO}, {0, 0, 0, 0x02}},
        {"Shift+Ctrl+A both mutes", {kShift, kCtrl, kA}, {0, 0x18, 0, 0}},
    };
    for (const auto& c : kCases) {
        // Every case starts from the same block, so a row that fails to flip back can't spoil the
        // cases after it.
        flags() = kStartFlags;
        Press(c.keys);
        Flags expected = kStartFlags;
        // Byte 2 starts at 1, so a row that flips bit 0x01 there turns it off: for Ctrl+F1 the
        // expected block is {0x02, 0, 0, 0}.
        for (size_t byte = 0; byte < expected.size(); ++byte) expected[byte] ^= c.flipped[byte];
        EXPECT_EQ(flags(), expected) << c.what;
        Press(c.keys);
        EXPECT_EQ(flags(), kStartFlags) << c.what << ", pressed again";
    }
}

TEST_F(CheatKeysTest, MuteRowsSetTheirParameterInTableOrder) {
    application::OwnerSetting::Instance().SetVolume(application::OwnerSetting::Volume::kAmbience, 7);
    application::OwnerSetting::Instance().SetVolume(application::OwnerSetting::Volume::kVoice, 12);
    // Throws away whatever the two SetVolume calls recorded, so the next take holds only what the
    // key press set.
    TakeParameters();
    Press({kShift, kCtrl, kA});
    EXPECT_EQ(TakeParameters(), (std::vector<std::string>{"volume_parameter_se=0", "volume_parameter_voice=0"}));
    // Only the voice bit goes off here. Unmuting sends the stored owner volume, 12, rather than a
    // fixed level, and the effects parameter isn't sent again.
    Press({kShift, kA});
    EXPECT_EQ(TakeParameters(), std::vector<std::string>{"volume_parameter_voice=12"});

    Press({kShift, kB});
    EXPECT_EQ(TakeParameters(), std::vector<std::string>{"volume_parameter_ambience=0"});
    Press({kShift, kB});
    EXPECT_EQ(TakeParameters(), std::vector<std::string>{"volume_parameter_ambience=7"});
}

TEST_F(CheatKeysTest, TheScoreRowSaturatesTheHumanSidesScores) {
    BattleProfile& profile = BattleProfile::Instance();
    // Being in play is what marks side 0 for the row. Side 1 is left out of play, and its score
    // stays 0.
    profile.Side(0).gameState = BattleProfile::kPlaying;
    // 95,000,000 plus the row's 10,000,000 would be 105,000,000, so the stage score stops at the
    // cap of 99,999,999. The total, starting from 1, stays below the cap and shows the plain sum.
    profile.Side(0).stageScore = 95'000'000;
    profile.Side(0).totalScore = 1;
    Press({kShift, kS});
    EXPECT_EQ(profile.Side(0).stageScore, 99'999'999u);
    EXPECT_EQ(profile.Side(0).totalScore, 10'000'001u);
    EXPECT_EQ(profile.Side(0).battleScore, 10'000'000u);
    EXPECT_EQ(profile.Side(0).winCount, 1);
    EXPECT_EQ(profile.Side(1).stageScore, 0u);
}

// The unlock flag in the progress record follows the row's bit.
TEST_F(CheatKeysTest, UnlockRowsSetAndClearTheFightersUnlockFlag) {
    GameProgress& progress = GameProgress::Instance();
    progress.unlockFighterA = progress.unlockFighterB = 0;
    Press({kCtrl, kO});
    EXPECT_EQ(progress.unlockFighterA, 1);
    Press({kCtrl, kO});
    EXPECT_EQ(progress.unlockFighterA, 0);
    EXPECT_EQ(progress.unlockFighterB, 0);
    Press({kShift, kO});
    EXPECT_EQ(progress.unlockFighterB, 1);
    // The progress record is a singleton, so its defaults are restored for later tests.
    progress.SetDefaults();
}

// On, every chapter opens; off, the chapters, the gallery, the first 32 fighters' use counts and
// the custom icons go back, keeping the pieces a fresh game has open except piece 107.
TEST_F(CheatKeysTest, TheStoryChapterRowOpensAndThenClearsTheProgressItems) {
    GameProgress& progress = GameProgress::Instance();
    // The starting values differ from what the reset writes: gallery pieces open, use counts at 5,
    // icons closed. Each change made by the second press is therefore visible.
    progress.galleryOpen.fill(1);
    progress.localUseCount.fill(5);
    progress.customIconOpen.fill(0);
    Press({kAlt, kO});
    EXPECT_TRUE(std::ranges::all_of(progress.storyChapter, [](int8_t state) { return state == 2; }));
    EXPECT_EQ(progress.localUseCount[0], 5) << "opening changes nothing else";

    Press({kAlt, kO});
    std::vector<size_t> open;
    for (size_t piece = 0; piece < progress.galleryOpen.size(); ++piece) {
        if (progress.galleryOpen[piece]) open.push_back(piece);
    }
    // All pieces were open before the press, so this list is exactly what the reset leaves open;
    // 107 is missing from it.
    EXPECT_EQ(open, (std::vector<size_t>{108, 109, 110, 111, 112, 113, 131, 133}));
    EXPECT_TRUE(std::ranges::all_of(progress.storyChapter, [](int8_t state) { return state == 0; }));
    // Indexes 31 and 32 sit on either side of the limit: the last count cleared and the first one
    // kept.
    EXPECT_EQ(progress.localUseCount[31], 0);
    EXPECT_EQ(progress.localUseCount[32], 5);
    // The icons were all closed beforehand, so this 1 shows that the reset writes a default set
    // rather than just clearing.
    EXPECT_EQ(progress.customIconOpen[76], 1);
    EXPECT_EQ(progress.customIconOpen[77], 0);
    EXPECT_EQ(progress.customIconOpen[182], 0);
    progress.SetDefaults();
}

TEST_F(CheatKeysTest, ActionRowsReachTheirTargets) {
    UIEventLog events;
    // A known maximum gives the refill rows an exact target. The stock limit of 2 does the same
    // for the gauge row further down.
    Side(0).health.maximum = Side(1).health.maximum = 900;
    Side(0).powerGauge.stockLimit = 2;
    Press({kCtrl, kE});
    Press({kShift, kK});
    // Near death is health 0 and killed is -1, so 0 still counts as alive here.
    EXPECT_EQ(Side(0).health.current, 0);
    EXPECT_EQ(Side(1).health.current, -1);
    Press({kCtrl, kF});
    Press({kShift, kF});
    EXPECT_EQ(Side(0).health.current, 900);
    EXPECT_EQ(Side(1).health.current, 900);
    Press({kShift, kE});
    Press({kCtrl, kK});
    EXPECT_EQ(Side(1).health.current, 0);
    EXPECT_EQ(Side(0).health.current, -1);
    std::vector<std::string> names;
    for (const UIEventLog::Event& event : events.events) names.push_back(event.name);
    // One event per press, in press order, each naming the side whose health changed.
    EXPECT_EQ(names, (std::vector<std::string>{"eventP1HpChanged", "eventP2HpChanged", "eventP1HpChanged",
                                               "eventP2HpChanged", "eventP2HpChanged", "eventP1HpChanged"}));

    Press({kCtrl, kG});
    EXPECT_EQ(Side(0).powerGauge.stocks, 2u) << "the gauges fill as the S-gauge bit comes on";

    BattleProfile& profile = BattleProfile::Instance();
    profile.countDownOn = true;
    Press({kShift, kT});
    EXPECT_FALSE(profile.countDownOn);
    Press({kShift, kT});
    EXPECT_TRUE(profile.countDownOn);
    profile.remainingTime = 5 << 16;
    Press({kCtrl, kT});
    EXPECT_EQ(profile.remainingTime, 0);
    profile.SetAIStageProgress(1, 3);
    Press({kCtrl, kI});
    EXPECT_EQ(profile.aiGameStage, 2);

    AudienceLog audience;
    Press({kCtrl, kV});
    Press({kShift, kV});
    // The two quake presses together give one kQuake code, not one each.
    EXPECT_EQ(audience.codes, std::vector<int32_t>{application::BattleAudienceDispatcher::kQuake});

    Press({kShift, kUp});
    EXPECT_EQ(GamePause::Instance().GetHoldFrames(), 64u);
    // Clears the hold so it doesn't carry over into what follows; GamePause is shared.
    GamePause::Instance().SetHoldFrames(0);

    application::ClearAIDumpRequest();
    Press({kCtrl, kEnd});
    EXPECT_TRUE(application::IsAIDumpRequested());
    application::ClearAIDumpRequest();

    // Compared as a difference, because the counter belongs to a shared object and may not start
    // at 0.
    const uint32_t snapshots = application::DispMemoryInfo::CreateEntity().SnapshotCount();
    Press({kShift, kM});
    EXPECT_EQ(application::DispMemoryInfo::CreateEntity().SnapshotCount(), snapshots + 1);

    // A fresh Lua table leaves both fields nil, so the assert shows that Shift+C sets the demo
    // field and leaves the AI battle field alone.
    Check("GameConfig = {}");
    Press({kShift, kC});
    Check("assert(GameConfig.is_skip_demo == true and GameConfig.is_skip_AI_battle == nil)");
}

// Pause holds the game, Tab and the numeric pad's + each let one frame through, Pause again
// lets it go.
TEST_F(CheatKeysTest, PauseRowsHoldAndStepTheGame) {
    GamePause& pause = GamePause::Instance();
    Press({kPause});
    EXPECT_TRUE(pause.IsCheatPaused());
    for (const Keys& step : {Keys{kTab}, Keys{kPadPlus}}) {
        // Poll reaches only the key state, so the test passes the frame event to GamePause itself.
        // The second time round the loop, this call must find the game frozen again, which shows
        // that the Tab step released a single frame.
        pause.OnRendererEvent(application::kAfterDraw);
        EXPECT_TRUE(pause.IsFrozen());
        Press(step);
        pause.OnRendererEvent(application::kAfterDraw);
        EXPECT_FALSE(pause.IsFrozen());
    }
    Press({kPause});
    EXPECT_FALSE(pause.IsCheatPaused());
}

TEST_F(CheatKeysTest, OptionsResetKeepsOnlyMusicMuteAndSetsTheStatusLine) {
    for (const Keys& keys : {Keys{kCtrl, kF1}, Keys{kCtrl, kB}, Keys{kShift, kB}, Keys{kAlt, kO}, Keys{kCtrl, kS}})
        Press(keys);
    // Byte 1 collects crowd mute 0x02, music mute 0x04 and safe area 0x80, making 0x86. Byte 2
    // drops from 1 to 0 through Ctrl+F1. After the reset only 0x04 survives from these, and byte 2
    // is back at 1.
    EXPECT_EQ(flags(), (Flags{0x02, 0x86, 0x00, 0x02}));
    Check("KZR.CheatOptionsReset()");
    EXPECT_EQ(flags(), (Flags{0, 0x04, 0x01, 0}));
    // Alt+O opened the story chapters in the shared progress record, and the options reset above
    // is checked only for the flags.
    GameProgress::Instance().SetDefaults();
}

TEST_F(CheatKeysTest, NoRowFiresWithoutTheSwitchOrDuringTheLockstep) {
    const auto pressAll = [this] {
        for (const Keys& keys : {Keys{kCtrl, kF1}, Keys{kCtrl, kK}, Keys{kShift, kS}}) Press(keys);
    };
    application::SetDeveloperMode(false);
    pressAll();
    // With the switch back on, the running lockstep is the only thing left to hold the rows back,
    // so each condition is tried by itself.
    application::SetDeveloperMode(true);
    lockstep_.Run();
    pressAll();
    EXPECT_EQ(flags(), kStartFlags);
    // A flag row that fired in both rounds would flip back to its start value, but Ctrl+K is
    // one-way and would leave this at -1.
    EXPECT_EQ(Side(0).health.current, application::HealthGauge::kFull);
    EXPECT_EQ(BattleProfile::Instance().Side(1).winCount, 0);

    lockstep_.Stop();
    // The block is read as the keys are polled, not latched: stopping the lockstep is enough, with
    // no new install or switch.
    Press({kCtrl, kF1});
    EXPECT_EQ(flags(), (Flags{0x02, 0, 0, 0})) << "the keys work again once the match is over";
}

}  // namespace
}  // namespace script_test
