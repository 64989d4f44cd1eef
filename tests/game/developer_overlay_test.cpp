// The game scripter's developer overlay on a kit text drawer over a recording renderer: the
// status line's text for a table of switch states, the help text coming and going with its
// switch, the status line made once and refreshed every frame of the developer pause from the
// main state's version and configuration, and nothing at all without a font.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "core/game_pause.h"
#include "debug/cheat_flags.h"
#include "debug/cheat_key_state.h"
#include "game/cheat_keys.h"
#include "game/developer_overlay.h"
#include "main_state_fixture.h"
#include "ui/gfx_text_drawer.h"
#include "uikit/testing/recording_renderer.h"

namespace {

using application::CheatFlags;
using application::DeveloperOverlay;
using application::GamePause;
using application::GFX_TextDrawer;

// Byte 2 has bit 0 set: that is the status line's own switch, so it is on before a test touches
// anything, while the help switch, byte 0 bit 1, is off.
constexpr std::array<uint8_t, 4> kResetFlags = {0, 0, 1, 0};

// The characters of a UTF-8 text.
size_t CodePoints(const std::string& text) {
    size_t count = 0;
    // A UTF-8 continuation byte has the form 10xxxxxx, so masking with 0xC0 leaves 0x80 and it is
    // not counted. The two bytes 0xC3 0xA9 count as one character: 0xC3 masks to 0xC0, 0xA9 to
    // 0x80.
    for (char c : text) count += (static_cast<uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// The cheat flags, the pause and the installed drawer are process-wide, so both SetUp and TearDown
// put them into a known state; otherwise a switch left on by one test would reach the next.
class DeveloperOverlayTest : public script_test::MainStateTest {
protected:
    void SetUp() override {
        MainStateTest::SetUp();
        CheatFlags::Instance().bytes = kResetFlags;
        GamePause::Instance().SetCheatPause(false);
        // The painter is what gives this drawer a font; NothingWithoutAFont uses a drawer without
        // one.
        drawer_.SetPainter(uikit::TextPainter::create(uikit::make_ref<uikit::testing::RecordingRenderer>()));
        GFX_TextDrawer::Entity::Install(&drawer_);
    }
    void TearDown() override {
        // Replacing the overlay drops the texts it holds while the drawer that made them is still
        // installed.
        overlay_ = DeveloperOverlay();
        GFX_TextDrawer::Entity::Install(nullptr);
        GamePause::Instance().SetCheatPause(false);
        CheatFlags::Instance().bytes = kResetFlags;
        MainStateTest::TearDown();
    }

    // The extent the text takes laid out as the status line is.
    uikit::RectF StatusLineBounds(const std::string& text) {
        // The box, the alignment and the font size must equal those the overlay gives its status
        // line, because the caller compares the resulting edges exactly.
        GFX_TextDrawer::PersistentTextRef line =
            drawer_.CreatePersistentText(text, uikit::RectF{8, 660, 1272, 720}, nullptr);
        line->Text().set_align(GFX_TextDrawer::kAlignLeft, 2);
        GFX_TextDrawer::SetTextFontSize(line->Text(), 18);
        return line->Text().laid_out_bounds();
    }

    // Declared before the overlay, so it is destroyed after it and outlives the texts the overlay
    // holds.
    GFX_TextDrawer::KitEntity drawer_;
    DeveloperOverlay overlay_;
};

// StatusText depends on its arguments alone, so no pause, font or Update is needed here. Tags
// follow the line's order, each after a tab: 0x24 in byte 0 sets bits 2 and 5 and gives the undead
// and H-gauge tags, while 0x21 in byte 2 is the start state's bit 0, which has no tag, plus bit 5
// for the second unlock.
TEST_F(DeveloperOverlayTest, StatusTextNamesTheSwitchesThatAreOnInItsOrder) {
    const std::string head = "Ver.1.02 LocationTest:OFF\npause";
    struct Case {
        const char* what;
        std::array<uint8_t, 4> bytes;
        bool locationTest;
        std::string text;
    } cases[] = {
        {"start state", kResetFlags, false, head},
        {"location test", kResetFlags, true, "Ver.1.02 LocationTest:ON\npause"},
        {"every bit: each tag once, in the line's order",
         {0xFF, 0xFF, 0xFF, 0xFF},
         false,
         head + "\t[undead]\t[round timer stop]\t[auto full S-Gauge]\t[auto full H-Gauge]\t[max AI]"
                "\t[unlock Kestrel]\t[unlock Orvane]"},
        {"switches without a tag", {0x1B, 0xBF, 0xCD, 0xFF}, false, head},
        {"undead and H-gauge", {0x24, 0, 1, 0}, false, head + "\t[undead]\t[auto full H-Gauge]"},
        {"second unlock only", {0, 0, 0x21, 0}, false, head + "\t[unlock Orvane]"},
        {"max AI then first unlock", {0, 0x40, 0x11, 0}, false, head + "\t[max AI]\t[unlock Kestrel]"},
    };
    for (const Case& c : cases) {
        // All four bytes are replaced, so no case inherits switches from the one before.
        CheatFlags::Instance().bytes = c.bytes;
        EXPECT_EQ(DeveloperOverlay::StatusText(CheatFlags::Instance(), "Ver.1.02", c.locationTest), c.text) << c.what;
    }
}

TEST_F(DeveloperOverlayTest, HelpTextShowsWhileItsSwitchIsOn) {
    application::InstallCheatKeys();  // the key list, as start-up installs it with the developer switch
    CheatFlags& flags = CheatFlags::Instance();
    overlay_.Update();
    EXPECT_FALSE(overlay_.HelpText());

    flags.Set(0, 1, true);
    overlay_.Update();
    ASSERT_TRUE(overlay_.HelpText());
    // Kept as a bare pointer to compare identity after the next Update; the overlay still owns the
    // text.
    const GFX_TextDrawer::PersistentTextHandle* shown = overlay_.HelpText().Get();
    const uikit::RectF rect = shown->Text().rect();
    // The box is 576 wide and its middle is (352 + 928) / 2 = 640, the value the centring check
    // below expects.
    EXPECT_EQ((std::array{rect.l, rect.t, rect.r, rect.b}), (std::array{352.0f, 20.0f, 928.0f, 680.0f}));
    const std::string& help = application::CheatKeyState::Instance().HelpText();
    // The drawer's length counts characters, not bytes, so the help text's byte size would be
    // wrong wherever it holds a multi-byte character.
    EXPECT_EQ(shown->Text().length(), CodePoints(help));
    const uikit::RectF bounds = shown->Text().laid_out_bounds();
    EXPECT_NEAR((bounds.l + bounds.r) / 2, 640.0f, 0.5f) << "centred";
    EXPECT_GT(bounds.r - bounds.l, rect.r - rect.l) << "its longest lines pass the box's sides, unwrapped";
    overlay_.Update();
    EXPECT_EQ(overlay_.HelpText().Get(), shown) << "made once while the switch stays on";

    flags.Set(0, 1, false);
    overlay_.Update();
    EXPECT_FALSE(overlay_.HelpText());
}

TEST_F(DeveloperOverlayTest, StatusLineFollowsTheSwitchesEveryFrameOfTheDeveloperPause) {
    // The overlay reads the version and the location test setting from these two globals of the
    // main state, so they must exist before the first Update that shows the line.
    ASSERT_EQ(Run("KZR_VERSION = { version = 'Ver.1.02' }\nGameConfig = { is_location_test = true }"), 0);
    CheatFlags& flags = CheatFlags::Instance();
    overlay_.Update();
    EXPECT_FALSE(overlay_.StatusLine()) << "the switch is on from the start, but the game is not held";

    GamePause::Instance().SetCheatPause(true);
    overlay_.Update();
    ASSERT_TRUE(overlay_.StatusLine());
    const GFX_TextDrawer::PersistentTextHandle* line = overlay_.StatusLine().Get();
    std::string expected = "Ver.1.02 LocationTest:ON\npause";
    // The expected text is plain ASCII, so its byte size equals its character count: 30 here, and
    // 49 once the 19 characters of the timer tag are added.
    EXPECT_EQ(line->Text().length(), expected.size());
    uikit::RectF bounds = line->Text().laid_out_bounds();
    const uikit::RectF reference = StatusLineBounds(expected);
    EXPECT_EQ((std::array{bounds.l, bounds.t, bounds.r, bounds.b}),
              (std::array{reference.l, reference.t, reference.r, reference.b}));
    EXPECT_NEAR(bounds.b, 720.0f, 0.5f) << "at the bottom of its box";

    flags.Set(0, 7, true);
    overlay_.Update();
    expected += "\t[round timer stop]";
    EXPECT_EQ(overlay_.StatusLine().Get(), line) << "made once, its text set again";
    EXPECT_EQ(line->Text().length(), expected.size());
    bounds = line->Text().laid_out_bounds();
    EXPECT_FLOAT_EQ(bounds.r, StatusLineBounds(expected).r);

    // The line needs both its switch and the developer pause. Each is taken away in turn while the
    // other stays on, so each is shown to be enough to remove it.
    flags.Set(2, 0, false);
    overlay_.Update();
    EXPECT_FALSE(overlay_.StatusLine()) << "switch off";
    flags.Set(2, 0, true);
    overlay_.Update();
    EXPECT_TRUE(overlay_.StatusLine());
    GamePause::Instance().SetCheatPause(false);
    overlay_.Update();
    EXPECT_FALSE(overlay_.StatusLine()) << "pause over";
}

TEST_F(DeveloperOverlayTest, NothingWithoutAFont) {
    // Both texts are asked for, so the drawer is the one thing that can keep them away.
    CheatFlags::Instance().Set(0, 1, true);
    GamePause::Instance().SetCheatPause(true);
    GFX_TextDrawer::KitEntity fontless;
    // The null drawer comes last, which also leaves nothing installed when the local drawer goes
    // out of scope.
    for (GFX_TextDrawer::Entity* drawer :
         {static_cast<GFX_TextDrawer::Entity*>(&fontless), static_cast<GFX_TextDrawer::Entity*>(nullptr)}) {
        GFX_TextDrawer::Entity::Install(drawer);
        overlay_.Update();
        EXPECT_FALSE(overlay_.HelpText());
        EXPECT_FALSE(overlay_.StatusLine());
    }
}

}  // namespace
