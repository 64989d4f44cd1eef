// The runtime data folder as building the game alone makes it. Ninja is asked, in this test's own
// build tree, for every command that building the `gravnor` target runs: each command of the build
// that writes into the data folder must be among them. The built folder must hold every file that
// the demo's scripts and scene configuration name, read from the scripts themselves: the packed
// sources, the shaders the scene configuration declares, the files of the stage the main script
// starts, the banks and palettes of the demo teams' fighters and the program's shared banks.
#include <gtest/gtest.h>

#include <lua.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fighter/battler_node.h"
#include "fighter/objects/anim_obj_bank.h"
#include "script/lua_state.h"
#include "text_lines.h"

namespace {

namespace fs = std::filesystem;

// The victory scene's bank (the program names it; no script does).
constexpr const char* kVictoryBank = "fighter/congratulations";
// The colours of the palettes a match draws its sides with: each side in its own.
constexpr int kSideColours[] = {0, 1};

// The lines a command prints on standard output, or nothing when it fails.
std::optional<std::vector<std::string>> OutputLines(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) text.append(buffer, n);
    if (pclose(pipe.release()) != 0) return std::nullopt;
    return gravnor_test::Lines(text);
}

// What Ninja runs to build the targets (all default targets when none is given).
std::vector<std::string> NinjaCommands(const std::string& targets) {
    const std::string command =
        std::string("'") + GRAVNOR_NINJA + "' -C '" + GRAVNOR_BUILD_DIR + "' -t commands " + targets;
    std::optional<std::vector<std::string>> lines = OutputLines(command);
    EXPECT_TRUE(lines) << command;
    return lines.value_or(std::vector<std::string>{});
}

// Whether the command names the data folder, or a path in it, as an argument of its own (a
// compiler's definition of the folder's path names it inside quotes, and writes nothing there).
bool NamesTheDataFolder(const std::string& command) {
    const std::string_view folder = GRAVNOR_DATA_DIR;
    for (size_t at = command.find(folder); at != std::string::npos; at = command.find(folder, at + 1)) {
        const size_t end = at + folder.size();
        const bool starts = at == 0 || command[at - 1] == ' ';
        const bool ends = end == command.size() || command[end] == ' ' || command[end] == '/';
        if (starts && ends) return true;
    }
    return false;
}

// The commands that write into the data folder.
std::set<std::string> DataFolderWriters(const std::vector<std::string>& commands) {
    std::set<std::string> writers;
    for (const std::string& command : commands)
        if (NamesTheDataFolder(command)) writers.insert(command);
    return writers;
}

TEST(DataFolderTest, BuildingTheGameAloneRunsEveryStepThatWritesTheDataFolder) {
    if (std::string(GRAVNOR_GENERATOR) != "Ninja") GTEST_SKIP() << "the build tree is not a Ninja one";
    const std::set<std::string> everyWriter = DataFolderWriters(NinjaCommands(""));
    const std::set<std::string> gameWriters = DataFolderWriters(NinjaCommands("gravnor"));
    for (const char* generator : {"/pack_data ", "/sprite_gen ", "/stage_gen ", "/soundgen "}) {
        bool found = false;
        for (const std::string& command : gameWriters) found = found || command.find(generator) != std::string::npos;
        EXPECT_TRUE(found) << "building gravnor does not run" << generator;
    }
    for (const std::string& command : everyWriter)
        EXPECT_TRUE(gameWriters.contains(command)) << "building gravnor does not run: " << command;
}

// The demo's scripts run in a Lua state of their own with stand-ins for the program's libraries,
// to read the names they use.
class DemoScripts {
public:
    // Runs the code, then the demo's file (below data/), then the code after it; false with the
    // error recorded when any fails.
    bool Run(const std::string& before, const std::string& file, const std::string& after) {
        std::ifstream in(fs::path(DEMO_DATA_DIR) / file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        for (const auto& [code, name] :
             {std::pair{before, std::string("before")}, {text.str(), file}, {after, std::string("after")}}) {
            if (!lua_ || lua_->RunChunk(code.data(), code.size(), name.c_str(), &error) != 0) return false;
        }
        return true;
    }
    // The strings of the global array `names`.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        lua_State* L = lua_->MainState();
        lua_getglobal(L, "names");
        for (int i = 1; lua_istable(L, -1); ++i) {
            lua_rawgeti(L, -1, i);
            const bool named = lua_isstring(L, -1);
            if (named) names.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
            if (!named) break;
        }
        lua_pop(L, 1);
        return names;
    }

    std::string error;

private:
    vorlin::VrRefCountablePtr<application::LuaState> lua_ = application::LuaState::Create();
};

// The shader files of every draw method the scene configuration declares: every entry of the
// library answers a function, and DeclDrawMethod keeps the shader names of its methods.
std::vector<std::string> DeclaredShaders() {
    DemoScripts scripts;
    const bool ran = scripts.Run(R"(
        names = {}
        SceneConfig = setmetatable({}, {__index = function(_, entry)
            return function(methods)
                if entry == "DeclDrawMethod" then
                    for _, method in pairs(methods) do
                        if type(method) == "table" then
                            names[#names + 1] = "shader/" .. method.vsh .. ".vso"
                            names[#names + 1] = "shader/" .. method.psh .. ".pso"
                        end
                    end
                end
                return {}
            end
        end}))",
                                 "script/scene_config.lua", "");
    EXPECT_TRUE(ran) << scripts.error;
    return scripts.Names();
}

// The stage the main script starts for a match: the name StartStage gives SceneConfig.BattleBG.
std::string StartedStage() {
    DemoScripts scripts;
    const bool ran = scripts.Run("SceneConfig = {}; Battle = {MemoryBattleBgName = function() end}", "script/main.lua",
                                 "StartStage(); names = {SceneConfig.BattleBG}");
    EXPECT_TRUE(ran) << scripts.error;
    const std::vector<std::string> names = scripts.Names();
    return names.empty() ? std::string() : names.front();
}

// The fighters of the match script's demo teams, each once.
std::set<int32_t> DemoTeamFighters() {
    DemoScripts scripts;
    const bool ran = scripts.Run("", "script/match.lua", R"(
        names = {}
        for _, team in ipairs(Match.demo_teams) do
            for _, fighter in ipairs(team) do names[#names + 1] = tostring(fighter) end
        end)");
    EXPECT_TRUE(ran) << scripts.error;
    std::set<int32_t> fighters;
    for (const std::string& name : scripts.Names()) fighters.insert(std::stoi(name));
    return fighters;
}

// Whether a part of the path starts with a dot (the packer leaves such entries out).
bool IsHidden(const fs::path& relative) {
    for (const fs::path& part : relative)
        if (part.native().starts_with('.')) return true;
    return false;
}

// A bank is its script and its container.
void AddBank(std::set<std::string>& files, const std::string& bank) {
    files.insert(bank + ".lua");
    files.insert(bank + ".pcs");
}

TEST(DataFolderTest, TheBuiltDataFolderHoldsEveryFileTheDemoNames) {
    std::set<std::string> files;
    // Every source file is packed under its own name: the script set, the stage configurations,
    // the fighters' tables, the shaders and the UI's files among them.
    for (const auto& entry : fs::recursive_directory_iterator(DEMO_DATA_DIR)) {
        const fs::path relative = fs::relative(entry.path(), DEMO_DATA_DIR);
        if (entry.is_regular_file() && !IsHidden(relative)) files.insert(relative.generic_string());
    }
    const std::vector<std::string> shaders = DeclaredShaders();
    EXPECT_FALSE(shaders.empty());
    files.insert(shaders.begin(), shaders.end());

    const std::string stage = StartedStage();
    ASSERT_FALSE(stage.empty());
    files.insert("bg/" + stage + "_conf.lua");
    files.insert("bg/" + stage + "_panel.pcs");
    AddBank(files, "bg/" + stage + "_object");

    const std::set<int32_t> fighters = DemoTeamFighters();
    EXPECT_FALSE(fighters.empty());
    for (int32_t fighter : fighters) {
        AddBank(files, application::BattlerNode::FighterBankName(fighter));
        for (int colour : kSideColours) {
            char palette[32];
            std::snprintf(palette, sizeof palette, "palette/%04X_%02X.png", static_cast<unsigned>(fighter),
                          static_cast<unsigned>(colour));
            files.insert(palette);
        }
    }
    AddBank(files, application::AnimObjBank::kSharedEffectBankName);
    AddBank(files, kVictoryBank);

    for (const std::string& file : files)
        EXPECT_TRUE(fs::is_regular_file(fs::path(GRAVNOR_DATA_DIR) / file))
            << file << " is not in " << GRAVNOR_DATA_DIR;
}

}  // namespace
