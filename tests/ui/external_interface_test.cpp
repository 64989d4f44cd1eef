// The external-interface bridge on a game Lua state: the path walk, the conversions both ways
// with their exact error texts, errors that are logged while the game goes on, and Lua's own
// loaders, which a movie may not reach; a movie's own `ext.call` answered through it, and the draw
// item's weak hold on its movie.
#include "ui/external_interface_handler.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "memory_opener.h"
#include "script/lua_state.h"
#include "ui/gfx_movie_ref.h"
#include "uikit/loader.h"
#include "uikit/testing/recording_renderer.h"

namespace {

using application::ExternalInterfaceHandler;
using application::LuaState;
using uikit::Value;
using uikit::ValueTag;

constexpr const char* kMoviePath = "ui/bridge_menu.gfx";

// The node's screen script: "game" with its functions, and a few globals.
constexpr const char* kScreenScript = R"(
game = game or {}
game.count = 3
function game.nothing() end
function game.two() return 7, 8 end
function game.tenth() return 0.1 end
function game.echo(a) return a end
function game.describe(a, b, c, d) return string.format("%s %s %s %s", tostring(a), tostring(b), c, tostring(d)) end
function game.flag() return false end
function game.table() return {} end
function game.fail() error("the menu broke") end
function game.Reload() return "reloaded" end
function twice(x) return x * 2 end
proxy = setmetatable({}, {__index = game})
)";

class ExternalInterface : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = LuaState::Create();
        ASSERT_TRUE(state_);
        ASSERT_EQ(0, state_->RunChunk(kScreenScript, std::strlen(kScreenScript), "=screen"));
        handler_ = ExternalInterfaceHandler::Create(state_);
        ASSERT_TRUE(handler_);
    }

    // The call's answer, with what it wrote to standard error in `log`.
    ExternalInterfaceHandler::Answer Call(const char* method, const std::vector<Value>& args, std::string& log) {
        ::testing::internal::CaptureStderr();
        ExternalInterfaceHandler::Answer answer =
            handler_->Call(method, args.data(), static_cast<unsigned>(args.size()), kMoviePath);
        log = ::testing::internal::GetCapturedStderr();
        return answer;
    }

    lua_State* L() const { return state_->MainState(); }

    vorlin::VrRefCountablePtr<LuaState> state_;
    uikit::Ref<ExternalInterfaceHandler> handler_;
};

// What a row expects: no answer at all, or an answer of a tag with its value.
struct Expected {
    bool produced;
    ValueTag tag;
    double number;
    const char* text;  // a string answer, or for booleans "true"/"false"
    const char* log;   // a piece of the error logged, or null when nothing may be logged
};

constexpr Expected Null(const char* log = nullptr) { return {true, ValueTag::null, 0, nullptr, log}; }
constexpr Expected Number(double n) { return {true, ValueTag::number, n, nullptr, nullptr}; }
constexpr Expected Text(const char* s) { return {true, ValueTag::string, 0, s, nullptr}; }
constexpr Expected Nothing() { return {false, ValueTag::null, 0, nullptr, nullptr}; }

TEST_F(ExternalInterface, PathsArgumentsAndResults) {
    const struct {
        const char* method;
        std::vector<Value> args;
        Expected expected;
    } cases[] = {
        {"game.nothing", {}, Null()},
        {"game.two", {}, Number(7)},
        {"game.tenth", {}, Number(static_cast<double>(0.1f))},
        // Arguments narrow to the game's float: 0.1 comes back as the float nearest it.
        {"game.echo", {Value::make_number(0.1)}, Number(static_cast<double>(0.1f))},
        {"game.describe",
         {Value::make_null(), Value::make_boolean(true), Value::make_string("hi"), Value::make_number(2.5)},
         Text("nil true hi 2.5")},
        {"game.echo", {Value::make_string("")}, Text("")},
        {"game.flag", {}, {true, ValueTag::boolean, 0, "false", nullptr}},
        {"twice", {Value::make_number(21)}, Number(42)},
        {"proxy.two", {}, Number(7)},  // Lua's indexing: __index applies
        {"game.Reload", {}, Text("reloaded")},
        // A non-table in the middle, or a missing one: silent, no answer.
        {"game.count.x", {}, Nothing()},
        {"nowhere.f", {}, Nothing()},
        {"game.nothing.x", {}, Nothing()},
        // Errors: logged with the movie's path, answered null.
        {"game.echo", {Value::make_undefined()}, Null("lua error:\nexternal interfece not supported type\n")},
        {"game.echo", {Value::make_other(nullptr)}, Null("lua error:\nexternal interfece not supported type\n")},
        {"game.table", {}, Null("lua error:\nexternal interface not supported type\n")},
        {"game.", {}, Null("attempt to call a table value")},
        {"game.count", {}, Null("attempt to call a number value")},
        {"game.missing", {}, Null("attempt to call a nil value")},
        {"game.fail", {}, Null("the menu broke")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        std::string log;
        const ExternalInterfaceHandler::Answer answer = Call(c.method, c.args, log);
        EXPECT_EQ(0, lua_gettop(L()));
        ASSERT_EQ(c.expected.produced, answer.produced);
        const Value result = answer.Result();
        EXPECT_EQ(c.expected.tag, result.tag);
        if (c.expected.tag == ValueTag::number) {
            EXPECT_EQ(c.expected.number, result.number);
        } else if (c.expected.tag == ValueTag::string) {
            EXPECT_STREQ(c.expected.text, result.string);
        } else if (c.expected.tag == ValueTag::boolean) {
            EXPECT_EQ(std::string(c.expected.text) == "true", result.boolean);
        }
        if (!c.expected.log) {
            EXPECT_EQ("", log);
            continue;
        }
        EXPECT_NE(std::string::npos, log.find(c.expected.log)) << log;
        EXPECT_NE(std::string::npos, log.find("lua stack dump... level 0")) << log;
        EXPECT_NE(std::string::npos,
                  log.find(std::string("external call ") + c.method + " failed (movie " + kMoviePath + ")\n"))
            << log;
    }
}

// An error inside the called function leaves the state usable: the next call answers.
TEST_F(ExternalInterface, TheGameGoesOnAfterAnError) {
    std::string log;
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(Call("game.fail", {}, log).Result().is_null());
        const ExternalInterfaceHandler::Answer answer = Call("twice", {Value::make_number(round)}, log);
        EXPECT_EQ(2.0 * round, answer.Result().number);
    }
    EXPECT_EQ(0, lua_gettop(L()));
}

// A path that reaches one of Lua's own loaders, by its global name or through another table, is
// refused before anything runs; the game's functions of the same names are called as any other.
TEST_F(ExternalInterface, OnlyLuasOwnLoadersAreRefused) {
    constexpr const char* kGameLoaders = R"(
game_calls = 0
for _, name in ipairs({"dofile", "loadfile", "loadstring", "load", "require"}) do
    game[name] = function() game_calls = game_calls + 1 return name end
end
aliases = { run = loadstring, fetch = require }
)";
    ASSERT_EQ(0, state_->RunChunk(kGameLoaders, std::strlen(kGameLoaders), "=game loaders"));
    const struct {
        const char* method;
        const char* refusedAs;  // null: called
    } cases[] = {
        {"dofile", "dofile"},   {"loadfile", "loadfile"},  {"loadstring", "loadstring"},  {"load", "load"},
        {"require", "require"}, {"_G.dofile", "dofile"},   {"aliases.run", "loadstring"}, {"aliases.fetch", "require"},
        {"game.load", nullptr}, {"game.require", nullptr}, {"game.dofile", nullptr},
    };
    int gameCalls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        std::string log;
        const ExternalInterfaceHandler::Answer answer = Call(c.method, {Value::make_string("loader_ran = true")}, log);
        EXPECT_EQ(0, lua_gettop(L()));
        EXPECT_TRUE(answer.produced);
        if (!c.refusedAs) {
            ++gameCalls;
            EXPECT_STREQ(answer.Result().string, std::string(c.method).substr(5).c_str());
            EXPECT_EQ("", log);
            continue;
        }
        EXPECT_TRUE(answer.Result().is_null());
        EXPECT_NE(log.find(std::string("external call refused: ") + c.method + " is Lua's loader " + c.refusedAs +
                           " (movie " + kMoviePath + ")\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("failed"), std::string::npos) << log;
    }
    lua_getglobal(L(), "game_calls");
    EXPECT_EQ(gameCalls, lua_tonumber(L(), -1));
    lua_getglobal(L(), "loader_ran");
    EXPECT_TRUE(lua_isnil(L(), -1)) << "no loader ran the text";
    lua_pop(L(), 2);
}

// A movie whose script asks the game through `ext.call`, with the bridge installed as its
// external-call handler the way the movie node installs it.
class BridgedMovie : public ExternalInterface {
protected:
    void SetUp() override {
        ExternalInterface::SetUp();
        auto opener = uikit::make_ref<gravnor_test::MemoryOpener>();
        opener->Put(kMoviePath, R"(gfx 1
stage 64 48
root
  rect box 0 0 10 10 fill #FF0000
end
script
function ask(method, ...) return ext.call(method, ...) end
function ask_undefined() return ext.call("game.echo", ext.undefined) end
)");
        loader_ = std::make_unique<uikit::Loader>(opener);
        loader_->set_slot(uikit::Slot::render, uikit::make_ref<uikit::RenderSlot>(renderer_));
        uikit::Ref<uikit::MovieDef> def = loader_->create_movie(kMoviePath, 0);
        ASSERT_TRUE(def);
        movie_ = def->create_instance(true);
        ASSERT_TRUE(movie_);
        ASSERT_TRUE(movie_->set_slot(uikit::Slot::ext_call, handler_));
    }

    // The movie's answer to invoking `path` with the arguments, and what reached standard error.
    Value Ask(const char* path, const std::vector<Value>& args, std::string& log) {
        Value result;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(movie_->invoke(path, &result, args.data(), static_cast<unsigned>(args.size())));
        log = ::testing::internal::GetCapturedStderr();
        return result;
    }

    uikit::Ref<uikit::testing::RecordingRenderer> renderer_ = uikit::make_ref<uikit::testing::RecordingRenderer>();
    std::unique_ptr<uikit::Loader> loader_;
    uikit::Ref<uikit::Movie> movie_;
};

TEST_F(BridgedMovie, TheMoviesCallsReachTheGameAndItsAnswersComeBack) {
    std::string log;
    Value answer = Ask("ask", {Value::make_string("twice"), Value::make_number(21)}, log);
    ASSERT_EQ(ValueTag::number, answer.tag);
    EXPECT_EQ(42.0, answer.number);
    answer = Ask("ask", {Value::make_string("game.Reload")}, log);
    ASSERT_EQ(ValueTag::string, answer.tag);
    EXPECT_STREQ("reloaded", answer.string);
    EXPECT_EQ("", log);

    // Errors name the movie and answer nil (null to the program); the movie and the game go on.
    EXPECT_TRUE(Ask("ask_undefined", {}, log).is_null());
    EXPECT_NE(std::string::npos, log.find("external interfece not supported type")) << log;
    EXPECT_NE(std::string::npos, log.find(std::string("(movie ") + kMoviePath + ")")) << log;
    EXPECT_TRUE(Ask("ask", {Value::make_string("game.fail")}, log).is_null());
    EXPECT_NE(std::string::npos, log.find("the menu broke")) << log;
    EXPECT_TRUE(Ask("ask", {Value::make_string("dofile"), Value::make_string("/etc/passwd")}, log).is_null());
    EXPECT_NE(std::string::npos, log.find("external call refused: dofile")) << log;
    EXPECT_EQ(42.0, Ask("ask", {Value::make_string("twice"), Value::make_number(21)}, log).number);
}

// The draw item displays its movie while the movie lives, and nothing once it is gone.
TEST_F(BridgedMovie, TheDrawItemDrawsNothingOnceItsMovieIsGone) {
    application::GfxMovieWeakRef item(movie_);
    EXPECT_TRUE(item.Display());
    EXPECT_EQ(1, renderer_->displays());
    movie_ = nullptr;
    EXPECT_FALSE(item.Display());
    EXPECT_FALSE(item.Display());
    EXPECT_EQ(1, renderer_->displays());
}

}  // namespace
