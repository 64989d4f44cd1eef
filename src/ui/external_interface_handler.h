// The bridge from a movie's external calls to the game's Lua: a movie calls a function of its
// node's Lua state by dotted path ("game.StartBattle", or a global), with simple values as
// arguments, and gets the function's first result back as the call's value.
#pragma once

#include <string>
#include <string_view>

#include "base/ref_countable.h"
#include "script/lua_state.h"
#include "uikit/movie.h"

namespace application {

// Installed on a movie instance as its external-call handler (slot 9). The walk, the call and
// both conversions run as one protected Lua call: a script error, a value the bridge cannot
// convert or a path that ends on something not callable is logged on the script-error path with
// its call stack and the movie's path, and the call answers null; the game goes on. A path
// through a value that is not a table is silent and answers nothing. A path that reaches one of
// Lua's own global loaders (dofile, loadfile, loadstring, load, require), by whatever name, is
// refused with an error line naming the path and the movie, and answers null: a movie must not
// make the game read or run files of its choosing. Every other function is called, the game's
// own "load" functions included. Render thread; re-entrant (the called function may call back
// into the movie).
class ExternalInterfaceHandler final : public uikit::ExternalHandler {
public:
    // What a call answers: nothing (a broken path), or a value; a string is kept in `text`.
    struct Answer {
        bool produced = false;
        uikit::ValueTag tag = uikit::ValueTag::null;
        bool boolean = false;
        double number = 0.0;
        std::string text;

        // The answer as the movie takes it; a string points into `text`.
        uikit::Value Result() const;
    };

    // Made by the movie node for its own Lua state (the one holding its screen script and
    // "game"); the handler keeps the state alive.
    static uikit::Ref<ExternalInterfaceHandler> Create(vorlin::VrRefCountablePtr<LuaState> state);

    // Sees every movie call the bridge answers, with its arguments and its answer: the tools that
    // print a movie's calls install one. Render thread.
    using CallWatcher = void (*)(const char* method, const uikit::Value* args, unsigned count, const Answer& answer);
    // Installs the watcher (null: none) and answers the one it replaces.
    static CallWatcher SetCallWatcher(CallWatcher watcher);

    // Answers the movie's call through set_call_result, unless the path broke.
    void call(uikit::Movie& movie, const char* method, const uikit::Value* args, unsigned count) override;
    // The call's answer; `moviePath` names the calling movie in the log.
    Answer Call(const char* method, const uikit::Value* args, unsigned count, std::string_view moviePath);

private:
    explicit ExternalInterfaceHandler(vorlin::VrRefCountablePtr<LuaState> state) : state_(std::move(state)) {}

    vorlin::VrRefCountablePtr<LuaState> state_;
    // Set once a call ran past its limits: the screen script is not run again, its calls answer null.
    bool stopped_ = false;
};

// The errors a call raises for a value the bridge cannot carry: an argument (the text keeps the
// spelling scripts and logs have always shown) and a result.
inline constexpr const char* kExternalArgumentTypeError = "external interfece not supported type";
inline constexpr const char* kExternalResultTypeError = "external interface not supported type";

}  // namespace application
