// The character-select fighter render: one scene node per side and team-member slot. It draws its
// fighter, an animation object of the bank "fighter/char_sel", in the fighter's palette into the
// render target "gfx_ui_dotS_M_src" (side S and member M counted from 1), and its draw item copies
// that picture with a coloured edge into "gfx_ui_dotS_M_dst", which the select movie shows as an
// image. The node follows the select screen through UI events (cursor, colour, random pick, the
// decided member, the order decision) and slides its fighter in and out. The edge glows red for
// side 0 and blue for side 1, green once the member is decided; on the order screen (scene 1) it
// fades after the slide-in. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "base/math_util.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/objects/anim_obj_bank.h"
#include "fighter/objects/anim_obj_list.h"
#include "scene/draw_order_table.h"
#include "scene/scene_graph.h"
#include "scene/shader_param.h"
#include "ui/gfx_dispatcher.h"

namespace application {

namespace fighter_render {
struct HookLink;
struct PictureCopy;
}  // namespace fighter_render

// What a menu fighter render's hook reads of its node: the fighter shown and whether it takes the
// alternative palettes.
struct MenuFighterLook {
    int32_t fighter = 0;
    bool alternative = false;
};

class GfxCharaSelNode final : public GFX_dispatcherHook, public SceneNode {
public:
    class GfxCharaSelNodeHook;
    // The draw item (a class may not share its name with the draw operation it overrides).
    class EdgeDraw;

    // The factory name the scene configuration declares the node by.
    static constexpr const char* kFactoryName = "GfxCharaSelNode";
    static constexpr const char* kBankName = "fighter/char_sel";
    // The scenes: the selection screen and the order screen.
    static constexpr int32_t kSelectScene = 0;
    static constexpr int32_t kOrderScene = 1;
    // Slide states.
    enum SlideState : int32_t { kIdle = 0, kSlidingIn = 1, kSlidingOut = 2, kWaiting = 3 };
    static constexpr float kHiddenY = -300.0f;
    static constexpr float kSlideStep = 12.0f;
    // Frames the order decision waits before the glow fades.
    static constexpr int32_t kOrderWaitFrames = 20;
    // A fighter id that shows nothing.
    static constexpr int32_t kNoFighter = -1;

    // The script constructor: a table with the integers "pid", "member_index" and "scene" (0 when
    // missing); no table raises "GfxCharaSelNode: parameter error".
    static SceneNode* Create(LuaStack& stack);

    GfxCharaSelNode(int32_t side, int32_t member, int32_t scene);
    ~GfxCharaSelNode() override;

    void CollectPendingFiles(FilePollableSet& pending) override;
    void BuildResource(vorlin::VrDevice& device) override;
    void UpdateSceneContents(DrawOrderTable& table) override;
    void Dispatch(const char* name, const GFX_Value* values, int count) override;

    int32_t Side() const { return side_; }
    int32_t Member() const { return member_; }
    int32_t Scene() const { return scene_; }
    const vorlin::Vec3& Position() const { return position_; }
    float ShownY() const { return shownY_; }
    int32_t CurrentSlideState() const { return slideState_; }
    int32_t FighterId() const { return look_.fighter; }
    int32_t Colour() const { return colour_; }
    bool IsAlternativeColour() const { return look_.alternative; }
    int32_t WaitCounter() const { return waitCounter_; }
    // The fighter's objects (null before BuildResource) and the draw item (null outside scenes 0
    // and 1 and before BuildResource).
    AnimObjList* Objects() const { return objects_.Get(); }
    EdgeDraw* DrawItem() const { return draw_.Get(); }

private:
    // Changes the fighter shown; the action changes only for a new id of a fighter.
    void SetFighter(int32_t fighter);
    // The side's team member at the index: fighter, colour and alternative flag (-1, 0 and false
    // past the team's end).
    void TakeMember(int64_t index);
    // Takes the colour of the side's last team member when it differs and is a palette colour.
    void TakeLastMemberColour();
    // The palette of the fighter in its colour onto the object, while it is dirty.
    void ApplyPalette();
    void Slide();
    void OrderDecision(bool selectPose);
    // The action of the fighter's select pose (or order pose).
    void ChangeAction(int32_t fighter, bool selectPose);

    AnimObjListPtr objects_;
    AnimObjBankPtr bank_;
    float shownY_;
    int32_t side_;
    int32_t member_;
    int32_t scene_;
    vorlin::Vec3 position_;
    int32_t slideState_ = kIdle;
    MenuFighterLook look_;
    int32_t colour_ = 0;
    int32_t waitCounter_ = 0;
    bool paletteDirty_ = true;
    ViewMatrixPtr shaderMatrix_;
    vorlin::VrRefCountablePtr<EdgeDraw> draw_;
    vorlin::VrRefCountablePtr<fighter_render::HookLink> link_;
};

// The draw item of a character-select render: the "_src" picture copied over the whole "_dst"
// target with the edge colour (r, g, b, a) at its intensity, which fades on the order screen.
class GfxCharaSelNode::EdgeDraw final : public SceneDraw {
public:
    using Float4 = std::array<float, 4>;
    static constexpr const char* kMethodName = "fighter_edge";
    // The fade per frame on the order screen, and the intensity a slide-in starts the fade at.
    static constexpr float kFadeStep = 0.025f;
    static constexpr float kFadeStart = 1.25f;

    // The side's glow: red for side 0, blue for any other; stronger on the order screen.
    EdgeDraw(vorlin::VrDevice& device, int32_t side, int32_t member, int32_t scene);
    ~EdgeDraw() override;
    void Draw(vorlin::VrDevice& device) override;
    std::span<const NamedRenderTargetPtr> SampledTargets() const override;

    // The green glow of a decided member, at full strength.
    void SetDecidedLook();
    // Intensity 1.25 with the fade on.
    void StartFade();

    const Float4& EdgeColour() const { return edge_; }
    float Intensity() const { return intensity_; }
    bool IsFading() const { return fading_; }
    // (1, 1, dx, dy): the quad's scale and its half-pixel correction.
    const Float4& VertexConstant() const;

private:
    std::unique_ptr<fighter_render::PictureCopy> copy_;
    int32_t scene_;
    Float4 edge_{};
    float intensity_ = 1.0f;
    bool fading_ = false;
};

// Registers the node's factory with the scene manager.
void RegisterGfxCharaSelNode();

}  // namespace application
