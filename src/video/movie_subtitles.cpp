// A video's subtitles: the chunk run once in a Lua state of its own, and every update the walk
// through its caption table that queues the captions due on the text drawer.
#include "video/movie_subtitles.h"

#include <lua.h>

#include <cstdint>
#include <utility>

#include "base/debug_log.h"
#include "script/chunk_limits.h"
#include "script/interrupt_check.h"
#include "script/protected_call.h"
#include "script/script_gate.h"
#include "script/script_number.h"
#include "ui/gfx_text_drawer.h"
#include "ui/translator.h"

namespace application {
namespace {

// The globals a subtitle chunk sets.
constexpr const char* kSceneGlobal = "Scene";
constexpr const char* kCaptionGlobal = "Caption";

// The captions' text filter: glow radii and strength, no shadow angle, distance or spare values.
constexpr uint8_t kGlowRadius = 0x20;
constexpr uint8_t kGlowStrength = 0xC8;
constexpr uint32_t kOpaqueBlack = 0xFF000000;
constexpr uint32_t kOpaqueAlpha = 0xFF000000;

// The number of field `key` of the table on top (raw), 0 when missing or not numeric.
lua_Number NumberField(lua_State* L, const char* key) {
    lua_pushstring(L, key);
    lua_rawget(L, -2);
    const lua_Number value = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0;
    lua_pop(L, 1);
    return value;
}

// The string (or number as text) of field `key` of the table on top (raw); empty otherwise.
std::string StringField(lua_State* L, const char* key) {
    lua_pushstring(L, key);
    lua_rawget(L, -2);
    size_t length = 0;
    const char* text = lua_isstring(L, -1) ? lua_tolstring(L, -1, &length) : nullptr;
    std::string value = text ? std::string(text, length) : std::string();
    lua_pop(L, 1);
    return value;
}

// The low byte of a colour value's integer part.
uint32_t ColourByte(lua_Number value) { return static_cast<uint32_t>(ToIntegerPart(value)) & 0xFFu; }

}  // namespace

MovieSubtitles::MovieSubtitles(std::string name, std::string path, FileLoadState file)
    : name_(std::move(name)),
      path_(std::move(path)),
      lua_(LuaState::Create()),
      file_(std::move(file)),
      filter_(MovieTextFilter()),
      shownCap_("video subtitles " + path_ + ": captions shown at once", kMaxCaptionsShown) {}

MovieSubtitles::~MovieSubtitles() = default;

uikit::TextEffect MovieSubtitles::MovieTextFilter() {
    uikit::TextEffect filter;
    filter.radius_x = kGlowRadius;
    filter.radius_y = kGlowRadius;
    filter.strength = kGlowStrength;
    filter.angle_tenths = 0;
    filter.distance_tw = 0;
    filter.spare1 = 0;
    filter.spare2 = 0;
    filter.argb = kOpaqueBlack;
    return filter;
}

// ---- Building ----------------------------------------------------------------------------------

void MovieSubtitles::Build() {
    built_ = true;
    tablePath_ = kMovieTablePath;
    vorlin::VrRefCountablePtr<FileData> contents;
    TakeLoadedFile(file_, contents);
    if (!contents || !lua_) return RefuseCaptions("the file did not load");
    const std::vector<uint8_t>& bytes = contents->Bytes();
    std::string error;
    lua_State* L = lua_->MainState();
    const int top = lua_gettop(L);
    bool hasScene = false, hasCaptions = false;
    {
        ScriptGate run(L, ScriptEntry::kSubtitles);
        const int status = run.Run(
            *lua_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), name_.c_str(), &error);
        lua_settop(L, top);
        if (status != 0) return RefuseCaptions("the chunk failed: " + error);
        // The globals are read as the chunk left them, under its limits: its metamethods run there.
        const bool read = run.Call([&](lua_State* S) {
                lua_getglobal(S, kSceneGlobal);
                hasScene = lua_type(S, -1) == LUA_TSTRING;
                if (hasScene) tablePath_ += std::string(lua_tostring(S, -1)) + kContentsPath;
                lua_getglobal(S, kCaptionGlobal);
                hasCaptions = lua_istable(S, -1);
            },
            &error);
        if (!read) return RefuseCaptions("its globals cannot be read: " + run.Why(error));
    }
    if (!hasScene) return RefuseCaptions("it sets no string \"Scene\"");
    if (!hasCaptions) return RefuseCaptions("its \"Caption\" is not a table");
    captions_ = true;
}

void MovieSubtitles::RefuseCaptions(const std::string& why) {
    if (FailuresUnsaid()) return;
    vorlin::DebugLog(vorlin::kLogAlways) << "video subtitles " << path_ << ": no captions, " << why << "\n";
}

// ---- Drawing -----------------------------------------------------------------------------------

// The walk runs protected under the limits of one frame's work, since the chunk's metamethods
// may run in it; a walk that fails ends the captions, as a chunk that failed would have.
void MovieSubtitles::Draw(float t) {
    if (t == 0.0f || !captions_) return;
    lua_State* L = lua_->MainState();
    std::string error;
    ScriptGate run(L, ScriptEntry::kSubtitleDraw);
    const bool drawn = run.Call([&](lua_State* S) {
            lua_getglobal(S, kCaptionGlobal);
            if (!lua_istable(S, -1)) return;
            size_t shown = 0;
            lua_pushnil(S);
            while (lua_next(S, -2) != 0) {
                if (lua_istable(S, -1) && CaptionDue(t)) {
                    if (!shownCap_.Admits(shown)) return;
                    DrawCaption();
                    ++shown;
                }
                lua_pop(S, 1);
            }
        },
        &error);
    if (drawn) return;
    captions_ = false;
    RefuseCaptions("reading them stopped: " + error);
}

bool MovieSubtitles::CaptionDue(float t) const {
    lua_State* L = lua_->MainState();
    const auto start = static_cast<float>(NumberField(L, "StartTime"));
    const auto end = static_cast<float>(NumberField(L, "EndTime"));
    return start <= t && t <= end;
}

void MovieSubtitles::DrawCaption() {
    lua_State* L = lua_->MainState();
    const int size = ToIntegerPart(NumberField(L, "Size"));
    const int x = ToIntegerPart(NumberField(L, "PosX"));
    const int y = ToIntegerPart(NumberField(L, "PosY"));
    const uint32_t argb = kOpaqueAlpha | ColourByte(NumberField(L, "Red")) << 16 |
                          ColourByte(NumberField(L, "Green")) << 8 | ColourByte(NumberField(L, "Blue"));
    const std::string text = CaptionText(StringField(L, "ID"));
    GFX_TextDrawer::Entity::Instance().DrawTextWithFontFace(text, kFontFace, static_cast<float>(x),
                                                            static_cast<float>(y), static_cast<float>(size), argb,
                                                            filter_, GFX_TextDrawer::kAlignLeft);
}

std::string MovieSubtitles::CaptionText(std::string_view id) const {
    std::string path = tablePath_;
    path += id;
    return Translator::Instance().ProtectedTranslatedTextFromPath(path).value_or(std::string());
}

}  // namespace application
