// Script tables: Lua files under "ui/lua_files/" run, on request, into named sub-tables of the
// global table "GFX" of the main Lua state, which movie screens share; removable again. Render
// thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/ref_countable.h"
#include "script/lua_state.h"

namespace application {

class GFX_LuaManagement {
public:
    static constexpr const char* kFolder = "ui/lua_files/";
    static constexpr const char* kLibraryTable = "GFX";

    // Built on first use; at exit every table is removed and the state let go.
    static GFX_LuaManagement& Instance();
    ~GFX_LuaManagement();
    GFX_LuaManagement(const GFX_LuaManagement&) = delete;
    GFX_LuaManagement& operator=(const GFX_LuaManagement&) = delete;

    // The script host's main state, given at its start-up; the tables of a previous state are
    // removed first.
    void SetLuaState(vorlin::VrRefCountablePtr<LuaState> state);

    // Unless the name is known: the name becomes known and kFolder + file name starts loading.
    // When it has arrived, GFX[name] becomes a new table and the file runs with it as its
    // environment, protected (a file that fails to compile or to run is logged with its
    // traceback, and GFX[name] stays empty). A file that does not load leaves GFX[name] empty
    // too, said once with its path. Without a renderer device nothing loads and the name never
    // becomes ready.
    void Attach(const std::string& tableName, const std::string& fileName);
    // A known name: its load is dropped while it runs, else GFX[name] becomes nil; the name is
    // forgotten.
    void Remove(const std::string& tableName);
    // The same for every known name.
    void RemoveAll();
    // The name is known and its file has run (or failed to load).
    bool IsReady(const std::string& tableName) const;
    // No known name still waits for its file.
    bool IsAllReady() const;
    bool Exists(const std::string& tableName) const { return tables_.count(tableName) != 0; }

private:
    class FileContainer;
    // A known name: its file's container while it loads, and whether its table was built.
    struct Entry {
        FileContainer* container = nullptr;
        bool built = false;
    };

    GFX_LuaManagement() = default;

    // The file of the name has arrived (`text`), or has not loaded (`loaded` false).
    void Build(const std::string& tableName, const std::string& path, std::string_view text, bool loaded);
    // The container ended without a file (renderer shutdown).
    void Abandon(const std::string& tableName);
    // GFX[name] = a new empty table, left on the stack.
    static void NewTable(lua_State* L, const std::string& tableName);
    // GFX[name] = nil, when GFX is a table and the field is not nil.
    void ClearTable(const std::string& tableName);
    void RemoveEntry(std::map<std::string, Entry>::iterator entry);

    vorlin::VrRefCountablePtr<LuaState> state_;
    std::map<std::string, Entry> tables_;
};

}  // namespace application
