// The character-select fighter render: its construction from the scene configuration, the fighter
// object with its palette, the slide and the glow, the UI events it follows, and what the menu
// fighter renders share: the hook of their fighters and the copy of a picture onto its shown target.
#include "fighter/render/gfx_chara_sel_node.h"

#include <lauxlib.h>

#include <algorithm>
#include <string_view>

#include "battle/match/battle_profile.h"
#include "core/input_root.h"
#include "engine/platform/vertex_buffer_lock.h"
#include "fighter/battler_node.h"
#include "fighter/objects/fighter_draw.h"
#include "fighter/objects/player_clut.h"
#include "fighter/render/fighter_render_local.h"
#include "scene/scene_manager.h"
#include "script/script_number.h"

namespace application {

// ---- What the menu renders share ---------------------------------------------------------------

namespace fighter_render {
namespace {

// The projection's box.
constexpr float kViewLeft = -190.0f, kViewRight = 190.0f, kViewBottom = -10.0f, kViewTop = 390.0f;
// Clamp addressing with point filtering: the copy reads texels one to one.
constexpr uint32_t kClampPoint = 0x22200;
// The pixel constant register of the edge colour.
constexpr uint32_t kEdgeRegister = 1;
// The quad over the whole target, as a triangle strip of (x, y) pairs.
constexpr float kQuad[8] = {-1, 1, 1, 1, -1, -1, 1, -1};
// Bytes per vertex: two 4-byte floats. The 32 bytes of kQuad therefore hold the 4 vertices that
// DrawPictureCopy asks for.
constexpr uint32_t kQuadStride = 8;

}  // namespace

DrawMethodPtr MethodFor(const char* method, const std::string& target) {
    const int32_t index = NamedRTFactory::Instance().FindIndex(target);
    // The clamp turns the negative index of an undeclared name into 0, the screen's.
    return DrawMethodFactory::Instance().GetDrawMethodForTarget(method, std::max(index, 0));
}

std::string SlotTarget(int32_t row, int32_t slot, const char* suffix) {
    // Row 1, slot 3 and "_src" give "gfx_ui_dot1_3_src". Sides and members count from 0, so
    // callers add 1 to each.
    return "gfx_ui_dot" + std::to_string(row) + "_" + std::to_string(slot) + suffix;
}

std::string DarkSmokeTarget(int32_t row) { return "gfx_ui_dot" + std::to_string(row) + kDarkSmokeSuffix; }

int32_t IntegerKey(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    // Nil is tested first because luaL_checknumber raises an error on it. A string that reads as a
    // number passes too, by Lua's own conversion.
    const int32_t value = lua_isnil(L, -1) ? 0 : ToIntegerPart(luaL_checknumber(L, lua_gettop(L)));
    lua_pop(L, 1);
    return value;
}

int32_t EventSide(const GFX_Value* values, int count) {
    const double side = UIValueNumber(values, count, 0);
    // The cast cuts toward zero, so the open bounds match it: -0.5 gives side 0, 1.9 gives side 1
    // and 2.0 gives kNoSide. Testing before the cast also keeps NaN and huge values from reaching
    // it, where the result would be undefined.
    return side > -1.0 && side < 2.0 ? static_cast<int32_t>(side) : kNoSide;
}

ViewMatrixPtr MakeRenderProjection() {
    const vorlin::Matrix4 matrix = vorlin::MatrixMultiply(
        vorlin::MatrixTranslation(-0.5f, 0.5f, 1.0f),
        vorlin::MatrixOrthoOffCenterRH(kViewLeft, kViewRight, kViewBottom, kViewTop, -1.0f, 1.0f));
    ShaderMatrixValue value;
    // Flattened row by row: row 2, column 3 lands in value[11].
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) value[row * 4 + column] = matrix.m[row][column];
    return ViewMatrixPtr(new SceneShaderMatrix(value), vorlin::kAdoptRef);
}

AnimObjListPtr MakeFighterObject(const AnimObjBankPtr& bank, AnimObjHookPtr hook, const ViewMatrixPtr& view) {
    AnimObjListPtr made = bank ? bank->CreateObject(std::move(hook), "", false) : AnimObjListPtr();
    // A null bank or a failed creation ends in an empty list, not a null pointer, so the result
    // can be asked for its front object either way.
    if (!made) return vorlin::VrMakeRef<AnimObjList>();
    if (AnimObj* object = made->Front()) object->SetView(view);
    return made;
}

// ---- RenderHook ----

RenderHook::RenderHook(const std::string& sourceTarget, const std::string& darkSmokeTarget, HookLinkPtr link)
    : withClut_(MethodFor("fighter_with_clut", sourceTarget)),
      blendAdd_(MethodFor("fighter_charasele_blend_add", sourceTarget)),
      darkSmokeClut_(MethodFor("fighter_darksmoke_clut", darkSmokeTarget)),
      darkSmokeExtra_(MethodFor("fighter_darksmoke_extra_a", darkSmokeTarget)),
      lightDark_(MethodFor("fx_light0_dark", sourceTarget)),
      link_(std::move(link)) {}

// The body's layers take the basic choice in pass 0 and, for the dark-smoke fighters, the dark
// smoke in pass 1; the palette layer of fighters 0 and 3 is left out with the alternative palettes.
DrawMethodPtr RenderHook::SelectDrawMethod(AnimObj& object, int32_t kind, uint32_t layer, uint32_t,
                                           int32_t& passCounter) {
    // The node clears the look when it is destroyed or rebuilt. A hook that outlives that moment
    // then selects nothing instead of reading a look that is gone.
    if (!link_ || !link_->look) return {};
    const int32_t fighter = link_->look->fighter;
    const bool alternative = link_->look->alternative;
    const bool noAlternativeLayer =
        std::ranges::find(kNoAlternativeLayerFighters, fighter) != std::end(kNoAlternativeLayerFighters);
    // unset_ receives no method in the constructor, so the layer is skipped. Only kind 0 is
    // dropped: the same fighter's kind 8 goes on below and supplies the palette layer instead.
    if (kind == kBodyKind && noAlternativeLayer && alternative && layer == kPaletteLayer) return unset_;
    // Kind 8 counts as the body only while the look is alternative. Otherwise it reaches
    // BasicChoice, which has no method for it, so the alternative layers stay hidden under
    // standard palettes.
    if (kind != kBodyKind && !(kind == kAlternativeKind && alternative))
        return BasicChoice(object, fighter, kind, layer, passCounter);
    DrawMethodPtr method;
    // The counter carries the pass between calls for the same layer. For fighter 26, kind 0, layer
    // 1, the first call returns withClut_ and sets the counter to 1; the next returns
    // darkSmokeClut_. For a fighter without smoke the second call returns an empty method.
    if (passCounter == 0) {
        method = BasicChoice(object, fighter, kBodyKind, layer, 0);
        passCounter = 1;
    } else if (fighter == kDarkSmokeExtraFighter) {
        method = darkSmokeExtra_;
    } else if (fighter == kDarkSmokeFighter) {
        method = darkSmokeClut_;
    }
    return method;
}

DrawMethodPtr RenderHook::BasicChoice(const AnimObj& object, int32_t fighter, int32_t kind, uint32_t layer,
                                      int32_t passCounter) const {
    if (passCounter != 0) return {};
    // Fighter 26's cover layers are darkened only when they come from a bank other than the shared
    // effect bank. Every other cover layer falls through to the empty result at the end.
    if (fighter == kDarkSmokeFighter && kind == kCoverKind &&
        object.Bank().Name() != AnimObjBank::kSharedEffectBankName)
        return lightDark_;
    if (kind == kBodyKind || kind == kBodyKindToo) return layer == kPaletteLayer ? withClut_ : blendAdd_;
    return {};
}

void RenderHook::PrepareDraw(AnimObj&, vorlin::VrDevice& device, DrawMethod*, int32_t pass) {
    vorlin::platform::DeviceBase* platform = device.Platform();
    // Other passes leave the device as it is, so the smoke's texture and scroll are set for pass 1
    // alone.
    if (pass != kDarkSmokePass || !platform) return;
    ApplyDarkSmoke(*platform, ticks_, PlayerClut::Instance());
}

// ---- The picture copy ----

PictureCopy MakePictureCopy(vorlin::VrDevice& device, const std::string& sourceTarget, const HalfPixel* correction) {
    PictureCopy copy;
    // The copy keeps this reference as well as the texture, because SampledBy names the target to
    // the draw-order table. When it is null, source stays null and DrawPictureCopy draws nothing.
    copy.sourceTarget = NamedRTFactory::Instance().GetRenderTarget(sourceTarget);
    if (copy.sourceTarget) copy.source = copy.sourceTarget->GetTextureForTable(0, kClampPoint);
    vorlin::platform::DeviceBase* platform = device.Platform();
    if (!platform) return copy;
    copy.quad = vorlin::CreateQuadVertexBuffer(*platform);
    vorlin::FillVertexBuffer(copy.quad, kQuad, sizeof(kQuad));
    const bool halfTexel = (platform->GetCapsFlags() & NamedRTFactory::kHalfTexelCapability) != 0;
    if (halfTexel && correction) {
        copy.vertexConstant[2] = (*correction)[0];
        copy.vertexConstant[3] = (*correction)[1];
    } else if (halfTexel && copy.sourceTarget) {
        const vorlin::platform::RenderTargetBase& target = copy.sourceTarget->Target();
        // Clip space is 2 units wide, so one texel is 2 / width and half a texel 1 / width:
        // -0.0025 for a width of 400. The y sign is opposite because clip y points up. A size of 0
        // counts as 1 to avoid dividing by zero.
        copy.vertexConstant[2] = -1.0f / static_cast<float>(std::max(target.GetWidth(), 1u));
        copy.vertexConstant[3] = 1.0f / static_cast<float>(std::max(target.GetHeight(), 1u));
    }
    return copy;
}

void DrawPictureCopy(vorlin::VrDevice& device, const PictureCopy& copy, const Float4& edge) {
    vorlin::platform::DeviceBase* platform = device.Platform();
    // A copy made without a platform device or a source target is incomplete, and both bindings
    // below dereference their pointers.
    if (!platform || !copy.quad || !copy.source) return;
    platform->BindTexture(0, *copy.source);
    platform->BindVertexBuffer(*copy.quad, kQuadStride);
    platform->SetVertexShaderVectors(0, copy.vertexConstant.data(), 1);
    platform->SetPixelShaderVectors(kEdgeRegister, edge.data(), 1);
    platform->DrawPrimitive(vorlin::kTriangleStrip, 0, 4);
}

}  // namespace fighter_render

namespace {

using fighter_render::IsShownFighter;

// The edge's strength: on the selection screen, and twice it on the order screen; the decided
// look's likewise.
constexpr float kEdgeAlpha = 0.25f;
constexpr float kDecidedAlpha = 0.2f;
constexpr float kOrderSceneAlphaScale = 2.0f;
// The fighter stands this high on the order screen, on the ground on the selection screen.
constexpr float kOrderShownY = 3.0f;
constexpr float kStartX = -32.0f;
// Actions per fighter in the bank: the select pose, then the order pose.
constexpr int32_t kActionsPerFighter = 2;

bool IsPaletteColour(int32_t colour) { return colour >= 0 && colour < TeamRecord::kColourCount; }

// Refers to the live record in the profile, not a copy, so each call sees the team as it stands at
// that moment.
TeamRecord& TeamOf(int side) { return BattleProfile::Instance().Side(side).team; }

}  // namespace

class GfxCharaSelNode::GfxCharaSelNodeHook final : public fighter_render::RenderHook {
public:
    using RenderHook::RenderHook;
};

void RegisterGfxCharaSelNode() {
    SceneManager::RegisterNodeConstructor(GfxCharaSelNode::kFactoryName, &GfxCharaSelNode::Create);
}

SceneNode* GfxCharaSelNode::Create(LuaStack& stack) {
    lua_State* L = stack.State();
    const int top = lua_gettop(L);
    // luaL_error does not return, so the reads below can count on a table. IntegerKey pops what it
    // pushes, which keeps top valid for all three.
    if (top == 0 || !lua_istable(L, top)) luaL_error(L, "GfxCharaSelNode: parameter error");
    const int32_t side = fighter_render::IntegerKey(L, top, "pid");
    const int32_t member = fighter_render::IntegerKey(L, top, "member_index");
    const int32_t scene = fighter_render::IntegerKey(L, top, "scene");
    return new GfxCharaSelNode(side, member, scene);
}

// Any scene but the selection screen gets the order screen's height. The fighter starts at
// kHiddenY and stays there until an event changes slideState_.
GfxCharaSelNode::GfxCharaSelNode(int32_t side, int32_t member, int32_t scene)
    : shownY_(scene != kSelectScene ? kOrderShownY : 0.0f),
      side_(side),
      member_(member),
      scene_(scene),
      position_{kStartX, kHiddenY, 0.0f},
      shaderMatrix_(fighter_render::MakeRenderProjection()) {}

// The fighter's objects go before the bank they were made from.
GfxCharaSelNode::~GfxCharaSelNode() {
    // look_ is part of this node, so the hook's pointer to it must be cleared before the node's
    // memory goes.
    if (link_) link_->look = nullptr;
    objects_.Reset();
    LeaveUIEvents();
}

void GfxCharaSelNode::CollectPendingFiles(FilePollableSet& pending) {
    // BuildResource makes the fighter from this bank, so this has to run first; with a null bank
    // the object list would come out empty.
    bank_ = AnimObjBank::Get(kBankName);
    bank_->CollectPendingLoad(pending);
}

void GfxCharaSelNode::BuildResource(vorlin::VrDevice& device) {
    // On a rebuild the old link is cut before a new one is made, so a hook from the earlier build
    // can no longer follow this node's look.
    if (link_) link_->look = nullptr;
    link_ = vorlin::VrMakeRef<fighter_render::HookLink>();
    link_->look = &look_;
    const AnimObjHookPtr hook(
        new GfxCharaSelNodeHook(fighter_render::SlotTarget(side_ + 1, member_ + 1, fighter_render::kSourceSuffix),
                                fighter_render::DarkSmokeTarget(side_ + 1), link_),
        vorlin::kAdoptRef);
    objects_ = fighter_render::MakeFighterObject(bank_, hook, shaderMatrix_);
    JoinUIEvents();
    // Other scenes get no edge draw, which is why later uses test draw_. The select branch below
    // needs no test, since its scene always passes here.
    if (scene_ == kSelectScene || scene_ == kOrderScene)
        draw_ = vorlin::VrMakeRef<EdgeDraw>(device, side_, member_, scene_);
    const TeamRecord& team = TeamOf(side_);
    // A full team means the choice was already made before this build, so the node comes up in the
    // decided look with the last member's alternative flag.
    if (scene_ == kSelectScene && team.count == TeamRecord::kMaxMembers) {
        draw_->SetDecidedLook();
        look_.alternative = team.members[TeamRecord::kMaxMembers - 1].alternative;
    } else if (scene_ == kOrderScene) {
        TakeMember(member_);
    }
    // Both calls read look_, and the palette also reads colour_, so they come after the branches
    // that take these from the team.
    ApplyPalette();
    ChangeAction(look_.fighter, true);
}

// ---- Per frame ----

void GfxCharaSelNode::UpdateSceneContents(DrawOrderTable& table) {
    // Inserted before the object is looked at, so the picture copy still runs when there is no
    // fighter to show.
    if (draw_) table.Insert(draw_, 0);
    Slide();
    AnimObj* object = objects_ ? objects_->Front() : nullptr;
    if (!object) return;
    if (IsShownFighter(look_.fighter)) {
        ApplyPalette();
        object->SetPosition(position_);
        objects_->Update();
        objects_->Draw(table);
    } else if (look_.fighter == kNoFighter) {
        // The object is drawn at the hidden height without an update, so its animation stands
        // still. position_ is left alone and the slide carries on from it. Other ids outside the
        // shown range draw nothing.
        object->SetPosition({0.0f, kHiddenY, 0.0f});
        objects_->Draw(table);
    }
}

void GfxCharaSelNode::Slide() {
    // One step per frame, clamped at the end of the path. A slide that is reversed midway goes on
    // from the current height because position_ is not reset. Reaching the shown height or
    // finishing the order wait starts the glow; sliding out does not.
    switch (slideState_) {
        case kSlidingIn:
            position_.y += kSlideStep;
            if (position_.y >= shownY_) {
                position_.y = shownY_;
                slideState_ = kIdle;
                if (draw_) draw_->StartFade();
            }
            break;
        case kSlidingOut:
            position_.y -= kSlideStep;
            if (position_.y <= kHiddenY) {
                position_.y = kHiddenY;
                slideState_ = kIdle;
            }
            break;
        case kWaiting:
            if (++waitCounter_ >= kOrderWaitFrames) {
                if (draw_) draw_->StartFade();
                slideState_ = kIdle;
            }
            break;
        default:
            break;
    }
}

// Standard colours take the primary or alternative palettes; the colour-edit slots are built
// from the peer's edit when an online peer plays the side, else from the owner's.
void GfxCharaSelNode::ApplyPalette() {
    // Events only raise the flag, so several in one frame cost a single palette build.
    if (!paletteDirty_) return;
    paletteDirty_ = false;
    AnimObj* object = objects_ ? objects_->Front() : nullptr;
    if (!object || colour_ > BattlerNode::kLastColourEdit) return;
    const PlayerClut& clut = PlayerClut::Instance();
    const int32_t fighter = look_.fighter;
    if (colour_ < BattlerNode::kFirstColourEdit) {
        object->SetClutTexture(look_.alternative ? clut.CreateAltPaletteTexture(colour_, fighter)
                                                 : clut.CreatePaletteTexture(colour_, fighter));
        return;
    }
    const int32_t slot = colour_ - BattlerNode::kFirstColourEdit;
    const int device = BattleProfile::Instance().SideButtonDevice(side_);
    std::vector<int32_t> choices;
    // A custom node device marks a side played by an online peer. Without an edit from the peer,
    // the choices stay empty and the alternative flag keeps its value.
    if (IsCustomNodeDevice(device)) {
        if (std::optional<FighterColourSource::Colours> edit =
                GetFighterColourSource().PeerColourEdit(side_, fighter, slot)) {
            choices = std::move(edit->choices);
            look_.alternative = edit->alternative;
        }
    } else {
        choices = GetFighterColourSource().OwnerColourEdit(fighter, slot);
        // This also steers the hook, which reads the same look through the link: its layer choice
        // switches together with the palette.
        look_.alternative = BattleProfile::Rules().ColourEditAlternative(fighter, slot, false);
    }
    object->SetClutTexture(clut.CreateCustomPaletteTexture(fighter, choices, -1, 0, 0));
}

// ---- Fighter and colour ----

void GfxCharaSelNode::ChangeAction(int32_t fighter, bool selectPose) {
    AnimObj* object = objects_ ? objects_->Front() : nullptr;
    if (!object || !IsShownFighter(fighter)) return;
    // Action numbers start at 1: fighter 0 has 1 (select) and 2 (order), fighter 25 has 51 and 52.
    object->ChangeAction(kActionsPerFighter * fighter + (selectPose ? 1 : 2), false);
}

void GfxCharaSelNode::SetFighter(int32_t fighter) {
    const bool changed = fighter != look_.fighter && IsShownFighter(fighter);
    // An id outside the shown range is stored too, since UpdateSceneContents decides by it what to
    // draw; only a new, shown id restarts the pose.
    look_.fighter = fighter;
    if (!changed) return;
    ChangeAction(fighter, true);
    // While the team has room, a new fighter starts with the standard palettes. With a full team
    // the flag stays as it was taken.
    if (TeamOf(side_).count < TeamRecord::kMaxMembers) look_.alternative = false;
}

void GfxCharaSelNode::TakeMember(int64_t index) {
    const TeamRecord& team = TeamOf(side_);
    // The count is capped at the array's size, so no index can read past members. An index outside
    // the team clears the look to no fighter and colour 0.
    if (index < 0 || index >= static_cast<int64_t>(std::min(team.count, TeamRecord::kMaxMembers))) {
        look_ = {kNoFighter, false};
        colour_ = 0;
        return;
    }
    const TeamMember& member = team.members[static_cast<size_t>(index)];
    look_ = {member.fighterId, member.alternative};
    colour_ = member.colour;
}

void GfxCharaSelNode::TakeLastMemberColour() {
    const TeamRecord& team = TeamOf(side_);
    if (team.count == 0 || team.count > TeamRecord::kMaxMembers) return;
    // The last entry is the latest pick. Only colour_ changes here; the callers have already
    // raised paletteDirty_.
    const int32_t colour = team.members[team.count - 1].colour;
    if (colour != colour_ && IsPaletteColour(colour)) colour_ = colour;
}

// ---- Events ----

void GfxCharaSelNode::Dispatch(const char* name, const GFX_Value* values, int count) {
    const std::string_view event = name ? name : "";
    const int32_t side = fighter_render::EventSide(values, count);
    const bool own = side == side_;
    const auto number = [&](int index) { return ToIntegerPart(UIValueNumber(values, count, index)); };
    if (event == "NodeEventUIPlayEnd") {
        if (scene_ == kSelectScene && member_ == 0 && (side_ == 0 || side_ == 1)) slideState_ = kSlidingOut;
        return;
    }
    // Argument 0 is the pose flag here, not a side, so this event is handled before the side test.
    if (event == "eventOrderDecision") {
        paletteDirty_ = true;
        OrderDecision(number(0) != 0);
        return;
    }
    static constexpr std::string_view kSidedEvents[] = {
        "NodeEventCharaSelPlayStart",           "NodeEventCharaSelCurrentAvatar", "NodeEventCharaSelCurrentColor",
        "NodeEventCharaSelCurrentAvatarRandom", "NodeEventCharaSelFixTeamMember", "NodeEventCharaSelExcludeColor",
        "NodeEventIsAlternativeColor"};
    // Past this line the side is 0 or 1, which makes it fit to index the profile below.
    if (std::ranges::find(kSidedEvents, event) == std::end(kSidedEvents) || side == fighter_render::kNoSide) return;
    const TeamRecord& team = TeamOf(side);
    if (event == "NodeEventCharaSelPlayStart") {
        if (own && number(1) == member_) slideState_ = kSlidingIn;
    } else if (event == "NodeEventCharaSelCurrentAvatar") {
        paletteDirty_ = true;
        if (own) SetFighter(BattleProfile::Instance().Side(side).uiCurrentAvatar);
    } else if (event == "NodeEventCharaSelCurrentColor") {
        const int32_t colour = BattleProfile::Instance().Side(side).uiCurrentColor;
        // A repeated or out-of-range colour is ignored, so it causes no palette build.
        if (own && colour != colour_ && IsPaletteColour(colour)) {
            colour_ = colour;
            paletteDirty_ = true;
        }
    } else if (event == "NodeEventCharaSelCurrentAvatarRandom") {
        paletteDirty_ = true;
        if (!own) return;
        const bool any = team.count > 0 && team.count <= TeamRecord::kMaxMembers;
        // The random pick is read back from the team as its last member. An empty team gives
        // kNoFighter, which hides the figure.
        SetFighter(any ? team.members[team.count - 1].fighterId : kNoFighter);
        TakeLastMemberColour();
    } else if (event == "NodeEventCharaSelFixTeamMember") {
        if (own && draw_) draw_->SetDecidedLook();
    } else if (event == "NodeEventCharaSelExcludeColor") {
        paletteDirty_ = true;
        if (own) TakeLastMemberColour();
    } else if (event == "NodeEventIsAlternativeColor") {
        paletteDirty_ = true;
        if (own) look_.alternative = UIValueBoolean(values, count, 1);
    }
}

void GfxCharaSelNode::OrderDecision(bool selectPose) {
    // The order screen counts from the member at the front: member 0 with a front index of 1 shows
    // entry 1. In a team of three, member 2 would then ask for entry 3 and show nobody. Widening
    // before the addition keeps the sum from overflowing.
    TakeMember(int64_t{member_} + TeamOf(side_).frontIndex);
    ChangeAction(look_.fighter, selectPose);
    if (draw_) draw_->SetDecidedLook();
    // The count restarts with each decision, so the decided look holds for the full wait before
    // Slide starts the fade.
    waitCounter_ = 0;
    slideState_ = kWaiting;
}

// ---- EdgeDraw ----

GfxCharaSelNode::EdgeDraw::EdgeDraw(vorlin::VrDevice& device, int32_t side, int32_t member, int32_t scene)
    : SceneDraw(fighter_render::MethodFor(
          kMethodName, fighter_render::SlotTarget(side + 1, member + 1, fighter_render::kShownSuffix))),
      copy_(std::make_unique<fighter_render::PictureCopy>(fighter_render::MakePictureCopy(
          device, fighter_render::SlotTarget(side + 1, member + 1, fighter_render::kSourceSuffix)))),
      scene_(scene) {
    const float alpha = scene == kOrderScene ? kEdgeAlpha * kOrderSceneAlphaScale : kEdgeAlpha;
    // Side 0 lights the first colour component, the other side the third; the decided look later
    // replaces either with the second.
    edge_ = side == 0 ? Float4{1, 0, 0, alpha} : Float4{0, 0, 1, alpha};
}

// Defined here because unique_ptr needs the complete PictureCopy type to destroy it.
GfxCharaSelNode::EdgeDraw::~EdgeDraw() = default;

void GfxCharaSelNode::EdgeDraw::SetDecidedLook() {
    const float alpha = scene_ == kOrderScene ? kDecidedAlpha * kOrderSceneAlphaScale : kDecidedAlpha;
    edge_ = {0, 1, 0, alpha};
    intensity_ = 1.0f;
    fading_ = false;
}

void GfxCharaSelNode::EdgeDraw::StartFade() {
    // edge_ is kept, so a fade after a decision glows in the decided colour.
    intensity_ = kFadeStart;
    fading_ = true;
}

const GfxCharaSelNode::EdgeDraw::Float4& GfxCharaSelNode::EdgeDraw::VertexConstant() const {
    return copy_->vertexConstant;
}

std::span<const NamedRenderTargetPtr> GfxCharaSelNode::EdgeDraw::SampledTargets() const {
    // The span points into copy_, so it is valid only as long as this draw lives.
    return fighter_render::SampledBy(*copy_);
}

// The glow fades on the order screen; the edge is the colour at the intensity (at most 1).
void GfxCharaSelNode::EdgeDraw::Draw(vorlin::VrDevice& device) {
    // The step is taken per draw, so the fade runs at the rate of drawn frames. Only the level is
    // capped at 1, not intensity_, so any part above 1 fades without a visible change. At level
    // 0.5 an edge of (0, 1, 0, 0.4) is sent as (0, 0.5, 0, 0.2).
    if (fading_ && scene_ == kOrderScene) intensity_ = std::max(intensity_ - kFadeStep, 0.0f);
    const float level = std::min(intensity_, 1.0f);
    fighter_render::DrawPictureCopy(device, *copy_,
                                    {edge_[0] * level, edge_[1] * level, edge_[2] * level, edge_[3] * level});
}

}  // namespace application
