// Loading Lua text: the reader that refuses a precompiled chunk, and the run of a chunk in a table.
#include "script/text_chunk.h"

#include "script/chunk_limits.h"

namespace application {
namespace {

// Hands out the whole chunk at the first read.
struct ChunkReader {
    const char* bytes;
    size_t length;
    bool done;

    static const char* Read(lua_State*, void* data, size_t* size) {
        auto* reader = static_cast<ChunkReader*>(data);
        if (reader->done) return nullptr;
        reader->done = true;
        *size = reader->length;
        return reader->bytes;
    }
};

// Hands out what another reader hands out, unless the first piece begins a precompiled chunk:
// then it hands out nothing, so that Lua loads an empty chunk the caller throws away.
struct TextOnlyReader {
    lua_Reader inner;
    void* data;
    bool first = true;
    bool refused = false;

    static const char* Read(lua_State* L, void* self, size_t* size) {
        auto* reader = static_cast<TextOnlyReader*>(self);
        const char* piece = reader->inner(L, reader->data, size);
        if (!reader->first) return piece;
        reader->first = false;
        reader->refused = piece && *size > 0 && piece[0] == LUA_SIGNATURE[0];
        return reader->refused ? nullptr : piece;
    }
};

// The chunk name as messages show it: without Lua's "=" or "@" marker.
const char* ShownChunkName(const char* chunkName) {
    if (!chunkName) return "?";
    return (chunkName[0] == '=' || chunkName[0] == '@') ? chunkName + 1 : chunkName;
}

}  // namespace

int LoadTextChunk(lua_State* L, lua_Reader reader, void* data, const char* chunkName) {
    TextOnlyReader textOnly{reader, data};
    int status = 0;
    {
        const BoundedChunkRun::Parsing parsing;
        status = lua_load(L, TextOnlyReader::Read, &textOnly, chunkName);
    }
    if (!textOnly.refused) return status;
    lua_pop(L, 1);  // the empty chunk, or the message of a failure to make it
    lua_pushfstring(L, "%s: precompiled chunk refused", ShownChunkName(chunkName));
    return LUA_ERRSYNTAX;
}

int LoadTextChunk(lua_State* L, const char* bytes, size_t length, const char* chunkName) {
    ChunkReader reader{bytes, length, false};
    return LoadTextChunk(L, ChunkReader::Read, &reader, chunkName);
}

void RunTextChunkInTable(lua_State* L, std::string_view text, const char* chunkName) {
    if (LoadTextChunk(L, text.data(), text.size(), chunkName) != 0) lua_error(L);
    lua_pushvalue(L, -2);
    lua_setfenv(L, -2);
    lua_call(L, 0, 0);
}

}  // namespace application
