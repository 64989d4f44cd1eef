// The syntax check of a movie's script: the chunk is compiled, never run, in a scratch Lua state
// of its own, under the name the player gives it, so that its messages name the file's lines.
#include <charconv>
#include <cstdlib>
#include <string>

#include "gfx_model.h"
#include "lauxlib.h"
#include "lua.h"

namespace uikit::gfx {

namespace {

// A compiled chunk starts with this; only source text is accepted.
constexpr std::string_view kPrecompiledSignature = "\033Lua";
// Compiling a movie's script (at most kMaxMovieBytes of text) never needs more than this.
constexpr size_t kScratchStateBytes = size_t{256} << 20;

struct ScratchHeap {
    size_t used = 0;
};

// Lua's allocator for the scratch state, refusing to go beyond kScratchStateBytes.
void* ScratchAlloc(void* ud, void* ptr, size_t old_size, size_t new_size) {
    auto* heap = static_cast<ScratchHeap*>(ud);
    if (new_size == 0) {
        std::free(ptr);
        heap->used -= old_size;
        return nullptr;
    }
    if (new_size > old_size && heap->used - old_size + new_size > kScratchStateBytes) return nullptr;
    void* p = std::realloc(ptr, new_size);
    if (p) heap->used = heap->used - old_size + new_size;
    return p;
}

// Length of the name Lua gave the chunk "@<path>" at the start of `message`: the path, or "..."
// and an end of the path (its length depends on the message's source); 0 when neither is there.
size_t ChunkIdLength(std::string_view message, std::string_view path) {
    if (message.substr(0, path.size()) == path && message.substr(path.size(), 1) == ":") return path.size();
    constexpr std::string_view kCut = "...";
    if (message.substr(0, kCut.size()) != kCut) return 0;
    for (size_t tail = path.size(); tail > 0; --tail) {
        std::string_view end = path.substr(path.size() - tail);
        if (message.substr(kCut.size(), tail) == end && message.substr(kCut.size() + tail, 1) == ":")
            return kCut.size() + tail;
    }
    return 0;
}

// Splits Lua's "<chunk id>:<line>: <message>" into the error; other texts keep line 0.
Error ToError(std::string_view message, std::string_view path) {
    if (size_t id = ChunkIdLength(message, path)) {
        std::string_view rest = message.substr(id + 1);
        int line = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), line);
        std::string_view tail(end, static_cast<size_t>(rest.data() + rest.size() - end));
        if (ec == std::errc() && tail.substr(0, 2) == ": ") return {line, std::string(tail.substr(2))};
    }
    return {0, std::string(message)};
}

}  // namespace

bool CheckMovieScript(const MovieModel& model, std::string_view path, Error& error) {
    if (model.script.empty()) return true;
    if (model.script.compare(0, kPrecompiledSignature.size(), kPrecompiledSignature) == 0) {
        error = {model.script_line, "precompiled chunk refused"};
        return false;
    }
    // Padding lines put the chunk's first line on its line in the file.
    std::string chunk(static_cast<size_t>(model.script_line > 1 ? model.script_line - 1 : 0), '\n');
    chunk += model.script;
    std::string name = "@" + std::string(path);

    ScratchHeap heap;
    lua_State* L = lua_newstate(ScratchAlloc, &heap);
    if (!L) {
        error = {0, "out of memory"};
        return false;
    }
    bool ok = luaL_loadbuffer(L, chunk.data(), chunk.size(), name.c_str()) == 0;
    if (!ok) {
        const char* message = lua_tostring(L, -1);
        error = ToError(message ? message : "syntax error", path);
    }
    lua_close(L);
    return ok;
}

}  // namespace uikit::gfx
