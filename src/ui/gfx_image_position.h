// The screen positions of UI images: the table "ImagePosition", read once from
// "ui/image_position.lua" into the main Lua state, which movie screens query by key and sub-key.
// Render thread.
#pragma once

#include <lua.h>

#include <string_view>

#include "base/ref_countable.h"
#include "script/lua_state.h"

namespace application {

class GFX_ImagePosition {
public:
    static constexpr const char* kFile = "ui/image_position.lua";
    static constexpr const char* kChunkName = "ImagePosition";

    // A table of positions in a Lua state: every global the file assigns is one of its fields.
    class Table {
    public:
        Table() = default;
        // Lets the table and the state go.
        ~Table();
        Table(const Table&) = delete;
        Table& operator=(const Table&) = delete;

        // Takes the state the table will live in; false when it has one already.
        bool Adopt(vorlin::VrRefCountablePtr<LuaState> state);
        // Lets the state go while the table is not built.
        void Abandon();
        bool HasState() const { return static_cast<bool>(state_); }

        // Runs the file's text with a new table as its environment, protected: a file that does
        // not compile or fails while it runs is logged with its traceback and leaves the table
        // empty. Needs a state.
        void Build(std::string_view text);
        bool IsBuilt() const { return reference_ != LUA_NOREF; }

        // table[key][subKey] as a number (0 when it is none) and true, when table[key] is a table;
        // false (value 0) otherwise, and before the table is built.
        bool Lookup(std::string_view key, std::string_view subKey, float& value) const;

    private:
        // The registry reference now names a new empty table.
        void Empty();

        vorlin::VrRefCountablePtr<LuaState> state_;
        int reference_ = LUA_NOREF;
    };

    // Starts loading the file into the main Lua state, once per process; later calls do nothing.
    // Answers whether the load is under way or done (false without a main state or a device,
    // and the next call tries again).
    static bool Load();
    // The table is built (also when the file failed to run: it is then empty).
    static bool IsBuilt();
    // The process-wide table's Lookup.
    static bool Lookup(std::string_view key, std::string_view subKey, float& value);
};

}  // namespace application
