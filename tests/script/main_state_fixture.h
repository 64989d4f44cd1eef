// A fresh LuaState per test that also serves as the process-wide main state.
#pragma once

#include "script/script_host.h"
#include "script_fixture.h"

namespace script_test {

class MainStateTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        application::MainLuaState = state_;
    }
    void TearDown() override {
        application::MainLuaState.Reset();
        ScriptTest::TearDown();
    }
};

}  // namespace script_test
