// A projectile's life through its hook and controller, with the real fighter bodies and the
// collision engine: launched with the side's attack, counted while it flies, hitting or guarded
// through the collision passes, reflected, disarmed, and ended once it leaves the screen.
#include <gtest/gtest.h>

#include "avatar_hook_fixture.h"
#include "scene/shader_param.h"
#include "script/script_host.h"

namespace hook_test {
namespace {

namespace hit_flag = application::hit_flag;
using application::ShaderParamPtr;

ShaderParamPtr MatrixBlock() {
    return ShaderParamPtr(new application::SceneShaderMatrix(application::kIdentityMatrix), vorlin::kAdoptRef);
}

using MissileTest = HookTest;

// An event the projectile has no transition for: a projectile with states flies on while events
// reach it, and ends at the first tick that has none.
constexpr int32_t kFlyingEvent = 900;

void KeepFlying(AnimObj& missile) { missile.Proxy().PostEvent(kFlyingEvent); }

TEST_F(MissileTest, AProjectileTakesItsSidesAttackAndCountsAsLiveWhileItFlies) {
    AnimObj& missile = Launch(/*attackKind=*/2, /*eventId=*/77);
    MissileHook& hook = HookOf(missile);
    EXPECT_EQ(missile.CollisionGroup(), 0);
    EXPECT_EQ(hook.Controller().Attack().launchKind, 1);
    EXPECT_EQ(hook.Controller().Attack().attackKind, 2);
    EXPECT_EQ(hook.Controller().Attack().eventId, 77);
    EXPECT_EQ(&hook.Controller().Delegate(), &missile.Proxy()) << "the controller is bound to the child";

    KeepFlying(missile);
    lists_[0]->Update();
    EXPECT_EQ(Port().LiveProjectiles(0), 1);
    EXPECT_EQ(Port().LiveProjectiles(1), 0);

    // An effect (launch kind 0) in the same flying category never counts.
    Body(0).CreateEffect(0, 2, 0, 0, 0, false, false, -1, -1);
    ASSERT_EQ(Body(0).Children().size(), 2u);
    Port().LiveProjectiles(0) = 0;
    KeepFlying(missile);
    lists_[0]->Update();
    EXPECT_EQ(Port().LiveProjectiles(0), 1);
}

// The projectile's attack on the opposing body through the collision passes: its own hit event,
// the score of its side, the name of its attack kind; the opposing body takes the hit.
TEST_F(MissileTest, AProjectileHitsTheOpposingBodyThroughTheCollisionPasses) {
    services.gameStates[0] = application::PlayerSideServices::kGameStatePlaying;
    AnimObj& missile = Launch(/*attackKind=*/1);
    Register(missile, kAttackRect);
    Register(Body(1), kBodyRect);
    engine().RunPasses();

    EXPECT_TRUE(Posted(missile, EngineEvent::kHit));
    EXPECT_FALSE(Posted(Body(0), EngineEvent::kProjectileHit)) << "the body hears of hits only when asked";
    EXPECT_EQ(HookOf(missile).Controller().AttackKindName(), "skill");
    ASSERT_EQ(services.scores.size(), 1u);
    EXPECT_EQ(services.scores[0], std::make_pair(0, 300u));
    EXPECT_EQ(BodyHook(1).LastResult().damage, 10);
    EXPECT_EQ(BodyHook(1).EffectTimer(), AvatarHook::kResultEffectFrames) << "a damaging hit starts the shading";
    EXPECT_EQ(BodyHook(1).EffectType(), 1) << "of the attack's attribute";
}

TEST_F(MissileTest, AfterOpt69TheBodyHearsOfItsProjectilesHits) {
    AnimObj& missile = Launch();
    missile.Hook().OnOpt69(missile);
    Register(missile, kAttackRect);
    Register(Body(1), kBodyRect);
    engine().RunPasses();
    EXPECT_TRUE(Posted(Body(0), EngineEvent::kProjectileHit));
}

TEST_F(MissileTest, AGuardedProjectileTellsItselfAndItsBody) {
    AnimObj& missile = Launch(/*attackKind=*/3);
    Register(missile, kAttackRect);
    Register(Body(1), kGuardRect);
    engine().RunPasses();
    EXPECT_TRUE(Posted(missile, EngineEvent::kGuarded));
    EXPECT_FALSE(Posted(missile, EngineEvent::kHit));
    EXPECT_TRUE(Posted(Body(0), EngineEvent::kProjectileGuard));
    EXPECT_EQ(HookOf(missile).Controller().AttackKindName(), "super_attack");
    EXPECT_TRUE(services.scores.empty()) << "no side plays";
}

// A reflected projectile swaps side and facing and skips the rest of that result; an effect
// child is never reflected.
TEST_F(MissileTest, AReflectedProjectileChangesSideAndFacingAndSkipsTheRestOfTheResult) {
    AnimObj& missile = Launch();
    const bool wasLeft = missile.Scale().x < 0;
    CollisionResult result;
    result.reaction = Id(EngineEvent::kReflect);
    result.flags = hit_flag::kConnected | hit_flag::kDealtDamage;
    HookOf(missile).Controller().ReceiveResult(result);
    EXPECT_EQ(missile.CollisionGroup(), 1);
    EXPECT_NE(missile.Scale().x < 0, wasLeft);
    EXPECT_TRUE(Posted(missile, EngineEvent::kReflect));
    EXPECT_FALSE(Posted(missile, EngineEvent::kHit)) << "the rest of the result is skipped";
    EXPECT_EQ(HookOf(missile).Controller().AttackKindName(), "");

    // Now on side 1, it strikes side 0's body.
    Register(missile, kAttackRect);
    Register(Body(0), kBodyRect);
    engine().RunPasses();
    EXPECT_TRUE(Posted(missile, EngineEvent::kHit));
    EXPECT_EQ(BodyHook(0).LastResult().damage, 10);
}

// After Opt_70 the attack rectangles of RectHint 3 and 9 stay out of the collisions; the
// others, RectHint 4 included, still register.
TEST_F(MissileTest, ADisarmedProjectileRegistersNoStrikingRectangles) {
    AnimObj& missile = Launch();
    Body(0).CreateObject("missile", 0, 0, false, false);
    AnimObj& grandchild = *Body(0).Children().back();
    missile.Hook().OnOpt70(missile);
    EXPECT_TRUE(HookOf(missile).IsDisarmed());
    EXPECT_FALSE(HookOf(grandchild).IsDisarmed());
    Register(missile, kAttackRect);
    EXPECT_TRUE(engine().Contacts(0, RectCategory::kAttack).empty());
    Register(missile, kThrowRect);
    Register(missile, kBodyRect);
    EXPECT_EQ(engine().Contacts(0, RectCategory::kAttack).size(), 1u);
    EXPECT_EQ(engine().Contacts(0, RectCategory::kBody).size(), 1u);
    Register(Body(1), kBodyRect);
    engine().RunPasses();
    EXPECT_FALSE(Posted(missile, EngineEvent::kHit));
}

// Only a fast projectile of a watched attack kind, farther than 400 units and moving toward the
// opposing fighter, warns the opposing computer.
TEST_F(MissileTest, OnlyAFastFarApproachingProjectileSetsTheApproachBit) {
    const struct {
        const char* what;
        float velocity;
        float opponentX;
        int32_t attackKind;
        bool warned;
    } cases[] = {
        {"fast, far, approaching", 20, 600, 1, true},
        {"moving away", -20, 600, 1, false},
        {"too close", 20, 300, 1, false},
        {"too slow", 12, 600, 1, false},
        {"a kind not watched", 20, 600, 3, false},
    };
    for (const auto& c : cases) {
        application::AISide(1).sensorFlags = 0;
        AnimObj& missile = Launch(c.attackKind);
        missile.SetVelocity({c.velocity, 0, 0});
        Body(1).SetPosition({c.opponentX, 0, 0});
        Register(missile, kAttackRect);
        EXPECT_EQ((application::AISide(1).sensorFlags & application::ai_sensor::kJumpableMissile) != 0, c.warned)
            << c.what;
        engine().EndFrame();
    }
}

// Beyond the screen edge by more than its margin a projectile gets the end event and is gone at
// its next tick; the mission results then count its attack-kind name (empty: it never connected).
TEST_F(MissileTest, AProjectileBeyondTheScreenEdgeEndsAndReportsItsAttackKind) {
    application::BattleCamera& camera = application::BattleCamera::Instance();
    camera.BindProjectionConstants(MatrixBlock(), MatrixBlock());
    application::MainLuaState = application::LuaState::Create();
    lua_State* L = application::MainLuaState->MainState();
    ASSERT_EQ(luaL_dostring(L, "KZR = { AIGameMissionResult = {} }"), 0);
    Port().Controller(1).SetOperator(nullptr, true);

    AnimObj& missile = Launch();
    AnimObj::WeakProxyPtr proxy(&missile.Proxy());
    Body(0).CreateEffect(0, 2, 0, 0, 0, false, false, -1, -1);
    AnimObj::WeakProxyPtr effect(&Body(0).Children().back()->Proxy());
    KeepFlying(missile);
    lists_[0]->Update();
    EXPECT_TRUE(proxy->IsAlive()) << "on screen it flies on";

    missile.SetPosition({1000, 0, 0});
    effect->SetPosition({1000, 0, 0});
    KeepFlying(missile);
    lists_[0]->Update();  // the end event is queued before the events run
    EXPECT_FALSE(proxy->IsAlive());
    EXPECT_TRUE(effect->IsAlive()) << "an effect gets no off-screen event";

    ASSERT_EQ(luaL_dostring(L, "return KZR.AIGameMissionResult['']"), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    lua_settop(L, 0);
    application::MainLuaState = {};
}

// A joint of kind 1 holds the projectile's x to the opposing fighter and tells that side's
// computer it is held, for as long as the script keeps the joint; kinds above 4 are ignored.
TEST_F(MissileTest, AJointHoldsTheProjectileToTheOpposingFighterWhileTheScriptKeepsIt) {
    AnimObj& missile = Launch();
    MissileHook& hook = HookOf(missile);
    Body(1).SetPosition({300, 0, 0});
    hook.SetJoint(missile, 5, 50, 0);
    EXPECT_EQ(hook.Binding().kind, application::BindingRecord::kNone);
    hook.SetJoint(missile, 1, 50, 0);
    hook.OnBeforeDraw(missile);
    EXPECT_EQ(missile.Position().x, 250);
    EXPECT_TRUE(application::AISide(1).sensorFlags & application::ai_sensor::kStickyMissile);
    EXPECT_FALSE(application::AISide(0).sensorFlags & application::ai_sensor::kStickyMissile);

    application::AISide(1).sensorFlags = 0;
    hook.OnAfterEvents(missile);  // the next tick's script sets no joint
    hook.OnBeforeDraw(missile);
    EXPECT_FALSE(hook.IsBound());
    EXPECT_EQ(missile.Position().x, 250);
    EXPECT_FALSE(application::AISide(1).sensorFlags & application::ai_sensor::kStickyMissile);
}

// A projectile landing or passing the screen's edge hears of it; its x is not held back.
TEST_F(MissileTest, LandingAndTheScreenEdgeAreQueuedWithoutMovingTheProjectile) {
    application::BattleCamera::Instance().BindProjectionConstants(MatrixBlock(), MatrixBlock());
    AnimObj& missile = Launch();
    missile.SetPosition({500, -1, 0});
    missile.SetVelocity({0, -2, 0});
    missile.Hook().OnBeforeDraw(missile);
    EXPECT_TRUE(Posted(missile, EngineEvent::kLanding));
    EXPECT_TRUE(Posted(missile, EngineEvent::kScreenEdgeHit));
    EXPECT_EQ(missile.Position().x, 500);
}

}  // namespace
}  // namespace hook_test
