// The developer overlay: the help text's and the status line's switches, places and looks, and
// the table of the status line's tags.
#include "game/developer_overlay.h"

#include <array>

#include "core/game_pause.h"
#include "debug/cheat_key_state.h"
#include "save/unlockable_fighters.h"
#include "script/script_tables.h"

namespace application {
namespace {

// The key-list switch and the help text's place and look: centred, unwrapped, 17 points.
constexpr int kKeyListByte = 0;
constexpr int kKeyListBit = 1;
constexpr uikit::RectF kHelpRect{352, 20, 928, 680};
constexpr float kHelpFontSize = 17;

// The status-line switch and the line's place and look: at the bottom of its box, 18 points.
constexpr int kStatusLineByte = 2;
constexpr int kStatusLineBit = 0;
constexpr uikit::RectF kStatusRect{8, 660, 1272, 720};
constexpr float kStatusFontSize = 18;

// The text painter's vertical alignments.
constexpr int kVAlignTop = 0;
constexpr int kVAlignBottom = 2;

// No fighter named in a tag.
constexpr int kNoFighter = -1;

// One tag of the status line: shown while its switch is on, as "\t[" + text + "]", a fighter's
// unlock tag with the fighter's roster name after the text.
struct StatusTag {
    int byte;
    int bit;
    std::string_view text;
    int fighter = kNoFighter;  // index in kUnlockableFighters
};

// The tags in the order they are shown.
constexpr std::array<StatusTag, 7> kStatusTags = {{
    {0, 2, "undead"},
    {0, 7, "round timer stop"},
    {0, 6, "auto full S-Gauge"},
    {0, 5, "auto full H-Gauge"},
    {1, 6, "max AI"},
    {2, 4, "unlock", 0},
    {2, 5, "unlock", 1},
}};

}  // namespace

DeveloperOverlay& DeveloperOverlay::Instance() {
    static DeveloperOverlay overlay;
    return overlay;
}

void DeveloperOverlay::Update() {
    GFX_TextDrawer::Entity& drawer = GFX_TextDrawer::Entity::Instance();
    if (!drawer.HasFont()) return;
    const CheatFlags& flags = CheatFlags::Instance();
    UpdateHelpText(drawer, flags);
    UpdateStatusLine(drawer, flags);
}

// Made once when the switch goes on; taken away when it goes off.
void DeveloperOverlay::UpdateHelpText(GFX_TextDrawer::Entity& drawer, const CheatFlags& flags) {
    if (!flags.Test(kKeyListByte, kKeyListBit)) {
        helpText_.Reset();
        return;
    }
    if (helpText_) return;
    helpText_ = drawer.CreatePersistentText(CheatKeyState::Instance().HelpText(), kHelpRect, nullptr);
    if (!helpText_) return;
    uikit::PaintedText& text = helpText_->Text();
    text.set_wrap(false);
    text.set_align(GFX_TextDrawer::kAlignCenter, kVAlignTop);
    GFX_TextDrawer::SetTextFontSize(text, kHelpFontSize);
}

// Made once, empty, while the developer pause holds the game with the switch on; its text is
// set again every frame.
void DeveloperOverlay::UpdateStatusLine(GFX_TextDrawer::Entity& drawer, const CheatFlags& flags) {
    if (!GamePause::Instance().IsCheatPaused() || !flags.Test(kStatusLineByte, kStatusLineBit)) {
        statusLine_.Reset();
        return;
    }
    if (!statusLine_) {
        statusLine_ = drawer.CreatePersistentText("", kStatusRect, nullptr);
        if (!statusLine_) return;
        statusLine_->Text().set_align(GFX_TextDrawer::kAlignLeft, kVAlignBottom);
    }
    uikit::PaintedText& text = statusLine_->Text();
    text.set_text(StatusText(flags, ScriptTables::GetVersion(), ScriptTables::IsLocationTest()));
    GFX_TextDrawer::SetTextFontSize(text, kStatusFontSize);
}

std::string DeveloperOverlay::StatusText(const CheatFlags& flags, std::string_view version, bool locationTest) {
    std::string text(version);
    text += " LocationTest:";
    text += locationTest ? "ON" : "OFF";
    text += "\npause";
    for (const StatusTag& tag : kStatusTags) {
        if (!flags.Test(tag.byte, tag.bit)) continue;
        text += "\t[";
        text += tag.text;
        if (tag.fighter != kNoFighter) {
            text += ' ';
            text += kUnlockableFighters[static_cast<size_t>(tag.fighter)].name;
        }
        text += ']';
    }
    return text;
}

}  // namespace application
