// Object banks: the map that shares them by name, the checker that waits for their two files,
// the compile that runs the script, and the message handler of object script calls (the bank's
// making of objects stands with the objects, in anim_obj.cpp).
#include "fighter/objects/anim_obj_bank.h"

#include <lauxlib.h>
#include <lua.h>

#include <cctype>
#include <map>

#include "base/debug_log.h"
#include "core/renderer.h"
#include "fighter/objects/collision_bank_table.h"
#include "script/chunk_limits.h"
#include "script/data_file_report.h"
#include "script/interrupt_check.h"
#include "script/lua_collector.h"
#include "script/lua_list.h"
#include "script/protected_call.h"
#include "script/script_gate.h"

namespace application {

namespace {

// "緑" in UTF-8: an action of the shared effect bank whose name holds it is a green effect.
constexpr std::string_view kGreenMark = "\xE7\xB7\x91";
// A collector step's size in kilobytes of allocation (the data of a Lua step), and the most steps
// one frame pays for.
constexpr int kGcStepSize = 1;
constexpr int kMaxGcStepsPerFrame = 8;
constexpr int kGcStopData = 200;

// The banks by name; entries of dead banks are reused, never pruned.
std::map<std::string, vorlin::VrWeakRef<AnimObjBank>, std::less<>>& BankMap() {
    static std::map<std::string, vorlin::VrWeakRef<AnimObjBank>, std::less<>> map;
    return map;
}

// The message handler of object script calls: the message followed by the call-stack dump, in the layout of the script error report, so that
// the dump outlives the unwound stack. Level 0, the handler itself, is left out.
int ScriptMessageHandler(lua_State* L) {
    std::string text = LuaErrorText(L, -1);
    lua_Debug ar;
    for (int level = 1; lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Snl", &ar);
        text += "\nlua stack dump... level " + std::to_string(level) + "\n" + ar.what + ":" + ar.short_src + ":" +
                ar.namewhat + ":" + (ar.name ? ar.name : "unnamed function") + " line(" +
                std::to_string(ar.currentline) + ")";
    }
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

}  // namespace

vorlin::InstallSlot<CollisionBankTable> collisionBankTableSlot;

vorlin::InstallSlot<CollisionBankTable>& CollisionBankTable::Slot() { return collisionBankTableSlot; }

// Incremental collection of the bank's Lua state after drawn frames, paced by its allocation, so
// the state is collected only here.
class AnimObjBank::CollectorHook final : public RendererHook {
public:
    explicit CollectorHook(lua_State* L) : collector_(L, kGcStepSize, kMaxGcStepsPerFrame, kGcStopData) {}
    void OnRendererEvent(uint32_t event) override {
        if (event == kAfterDraw) collector_.Step();
    }

private:
    PacedCollector collector_;
};

// Waits for the bank's script and container; deletes itself once it compiled or failed the bank,
// when the bank is gone, or at shutdown.
class AnimObjBank::LoadChecker final : public RendererHook {
public:
    LoadChecker(AnimObjBank& bank, bool deferred) : bank_(bank) {
        script_ = RequestFileLoad(std::make_unique<FileData::Loader>(), bank.name_ + ".lua");
        std::unique_ptr<FileLoaderBase> loader;
        if (deferred)
            loader = std::make_unique<PCSFileData::DeferredTextureLoader>();
        else
            loader = std::make_unique<PCSFileData::Loader>();
        sprites_ = RequestFileLoad(std::move(loader), bank.name_ + ".pcs");
        Renderer::Instance().AttachHook(*this, kAfterDraw);
        Renderer::Instance().AttachHook(*this, kRendererShutdown);
    }

    void OnRendererEvent(uint32_t event) override {
        if (event == kRendererShutdown) {
            delete this;
            return;
        }
        if (event != kAfterDraw) return;
        vorlin::VrRefCountablePtr<AnimObjBank> bank = bank_.Lock();
        if (!bank) {
            delete this;
            return;
        }
        const LoadStatus script = script_.GetStatus(), sprites = sprites_.GetStatus();
        if (CollisionBankTable::Slot().Get().IsBuilt() && script == kLoadReady && sprites == kLoadReady) {
            vorlin::VrRefCountablePtr<FileData> scriptData;
            vorlin::VrRefCountablePtr<PCSFileData> spriteData;
            TakeLoadedFile(script_, scriptData);
            TakeLoadedFile(sprites_, spriteData);
            delete this;
            bank->Compile(*scriptData, std::move(spriteData));
            return;
        }
        if (script == kLoadFailed || sprites == kLoadFailed) {
            const bool scriptFailed = script == kLoadFailed;
            const std::string file = bank->name_ + (scriptFailed ? ".lua" : ".pcs");
            const std::string failure = (scriptFailed ? script_ : sprites_).GetFailure();
            delete this;
            bank->Fail(file, LoadFailureReason(file, failure));
        }
    }

private:
    vorlin::VrWeakRef<AnimObjBank> bank_;
    FileLoadState script_;
    FileLoadState sprites_;
};

AnimObjBankPtr AnimObjBank::Get(std::string_view name) { return Find(name, false); }
AnimObjBankPtr AnimObjBank::GetDeferred(std::string_view name) { return Find(name, true); }

// The live bank of the name, or a new one with its load checker.
AnimObjBankPtr AnimObjBank::Find(std::string_view name, bool deferred) {
    auto& map = BankMap();
    auto found = map.find(name);
    if (found != map.end()) {
        if (AnimObjBankPtr live = found->second.Lock()) return live;
    }
    AnimObjBankPtr bank(new AnimObjBank(std::string(name), deferred), vorlin::kAdoptRef);
    map.insert_or_assign(std::string(name), vorlin::VrWeakRef<AnimObjBank>(*bank));
    new LoadChecker(*bank, deferred);
    return bank;
}

AnimObjBank::AnimObjBank(std::string name, bool /*deferred*/)
    : name_(std::move(name)),
      lua_(LuaState::Create()),
      liveCap_("object bank " + name_ + ": objects alive at once", kMaxLiveObjects) {}

// A bank that goes while still loading reports ready, so a scene still waiting on it goes on.
AnimObjBank::~AnimObjBank() { loadState_.Complete(kLoadReady); }

void AnimObjBank::Fail(std::string_view file, std::string_view why) {
    const std::string failure = std::string(file) + ": " + std::string(why);
    if (!FailuresUnsaid())
        vorlin::DebugLog(vorlin::kLogAlways) << "AnimObjBank " << name_ << ": load failed: " << failure << "\n";
    loadState_.Complete(kLoadFailed, failure);
    ReportDataFileFailed(file, why);
}

bool AnimObjBank::IsFighterBankName(std::string_view name) {
    constexpr std::string_view kFolder = "fighter/";
    return name.size() == kFolder.size() + 2 && name.starts_with(kFolder) &&
           std::isxdigit(static_cast<unsigned char>(name[kFolder.size()])) &&
           std::isxdigit(static_cast<unsigned char>(name[kFolder.size() + 1]));
}

// Whether the script's "objects" holds a table under the empty name, the fighter's body.
bool AnimObjBank::DefinesBody() const {
    lua_State* L = lua_->MainState();
    lua_pushliteral(L, "objects");
    lua_rawget(L, LUA_GLOBALSINDEX);
    bool body = false;
    if (lua_istable(L, -1)) {
        lua_pushliteral(L, "");
        lua_rawget(L, -2);
        body = lua_istable(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return body;
}

// Keeps the sprites, runs the script, keeps the message handler of object script calls and
// "objects", flags green effects, collects fully and stops the automatic collector, and reports
// ready.
void AnimObjBank::Compile(const FileData& script, vorlin::VrRefCountablePtr<PCSFileData> sprites) {
    sprites_ = std::move(sprites);
    collisionId_ = CollisionBankTable::Slot().Get().BankTableIndex(name_);
    lua_State* L = lua_->MainState();
    const auto& bytes = script.Bytes();
    std::string error;
    bool ran = false;
    {
        ScriptGate run(L, ScriptEntry::kObjectBank);
        ran = run.Run(*lua_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                           name_.c_str(), &error) == 0;
    }
    lua_settop(L, 0);
    if (const std::string overLimit = CountActions(); !overLimit.empty()) {
        Fail(name_ + ".lua", overLimit);
        return;
    }
    // A fighter's bank must run and define the body; another bank's objects go without states.
    if (IsFighterBankName(name_) && (!ran || !DefinesBody())) {
        Fail(name_ + ".lua", ran ? "it defines no fighter body (objects[\"\"])" : error);
        return;
    }
    ScriptGate(L, ScriptEntry::kEngineRead).Call([this](lua_State* S) {
        lua_pushcfunction(S, ScriptMessageHandler);
        messageHandlerRef_ = luaL_ref(S, LUA_REGISTRYINDEX);
        lua_pushliteral(S, "objects");
        lua_rawget(S, LUA_GLOBALSINDEX);
        if (lua_istable(S, -1))
            objectsRef_ = luaL_ref(S, LUA_REGISTRYINDEX);
        else
            lua_pop(S, 1);
        if (name_ == kSharedEffectBankName) MarkGreenEffects();
    });
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCSTOP, kGcStopData);
    if (!collector_) {
        collector_ = std::make_unique<CollectorHook>(L);
        Renderer::Instance().AttachHook(*collector_, kAfterDraw);
    }
    loadState_.Complete(kLoadReady);
}

// Counts "actions" and each action's steps, entry by entry up to the first nil; what runs past
// kMaxActions or kMaxActionSteps is answered as the reason to fail the bank (empty when none).
std::string AnimObjBank::CountActions() {
    lua_State* L = lua_->MainState();
    lua_pushliteral(L, "actions");
    lua_rawget(L, LUA_GLOBALSINDEX);
    const int actions = lua_gettop(L);
    std::string overLimit;
    const int count = LuaListCount(L, actions, kMaxActions);
    if (count > kMaxActions) overLimit = "actions has more than " + std::to_string(kMaxActions) + " entries";
    for (int i = 1; i <= count && overLimit.empty(); ++i) {
        lua_rawgeti(L, actions, i);
        if (LuaListCount(L, -1, kMaxActionSteps) > kMaxActionSteps)
            overLimit = "action " + std::to_string(i) + " has more than " + std::to_string(kMaxActionSteps) + " steps";
        lua_pop(L, 1);
    }
    lua_settop(L, actions - 1);
    actionCount_ = overLimit.empty() ? count : 0;
    return overLimit;
}

// Flags the actions whose "name" holds the green mark; indices beyond the flags are logged.
void AnimObjBank::MarkGreenEffects() {
    lua_State* L = lua_->MainState();
    lua_getglobal(L, "actions");
    const int actions = lua_gettop(L);
    const int count = lua_istable(L, actions) ? actionCount_ : 0;
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, actions, i);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "name");
            size_t length = 0;
            const char* text = lua_isstring(L, -1) ? lua_tolstring(L, -1, &length) : nullptr;
            if (text && std::string_view(text, length).find(kGreenMark) != std::string_view::npos) {
                if (static_cast<size_t>(i) < kEffectFlagCount)
                    effectFlags_.set(i);
                else
                    vorlin::DebugLog(vorlin::kLogAlways) << "AnimObjBank " << name_ << ": green effect action "
                                                         << std::to_string(i) << " lies beyond the flags\n";
            }
        }
        lua_settop(L, actions);
    }
    lua_settop(L, actions - 1);
}

// objects[name] on the stack when it is a table.
bool AnimObjBank::PushObjectDefinition(std::string_view name) const {
    if (objectsRef_ == -2) return false;
    lua_State* L = lua_->MainState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, objectsRef_);
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

// The compiled bank has a definition table of the name.
bool AnimObjBank::HasObject(std::string_view name) const {
    if (GetStatus() != kLoadReady) return false;
    lua_State* L = lua_->MainState();
    bool found = false;
    ScriptGate(L, ScriptEntry::kEngineRead).Call([&](lua_State* S) {
        found = PushObjectDefinition(name);
        if (found) lua_pop(S, 1);
    });
    return found;
}

// The container's texture set, null before the compile.
vorlin::VrRefCountablePtr<PCSTextureSet> AnimObjBank::GetTexTable() const {
    return sprites_ ? sprites_->AcquireTextureSet() : vorlin::VrRefCountablePtr<PCSTextureSet>();
}

}  // namespace application
