// What a data chunk may not change in the universe it runs in: the game's own scripts, and every
// later call, rely on the standard and engine libraries and on the metatables of Lua's own types.
// A chunk that replaced "string.format" or "tostring" with a function that never returns, or put
// an "__index" on the strings or the globals, would plant code that runs outside any limit. A
// watch taken before a start-up configuration runs among the globals puts back whatever the chunk
// replaced and names the first change, so that the chunk's loader refuses the file as broken (the
// data scripts called again and again run in environments of their own: data_environment.h). A
// library function the chunk removed plants nothing (the game's scripts then fail with an error
// of their own): that passes.
#pragma once

#include <lua.h>

#include <string>

namespace application {

class LibraryWatch {
public:
    // Notes the universe's library functions and type metatables as they are now: every native
    // function among the globals and in each global table that holds one (the base functions,
    // "string", "table", "math", "coroutine", "debug", "package" and the engine's libraries), those
    // tables themselves and "_G", the fields of the strings' metatable, and the metatables of the
    // globals, nil, booleans, numbers, strings, functions and threads.
    explicit LibraryWatch(lua_State* L);
    ~LibraryWatch();
    LibraryWatch(const LibraryWatch&) = delete;
    LibraryWatch& operator=(const LibraryWatch&) = delete;

    // Notes them again as they are now, in the same tables: a watch kept over calls made every
    // frame makes no garbage once it has grown to the libraries' size. Take and Restore work on
    // the stack of the thread given (the universe's thread running now), or of the one the watch
    // was made with.
    void Take(lua_State* thread = nullptr);

    // Puts back all that was replaced since the watch was taken. Answers why the chunk is refused (e.g.
    // "it replaces the game's 'string.format'", the first change found), empty when nothing changed.
    std::string Restore(lua_State* thread = nullptr);

private:
    lua_State* state_;
    int fieldsRef_;
    int metatablesRef_;
};

}  // namespace application
