// Loading Lua text: a chunk of text only, never a precompiled one, and a chunk run with a table as
// its environment.
#pragma once

#include <lua.h>

#include <cstddef>
#include <string_view>

namespace application {

// Loads Lua text as one chunk of that name, as lua_load does, but refuses a precompiled chunk:
// then it answers LUA_ERRSYNTAX with "NAME: precompiled chunk refused" on the stack. Every place
// that loads data or script text goes through these.
int LoadTextChunk(lua_State* state, lua_Reader reader, void* data, const char* chunkName);
int LoadTextChunk(lua_State* state, const char* bytes, size_t length, const char* chunkName);
// Loads Lua text as one chunk of that name and runs it with the table on top of the stack as its
// environment, so that the globals it assigns become the table's fields; the table stays on top.
// A load or run error is raised: call it inside a protected call.
void RunTextChunkInTable(lua_State* state, std::string_view text, const char* chunkName);

}  // namespace application
