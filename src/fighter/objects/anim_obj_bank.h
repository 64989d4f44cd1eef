// Object banks: the shared source of animation objects of one kind, a Lua script and a .pcs
// sprite container with the same base name. A bank loads both files through the file contents
// cache, runs the script in a private Lua state of its own once the collision table is built, and
// then makes objects on request. Banks are shared by name while anything holds them. Render
// thread only.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

#include "assets/file_loaders.h"
#include "assets/pcs_file_data.h"
#include "base/count_cap.h"
#include "base/ref_countable.h"
#include "fighter/objects/anim_obj_hook.h"
#include "fighter/objects/anim_obj_list.h"
#include "script/lua_state.h"

namespace application {

class AnimObj;
class AnimObjBank;
using AnimObjBankPtr = vorlin::VrRefCountablePtr<AnimObjBank>;

class AnimObjBank final : public vorlin::VrRefCountable<AnimObjBank, vorlin::VrPlainInt>,
                          public vorlin::VrWeakSupport<AnimObjBank> {
public:
    // The bank of the shared hit effects, whose actions carry the green-effect flags.
    static constexpr const char* kSharedEffectBankName = "fighter/common_fx";
    static constexpr size_t kEffectFlagCount = 512;
    // The most actions a bank's script may list, and steps one action may hold; a script beyond
    // either fails the bank. The demo's banks hold at most 46 actions of at most 7 steps.
    static constexpr int kMaxActions = 4096;
    static constexpr int kMaxActionSteps = 1024;
    // The most objects of one bank alive at once: a script that makes objects every frame gets no
    // more (said once for the bank). The demo's banks keep a few at a time alive.
    static constexpr size_t kMaxLiveObjects = 256;

    // The live bank of the name, or a new one whose loads start now: its textures are made at
    // load, or (deferred) on first use on the render thread. A live bank is answered whatever
    // way it was made.
    static AnimObjBankPtr Get(std::string_view name);
    static AnimObjBankPtr GetDeferred(std::string_view name);
    // Whether the name is a fighter's bank ("fighter/" and the id in two hexadecimal digits),
    // whose script must run and define the body objects[""].
    static bool IsFighterBankName(std::string_view name);

    ~AnimObjBank() override;

    // Adds the bank's load to a set of pending loads; a failed bank marks the set failed.
    void CollectPendingLoad(FilePollableSet& set) const { set.Add(loadState_.GetFileLoadState()); }
    // kLoadQueued while loading, then kLoadReady once compiled or kLoadFailed.
    LoadStatus GetStatus() const { return loadState_.GetFileLoadState().GetStatus(); }
    // A new list (count 1 for the caller) holding one new object once the bank is ready; empty
    // before. The object has states when "objects" holds a table under the name.
    AnimObjListPtr CreateObject(AnimObjHookPtr hook, std::string_view name, bool withSound);
    bool HasObject(std::string_view name) const;
    vorlin::VrRefCountablePtr<PCSTextureSet> GetTexTable() const;

    const std::string& Name() const { return name_; }
    lua_State* LuaMain() const { return lua_->MainState(); }
    int32_t CollisionId() const { return collisionId_; }
    // The number of "actions" entries before the first nil, counted at compile (0 before).
    int32_t ActionCount() const { return actionCount_; }
    // The registry reference of the message handler of object script calls, made at compile.
    int MessageHandlerRef() const { return messageHandlerRef_; }
    // Whether the shared effect bank's action is a green effect; false outside the flags.
    bool IsGreenEffect(int32_t action) const {
        return action >= 0 && static_cast<size_t>(action) < kEffectFlagCount && effectFlags_.test(action);
    }

    // A new object of the bank, in no list; null while the bank is not ready, or with
    // kMaxLiveObjects of its objects alive. Objects make their children through it. With a name
    // (the empty one too) the object loads objects[name] when it is a table; without one it has
    // no states.
    AnimObj* MakeObject(AnimObjHookPtr hook, std::optional<std::string_view> name, bool withSound);
    // Pushes objects[name] and answers true when it is a table; pushes nothing otherwise.
    bool PushObjectDefinition(std::string_view name) const;
    // An object of the bank has ended: one fewer is alive.
    void ObjectEnded() { --liveObjects_; }

private:
    class LoadChecker;
    class CollectorHook;

    AnimObjBank(std::string name, bool deferred);
    static AnimObjBankPtr Find(std::string_view name, bool deferred);
    void Compile(const FileData& script, vorlin::VrRefCountablePtr<PCSFileData> sprites);
    std::string CountActions();
    void MarkGreenEffects();
    // Fails the bank over one of its files: logged, reported as a data file the game cannot do
    // without, and the load state's failure "FILE: WHY".
    void Fail(std::string_view file, std::string_view why);
    bool DefinesBody() const;

    std::unique_ptr<CollectorHook> collector_;
    std::string name_;
    PseudoFileLoadState loadState_;
    vorlin::VrRefCountablePtr<LuaState> lua_;
    vorlin::VrRefCountablePtr<PCSFileData> sprites_;
    int32_t collisionId_ = 0;
    int32_t actionCount_ = 0;
    int objectsRef_ = -2;
    int messageHandlerRef_ = -2;
    std::bitset<kEffectFlagCount> effectFlags_;
    size_t liveObjects_ = 0;  // made by MakeObject and not yet ended
    vorlin::CountCap liveCap_;
};

}  // namespace application
