// The shared hit effects: their hook, spawning, and the frame's step.
#include "fighter/common_effect_generator.h"

#include <cstdio>

#include "battle/view/battle_camera.h"
#include "core/game_pause.h"
#include "debug/cheat_flags.h"
#include "ui/gfx_text_drawer.h"

namespace application {
namespace {

// The developer switch that shows object counts: byte 2, bit 2.
constexpr int kCountSwitchByte = 2;
constexpr int kCountSwitchBit = 2;
constexpr float kCountTextX = 1272;
constexpr float kCountTextY = 150;
constexpr float kCountTextSize = 14;
// Layer types the draw set chooses for; higher ones take its fixed method.
constexpr int32_t kLastChosenType = 4;

// Counts the live effects.
class EffectCounter final : public AnimObjList::Traverser {
public:
    void Visit(AnimObj&) override { ++count; }
    size_t count = 0;
};

}  // namespace

// The one hook of every shared effect and of whatever an effect spawns.
class CommonEffectGenerator::CommonEffectHook final : public AnimObjHook {
public:
    void OnRegister(AnimObj&) override {}
    // Types 0 to 4 by the draw set's choice, higher ones its fixed method; one pass.
    DrawMethodPtr SelectDrawMethod(AnimObj& object, int32_t type, uint32_t imageKind, uint32_t,
                                   int32_t& passCounter) override {
        if (passCounter != 0) return {};
        DrawMethod* method = type >= 0 && type <= kLastChosenType
                                 ? drawSet_.Select(object.Property(kPropColour3), type, imageKind)
                                 : drawSet_.Method(FighterDrawSet::kEmpty);
        return DrawMethodPtr(method);
    }
    AnimObjHookPtr GetChildHook(AnimObj&, int32_t) override { return AnimObjHookPtr(this); }

private:
    FighterDrawSet drawSet_;
};

CommonEffectGenerator::CommonEffectGenerator(AnimObjBankPtr bank)
    : bank_(std::move(bank)), hook_(vorlin::VrMakeRef<CommonEffectHook>()), effects_(vorlin::VrMakeRef<AnimObjList>()) {}

// The live effects go first, then the hook and the bank.
CommonEffectGenerator::~CommonEffectGenerator() {
    effects_.Reset();
    hook_.Reset();
    bank_.Reset();
}

void CommonEffectGenerator::Spawn(const int32_t& effectId, float x, float y, bool mirrored, int32_t flag) {
    if (!bank_) return;
    AnimObjListPtr made = bank_->CreateObject(AnimObjHookPtr(hook_.Get()), "", true);
    AnimObj* effect = made->Front();
    if (!effect) return;
    effect->SetFlagsA(kAnimHoldImmune | kAnimChild, true);
    effect->SetView(BattleCamera::Instance().ProjectionView());
    effect->SetPosition({x, y, 0});
    effect->SetMirror(mirrored);
    effect->ChangeAction(effectId, false);
    effect->SetFlagsB(kAnimHoldImmuneToo, (flag & 1) != 0);
    effects_->Splice(*made);
}

void CommonEffectGenerator::UpdateSceneContents(DrawOrderTable& table) {
    effects_->Update();
    effects_->UpdateFacing();
    effects_->Draw(table);
    EffectCounter counter;
    effects_->Traverse(counter);
    if (counter.count > kLiveEffectLimit) {
        delete effects_->Front();
        --counter.count;
    }
    if (CheatFlags::Instance().Test(kCountSwitchByte, kCountSwitchBit) && !GamePause::Instance().IsFrozen()) {
        char text[64];
        std::snprintf(text, sizeof text, "ヒットエフェクト数:%4zu\n", counter.count);
        GFX_TextDrawer::Entity::Instance().DrawText(text, kCountTextX, kCountTextY, kCountTextSize,
                                                    GFX_TextDrawer::kAlignRight, false);
    }
}

}  // namespace application
