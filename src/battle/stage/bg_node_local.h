// The common base of the stage background's nodes and the small readers that the configuration
// language shares: blend-mode options, optional numbers of a table, the stage's draw counters.
#pragma once

#include <lauxlib.h>
#include <lua.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "base/ref_countable.h"
#include "scene/scene_graph.h"
#include "scene/shader_param.h"

namespace application::bg_node_detail {

// Which group of the stage a node belongs to.
enum BgSide : int32_t { kSideBackground = 0, kSideForeground = 1, kSideUnplaced = 2 };

// Blend modes of the configuration, by option index.
enum BgBlend : int32_t { kBlendNormal = 0, kBlendAdd = 1, kBlendSub = 2, kBlendMul = 3, kBlendLayer = 4, kBlendUndefined = 5 };
inline constexpr std::array<const char*, 7> kBlendOptions = {"normal", "add", "sub", "mul", "layer", "undefined", nullptr};

// The named render targets of the two groups and of the battle picture.
inline constexpr const char* kBackgroundTarget = "battle_bg";
inline constexpr const char* kForegroundTarget = "battle_fg";
inline constexpr const char* kCaptureTarget = "battle_capture";

using LayerMatrixPtr = vorlin::VrRefCountablePtr<SceneShaderMatrix>;

// What every background node shares: its rounds, its group and blend, and the matrix its layer
// draws with (its own identity until its layer hands it the layer's).
class BgNodeBase : public SceneNode {
public:
    void CollectPendingFiles(FilePollableSet&) override {}

    int32_t RoundMask() const { return roundMask_; }
    void SetRoundMask(int32_t mask) { roundMask_ = mask; }
    int32_t Side() const { return side_; }
    void SetSide(int32_t side) { side_ = side; }
    int32_t Blend() const { return blend_; }
    void SetBlend(int32_t blend) { blend_ = blend; }
    const LayerMatrixPtr& LayerMatrix() const { return layerMatrix_; }

protected:
    // The parent as a background node, or null.
    BgNodeBase* ParentNode() const { return dynamic_cast<BgNodeBase*>(Parent()); }

    int32_t roundMask_ = -1;
    int32_t side_ = kSideUnplaced;
    int32_t blend_ = kBlendNormal;
    LayerMatrixPtr layerMatrix_ = vorlin::VrMakeRef<SceneShaderMatrix>(kIdentityMatrix);
};

// The stage's count of panel images and objects drawn this frame, for the debug display.
struct BgDrawCounts {
    int32_t panels = 0;
    int32_t objects = 0;
};
BgDrawCounts& DrawCounts();

// --- reading configuration tables (the table at `table`, an absolute index) ---

// The option index of a string value on top of the stack; raises "invalid option 'NAME'" for a
// string that names no option.
int32_t CheckBlendOption(lua_State* L, int32_t fallback);
// t[key] as a blend option; nil gives the fallback.
int32_t FieldBlend(lua_State* L, int table, const char* key, int32_t fallback);
// t[key] as a number; nil gives the fallback, another non-number the argument error.
float FieldNumber(lua_State* L, int table, const char* key, float fallback);
// t[key] as an integer; nil gives the fallback, a non-number the argument error.
int32_t FieldInteger(lua_State* L, int table, const char* key, int32_t fallback);
// t[key] as a number where anything else counts as 0; nil gives the fallback.
float FieldLenientNumber(lua_State* L, int table, const char* key, float fallback);
// The round mask of t["APPEARANCE_ROUND"].
int32_t FieldRoundMask(lua_State* L, int table);

}  // namespace application::bg_node_detail
