// Movie scripts: paths from the program (missing keys, steps through non-tables, non-functions,
// refused loaders), `ext.call` conversions both ways, re-entrant calls, the depth, instruction and
// heap limits, the sandbox (no finalizer of script code), error messages and failing `on_frame`
// handlers, and the display objects' properties and methods as scripts use them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../src/movie_tree.h"
#include "uikit/loader.h"
#include "uikit/memory_file.h"
#include "uikit/testing/capture_log.h"
#include "uikit/testing/movie_limits.h"
#include "wait_until.h"

namespace uikit {
namespace {

using movie_detail::FindChild;
using movie_detail::Node;

// ScriptOpener answers to this path alone. The path also comes back to the tests as `movie.path`
// and as the chunk name in script errors, so changing it means changing the expected texts too.
constexpr const char* kScriptMoviePath = "ui/script.gfx";
// The stage in the head below plays at 60 fps, so one `advance` by this much is the time of one
// frame.
constexpr float kScriptFrame = 1.0f / 60.0f;

// The movie every test plays: a clip of a symbol, a shape, a text field and labels; the test
// gives the script. The script's first line is line 13 of the file.
constexpr const char* kScriptMovieHead =
    "gfx 1\n"
    "stage 200 100 fps 60\n"
    "symbol panel frames 3\n"
    "  rect back 0 0 10 10 fill #101010\n"
    "end\n"
    "root frames 4\n"
    "  rect box 0 0 20 20 fill #FF0000\n"
    "  use menu panel 5 5\n"
    "  text title 0 0 100 20 \"hello\"\n"
    "  label last 3\n"
    "end\n"
    "script\n";

// Serves one movie text from memory.
class ScriptOpener final : public FileOpener {
public:
    // The text is taken by value and moved in, so the opener keeps its own copy when the string
    // Play puts together is gone.
    explicit ScriptOpener(std::string text) : text_(std::move(text)) {}
    // An unknown path still gets a File object, one that carries `file_not_found`, and not a null
    // reference. The path comparison is exact and case matters.
    Ref<File> open(const char* path) override {
        if (std::strcmp(path, kScriptMoviePath) != 0) return make_ref<MemoryFile>(path, "", false, file_not_found);
        return make_ref<MemoryFile>(path, text_);
    }

private:
    std::string text_;
};

// An external handler that hands each call to the test's function.
class ScriptCallHandler final : public ExternalHandler {
public:
    using Answer = std::function<void(Movie&, const std::string& method, const Value* args, unsigned count)>;
    explicit ScriptCallHandler(Answer answer) : answer_(std::move(answer)) {}
    void call(Movie& movie, const char* method, const Value* args, unsigned count) override {
        // Counted before the answer runs, so a call whose answer throws or calls back into the
        // movie is counted as well. The depth test relies on this for its nested calls.
        ++calls;
        answer_(movie, method, args, count);
    }
    int calls = 0;

private:
    Answer answer_;
};

// Googletest builds a new fixture for each test, so every test starts with an empty log and no
// read positions. Inside one test the log is shared by all movies that Play creates, which is why
// tests with several movies or steps drain it with TakeErrors in between.
class ScriptTest : public ::testing::Test {
protected:
    // Loads the movie with the script and builds its first frame; null when it does not load.
    Ref<Movie> Play(const std::string& script, uint32_t load_flags = 0, uint32_t script_flags = 0) {
        // The loader is local and ends with this function while the returned movie plays on. The
        // tests then reach the movie through its own calls and its messages through `log_`.
        Loader loader(make_ref<ScriptOpener>(std::string(kScriptMovieHead) + script));
        loader.set_slot(Slot::log, log_);
        // With zero flags the slot is not set at all, so such a movie runs with no options object
        // from the test.
        if (script_flags) loader.set_slot(Slot::script_options, make_ref<ScriptOptions>(script_flags));
        Ref<MovieDef> def = loader.create_movie(kScriptMoviePath, load_flags);
        if (!def) return nullptr;
        // A chunk that raises an error still gives a movie here: the error goes to the log and the
        // instance stays usable. Null therefore points to a failed load, not to a failed script.
        return def->create_instance(true);
    }

    // The script errors (0x20) logged since the last call.
    std::vector<std::string> TakeErrors() { return Take(log_script_error); }
    // The messages of the type logged since the last call for that type.
    std::vector<std::string> Take(uint32_t type) {
        std::vector<std::string> texts;
        const auto messages = log_->messages();
        // The stored position is an index into the whole message list, not a count for the type.
        // With the log [warning, error], taking the errors sets their position to 2 and leaves the
        // warnings at 0, so a later Take of the warnings still finds the first message. A type not
        // asked for before starts at 0, because the map creates its entry with zero.
        for (size_t i = seen_[type]; i < messages.size(); ++i) {
            if (messages[i].type == type) texts.push_back(messages[i].text);
        }
        seen_[type] = messages.size();
        return texts;
    }

    // Calls a global function without arguments; its result as text ("nil", "true", "7", ...).
    std::string Call(Movie& movie, const char* path) {
        Value result;
        // A failed invoke gives "<failed>" and leaves its message in the log for TakeErrors. The
        // result is turned into a std::string at once, so no test keeps the pointer of a string
        // value beyond the next call into the movie.
        if (!movie.invoke(path, &result, nullptr, 0)) return "<failed>";
        return Describe(result);
    }

    // Quotes keep the string 'true' apart from the boolean true and '5' from 5. Nine significant
    // digits are enough to tell any two single-precision floats apart, so a number narrowed on its
    // way shows: 0.1 as a float prints as 0.100000001.
    static std::string Describe(const Value& v) {
        switch (v.tag) {
            case ValueTag::undefined:
                return "undefined";
            case ValueTag::null:
                return "null";
            case ValueTag::boolean:
                return v.boolean ? "true" : "false";
            case ValueTag::number: {
                char text[32];
                std::snprintf(text, sizeof text, "%.9g", v.number);
                return text;
            }
            case ValueTag::string:
                return std::string("'") + v.string + "'";
            case ValueTag::other:
                return "other";
        }
        // Reached only by a tag that is none of the enumerators above. The switch has no default,
        // so a compiler that checks switches can report a newly added tag.
        return "?";
    }

    Ref<testing::CaptureLog> log_ = make_ref<testing::CaptureLog>();
    // For each message type, the length the log had at the last Take of that type.
    std::map<uint32_t, size_t> seen_;
};

// ---- paths ----------------------------------------------------------------------------------

TEST_F(ScriptTest, PathsResolveLikeLuaIndexingAndReportWhatFails) {
    Ref<Movie> movie = Play(
        "menu = { count = 5, label = 'x' }\n"
        "function menu.echo(a) return a end\n"
        "function menu.loadstring() return 1 end\n"
        "function noresult() end\n");
    ASSERT_TRUE(movie);
    // The rows below keep `c_str()` pointers into these two strings, so both have to outlive the
    // table.
    const std::string not_function = "Error: Invoked method is not a function (";
    const std::string refused = "Error: Refused path to a code loader (";
    struct Row {
        const char* path;
        bool available;
        const char* value;  // get_var, as Describe gives it, or "-" when unresolved
        const char* error;  // the invoke's logged error before the path, or "" when it runs
    };
    // Resolving and calling are tested apart: `menu.count` is available and readable, yet invoking
    // it fails. `menu.loadstring` is the script's own harmless function and is refused all the
    // same, so the refusal goes by the name in the path and not by what the name holds.
    const Row rows[] = {
        {"menu.echo", true, "other", ""},
        {"noresult", true, "other", ""},
        {"menu.count", true, "5", not_function.c_str()},
        {"menu.label", true, "'x'", not_function.c_str()},
        {"menu.missing", false, "-", not_function.c_str()},
        {"nothing.at.all", false, "-", not_function.c_str()},
        {"menu.count.x", false, "-", not_function.c_str()},  // through a number
        {"menu..echo", false, "-", not_function.c_str()},
        {"", false, "-", not_function.c_str()},
        {"_root.box", true, "other", not_function.c_str()},
        {"_root.box.x", true, "0", not_function.c_str()},
        {"_root.menu.back.kind", true, "'shape'", not_function.c_str()},
        {"menu.loadstring", false, "-", refused.c_str()},
        {"dofile", false, "-", refused.c_str()},
        {"require", false, "-", refused.c_str()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(movie->is_available(row.path), row.available);
        Value value;
        const bool found = movie->get_var(row.path, value);
        EXPECT_EQ(found ? Describe(value) : "-", row.value);
        // Drops whatever the two lookups logged, so that the count below covers the invoke alone.
        TakeErrors();
        const bool ran = movie->invoke(row.path, nullptr, nullptr, 0);
        EXPECT_EQ(ran, *row.error == '\0');
        const std::vector<std::string> errors = TakeErrors();
        if (*row.error) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], std::string(row.error) + row.path + ")\n");
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
}

// A path found missing is not looked up again while no script code runs, yet whatever code runs
// next (an invoke, a variable set, a frame handler, a clip attached) may define it; a walk through
// the script's own index function asks the script every time.
TEST_F(ScriptTest, MissingPathsAreAskedAgainOnceScriptCodeRan) {
    Ref<Movie> movie = Play(
        "asked = 0\n"
        "lazy = setmetatable({}, {__index = function(t, k) asked = asked + 1 end})\n"
        "function define() _root.on_event = function() end end\n"
        "function attach() _root:attach('panel', 'extra') end\n"
        "function hang() _root.menu.on_frame = function() _root.on_frame_event = true end end\n");
    ASSERT_TRUE(movie);
    struct Row {
        const char* path;
        std::function<void()> run;  // script code that defines the path
    };
    // Each row defines a path that no earlier row defines, since all rows share one movie. The
    // path is asked for twice before the row runs, because the second question is the one a
    // remembered miss could answer; the question after `run` fails if that memory outlives the
    // script code.
    const Row rows[] = {
        {"_root.on_event", [&] { movie->invoke("define", nullptr, nullptr, 0); }},
        {"_root.flag", [&] { movie->set_var("_root.flag", Value::make_number(1)); }},
        {"_root.extra", [&] { movie->invoke("attach", nullptr, nullptr, 0); }},
        {"_root.on_frame_event",
         [&] {
             // The invoke only installs the handler on `menu`. The path itself comes into being
             // when the handler runs inside `advance`, so this row covers script code that no path
             // call started.
             movie->invoke("hang", nullptr, nullptr, 0);
             movie->advance(kScriptFrame, 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_FALSE(movie->is_available(row.path));
        EXPECT_FALSE(movie->is_available(row.path));
        row.run();
        EXPECT_TRUE(movie->is_available(row.path));
    }
    // The `__index` function returns nothing, so the key stays missing while `asked` grows by one
    // per question. Three questions must give 3; a remembered miss would stop it at 1.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(movie->is_available("lazy.key"));
    Value asked;
    ASSERT_TRUE(movie->get_var("asked", asked));
    EXPECT_EQ(Describe(asked), "3");
    EXPECT_TRUE(TakeErrors().empty());
}

// If the table were passed as self, `a` would be the table and the first result would read "other"
// instead of 7. Of the two values `menu.first` returns, only the first reaches the caller.
TEST_F(ScriptTest, InvokeCallsWithoutSelfAndConvertsResults) {
    Ref<Movie> movie = Play(
        "menu = {}\n"
        "function menu.first(a, b) return a, b end\n"
        "function menu.none() end\n"
        "function menu.text() return 'kept' end\n");
    ASSERT_TRUE(movie);
    const Value args[] = {Value::make_number(7), Value::make_string("b")};
    Value result;
    ASSERT_TRUE(movie->invoke("menu.first", &result, args, 2));
    EXPECT_EQ(Describe(result), "7");  // not the table: no self
    // `result` still holds the 7 of the previous call and has to be overwritten. A function that
    // returns nothing gives undefined, while one that returns nil gives null, as the `send` script
    // shows further down.
    ASSERT_TRUE(movie->invoke("menu.none", &result, nullptr, 0));
    EXPECT_EQ(Describe(result), "undefined");
    ASSERT_TRUE(movie->invoke("menu.text", &result, nullptr, 0));
    EXPECT_EQ(Describe(result), "'kept'");
}

TEST_F(ScriptTest, SetVarAssignsThroughTheParent) {
    Ref<Movie> movie = Play("menu = { count = 5 }\n");
    ASSERT_TRUE(movie);
    // `box` is part of the movie head, so the lookup finds it. The reference is held across the
    // assignments and read at the end, to see that a property set from the program reaches the
    // node itself.
    Node& box = *FindChild(*movie->instance().root, "box");
    EXPECT_TRUE(movie->set_var("menu.count", Value::make_number(9)));
    EXPECT_TRUE(movie->set_var("menu.fresh", Value::make_string("new")));
    EXPECT_TRUE(movie->set_var("top", Value::make_boolean(true)));
    EXPECT_TRUE(movie->set_var("_root.box.x", Value::make_number(12)));  // a property
    // The parent has to exist already: a number or a missing global in the middle of the path
    // fails the call, and no table is created on the way. Both cases return false without logging,
    // unlike the read-only property below, which also logs an error.
    EXPECT_FALSE(movie->set_var("menu.count.x", Value::make_number(1)));
    EXPECT_FALSE(movie->set_var("missing.x", Value::make_number(1)));
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_FALSE(movie->set_var("_root.box.kind", Value::make_string("clip")));
    const std::vector<std::string> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("'kind' is read-only"), std::string::npos) << errors[0];

    Value value;
    ASSERT_TRUE(movie->get_var("menu.count", value));
    EXPECT_EQ(Describe(value), "9");
    ASSERT_TRUE(movie->get_var("menu.fresh", value));
    EXPECT_EQ(Describe(value), "'new'");
    ASSERT_TRUE(movie->get_var("top", value));
    EXPECT_EQ(Describe(value), "true");
    EXPECT_EQ(box.x, 12.0f);
}

// ---- external calls -------------------------------------------------------------------------

TEST_F(ScriptTest, ExtCallArgumentsConvertToValues) {
    Ref<Movie> movie =
        Play("function send() return ext.call('m', nil, true, 0.1, 'hi', ext.undefined, {}, print, _root) end\n");
    ASSERT_TRUE(movie);
    std::vector<std::string> seen;
    // The arguments are turned into strings while the handler runs, so nothing in `seen` points
    // into the script's values afterwards.
    auto handler = make_ref<ScriptCallHandler>([&](Movie&, const std::string& method, const Value* args, unsigned n) {
        seen.push_back(method);
        for (unsigned i = 0; i < n; ++i) seen.push_back(Describe(args[i]));
    });
    movie->set_slot(Slot::ext_call, handler);
    EXPECT_EQ(Call(*movie, "send"), "null");  // no result set: nil
    // nil arrives as null and `ext.undefined` as undefined, so a handler can tell them apart. 0.1
    // is narrowed to single precision on its way out of the script. The table, the function and
    // the display object all arrive as "other".
    const std::vector<std::string> expected = {"m",         "null",  "true",  "0.100000001", "'hi'",
                                               "undefined", "other", "other", "other"};
    EXPECT_EQ(seen, expected);
}

TEST_F(ScriptTest, ExtCallResultsConvertBack) {
    Ref<Movie> movie = Play(
        "function probe(kind)\n"
        "  local r = ext.call('answer', kind)\n"
        "  if r == ext.undefined then return 'undefined' end\n"
        "  return type(r) .. ' ' .. tostring(r)\n"
        "end\n"
        "function echo() local t = {} return ext.call('echo', t) == t end\n");
    ASSERT_TRUE(movie);
    // "none" matches no branch and so sets no result, which has to look to the script just like an
    // explicit null. For "echo" the opaque argument goes back during the same call, and the script
    // checks that it gets the same table and not a copy.
    auto handler = make_ref<ScriptCallHandler>([](Movie& m, const std::string& method, const Value* args, unsigned) {
        if (method == "echo") {
            m.set_call_result(args[0]);
            return;
        }
        const std::string kind = args[0].string;
        if (kind == "undefined") m.set_call_result(Value::make_undefined());
        if (kind == "null") m.set_call_result(Value::make_null());
        if (kind == "boolean") m.set_call_result(Value::make_boolean(false));
        // Numbers going into the script keep double precision: `tostring` prints 14 significant
        // digits, so a value narrowed to float would read 0.10000000149012 instead of 0.1.
        if (kind == "number") m.set_call_result(Value::make_number(0.1));
        if (kind == "string") {
            // The handler frees its string right after handing it over.
            std::string* text = new std::string("answer text that is not short");
            m.set_call_result(Value::make_string(text->c_str()));
            // The movie has to copy the text inside `set_call_result`. Overwriting the buffer
            // before freeing it makes a kept pointer show up as a row of '#', even where the freed
            // memory would still hold the old bytes.
            std::memset(text->data(), '#', text->size());
            delete text;
        }
        if (kind == "stale") m.set_call_result(Value::make_other(&kind));  // never handed out
    });
    movie->set_slot(Slot::ext_call, handler);
    const std::map<std::string, std::string> expected = {
        {"undefined", "'undefined'"},
        {"null", "'nil nil'"},
        {"boolean", "'boolean false'"},
        {"number", "'number 0.1'"},
        {"string", "'string answer text that is not short'"},
        {"stale", "'nil nil'"},
        {"none", "'nil nil'"},
    };
    for (const auto& [kind, answer] : expected) {
        SCOPED_TRACE(kind);
        const Value arg = Value::make_string(kind.c_str());
        Value result;
        ASSERT_TRUE(movie->invoke("probe", &result, &arg, 1));
        EXPECT_EQ(Describe(result), answer);
    }
    EXPECT_EQ(Call(*movie, "echo"), "true");
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(ScriptTest, ExtCallLimitsHandlerFailuresAndMissingHandler) {
    Ref<Movie> movie = Play(
        "function call(n) local a = {} for i = 1, n do a[i] = i end return ext.call('m', unpack(a, 1, n)) end\n"
        "function after() local r = ext.call('throw') return 'went on' end\n");
    ASSERT_TRUE(movie);
    // Without a handler: nil, and one warning however many calls.
    const Value one = Value::make_number(1);
    // A missing handler does not fail the script: both invokes succeed and the script gets nil.
    // The warning names the method of the call that caused it.
    EXPECT_TRUE(movie->invoke("call", nullptr, &one, 1));
    EXPECT_TRUE(movie->invoke("call", nullptr, &one, 1));
    const std::vector<std::string> warnings = Take(log_script_warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Warning: ext.call without an external handler (m)\n");

    unsigned most = 0;
    auto handler = make_ref<ScriptCallHandler>([&](Movie&, const std::string& method, const Value*, unsigned n) {
        if (method == "throw") throw std::runtime_error("handler broke");
        most = std::max(most, n);
    });
    movie->set_slot(Slot::ext_call, handler);
    // 32 arguments reach the handler, while 33 raise a script error before it is called, which is
    // why `most` stays at 32.
    const Value limit = Value::make_number(32), over = Value::make_number(33);
    EXPECT_TRUE(movie->invoke("call", nullptr, &limit, 1));
    EXPECT_FALSE(movie->invoke("call", nullptr, &over, 1));
    EXPECT_EQ(most, 32u);
    std::vector<std::string> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("ext.call: 33 arguments, at most 32"), std::string::npos) << errors[0];

    // The exception ends at `ext.call`. It is logged and the script continues with its next
    // statement, so neither the entry nor the program's invoke fails.
    EXPECT_EQ(Call(*movie, "after"), "'went on'");
    errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error: ext.call(throw) failed: handler broke\n");
}

TEST_F(ScriptTest, HandlerMayInvokeTheMovieAgain) {
    Ref<Movie> movie = Play(
        "function double(n) return n * 2 end\n"
        "function name() return 'inner' end\n"
        "function run() return ext.call('ask', 21) end\n"
        "function run_in_coroutine() return coroutine.wrap(function() return ext.call('ask', 5) end)() end\n");
    ASSERT_TRUE(movie);
    // The two inner invokes run while the outer `ext.call` still waits, and they must not disturb
    // the result set afterwards: 21 comes back as 42. In the second script the call is made on a
    // coroutine, so the inner invokes also have to work while the main Lua thread is suspended; 5
    // comes back as 10. A failing ASSERT here leaves only the handler, not the test.
    auto handler = make_ref<ScriptCallHandler>([](Movie& m, const std::string&, const Value* args, unsigned) {
        Value doubled, text;
        ASSERT_TRUE(m.invoke("double", &doubled, args, 1));
        ASSERT_TRUE(m.invoke("name", &text, nullptr, 0));
        EXPECT_STREQ(text.string, "inner");
        m.set_call_result(doubled);
    });
    movie->set_slot(Slot::ext_call, handler);
    EXPECT_EQ(Call(*movie, "run"), "42");
    EXPECT_EQ(Call(*movie, "run_in_coroutine"), "10");
    EXPECT_TRUE(TakeErrors().empty());
}

// ---- limits ---------------------------------------------------------------------------------

TEST_F(ScriptTest, NestedCallsStopAtTheDepthLimit) {
    Ref<Movie> movie = Play(
        "depth = 0\n"
        "function dive() depth = depth + 1 ext.call('again') end\n");
    ASSERT_TRUE(movie);
    // The handler ignores the result of its invoke. When the ninth `dive` is refused, each outer
    // level therefore returns normally, the outermost invoke succeeds and only one error is
    // logged.
    auto handler = make_ref<ScriptCallHandler>(
        [](Movie& m, const std::string&, const Value*, unsigned) { m.invoke("dive", nullptr, nullptr, 0); });
    movie->set_slot(Slot::ext_call, handler);
    EXPECT_TRUE(movie->invoke("dive", nullptr, nullptr, 0));
    // Entries and external calls alternate: 16 levels hold 8 of each.
    Value depth;
    ASSERT_TRUE(movie->get_var("depth", depth));
    EXPECT_EQ(Describe(depth), "8");
    EXPECT_EQ(handler->calls, 8);
    const std::vector<std::string> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error: script calls nested deeper than 16\n");
}

TEST_F(ScriptTest, StepLimitEndsRunawayEntriesEvenWhenCaught) {
    // Declared before the movie, so it is destroyed after it and is in place for the movie's whole
    // life.
    testing::MovieLimits limits;
    limits.steps_per_entry(20000);
    Ref<Movie> movie = Play(
        "function spin() while true do end end\n"
        "function sly() while true do pcall(function() while true do end end) end end\n"
        "function threads() while true do coroutine.wrap(function() for i = 1, 5000 do end end)() end end\n"
        "function sum() local s = 0 for i = 1, 1000 do s = s + i end return s end\n"
        "_root.on_frame = function() while true do end end\n");
    ASSERT_TRUE(movie);
    // `spin` is the plain case. `sly` catches the limit's error and loops on, so the error has to
    // be raised again until the entry itself ends. `threads` starts one coroutine after another,
    // each with a loop of only 5000 rounds; if steps were counted per coroutine, none would reach
    // 20000 and the outer loop would never stop.
    for (const char* runaway : {"spin", "sly", "threads"}) {
        SCOPED_TRACE(runaway);
        EXPECT_FALSE(movie->invoke(runaway, nullptr, nullptr, 0));
        const std::vector<std::string> errors = TakeErrors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("script step limit reached (20000 instructions)"), std::string::npos) << errors[0];
        // Every entry has its own budget.
        EXPECT_EQ(Call(*movie, "sum"), "500500");
    }
    // The frame handler never ends by itself, so every frame that ran it would log one limit
    // error. One error after three frames means it ran once.
    for (int i = 0; i < 3; ++i) movie->advance(kScriptFrame, 0);
    EXPECT_EQ(TakeErrors().size(), 1u);  // the handler was dropped
}

// Matching a pattern, running xpcall's message handler, and the work a number asks of
// table.insert and string.rep spend the entry's steps like script code: a backtracking pattern,
// a handler that never returns and an endless shift or repetition stop at the budget, and a
// pattern nested too deep is refused with an error.
TEST_F(ScriptTest, PatternsAndMessageHandlersStopAtTheStepLimit) {
    testing::MovieLimits limits;
    limits.steps_per_entry(20000);
    Ref<Movie> movie = Play(
        "local function spin() while true do end end\n"
        "function handler() xpcall(spin, spin) end\n"
        "function backtrack() return string.find(string.rep('a', 40), string.rep('a*', 40) .. 'b') end\n"
        "function method() return (string.rep('a', 40)):gsub(string.rep('a*', 40) .. 'b', '') end\n"
        "function deep() return string.find('', string.rep('x*', 100000)) end\n"
        "function shift() table.insert({}, -2^31, 1) end\n"
        "function repeats() for i = 1, 1e9 do local s = (''):rep(2^30) end end\n"
        "function words() local n = 0 for w in ('one two three'):gmatch('%a+') do n = n + 1 end return n end\n");
    ASSERT_TRUE(movie);
    // The 40 letters hold no 'b', so the pattern can only fail, after trying a huge number of ways
    // to split them. `method` reaches the same matcher through the string metatable. `deep` runs
    // out of nesting, not steps, hence its other message. `shift` asks to move about 2^31 places
    // in an empty table. `repeats` builds empty strings, which take no heap, so only the step
    // count can stop it.
    const struct {
        const char* function;
        const char* error;
    } runaways[] = {
        {"handler", "script step limit reached (20000 instructions)"},
        {"backtrack", "script step limit reached (20000 instructions)"},
        {"method", "script step limit reached (20000 instructions)"},
        {"deep", "pattern too complex"},
        {"shift", "script step limit reached (20000 instructions)"},
        {"repeats", "script step limit reached (20000 instructions)"},
    };
    // `handler` uses the endless function twice: the limit's error in the first run starts the
    // second as the message handler, which has to stop as well. Counting the words after each row
    // shows that ordinary patterns still work in the same state.
    for (const auto& runaway : runaways) {
        SCOPED_TRACE(runaway.function);
        EXPECT_FALSE(movie->invoke(runaway.function, nullptr, nullptr, 0));
        const std::vector<std::string> errors = TakeErrors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(runaway.error), std::string::npos) << errors[0];
        EXPECT_EQ(Call(*movie, "words"), "3");
    }
}

// A walk through the script's own `__index` or `__newindex` is script code: every path call stops
// it at the entry's budget.
TEST_F(ScriptTest, StepLimitStopsARunawayIndexInEveryPathCall) {
    testing::MovieLimits limits;
    limits.steps_per_entry(20000);
    Ref<Movie> movie = Play(
        "local function spin() while true do end end\n"
        "_root.data = setmetatable({}, {__index = spin, __newindex = spin})\n");
    ASSERT_TRUE(movie);
    constexpr const char* kPath = "_root.data.x";
    struct Row {
        const char* call;
        std::function<void()> run;
    };
    // Reading calls go through `__index` and the set goes through `__newindex`; both are the
    // endless function. Asking whether a path exists can thus run script code and hit the limit
    // too.
    const Row rows[] = {
        {"is_available", [&] { EXPECT_FALSE(movie->is_available(kPath)); }},
        {"get_var",
         [&] {
             Value value;
             EXPECT_FALSE(movie->get_var(kPath, value));
         }},
        {"set_var", [&] { EXPECT_FALSE(movie->set_var(kPath, Value::make_number(1))); }},
        {"invoke", [&] { EXPECT_FALSE(movie->invoke(kPath, nullptr, nullptr, 0)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        row.run();
        const std::vector<std::string> errors = TakeErrors();
        // At least one message is required, not exactly one, but the limit error has to be the
        // first.
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors[0].find("script step limit reached (20000 instructions)"), std::string::npos) << errors[0];
    }
}

TEST_F(ScriptTest, HeapLimitFailsTheEntryAndTheStateGoesOn) {
    testing::MovieLimits limits;
    // 2^20 is the 1048576 that the error message names. `hog` would need over 64 MB for its
    // million strings of more than 64 characters, so it fails long before its loop ends.
    limits.heap_bytes(size_t{1} << 20);
    Ref<Movie> movie = Play(
        "function hog() local t = {} for i = 1, 1000000 do t[i] = string.rep('x', 64) .. i end end\n"
        "function sum() local s = 0 for i = 1, 1000 do s = s + i end return s end\n");
    ASSERT_TRUE(movie);
    EXPECT_FALSE(movie->invoke("hog", nullptr, nullptr, 0));
    const std::vector<std::string> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("not enough memory (the script heap is limited to 1048576 bytes)"), std::string::npos)
        << errors[0];
    // The half-filled table was local to `hog`, so nothing refers to it any more. The sum runs
    // twice to show that the state stays usable after the failed allocation and not just for one
    // call.
    EXPECT_EQ(Call(*movie, "sum"), "500500");
    EXPECT_EQ(Call(*movie, "sum"), "500500");
}

// ---- sandbox and errors ---------------------------------------------------------------------

TEST_F(ScriptTest, SandboxOffersOnlyTheSafeLibraries) {
    Ref<Movie> movie = Play(
        "function kind(name)\n"
        "  local v = _G\n"
        "  for key in string.gmatch(name, '[^.]+') do v = v and v[key] end\n"
        "  return type(v)\n"
        "end\n");
    ASSERT_TRUE(movie);
    // `kind` walks the dotted name from `_G` and stops at the first nil, so a missing library and
    // a missing function in a present library both read "nil". For `math.randomseed` the walk
    // finds `math` and then nothing.
    const std::map<std::string, std::string> expected = {
        {"io", "nil"},
        {"os", "nil"},
        {"package", "nil"},
        {"debug", "nil"},
        {"dofile", "nil"},
        {"loadfile", "nil"},
        {"load", "nil"},
        {"loadstring", "nil"},
        {"require", "nil"},
        {"module", "nil"},
        {"collectgarbage", "nil"},
        {"math.randomseed", "nil"},
        {"coroutine.create", "function"},
        {"string.format", "function"},
        {"table.insert", "function"},
        {"math.random", "function"},
        {"pcall", "function"},
        {"trace", "function"},
        {"ext.call", "function"},
        {"movie.time", "function"},
        {"movie.width", "number"},
    };
    for (const auto& [name, type] : expected) {
        const Value arg = Value::make_string(name.c_str());
        Value result;
        ASSERT_TRUE(movie->invoke("kind", &result, &arg, 1));
        EXPECT_EQ(Describe(result), "'" + type + "'") << name;
    }
}

// Lua runs a finalizer (`__gc`) with the step hook off, so no budget could end one: nothing a
// script leaves behind has a finalizer of the script's code, and closing the movie returns.
TEST_F(ScriptTest, NothingAScriptLeavesRunsAsAFinalizer) {
    const std::string refused_proxy = "bad argument #1 to 'newproxy' (a movie script's proxies have no metatable)";
    struct Row {
        const char* payload;  // run by the chunk, after `hang` is defined
        const char* error;    // in the chunk's logged error, or "" when the payload is harmless
    };
    // In this Lua, finalizers run for userdata and not for tables, so the rows try each way to get
    // a `__gc` onto one: a new proxy, a proxy sharing another's metatable, and the metatables of
    // the program's own objects. `getmetatable` answers with a boolean for those objects, so the
    // script never gets hold of the real table.
    const Row rows[] = {
        {"kept = newproxy(true) getmetatable(kept).__gc = hang", refused_proxy.c_str()},
        {"kept = newproxy(newproxy())", refused_proxy.c_str()},
        {"kept = newproxy() assert(getmetatable(kept) == nil)", ""},
        {"getmetatable(_root).__gc = hang", "attempt to index a boolean value"},
        {"getmetatable(ext.undefined).__gc = hang", "attempt to index a boolean value"},
        {"setmetatable(_root, {__gc = hang})", "table expected, got userdata"},
        {"_root.__gc = hang", ""},                           // the script's own field
        {"getmetatable('').__gc = hang kept = 'text'", ""},  // strings have no finalizers
        {"kept = setmetatable({}, {__gc = hang})", ""},      // nor have tables
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.payload);
        Ref<Movie> movie = Play(std::string("function hang() while true do end end\n") + row.payload + "\n");
        ASSERT_TRUE(movie);
        // No assertion may leave before the close below: the movie would close on this thread.
        const std::vector<std::string> errors = TakeErrors();
        // The chunk stops at the refused statement, so a row logs one error or none. These checks
        // are EXPECT so that the test goes on to the close even when they fail.
        EXPECT_EQ(errors.size(), *row.error ? 1u : 0u);
        if (*row.error && !errors.empty()) {
            EXPECT_NE(errors[0].find(row.error), std::string::npos) << errors[0];
        }
        // Closed on a thread of its own, so that a finalizer that never returns fails the test.
        auto closed = std::make_shared<std::atomic<bool>>(false);
        // The thread takes over the test's reference. The inner block drops it before the flag is
        // set, so a true flag means that closing has finished and not just begun. The flag is
        // shared by `shared_ptr` because a detached thread can outlive this function.
        std::thread closer([held = std::move(movie), closed]() mutable {
            { Ref<Movie> last = std::move(held); }
            *closed = true;
        });
        if (!gravnor_test::WaitUntil("the movie to close", [&] { return closed->load(); })) {
            closer.detach();  // it spins in the finalizer until the program ends
            return;
        }
        // A std::thread that is still joinable when destroyed ends the program, so each path out
        // of the loop body joins or detaches it.
        closer.join();
    }
}

TEST_F(ScriptTest, MathRandomDrawsFromTheKitGenerator) {
    Ref<Movie> movie = Play(
        "function unit() return math.random() end\n"
        "function die() return math.random(6) end\n"
        "function span() return math.random(10, 12) end\n"
        "function empty() return math.random(0) end\n"
        "function many() return math.random(1, 2, 3) end\n");
    ASSERT_TRUE(movie);
    // A twin of the generator tells what the script's draws will be.
    KitRandom twin = kit_random();
    uint32_t draws[3];
    for (uint32_t& draw : draws) draw = twin.next();
    // The upper 24 bits of a draw give a fraction from 0 up to but not including 1. A draw of
    // 0x80000000 gives 8388608 / 16777216 = 0.5, from which `die` would make floor(3.0) + 1 = 4
    // and `span` floor(1.5) + 10 = 11. The calls below must keep the order of the draws. `unit` is
    // cast to float because results leave the script in single precision.
    const double unit = static_cast<double>(draws[0] >> 8) / 16777216.0;
    EXPECT_EQ(Call(*movie, "unit"), Describe(Value::make_number(static_cast<float>(unit))));
    const double die = std::floor(static_cast<double>(draws[1] >> 8) / 16777216.0 * 6) + 1;
    EXPECT_EQ(Call(*movie, "die"), Describe(Value::make_number(die)));
    const double span = std::floor(static_cast<double>(draws[2] >> 8) / 16777216.0 * 3) + 10;
    EXPECT_EQ(Call(*movie, "span"), Describe(Value::make_number(span)));
    // With one argument the range starts at 1, so 0 leaves nothing to choose from. Three arguments
    // fit no form of the function.
    EXPECT_EQ(Call(*movie, "empty"), "<failed>");
    EXPECT_EQ(Call(*movie, "many"), "<failed>");
    const std::vector<std::string> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("interval is empty"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("wrong number of arguments"), std::string::npos) << errors[1];
}

TEST_F(ScriptTest, ChunkRunsUnderTheFileNameWithItsLineNumbersAndTraces) {
    Ref<Movie> movie = Play(
        "trace('width', movie.width, movie.frames, movie.path, nil)\n"
        "error('stop here')\n");
    ASSERT_TRUE(movie);
    const std::vector<std::string> traces = Take(log_script_trace);
    ASSERT_EQ(traces.size(), 1u);
    // Values are joined by tabs, nil is written out as a word, and a line break ends the message.
    // The trace stands although the next line of the chunk fails.
    EXPECT_EQ(traces[0], "width\t200\t4\tui/script.gfx\tnil\n");
    const std::vector<std::string> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Error: ui/script.gfx:14: stop here\nstack traceback:\n", 0), 0u) << errors[0];
}

TEST_F(ScriptTest, PrecompiledChunkIsRefused) {
    // A load without the script check hands the chunk to the instance as it is.
    Ref<Movie> movie = Play("\x1bLua compiled bytes\n", kLoadNoScript);
    ASSERT_TRUE(movie);
    const std::vector<std::string> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error: precompiled chunk refused\n");
}

TEST_F(ScriptTest, FailingOnFrameIsLoggedOnceAndClearedWithTheOptionsSuffix) {
    struct Row {
        uint32_t flags;
        const char* suffix;
    };
    // The clip path appears only together with the file name: its flag alone adds nothing to the
    // message.
    const Row rows[] = {
        {0, "\n"},
        {ScriptOptions::kAppendFile, " (ui/script.gfx)\n"},
        {ScriptOptions::kAppendClipPath, "\n"},
        {ScriptOptions::kAppendFile | ScriptOptions::kAppendClipPath, " (ui/script.gfx, _root.menu)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        Ref<Movie> movie = Play(
            "ticks = 0\n"
            "_root.on_frame = function(self) ticks = ticks + 1 end\n"
            "_root.menu.on_frame = function(self) error('bad frame') end\n",
            0, row.flags);
        ASSERT_TRUE(movie);
        TakeErrors();
        // The failing handler runs in the first of these frames and is then removed, so it logs
        // one error instead of three. `ticks` reaching exactly 3 shows that the root's handler ran
        // once per `advance` and not while the movie was built.
        for (int i = 0; i < 3; ++i) movie->advance(kScriptFrame, 0);
        const std::vector<std::string> errors = TakeErrors();
        ASSERT_EQ(errors.size(), 1u);
        const std::string& error = errors[0];
        EXPECT_EQ(error.rfind("Error: ui/script.gfx:15: bad frame\nstack traceback:", 0), 0u) << error;
        EXPECT_EQ(error.substr(error.size() - std::strlen(row.suffix)), row.suffix) << error;
        Value value;
        EXPECT_FALSE(movie->get_var("_root.menu.on_frame", value));
        ASSERT_TRUE(movie->get_var("ticks", value));
        EXPECT_EQ(Describe(value), "3");  // the other handler went on
    }
}

// ---- display objects ------------------------------------------------------------------------

TEST_F(ScriptTest, DisplayObjectPropertiesAndTheirErrors) {
    struct Row {
        const char* statement;
        const char* error;  // part of the logged error, or "" when the statement runs
    };
    // All rows act on one movie in this order, and the values they leave are checked at the end.
    // The failing rows come after the good ones on purpose of that check: `x` must still be 5
    // after 'left' and 0/0, and the blend still add after 'glow'.
    const Row rows[] = {
        {"_root.box.x = 5 _root.box.rot = 90", ""},
        {"_root.box.alpha = 2", ""},
        {"_root.box.fill = '#00FF0080'", ""},
        {"_root.box.blend = 'add'", ""},
        {"_root.box:set_tint(255, 0, 0, 128)", ""},
        {"_root.title.text = 'Hi'", ""},
        {"_root.title.align = 'center' _root.title.color = '#112233'", ""},
        {"_root.mine = 3 assert(_root.mine == 3)", ""},
        {"assert(_root.menu.parent == _root and _root.menu.back.kind == 'shape')", ""},
        {"assert(_root.menu.frames == 3 and _root.frame == 0 and _root.playing)", ""},
        {"_root.box.kind = 'clip'", "'kind' is read-only"},
        {"_root.frame = 2", "'frame' is read-only"},
        {"_root.menu = 1", "'menu' is a child of _root and cannot be replaced"},
        {"_root.play = 1", "'play' is a method and cannot be replaced"},
        {"_root.box.x = 'left'", "x must be a number"},
        {"_root.box.x = 0/0", "must be a finite number"},
        {"_root.box.fill = 'red'", "fill must be a colour"},
        {"_root.box.blend = 'glow'", "bad blend 'glow'"},
        {"_root.box.visible = 1", "visible must be a boolean"},
        {"_root.box:play()", "attempt to call method 'play'"},
        {"_root:goto_and_stop('nowhere')", "no label 'nowhere' in _root"},
        {"_root.menu:remove()", "_root.menu was not attached by a script"},
    };
    std::string script;
    // Each statement gets a function of its own, so a failing one ends only its own invoke and the
    // chunk itself loads without an error.
    for (size_t i = 0; i < std::size(rows); ++i)
        script += "function row" + std::to_string(i) + "() " + rows[i].statement + " end\n";
    Ref<Movie> movie = Play(script);
    ASSERT_TRUE(movie);
    ASSERT_TRUE(TakeErrors().empty());
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].statement);
        const std::string name = "row" + std::to_string(i);
        EXPECT_EQ(movie->invoke(name.c_str(), nullptr, nullptr, 0), *rows[i].error == '\0');
        const std::vector<std::string> errors = TakeErrors();
        if (*rows[i].error) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find(rows[i].error), std::string::npos) << errors[0];
        } else {
            // `errors[0]` is evaluated only when the check fails, which is when the list has an
            // element; googletest skips the streamed part on success.
            EXPECT_TRUE(errors.empty()) << errors[0];
        }
    }
    const Node& root = *movie->instance().root;
    const Node& box = *FindChild(root, "box");
    EXPECT_EQ(box.x, 5.0f);
    EXPECT_EQ(box.rot, 90.0f);
    // An alpha of 2 is accepted without an error and limited to 1.
    EXPECT_EQ(box.alpha, 1.0f);
    // Script colours put alpha last, as in '#00FF0080', while the stored number has it in the top
    // byte: 0x80, then 00FF00. Without alpha digits the colour is opaque, so '#112233' becomes
    // 0xFF112233 further down.
    EXPECT_EQ(box.fill, 0x8000FF00u);
    EXPECT_EQ(box.blend, gfx::Blend::add);
    EXPECT_FLOAT_EQ(box.cxform.mul[0], 1.0f);
    EXPECT_FLOAT_EQ(box.cxform.mul[1], 0.0f);
    // `set_tint` takes 0 to 255 and the transform stores fractions: 255 becomes 1, and 128 becomes
    // 128 / 255, about 0.502.
    EXPECT_FLOAT_EQ(box.cxform.mul[3], 128.0f / 255.0f);
    const Node& title = *FindChild(root, "title");
    EXPECT_EQ(title.text->source, "Hi");
    EXPECT_EQ(title.text->settings.halign, 2);
    EXPECT_EQ(title.text->settings.color, 0xFF112233u);
}

TEST_F(ScriptTest, AttachedClipsCanBeRemovedAndTheirObjectsDie) {
    Ref<Movie> movie = Play(
        "function add() kept = _root:attach('panel', 'extra') kept:goto_and_stop(2) return kept.frame end\n"
        "function drop() kept:remove() end\n"
        "function touch() return kept.x end\n"
        "function twice() _root:attach('panel', 'menu') end\n"
        "function taken() _root:attach('panel', 'other', 1) end\n");
    ASSERT_TRUE(movie);
    // Frames count from 0, so 2 is the last of the three frames of `panel`.
    EXPECT_EQ(Call(*movie, "add"), "2");
    const Node& root = *movie->instance().root;
    // Attaching takes effect within the call, with no `advance` needed before the child is in the
    // list; the removal below is just as immediate.
    ASSERT_EQ(root.children.back()->name, "extra");  // after every child
    EXPECT_FALSE(root.children.back()->clip->playing);
    EXPECT_EQ(Call(*movie, "drop"), "undefined");
    EXPECT_EQ(FindChild(root, "extra"), nullptr);
    // The global `kept` still holds the script's object after the node is gone. Using it has to
    // raise an error and not reach into the removed node.
    EXPECT_EQ(Call(*movie, "touch"), "<failed>");
    EXPECT_EQ(Call(*movie, "twice"), "<failed>");
    EXPECT_EQ(Call(*movie, "taken"), "<failed>");
    const std::vector<std::string> errors = TakeErrors();
    // `drop` succeeds and logs nothing, so the three errors belong to `touch`, `twice` and
    // `taken`, in that order. `twice` fails because the head already has a child named `menu`.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("the display object was removed"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("attach: "), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("attach: depth 1 is taken"), std::string::npos) << errors[2];
}

}  // namespace
}  // namespace uikit
