// Insides of a movie's own script: the limits every instance's Lua state runs under, and the
// dotted paths that the program's calls (`invoke`, `is_available`, `get_var`, `set_var`) walk
// from the script's globals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct lua_State;

namespace uikit::script_detail {

// What one instance's script may use: the bytes of its Lua heap, the VM instructions of one
// entry call (nested entries share it), and the depth of nested entries and external calls.
inline constexpr size_t kScriptHeapBytes = size_t{16} << 20;
inline constexpr uint32_t kStepsPerEntry = 5'000'000;
inline constexpr int kMaxCallDepth = 16;
// Arguments of one `ext.call` after the method name.
inline constexpr int kMaxExtCallArgs = 32;
// The metatable of display objects, in the registry.
inline constexpr const char* kNodeMetatable = "uikit.display_object";

struct ScriptLimits {
    size_t heap_bytes = kScriptHeapBytes;
    uint32_t steps_per_entry = kStepsPerEntry;
    int max_depth = kMaxCallDepth;
};

// The limits a new instance takes: the kit's, unless a test has lowered them.
ScriptLimits CurrentScriptLimits();
// Replaces the limits of instances made from now on; null restores the kit's. Any thread.
void OverrideScriptLimits(const ScriptLimits* limits);

// Splits "a.b.c" into its keys; false for an empty path or an empty key.
bool SplitPath(std::string_view path, std::vector<std::string_view>& keys);
// True when the path's last key names one of Lua's code loaders (dofile, loadfile, loadstring,
// load, require): such paths are refused, whatever the globals hold.
bool IsLoaderPath(const std::vector<std::string_view>& keys);
// True when the value at the index can be indexed: a table, or a value whose metatable has an
// `__index`.
bool IsIndexable(lua_State* L, int index);
// Pushes the value found by indexing the globals with the first `count` keys in turn (Lua
// indexing, metatables included). False, with nothing pushed, when a key is missing (nil) or a
// step is not indexable. Must run inside a protected call: an `__index` may raise an error.
// `script_free`, when given, says whether every value indexed was a table without a metatable or
// a display object, so that the walk ran none of the script's code.
bool PushPathValue(lua_State* L, const std::vector<std::string_view>& keys, size_t count, bool* script_free = nullptr);

}  // namespace uikit::script_detail
