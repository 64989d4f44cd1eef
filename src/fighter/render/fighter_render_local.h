// What the menu fighter renders (the character-select and colour-edit nodes) share: the names of
// their render targets, the link between a node and its fighter's hook, the hook that answers the
// draw methods of the fighter's image layers and the dark-smoke pass, and the copy of a render's
// picture onto its shown target.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include <lua.h>

#include "base/ref_countable.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/objects/anim_obj_bank.h"
#include "fighter/objects/anim_obj_hook.h"
#include "fighter/objects/anim_obj_list.h"
#include "scene/draw_method.h"
#include "scene/named_render_target.h"
#include "ui/gfx_dispatcher.h"

namespace application {
struct MenuFighterLook;
}  // namespace application

namespace application::fighter_render {

using Float4 = std::array<float, 4>;

// The renders' targets: "gfx_ui_dot" + row + "_" + slot + suffix (row and slot counted from 1);
// a select render's dark-smoke target has no slot: "gfx_ui_dot" + row + "_darksmoke", a
// colour-edit render's has its slot's.
inline constexpr const char* kSourceSuffix = "_src";
inline constexpr const char* kShownSuffix = "_dst";
inline constexpr const char* kDarkSmokeSuffix = "_darksmoke";
std::string SlotTarget(int32_t row, int32_t slot, const char* suffix);
std::string DarkSmokeTarget(int32_t row);

// The method of the name drawing into the named target; an undeclared target is the screen's.
DrawMethodPtr MethodFor(const char* method, const std::string& target);

// An integer key of a node's parameter table: 0 when missing, Lua's bad-argument error when it is
// no number, else its whole part.
int32_t IntegerKey(lua_State* L, int table, const char* key);

// The side an event names in argument 0 (0 when missing or no number); kNoSide outside 0 and 1.
inline constexpr int32_t kNoSide = -1;
int32_t EventSide(const GFX_Value* values, int count);

// Fighter ids the renders show; any other id shows nothing.
inline constexpr int32_t kFighterCount = 38;
inline bool IsShownFighter(int32_t fighter) { return fighter >= 0 && fighter < kFighterCount; }

// A node's projection of its fighter: translation (-0.5, 0.5, 1) times the right-handed
// orthographic projection of x -190..190, y -10..390, z -1..1.
ViewMatrixPtr MakeRenderProjection();

// One object of the fighter made from the bank with the hook and shown through the projection;
// an empty list while the bank has none to make.
AnimObjListPtr MakeFighterObject(const AnimObjBankPtr& bank, AnimObjHookPtr hook, const ViewMatrixPtr& view);

// Shared by a node and its fighter's hook; the node clears the look when it goes.
struct HookLink : vorlin::VrRefCountable<HookLink, vorlin::VrPlainInt> {
    const MenuFighterLook* look = nullptr;
};
using HookLinkPtr = vorlin::VrRefCountablePtr<HookLink>;

// The fighter hook of a menu render: counts the object's ticks, answers the draw methods of its
// image layers for its render targets and sets the dark-smoke pass's inputs.
class RenderHook : public AnimObjHook {
public:
    // The layer kinds the hook tells apart.
    static constexpr int32_t kBodyKind = 0, kBodyKindToo = 2, kCoverKind = 6, kAlternativeKind = 8;
    // The image kind of the palette layer.
    static constexpr uint32_t kPaletteLayer = 1;
    // Fighters whose palette layer is not drawn with the alternative palettes.
    static constexpr int32_t kNoAlternativeLayerFighters[] = {0, 3};
    // The pass of the dark smoke.
    static constexpr int32_t kDarkSmokePass = 1;
    // Fighters with a dark-smoke pass.
    static constexpr int32_t kDarkSmokeExtraFighter = 25;
    static constexpr int32_t kDarkSmokeFighter = 26;

    // The methods of the picture target and of the dark-smoke target (by name).
    RenderHook(const std::string& sourceTarget, const std::string& darkSmokeTarget, HookLinkPtr link);

    void OnRegister(AnimObj&) override {}
    void OnBeforeEvents(AnimObj&) override { ++ticks_; }
    DrawMethodPtr SelectDrawMethod(AnimObj& object, int32_t kind, uint32_t layer, uint32_t format,
                                   int32_t& passCounter) override;
    AnimObjHookPtr GetChildHook(AnimObj&, int32_t) override { return {}; }
    // Pass 1 (the dark smoke): effect texture 4 on stage 4 and the scroll of the tick counter.
    void PrepareDraw(AnimObj&, vorlin::VrDevice& device, DrawMethod*, int32_t pass) override;

    int32_t Ticks() const { return ticks_; }

private:
    DrawMethodPtr BasicChoice(const AnimObj& object, int32_t fighter, int32_t kind, uint32_t layer,
                              int32_t passCounter) const;

    DrawMethodPtr unset_;
    DrawMethodPtr withClut_;
    DrawMethodPtr blendAdd_;
    DrawMethodPtr darkSmokeClut_;
    DrawMethodPtr darkSmokeExtra_;
    DrawMethodPtr lightDark_;
    int32_t ticks_ = 0;
    HookLinkPtr link_;
};

// The copy of a render's picture onto its shown target: the source target's texture over a quad
// of the whole target, placed by vertex constant 0.
struct PictureCopy {
    NamedRenderTargetPtr sourceTarget;
    vorlin::platform::TexturePtr source;
    vorlin::platform::VertexBufferPtr quad;
    // (1, 1, dx, dy): dx, dy the half-pixel correction where the device asks for it, else 0.
    Float4 vertexConstant{1, 1, 0, 0};
};

// A half-pixel correction (dx, dy) in the copy's clip space.
using HalfPixel = std::array<float, 2>;

// The copy from the named source target (made when it is declared and not alive), corrected by
// the given half pixel, or by the source's size when none is given.
PictureCopy MakePictureCopy(vorlin::VrDevice& device, const std::string& sourceTarget,
                            const HalfPixel* correction = nullptr);
// Binds the picture and the quad, sets vertex constant 0 and pixel constant 1 (the edge colour)
// and draws the quad.
void DrawPictureCopy(vorlin::VrDevice& device, const PictureCopy& copy, const Float4& edge);
// The targets a copy samples, for the draw-order table.
inline std::span<const NamedRenderTargetPtr> SampledBy(const PictureCopy& copy) {
    return copy.sourceTarget ? std::span<const NamedRenderTargetPtr>(&copy.sourceTarget, 1)
                             : std::span<const NamedRenderTargetPtr>();
}

}  // namespace application::fighter_render
