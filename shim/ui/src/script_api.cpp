// A movie's own script: one private Lua state per instance, sandboxed (no file, OS or code-loading
// functions, no metatable a script could give a finalizer, `math.random` on the kit generator), on
// the kit heap with a byte limit, an instruction budget per entry call (pattern matching and
// xpcall's handlers spend it too) and a depth limit on nested entries and external calls. It
// offers the movie's display objects as userdata with properties and methods, `trace`, `movie`,
// `ext.call`, and answers the program's path calls. Every entry runs protected with a traceback;
// errors go to the log and the movie goes on.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/lua_counted_work.h"
#include "base/lua_patterns.h"
#include "base/lua_xpcall.h"
#include "gfx_lex_local.h"
#include "movie_tree.h"
#include "script_local.h"

namespace uikit::script_detail {
namespace {

std::mutex g_limits_mutex;
std::optional<ScriptLimits> g_limits_override;

}  // namespace

ScriptLimits CurrentScriptLimits() {
    std::lock_guard hold(g_limits_mutex);
    return g_limits_override.value_or(ScriptLimits{});
}

void OverrideScriptLimits(const ScriptLimits* limits) {
    std::lock_guard hold(g_limits_mutex);
    if (limits) {
        g_limits_override = *limits;
    } else {
        g_limits_override.reset();
    }
}

}  // namespace uikit::script_detail

namespace uikit::movie_detail {
namespace {

using script_detail::kNodeMetatable;
using script_detail::ScriptLimits;

// The step hook runs every this many VM instructions (fewer when the budget is smaller).
constexpr uint32_t kHookInterval = 1000;
// More arguments than this never fit on a Lua stack.
constexpr unsigned kMaxInvokeArgs = 1u << 16;
// Levels of a traceback before it is cut short.
constexpr int kTracebackLevels = 16;
// The chunk's name starts with this (Lua shows "@<path>" as the path itself).
constexpr char kChunkNamePrefix = '@';
// A compiled chunk starts with this; only source text is run.
constexpr std::string_view kPrecompiledSignature = LUA_SIGNATURE;
// Lua's message when an allocation fails.
constexpr const char* kOutOfMemory = "not enough memory";
// A script's text properties are limited as the movie format's are.
constexpr float kMinTextSize = 1.0f / gfx::kGeometryUnit;
constexpr float kMaxTextBox = gfx::kMaxGeometry;
// Colour components from scripts, in 0..255 units.
constexpr float kComponentMax = 255.0f;

// Missing paths a script remembers at most between runs of its code.
constexpr size_t kRememberedAbsentPaths = 32;

constexpr std::string_view kKindNames[] = {"shape", "bitmap", "text", "clip"};
constexpr std::string_view kAlignNames[] = {"left", "right", "center"};  // TextParams::halign

// A display object's userdata: the node, or null once it has left the tree.
struct NodeBox {
    Node* node;
};

// What an external call is answered with: set by Movie::set_call_result while the handler runs.
struct PendingResult {
    bool set = false;
    Value value;
    std::string text;  // a string result's bytes; `value.string` is not used
};

class MovieScript;
MovieScript& HostOf(lua_State* L);

// The dotted path of a node from the root: "_root.menu.cursor".
std::string NodePath(const Node& node) {
    if (!node.parent) return kRootName;
    return NodePath(*node.parent) + "." + node.name;
}

// The movie's instance script.
class MovieScript final : public ScriptHost {
public:
    MovieScript(MovieInstance& instance, const ScriptLimits& limits)
        : instance_(instance),
          limits_(limits),
          hook_interval_(std::max<uint32_t>(1, std::min(limits.steps_per_entry, kHookInterval))) {}
    ~MovieScript() override;

    // Makes the state with its libraries and API; false (logged) when that fails.
    bool open();

    void run_chunk() override;
    void call_frame_function(Node& clip, const std::string& name) override;
    void call_on_frame(Node& node) override;
    void forget_node(Node& node) override;
    bool is_available(const char* path) override;
    bool invoke(const char* path, Value* result, const Value* args, unsigned count) override;
    bool get_var(const char* path, Value& out) override;
    bool set_var(const char* path, const Value& value) override;
    void set_call_result(const Value& value) override;

    // For the API's functions.
    MovieInstance& instance() { return instance_; }
    bool closing() const { return closing_; }
    int ext_call(lua_State* L, const char* method, int count);
    void push_node(lua_State* L, Node& node);
    void push_value(lua_State* L, const Value& value, const std::string* text = nullptr);
    // The value at the index; a string points into Lua and is valid while the value stays on the
    // stack, unless `hold` keeps a copy until the next call into the movie.
    Value to_value(lua_State* L, int index, bool hold);
    // Replaces a registry reference (a node's handler) by the value at the index, or clears it.
    void set_ref(lua_State* L, int& ref, int index);

    // The Lua allocator and the step hook.
    static void* Allocate(void* ud, void* block, size_t old_size, size_t new_size);
    static void StepHook(lua_State* L, lua_Debug* ar);
    // Counts steps of the entry in progress (instructions, or a native call's work); raises the
    // step limit's error once its budget is spent.
    void spend_steps(lua_State* L, int64_t steps);

private:
    template <class Body>
    bool enter(const Node* clip, Body&& body);
    template <class Body>
    bool quietly(Body&& body);
    template <class Body>
    int protected_call(Body& body);
    bool split(const char* path, std::vector<std::string_view>& keys);
    void report(std::string_view message, const Node* clip);
    void report_lua_error(int status, const Node* clip);
    void collect_garbage();
    void forget_tree(lua_State* L, Node& node);
    void unref(lua_State* L, int& ref);

    MovieInstance& instance_;
    const ScriptLimits limits_;
    const uint32_t hook_interval_;
    lua_State* L_ = nullptr;
    size_t heap_used_ = 0;
    bool heap_refused_ = false;      // the allocator refused a block since the entry began
    int collector_ref_ = LUA_NOREF;  // a full collection, made in advance: calling it needs no memory
    int runner_ref_ = LUA_NOREF;     // RunEntry, made in advance: an entry allocates nothing to start
    int64_t steps_left_ = 0;
    int depth_ = 0;
    bool closing_ = false;
    bool warned_no_handler_ = false;
    int undefined_ref_ = LUA_NOREF;       // ext.undefined
    int handles_ref_ = LUA_NOREF;         // weak table: light userdata -> value handed out as tag 6
    const Node* entry_clip_ = nullptr;    // the clip of the innermost entry, if any
    std::vector<PendingResult> results_;  // one per external call in progress
    std::deque<std::string> held_;        // strings handed to the program
    // Entries that may have run script code (or changed the tree), and the paths found missing
    // since the last of them: until script code runs again nothing can define them, so a movie
    // that runs none between frames answers the program's repeated questions (events it does
    // not handle) without entering Lua.
    uint64_t script_runs_ = 0;
    uint64_t absent_since_ = 0;
    std::vector<std::string> absent_;
};

MovieScript& HostOf(lua_State* L) {
    void* host = nullptr;
    lua_getallocf(L, &host);
    return *static_cast<MovieScript*>(host);
}

// ---- running code ---------------------------------------------------------------------------

// A body to run protected, as the light userdata argument of RunEntry: its runner and its address.
struct EntryBody {
    void (*run)(void* body, lua_State* L);
    void* body;
};

template <class Body>
void RunEntryBody(void* body, lua_State* L) {
    (*static_cast<Body*>(body))(L);
}

// Runs the body its argument names, on an empty stack.
int RunEntry(lua_State* L) {
    const EntryBody entry = *static_cast<const EntryBody*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    entry.run(entry.body, L);
    return 0;
}

// The traceback of an error: the message (other error objects are named by type), then the
// calling levels, cut short after kTracebackLevels.
int Traceback(lua_State* L) {
    if (!lua_isstring(L, 1)) {
        lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        lua_replace(L, 1);
    }
    lua_settop(L, 1);
    lua_pushliteral(L, "\nstack traceback:");
    lua_Debug ar;
    for (int level = 1; lua_getstack(L, level, &ar); ++level) {
        if (level > kTracebackLevels) {
            lua_pushliteral(L, "\n\t...");
            break;
        }
        lua_getinfo(L, "Snl", &ar);
        lua_pushfstring(L, "\n\t%s:", ar.short_src);
        if (ar.currentline > 0) lua_pushfstring(L, "%d:", ar.currentline);
        if (*ar.namewhat != '\0') {
            lua_pushfstring(L, " in function '%s'", ar.name);
        } else if (*ar.what == 'm') {
            lua_pushliteral(L, " in main chunk");
        } else if (*ar.what == 'C' || *ar.what == 't') {
            lua_pushliteral(L, " ?");
        } else {
            lua_pushfstring(L, " in function <%s:%d>", ar.short_src, ar.linedefined);
        }
        lua_concat(L, lua_gettop(L));
    }
    lua_concat(L, lua_gettop(L));
    return 1;
}

// Calls the function below its `count` arguments with a traceback handler; an error is raised
// again with the traceback in its message.
void CallTraced(lua_State* L, int count, int results) {
    const int base = lua_gettop(L) - count;
    lua_pushcfunction(L, Traceback);
    lua_insert(L, base);
    const int status = lua_pcall(L, count, results, base);
    lua_remove(L, base);
    if (status != 0) lua_error(L);
}

// Closing runs none of the script's code: nothing a script can make has a finalizer of its own
// (Lua would run one with the step hook off), and the API refuses any call while the state closes.
MovieScript::~MovieScript() {
    if (!L_) return;
    closing_ = true;
    lua_close(L_);
}

void* MovieScript::Allocate(void* ud, void* block, size_t old_size, size_t new_size) {
    auto* host = static_cast<MovieScript*>(ud);
    const size_t old_bytes = block ? old_size : 0;
    if (new_size == 0) {
        heap_free(block);
        host->heap_used_ -= old_bytes;
        return nullptr;
    }
    if (new_size > old_bytes && host->heap_used_ - old_bytes + new_size > host->limits_.heap_bytes) {
        host->heap_refused_ = true;
        return nullptr;
    }
    void* moved = heap_realloc(block, new_size);
    if (moved) host->heap_used_ = host->heap_used_ - old_bytes + new_size;
    return moved;
}

// Counts the instructions of the entry in progress (coroutines included: they inherit the
// hook). Once the budget is spent, every further instruction raises the error again, so a
// script cannot go on by catching it.
void MovieScript::StepHook(lua_State* L, lua_Debug*) { HostOf(L).spend_steps(L, lua_gethookcount(L)); }

void MovieScript::spend_steps(lua_State* L, int64_t steps) {
    const int counted = lua_gethookcount(L);
    steps_left_ -= steps;
    if (steps_left_ > 0) {
        // A coroutine left on single steps by an earlier entry goes back to the interval.
        if (counted != static_cast<int>(hook_interval_))
            lua_sethook(L, StepHook, LUA_MASKCOUNT, static_cast<int>(hook_interval_));
        return;
    }
    if (counted != 1) lua_sethook(L, StepHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "script step limit reached (%d instructions)", static_cast<int>(limits_.steps_per_entry));
}

// A movie script's pattern matching, and the work of its library functions that a number sets,
// count against its entry's steps.
class EntryBudget final : public vorlin::PatternBudget {
public:
    void Spend(lua_State* L, int64_t steps) override { HostOf(L).spend_steps(L, steps); }
};

EntryBudget g_entry_budget;

// One entry into the script from the movie or the program: protected, with the depth counted;
// the outermost entry gets a new instruction budget and drops the strings handed out before.
template <class Body>
bool MovieScript::enter(const Node* clip, Body&& body) {
    if (!L_ || closing_) return false;
    if (depth_ >= limits_.max_depth) {
        report("script calls nested deeper than " + std::to_string(limits_.max_depth), clip);
        return false;
    }
    ++script_runs_;
    if (depth_ == 0) {
        held_.clear();
        heap_refused_ = false;
        steps_left_ = limits_.steps_per_entry;
        lua_sethook(L_, StepHook, LUA_MASKCOUNT, static_cast<int>(hook_interval_));
    }
    ++depth_;
    const Node* outer_clip = entry_clip_;
    entry_clip_ = clip;
    const int status = protected_call(body);
    entry_clip_ = outer_clip;
    --depth_;
    if (status != 0) report_lua_error(status, clip);
    return status == 0;
}

// A protected call of the kit's own (no budget, nothing logged): false when it failed.
template <class Body>
bool MovieScript::quietly(Body&& body) {
    if (!L_) return false;
    ++script_runs_;
    const int status = protected_call(body);
    if (status != 0) lua_pop(L_, 1);
    return status == 0;
}

// Runs the body protected: the status of the call, its error on the stack when not 0. Once the
// state is set up the runner is the one kept in the registry, so that frequent entries (events,
// frame handlers) leave no closure behind for the collector; before that, a closure of its own.
template <class Body>
int MovieScript::protected_call(Body& body) {
    EntryBody entry{RunEntryBody<Body>, &body};
    if (runner_ref_ == LUA_NOREF) return lua_cpcall(L_, RunEntry, &entry);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, runner_ref_);
    lua_pushlightuserdata(L_, &entry);
    return lua_pcall(L_, 1, 0, 0);
}

// Writes a script error: "Error: <message>[ (<file>[, <clip path>])]\n", the suffixes as the
// script options ask.
void MovieScript::report(std::string_view message, const Node* clip) {
    Ref<ScriptOptions> options = instance_.slot_as<ScriptOptions>(Slot::script_options);
    const uint32_t flags = options ? options->flags : 0;
    std::string text = "Error: ";
    text += message;
    if (flags & ScriptOptions::kAppendFile) {
        text += " (" + instance_.def->path();
        if ((flags & ScriptOptions::kAppendClipPath) && clip) text += ", " + NodePath(*clip);
        text += ")";
    }
    instance_.log(log_script_error, "%s\n", text.c_str());
}

// Reports the error a failed entry left on the stack and pops it. After running out of memory the
// state collects its garbage, so that the next entry finds room.
void MovieScript::report_lua_error(int status, const Node* clip) {
    // Only a string is read without converting it: converting could need memory.
    size_t length = 0;
    const char* text = lua_type(L_, -1) == LUA_TSTRING ? lua_tolstring(L_, -1, &length) : nullptr;
    std::string message = text ? std::string(text, length) : "(error object is not a string)";
    lua_pop(L_, 1);
    if (status == LUA_ERRMEM || (heap_refused_ && message == kOutOfMemory)) {
        message = std::string(kOutOfMemory) + " (the script heap is limited to " + std::to_string(limits_.heap_bytes) +
                  " bytes)";
    }
    report(message, clip);
    if (heap_refused_) collect_garbage();
}

// Runs the collector made in advance; a call of a function that exists needs no memory.
void MovieScript::collect_garbage() {
    lua_rawgeti(L_, LUA_REGISTRYINDEX, collector_ref_);
    if (lua_pcall(L_, 0, 0, 0) != 0) lua_pop(L_, 1);
}

// ---- values ---------------------------------------------------------------------------------

Value MovieScript::to_value(lua_State* L, int index, bool hold) {
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    switch (lua_type(L, index)) {
        case LUA_TNIL:
        case LUA_TNONE:
            return Value::make_null();
        case LUA_TBOOLEAN:
            return Value::make_boolean(lua_toboolean(L, index) != 0);
        case LUA_TNUMBER:
            return Value::make_number(static_cast<double>(lua_tonumber(L, index)));
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            if (!hold) return Value::make_string(text);
            held_.emplace_back(text, length);
            return Value::make_string(held_.back().c_str());
        }
        default:
            break;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, undefined_ref_);
    const bool undefined = lua_rawequal(L, index, -1) != 0;
    lua_pop(L, 1);
    if (undefined) return Value::make_undefined();
    // Tables, functions and display objects are handed out as their address; the handle table
    // finds the value again while it lives.
    const void* address = lua_topointer(L, index);
    lua_rawgeti(L, LUA_REGISTRYINDEX, handles_ref_);
    lua_pushlightuserdata(L, const_cast<void*>(address));
    lua_pushvalue(L, index);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return Value::make_other(address);
}

// Pushes a program value: undefined is `ext.undefined`, null nil, numbers narrow to the script's
// floats; an address handed out before is its value again (nil once that is gone). A string is
// `text` when given (a copy the movie keeps), else the value's own pointer.
void MovieScript::push_value(lua_State* L, const Value& value, const std::string* text) {
    switch (value.tag) {
        case ValueTag::undefined:
            lua_rawgeti(L, LUA_REGISTRYINDEX, undefined_ref_);
            return;
        case ValueTag::boolean:
            lua_pushboolean(L, value.boolean);
            return;
        case ValueTag::number:
            lua_pushnumber(L, static_cast<lua_Number>(value.number));
            return;
        case ValueTag::string:
            if (text) {
                lua_pushlstring(L, text->data(), text->size());
            } else if (value.string) {
                lua_pushstring(L, value.string);
            } else {
                lua_pushnil(L);
            }
            return;
        case ValueTag::other:
            lua_rawgeti(L, LUA_REGISTRYINDEX, handles_ref_);
            lua_pushlightuserdata(L, const_cast<void*>(value.other));
            lua_rawget(L, -2);
            lua_remove(L, -2);
            return;
        case ValueTag::null:
        default:
            lua_pushnil(L);
            return;
    }
}

void MovieScript::set_ref(lua_State* L, int& ref, int index) {
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    unref(L, ref);
    if (lua_isnil(L, index)) return;
    lua_pushvalue(L, index);
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

void MovieScript::unref(lua_State* L, int& ref) {
    if (ref == kNoScriptRef) return;
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    ref = kNoScriptRef;
}

// ---- display objects ------------------------------------------------------------------------

// The display object at the index; an error when it is not one or has left the tree.
Node& CheckNode(lua_State* L, int index) {
    auto* box = static_cast<NodeBox*>(luaL_checkudata(L, index, kNodeMetatable));
    if (!box->node) luaL_error(L, "the display object was removed");
    if (HostOf(L).closing()) luaL_error(L, "the movie is closed");
    return *box->node;
}

Node& CheckClip(lua_State* L, int index) {
    Node& node = CheckNode(L, index);
    if (node.kind != NodeKind::clip) luaL_error(L, "%s is not a clip", NodePath(node).c_str());
    return node;
}

void MovieScript::push_node(lua_State* L, Node& node) {
    if (node.script_ref != kNoScriptRef) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, node.script_ref);
        return;
    }
    auto* box = static_cast<NodeBox*>(lua_newuserdata(L, sizeof(NodeBox)));
    box->node = &node;
    luaL_getmetatable(L, kNodeMetatable);
    lua_setmetatable(L, -2);
    lua_newtable(L);  // the script's own fields
    lua_setfenv(L, -2);
    lua_pushvalue(L, -1);
    node.script_ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

// A finite number for the property, or an error.
float CheckFinite(lua_State* L, int index, const char* what) {
    if (lua_type(L, index) != LUA_TNUMBER) luaL_error(L, "%s must be a number", what);
    const float value = static_cast<float>(lua_tonumber(L, index));
    if (!std::isfinite(value)) luaL_error(L, "%s must be a finite number", what);
    return value;
}

// One of the names; its position, or an error naming the property.
int CheckChoice(lua_State* L, int index, const char* what, const std::string_view* names, size_t count) {
    const char* text = lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : nullptr;
    for (size_t i = 0; text && i < count; ++i) {
        if (names[i] == text) return static_cast<int>(i);
    }
    return luaL_error(L, "bad %s '%s'", what, text ? text : luaL_typename(L, index));
}

// "#RRGGBB" or "#RRGGBBAA" as ARGB, or an error.
uint32_t CheckColor(lua_State* L, int index, const char* what) {
    uint32_t argb = 0;
    const char* text = lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : nullptr;
    if (!text || !gfx::ReadColor(text, argb)) luaL_error(L, "%s must be a colour \"#RRGGBB[AA]\"", what);
    return argb;
}

void PushColor(lua_State* L, uint32_t argb) {
    char text[10];
    std::snprintf(text, sizeof text, "#%06X%02X", static_cast<unsigned>(argb & 0xFFFFFFu),
                  static_cast<unsigned>(argb >> 24));
    lua_pushstring(L, text);
}

void PushName(lua_State* L, std::string_view name) { lua_pushlstring(L, name.data(), name.size()); }

// The definition whose images and symbols the node uses.
const MovieDef& DefOf(MovieScript& host, const Node& node) { return node.movie ? *node.movie : *host.instance().def; }

// A text field's settings changed: it is laid out again.
void TextChanged(Node& node) { ++node.text->version; }

// Properties: the kinds that have them, how they are read and, unless read-only, written.
using Getter = void (*)(lua_State* L, MovieScript& host, Node& node);
using Setter = void (*)(lua_State* L, MovieScript& host, Node& node, int value);

constexpr uint8_t KindBit(NodeKind kind) { return static_cast<uint8_t>(1u << static_cast<unsigned>(kind)); }
constexpr uint8_t kAllKinds = 0xF;
constexpr uint8_t kShapes = KindBit(NodeKind::shape), kBitmaps = KindBit(NodeKind::bitmap),
                  kTexts = KindBit(NodeKind::text), kClips = KindBit(NodeKind::clip);

struct Property {
    const char* name;
    uint8_t kinds;
    Getter get;
    Setter set;  // null: read-only
};

// Where __newindex finds the key: setters name the property from it.
constexpr int kKeyIndex = 2;

// A float member of the node, read and written as a number.
template <float Node::*Member>
constexpr Property NumberProperty(const char* name) {
    return {name, kAllKinds, [](lua_State* L, MovieScript&, Node& node) { lua_pushnumber(L, node.*Member); },
            [](lua_State* L, MovieScript&, Node& node, int value) {
                node.*Member = CheckFinite(L, value, lua_tostring(L, kKeyIndex));
            }};
}

const Property kProperties[] = {
    {"name", kAllKinds, [](lua_State* L, MovieScript&, Node& node) { PushName(L, node.name); }, nullptr},
    {"parent", kAllKinds,
     [](lua_State* L, MovieScript& host, Node& node) {
         if (node.parent) {
             host.push_node(L, *node.parent);
         } else {
             lua_pushnil(L);
         }
     },
     nullptr},
    {"kind", kAllKinds,
     [](lua_State* L, MovieScript&, Node& node) { PushName(L, kKindNames[static_cast<size_t>(node.kind)]); }, nullptr},
    NumberProperty<&Node::x>("x"),
    NumberProperty<&Node::y>("y"),
    NumberProperty<&Node::sx>("sx"),
    NumberProperty<&Node::sy>("sy"),
    NumberProperty<&Node::rot>("rot"),
    {"alpha", kAllKinds, [](lua_State* L, MovieScript&, Node& node) { lua_pushnumber(L, node.alpha); },
     [](lua_State* L, MovieScript&, Node& node, int value) {
         node.alpha = std::clamp(CheckFinite(L, value, "alpha"), 0.0f, 1.0f);
     }},
    {"visible", kAllKinds, [](lua_State* L, MovieScript&, Node& node) { lua_pushboolean(L, node.visible); },
     [](lua_State* L, MovieScript&, Node& node, int value) {
         if (!lua_isboolean(L, value)) luaL_error(L, "visible must be a boolean");
         node.visible = lua_toboolean(L, value) != 0;
     }},
    {"blend", kAllKinds,
     [](lua_State* L, MovieScript&, Node& node) { PushName(L, gfx::kBlendNames[static_cast<size_t>(node.blend)]); },
     [](lua_State* L, MovieScript&, Node& node, int value) {
         node.blend =
             static_cast<gfx::Blend>(CheckChoice(L, value, "blend", gfx::kBlendNames, std::size(gfx::kBlendNames)));
     }},
    {"on_frame", kAllKinds,
     [](lua_State* L, MovieScript&, Node& node) {
         if (node.on_frame == kNoScriptRef) {
             lua_pushnil(L);
         } else {
             lua_rawgeti(L, LUA_REGISTRYINDEX, node.on_frame);
         }
     },
     [](lua_State* L, MovieScript& host, Node& node, int value) {
         if (!lua_isnil(L, value) && !lua_isfunction(L, value)) luaL_error(L, "on_frame must be a function or nil");
         host.set_ref(L, node.on_frame, value);
     }},
    // Shapes: fill and outline colours; nil takes them away.
    {"fill", kShapes,
     [](lua_State* L, MovieScript&, Node& node) {
         if (node.has_fill) {
             PushColor(L, node.fill);
         } else {
             lua_pushnil(L);
         }
     },
     [](lua_State* L, MovieScript&, Node& node, int value) {
         node.has_fill = !lua_isnil(L, value);
         if (node.has_fill) node.fill = CheckColor(L, value, "fill");
     }},
    {"line", kShapes,
     [](lua_State* L, MovieScript&, Node& node) {
         if (node.has_line) {
             PushColor(L, node.line);
         } else {
             lua_pushnil(L);
         }
     },
     [](lua_State* L, MovieScript&, Node& node, int value) {
         node.has_line = !lua_isnil(L, value);
         if (node.has_line) node.line = CheckColor(L, value, "line");
     }},
    // Bitmaps: the image id; nil hides the bitmap.
    {"image", kBitmaps,
     [](lua_State* L, MovieScript& host, Node& node) {
         const auto& images = DefOf(host, node).contents().model.images;
         if (node.image >= 0 && static_cast<size_t>(node.image) < images.size()) {
             PushName(L, images[static_cast<size_t>(node.image)].id);
         } else {
             lua_pushnil(L);
         }
     },
     [](lua_State* L, MovieScript& host, Node& node, int value) {
         if (lua_isnil(L, value)) {
             node.image = -1;
             return;
         }
         const char* id = lua_type(L, value) == LUA_TSTRING ? lua_tostring(L, value) : nullptr;
         const int image = id ? DefOf(host, node).contents().model.find_image(id) : -1;
         if (image < 0) luaL_error(L, "no image '%s' in the movie", id ? id : luaL_typename(L, value));
         node.image = image;
     }},
    // Text fields.
    {"text", kTexts, [](lua_State* L, MovieScript&, Node& node) { PushName(L, node.text->source); },
     [](lua_State* L, MovieScript& host, Node& node, int value) {
         const char* text = lua_tostring(L, value);
         if (!text) luaL_error(L, "text must be a string");
         SetFieldText(host.instance(), node, text, false, true);
     }},
    {"html", kTexts, [](lua_State* L, MovieScript&, Node& node) { PushName(L, node.text->source); },
     [](lua_State* L, MovieScript& host, Node& node, int value) {
         const char* text = lua_tostring(L, value);
         if (!text) luaL_error(L, "html must be a string");
         SetFieldText(host.instance(), node, text, true, true);
     }},
    {"color", kTexts, [](lua_State* L, MovieScript&, Node& node) { PushColor(L, node.text->settings.color); },
     [](lua_State* L, MovieScript&, Node& node, int value) {
         node.text->settings.color = CheckColor(L, value, "color");
         TextChanged(node);
     }},
    {"size", kTexts, [](lua_State* L, MovieScript&, Node& node) { lua_pushnumber(L, node.text->settings.size); },
     [](lua_State* L, MovieScript&, Node& node, int value) {
         const float size = CheckFinite(L, value, "size");
         if (size < kMinTextSize || size > kMaxTextBox) luaL_error(L, "size out of range");
         node.text->settings.size = size;
         TextChanged(node);
     }},
    {"font", kTexts, [](lua_State* L, MovieScript&, Node& node) { PushName(L, node.text->settings.font); },
     [](lua_State* L, MovieScript&, Node& node, int value) {
         if (lua_type(L, value) != LUA_TSTRING) luaL_error(L, "font must be a string");
         node.text->settings.font = lua_tostring(L, value);
         TextChanged(node);
     }},
    {"align", kTexts,
     [](lua_State* L, MovieScript&, Node& node) {
         PushName(L, kAlignNames[static_cast<size_t>(std::clamp(node.text->settings.halign, 0, 2))]);
     },
     [](lua_State* L, MovieScript&, Node& node, int value) {
         node.text->settings.halign = CheckChoice(L, value, "align", kAlignNames, std::size(kAlignNames));
         TextChanged(node);
     }},
    {"width", kTexts,
     [](lua_State* L, MovieScript&, Node& node) {
         lua_pushnumber(L, static_cast<float>(node.text->settings.w) / gfx::kGeometryUnit);
     },
     [](lua_State* L, MovieScript&, Node& node, int value) {
         const float width = CheckFinite(L, value, "width");
         if (width < 0 || width > kMaxTextBox) luaL_error(L, "width out of range");
         node.text->settings.w = static_cast<int16_t>(std::lround(width * gfx::kGeometryUnit));
         TextChanged(node);
     }},
    {"height", kTexts,
     [](lua_State* L, MovieScript&, Node& node) {
         lua_pushnumber(L, static_cast<float>(node.text->settings.h) / gfx::kGeometryUnit);
     },
     [](lua_State* L, MovieScript&, Node& node, int value) {
         const float height = CheckFinite(L, value, "height");
         if (height < 0 || height > kMaxTextBox) luaL_error(L, "height out of range");
         node.text->settings.h = static_cast<int16_t>(std::lround(height * gfx::kGeometryUnit));
         TextChanged(node);
     }},
    // Clips: the timeline, read-only (the methods change it).
    {"frame", kClips, [](lua_State* L, MovieScript&, Node& node) { lua_pushinteger(L, node.clip->frame); }, nullptr},
    {"frames", kClips, [](lua_State* L, MovieScript&, Node& node) { lua_pushinteger(L, node.clip->frames); }, nullptr},
    {"playing", kClips, [](lua_State* L, MovieScript&, Node& node) { lua_pushboolean(L, node.clip->playing); },
     nullptr},
};

// A colour transform's four components from the arguments after self (alpha optional).
void ReadComponents(lua_State* L, float out[4], float default_alpha, float low, const char* what) {
    for (int i = 0; i < 4; ++i) {
        const float value = (i == 3 && lua_isnoneornil(L, 5)) ? default_alpha : CheckFinite(L, 2 + i, what);
        out[i] = std::clamp(value, low, kComponentMax);
    }
}

// obj:set_tint(r, g, b[, a]): multiplies the colours by the components (0..255).
int MethodSetTint(lua_State* L) {
    Node& node = CheckNode(L, 1);
    float components[4];
    ReadComponents(L, components, kComponentMax, 0.0f, "a tint component");
    for (int i = 0; i < 4; ++i) node.cxform.mul[i] = components[i] / kComponentMax;
    return 0;
}

// obj:set_add(r, g, b[, a]): adds the components (-255..255) to the colours.
int MethodSetAdd(lua_State* L) {
    Node& node = CheckNode(L, 1);
    float components[4];
    ReadComponents(L, components, 0.0f, -kComponentMax, "an added component");
    for (int i = 0; i < 4; ++i) node.cxform.add[i] = components[i];
    return 0;
}

int MethodPlay(lua_State* L) {
    CheckClip(L, 1).clip->playing = true;
    return 0;
}

int MethodStop(lua_State* L) {
    CheckClip(L, 1).clip->playing = false;
    return 0;
}

// The frame argument of a goto: a frame number, or a label of the clip.
int FrameArgument(lua_State* L, Node& clip) {
    if (lua_type(L, 2) == LUA_TNUMBER) return static_cast<int>(lua_tointeger(L, 2));
    if (lua_type(L, 2) != LUA_TSTRING) luaL_error(L, "the frame must be a number or a label");
    int frame = 0;
    if (!FindLabel(clip, lua_tostring(L, 2), frame))
        luaL_error(L, "no label '%s' in %s", lua_tostring(L, 2), NodePath(clip).c_str());
    return frame;
}

int Goto(lua_State* L, bool play) {
    Node& clip = CheckClip(L, 1);
    GotoAndPlay(HostOf(L).instance(), clip, FrameArgument(L, clip), play);
    return 0;
}
int MethodGotoAndPlay(lua_State* L) { return Goto(L, true); }
int MethodGotoAndStop(lua_State* L) { return Goto(L, false); }

// clip:child(name): the child, or nil.
int MethodChild(lua_State* L) {
    Node& clip = CheckClip(L, 1);
    Node* child = FindChild(clip, luaL_checkstring(L, 2));
    if (child) {
        HostOf(L).push_node(L, *child);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

// clip:attach(symbol, name[, depth]): a new instance of the symbol as a child.
int MethodAttach(lua_State* L) {
    Node& clip = CheckClip(L, 1);
    const char* symbol = luaL_checkstring(L, 2);
    const char* name = luaL_checkstring(L, 3);
    int depth = -1;
    if (!lua_isnoneornil(L, 4)) {
        depth = static_cast<int>(CheckFinite(L, 4, "the depth"));
        if (depth < 0) luaL_error(L, "the depth must be 0 or more");
    }
    std::string error;
    Node* child = AttachClip(HostOf(L).instance(), clip, symbol, name, depth, error);
    if (!child) luaL_error(L, "attach: %s", error.c_str());
    HostOf(L).push_node(L, *child);
    return 1;
}

// clip:remove(): takes an attached clip out of the tree.
int MethodRemove(lua_State* L) {
    Node& clip = CheckClip(L, 1);
    if (!RemoveClip(HostOf(L).instance(), clip))
        luaL_error(L, "%s was not attached by a script and cannot be removed", NodePath(clip).c_str());
    return 0;
}

struct Method {
    const char* name;
    uint8_t kinds;
    lua_CFunction function;
};

const Method kMethods[] = {
    {"set_tint", kAllKinds, MethodSetTint},
    {"set_add", kAllKinds, MethodSetAdd},
    {"play", kClips, MethodPlay},
    {"stop", kClips, MethodStop},
    {"goto_and_play", kClips, MethodGotoAndPlay},
    {"goto_and_stop", kClips, MethodGotoAndStop},
    {"child", kClips, MethodChild},
    {"attach", kClips, MethodAttach},
    {"remove", kClips, MethodRemove},
};

// Upvalues of __index and __newindex: the property numbers by name, and the methods by kind.
constexpr int kPropertyIndexUpvalue = 1;
constexpr int kMethodsUpvalue = 2;

// The property of that name for the node, or null (the key is at the index).
const Property* FindProperty(lua_State* L, const Node& node, int key) {
    lua_pushvalue(L, key);
    lua_rawget(L, lua_upvalueindex(kPropertyIndexUpvalue));
    const int number = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    if (number <= 0) return nullptr;
    const Property& property = kProperties[number - 1];
    return (property.kinds & KindBit(node.kind)) ? &property : nullptr;
}

// Pushes the node's method of the name at the index; false, with nothing pushed, when none.
bool PushMethod(lua_State* L, const Node& node, int key) {
    lua_rawgeti(L, lua_upvalueindex(kMethodsUpvalue), static_cast<int>(node.kind));
    lua_pushvalue(L, key);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (!lua_isnil(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

// obj.key: a property, a method, a child (clips), else the script's own field.
int NodeIndex(lua_State* L) {
    Node& node = CheckNode(L, 1);
    if (lua_type(L, 2) == LUA_TSTRING) {
        if (const Property* property = FindProperty(L, node, 2)) {
            property->get(L, HostOf(L), node);
            return 1;
        }
        if (PushMethod(L, node, 2)) return 1;
        if (node.kind == NodeKind::clip) {
            if (Node* child = FindChild(node, lua_tostring(L, 2))) {
                HostOf(L).push_node(L, *child);
                return 1;
            }
        }
    }
    lua_getfenv(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    return 1;
}

// obj.key = value: a writable property, else the script's own field. Read-only properties,
// methods and children cannot be replaced.
int NodeNewIndex(lua_State* L) {
    Node& node = CheckNode(L, 1);
    if (lua_type(L, 2) == LUA_TSTRING) {
        const char* key = lua_tostring(L, 2);
        if (const Property* property = FindProperty(L, node, 2)) {
            if (!property->set) luaL_error(L, "'%s' is read-only", key);
            property->set(L, HostOf(L), node, 3);
            return 0;
        }
        if (PushMethod(L, node, 2)) luaL_error(L, "'%s' is a method and cannot be replaced", key);
        if (node.kind == NodeKind::clip && FindChild(node, key))
            luaL_error(L, "'%s' is a child of %s and cannot be replaced", key, NodePath(node).c_str());
    }
    lua_getfenv(L, 1);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, -3);
    return 0;
}

int NodeToString(lua_State* L) {
    auto* box = static_cast<NodeBox*>(luaL_checkudata(L, 1, kNodeMetatable));
    if (!box->node) {
        lua_pushliteral(L, "removed display object");
    } else {
        lua_pushfstring(L, "%s %s", kKindNames[static_cast<size_t>(box->node->kind)].data(),
                        NodePath(*box->node).c_str());
    }
    return 1;
}

// Makes the display objects' metatable: __index and __newindex share the property index and the
// method tables; `__metatable` hides it from scripts.
void OpenDisplayObjects(lua_State* L) {
    luaL_newmetatable(L, kNodeMetatable);
    lua_newtable(L);  // property number by name
    for (size_t i = 0; i < std::size(kProperties); ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i + 1));
        lua_setfield(L, -2, kProperties[i].name);
    }
    lua_newtable(L);  // methods by kind
    for (size_t kind = 0; kind < std::size(kKindNames); ++kind) {
        lua_newtable(L);
        for (const Method& method : kMethods) {
            if (!(method.kinds & KindBit(static_cast<NodeKind>(kind)))) continue;
            lua_pushcfunction(L, method.function);
            lua_setfield(L, -2, method.name);
        }
        lua_rawseti(L, -2, static_cast<int>(kind));
    }
    lua_pushvalue(L, -2);
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, NodeIndex, 2);
    lua_setfield(L, -4, "__index");
    lua_pushcclosure(L, NodeNewIndex, 2);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, NodeToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
}

// ---- globals --------------------------------------------------------------------------------

// math.random([m[, n]]) with Lua 5.1's rules, drawing from the kit generator: the unit value is
// the top 24 bits of a draw.
int KitMathRandom(lua_State* L) {
    constexpr double kUnit = 1.0 / 16777216.0;
    const double r = static_cast<double>(kit_random().next() >> 8) * kUnit;
    switch (lua_gettop(L)) {
        case 0:
            lua_pushnumber(L, static_cast<lua_Number>(r));
            return 1;
        case 1: {
            const int upper = luaL_checkint(L, 1);
            luaL_argcheck(L, 1 <= upper, 1, "interval is empty");
            lua_pushnumber(L, static_cast<lua_Number>(std::floor(r * upper) + 1));
            return 1;
        }
        case 2: {
            const int lower = luaL_checkint(L, 1);
            const int upper = luaL_checkint(L, 2);
            luaL_argcheck(L, lower <= upper, 2, "interval is empty");
            lua_pushnumber(L,
                           static_cast<lua_Number>(std::floor(r * (static_cast<double>(upper) - lower + 1)) + lower));
            return 1;
        }
        default:
            return luaL_error(L, "wrong number of arguments");
    }
}

// trace(...): the arguments through `tostring`, joined by tabs, to log 0x10.
int Trace(lua_State* L) {
    MovieScript& host = HostOf(L);
    if (host.closing()) return 0;
    const int count = lua_gettop(L);
    std::string text;
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t length = 0;
        const char* piece = lua_tolstring(L, -1, &length);
        if (!piece) return luaL_error(L, "'tostring' must return a string to 'trace'");
        if (i > 1) text += '\t';
        text.append(piece, length);
        lua_pop(L, 1);
    }
    host.instance().log(log_script_trace, "%s\n", text.c_str());
    return 0;
}

// movie.time(): the seconds advanced so far.
int MovieTime(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<double>(HostOf(L).instance().time_us) / 1e6));
    return 1;
}

// ext.call(method, ...): the program's answer, converted, or nil.
int ExtCall(lua_State* L) {
    MovieScript& host = HostOf(L);
    if (host.closing()) luaL_error(L, "the movie is closed");
    const char* method = luaL_checkstring(L, 1);
    const int count = lua_gettop(L) - 1;
    if (count > script_detail::kMaxExtCallArgs)
        luaL_error(L, "ext.call: %d arguments, at most %d", count, script_detail::kMaxExtCallArgs);
    return host.ext_call(L, method, count);
}

// newproxy([false]): a userdata of its own, without a metatable. Lua's own newproxy(true) (and
// newproxy(proxy)) hands the script a metatable to fill, and a `__gc` there is script code that
// Lua runs as a finalizer with the step hook off, beyond every budget: it is refused.
int PlainNewProxy(lua_State* L) {
    if (lua_toboolean(L, 1)) return luaL_argerror(L, 1, "a movie script's proxies have no metatable");
    lua_newuserdata(L, 0);
    return 1;
}

// Lua's base library without what loads code or steers the collector, with newproxy's proxies
// bare and xpcall's handler run under the step hook, and the coroutine, string, table and math
// libraries, the string library's patterns and the functions whose work a number sets
// (table.insert, string.rep) counting their work as steps, math with the kit generator and
// without randomseed.
void OpenSandboxLibraries(lua_State* L) {
    static constexpr struct {
        const char* name;
        lua_CFunction open;
    } kLibraries[] = {
        {"", luaopen_base},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_MATHLIBNAME, luaopen_math},
    };
    for (const auto& library : kLibraries) {
        lua_pushcfunction(L, library.open);
        lua_pushstring(L, library.name);
        lua_call(L, 1, 0);
    }
    static constexpr const char* kRemoved[] = {"dofile",  "loadfile", "load",          "loadstring",
                                               "require", "module",   "collectgarbage"};
    for (const char* name : kRemoved) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_register(L, "newproxy", PlainNewProxy);
    vorlin::InstallBoundedXpcall(L);
    vorlin::InstallBoundedPatterns(L, g_entry_budget);
    vorlin::InstallCountedLibraryFunctions(L, g_entry_budget);
    lua_getglobal(L, LUA_MATHLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "randomseed");
    lua_pushcfunction(L, KitMathRandom);
    lua_setfield(L, -2, "random");
    lua_pop(L, 1);
}

// ---- the host's operations ------------------------------------------------------------------

bool MovieScript::open() {
    L_ = lua_newstate(Allocate, this);
    if (!L_) {
        instance_.log(log_script_error, "Error: cannot make the script state (%s)\n", instance_.def->path().c_str());
        return false;
    }
    lua_sethook(L_, StepHook, LUA_MASKCOUNT, static_cast<int>(hook_interval_));
    steps_left_ = limits_.steps_per_entry;
    const MovieDef& def = *instance_.def;
    auto setup = [&](lua_State* L) {
        OpenSandboxLibraries(L);
        OpenDisplayObjects(L);
        lua_newtable(L);  // handles: weak values
        lua_newtable(L);
        lua_pushliteral(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        handles_ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pushcfunction(L, [](lua_State* S) -> int {
            lua_gc(S, LUA_GCCOLLECT, 0);
            return 0;
        });
        collector_ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pushcfunction(L, RunEntry);
        runner_ref_ = luaL_ref(L, LUA_REGISTRYINDEX);

        lua_register(L, "trace", Trace);
        lua_newtable(L);
        lua_pushnumber(L, def.width());
        lua_setfield(L, -2, "width");
        lua_pushnumber(L, def.height());
        lua_setfield(L, -2, "height");
        lua_pushnumber(L, def.fps());
        lua_setfield(L, -2, "fps");
        lua_pushinteger(L, def.frame_count());
        lua_setfield(L, -2, "frames");
        lua_pushlstring(L, def.path().data(), def.path().size());
        lua_setfield(L, -2, "path");
        lua_pushcfunction(L, MovieTime);
        lua_setfield(L, -2, "time");
        lua_setglobal(L, "movie");

        lua_newtable(L);
        lua_pushcfunction(L, ExtCall);
        lua_setfield(L, -2, "call");
        lua_newuserdata(L, 0);  // ext.undefined: a value of its own
        lua_newtable(L);
        lua_pushliteral(L, "undefined");
        lua_pushcclosure(
            L,
            [](lua_State* S) -> int {
                lua_pushvalue(S, lua_upvalueindex(1));
                return 1;
            },
            1);
        lua_setfield(L, -2, "__tostring");
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        undefined_ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_setfield(L, -2, "undefined");
        lua_setglobal(L, "ext");
    };
    if (quietly(setup)) return true;
    instance_.log(log_script_error, "Error: cannot open the script's libraries (%s)\n", def.path().c_str());
    lua_close(L_);
    L_ = nullptr;
    return false;
}

void MovieScript::run_chunk() {
    const gfx::MovieModel& model = instance_.def->contents().model;
    const std::string& path = instance_.def->path();
    enter(instance_.root.get(), [&](lua_State* L) {
        if (instance_.root) {
            push_node(L, *instance_.root);
            lua_pushvalue(L, -1);
            lua_setglobal(L, "_root");
            lua_setglobal(L, "root");
        }
        if (model.script.empty()) return;
        if (model.script.compare(0, kPrecompiledSignature.size(), kPrecompiledSignature) == 0)
            luaL_error(L, "precompiled chunk refused");
        // Padding lines put the chunk's first line on its line in the file.
        std::string chunk(static_cast<size_t>(std::max(model.script_line - 1, 0)), '\n');
        chunk += model.script;
        const std::string name = kChunkNamePrefix + path;
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), name.c_str()) != 0) lua_error(L);
        CallTraced(L, 0, 0);
    });
}

void MovieScript::call_frame_function(Node& clip, const std::string& name) {
    enter(&clip, [&](lua_State* L) {
        lua_getglobal(L, name.c_str());
        if (!lua_isfunction(L, -1)) luaL_error(L, "frame function '%s' is not a function", name.c_str());
        push_node(L, clip);
        CallTraced(L, 1, 0);
    });
}

void MovieScript::call_on_frame(Node& node) {
    if (node.on_frame == kNoScriptRef) return;
    const bool ok = enter(&node, [&](lua_State* L) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, node.on_frame);
        push_node(L, node);
        CallTraced(L, 1, 0);
    });
    // A handler that fails is dropped after its first error.
    if (!ok && node.on_frame != kNoScriptRef) quietly([&](lua_State* L) { unref(L, node.on_frame); });
}

void MovieScript::forget_tree(lua_State* L, Node& node) {
    if (node.script_ref != kNoScriptRef) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, node.script_ref);
        static_cast<NodeBox*>(lua_touserdata(L, -1))->node = nullptr;
        lua_pop(L, 1);
        unref(L, node.script_ref);
    }
    unref(L, node.on_frame);
    for (const std::unique_ptr<Node>& child : node.children) forget_tree(L, *child);
}

void MovieScript::forget_node(Node& node) {
    quietly([&](lua_State* L) { forget_tree(L, node); });
}

// The path's keys; false for a malformed path, and (logged) for one that names a code loader.
bool MovieScript::split(const char* path, std::vector<std::string_view>& keys) {
    if (!path || !script_detail::SplitPath(path, keys)) return false;
    if (!script_detail::IsLoaderPath(keys)) return true;
    instance_.log(log_script_error, "Error: Refused path to a code loader (%s)\n", path);
    return false;
}

bool MovieScript::is_available(const char* path) {
    const bool remembered = absent_since_ == script_runs_;
    if (remembered && path && std::find(absent_.begin(), absent_.end(), path) != absent_.end()) return false;
    std::vector<std::string_view> keys;
    if (!split(path, keys)) return false;
    bool found = false;
    bool script_free = false;
    const uint64_t runs = script_runs_;
    const bool ok =
        enter(nullptr, [&](lua_State* L) { found = script_detail::PushPathValue(L, keys, keys.size(), &script_free); });
    // A walk that ran no script code (and no nested entry) leaves the remembered paths standing.
    if (!ok || !script_free || script_runs_ != runs + 1) return found;
    script_runs_ = runs;
    if (found) return true;
    if (!remembered || absent_.size() == kRememberedAbsentPaths) absent_.clear();
    absent_since_ = script_runs_;
    absent_.emplace_back(path);
    return false;
}

bool MovieScript::invoke(const char* path, Value* result, const Value* args, unsigned count) {
    if (result) *result = Value();
    if (!args) count = 0;
    std::vector<std::string_view> keys;
    const bool parsed = path && script_detail::SplitPath(path, keys);
    if (parsed && script_detail::IsLoaderPath(keys)) {
        instance_.log(log_script_error, "Error: Refused path to a code loader (%s)\n", path);
        return false;
    }
    bool is_function = false;
    const bool ok = parsed && enter(nullptr, [&](lua_State* L) {
                        if (!script_detail::PushPathValue(L, keys, keys.size()) || !lua_isfunction(L, -1)) return;
                        is_function = true;
                        const int base = lua_gettop(L);
                        luaL_checkstack(L, static_cast<int>(std::min(count, kMaxInvokeArgs)), "too many arguments");
                        for (unsigned i = 0; i < count; ++i) push_value(L, args[i]);
                        CallTraced(L, static_cast<int>(count), LUA_MULTRET);
                        if (result && lua_gettop(L) >= base) *result = to_value(L, base, true);
                    });
    // A missing or malformed path names no function either; a failed lookup was logged.
    if (!is_function && (ok || !parsed))
        instance_.log(log_script_error, "Error: Invoked method is not a function (%s)\n", path ? path : "");
    return ok && is_function;
}

bool MovieScript::get_var(const char* path, Value& out) {
    out = Value();
    std::vector<std::string_view> keys;
    bool found = false;
    if (!split(path, keys)) return false;
    enter(nullptr, [&](lua_State* L) {
        found = script_detail::PushPathValue(L, keys, keys.size());
        if (found) out = to_value(L, -1, true);
    });
    return found;
}

bool MovieScript::set_var(const char* path, const Value& value) {
    std::vector<std::string_view> keys;
    bool assigned = false;
    if (!split(path, keys)) return false;
    enter(nullptr, [&](lua_State* L) {
        if (!script_detail::PushPathValue(L, keys, keys.size() - 1)) return;
        if (!script_detail::IsIndexable(L, -1)) return;
        lua_pushlstring(L, keys.back().data(), keys.back().size());
        push_value(L, value);
        lua_settable(L, -3);
        assigned = true;
    });
    return assigned;
}

void MovieScript::set_call_result(const Value& value) {
    if (results_.empty()) return;
    PendingResult& pending = results_.back();
    pending.set = true;
    pending.value = value;
    pending.text.clear();
    if (value.tag == ValueTag::string && !value.string) pending.value = Value::make_null();
    if (value.tag == ValueTag::string && value.string) pending.text = value.string;
}

// Hands an `ext.call` to the instance's handler: the arguments converted, the handler's result
// converted back. Without a handler the answer is nil (with one warning); an exception from the
// handler is logged and the answer is nil.
int MovieScript::ext_call(lua_State* L, const char* method, int count) {
    Ref<ExternalHandler> handler = instance_.slot_as<ExternalHandler>(Slot::ext_call);
    if (!handler) {
        if (!warned_no_handler_) {
            warned_no_handler_ = true;
            instance_.log(log_script_warning, "Warning: ext.call without an external handler (%s)\n", method);
        }
        lua_pushnil(L);
        return 1;
    }
    if (depth_ >= limits_.max_depth) luaL_error(L, "ext.call: calls nested deeper than %d", limits_.max_depth);
    Value args[script_detail::kMaxExtCallArgs];
    for (int i = 0; i < count; ++i) args[i] = to_value(L, 2 + i, false);

    ++depth_;
    results_.emplace_back();
    std::string failure;
    try {
        handler->call(*instance_.movie, method, args, static_cast<unsigned>(count));
    } catch (const std::exception& e) {
        failure = e.what();
        if (failure.empty()) failure = "exception";
    } catch (...) {
        failure = "unknown exception";
    }
    PendingResult answer = std::move(results_.back());
    results_.pop_back();
    --depth_;

    if (!failure.empty()) {
        report(std::string("ext.call(") + method + ") failed: " + failure, entry_clip_);
        lua_pushnil(L);
    } else if (!answer.set) {
        lua_pushnil(L);
    } else {
        push_value(L, answer.value, &answer.text);
    }
    return 1;
}

}  // namespace

std::unique_ptr<ScriptHost> CreateScriptHost(MovieInstance& instance) {
    auto host = std::make_unique<MovieScript>(instance, script_detail::CurrentScriptLimits());
    if (!host->open()) return nullptr;
    return host;
}

}  // namespace uikit::movie_detail
