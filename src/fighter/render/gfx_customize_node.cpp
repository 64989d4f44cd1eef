// The colour-edit fighter render: its construction from the scene configuration, the fighter in
// its pose and palette (built from the colour choices with the selected part flashing in the
// colour-edit slot), and the UI events of the select screen and of the colour edit.
#include "fighter/render/gfx_customize_node.h"

#include <lauxlib.h>

#include <algorithm>

#include "base/debug_log.h"
#include "battle/match/battle_profile.h"
#include "fighter/objects/player_clut.h"
#include "fighter/render/fighter_render_local.h"
#include "scene/scene_manager.h"
#include "script/script_number.h"

namespace application {
namespace {

using fighter_render::IsShownFighter;

// The renders' row of the colour-edit slots.
constexpr int32_t kRow = 1;
// The select screen's events that name a side in argument 0.
constexpr std::string_view kSidedEvents[] = {"NodeEventCharaSelCurrentAvatar", "NodeEventCharaSelCurrentColor",
                                             "NodeEventCharaSelCurrentAvatarRandom", "NodeEventCharaSelExcludeColor"};

bool IsStandardColour(int32_t colour) { return colour >= 0 && colour < TeamRecord::kStandardColourCount; }

}  // namespace

class GfxCustomizeNode::GfxCustomizeNodeHook final : public fighter_render::RenderHook {
public:
    using RenderHook::RenderHook;
};

void RegisterGfxCustomizeNode() {
    SceneManager::RegisterNodeConstructor(GfxCustomizeNode::kFactoryName, &GfxCustomizeNode::Create);
}

SceneNode* GfxCustomizeNode::Create(LuaStack& stack) {
    // The table is read from the top of the stack, so it has to be the last argument. luaL_error
    // does not return, so the two key reads below run only with a table at that index.
    lua_State* L = stack.State();
    const int top = lua_gettop(L);
    if (top == 0 || !lua_istable(L, top)) luaL_error(L, "GfxCustomizeNode: parameter error");
    const int32_t scene = fighter_render::IntegerKey(L, top, "scene");
    const bool animFix = fighter_render::IntegerKey(L, top, "anim_fix") != 0;
    return new GfxCustomizeNode(scene, animFix);
}

GfxCustomizeNode::GfxCustomizeNode(int32_t scene, bool animFix)
    : scene_(scene),
      animFix_(animFix),
      customiseScene_(scene != 0),
      shaderMatrix_(fighter_render::MakeRenderProjection()) {}

// The fighter's objects go before the bank they were made from.
GfxCustomizeNode::~GfxCustomizeNode() {
    // The hook was handed the same link, and its look pointer leads into this node's look_. It is
    // cleared first because a hook that outlives the node would otherwise read freed memory.
    if (link_) link_->look = nullptr;
    objects_.Reset();
    LeaveUIEvents();
}

void GfxCustomizeNode::CollectPendingFiles(FilePollableSet& pending) {
    // The bank is fetched here because BuildResource makes the fighter's object from bank_, so
    // this call has to come first.
    bank_ = AnimObjBank::Get(kBankName);
    bank_->CollectPendingLoad(pending);
}

void GfxCustomizeNode::BuildResource(vorlin::VrDevice& device) {
    // On a second build the earlier hook may still hold the old link. Cutting that link before
    // making a new one leaves only the new hook reading look_.
    if (link_) link_->look = nullptr;
    link_ = vorlin::VrMakeRef<fighter_render::HookLink>();
    link_->look = &look_;
    const AnimObjHookPtr hook(
        new GfxCustomizeNodeHook(fighter_render::SlotTarget(kRow, scene_ + 1, fighter_render::kSourceSuffix),
                                 fighter_render::SlotTarget(kRow, scene_ + 1, fighter_render::kDarkSmokeSuffix), link_),
        vorlin::kAdoptRef);
    objects_ = fighter_render::MakeFighterObject(bank_, hook, shaderMatrix_);
    JoinUIEvents();
    choices_.clear();
    draw_ = vorlin::VrMakeRef<CopyDraw>(device, scene_);
    const PlayerClut& clut = PlayerClut::Instance();
    // The first palette is set here because ApplyPalette sets none in a colour-edit slot outside
    // its colour step. Such a slot keeps this palette until the colour step begins.
    if (AnimObj* object = objects_->Front())
        object->SetClutTexture(look_.alternative ? clut.CreateAltPaletteTexture(colour_, look_.fighter)
                                                 : clut.CreatePaletteTexture(colour_, look_.fighter));
    // The new object has no action yet, so the remembered variant is applied again. A pose chosen
    // before the build therefore survives it.
    ChangePose(variant_);
}

// ---- Per frame ----

GfxCustomizeNode::FlashDeltas GfxCustomizeNode::Flash(int32_t timer, bool firstFlash) {
    // Timer 0 means no flash and leaves all parts unchanged. In the first run the highlight falls
    // by 6 a frame, for example 6 x 44 = 264 down to 6. In a later run timers 30 to 26 give -20,
    // then 25 gives 150 and it falls again to 6. The other parts stay at -65 throughout.
    if (timer == 0) return {};
    const int32_t highlight = timer >= kDarkFlashFrom && !firstFlash ? kDarkFlashDelta : kFlashStep * timer;
    return {highlight, kOtherPartsDelta};
}

void GfxCustomizeNode::UpdateSceneContents(DrawOrderTable& table) {
    if (draw_) table.Insert(draw_, 0);
    // Reaching 0 reloads the timer within the same frame, so a started flash repeats every 30
    // frames until the choices are cleared. The countdown runs before the palette is built, so a
    // timer set to 45 is first seen as 44.
    if (flashTimer_ != 0 && --flashTimer_ == 0) {
        flashTimer_ = kFlashFrames;
        firstFlash_ = false;
    }
    AnimObj* object = objects_ ? objects_->Front() : nullptr;
    if (!object) return;
    if (IsShownFighter(look_.fighter)) {
        ApplyPalette();
        object->SetPosition(kPosition);
        objects_->Update();
        objects_->Draw(table);
    } else if (look_.fighter == GfxCharaSelNode::kNoFighter) {
        // With no fighter the object is moved out of the picture and still drawn, but its
        // animation and palette stand still. An id that is neither shown nor kNoFighter draws
        // nothing.
        object->SetPosition({0.0f, kHiddenY, 0.0f});
        objects_->Draw(table);
    }
}

// In the colour-edit slot's colour step the palette is built from the choices every frame, the
// selected part flashing; elsewhere the standard palette follows the fighter once it changed.
void GfxCustomizeNode::ApplyPalette() {
    // The caller has already checked that the list and its front object exist.
    AnimObj& object = *objects_->Front();
    const PlayerClut& clut = PlayerClut::Instance();
    if (customiseScene_ && colourScene_) {
        lastFlash_ = Flash(flashTimer_, firstFlash_);
        object.SetClutTexture(clut.CreateCustomPaletteTexture(look_.fighter, choices_, selectedPart_,
                                                              lastFlash_.highlight, lastFlash_.other));
    } else if (!customiseScene_ && paletteDirty_ && !colourScene_) {
        object.SetClutTexture(look_.alternative ? clut.CreateAltPaletteTexture(colour_, look_.fighter)
                                                : clut.CreatePaletteTexture(colour_, look_.fighter));
        // The flag is cleared only here, so a fighter change during the colour step stays pending
        // and is applied once that step ends.
        paletteDirty_ = false;
    }
}

// ---- Fighter, colour and pose ----

void GfxCustomizeNode::SetFighter(int32_t fighter) {
    // The comparison needs the old id, while ChangePose reads the new one from look_, hence the
    // order. Naming the same fighter again does not restart its action, but returning to it after
    // kNoFighter does.
    const bool changed = fighter != look_.fighter && IsShownFighter(fighter);
    look_.fighter = fighter;
    if (changed) ChangePose(variant_);
}

void GfxCustomizeNode::ChangePose(int32_t variant) {
    variant_ = variant;
    AnimObj* object = objects_ ? objects_->Front() : nullptr;
    // Each fighter owns three consecutive actions: fighter 2 with variant 1 gives 3 x 2 + 1 = 7,
    // and variant 3 gives 9. Without an object or a shown fighter only variant_ is kept, for a
    // later call.
    if (object && IsShownFighter(look_.fighter)) object->ChangeAction(kVariantCount * look_.fighter + variant, false);
}

void GfxCustomizeNode::TakeColour(int32_t colour) {
    if (colour != colour_ && IsStandardColour(colour)) colour_ = colour;
}

void GfxCustomizeNode::TakeLastMemberColour(int side) {
    const TeamRecord& team = BattleProfile::Instance().Side(side).team;
    // The count is checked at both ends because it indexes the fixed member array. An empty team
    // leaves the current colour as it was.
    if (team.count > 0 && team.count <= TeamRecord::kMaxMembers) TakeColour(team.members[team.count - 1].colour);
}

// ---- Events ----

void GfxCustomizeNode::Dispatch(const char* name, const GFX_Value* values, int count) {
    // A string_view must not be built from a null pointer.
    const std::string_view event = name ? name : "";
    if (event == "NodeEventCustomizeColorScene") {
        colourScene_ = ToIntegerPart(UIValueNumber(values, count, 0)) > 0;
        return;
    }
    if (animFix_ && DispatchEdit(event, values, count)) return;
    // Other events are dropped before argument 0 is read as a side, since it need not be one for
    // them.
    if (std::ranges::find(kSidedEvents, event) == std::end(kSidedEvents)) return;
    const int32_t side = fighter_render::EventSide(values, count);
    if (side == fighter_render::kNoSide) return;
    const BattleProfile::SideRecord& record = BattleProfile::Instance().Side(side);
    if (event == "NodeEventCharaSelCurrentAvatar") {
        paletteDirty_ = true;
        SetFighter(record.uiCurrentAvatar);
    } else if (event == "NodeEventCharaSelCurrentColor") {
        TakeColour(record.uiCurrentColor);
    } else if (event == "NodeEventCharaSelCurrentAvatarRandom") {
        const TeamRecord& team = record.team;
        const bool any = team.count > 0 && team.count <= TeamRecord::kMaxMembers;
        // A random pick is read from the team's last member, not from the cursor. Without a valid
        // member the fighter is hidden.
        SetFighter(any ? team.members[team.count - 1].fighterId : GfxCharaSelNode::kNoFighter);
        TakeLastMemberColour(side);
    } else if (event == "NodeEventCharaSelExcludeColor") {
        TakeLastMemberColour(side);
    }
}

bool GfxCustomizeNode::DispatchEdit(std::string_view event, const GFX_Value* values, int count) {
    const int32_t argument = ToIntegerPart(UIValueNumber(values, count, 0));
    if (event == "eventCustomChangeAnime" || event == "eventCustomResetAnime") {
        // The change event steps 1, 2, 3 and back to 1: variant 3 gives 3 % 3 + 1 = 1. The
        // broadcast below must follow, as it sends the new variant_.
        ChangePose(event == "eventCustomResetAnime" ? 1 : variant_ % kVariantCount + 1);
        const GFX_Value pattern[] = {static_cast<double>(variant_), static_cast<double>(kVariantCount)};
        BroadcastUIEvent(kPatternEvent, pattern, 2);
    } else if (event == "eventCustomClearColor") {
        choices_.clear();
        flashTimer_ = 0;
        firstFlash_ = false;
    } else if (event == "eventCustomAddColor") {
        // Choices are stored in order of arrival. From the 25th on they are dropped, and the log
        // line appears once per node, even after the choices are cleared.
        if (choices_.size() < kMaxChoices) {
            choices_.push_back(argument);
        } else if (!choicesOverflowLogged_) {
            choicesOverflowLogged_ = true;
            vorlin::DebugLog(vorlin::kLogAlways)
                << "GfxCustomizeNode: the palette takes " << std::to_string(kMaxChoices)
                << " colour choices; further ones are ignored\n";
        }
    } else if (event == "eventCustomSelectColor") {
        selectedPart_ = argument;
        flashTimer_ = kFirstFlashFrames;
        firstFlash_ = true;
    } else if (event == "NodeEventIsAlternativeColor") {
        look_.alternative = UIValueBoolean(values, count, 0);
    } else {
        // False lets Dispatch go on to test the event against the select screen's own.
        return false;
    }
    return true;
}

// ---- CopyDraw ----

GfxCustomizeNode::CopyDraw::CopyDraw(vorlin::VrDevice& device, int32_t scene)
    : SceneDraw(fighter_render::MethodFor(kMethodName,
                                          fighter_render::SlotTarget(kRow, scene + 1, fighter_render::kShownSuffix))),
      copy_(std::make_unique<fighter_render::PictureCopy>(fighter_render::MakePictureCopy(
          device, fighter_render::SlotTarget(kRow, scene + 1, fighter_render::kSourceSuffix), &kHalfPixel))),
      scene_(scene) {}

// Defined here because the header only forward-declares PictureCopy, and unique_ptr needs the
// complete type to delete it.
GfxCustomizeNode::CopyDraw::~CopyDraw() = default;

const GfxCustomizeNode::CopyDraw::Float4& GfxCustomizeNode::CopyDraw::VertexConstant() const {
    return copy_->vertexConstant;
}

std::span<const NamedRenderTargetPtr> GfxCustomizeNode::CopyDraw::SampledTargets() const {
    return fighter_render::SampledBy(*copy_);
}

// The edge shader reads its edge colour from pixel constant 1: no edge here, whatever an earlier
// draw left there.
void GfxCustomizeNode::CopyDraw::Draw(vorlin::VrDevice& device) {
    fighter_render::DrawPictureCopy(device, *copy_, {0, 0, 0, 0});
}

}  // namespace application
