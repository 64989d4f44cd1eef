// The colour-edit fighter render: one scene node for one render slot ("scene" S draws into the
// render targets "gfx_ui_dot1_(S+1)_src" and "gfx_ui_dot1_(S+1)_darksmoke" and copies into
// "gfx_ui_dot1_(S+1)_dst", which the colour-edit movie shows as an image). It shows one fighter of
// the bank "fighter/customize" at a fixed place in one of three poses, follows whichever side the
// select events name, and, in the colour-edit slot (any scene but 0) while the movie is in its
// colour step, builds the fighter's palette every frame from the player's colour choices with the
// selected part flashing. With "anim_fix" the colour-edit events (choices, selected part, pose, alternative
// palette) apply. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "fighter/render/gfx_chara_sel_node.h"

namespace application {

class GfxCustomizeNode final : public GFX_dispatcherHook, public SceneNode {
public:
    class GfxCustomizeNodeHook;
    // The draw item (a class may not share its name with the draw operation it overrides).
    class CopyDraw;

    // The factory name the scene configuration declares the node by.
    static constexpr const char* kFactoryName = "GfxCustomizeNode";
    static constexpr const char* kBankName = "fighter/customize";
    // The fighter's place in its picture.
    static constexpr vorlin::Vec3 kPosition{-32.0f, 16.0f, 0.0f};
    static constexpr float kHiddenY = -300.0f;
    // The poses (animation variants) of a fighter: actions 3 x fighter + 1 to 3.
    static constexpr int32_t kVariantCount = 3;
    // The choices the palette takes, one per part.
    static constexpr size_t kMaxChoices = 24;
    // The flash of the selected part: the first run, each later run, the frames at the start of
    // a later run that darken it, and the brightness steps.
    static constexpr int32_t kFirstFlashFrames = 45;
    static constexpr int32_t kFlashFrames = 30;
    static constexpr int32_t kDarkFlashFrom = 26;
    static constexpr int32_t kDarkFlashDelta = -20;
    static constexpr int32_t kFlashStep = 6;
    static constexpr int32_t kOtherPartsDelta = -65;
    // The copy's half-pixel correction where the device asks for one: a fixed one, whatever the
    // size of the slot's targets.
    static constexpr std::array<float, 2> kHalfPixel{-1.0f / 320, 1.0f / 400};
    // The event the node broadcasts when the pose changes, with (variant, 3).
    static constexpr const char* kPatternEvent = "eventCustomizeMenuChangeImagePattern";

    // The script constructor: a table with the integers "scene" (0 when missing) and "anim_fix"
    // (on when not 0); no table raises "GfxCustomizeNode: parameter error".
    static SceneNode* Create(LuaStack& stack);

    GfxCustomizeNode(int32_t scene, bool animFix);
    ~GfxCustomizeNode() override;

    void CollectPendingFiles(FilePollableSet& pending) override;
    void BuildResource(vorlin::VrDevice& device) override;
    void UpdateSceneContents(DrawOrderTable& table) override;
    void Dispatch(const char* name, const GFX_Value* values, int count) override;

    // The deltas of the selected part and of the other parts for a flash timer value.
    struct FlashDeltas {
        int32_t highlight = 0;
        int32_t other = 0;
    };
    static FlashDeltas Flash(int32_t timer, bool firstFlash);

    int32_t Scene() const { return scene_; }
    int32_t FighterId() const { return look_.fighter; }
    int32_t Colour() const { return colour_; }
    bool IsAlternativeColour() const { return look_.alternative; }
    int32_t Variant() const { return variant_; }
    bool IsAnimFix() const { return animFix_; }
    bool IsColourScene() const { return colourScene_; }
    const std::vector<int32_t>& Choices() const { return choices_; }
    int32_t FlashTimer() const { return flashTimer_; }
    int32_t SelectedPart() const { return selectedPart_; }
    bool IsFirstFlash() const { return firstFlash_; }
    // The deltas the last frame's palette was built with.
    const FlashDeltas& LastFlash() const { return lastFlash_; }
    AnimObjList* Objects() const { return objects_.Get(); }
    CopyDraw* DrawItem() const { return draw_.Get(); }

private:
    void SetFighter(int32_t fighter);
    // Takes the colour when it differs and is a standard palette colour.
    void TakeColour(int32_t colour);
    // The colour of the side's last team member (none without members).
    void TakeLastMemberColour(int side);
    // The edit events; false for any other event.
    bool DispatchEdit(std::string_view event, const GFX_Value* values, int count);
    void ChangePose(int32_t variant);
    void ApplyPalette();

    AnimObjListPtr objects_;
    AnimObjBankPtr bank_;
    int32_t scene_;
    MenuFighterLook look_;
    int32_t colour_ = 0;
    int32_t variant_ = 1;
    bool animFix_;
    bool customiseScene_;
    std::vector<int32_t> choices_;
    int32_t flashTimer_ = 0;
    int32_t selectedPart_ = 0;
    bool firstFlash_ = false;
    bool paletteDirty_ = true;
    bool colourScene_ = false;
    bool choicesOverflowLogged_ = false;
    FlashDeltas lastFlash_;
    ViewMatrixPtr shaderMatrix_;
    vorlin::VrRefCountablePtr<CopyDraw> draw_;
    vorlin::VrRefCountablePtr<fighter_render::HookLink> link_;
};

// The draw item of a colour-edit render: the "_src" picture copied over the whole "_dst" target,
// without an edge.
class GfxCustomizeNode::CopyDraw final : public SceneDraw {
public:
    using Float4 = std::array<float, 4>;
    static constexpr const char* kMethodName = "fighter_edge";

    CopyDraw(vorlin::VrDevice& device, int32_t scene);
    ~CopyDraw() override;
    void Draw(vorlin::VrDevice& device) override;
    std::span<const NamedRenderTargetPtr> SampledTargets() const override;

    // (1, 1, dx, dy): the quad's scale and its half-pixel correction.
    const Float4& VertexConstant() const;
    int32_t Scene() const { return scene_; }

private:
    std::unique_ptr<fighter_render::PictureCopy> copy_;
    int32_t scene_;
};

// Registers the node's factory with the scene manager.
void RegisterGfxCustomizeNode();

}  // namespace application
