// The victory scene's cast on the animation objects: the bank's object of the empty name made for
// each fighter with a hook that answers the draw methods of the line's render target, the
// object's action, position, facing, view and palette set from the fighter's description, and
// one frame of the object run as the node asks. A fighter whose actions the bank lacks is not
// made, so it never holds the scene up.
#include "game/congratulations_cast.h"

#include <string_view>

#include "assets/pcs_format.h"
#include "battle/victory/congratulations_node.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/objects/anim_obj_bank.h"
#include "fighter/objects/anim_obj_hook.h"
#include "fighter/objects/anim_obj_list.h"
#include "fighter/objects/player_clut.h"
#include "scene/draw_method.h"
#include "scene/named_render_target.h"
#include "scene/shader_param.h"

namespace application {
namespace {

constexpr const char* kBankName = "fighter/congratulations";
// Layer kinds the hook tells apart, and the fighters it treats specially.
constexpr int32_t kLayerBody = 0, kLayerBodyToo = 2, kLayerCover = 6, kLayerAlternative = 8;
constexpr int32_t kCoverDarkFighter = 26;
constexpr int32_t kNoPaletteSwapFighters[] = {0, 3};

// The palette of the fighter in the colour: the standard or alternative set for colours 0 to 9;
// the colour-edit slots (10 and up) show the standard colour 0.
vorlin::platform::TexturePtr Palette(const VictoryActorSpec& spec) {
    const PlayerClut& clut = PlayerClut::Instance();
    const int32_t colour = spec.colour < PlayerClut::kColourCount ? spec.colour : 0;
    return spec.alternativeColour ? clut.CreateAltPaletteTexture(colour, spec.fighterId)
                                  : clut.CreatePaletteTexture(colour, spec.fighterId);
}

// Answers the line's draw methods for each image layer of a victory fighter.
class CongratulationsNodeHook final : public AnimObjHook {
public:
    CongratulationsNodeHook(const std::string& renderTarget, bool alternative, int32_t fighterId)
        : alternativeColour_(alternative), fighterId_(fighterId) {
        const int32_t target = NamedRTFactory::Instance().FindIndex(renderTarget);
        DrawMethodFactory& methods = DrawMethodFactory::Instance();
        withClut_ = methods.GetDrawMethodForTarget("fighter_with_clut", target);
        blendAdd_ = methods.GetDrawMethodForTarget("fighter_charasele_blend_add", target);
        cover_ = methods.GetDrawMethodForTarget("fighter_extra_a_cover", target);
        dark_ = methods.GetDrawMethodForTarget("fx_light0_dark", target);
    }

    void OnRegister(AnimObj&) override {}
    // The layer kind is the image's selector; palette images are the palette kinds of the
    // container.
    DrawMethodPtr SelectDrawMethod(AnimObj& object, int32_t selector, uint32_t imageKind, uint32_t,
                                   int32_t&) override {
        const bool palette = imageKind == pcs_format::kImageDoublePalette || imageKind == pcs_format::kImageMapPalette;
        int32_t kind = selector;
        const bool noSwap = fighterId_ == kNoPaletteSwapFighters[0] || fighterId_ == kNoPaletteSwapFighters[1];
        if (kind != kLayerCover && kind != kLayerAlternative && noSwap && alternativeColour_ && palette) return {};
        if (kind == kLayerAlternative && alternativeColour_) kind = kLayerBody;
        if (fighterId_ == kCoverDarkFighter && object.Bank().Name() != AnimObjBank::kSharedEffectBankName &&
            kind == kLayerCover)
            return dark_;
        if (kind == kLayerBody || kind == kLayerBodyToo) return palette ? withClut_ : blendAdd_;
        if (kind == kLayerCover) return cover_;
        return {};
    }
    AnimObjHookPtr GetChildHook(AnimObj&, int32_t) override { return AnimObjHookPtr(this); }

private:
    DrawMethodPtr withClut_, blendAdd_, cover_, dark_;
    bool alternativeColour_;
    int32_t fighterId_;
};

class AnimObjActor final : public VictoryActor {
public:
    explicit AnimObjActor(AnimObjListPtr objects) : objects_(std::move(objects)) {}
    void SetAction(int32_t action) override {
        if (AnimObj* object = objects_->Front()) object->ChangeAction(action, false);
    }
    bool IsActionEnd() const override {
        const AnimObj* object = objects_->Front();
        return !object || object->IsActionEnd();
    }
    vorlin::Vec3 Position() const override {
        const AnimObj* object = objects_->Front();
        return object ? object->Position() : vorlin::Vec3{0, 0, 0};
    }
    void SetPosition(const vorlin::Vec3& position) override {
        if (AnimObj* object = objects_->Front()) object->SetPosition(position);
    }
    int Facing() const override {
        const AnimObj* object = objects_->Front();
        return object && object->IsFacingLeft() ? -1 : 1;
    }
    void Step(DrawOrderTable& table) override {
        objects_->Update();
        if (AnimObj* object = objects_->Front()) object->UpdateFacing();
        objects_->Draw(table);
    }

private:
    AnimObjListPtr objects_;
};

class AnimObjCast final : public VictoryCast {
public:
    void CollectPendingFiles(FilePollableSet& pending) override {
        bank_ = AnimObjBank::Get(kBankName);
        if (bank_) bank_->CollectPendingLoad(pending);
    }
    std::unique_ptr<VictoryActor> Create(const VictoryActorSpec& spec) override {
        if (!bank_ || bank_->GetStatus() != kLoadReady || spec.fighterId < 0) return nullptr;
        AnimObjHookPtr hook(new CongratulationsNodeHook(spec.renderTarget, spec.alternativeColour, spec.fighterId),
                            vorlin::kAdoptRef);
        AnimObjListPtr objects = bank_->CreateObject(hook, "", false);
        AnimObj* object = objects ? objects->Front() : nullptr;
        const int32_t lastAction = (spec.fighterId + 1) * CongratulationsNode::kActionsPerFighter;
        if (!object || object->Proxy().ActionCount() < lastAction) return nullptr;
        ShaderMatrixValue matrix;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) matrix[row * 4 + column] = spec.shaderMatrix.m[row][column];
        object->SetView(ViewMatrixPtr(new SceneShaderMatrix(matrix), vorlin::kAdoptRef));
        object->ChangeAction(spec.action, false);
        object->SetPosition(spec.position);
        object->SetMirror(spec.facing < 0);
        object->SetClutTexture(Palette(spec));
        return std::make_unique<AnimObjActor>(std::move(objects));
    }

private:
    AnimObjBankPtr bank_;
};

}  // namespace

void InstallCongratulationsCast() {
    static AnimObjCast cast;
    VictoryCast::Install(&cast);
}

}  // namespace application
