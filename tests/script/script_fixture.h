// A fresh LuaState per test, with the debug log's output captured.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/debug_log.h"
#include "script/lua_state.h"

namespace script_test {

class ScriptTest : public testing::Test {
protected:
    void SetUp() override {
        vorlin::VrDebuggerLog::Instance().SetMask(vorlin::kLogGeneral | vorlin::kLogScriptError |
                                                  vorlin::kLogScriptTrace);
        state_ = application::LuaState::Create();
        ASSERT_TRUE(state_);
        L = state_->MainState();
        testing::internal::CaptureStderr();
    }
    void TearDown() override { testing::internal::GetCapturedStderr(); }

    // The log written since the last call.
    std::string TakeLog() {
        std::string text = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return text;
    }

    int Run(const char* code, const char* name = "Test") { return state_->RunChunk(code, std::strlen(code), name); }

    // Runs the code protected and answers its error message, or "" on success.
    std::string ErrorOf(const char* code) {
        int top = lua_gettop(L);
        std::string error;
        if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, top);
        return error;
    }

    vorlin::VrRefCountablePtr<application::LuaState> state_;
    lua_State* L = nullptr;
};

}  // namespace script_test
