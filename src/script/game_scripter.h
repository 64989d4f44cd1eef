// The game scripter: the renderer's game updater and owner of the script side's start-up. It
// creates the main Lua state, boots the scene manager, waits for the input root and the script
// files, runs the configuration scripts, registers the global script libraries in their fixed
// order, runs the menu and main scripts, and then resumes the global coroutine "main" once per
// frame, with one garbage-collector step after each frame's drawing.
#pragma once

#include <memory>

#include "core/renderer.h"
#include "script/game_resources.h"
#include "script/lua_state.h"

namespace application {

class GameScripter final : public FrameUpdater {
public:
    class LuaGCDriver;
    class ScriptFileSet;

    // The global script libraries, in registration order.
    static constexpr const char* kLibraryOrder[] = {"SceneConfig", "Battle", "OwnerSetting", "GameProgress", "AnimTest",
                                                    "BookKeeping", "Online", "Replay",       "GameDebug",    "KZR",
                                                    "GFX",         "Wwise",  "Video"};

    // Makes the main Lua state (replacing any previous one) with an empty KZR_VERSION, and a
    // scripter whose script file loads are already requested.
    static vorlin::VrRefCountablePtr<GameScripter> Create();
    ~GameScripter() override;

    void Update(vorlin::VrDevice& device) override;

    bool IsIdle() const { return state_ == &GameScripter::StateIdle; }
    bool IsRunningMain() const { return state_ == &GameScripter::StateRunMain; }
    GameResources& Resources() { return resources_; }

private:
    using State = void (GameScripter::*)(vorlin::VrDevice&);

    GameScripter();

    void StateBootScene(vorlin::VrDevice& device);
    void StateWaitInput(vorlin::VrDevice& device);
    void StateLoadScripts(vorlin::VrDevice& device);
    void StateStartMain(vorlin::VrDevice& device);
    void StateRunMain(vorlin::VrDevice& device);
    void StateIdle(vorlin::VrDevice& device);

    void RunVersionScript();
    void RegisterLibraries();
    // One resume of "main"; answers the resume status, failures logged with the call stack.
    int ResumeMain();

    State state_ = &GameScripter::StateBootScene;
    vorlin::VrRefCountablePtr<LuaThread> mainThread_;
    std::unique_ptr<ScriptFileSet> scriptFiles_;
    GameResources resources_;
    std::unique_ptr<LuaGCDriver> gcDriver_;
};

}  // namespace application
