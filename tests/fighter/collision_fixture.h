// A collision engine of its own with a collision table read from text, owners that record what
// the engine hands them, and a way to register a rectangle of a bank by its number.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fighter/collision_engine.h"
#include "script/lua_state.h"

namespace collision_test {

using application::CollisionEngine;
using application::CollisionRectRef;
using application::CollisionResult;
using application::RectCategory;

// An owner that stands where the test puts it and keeps every result and sensor hit.
class Owner final : public application::CollisionReactor {
public:
    void ReceiveResult(const CollisionResult& result) override { results.push_back(result); }
    vorlin::Vec3 GetPosition() const override { return position; }
    bool IsMirrored() const override { return mirrored; }
    bool IsAutoGuarding() const override { return autoGuard; }
    void OnSensorHit(int32_t id) override { sensorHits.push_back(id); }

    // The result of the last delivery; an empty one when none arrived.
    CollisionResult Last() const { return results.empty() ? CollisionResult{} : results.back(); }

    vorlin::Vec3 position{0, 0, 0};
    bool mirrored = false;
    bool autoGuard = false;
    std::vector<CollisionResult> results;
    std::vector<int32_t> sensorHits;
};

// A rectangle in the owner's frame.
struct Box {
    float x, y, width, height;
};

// The judgement kinds of the tables the tests write.
inline constexpr const char* kJudgeKinds = R"(
judge_table = {
    { NAME = "押しあたり" },
    { NAME = "立ちガード", [5] = { 20, 8, 0 } },
    { NAME = "屈みガード", [5] = { 21, 8, 1 } },
    { NAME = "喰らい", [5] = { 10, 7, 0 } },
    { NAME = "攻撃" },
}
)";

class CollisionTest : public testing::Test {
protected:
    void SetUp() override {
        state_ = application::LuaState::Create();
        engine.Attach(state_);
    }

    // Reads a table of judge_table kJudgeKinds and the given rect_param.
    bool ReadRects(const std::string& rectParam) {
        return engine.BuildFromText(std::string(kJudgeKinds) + "rect_param = " + rectParam);
    }
    // Registers rectangle number `number` of the bank (0 the common bank).
    void Add(Owner& owner, int32_t number, int32_t side, Box box, uint32_t flags = 0, int32_t bank = 0,
             uint32_t attackClass = 0) {
        engine.AddRect(owner, box.x, box.y, box.width, box.height, CollisionRectRef{bank, number}, side, flags,
                       attackClass, 1.0f, 1.0f, 0);
    }
    lua_State* L() const { return state_->MainState(); }

    CollisionEngine engine;

private:
    vorlin::VrRefCountablePtr<application::LuaState> state_;
};

}  // namespace collision_test
