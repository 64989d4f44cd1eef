// Script tables under "GFX": the map of known names, the container that loads one file and the
// protected run of the file into its table.
#include "ui/gfx_lua_management.h"

#include <memory>

#include "assets/file_loaders.h"
#include "base/debug_log.h"
#include "core/renderer.h"
#include "script/chunk_limits.h"
#include "script/data_file_report.h"
#include "script/interrupt_check.h"
#include "script/protected_call.h"
#include "script/script_gate.h"
#include "script/text_chunk.h"

namespace application {

// Loads one table's file; polled after each frame's drawing, it hands the file (or its failure)
// to the management and deletes itself. Deleting it drops a load that has not finished.
class GFX_LuaManagement::FileContainer final : public RendererHook {
public:
    // The container of a load under way; null without a renderer device.
    static FileContainer* Start(GFX_LuaManagement& owner, const std::string& tableName, const std::string& path) {
        // Only a raw pointer comes back. The container ends itself in OnRendererEvent, or
        // RemoveEntry deletes it, and the name's entry must drop the pointer in either case.
        Renderer& renderer = Renderer::Instance();
        if (!renderer.GetDevice()) return nullptr;
        auto* container = new FileContainer(owner, tableName, path);
        renderer.AttachHook(*container, kAfterDraw);
        renderer.AttachHook(*container, kRendererShutdown);
        return container;
    }

    // The owner and the name are copied first because both paths delete this container before they
    // call the owner. While the load is pending, the call returns and the next frame polls again.
    void OnRendererEvent(uint32_t event) override {
        GFX_LuaManagement& owner = owner_;
        const std::string tableName = tableName_;
        if (event == kRendererShutdown) {
            delete this;
            owner.Abandon(tableName);
            return;
        }
        const LoadStatus status = load_.GetStatus();
        if (status != kLoadReady && status != kLoadFailed) return;
        const std::string path = path_;
        const std::string failure = load_.GetFailure();
        vorlin::VrRefCountablePtr<FileData> file;
        if (status == kLoadReady) TakeLoadedFile(load_, file);
        // The container goes before Build runs the script, so a script that removes its own table
        // finds no container to delete. The bytes stay alive through the local file reference.
        delete this;
        if (!file) {
            owner.Build(tableName, path, LoadFailureReason(path, failure), false);
            return;
        }
        const std::vector<uint8_t>& bytes = file->Bytes();
        owner.Build(tableName, path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, true);
    }

private:
    // The load is requested from path_, not from the moved-out parameter, so path_ must stay
    // declared before load_.
    FileContainer(GFX_LuaManagement& owner, std::string tableName, std::string path)
        : owner_(owner),
          tableName_(std::move(tableName)),
          path_(std::move(path)),
          load_(RequestFileLoad(std::make_unique<FileData::Loader>(), path_)) {}

    GFX_LuaManagement& owner_;
    std::string tableName_;
    std::string path_;
    FileLoadState load_;
};

// The renderer is built first so that it outlives the management, whose containers leave its
// hook lists at exit.
GFX_LuaManagement& GFX_LuaManagement::Instance() {
    Renderer::Instance();
    static GFX_LuaManagement management;
    return management;
}

GFX_LuaManagement::~GFX_LuaManagement() {
    // Tables are cleared through state_, so this must come before the reset.
    RemoveAll();
    state_.Reset();
}

void GFX_LuaManagement::SetLuaState(vorlin::VrRefCountablePtr<LuaState> state) {
    // Setting the same state again keeps its tables and running loads.
    if (state.Get() == state_.Get()) return;
    RemoveAll();
    state_ = std::move(state);
}

void GFX_LuaManagement::Attach(const std::string& tableName, const std::string& fileName) {
    // A known name is left alone even when the file name differs; loading another file under it
    // takes a Remove first.
    if (Exists(tableName)) return;
    tables_[tableName].container = FileContainer::Start(*this, tableName, kFolder + fileName);
}

void GFX_LuaManagement::Remove(const std::string& tableName) {
    if (auto entry = tables_.find(tableName); entry != tables_.end()) RemoveEntry(entry);
}

void GFX_LuaManagement::RemoveAll() {
    while (!tables_.empty()) RemoveEntry(tables_.begin());
}

bool GFX_LuaManagement::IsReady(const std::string& tableName) const {
    const auto entry = tables_.find(tableName);
    return entry != tables_.end() && entry->second.built;
}

bool GFX_LuaManagement::IsAllReady() const {
    // With no names at all the answer is true. A name whose container never started, or was
    // abandoned, keeps it false until removed.
    for (const auto& [name, entry] : tables_)
        if (!entry.built) return false;
    return true;
}

void GFX_LuaManagement::RemoveEntry(std::map<std::string, Entry>::iterator entry) {
    // Erasing invalidates the iterator and its key, so both are copied first. A name still loading
    // has a container and no table; a built one has the reverse.
    const Entry removed = entry->second;
    const std::string tableName = entry->first;
    tables_.erase(entry);
    delete removed.container;
    if (removed.built) ClearTable(tableName);
}

void GFX_LuaManagement::Abandon(const std::string& tableName) {
    if (auto entry = tables_.find(tableName); entry != tables_.end()) entry->second.container = nullptr;
}

void GFX_LuaManagement::NewTable(lua_State* L, const std::string& tableName) {
    // The stack goes from [GFX] to [GFX, t, t]; setfield takes the copy and leaves [GFX, t], and
    // removing GFX leaves [t]. A missing GFX raises a Lua error, so callers run this inside a
    // ScriptGate.
    lua_getglobal(L, kLibraryTable);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, tableName.c_str());
    lua_remove(L, -2);
}

void GFX_LuaManagement::ClearTable(const std::string& tableName) {
    if (!state_) return;
    ScriptGate(state_->MainState(), ScriptEntry::kEngineRead).Call([&](lua_State* L) {
        lua_getglobal(L, kLibraryTable);
        if (!lua_istable(L, -1)) return;
        lua_getfield(L, -1, tableName.c_str());
        if (lua_isnil(L, -1)) return;
        // The stack is now [GFX, field, nil], which puts GFX at -3.
        lua_pushnil(L);
        lua_setfield(L, -3, tableName.c_str());
    });
}

void GFX_LuaManagement::Build(const std::string& tableName, const std::string& path, std::string_view text,
                              bool loaded) {
    const auto entry = tables_.find(tableName);
    if (entry == tables_.end()) return;
    // Marked before the file runs, so the script sees its own name as ready and removing it clears
    // the table. Without a state the name still counts as ready. The iterator is not used after
    // this, since the script may erase the entry.
    entry->second = {nullptr, true};
    if (!state_) return;
    lua_State* L = state_->MainState();
    const std::string emptyAnswer = std::string(kLibraryTable) + "." + tableName + " stays empty";
    // On this path the text is the failure reason, not file contents.
    if (!loaded) {
        ScriptGate(L, ScriptEntry::kEngineSetup).Call([&](lua_State* L) { NewTable(L, tableName); });
        ReportDataFileFellBack(path, text, emptyAnswer);
        return;
    }
    std::string error;
    bool ran = false;
    {
        // The inner block ends this gate before the failure is logged and a second gate opens on
        // the same state.
        ScriptGate run(L, ScriptEntry::kUiTable);
        ran = run.Call([&](lua_State* L) {
                NewTable(L, tableName);
                RunTextChunkInTable(L, text, tableName.c_str());
            },
            &error);
    }
    if (ran) return;
    if (!FailuresUnsaid())
        vorlin::DebugLog(vorlin::kLogAlways) << "\"" << path << "\" failed: " << error << "; " << emptyAnswer << "\n";
    // The file may have removed its own table while it ran.
    if (IsReady(tableName)) ScriptGate(L, ScriptEntry::kEngineSetup).Call([&](lua_State* L) { NewTable(L, tableName); });
}

}  // namespace application
