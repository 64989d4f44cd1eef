// The game scripter: the renderer's game updater and owner of the script side's start-up. It
// creates the main Lua state, boots the scene manager, waits for the input root and the script
// files, runs the configuration scripts, registers the global script libraries in their fixed
// order, runs the menu and main scripts, and then resumes the global coroutine "main" once per
// frame, with one garbage-collector step after each frame's drawing. When a start-up script is
// missing, unreadable or fails, or "main" fails on its first frame, the game cannot start; when
// "main" fails on a later frame, the game cannot go on. Either way the reason is logged in one
// line (always shown) and the window is asked to quit with kExitGameCannotStart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/renderer.h"
#include "game/game_resources.h"
#include "script/lua_state.h"

namespace application {

enum class ScriptEntry : uint8_t;

class WwiseGameObject;

// The exit code of a game whose start-up scripts are missing, unreadable or broken, or whose main
// script fails later.
inline constexpr int kExitGameCannotStart = 2;

class GameScripter final : public FrameUpdater {
public:
    class LuaGCDriver;
    class ScriptFileSet;
    class DataFileWatch;

    // Makes the main Lua state (replacing any previous one) with an empty KZR_VERSION, and a
    // scripter whose script file loads are already requested.
    static vorlin::VrRefCountablePtr<GameScripter> Create();
    ~GameScripter() override;

    void Update(vorlin::VrDevice& device) override;

    bool IsIdle() const { return state_ == &GameScripter::StateIdle; }
    bool IsRunningMain() const { return state_ == &GameScripter::StateRunMain; }
    GameResources& Resources() { return resources_; }
    // The line the game ended with (see EndGame); empty while it has not.
    const std::string& EndLine() const { return endLine_; }
    // The sound object of script sounds and music; it lives as long as the scripter.
    const WwiseGameObject* ScriptSoundObject() const { return scriptSoundObject_.get(); }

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
    bool RunStartupScript(vorlin::VrDevice& device, size_t slot);
    void FailStartup(vorlin::VrDevice& device, std::string_view file, std::string_view why);
    void EndGame(vorlin::VrDevice& device, std::string_view outcome, std::string_view file, std::string_view why);
    // Ends the game over the first data file reported as failed, if any; true when it did.
    bool EndOverDataFile(vorlin::VrDevice& device);
    void RegisterLibraries();
    // One resume of "main"; answers the resume status, failures logged with the call stack.
    int EnterMain(ScriptEntry entry);
    int ResumeMain();
    void RunMainFrame(vorlin::VrDevice& device);

    State state_ = &GameScripter::StateBootScene;
    vorlin::VrRefCountablePtr<LuaThread> mainThread_;
    std::unique_ptr<ScriptFileSet> scriptFiles_;
    GameResources resources_;
    // The sound object of script sounds and music.
    std::unique_ptr<WwiseGameObject> scriptSoundObject_;
    std::unique_ptr<LuaGCDriver> gcDriver_;
    std::unique_ptr<DataFileWatch> dataFiles_;
    std::string endLine_;
    // Whether the resources were ready at the end of an update of "main".
    bool resourcesWereReady_ = false;
};

}  // namespace application
