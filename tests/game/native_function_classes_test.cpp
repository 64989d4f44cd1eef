// Every native function a data script can reach is classified: the functions found in the game's
// running universes (the main state once the game has registered its libraries and the
// translator's, the computer opponents' library in it, a UI movie's table state, the animation
// objects' and a scene declaration's methods, a UI movie's own script state, a stage
// configuration's state) are held against the table of classes, both ways: a function nobody
// classified fails, by name, and so does a row naming a function that is no longer there.
#include "native_function_classes.h"

#include <gtest/gtest.h>

#include <lauxlib.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "battle/stage/bg_root_node.h"
#include "fighter/ai/ai_factory.h"
#include "fighter/objects/anim_obj.h"
#include "game/game_scripter.h"
#include "game/game_table.h"
#include "game/game_translator.h"
#include "memory_opener.h"
#include "script/script_host.h"
#include "script_world.h"
#include "uikit/loader.h"
#include "uikit/movie.h"

namespace {

using application::MainLuaState;
using Name = std::pair<std::string, std::string>;  // library, function

// The deepest a walk goes from its root: a library's table sits one level down, a method table
// behind a metatable or a native closure a few more.
constexpr int kDeepestWalk = 5;

// What the names of a metatable's fields begin with.
constexpr std::string_view kMetafieldPrefix = "__";

// The native functions reachable from a universe's roots, each under the names it is reached by:
// "library" is the global name of the table that holds the function ("_G" for a global, a path
// such as "package.loaders" for a table inside a library, the walk's label for a root given by
// name); a table under a number key or a metatable's field, a metatable, or a table kept as a
// native closure's upvalue counts as part of the library it is found in.
class NativeWalk {
public:
    explicit NativeWalk(lua_State* L) : L_(L) {}

    // Walks from the table on top of the stack (popped), labelled with the library name.
    void Walk(const std::string& label) {
        lua_newtable(L_);
        lua_insert(L_, -2);
        const int held = lua_gettop(L_) - 1;
        Enqueue(held, label, 0);
        while (!queue_.empty()) {
            const auto [slot, library, depth] = queue_.front();
            queue_.pop_front();
            lua_rawgeti(L_, held, slot);
            VisitTable(held, lua_gettop(L_), library, depth);
            lua_pop(L_, 1);
        }
        lua_pop(L_, 1);
    }

    const std::set<Name>& Found() const { return found_; }

private:
    struct Pending {
        int slot;
        std::string library;
        int depth;
    };

    // Keeps the table on top (popped) in the holder and queues it, unless it was seen before.
    void Enqueue(int held, const std::string& library, int depth) {
        if (depth > kDeepestWalk || !seen_.insert(lua_topointer(L_, -1)).second) {
            lua_pop(L_, 1);
            return;
        }
        const int slot = static_cast<int>(lua_objlen(L_, held)) + 1;
        lua_rawseti(L_, held, slot);
        queue_.push_back({slot, library, depth});
    }

    // Records the table's native functions, and queues its tables, the tables its native
    // closures keep and its metatable.
    void VisitTable(int held, int table, const std::string& library, int depth) {
        lua_pushnil(L_);
        while (lua_next(L_, table) != 0) {
            const bool named = lua_type(L_, -2) == LUA_TSTRING;
            lua_pushvalue(L_, -2);
            const std::string key = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "";
            lua_pop(L_, 1);
            if (lua_istable(L_, -1)) {
                const bool ownName = named && !key.starts_with(kMetafieldPrefix);
                const std::string child = !ownName ? library : library == "_G" ? key : library + "." + key;
                lua_pushvalue(L_, -1);
                Enqueue(held, child, depth + 1);
            } else if (lua_iscfunction(L_, -1)) {
                found_.insert({library, key});
                for (int upvalue = 1; lua_getupvalue(L_, -1, upvalue); ++upvalue) {
                    if (lua_istable(L_, -1)) {
                        Enqueue(held, library, depth + 1);
                    } else {
                        lua_pop(L_, 1);
                    }
                }
            }
            lua_pop(L_, 1);
        }
        if (lua_getmetatable(L_, table)) Enqueue(held, library, depth + 1);
    }

    lua_State* L_;
    std::set<const void*> seen_;
    std::deque<Pending> queue_;
    std::set<Name> found_;
};

// The library name of the methods of a scene declaration (what SceneConfig.DeclScene answers).
constexpr std::string_view kSceneDeclarationMethods = "scene declaration";
// The library name of a UI movie's display objects' methods.
constexpr std::string_view kDisplayObjectMethods = "display object";

// Lua text that defines natives(methods): the native functions its state offers, one
// "library.name" a line, a global function under "_G" (only a native function cannot be dumped).
// The display objects' methods of a UI movie are out of a script's walk (their metatable is
// hidden): those that "methods" names, with a space after each, and the root clip offers are
// answered under kDisplayObjectMethods.
constexpr const char* kNativeList = R"(
local function native(value) return type(value) == "function" and not pcall(string.dump, value) end
function natives(methods)
  local names = {}
  for key, value in pairs(_G) do
    if native(value) then names[#names + 1] = "_G." .. key end
    if type(value) == "table" and value ~= _G then
      for name, field in pairs(value) do
        if native(field) then names[#names + 1] = key .. "." .. name end
      end
    end
  end
  for name in methods:gmatch("[^ ]+") do
    if native(_root[name]) then names[#names + 1] = "display object." .. name end
  end
  return table.concat(names, "\n")
end
)";

// The names of a natives() answer.
std::set<Name> NativeNames(const std::string& text) {
    std::set<Name> found;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t dot = line.find('.');
        if (dot != std::string::npos) found.insert({line.substr(0, dot), line.substr(dot + 1)});
        start = end + 1;
    }
    return found;
}

// A UI movie of one empty clip whose own script defines natives().
constexpr const char* kWalkedMoviePath = "ui/walked.gfx";
constexpr const char* kWalkedMovieHead = "gfx 1\nstage 10 10 fps 60\nroot frames 1\nend\nscript\n";

// The native functions of a UI movie's own script state; the display-object methods looked for
// are the table's.
std::set<Name> MovieNatives() {
    std::string methods;
    for (const NativeFunctionClass& row : kNativeFunctionClasses)
        if (row.library == kDisplayObjectMethods) methods += std::string(row.name) + " ";
    auto opener = uikit::make_ref<gravnor_test::MemoryOpener>();
    opener->Put(kWalkedMoviePath, std::string(kWalkedMovieHead) + kNativeList);
    uikit::Loader loader(opener);
    const uikit::Ref<uikit::MovieDef> def = loader.create_movie(kWalkedMoviePath, 0);
    const uikit::Ref<uikit::Movie> movie = def ? def->create_instance(true) : nullptr;
    const uikit::Value argument = uikit::Value::make_string(methods.c_str());
    uikit::Value answer;
    if (!movie || !movie->invoke("natives", &answer, &argument, 1) || answer.tag != uikit::ValueTag::string) return {};
    return NativeNames(answer.string);
}

// The native functions of a stage configuration's state: its chunk answers natives() as its error.
std::set<Name> StageNatives() {
    application::BgRootNode root("walked", application::BgRootNode::Loading::kByCaller);
    return NativeNames(root.RunConfiguration(std::string(kNativeList) + "error(natives(''), 0)", {}, {}, {}));
}

// Pushes the "ai" library of the computer opponents' environment, which the registry holds;
// false, with nothing pushed, when there is none.
bool PushAiLibrary(lua_State* L) {
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "TrainingModeOption");
            lua_getfield(L, -2, "ai");
            if (lua_istable(L, -2) && lua_istable(L, -1)) {
                lua_replace(L, -4);
                lua_pop(L, 2);
                return true;
            }
            lua_pop(L, 2);
        }
        lua_pop(L, 1);
    }
    return false;
}

class NativeFunctionClasses : public script_test::ScriptWorld {
protected:
    void TearDown() override {
        application::Renderer::Instance().SetFrameUpdater({});
        ScriptWorld::TearDown();
    }
};

TEST_F(NativeFunctionClasses, EveryReachableNativeFunctionIsClassifiedAndEveryRowIsReachable) {
    opener_->Put("script/game_params.lua", "GameParams = {}");
    opener_->Put("script/game_config.lua", "GameConfig = {}");
    opener_->Put("script/sound_config.lua", "SoundConfig = {}");
    opener_->Put("script/menu.lua", "menu_ran = true");
    opener_->Put("script/main.lua", "function main() while true do coroutine.yield() end end");
    vorlin::VrRefCountablePtr<application::GameScripter> scripter = application::GameScripter::Create();
    application::Renderer::Instance().SetFrameUpdater(scripter);
    lua_State* L = nullptr;
    for (int frame = 0; frame < 20; ++frame) {
        Frames(1);
        if (!MainLuaState) continue;
        L = MainLuaState->MainState();
        lua_getglobal(L, "menu_ran");
        const bool ran = lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (ran) break;
    }
    ASSERT_TRUE(L) << TakeLog();

    std::set<Name> found;
    const auto walk = [&](lua_State* S, const std::string& label) {
        NativeWalk walker(S);
        walker.Walk(label);
        found.insert(walker.Found().begin(), walker.Found().end());
    };
    // The main state: the standard libraries, the game's libraries and the translator's table,
    // with the entries it adds once its script has arrived.
    opener_->Put(application::GameTranslator::kScriptPath, "");
    application::GameTranslator::Initialize();
    for (int frame = 0; frame < 20 && !application::GameTranslator::Instance().IsFinished(); ++frame) Frames(1);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    walk(L, "_G");
    // The computer opponents' library, in its own environment of the main state (which the
    // registry holds).
    application::AIFactory::Instance().Prepare(MainLuaState);
    ASSERT_TRUE(PushAiLibrary(L));
    walk(L, "ai");
    // A scene declaration's methods.
    ASSERT_EQ(luaL_dostring(L, "return SceneConfig.DeclScene({})"), 0) << lua_tostring(L, -1);
    walk(L, std::string(kSceneDeclarationMethods));
    // The animation objects' methods.
    application::PushAnimObjMetaTable(L);
    walk(L, application::AnimObj::kMetaTableName);
    // A UI movie's table state, with the "game" table.
    vorlin::VrRefCountablePtr<application::LuaState> table = application::LuaState::Create();
    ASSERT_TRUE(table && application::RegisterGameTable(*table));
    lua_pushvalue(table->MainState(), LUA_GLOBALSINDEX);
    walk(table->MainState(), "_G");
    // A UI movie's own script state.
    const std::set<Name> movie = MovieNatives();
    ASSERT_FALSE(movie.empty()) << TakeLog();
    found.insert(movie.begin(), movie.end());
    // A stage configuration's state, with the stage language.
    const std::set<Name> stage = StageNatives();
    ASSERT_FALSE(stage.empty()) << TakeLog();
    found.insert(stage.begin(), stage.end());

    std::set<Name> classified;
    for (const NativeFunctionClass& row : kNativeFunctionClasses)
        classified.insert({std::string(row.library), std::string(row.name)});
    std::string unclassified, gone;
    for (const Name& name : found)
        if (!classified.contains(name)) unclassified += "  " + name.first + "." + name.second + "\n";
    for (const Name& name : classified)
        if (!found.contains(name)) gone += "  " + name.first + "." + name.second + "\n";
    EXPECT_EQ(unclassified, "") << "native functions nobody classified";
    EXPECT_EQ(gone, "") << "classified native functions that no universe offers";
}

}  // namespace
