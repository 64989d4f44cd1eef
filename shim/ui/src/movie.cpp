// Movie instances: the display tree built from a definition (symbols expanded, imported movies'
// roots as children, clips that scripts attach), its transforms, its text fields' translation,
// and the `Movie` operations, which hand time to the timeline, paths to the script and drawing to
// the display.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <numbers>

#include "movie_tree.h"
#include "uikit/translator.h"

namespace uikit {
namespace movie_detail {
namespace {

// The clip an import that failed to load shows: empty, one frame.
const gfx::Block kEmptyBlock{};

// A colour's channels as multipliers: r, g, b, a of an ARGB value, 0..1.
void SetTint(ColorXform& cxform, uint32_t argb) {
    const int shift[4] = {16, 8, 0, 24};
    for (int i = 0; i < 4; ++i) cxform.mul[i] = static_cast<float>((argb >> shift[i]) & 0xFFu) / 255.0f;
}

// The node kind a definition object becomes.
NodeKind KindOf(gfx::ObjectKind kind) {
    switch (kind) {
        case gfx::ObjectKind::bitmap:
            return NodeKind::bitmap;
        case gfx::ObjectKind::text:
            return NodeKind::text;
        case gfx::ObjectKind::use:
        case gfx::ObjectKind::movie:
            return NodeKind::clip;
        default:
            return NodeKind::shape;
    }
}

// Makes a clip playing `block` from frame 0.
std::unique_ptr<ClipState> MakeClip(const gfx::Block& block) {
    auto clip = std::make_unique<ClipState>();
    clip->block = &block;
    clip->frames = std::max(1, block.frames);
    clip->loop = block.loop;
    return clip;
}

// Offers the field's text to the translator, keeping its own text when it answers false. The
// field counts as changed only when the text it shows does: a retry answered false again, as it
// is every frame for a text the translator has no entry for, leaves its layout as it was.
void Translate(MovieInstance& instance, Node& field) {
    TextState& state = *field.text;
    const bool was_pending = state.retry_translation;
    std::string shown = state.source;
    state.retry_translation = false;
    if (Ref<Translator> translator = instance.slot_as<Translator>(Slot::translator)) {
        std::u16string out;
        if (translator->translate(out, utf8_to_utf16(state.source))) {
            shown = utf16_to_utf8(out);
        } else {
            state.retry_translation = true;
        }
    }
    instance.pending_translations += int{state.retry_translation} - int{was_pending};
    if (shown == state.shown) return;
    state.shown = std::move(shown);
    ++state.version;
}

void BuildChildren(MovieInstance& instance, Node& clip);

// Makes the node of one child definition, with its subtree.
std::unique_ptr<Node> BuildNode(MovieInstance& instance, const MovieDef& movie, const gfx::DisplayObject& def) {
    auto node = std::make_unique<Node>();
    ++instance.node_count;
    node->kind = KindOf(def.kind);
    node->def = &def;
    node->movie = &movie;
    node->name = def.name;
    node->x = def.x;
    node->y = def.y;
    node->sx = def.sx;
    node->sy = def.sy;
    node->rot = def.rot;
    node->alpha = def.alpha;
    node->visible = def.visible;
    node->blend = def.blend;
    SetTint(node->cxform, def.tint);
    const gfx::MovieModel& model = movie.contents().model;
    switch (def.kind) {
        case gfx::ObjectKind::bitmap:
            node->image = def.image;
            break;
        case gfx::ObjectKind::text:
            node->text = std::make_unique<TextState>();
            node->text->settings = def.text;
            node->text->source = def.text.text;
            node->text->html = def.text.html;
            Translate(instance, *node);
            break;
        case gfx::ObjectKind::use:
            node->clip = MakeClip(model.symbols[static_cast<size_t>(def.symbol)]);
            BuildChildren(instance, *node);
            break;
        case gfx::ObjectKind::movie: {
            const auto& imports = movie.contents().imports;
            const size_t index = static_cast<size_t>(def.import);
            const MovieDef* imported = index < imports.size() ? imports[index].get() : nullptr;
            node->clip = MakeClip(imported ? imported->contents().model.root : kEmptyBlock);
            if (imported) node->movie = imported;
            BuildChildren(instance, *node);
            break;
        }
        default: {  // shapes: tessellated once per definition object
            node->has_fill = def.has_fill;
            node->fill = def.fill;
            node->has_line = def.has_line;
            node->line = def.line_color;
            auto [entry, added] = instance.meshes.try_emplace(&def);
            if (added) entry->second = TessellateShape(def);
            node->mesh = entry->second;
            break;
        }
    }
    return node;
}

// Builds the children of a clip from its block, in declaration order.
void BuildChildren(MovieInstance& instance, Node& clip) {
    const gfx::Block& block = *clip.clip->block;
    clip.children.reserve(block.children.size());
    clip.clip->declared.reserve(block.children.size());
    for (const gfx::DisplayObject& def : block.children) {
        std::unique_ptr<Node> child = BuildNode(instance, *clip.movie, def);
        child->parent = &clip;
        child->depth = static_cast<int>(clip.children.size());
        clip.clip->declared.push_back(child.get());
        clip.children.push_back(std::move(child));
    }
}

}  // namespace

// The override when the instance has one for the slot, else the definition's snapshot.
Ref<Object> MovieInstance::slot(Slot which) const {
    for (const loader_detail::SlotEntry& entry : overrides) {
        if (entry.slot == which) return entry.object;
    }
    return loader_detail::find_slot(def->contents().slots, which);
}

// Formats the message for the log slot.
void MovieInstance::log(uint32_t type, const char* format, ...) const {
    Ref<Log> sink = slot_as<Log>(Slot::log);
    if (!sink) return;
    va_list args;
    va_start(args, format);
    sink->message(type, format, args);
    va_end(args);
}

// The root clip with the definition's root block expanded below it.
std::unique_ptr<Node> BuildTree(MovieInstance& instance) {
    auto root = std::make_unique<Node>();
    ++instance.node_count;
    root->kind = NodeKind::clip;
    root->movie = instance.def.get();
    root->name = kRootName;
    root->clip = MakeClip(instance.def->contents().model.root);
    BuildChildren(instance, *root);
    return root;
}

// Scale first, then rotation (degrees), then the position.
Matrix2x3 LocalMatrix(const Node& node) {
    const float radians = node.rot * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(radians), s = std::sin(radians);
    Matrix2x3 m;
    m.m[0][0] = c * node.sx;
    m.m[0][1] = -s * node.sy;
    m.m[0][2] = node.x;
    m.m[1][0] = s * node.sx;
    m.m[1][1] = c * node.sy;
    m.m[1][2] = node.y;
    return m;
}

// The parents' matrices applied after the node's own.
Matrix2x3 WorldMatrix(const Node& node) {
    Matrix2x3 world = LocalMatrix(node);
    for (const Node* up = node.parent; up; up = up->parent) world = LocalMatrix(*up) * world;
    return world;
}

// The node's colour transform with its alpha applied last.
ColorXform LocalCxform(const Node& node) {
    ColorXform alpha;
    alpha.mul[3] = node.alpha;
    return ColorXform::concat(alpha, node.cxform);
}

// The parents' colour transforms applied after the node's own.
ColorXform WorldCxform(const Node& node) {
    ColorXform world = LocalCxform(node);
    for (const Node* up = node.parent; up; up = up->parent) world = ColorXform::concat(LocalCxform(*up), world);
    return world;
}

// The first child of that name in paint order.
Node* FindChild(const Node& clip, std::string_view name) {
    for (const auto& child : clip.children) {
        if (child->name == name) return child.get();
    }
    return nullptr;
}

// The declared child the block names as its mask.
Node* MaskOf(const Node& clip) {
    if (!clip.clip) return nullptr;
    const int mask = clip.clip->block->mask;
    if (mask < 0 || static_cast<size_t>(mask) >= clip.clip->declared.size()) return nullptr;
    return clip.clip->declared[static_cast<size_t>(mask)];
}

// Walks up to the top: removed subtrees end on a node marked removed.
bool InTree(const MovieInstance& instance, const Node& node) {
    const Node* top = &node;
    while (top->parent) {
        if (top->removed) return false;
        top = top->parent;
    }
    return top == instance.root.get();
}

Node* AttachClip(MovieInstance& instance, Node& parent, std::string_view symbol, std::string_view name, int depth,
                 std::string& error) {
    const gfx::MovieModel& model = parent.movie->contents().model;
    const int index = model.find_symbol(symbol);
    if (!parent.clip) {
        error = "only clips have children";
        return nullptr;
    }
    if (index < 0) {
        error = "unknown symbol '" + std::string(symbol) + "'";
        return nullptr;
    }
    if (FindChild(parent, name)) {
        error = "a child named '" + std::string(name) + "' exists";
        return nullptr;
    }
    auto& children = parent.children;
    if (depth < 0) {
        depth = children.empty() ? 0 : children.back()->depth + 1;
    } else if (std::any_of(children.begin(), children.end(), [depth](const auto& c) { return c->depth == depth; })) {
        error = "depth " + std::to_string(depth) + " is taken";
        return nullptr;
    }
    if (instance.node_count >= gfx::kMaxExpandedObjects) {
        error = "too many objects";
        return nullptr;
    }

    auto node = std::make_unique<Node>();
    ++instance.node_count;
    node->kind = NodeKind::clip;
    node->movie = parent.movie;
    node->name = std::string(name);
    node->parent = &parent;
    node->depth = depth;
    node->clip = MakeClip(model.symbols[static_cast<size_t>(index)]);
    node->clip->attached = true;
    BuildChildren(instance, *node);
    Node* attached = node.get();
    auto at = std::upper_bound(children.begin(), children.end(), depth,
                               [](int d, const std::unique_ptr<Node>& c) { return d < c->depth; });
    children.insert(at, std::move(node));

    ApplySubtreeKeys(*attached);
    RunSubtreeActions(instance, *attached);
    return attached;
}

// Tells the script first, then moves the subtree aside until the operation ends.
bool RemoveClip(MovieInstance& instance, Node& clip) {
    if (!clip.clip || !clip.clip->attached || clip.removed || !clip.parent) return false;
    if (instance.script) instance.script->forget_node(clip);
    PreOrder(clip, [&instance](Node& node) {
        --instance.node_count;
        if (node.text && node.text->retry_translation) --instance.pending_translations;
    });
    auto& siblings = clip.parent->children;
    auto at = std::find_if(siblings.begin(), siblings.end(), [&clip](const auto& c) { return c.get() == &clip; });
    clip.removed = true;
    instance.removed.push_back(std::move(*at));
    siblings.erase(at);
    return true;
}

// New source text; translated when the text is the movie's own or the translator takes script
// texts, shown as given otherwise.
void SetFieldText(MovieInstance& instance, Node& field, std::string_view text, bool html, bool from_script) {
    if (!field.text) return;
    TextState& state = *field.text;
    state.source = std::string(text);
    state.html = html;
    Ref<Translator> translator = instance.slot_as<Translator>(Slot::translator);
    if (!from_script || (translator && (translator->caps() & Translator::kTranslateScriptTexts))) {
        Translate(instance, field);
    } else {
        if (state.retry_translation) --instance.pending_translations;
        state.retry_translation = false;
        state.shown = state.source;
    }
    ++state.version;  // a text set anew is laid out anew, its look (plain or HTML) perhaps another
}

// Walks the tree only while some field waits for a translation.
void RetryTranslations(MovieInstance& instance) {
    if (instance.pending_translations <= 0 || !instance.root) return;
    PreOrder(*instance.root, [&instance](Node& node) {
        if (node.text && node.text->retry_translation) Translate(instance, node);
    });
}

}  // namespace movie_detail

using movie_detail::BusyScope;

// The instance with its script state; the first frame now or at the first advance.
Ref<Movie> MovieDef::create_instance(bool init_first_frame) const {
    auto instance = std::make_unique<movie_detail::MovieInstance>();
    instance->def = Ref<MovieDef>::retain(const_cast<MovieDef*>(this));
    movie_detail::MovieInstance& inside = *instance;
    Ref<Movie> movie = make_ref<Movie>(std::move(instance));
    if (!movie) return nullptr;
    inside.movie = movie.get();
    inside.script = movie_detail::CreateScriptHost(inside);
    if (init_first_frame) {
        BusyScope busy(inside);
        movie_detail::BuildFirstFrame(inside);
    }
    return movie;
}

Movie::Movie(std::unique_ptr<movie_detail::MovieInstance> instance) : instance_(std::move(instance)) {}

// The script goes before the tree it refers to.
Movie::~Movie() { instance_->script.reset(); }

const MovieDef& Movie::definition() const { return *instance_->def; }

// Clamped to 0..1.
void Movie::set_background_alpha(float alpha) {
    instance_->background_alpha = alpha > 0.0f ? std::min(alpha, 1.0f) : 0.0f;  // NaN counts as 0
}

void Movie::set_viewport(const Viewport& viewport) { instance_->viewport = viewport; }

// Checks the type as the loader does; ext_call takes an external handler.
bool Movie::set_slot(Slot slot, Ref<Object> object) {
    if (object) {
        const bool fits = slot == Slot::ext_call ? dynamic_cast<ExternalHandler*>(object.get()) != nullptr
                                                 : loader_detail::FitsSlot(slot, *object);
        if (!fits) return false;
    }
    auto& overrides = instance_->overrides;
    auto entry = std::find_if(overrides.begin(), overrides.end(), [slot](const auto& e) { return e.slot == slot; });
    if (entry == overrides.end()) {
        overrides.push_back({slot, std::move(object)});
    } else {
        entry->object = std::move(object);
    }
    return true;
}

// The first frame if needed, then the steps the time pays for.
void Movie::advance(float seconds, int max_catchup) {
    BusyScope busy(*instance_);
    movie_detail::BuildFirstFrame(*instance_);
    movie_detail::AdvanceTime(*instance_, seconds, max_catchup);
}

bool Movie::has_looped() const { return instance_->looped; }

int Movie::frame() const { return instance_->root ? instance_->root->clip->frame : 0; }

// Enters the root frame, building the first frame if needed.
void Movie::goto_frame(int frame) {
    BusyScope busy(*instance_);
    movie_detail::BuildFirstFrame(*instance_);
    movie_detail::GotoFrame(*instance_, *instance_->root, frame);
}

// Path operations: the script's, on the tree of the first frame (built now if not yet).
bool Movie::is_available(const char* path) {
    BusyScope busy(*instance_);
    movie_detail::BuildFirstFrame(*instance_);
    return instance_->script && instance_->script->is_available(path);
}

bool Movie::invoke(const char* path, Value* result, const Value* args, unsigned count) {
    BusyScope busy(*instance_);
    movie_detail::BuildFirstFrame(*instance_);
    return instance_->script && instance_->script->invoke(path, result, args, count);
}

bool Movie::get_var(const char* path, Value& out) {
    BusyScope busy(*instance_);
    movie_detail::BuildFirstFrame(*instance_);
    return instance_->script && instance_->script->get_var(path, out);
}

bool Movie::set_var(const char* path, const Value& value) {
    BusyScope busy(*instance_);
    movie_detail::BuildFirstFrame(*instance_);
    return instance_->script && instance_->script->set_var(path, value);
}

void Movie::set_call_result(const Value& value) {
    if (instance_->script) instance_->script->set_call_result(value);
}

// Hands the tree to the display when there is a renderer and a first frame.
void Movie::display() {
    if (!instance_->root) return;
    Ref<RenderSlot> slot = instance_->slot_as<RenderSlot>(Slot::render);
    if (!slot || !slot->renderer) return;
    movie_detail::DisplayMovie(*instance_, *slot->renderer, *slot);
}

}  // namespace uikit
