// The demo's colour edit in the game booted in-process on OpenGL offscreen, played with the first
// player's keys frame by frame: the main menu's Versus computer, the character select, Backspace there into the
// colour edit of the first custom colour, a colour changed (wrapping below the first colour), a
// part picked, the poses, and heavy punch back to the select; entering again finds the fighter's
// colours as they were left, kept in the owner settings' slot; light punch moves to the next slot
// with its own colours (a saved value no colour reads as the first), and from a custom colour on
// the select the edit opens on that colour's slot. Checked where a fault would show: the UI events
// the render and the movie hear, the events the render answers, the lines and sounds the movie
// asks its screen script for, the sound kit's record, and the picture (the backdrop hides the
// select, the render shows over its box's dark fill). A call naming no side or no fighter is an
// error. The edit of each fighter in turn shows a figure of a shape of its own in the guard pose,
// whatever its colours (figure_masks.h). Saving and fighting in the edited colours:
// custom_colour_image_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "figure_masks.h"
#include "keyed_game.h"
#include "snd/test.h"
#include "test_folder.h"
#include "ui/external_interface_handler.h"
#include "ui/gfx_dispatcher.h"

namespace {

using gravnor_test::kDemoFighterNames;
using gravnor_test::KeyedGame;
using gravnor_test::kSelectShown;
using gravnor_test::MainLuaError;

// The screen: the game's 1280 x 720 picture drawn at half size.
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kScale = 2;
// Rectangles of the game's 1280 x 720 picture: the render's box in the colour-edit movie, and a
// part of the select screen's side-1 render box (x 860-1240, y 160-560) where the colour edit
// shows nothing but its backdrop.
struct Area {
    int left, top, width, height;
};
constexpr Area kRenderBox{450, 160, 380, 400};
constexpr Area kSelectSideOneBox{870, 410, 360, 140};
// Screen pixels kept off the box's edges (its frame), and the fewest pixels of the fighter's figure
// inside that show a fighter (a standing demo fighter covers a few thousand).
constexpr int kFrameInset = 3;
constexpr int kLitFighterPixels = 400;
// The screen's pixels of the render's box, its frame left out.
constexpr gravnor_test::PixelBox kFigureBox{kRenderBox.left / kScale + kFrameInset,
                                            kRenderBox.top / kScale + kFrameInset,
                                            (kRenderBox.left + kRenderBox.width) / kScale - kFrameInset,
                                            (kRenderBox.top + kRenderBox.height) / kScale - kFrameInset};

using enum gravnor_test::DefaultKey;
// The parts the demo's mask lists name (GameConfig.CustomizeMask).
constexpr int kPartCount = 5;

// A UI event as a listener heard it: its name and its numbers.
struct HeardEvent {
    std::string name;
    std::vector<double> numbers;
};

// Hears every UI event of the game while it lives.
class EventEar final : public application::GFX_dispatcherHook {
public:
    EventEar() { JoinUIEvents(); }
    void Dispatch(const char* name, const application::GFX_Value* values, int count) override {
        HeardEvent event{name, {}};
        for (int i = 0; i < count; ++i) event.numbers.push_back(application::UIValueNumber(values, count, i));
        heard.push_back(std::move(event));
    }
    std::vector<HeardEvent> Take() { return std::exchange(heard, {}); }

    std::vector<HeardEvent> heard;
};

// The colour-edit movie's calls to its screen script ("Customize." ...), as "Method(args) -> answer".
std::vector<std::string> movieCalls;

std::string ValueText(const uikit::Value& value) {
    if (value.tag == uikit::ValueTag::number) return std::to_string(static_cast<int>(value.number));
    if (value.tag == uikit::ValueTag::string) return value.string;
    return "-";
}

void WatchCall(const char* method, const uikit::Value* args, unsigned count,
               const application::ExternalInterfaceHandler::Answer& answer) {
    const std::string name = method;
    if (name.rfind("Customize.", 0) != 0) return;
    std::string line = name + "(";
    for (unsigned i = 0; i < count; ++i) line += (i ? "," : "") + ValueText(args[i]);
    line += ")";
    if (answer.produced && answer.tag == uikit::ValueTag::string) line += " -> " + answer.text;
    movieCalls.push_back(line);
}

// The choices the render holds after the events, rebuilt as a listener of the edit events sees
// them, and the part picked.
struct RenderChoices {
    std::vector<int> choices;
    int part = -1;
    bool colourStep = false;
};

void Follow(RenderChoices& render, const std::vector<HeardEvent>& events) {
    for (const HeardEvent& event : events) {
        const double first = event.numbers.empty() ? 0 : event.numbers[0];
        if (event.name == "eventCustomClearColor") render.choices.clear();
        if (event.name == "eventCustomAddColor") render.choices.push_back(static_cast<int>(first));
        if (event.name == "eventCustomSelectColor") render.part = static_cast<int>(first);
        if (event.name == "NodeEventCustomizeColorScene") render.colourStep = first > 0;
    }
}

// The numbers of each event of the name, in order.
std::vector<std::vector<double>> NumbersOf(const std::vector<HeardEvent>& events, const std::string& name) {
    std::vector<std::vector<double>> numbers;
    for (const HeardEvent& event : events)
        if (event.name == name) numbers.push_back(event.numbers);
    return numbers;
}

// The menu sounds the sound kit was asked to post, in order.
std::vector<std::string> PostedMenuSounds() {
    std::vector<std::string> posted;
    for (const std::string& line : snd::test::take_record())
        for (const char* sound : {"se_cursor", "se_decide", "se_cancel"})
            if (line.rfind(std::string("post ") + sound + " ", 0) == 0) posted.push_back(sound);
    return posted;
}

bool IsDark(uint32_t pixel) { return (pixel & 0xFFFFFF) == 0; }

// Pixels of the area in the picture that are not black.
int LitPixels(const gfx::Image& picture, const Area& area) {
    int lit = 0;
    for (int y = area.top / kScale; y < (area.top + area.height) / kScale; ++y)
        for (int x = area.left / kScale; x < (area.left + area.width) / kScale; ++x)
            lit += IsDark(picture.At(x, y)) ? 0 : 1;
    return lit;
}

void SavePicture(const gfx::Image& picture, const std::string& name) {
    const auto saved = gravnor_test::FreshTestFolder("colour_edit") / (name + ".png");
    gfx::WritePngFile(picture, saved.string());
    ADD_FAILURE() << "the frame drawn is in " << saved;
}

constexpr const char* kEditRunning =
    "rawget(SceneConfig, 'customize_scene') and SceneConfig.customize_scene:IsRunning()";

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(ColourEdit, FromTheSelectTheColoursChangeThePosesTurnAndTheChoicesStayForTheNextVisit) {
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(front->Platform(), nullptr);
    KeyedGame game(std::move(front));
    ASSERT_TRUE(game.Started());
    application::ExternalInterfaceHandler::SetCallWatcher(&WatchCall);
    EventEar ear;

    ASSERT_TRUE(game.SkipToTitle()) << "no title; " << game.EndLine();
    ASSERT_TRUE(game.ChooseOnMenu(gravnor_test::kVersusComputer)) << "no main menu; " << game.EndLine();
    ASSERT_TRUE(game.StepUntil(kSelectShown)) << "no character select after Versus computer; " << game.EndLine();
    game.Frames(30);
    snd::test::record(true);
    ear.Take();

    // Backspace on the select: the edit of the cursor's fighter, every part at its first colour.
    game.Press(kBackspace);
    ASSERT_TRUE(game.StepUntil(kEditRunning)) << "no colour edit after Backspace; " << game.EndLine();
    game.Frames(gravnor_test::kAnswerFrames);
    RenderChoices render;
    std::vector<HeardEvent> heard = ear.Take();
    Follow(render, heard);
    EXPECT_EQ(render.choices, std::vector<int>(kPartCount, 0));
    EXPECT_EQ(render.part, 0);
    EXPECT_TRUE(render.colourStep);
    const auto avatars = NumbersOf(heard, "NodeEventCharaSelCurrentAvatar");
    ASSERT_FALSE(avatars.empty());
    EXPECT_EQ(avatars.back(), std::vector<double>{0}) << "side 0's cursor names the fighter";

    const gfx::Image shown = game.Picture();
    const gravnor_test::FigureMask figure = gravnor_test::MaskOf(shown, kFigureBox);
    const int lit = static_cast<int>(std::count(figure.covered.begin(), figure.covered.end(), true));
    const int selectShowing = LitPixels(shown, kSelectSideOneBox);
    EXPECT_GE(lit, kLitFighterPixels) << "the fighter's render shows in its box";
    EXPECT_EQ(selectShowing, 0) << "the backdrop hides the select screen";
    if (lit < kLitFighterPixels || selectShowing != 0) SavePicture(shown, "entered");

    // Right on part 0, then down to part 1 and left from its first colour to its last.
    game.Press(kRight);
    game.Press(kDown);
    game.Press(kLeft);
    Follow(render, ear.Take());
    std::vector<int> expected(kPartCount, 0);
    expected[0] = 1;
    expected[1] = 30;
    EXPECT_EQ(render.choices, expected);
    EXPECT_EQ(render.part, 1);

    // Light kick twice turns the pose on, heavy kick back to the first; the render answers each.
    game.Press(kLightKick);
    game.Press(kLightKick);
    game.Press(kHeavyKick);
    const std::vector<std::vector<double>> poses{{2, 3}, {3, 3}, {1, 3}};
    EXPECT_EQ(NumbersOf(ear.Take(), "eventCustomizeMenuChangeImagePattern"), poses);

    // Heavy punch leaves: the scene goes, the select is back.
    game.Press(kHeavyPunch);
    EXPECT_TRUE(game.StepUntil(kSelectShown + std::string(" and not SceneConfig.customize_scene:IsExist()")));
    Follow(render, ear.Take());
    EXPECT_FALSE(render.colourStep);

    // What the movie showed and played, line by line.
    const std::vector<std::string> calls{"Customize.SlotLine(0,5) -> CUSTOM 1 / 5",
                                         "Customize.PartLine(0,5) -> PART 1 / 5",
                                         "Customize.PartName(0) -> SKIN",
                                         "Customize.ChoiceLine(0) -> COLOR 1 / 31",
                                         "Customize.Sound(decide)",
                                         "Customize.PartLine(0,5) -> PART 1 / 5",
                                         "Customize.PartName(0) -> SKIN",
                                         "Customize.ChoiceLine(1) -> COLOR 2 / 31",
                                         "Customize.Sound(cursor)",
                                         "Customize.PartLine(1,5) -> PART 2 / 5",
                                         "Customize.PartName(1) -> HAIR",
                                         "Customize.ChoiceLine(0) -> COLOR 1 / 31",
                                         "Customize.Sound(cursor)",
                                         "Customize.PartLine(1,5) -> PART 2 / 5",
                                         "Customize.PartName(1) -> HAIR",
                                         "Customize.ChoiceLine(30) -> COLOR 31 / 31",
                                         "Customize.Sound(cursor)",
                                         "Customize.PoseLine(2,3) -> POSE 2 / 3",
                                         "Customize.Sound(cursor)",
                                         "Customize.PoseLine(3,3) -> POSE 3 / 3",
                                         "Customize.Sound(cursor)",
                                         "Customize.PoseLine(1,3) -> POSE 1 / 3",
                                         "Customize.Sound(cursor)",
                                         "Customize.Sound(cancel)"};
    EXPECT_EQ(movieCalls, calls);
    const std::vector<std::string> sounds{"se_decide", "se_cursor", "se_cursor", "se_cursor",
                                          "se_cursor", "se_cursor", "se_cursor", "se_cancel"};
    EXPECT_EQ(PostedMenuSounds(), sounds);

    // Back in: the fighter's colours as they were left, which the owner settings' first slot of
    // Aro's holds. Light punch: the next slot, with its own colours; a value there that is no
    // colour reads as the first.
    EXPECT_EQ(MainLuaError("OwnerSetting.CustomizeColorData(0, 1, 2, 99)"), "");
    game.Press(kBackspace);
    ASSERT_TRUE(game.StepUntil(kEditRunning));
    game.Frames(gravnor_test::kAnswerFrames);
    RenderChoices again;
    Follow(again, ear.Take());
    EXPECT_EQ(again.choices, expected);
    EXPECT_EQ(again.part, 0);
    EXPECT_TRUE(
        KeyedGame::Holds("OwnerSetting.CustomizeColorData(0, 0, 0) == 1 and "
                         "OwnerSetting.CustomizeColorData(0, 0, 1) == 30"));
    movieCalls.clear();
    game.Press(kLightPunch);
    Follow(again, ear.Take());
    EXPECT_EQ(again.choices, std::vector<int>(kPartCount, 0));
    ASSERT_FALSE(movieCalls.empty());
    EXPECT_EQ(movieCalls.front(), "Customize.SlotLine(1,5) -> CUSTOM 2 / 5");
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil(kSelectShown + std::string(" and not SceneConfig.customize_scene:IsExist()")));

    // Down on the select: the last custom colour, whose slot the edit opens on.
    game.Press(kDown);
    EXPECT_TRUE(KeyedGame::Holds("Battle.UICurrentColorVariation(0) == 14"));
    movieCalls.clear();
    game.Press(kBackspace);
    ASSERT_TRUE(game.StepUntil(kEditRunning));
    game.Frames(gravnor_test::kAnswerFrames);
    ASSERT_FALSE(movieCalls.empty());
    EXPECT_EQ(movieCalls.front(), "Customize.SlotLine(4,5) -> CUSTOM 5 / 5");
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil(kSelectShown + std::string(" and not SceneConfig.customize_scene:IsExist()")));
    game.Press(kUp);

    // A call with a side or fighter that is none is an error naming it, and starts nothing.
    const struct {
        const char* call;
        const char* message;
    } kBadCalls[] = {
        {"ColourEdit.Run(2, 0)", "ColourEdit.Run: the side must be 0 or 1, not 2"},
        {"ColourEdit.Run(nil, 0)", "ColourEdit.Run: the side must be 0 or 1, not nil"},
        {"ColourEdit.Run(0, -1)", "ColourEdit.Run: the fighter must be a fighter id, not -1"},
        {"ColourEdit.Run(1, 1.5)", "ColourEdit.Run: the fighter must be a fighter id, not 1.5"},
        {"ColourEdit.Run(1, 'Aro')", "ColourEdit.Run: the fighter must be a fighter id, not Aro"},
    };
    for (const auto& bad : kBadCalls) {
        EXPECT_NE(MainLuaError(bad.call).find(bad.message), std::string::npos)
            << bad.call << ": " << MainLuaError(bad.call);
        EXPECT_FALSE(KeyedGame::Holds("SceneConfig.customize_scene:IsExist()")) << bad.call;
    }

    // Each fighter's edit in turn, in the guard pose that stands still: each fighter has a shape of
    // its own, whatever its colours, and Aro's stays when its first part takes the next colour.
    std::vector<gfx::Image> guards;
    gfx::Image recoloured;
    for (size_t fighter = 0; fighter < std::size(kDemoFighterNames); ++fighter) {
        if (fighter > 0) game.Press(kRight);
        game.Press(kBackspace);
        ASSERT_TRUE(game.StepUntil(kEditRunning)) << "no colour edit of " << kDemoFighterNames[fighter];
        game.Frames(gravnor_test::kAnswerFrames);
        game.Press(kLightKick);
        guards.push_back(game.Picture());
        if (fighter == 0) {
            game.Press(kRight);
            recoloured = game.Picture();
        }
        game.Press(kHeavyPunch);
        ASSERT_TRUE(game.StepUntil(kSelectShown + std::string(" and not SceneConfig.customize_scene:IsExist()")));
    }
    std::vector<gravnor_test::NamedMask> figures;
    for (size_t fighter = 0; fighter < guards.size(); ++fighter)
        figures.emplace_back(kDemoFighterNames[fighter], gravnor_test::MaskOf(guards[fighter], kFigureBox));
    EXPECT_NE(recoloured.pixels, guards[0].pixels) << "Aro's first part takes another colour";
    gravnor_test::ExpectSameShape(figures[0].second, gravnor_test::MaskOf(recoloured, kFigureBox),
                                  "Aro in another colour");
    gravnor_test::ExpectShapesApart(figures);
    if (::testing::Test::HasFailure())
        for (size_t fighter = 0; fighter < guards.size(); ++fighter)
            SavePicture(guards[fighter], kDemoFighterNames[fighter]);

    snd::test::record(false);
    application::ExternalInterfaceHandler::SetCallWatcher(nullptr);
}

}  // namespace
