// The game scripter's start-up on script files served from memory: the global libraries are
// registered in their fixed order before the menu script runs, the menu and the optional scripts
// run in their order before the main script, and without "version.lua" the version is the test
// version.
#include "game/game_scripter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/scene_manager.h"
#include "script/script_host.h"
#include "script_world.h"

namespace {

using application::GameScripter;
using application::MainLuaState;

// A fake device that keeps the quit codes the game asks for.
class QuitRecordingDevice final : public gravnor_test::FakePlatformDevice {
public:
    void RequestQuit(int code) override { quitCodes.push_back(code); }
    std::vector<int> quitCodes;
};

class GameScripterTest : public script_test::ScriptWorld {
protected:
    void TearDown() override {
        application::Renderer::Instance().SetFrameUpdater({});
        ScriptWorld::TearDown();
    }

    // Runs a scripter over the files put until its start-up fails (20 frames at most); the log.
    std::string StartUntilItCannot() {
        vorlin::VrRefCountablePtr<GameScripter> scripter = GameScripter::Create();
        application::Renderer::Instance().SetFrameUpdater(scripter);
        std::string log;
        for (int frame = 0; frame < 20 && log.find("cannot start") == std::string::npos; ++frame) {
            Frames(1);
            log += TakeLog();
        }
        return log;
    }

    // The global's type name and, for a string, its text.
    static std::string Global(const char* code) {
        lua_State* L = MainLuaState->MainState();
        std::string text = "return " + std::string(code);
        if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) return "error";
        std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1);
        lua_pop(L, 1);
        return value;
    }
};

// One scripter per process: the scene manager it boots is process-wide.
TEST_F(GameScripterTest, WithoutVersionFileTheLibrariesComeInOrderAndTheVersionIsTheTestOne) {
    opener_->Put("script/game_params.lua", "GameParams = {}");
    opener_->Put("script/game_config.lua", "GameConfig = {}");
    opener_->Put("script/sound_config.lua", "SoundConfig = {}");
    // The menu records which libraries exist when it runs.
    opener_->Put("script/menu.lua", R"(
        seen = {}
        for _, name in ipairs{"SceneConfig", "Battle", "OwnerSetting", "GameProgress", "AnimTest",
                              "BookKeeping", "Online", "Replay", "GameDebug", "KZR", "GFX", "Wwise",
                              "Video"} do
            seen[#seen + 1] = type(_G[name]) == "table" and name or "-"
        end
        seen = table.concat(seen, " "))");
    opener_->Put("script/main.lua", "function main() while true do coroutine.yield() end end");

    vorlin::VrRefCountablePtr<GameScripter> scripter = GameScripter::Create();
    application::Renderer::Instance().SetFrameUpdater(scripter);
    for (int frame = 0; frame < 20 && Global("seen") == "nil"; ++frame) Frames(1);

    const char* const kLibraryOrder[] = {"SceneConfig", "Battle", "OwnerSetting", "GameProgress", "AnimTest",
                                         "BookKeeping", "Online",     "Replay",       "GameDebug",    "KZR",
                                         "GFX",         "Wwise",      "Video"};
    std::string seen;
    for (const char* name : kLibraryOrder) seen += (seen.empty() ? "" : " ") + std::string(name);
    EXPECT_EQ(Global("seen"), seen);
    EXPECT_EQ(Global("KZR_VERSION.version"), "Ver.test");
    EXPECT_EQ(Global("KZR.GetVersion()"), "Ver.test");

    const std::string log = TakeLog();
    size_t position = 0;
    for (const char* name : kLibraryOrder) {
        const size_t found = log.find("script library \"" + std::string(name) + "\" registered", position);
        ASSERT_NE(found, std::string::npos) << name << " is not logged after the previous library\n" << log;
        position = found;
    }
    EXPECT_EQ(log.find("failed to load"), std::string::npos) << "a missing version file is normal\n" << log;

    // The scenes cannot boot without their configuration: "main" waits and is not resumed.
    Frames(3);
    EXPECT_FALSE(scripter->IsRunningMain());

    // Script sounds have their object while the scripter lives.
    EXPECT_NE(scripter->ScriptSoundObject(), nullptr);
    application::Renderer::Instance().SetFrameUpdater({});
    scripter.Reset();
    EXPECT_EQ(application::ScriptSoundObjectId, 0u);
}

// The menu and the optional scripts run in their fixed order, each as the chunk of its own name,
// and the main script last.
TEST_F(GameScripterTest, TheMenuAndTheOptionalScriptsRunInOrderEachAsItsOwnChunkBeforeTheMainScript) {
    opener_->Put("script/game_params.lua", "GameParams = {}");
    opener_->Put("script/game_config.lua", "GameConfig = {}");
    opener_->Put("script/sound_config.lua", "SoundConfig = {}");
    const std::string record = "ran = (ran and ran .. ' ' or '') .. debug.getinfo(1, 'S').source\n";
    for (const char* path : {"script/menu.lua", "script/match.lua", "script/victory.lua", "script/colour_edit.lua"})
        opener_->Put(path, record);
    opener_->Put("script/main.lua", record + "function main() while true do coroutine.yield() end end");

    vorlin::VrRefCountablePtr<GameScripter> scripter = GameScripter::Create();
    application::Renderer::Instance().SetFrameUpdater(scripter);
    for (int frame = 0; frame < 20 && Global("ran").find("GameScript") == std::string::npos; ++frame) Frames(1);
    EXPECT_EQ(Global("ran"), "Menu Match Victory ColourEdit GameScript") << TakeLog();
    application::Renderer::Instance().SetFrameUpdater({});
}

// A configuration script that does not compile stops the start-up with the file named, and its
// message does not stay on the main Lua stack.
TEST_F(GameScripterTest, AConfigurationScriptThatDoesNotCompileStopsTheStartUpAndLeavesTheStack) {
    opener_->Put("script/game_params.lua", "GameParams = (");
    for (const char* path : {"script/game_config.lua", "script/sound_config.lua", "script/menu.lua", "script/main.lua"})
        opener_->Put(path, "");

    const std::string log = StartUntilItCannot();
    EXPECT_NE(log.find("the game cannot start: script \"script/game_params.lua\""), std::string::npos) << log;
    EXPECT_NE(log.find("[string \"GameParams\"]:1:"), std::string::npos) << log;
    ASSERT_TRUE(MainLuaState);
    EXPECT_EQ(lua_gettop(MainLuaState->MainState()), 0);
    application::Renderer::Instance().SetFrameUpdater({});
}

// A configuration script that would plant code where the game's own scripts run it is refused
// with why, and the game's libraries and globals stay as they were.
TEST_F(GameScripterTest, AConfigurationScriptThatChangesTheGamesLibrariesStopsTheStartUp) {
    const struct {
        const char* script;
        const char* change;
    } cases[] = {
        {"string.format = function() while true do end end", "the game's tables are read-only to a data script"},
        {"tostring = function() while true do end end",
         "\"tostring\" is one of the game's globals already: a start-up configuration adds names and replaces none"},
        {"getmetatable('').__index = function() while true do end end", "attempt to index a boolean value"},
        {"setfenv(0, {})", "setfenv: the thread's globals are the game's own"},
        {"setmetatable(_G, {__index = function() while true do end end})", "cannot change a protected metatable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        opener_->Put("script/game_params.lua", std::string("GameParams = {}\n") + c.script);
        for (const char* path :
             {"script/game_config.lua", "script/sound_config.lua", "script/menu.lua", "script/main.lua"})
            opener_->Put(path, "");
        const std::string log = StartUntilItCannot();
        EXPECT_NE(log.find("the game cannot start: script \"script/game_params.lua\""), std::string::npos) << log;
        EXPECT_NE(log.find(std::string(c.change) + "\n"), std::string::npos) << log;
        ASSERT_TRUE(MainLuaState);
        EXPECT_EQ(Global("string.format('%d', ('x'):len()) .. tostring(getmetatable(_G)) .. tostring(1)"), "1nil1");
        application::Renderer::Instance().SetFrameUpdater({});
    }
}

// "main" failing on a later frame ends the game as a failed start-up does: one line naming the
// main script with the error and its line, the call stack on standard error as before, and a quit
// with kExitGameCannotStart; the scripter then rests.
TEST_F(GameScripterTest, AMainScriptThatFailsOnALaterFrameEndsTheGameWithOneLineAndExitCode2) {
    application::SceneManager& scenes = application::SceneManager::Instance();
    if (scenes.IsBooted() || !scenes.GetBootFailure().file.empty())
        GTEST_SKIP() << "the process-wide scene manager has already booted or failed in this process";
    application::Renderer::Instance().SetDevice(nullptr);
    auto [front, device] = gravnor_test::MakeFakeDevice<QuitRecordingDevice>();
    ASSERT_NE(device, nullptr);
    application::Renderer::Instance().SetDevice(std::move(front));
    for (const char* path : {"script/game_params.lua", "script/game_config.lua", "script/sound_config.lua",
                             "script/menu.lua", "script/bg_params.lua"})
        opener_->Put(path, "");
    // The smallest scene configuration that boots: one draw method and the resident basic scene.
    opener_->Put("script/scene_config.lua", R"(
        SceneConfig.DeclDrawMethod{plain = {vdecl = "p2", vsh = "plain", psh = "plain"}}
        SceneConfig.basic_scene = SceneConfig.DeclScene{resident = true})");
    opener_->Put("shader/plain.vso", "vertex");
    opener_->Put("shader/plain.pso", "pixel");
    opener_->Put("script/main.lua",
                 "function main()\n  coroutine.yield()\n  coroutine.yield()\n  error('gone wrong')\nend\n");

    vorlin::VrRefCountablePtr<GameScripter> scripter = GameScripter::Create();
    application::Renderer::Instance().SetFrameUpdater(scripter);
    std::string log;
    bool ranMain = false;
    for (int frame = 0; frame < 40 && device->quitCodes.empty(); ++frame) {
        Frames(1);
        ranMain = ranMain || scripter->IsRunningMain();
        log += TakeLog();
    }
    EXPECT_TRUE(ranMain) << log;
    EXPECT_EQ(device->quitCodes, std::vector<int>{application::kExitGameCannotStart}) << log;
    const std::string line = "the game cannot go on: script \"script/main.lua\" (";
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
    EXPECT_NE(log.find("script/main.lua): [string \"GameScript\"]:4: gone wrong\n", at), std::string::npos) << log;
    EXPECT_NE(log.find("lua stack dump"), std::string::npos) << log;
    EXPECT_EQ(log.find("cannot start"), std::string::npos) << log;
    EXPECT_TRUE(scripter->IsIdle());
    application::Renderer::Instance().SetFrameUpdater({});
}

}  // namespace
