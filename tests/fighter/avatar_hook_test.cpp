// The fighter body's hook on a real body object: the HD start, command costs and the gauges that
// a fighter's style keeps, the guard crash's score, banner and avatar points, turning round,
// landing and registering while bound, the training dummy's recovery on landing, the walking
// limit's correction as the lever value, the attack serial refreshed until contact, the shading a
// result starts, and the sensors.
#include <gtest/gtest.h>

#include "avatar_hook_fixture.h"
#include "battle/match/battle_profile.h"
#include "fighter/commands/command_table_factory.h"
#include "fighter/hit_resolution.h"
#include "training_dummy_fixture.h"

namespace hook_test {
namespace {

namespace hit_flag = application::hit_flag;
namespace entry_flag = application::entry_flag;
namespace ai_sensor = application::ai_sensor;
using application::AISide;

constexpr int32_t kPlaying = application::PlayerSideServices::kGameStatePlaying;

// Commands of fighters 0 and 2: one that pays power back (negative use_power), one that costs a
// stock.
constexpr int32_t kRefundEvent = 300;
constexpr int32_t kCostEvent = 301;
constexpr const char* kCommandTables = R"(
local t = {
    { NAME = "refund", stroke = "6P", event = 300, use_power = -50 },
    { NAME = "cost", stroke = "4P", event = 301, use_power = 100 },
}
command_table_00 = t
command_table_02 = t
)";

class AvatarHookTest : public HookTest {
protected:
    void SetUp() override {
        HookTest::SetUp();
        application::CommandTableFactory::Instance().Attach(application::LuaState::Create());
        application::CommandTableFactory::Instance().BuildFromText(kCommandTables);
    }
    void TearDown() override {
        application::CommandTableFactory::Instance().Attach({});
        HookTest::TearDown();
    }
    // A new body for side 0 fielding the fighter (the hook reads the fighter at registration).
    void Field(int32_t fighter) {
        Port().Controller(0).LoadCommandTable(fighter, 0, false);
        lists_[0] = bank_->CreateObject(Port().Controller(0).CreateAvatarHook(), "body", false);
    }
    PlayerController& Side0() { return Port().Controller(0); }
};

TEST_F(AvatarHookTest, ModeActivationStartsTheHDModeOnlyWithGaugeToSpend) {
    services.gameStates[0] = services.gameStates[1] = kPlaying;
    BodyHook(0).OnTransition(Body(0), Id(EngineEvent::kModeActivate));
    EXPECT_FALSE(Side0().hdGauge.active);
    EXPECT_EQ(BodyHook(0).FlashCountdown(), 0);
    EXPECT_TRUE(services.battleScores.empty());

    Side0().hdGauge.value = 40;
    Side0().hdGauge.lock = 5;
    BodyHook(0).OnTransition(Body(0), Id(EngineEvent::kModeActivate));
    EXPECT_TRUE(Side0().hdGauge.active);
    EXPECT_EQ(Side0().hdGauge.lock, 0);
    EXPECT_EQ(BodyHook(0).FlashCountdown(), AvatarHook::kFlashFrames);
    EXPECT_EQ(BodyHook(0).FlashColour(), (application::Float4{1, 1, 0, 0}));
    ASSERT_EQ(services.battleScores.size(), 1u);
    EXPECT_EQ(services.battleScores[0].first, 0);
}

// Refunds add power only while the HD gauge rests, and never for fighters 2 and 24 in a style;
// costs are always paid.
TEST_F(AvatarHookTest, CommandPowerRefundsAndCostsFollowTheHDGaugeAndTheStyle) {
    const struct {
        const char* what;
        int32_t fighter;
        uint32_t style;
        bool hdActive;
        float refundGain;
    } cases[] = {
        {"a plain fighter", 0, 0, false, 50},
        {"while the HD gauge runs", 0, 0, true, 0},
        {"fighter 2 in a style", 2, 1, false, 0},
        {"fighter 2 without a style", 2, 0, false, 50},
    };
    for (const auto& c : cases) {
        Field(c.fighter);
        PlayerController& side = Side0();
        side.styleLevel = c.style;
        side.hdGauge.active = c.hdActive;
        side.hdGauge.value = c.hdActive ? 50.0f : 0.0f;
        side.powerGauge.stockLimit = 3;
        side.powerGauge.stocks = 1;
        side.powerGauge.fraction = 0;
        BodyHook(0).OnTransition(Body(0), kRefundEvent);
        EXPECT_EQ(side.powerGauge.fraction, c.refundGain) << c.what;
        BodyHook(0).OnTransition(Body(0), kCostEvent);
        EXPECT_EQ(side.powerGauge.stocks, 0u) << c.what << ": the cost is paid";
        EXPECT_EQ(side.currentAttackIds[2], kCostEvent) << c.what;
    }
}

TEST_F(AvatarHookTest, AGuardCrashScoresForTheOpponentWithItsBannerAndAvatarPoints) {
    services.gameStates[0] = services.gameStates[1] = kPlaying;
    player_side_test::EventLog log;
    application::BattleProfile& profile = application::BattleProfile::Instance();
    const uint32_t before = profile.FrontAvatarPoint(1).points;
    BodyHook(0).OnTransition(Body(0), Id(EngineEvent::kGuardCrash));
    ASSERT_EQ(services.battleScores.size(), 1u);
    EXPECT_EQ(services.battleScores[0].first, 1) << "the opponent scores";
    ASSERT_EQ(log.names.size(), 1u);
    EXPECT_EQ(log.names[0], "Player2MessageAnimationStart");
    EXPECT_EQ(std::get<double>(log.arguments[0][0]), 2.0);
    EXPECT_EQ(profile.FrontAvatarPoint(1).points, before + 100);
}

TEST_F(AvatarHookTest, ABodyTurnsRoundEveryTickWhileItsOpponentIsBehindIt) {
    Body(0).SetMirror(false);
    Port().Controller(1).position = {-100, 0, 0};
    for (int tick = 0; tick < 3; ++tick) {
        BodyHook(0).OnBeforeEvents(Body(0));
        EXPECT_TRUE(Posted(Body(0), EngineEvent::kTurnAround)) << tick;
        lists_[0]->Update();  // the events are handled
    }
    Port().Controller(1).position = {100, 0, 0};
    BodyHook(0).OnBeforeEvents(Body(0));
    EXPECT_FALSE(Posted(Body(0), EngineEvent::kTurnAround));
}

// Bound (binding kinds 0, 1, 2 and 4) a body keeps its height on landing and registers without
// the ground clamp; otherwise it lands on the floor and is kept above it.
TEST_F(AvatarHookTest, ABoundBodyKeepsItsHeightOnLandingAndRegistersWithoutTheGroundClamp) {
    for (int32_t kind : {0, 1, 2, 3, 4, 5}) {
        const bool bound = kind != 3 && kind != 5;
        Side0().binding = {kind, {0, 0, 0}};
        Body(0).SetPosition({0, -20, 0});
        Body(0).SetVelocity({0, -3, 0});
        BodyHook(0).OnBeforeDraw(Body(0));
        EXPECT_TRUE(Posted(Body(0), EngineEvent::kLanding)) << kind;
        EXPECT_EQ(Body(0).Position().y, bound ? -20.0f : 0.0f) << kind;
        Register(Body(0), kBodyRect);
        const auto& contacts = engine().Contacts(0, RectCategory::kBody);
        ASSERT_EQ(contacts.size(), 1u);
        EXPECT_EQ((contacts[0].entry->flags & entry_flag::kKeepAboveGround) != 0, !bound) << kind;
        EXPECT_TRUE(contacts[0].entry->flags & entry_flag::kFighterBody);
        engine().EndFrame();
        lists_[0]->Update();
    }
}

// With the passive-move option the training dummy recovers on every frame it lands (below the
// floor, or on it while falling), combo or not; never on other frames, under a key record, or on
// the player's side.
TEST_F(AvatarHookTest, ThePassiveMoveOptionMakesTheTrainingDummyRecoverOnEveryLanding) {
    application::EngineEventIds[static_cast<size_t>(EngineEvent::kRecovery)] = 212;
    services.running.insert("training_scene");
    fighter_test::TrainingDummyOptions options{{"ACTION", "STAND"}, {"PASSIVE_MOVE", "ON"}};
    const struct {
        const char* what;
        bool computer;
        float y;
        float fall;
        const char* keyRecord;
        bool recovers;
    } cases[] = {
        {"below the floor", true, -20, 0, "", true},
        {"on the floor, falling", true, 0, -3, "", true},
        {"on the floor, standing", true, 0, 0, "", false},
        {"in the air", true, 30, -3, "", false},
        {"a key record runs", true, -20, 0, "key_replay", false},
        {"the player's side", false, -20, 0, "", false},
    };
    for (const auto& c : cases) {
        Side0().SetOperator(nullptr, c.computer);
        options.Factory().SetTrainingKeyRecord(c.keyRecord);
        Body(0).SetPosition({0, c.y, 0});
        Body(0).SetVelocity({0, c.fall, 0});
        BodyHook(0).OnBeforeDraw(Body(0));
        EXPECT_EQ(Posted(Body(0), EngineEvent::kRecovery), c.recovers) << c.what;
        lists_[0]->Update();
    }
}

// The walking limit around the camera moves a body back, and the correction (not its sign) is the
// lever value the command conditions read.
TEST_F(AvatarHookTest, TheWalkingLimitsCorrectionIsTheLeverValue) {
    Body(0).SetPosition({100000, 0, 0});
    BodyHook(0).OnBeforeDraw(Body(0));
    const float edge = Body(0).Position().x;
    ASSERT_LT(edge, 100000.0f);
    EXPECT_FLOAT_EQ(Side0().leverValue, edge - 100000.0f);
    EXPECT_TRUE(Posted(Body(0), EngineEvent::kScreenEdgeHit));
    lists_[0]->Update();
    Body(0).SetPosition({edge + 0.5f, 0, 0});
    BodyHook(0).OnBeforeDraw(Body(0));
    EXPECT_FLOAT_EQ(Side0().leverValue, -0.5f);
    Body(0).SetPosition({edge - 1, 0, 0});
    BodyHook(0).OnBeforeDraw(Body(0));
    EXPECT_EQ(Side0().leverValue, 0.0f);
}

// Rectangles of RectHint 7, 10 and 5 register only while the newest input word holds their
// buttons (and RectHint 5 only while no second hit action counts down).
TEST_F(AvatarHookTest, InputGatedRectanglesRegisterOnlyWithTheirButtons) {
    const struct {
        int32_t rect;
        application::BattleInputWord word;
        int32_t secondHitAction;
        bool registered;
    } cases[] = {
        {kHint7Rect, 0x10, 0, true},   {kHint7Rect, 0x20, 0, false}, {kHint10Rect, 0x20, 0, true},
        {kHint10Rect, 0x10, 0, false}, {kHint5Rect, 0x01, 0, true},  {kHint5Rect, 0x80, 0, true},
        {kHint5Rect, 0x44, 0, false},  {kHint5Rect, 0x01, 3, false}, {kBodyRect, 0, 0, true},
    };
    for (const auto& c : cases) {
        Side0().history->Push(c.word);
        Side0().secondHitActionCounter = c.secondHitAction;
        Register(Body(0), c.rect);
        EXPECT_EQ(ContactCount(0), c.registered ? 1u : 0u) << "rect " << c.rect << " word " << c.word;
        engine().EndFrame();
    }
}

TEST_F(AvatarHookTest, TheAttackSerialIsRefreshedEveryStepUntilAResultReportsContact) {
    AvatarHook& hook = BodyHook(0);
    hook.OnActionStart(Body(0));
    for (int step = 0; step < 2; ++step) {
        hook.Entry().attackSerial = application::CollisionEntry::kNoSerial;
        hook.OnAfterStep(Body(0));
        EXPECT_NE(hook.Entry().attackSerial, application::CollisionEntry::kNoSerial) << step;
    }
    CollisionResult touched;
    touched.flags = hit_flag::kConnected;
    hook.ReceiveResult(touched);
    hook.Entry().attackSerial = application::CollisionEntry::kNoSerial;
    hook.OnAfterStep(Body(0));
    EXPECT_EQ(hook.Entry().attackSerial, application::CollisionEntry::kNoSerial);
}

// A damaging result starts the shading of its attribute unless it was a chip; the sensors arm the
// guard action and warn of projectiles.
TEST_F(AvatarHookTest, ResultsStartTheShadingAndTheSensorsArmGuardsAndWarnings) {
    AvatarHook& hook = BodyHook(0);
    CollisionResult chip;
    chip.damage = 5;
    chip.attackAttribute = 3;
    chip.flags = hit_flag::kChip;
    hook.ReceiveResult(chip);
    EXPECT_EQ(hook.EffectTimer(), 0);
    CollisionResult burn = chip;
    burn.flags = hit_flag::kStruck;
    hook.ReceiveResult(burn);
    EXPECT_EQ(hook.EffectTimer(), AvatarHook::kResultEffectFrames);
    EXPECT_EQ(hook.EffectType(), 3);
    hook.StartHitEffect(20, 0);
    EXPECT_EQ(hook.EffectTimer(), 0) << "type 0 ends the shading at once";

    ASSERT_EQ(hook.Entry().sensors.size(), 2u);
    EXPECT_EQ(hook.Entry().sensors[1].width, AvatarHook::kProjectileSensorWidth);
    EXPECT_EQ(hook.Entry().sensors[1].side, 1);
    hook.OnSensorHit(AvatarHook::kGuardActionSensor);
    EXPECT_TRUE(Side0().guardAction);
    hook.OnSensorHit(AvatarHook::kProjectileSensor);
    EXPECT_TRUE(AISide(0).sensorFlags & ai_sensor::kMissile);
}

// The properties the body's script asks for, from the controllers' records.
TEST_F(AvatarHookTest, PropertiesAnswerFromTheControllers) {
    PlayerController& side = Side0();
    side.hit.lastHitRectType = 4;
    side.hit.lastHitAttribute = 5;
    side.hit.lastHitKind = 6;
    side.hit.lastHitAttackClass = 8;
    side.styleLevel = 2;
    Port().Controller(1).LoadCommandTable(7, 0, false);
    const struct {
        int32_t key;
        int32_t answer;
    } cases[] = {{1, 4}, {2, 5}, {3, 6}, {7, 1}, {8, 1}, {9, 8}, {4, 0}, {10, 0}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(BodyHook(0).GetProperty(Body(0), c.key), c.answer) << "key " << c.key;
    side.styleLevel = 0;
    side.hit.lastHitAttackClass = 0;
    EXPECT_EQ(BodyHook(0).GetProperty(Body(0), 7), 0);
    EXPECT_EQ(BodyHook(0).GetProperty(Body(0), 8), 0);
}

// A palette layer is drawn once more with the HD gauge running; a full-colour layer once.
TEST_F(AvatarHookTest, OnlyPaletteLayersGetTheExtraPassOfTheHDMode) {
    Side0().hdGauge.active = true;
    Side0().hdGauge.value = 50;
    const auto passes = [&](uint32_t imageKind) {
        int32_t counter = 0;
        for (int guard = 0; guard < 8; ++guard) {
            const int32_t before = counter;
            BodyHook(0).SelectDrawMethod(Body(0), 0, imageKind, 0, counter);
            if (counter == before) break;
        }
        return counter;
    };
    EXPECT_EQ(passes(application::fighter_draw::kPaletteImageKind), 2) << "passes 0 and 1, then the last ask";
    EXPECT_EQ(passes(2), 0) << "a full-colour image stops after its first pass";
}

}  // namespace
}  // namespace hook_test
