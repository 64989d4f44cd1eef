// The UI movies' script library "GFX": its table in registration order, and the functions of the
// font map, the font movies and the text drawer's font.
#include "ui/gfx_library.h"

#include <optional>
#include <string_view>

#include "base/installable.h"
#include "ui/gfx_font_installer.h"
#include "ui/gfx_library_local.h"
#include "ui/gfx_loader.h"
#include "ui/gfx_node.h"
#include "ui/gfx_text_drawer.h"

namespace application {
namespace {

constinit vorlin::InstallSlot<TextDrawFontListener> installedFontListener;

// Font mappings keep the style the text asks for.
constexpr uint32_t kMapFontFlags = 4;
constexpr float kDefaultMapFontScale = 1.0f;

// The string (or number, as a string) at index; nothing for any other value.
std::optional<std::string_view> StringArg(LuaStack* stack, int index) {
    if (!LuaIsString(*stack, index)) return std::nullopt;
    size_t length = 0;
    const char* text = lua_tolstring(stack->State(), index, &length);
    return std::string_view(text, length);
}

// Answers one boolean.
int PushBoolean(LuaStack* stack, bool value) {
    lua_pushboolean(stack->State(), value);
    return 1;
}

}  // namespace

TextDrawFontListener& TextDrawFontListener::Instance() { return installedFontListener.Get(); }

void TextDrawFontListener::Install(TextDrawFontListener* listener) { installedFontListener.Install(listener); }

namespace gfx_library {

// ClearFontMap(): movies created afterwards see only the font mappings made after this call.
int ClearFontMap(LuaStack*) {
    ResetFontMap();
    return 0;
}

// MapFont(name, mapped, scale = 1): texts in the font `name` are drawn in `mapped` at that
// scale, in movies created afterwards; a scale that is not a number raises the argument error.
int MapFont(LuaStack* stack) {
    const float scale = stack->ToNumberOr(3, kDefaultMapFontScale);
    const std::optional<std::string_view> name = StringArg(stack, 1);
    const std::optional<std::string_view> mapped = StringArg(stack, 2);
    if (name && mapped) GetGFxLoader().fontMap->add(*name, *mapped, kMapFontFlags, scale);
    return 0;
}

// FontLoad(path): the font movie at the path loads on an IO thread.
int FontLoad(LuaStack* stack) {
    const std::optional<std::string_view> path = StringArg(stack, 1);
    if (!path) stack->RaiseError("GFX.FontLoad need string parameter.");
    GFX_FontInstaller::Instance().RequestLoad(*path, GetGFxLoader().loader);
    return 0;
}

// FontIsReady([path]): without a path, whether every requested font movie has finished loading;
// with one, FontIsLoaded(path).
int FontIsReady(LuaStack* stack) {
    if (lua_isnoneornil(stack->State(), 1)) return PushBoolean(stack, GFX_FontInstaller::Instance().IsAllLoaded());
    return FontIsLoaded(stack);
}

// FontIsLoaded(path): whether the requested font movie has finished loading and waits to be
// installed; false for a path that is not a string.
int FontIsLoaded(LuaStack* stack) {
    const std::optional<std::string_view> path = StringArg(stack, 1);
    return PushBoolean(stack, path && GFX_FontInstaller::Instance().IsLoaded(*path));
}

// FontDispose(path): the installed font movie of the path is forgotten; its fonts stay.
int FontDispose(LuaStack* stack) {
    if (const std::optional<std::string_view> path = StringArg(stack, 1)) GFX_FontInstaller::Instance().Dispose(*path);
    return 0;
}

// FontDisposeAll(): every installed font goes with a new empty font library; requested font
// movies stay requested.
int FontDisposeAll(LuaStack*) {
    GFX_FontInstaller::Instance().ResetFontLibrary(GetGFxLoader().loader);
    return 0;
}

// SetTextDrawFont(path): the font movies that arrived are installed, the text drawer draws with
// the fonts of the path's installed movie, and the credit line is rebuilt with them.
int SetTextDrawFont(LuaStack* stack) {
    const std::optional<std::string_view> path = StringArg(stack, 1);
    if (!path) return 0;
    GFX_FontInstaller& installer = GFX_FontInstaller::Instance();
    installer.InstallPending();
    GFX_TextDrawer::Entity::Instance().SetFontMovie(installer.FindInstalled(*path));
    TextDrawFontListener::Instance().OnTextDrawFontSet();
    return 0;
}

// IsAnyMovieTerminated(): true once any live movie node's movie has played to its end.
int IsAnyMovieTerminated(LuaStack* stack) {
    lua_pushboolean(stack->State(), GfxNode::IsAnyMovieTerminated());
    return 1;
}

}  // namespace gfx_library

const LuaLibEntry kGFXLibraryEntries[] = {
    {"ClearFontMap", &gfx_library::ClearFontMap},
    {"MapFont", &gfx_library::MapFont},
    {"FontLoad", &gfx_library::FontLoad},
    {"FontIsReady", &gfx_library::FontIsReady},
    {"FontIsLoaded", &gfx_library::FontIsLoaded},
    {"FontDispose", &gfx_library::FontDispose},
    {"FontDisposeAll", &gfx_library::FontDisposeAll},
    {"SetTextDrawFont", &gfx_library::SetTextDrawFont},
    {"ImageResourceLoad", &gfx_library::ImageResourceLoad},
    {"ImageResourceUnLoad", &gfx_library::ImageResourceUnLoad},
    {"ImageResourceIsReady", &gfx_library::ImageResourceIsReady},
    {"IsAnyMovieTerminated", &gfx_library::IsAnyMovieTerminated},
    {"AttachLuaTable", &gfx_library::AttachLuaTable},
    {"RemoveLuaTable", &gfx_library::RemoveLuaTable},
    {"IsReadyLuaTable", &gfx_library::IsReadyLuaTable},
    {"IsExistLuaTable", &gfx_library::IsExistLuaTable},
    {nullptr, nullptr},
};

}  // namespace application
