// Computer opponents under test: the player side's fixture with two living fighter bodies, a
// fresh Lua state holding the test command table ("ai_commands.lua") and an opponents' factory
// of the test's own, prepared in that state. The debug log is captured.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/debug_log.h"
#include "fighter/ai/ai_factory.h"
#include "fighter/commands/command_table_factory.h"
#include "../player_side_fixture.h"
#include "../training_dummy_fixture.h"
#include "test_folder.h"

namespace ai_test {

using application::AIFactory;
using application::BattleInputWord;
using application::ScriptAI;
using ScriptAIPtr = vorlin::VrRefCountablePtr<ScriptAI>;

// A fighter body that lives and answers what the opponents ask.
class FighterBody final : public application::AnimDelegateBase {
public:
    bool IsAlive() const override { return alive; }
    bool IsMirrored() const override { return left; }
    void SetMirrored(bool facing) override { left = facing; }
    vorlin::Vec3 Position() const override { return position; }
    void SetPosition(const vorlin::Vec3& to) override { position = to; }
    vorlin::Vec3 Velocity() const override { return velocity; }
    int ActionCategory() const override { return category; }
    bool IsTransitionPending() const override { return changing; }
    int32_t TransitionState() const override { return changingTo; }
    bool IsStealth() const override { return noGuardAction; }

    bool alive = true;
    bool left = false;
    vorlin::Vec3 position{0, 0, 0};
    vorlin::Vec3 velocity{0, 0, 0};
    int category = 0;
    bool changing = false;
    int32_t changingTo = 0;      // the category of the pending change
    bool noGuardAction = false;  // no guard action answers this fighter's attacks
};

inline std::string ReadFixture(const char* name) {
    return gravnor_test::ReadWholeFile(std::string(FIGHTER_FIXTURES) + "/" + name);
}

// A script that does nothing but yield.
inline constexpr const char* kIdleScript =
    "function SetAvatar() end\n"
    "function AIThread() while true do coroutine.yield() end end\n";

class AITest : public player_side_test::PlayerSideTest {
protected:
    void SetUp() override {
        PlayerSideTest::SetUp();
        vorlin::VrDebuggerLog::Instance().SetMask(vorlin::kLogScriptError);
        testing::internal::CaptureStderr();
        state_ = application::LuaState::Create();
        ASSERT_TRUE(state_);
        L = state_->MainState();
        application::CommandTableFactory& commands = application::CommandTableFactory::Instance();
        commands.Attach(state_);
        commands.BuildFromText(ReadFixture("ai_commands.lua"));
        bodies[0].position = {-100, 0, 0};
        bodies[1].position = {100, 0, 0};
        bodies[1].left = true;
        for (int side = 0; side < 2; ++side) {
            Side(side).SetDelegate(&bodies[side]);
            Side(side).LoadCommandTable(0, side, false);
            application::AISide(side) = {};
        }
        factory.Prepare(state_);
    }
    void TearDown() override {
        application::SetCurrentScriptAI(nullptr);
        for (int side = 0; side < 2; ++side) {
            Side(side).SetDelegate(nullptr);
            Side(side).LoadCommandTable(application::PlayerController::kNoFighter, side, false);
            application::AISide(side) = {};
        }
        application::CommandTableFactory::Instance().Attach({});
        PlayerSideTest::TearDown();
        testing::internal::GetCapturedStderr();
    }

    // The log written since the last call.
    std::string TakeLog() {
        std::string text = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return text;
    }

    // Builds the script into the factory's environment and makes an opponent for the side.
    ScriptAIPtr Opponent(const char* script, int side = 1) {
        factory.Build("", script);
        return factory.Create(side);
    }

    // The game's factory, installed as the player side's computer opponents and prepared once per
    // test program in a state of its own that lives as long as the program.
    static AIFactory& GameOpponents() { return fighter_test::TrainingDummyOptions::Factory(); }

    // An idle opponent of the side whose frame counters have grown past every gap rule.
    ScriptAIPtr SettledOpponent(int side) {
        ScriptAIPtr ai = Opponent(kIdleScript, side);
        for (int i = 0; i < kSettlePasses; ++i) factory.RunPass();
        return ai;
    }
    static constexpr int kSettlePasses = 20;

    // The next n words the opponent gives.
    static std::vector<BattleInputWord> Take(ScriptAI& ai, int n) {
        std::vector<BattleInputWord> words;
        for (int i = 0; i < n; ++i) {
            ai.GetInput();
            words.push_back(ai.CurrentInput());
        }
        return words;
    }

    // Runs the code in the opponents' environment and leaves its one result on the stack.
    void Eval(const char* expression) {
        const std::string code = std::string("return ") + expression;
        ASSERT_EQ(0, luaL_loadbuffer(L, code.data(), code.size(), "=test"));
        lua_rawgeti(L, LUA_REGISTRYINDEX, factory.EnvironmentRef());
        lua_setfenv(L, -2);
        if (lua_pcall(L, 0, 1, 0) != 0) {
            ADD_FAILURE() << expression << ": " << lua_tostring(L, -1);
        }
    }
    float Number(const char* expression) {
        Eval(expression);
        const float value = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return value;
    }
    std::string Text(const char* expression) {
        Eval(expression);
        const char* text = lua_tostring(L, -1);
        std::string value = text ? text : "nil";
        lua_pop(L, 1);
        return value;
    }
    // The error message of running the code in the environment, "" when it runs.
    std::string ErrorOf(const char* code) {
        const int top = lua_gettop(L);
        std::string error;
        if (luaL_loadstring(L, code) != 0) return lua_tostring(L, -1);
        lua_rawgeti(L, LUA_REGISTRYINDEX, factory.EnvironmentRef());
        lua_setfenv(L, -2);
        if (lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, top);
        return error;
    }

    vorlin::VrRefCountablePtr<application::LuaState> state_;
    lua_State* L = nullptr;
    AIFactory factory;
    FighterBody bodies[2];
};

}  // namespace ai_test
