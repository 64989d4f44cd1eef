// Two fighter bodies with their real hooks on the fake device, a collision table of a few
// rectangles read into the process-wide collision engine, fake battle-rule services, and engine
// event ids for the events the hooks raise. Each test starts and ends with both sides reset.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "battle/view/battle_camera.h"
#include "fighter/avatar_hook.h"
#include "collision_fixture.h"
#include "fighter/collision_engine.h"
#include "fighter/computer_opponents.h"
#include "fighter/missile_hook.h"
#include "fighter_fixture.h"
#include "player_side_fixture.h"

namespace hook_test {

using application::AnimObj;
using application::AnimRect;
using application::AvatarHook;
using application::CollisionEngine;
using application::CollisionResult;
using application::EngineEvent;
using application::MissileHook;
using application::PlayerController;
using application::PlayerPort;
using application::RectCategory;

// Event ids the tests give the events the hooks raise.
inline constexpr std::pair<EngineEvent, int32_t> kEventIds[] = {
    {EngineEvent::kHit, 201},           {EngineEvent::kGuarded, 202},
    {EngineEvent::kReflect, 203},       {EngineEvent::kProjectileGuard, 204},
    {EngineEvent::kProjectileHit, 205}, {EngineEvent::kScreenEdgeHit, 206},
    {EngineEvent::kLanding, 207},       {EngineEvent::kTurnAround, 208},
    {EngineEvent::kModeActivate, 209},  {EngineEvent::kGuardCrash, 210},
    {EngineEvent::kStageEdgeHit, 211},
};

inline int32_t Id(EngineEvent event) { return application::EngineEventId(event); }

// Rectangle numbers of the common bank of kCollisionTable.
inline constexpr int32_t kAttackRect = 1;  // RectHint 3
inline constexpr int32_t kBodyRect = 2;    // RectHint 1
inline constexpr int32_t kGuardRect = 3;   // RectHint 2, standing guard
inline constexpr int32_t kThrowRect = 4;   // RectHint 4
inline constexpr int32_t kHint7Rect = 5;   // RectHint 7, on button 0x10
inline constexpr int32_t kHint10Rect = 6;  // RectHint 10, on button 0x20
inline constexpr int32_t kHint5Rect = 7;   // RectHint 5, on any of 0xbb

inline const std::string kCollisionTable = std::string(collision_test::kJudgeKinds) + R"(rect_param = { common = {
    { RectHint = 3, RectType = 5, AttackConcept = 1, Attack = 10, Score = 300, AttackAttribute = 1 },
    { RectHint = 1, RectType = 4, AttackCore = 1 },
    { RectHint = 2, RectType = 2 },
    { RectHint = 4, RectType = 5 },
    { RectHint = 7, RectType = 2 },
    { RectHint = 10, RectType = 2 },
    { RectHint = 5, RectType = 5 },
} }
)";

// Action 1 loops; action 2 loops as a flying projectile (category 1). Bodies and projectiles have
// one state, so that events can be posted to them.
inline constexpr const char* kFighterScript = R"(
actions = { { { 0 }, 1 }, { { 0 }, 1, category = 1 } }
objects = {
    [""] = {},
    body = { states = { {} }, behaviors = { function(self) return 1 end } },
    missile = { states = { {} }, behaviors = { function(self) return 2 end } },
}
)";

class HookTest : public fighter_test::FighterTest {
protected:
    void SetUp() override {
        FighterTest::SetUp();
        for (auto [event, id] : kEventIds) application::EngineEventIds[static_cast<size_t>(event)] = id;
        application::PlayerSideServices::Install(&services);
        ResetSides();
        engine().Attach(application::LuaState::Create());
        ASSERT_TRUE(engine().BuildFromText(kCollisionTable));
        bank_ = LoadBank("fighter/00", kFighterScript);
        for (int side = 0; side < 2; ++side) {
            lists_[side] = bank_->CreateObject(Port().Controller(side).CreateAvatarHook(), "body", false);
            ASSERT_TRUE(lists_[side] && lists_[side]->Front());
        }
    }
    void TearDown() override {
        for (auto& list : lists_) list = {};
        bank_ = {};
        engine().EndFrame();
        engine().Attach({});
        application::CollisionBankTable::Slot().Install(nullptr);
        application::BattleCamera::Instance().BindProjectionConstants({}, {});
        ResetSides();
        application::PlayerSideServices::Install(nullptr);
        FighterTest::TearDown();
    }

    static void ResetSides() {
        for (int side = 0; side < 2; ++side) {
            PlayerController& controller = Port().Controller(side);
            controller.SetDelegate(nullptr);
            controller.SetOperator(nullptr, false);
            controller.LoadCommandTable(PlayerController::kNoFighter, 0, false);
            controller.InitializeGauges();
            controller.StartRound();
            controller.currentAttackKind = 0;
            controller.currentAttackIds = {};
            controller.binding = {};
            Port().LiveProjectiles(side) = 0;
            application::AISide(side) = {};
        }
    }

    static PlayerPort& Port() { return PlayerPort::Instance(); }
    static CollisionEngine& engine() { return CollisionEngine::Instance(); }

    AnimObj& Body(int side) { return *lists_[side]->Front(); }
    AvatarHook& BodyHook(int side) { return static_cast<AvatarHook&>(Body(side).Hook()); }

    // A projectile of side 0's body, launched with the side's current attack of that kind.
    AnimObj& Launch(int32_t attackKind = 1, int32_t eventId = 77) {
        PlayerController& side = Port().Controller(0);
        side.currentAttackKind = attackKind;
        side.currentAttackIds = {0, 0, eventId};
        Body(0).CreateObject("missile", 0, 0, false, false);
        AnimObj* missile = Body(0).Children().back();
        return *missile;
    }
    static MissileHook& HookOf(AnimObj& missile) { return dynamic_cast<MissileHook&>(missile.Hook()); }

    // Registers rectangle `number` of the common bank, 20 units square, for the object's hook.
    static void Register(AnimObj& object, int32_t number) {
        object.Hook().OnRect(object, AnimRect{-10, -10, 20, 20, {0, number}});
    }
    // Every rectangle the side registered this frame.
    static size_t ContactCount(int side) {
        size_t count = 0;
        for (int category = 0; category < application::kCategoryCount; ++category)
            count += engine().Contacts(side, static_cast<RectCategory>(category)).size();
        return count;
    }
    static bool Posted(const AnimObj& object, EngineEvent event) { return object.PostedEvents().count(Id(event)) != 0; }

    player_side_test::FakeServices services;
    fighter_test::AnimObjBankPtr bank_;
    fighter_test::AnimObjListPtr lists_[2];
};

}  // namespace hook_test
