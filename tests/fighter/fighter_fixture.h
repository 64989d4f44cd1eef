// Tests of animation objects on the fake platform device held by the process-wide renderer, with
// game files served from memory. The test thread is the render thread: it runs the IO jobs of
// the file loads itself and steps frames, which step the slow-motion counter and the banks'
// load checkers.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assets/pcs_format.h"
#include "core/game_pause.h"
#include "fake_platform_device.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/objects/anim_obj_bank.h"
#include "fighter/objects/slow_motion.h"
#include "loading_renderer.h"
#include "memory_opener.h"
#include "pcs/pcs_writer.h"
#include "scene/draw_method.h"
#include "script/named_event.h"

namespace fighter_test {

using application::AnimObj;
using application::AnimObjBank;
using application::AnimObjBankPtr;
using application::AnimObjHook;
using application::AnimObjHookPtr;
using application::AnimObjList;
using application::AnimObjListPtr;
using application::AnimRect;
using application::DrawMethodPtr;
using vorlin::VrRefCountablePtr;

// The id the tests give the action-end event.
constexpr int32_t kActionEndId = 5;

// The text of a fixture file of this folder.
inline std::string Fixture(const std::string& name) {
    std::ifstream file(std::string(FIGHTER_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// One L8 texture of one page and one NORMAL image of one 8 x 8 primitive.
inline std::string OneImageContainer() {
    namespace fmt = application::pcs_format;
    application::pcs_tools::ContainerSpec spec;
    spec.textures.push_back({fmt::kFourCcL8, true, 4, 1, {std::string(256, 'a')}});
    spec.images.push_back({"NORMAL", {{0, 0, 8, 8, 0, 0}}});
    return application::pcs_tools::WriteContainer(spec);
}

// A hook that records what the object tells it and gives children hooks of its own kind.
class RecordingHook : public AnimObjHook {
public:
    explicit RecordingHook(std::vector<std::string>* calls = nullptr, std::string label = "obj")
        : calls_(calls), label_(std::move(label)) {}

    void OnRegister(AnimObj&) override { Note("register"); }
    void OnUnregister(AnimObj&) override { Note("unregister"); }
    void OnTickBegin(AnimObj&) override { Note("tick"); }
    void OnTransition(AnimObj&, int32_t eventId) override { Note("transition " + std::to_string(eventId)); }
    void OnAfterStep(AnimObj& object) override {
        if (restartAfterStep) object.ChangeAction(object.CurrentAction(), false);
    }
    void OnRect(AnimObj&, const AnimRect& rect) override { rects.push_back(rect); }
    bool ShouldMirrorMove(AnimObj&) override { return mirrorMoves; }
    bool AllowConditionalOverride(AnimObj&, int32_t) override { return allowConditional; }
    DrawMethodPtr SelectDrawMethod(AnimObj&, int32_t selector, uint32_t, uint32_t, int32_t& pass) override {
        // Selector n gives n passes; selector 0 one.
        if (pass + 1 < selector) ++pass;
        return application::DrawMethod::MakeRTSelectOnly(0);
    }
    AnimObjHookPtr GetChildHook(AnimObj&, int32_t kind) override {
        childKinds.push_back(kind);
        if (!giveChildren) return {};
        return vorlin::VrMakeRef<RecordingHook>(calls_, label_ + "'");
    }

    std::vector<AnimRect> rects;
    std::vector<int32_t> childKinds;
    bool giveChildren = true;
    // Starts the current action afresh after every step, which marks the children for ending.
    bool restartAfterStep = false;
    bool mirrorMoves = false;
    bool allowConditional = true;

private:
    void Note(const std::string& what) {
        if (calls_) calls_->push_back(what + " " + label_);
    }

    std::vector<std::string>* calls_;
    std::string label_;
};

// Runs the queued loads and renderer frames until the bank has compiled or failed, for at most
// the frames given.
inline void SettleBank(const AnimObjBank& bank, int frameLimit) {
    for (int frame = 0; frame < frameLimit && bank.GetStatus() == application::kLoadQueued; ++frame)
        gravnor_test::RunFrames(1);
}

// The world animation objects live in: the fake device under the renderer, game files served
// from memory and the engine's event ids. Start before the first object, Stop after the last.
class ObjectWorld {
protected:
    void Start() {
        auto [front, device] = gravnor_test::MakeFakeDevice();
        ASSERT_NE(device, nullptr);
        device_ = device;
        opener_ = gravnor_test::StartLoadingRenderer(std::move(front));
        savedIds_ = application::EngineEventIds;
        application::EngineEventIds[static_cast<size_t>(application::EngineEvent::kActionEnd)] = kActionEndId;
        ResetSlowMotion();
    }
    void Stop() {
        gravnor_test::FinishPostedWork();
        application::EngineEventIds = savedIds_;
        gravnor_test::StopLoadingRenderer();
    }

    static void ResetSlowMotion() {
        application::SlowMotion& slow = application::SlowMotion::Instance();
        slow.Start(0, 0);
        slow.Step();
    }
    // Runs the loads and frames until the bank has compiled or failed (a few frames at most).
    static void Settle(const AnimObjBank& bank) { SettleBank(bank, kSettleFrames); }
    static constexpr int kSettleFrames = 4;
    // A compiled bank of the name from the script and a one-image container.
    AnimObjBankPtr LoadBank(const std::string& name, const std::string& script) {
        opener_->Put(name + ".lua", script);
        opener_->Put(name + ".pcs", OneImageContainer());
        AnimObjBankPtr bank = AnimObjBank::GetDeferred(name);
        Settle(*bank);
        EXPECT_EQ(bank->GetStatus(), application::kLoadReady) << name;
        return bank;
    }

    gravnor_test::FakePlatformDevice* device_ = nullptr;
    uikit::Ref<gravnor_test::MemoryOpener> opener_;
    std::array<int32_t, application::kEngineEventCount> savedIds_{};
};

class FighterTest : public ::testing::Test, protected ObjectWorld {
protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }
};

}  // namespace fighter_test
