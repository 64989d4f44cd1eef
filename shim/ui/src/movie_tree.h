// Insides of a movie instance: its display tree (shapes, bitmaps, text fields and clips, each
// with its local transform and colour transform, clips with their timelines), the instance's own
// state (slots, background, viewport, time), and the two parts the tree hands work to: the
// movie's script (`ScriptHost`, script_api.cpp) and its display (`DisplayMovie`, draw.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gfx_model.h"
#include "movie_def_local.h"
#include "uikit/geom.h"
#include "uikit/loader.h"
#include "uikit/movie.h"
#include "uikit/text.h"
#include "uikit/value.h"

namespace uikit::movie_detail {

// A script reference that refers to nothing (Lua's LUA_NOREF).
inline constexpr int kNoScriptRef = -2;
// The root clip's name.
inline constexpr const char* kRootName = "_root";

enum class NodeKind : uint8_t { shape, bitmap, text, clip };

// A shape's tessellated geometry (draw_local.h). Made once per shape definition and instance.
struct ShapeMesh;
// Tessellates a rect, ellipse, poly, line or gradient object (tess.cpp). Null when the object
// has nothing to draw.
std::shared_ptr<const ShapeMesh> TessellateShape(const gfx::DisplayObject& object);

// A text field's state. `source` is the text as given (the translation key); `shown` is what is
// drawn: the translation, or the source while the translator has not answered for it.
struct TextState {
    gfx::TextDef settings;  // font, size, colour, alignment, box (1/16 px), wrap, effects
    std::string source;
    std::string shown;
    bool html = false;
    bool retry_translation = false;  // offered again to the translator at the next step
    uint64_t version = 1;            // changes whenever anything drawn changes
    // The draw side's laid-out text and the version it was made from.
    Ref<PaintedText> painted;
    uint64_t painted_version = 0;
};

class Node;

// A clip's timeline: the block it plays and where its playhead stands.
struct ClipState {
    const gfx::Block* block = nullptr;  // children's definitions, keys, labels, stops, calls
    int frame = 0;
    int frames = 1;
    bool playing = true;
    bool loop = true;
    bool attached = false;        // made by a script's attach; only these can be removed
    std::vector<Node*> declared;  // children by declaration index (what keys target)
};

// One object of the display tree.
class Node {
public:
    NodeKind kind = NodeKind::shape;
    const gfx::DisplayObject* def = nullptr;  // null for the root and for attached clips
    const MovieDef* movie = nullptr;          // the definition whose images and symbols it uses
    std::string name;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;  // paint order, by ascending depth
    int depth = 0;                                // draw order among its siblings
    bool removed = false;                         // taken out of the tree by a script

    // Local transform: position, scale, rotation in degrees; alpha 0..1.
    float x = 0, y = 0, sx = 1, sy = 1, rot = 0, alpha = 1;
    bool visible = true;
    gfx::Blend blend = gfx::Blend::normal;
    // From the tint (mul) and the script's set_tint / set_add; alpha is applied on top of it.
    ColorXform cxform;

    // Shapes: colours (ARGB) as scripts may set them, and the geometry.
    bool has_fill = false, has_line = false;
    uint32_t fill = 0, line = 0;
    std::shared_ptr<const ShapeMesh> mesh;
    // Bitmaps: index into the movie's images, -1 when hidden.
    int image = -1;
    // Text fields and clips.
    std::unique_ptr<TextState> text;
    std::unique_ptr<ClipState> clip;

    // The script's handles (kNoScriptRef when none): the node's proxy and its on_frame handler.
    int script_ref = kNoScriptRef;
    int on_frame = kNoScriptRef;
};

// The movie's script as the tree and the timeline call it. Every entry runs protected; errors
// are logged and the movie goes on.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // Runs the movie's chunk (once, while the first frame is built).
    virtual void run_chunk() = 0;
    // Calls the global function `name` with the clip, for an `on FRAME FUNCNAME` line.
    virtual void call_frame_function(Node& clip, const std::string& name) = 0;
    // Calls the node's on_frame handler (node.on_frame is set).
    virtual void call_on_frame(Node& node) = 0;
    // The node and its subtree are leaving the tree: drop what refers to them.
    virtual void forget_node(Node& node) = 0;

    // Movie's path operations and the external call's answer.
    virtual bool is_available(const char* path) = 0;
    virtual bool invoke(const char* path, Value* result, const Value* args, unsigned count) = 0;
    virtual bool get_var(const char* path, Value& out) = 0;
    virtual bool set_var(const char* path, const Value& value) = 0;
    virtual void set_call_result(const Value& value) = 0;
};

struct MovieInstance;

// The movie-side Lua of the instance (script_api.cpp); null when it cannot be made (the failure
// is logged).
std::unique_ptr<ScriptHost> CreateScriptHost(MovieInstance& instance);

// Draw-side state of an instance (draw_local.h): textures, text painter, warnings given.
struct DrawState;

// Draws the instance's tree through the renderer in the display order (draw.cpp).
void DisplayMovie(MovieInstance& instance, Renderer& renderer, const RenderSlot& slot);

// Everything one instance holds.
struct MovieInstance {
    Ref<MovieDef> def;
    Movie* movie = nullptr;                      // the instance's face
    loader_detail::SlotTable overrides;          // the instance's own slots
    std::unique_ptr<Node> root;                  // null until the first frame is built
    std::unique_ptr<ScriptHost> script;          // made with the instance
    std::shared_ptr<DrawState> draw;             // made by the first display
    std::vector<std::unique_ptr<Node>> removed;  // removed subtrees, freed after the step
    std::map<const gfx::DisplayObject*, std::shared_ptr<const ShapeMesh>> meshes;
    float background_alpha = 1.0f;
    Viewport viewport;
    int64_t carry_us = 0;          // time not yet stepped
    int64_t time_us = 0;           // all time advanced
    bool looped = false;           // in the last advance
    int pending_translations = 0;  // text fields waiting for a translation
    int node_count = 0;            // nodes in the tree
    int busy = 0;                  // nesting of the movie's operations
    // Node lists a frame step fills and empties again, kept so that stepping allocates nothing once
    // they have grown; a step nested in a step (a script advancing its own movie) takes empty ones.
    struct StepLists {
        std::vector<Node*> clips, entered, nodes;
    };
    StepLists step_lists;

    // The instance's slot, else the definition's.
    Ref<Object> slot(Slot which) const;
    template <class T>
    Ref<T> slot_as(Slot which) const {
        Ref<Object> object = slot(which);
        return Ref<T>::retain(dynamic_cast<T*>(object.get()));
    }
    // Writes to the log slot, when there is one.
    void log(uint32_t type, const char* format, ...) const __attribute__((format(printf, 3, 4)));
};

// Holds the instance busy for one operation; the outermost one frees the removed subtrees.
class BusyScope {
public:
    explicit BusyScope(MovieInstance& instance) : instance_(instance) { ++instance_.busy; }
    ~BusyScope() {
        if (--instance_.busy == 0) instance_.removed.clear();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    MovieInstance& instance_;
};

// Builds the display tree of the definition (symbols expanded, imported roots as children) and
// offers its texts to the translator; keys are not applied yet.
std::unique_ptr<Node> BuildTree(MovieInstance& instance);
// The first frame: the tree, frame-0 keys, the script's chunk, then frame-0 `stop` and `on`
// actions in pre-order. Nothing when it is built already.
void BuildFirstFrame(MovieInstance& instance);
// Steps whole frames for the time given (timeline.cpp).
void AdvanceTime(MovieInstance& instance, float seconds, int max_catchup);
// For a subtree that has just been built: the keys of the frame each clip stands on, then
// (after whatever comes between) the `stop` and `on` actions of those frames, in pre-order.
void ApplySubtreeKeys(Node& subtree);
void RunSubtreeActions(MovieInstance& instance, Node& subtree);

// Visits the node and its subtree in pre-order (paint order).
template <class Visit>
void PreOrder(Node& node, const Visit& visit) {
    visit(node);
    for (const auto& child : node.children) PreOrder(*child, visit);
}

// The node's local matrix: translate * rotate * scale.
Matrix2x3 LocalMatrix(const Node& node);
// Matrices and colour transforms from the stage down to the node (alpha included).
Matrix2x3 WorldMatrix(const Node& node);
ColorXform LocalCxform(const Node& node);
ColorXform WorldCxform(const Node& node);

// The child of that name, or null.
Node* FindChild(const Node& clip, std::string_view name);
// The block's mask shape, or null.
Node* MaskOf(const Node& clip);
// True while the node is part of the instance's tree.
bool InTree(const MovieInstance& instance, const Node& node);

// The frame of a label in the clip's timeline; false when it has none of that name.
bool FindLabel(const Node& clip, std::string_view label, int& frame);
// Enters a frame of the clip (clamped to its frames): its keys, then its `stop` and `on`
// actions. Play or stop is left as it was; GotoAndPlay sets it first (goto_and_play with true,
// goto_and_stop with false), so a `stop` on that frame still stops the clip.
void GotoFrame(MovieInstance& instance, Node& clip, int frame);
void GotoAndPlay(MovieInstance& instance, Node& clip, int frame, bool play);

// Makes an instance of the symbol as a child of the clip at the depth (-1: after every child),
// and enters its frame 0. Null with the reason when the symbol is unknown or the name or depth
// is taken.
Node* AttachClip(MovieInstance& instance, Node& parent, std::string_view symbol, std::string_view name, int depth,
                 std::string& error);
// Takes an attached clip out of the tree; false for other nodes.
bool RemoveClip(MovieInstance& instance, Node& clip);

// Sets a text field's text. Texts from scripts are offered to the translator only when it
// translates script texts.
void SetFieldText(MovieInstance& instance, Node& field, std::string_view text, bool html, bool from_script);
// Offers the texts whose translation answered false to the translator again.
void RetryTranslations(MovieInstance& instance);

}  // namespace uikit::movie_detail
