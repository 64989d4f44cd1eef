// The demo's title and main menu in the game booted in-process on OpenGL offscreen, played with the
// players' keys frame by frame: the title shows its logo; its start opens the menu on the first
// entry; every entry that is not a match opens its page and heavy punch brings the menu back with
// the cursor where it was, each entry to the menu page reporting the main menu's achievement event
// once; the rankings page without a signed-in account says so; the records page shows the
// account's line and its movie reads the player's progress and online record through its "game"
// table, the play time every frame; the options set the owner
// settings (volumes within 0 to 20, round time, rounds, display mode, language) and keep them for
// the next visit; heavy punch leaves the menu for the title; Versus computer reaches the character
// select against the computer, which heavy punch leaves for the menu; Exit (up from the first
// entry) asks the game to stop. Checked where a fault would show: the UI events the menu movie is
// sent, the movie's calls out, the menu sounds and volume parameters the sound kit is asked for,
// the owner settings, and probed pixels of the picture (the logo's letters, the cursor under the
// fade and after it, a volume bar).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/renderer.h"
#include "keyed_game.h"
#include "save/game_progress.h"
#include "snd/test.h"
#include "ui/external_interface_handler.h"
#include "ui/gfx_dispatcher.h"
#include "ui_event_ear.h"
#include "pixel_colour.h"

namespace {

using gravnor_test::kAnswerFrames;
using gravnor_test::KeyedGame;
using enum gravnor_test::DefaultKey;
using enum gravnor_test::MenuEntry;

// The screen: the game's 1280 x 720 picture drawn at half size; points below are the game's.
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kScale = 2;
// Frames of a fade (GameConfig.title_fade_frames) and a few more.
constexpr int kFadeFrames = 36;

constexpr const char* kSelectShown =
    "(rawget(SceneConfig, 'chara_select_scene') or "
    "rawget(SceneConfig, 'chara_select_movie_scene')):IsRunning()";

// The menu sounds and volume parameters the sound kit was asked for, in order.
std::vector<std::string> SoundCalls() {
    std::vector<std::string> calls;
    for (const std::string& line : snd::test::take_record()) {
        for (const char* sound : {"se_cursor", "se_decide", "se_cancel"})
            if (line.starts_with(std::string("post ") + sound + " ")) calls.push_back(sound);
        if (line.starts_with("param volume_parameter_")) calls.push_back(line.substr(6, line.find(' ', 6) - 6));
    }
    return calls;
}

// Pixel kinds: the logo's dark ink, the menu cursor's red, a volume bar's yellow and its empty grey.
using gravnor_test::Rgb;
Rgb At(const gfx::Image& picture, int x, int y) { return gravnor_test::RgbOf(picture.At(x / kScale, y / kScale)); }
bool Ink(const Rgb& c) { return c[0] < 60 && c[1] < 60 && c[2] < 90; }
bool CursorRed(const Rgb& c) { return c[0] > 180 && c[1] < 90 && c[2] < 90; }
bool BarYellow(const Rgb& c) { return c[0] > 200 && c[1] > 160 && c[2] < 90; }
bool BarEmpty(const Rgb& c) { return c[0] < 70 && c[1] < 70 && c[2] < 70; }
bool White(const Rgb& c) { return c[0] > 200 && c[1] > 200 && c[2] > 200; }
bool NoteYellow(const Rgb& c) { return c[0] > 200 && c[1] > 150 && c[2] < 90; }

// Pixels of the kind in the rectangle of game points.
template <class Kind>
int Count(const gfx::Image& picture, int left, int top, int right, int bottom, Kind kind) {
    int count = 0;
    for (int y = top; y < bottom; y += kScale)
        for (int x = left; x < right; x += kScale) count += kind(At(picture, x, y)) ? 1 : 0;
    return count;
}

// The picture's pixels in the rectangle of game points.
std::vector<uint32_t> Pixels(const gfx::Image& picture, int left, int top, int right, int bottom) {
    std::vector<uint32_t> pixels;
    for (int y = top; y < bottom; y += kScale)
        for (int x = left; x < right; x += kScale) pixels.push_back(picture.At(x / kScale, y / kScale));
    return pixels;
}

// The records page's play time figure (game points).
constexpr int kPlayTimeLeft = 410;
constexpr int kPlayTimeTop = 488;
constexpr int kPlayTimeRight = 560;
constexpr int kPlayTimeBottom = 516;
// How far the play time moves on between two looks at it.
constexpr uint32_t kSecondsLater = 5;

// The strip of the heading over a page, and of the options page's note (game points).
constexpr int kHeadingTop = 40;
constexpr int kHeadingBottom = 100;
constexpr int kOptionsNoteTop = 580;
constexpr int kOptionsNoteBottom = 610;

// The menu rows' left edges inside the cursor, and their centres (entry n from 0).
constexpr int kCursorProbeX = 436;
int EntryY(int entry) { return 162 + entry * 52; }

// The menu movie's calls of its "game" table, as "name -> answer" (texts in quotes).
std::vector<std::string> gameCalls;
void WatchGameCall(const char* method, const uikit::Value*, unsigned,
                   const application::ExternalInterfaceHandler::Answer& answer) {
    const std::string name = method;
    if (!name.starts_with("game.")) return;
    std::string shown = answer.tag == uikit::ValueTag::string ? '"' + answer.text + '"' : std::to_string(answer.number);
    gameCalls.push_back(name.substr(5) + " -> " + shown);
}

// The "game" functions the records page reads: the player's progress and online record, and the
// label of the fighters' use counts in the owner's language. On a fresh record no fighter has
// points, so no best fighter (its id and level) is read: the row shows none.
const std::vector<std::string> kRecordsReads = {
    "DeviceAccountName",           "GetUseCharacterAmount",     "OnlineBattleCompleteRate",
    "OnlineBattleRecordPastTen",   "OnlineBestCharSkillExp",    "OnlineMostConsecutiveWins",
    "OnlinePlayerBattleRecordLose",
    "OnlinePlayerBattleRecordWin", "OnlinePlayerSkillExp",      "OnlinePlayerSkillLevel",
    "OnlineRankBattleRecordLose",  "OnlineRankBattleRecordWin", "OnlineRankIcon",
    "ProgressPlayeTime",           "TranslateMessage"};

// The names of the calls, each once, in name order.
std::vector<std::string> CalledNames(const std::vector<std::string>& calls) {
    std::vector<std::string> names;
    for (const std::string& call : calls) names.push_back(call.substr(0, call.find(' ')));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Counts the main menu's achievement events in MenuTrophyEvents, passing each on.
constexpr const char* kCountMenuTrophyEvents =
    "(function() local report = KZR.UnlockTrophysForMainMenu; MenuTrophyEvents = 0; "
    "KZR.UnlockTrophysForMainMenu = function(...) MenuTrophyEvents = MenuTrophyEvents + 1; return report(...) end; "
    "return true end)()";

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(MainMenu, TitleMenuEveryPageAndBackOptionsSetTheOwnerSettingsVersusComputerSelectsAndExitStops) {
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(front->Platform(), nullptr);
    KeyedGame game(std::move(front));
    ASSERT_TRUE(game.Started());
    gravnor_test::UIEventEar ear({"eventMenu", "eventCharaSelCursor", "eventRankingPage"});
    application::ExternalInterfaceHandler::SetCallWatcher(&WatchGameCall);

    // The title: its logo's letters over the picture's top, which is the title colour without it.
    ASSERT_TRUE(game.SkipToTitle()) << "no title" << game.EndLine();
    game.Frames(kFadeFrames);
    EXPECT_TRUE(KeyedGame::Holds("SceneConfig.title_logo_scene:IsReady()"));
    EXPECT_GT(Count(game.Picture(), 420, 40, 860, 100, Ink), 800) << "the logo's letters";

    // The start: the menu with its entries in order and the cursor on the first.
    game.Press(kPlayer1Start);
    ASSERT_TRUE(game.StepUntil(gravnor_test::kMenuShown)) << "no main menu after the start" << game.EndLine();
    std::vector<std::string> labels;
    for (const gravnor_test::HeardEvent& event : ear.Take())
        if (event.name == "eventMenuEntry") labels.push_back(event.values.at(1));
    // The movie shows each label's message in the owner's language.
    EXPECT_EQ(labels, (std::vector<std::string>{"@UI_VERSUS_COMPUTER", "@UI_VERSUS", "@UI_TRAINING", "@UI_RECORDS",
                                                "@UI_REPLAYS", "@UI_ONLINE", "@UI_RANKINGS", "@UI_OPTIONS", "@UI_EXIT"}));
    // The menu fades in with the screen: its cursor is still dark, then red.
    game.Frames(2);
    EXPECT_FALSE(CursorRed(At(game.Picture(), kCursorProbeX, EntryY(0)))) << "the menu lies over the fade";
    game.Frames(kFadeFrames);
    const gfx::Image menu = game.Picture();
    EXPECT_TRUE(CursorRed(At(menu, kCursorProbeX, EntryY(0)))) << "the cursor on the first entry";
    EXPECT_FALSE(CursorRed(At(menu, kCursorProbeX, EntryY(1))));
    snd::test::take_record();
    snd::test::record(true);
    ASSERT_TRUE(KeyedGame::Holds(kCountMenuTrophyEvents));
    int menuEntries = 0;

    // Every entry that is not a match: its page, then heavy punch back to the menu, the cursor
    // where it was.
    const struct {
        gravnor_test::MenuEntry entry;
        const char* id;
        const char* page;
        const char* title;  // a note or records page's, and how its text begins
        const char* text;
        bool heading;  // whether a heading stands over the page (a note has its own title alone)
    } kPages[] = {
        {kVersusPlayers, "versus", "versus", "", "", true},
        {kRecords, "records", "records", "@UI_RECORDS", "PLAYS\t1P 0  2P 0\nPLAY TIME\t00:00:00\n", true},
        {kReplays, "replays", "note", "@UI_REPLAYS",
         "No replays saved yet.\nOnly online matches are recorded, not the matches played offline.", false},
        {kOnline, "online", "online", "", "", true},
        {kRankings, "rankings", "rankings", "", "", true},
        {kOptions, "options", "options", "", "", true},
    };
    int cursor = 0;
    for (const auto& page : kPages) {
        SCOPED_TRACE(page.id);
        std::vector<std::string> sounds;
        for (; cursor < page.entry; ++cursor) {
            game.Press(kDown);
            sounds.push_back("se_cursor");
        }
        gameCalls.clear();
        game.Press(kLightPunch);
        EXPECT_TRUE(KeyedGame::Holds(std::string("Menu.page == '") + page.id + "'"));
        const std::vector<std::string> shown = ear.Last("eventMenuPage");
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0], page.page);
        if (*page.title) {
            EXPECT_EQ(shown.at(1), page.title);
            EXPECT_TRUE(shown.at(2).starts_with(page.text)) << shown.at(2);
        }
        game.Frames(kAnswerFrames);
        EXPECT_EQ(Count(game.Picture(), 0, kHeadingTop, 1280, kHeadingBottom, White) > 0, page.heading)
            << "the heading over the page";
        // The records: nobody is signed in, and the movie read the fresh progress (the play time and
        // each demo fighter's use count, nothing of the modes the demo lacks) and online record (points
        // as text, levels 1-based, no completion rate) through "game", none of it through its
        // fallback; the play time is read again every frame while the page shows.
        if (page.entry == kRecords) {
            EXPECT_EQ(shown.at(3), "@UI_ONLINE_SIGNED_OUT");
            EXPECT_EQ(CalledNames(gameCalls), kRecordsReads);
            for (const char* call :
                 {"DeviceAccountName -> \"\"", "OnlinePlayerSkillExp -> \"0\"", "OnlinePlayerSkillLevel -> 1.000000",
                  "OnlineBattleCompleteRate -> -1.000000"})
                EXPECT_NE(std::find(gameCalls.begin(), gameCalls.end(), call), gameCalls.end()) << call;
            const auto uses = std::count_if(gameCalls.begin(), gameCalls.end(), [](const std::string& call) {
                return call.starts_with("GetUseCharacterAmount ");
            });
            EXPECT_EQ(uses, 3) << "a use count for each demo fighter";
            const auto playTimeReads = [] {
                return std::count_if(gameCalls.begin(), gameCalls.end(),
                                     [](const std::string& call) { return call.starts_with("ProgressPlayeTime "); });
            };
            const auto readsBefore = playTimeReads();
            game.Frames(kAnswerFrames);
            EXPECT_GE(playTimeReads(), readsBefore + kAnswerFrames) << "the play time is read every frame";
            // Seconds later the figure's digits show another time.
            const auto playTimePixels = [&] {
                return Pixels(game.Picture(), kPlayTimeLeft, kPlayTimeTop, kPlayTimeRight, kPlayTimeBottom);
            };
            const std::vector<uint32_t> before = playTimePixels();
            EXPECT_NE(std::adjacent_find(before.begin(), before.end(), std::not_equal_to<>()), before.end())
                << "the play time shows digits";
            application::GameProgress::Instance().playTime += kSecondsLater;
            game.Frames(kAnswerFrames);
            EXPECT_TRUE(playTimePixels() != before) << "the play time's digits did not change";
        }
        // The rankings without a signed-in account: no board, the line saying why.
        if (page.entry == kRankings) {
            const std::vector<std::string> rankings = ear.Last("eventRankingPage");
            ASSERT_EQ(rankings.size(), 8u);
            EXPECT_EQ(rankings[1], "0");
            EXPECT_EQ(rankings[2], "@UI_RANKINGS_SIGNED_OUT");
        }
        game.Press(kHeavyPunch);
        EXPECT_TRUE(KeyedGame::Holds(gravnor_test::kMenuShown)) << "heavy punch does not bring the menu back";
        EXPECT_TRUE(KeyedGame::Holds("MenuTrophyEvents == " + std::to_string(++menuEntries)));
        EXPECT_EQ(ear.Last("eventMenuCursor"), (std::vector<std::string>{std::to_string(cursor + 1)}));
        sounds.insert(sounds.end(), {"se_decide", "se_cancel"});
        EXPECT_EQ(SoundCalls(), sounds);
    }
    game.Frames(kAnswerFrames);
    EXPECT_TRUE(CursorRed(At(game.Picture(), kCursorProbeX, EntryY(kOptions)))) << "the cursor on Options";

    // The options: every row starts from the owner settings (the four volumes at 15, rounds of 60
    // seconds, two rounds to win, full screen, English), without the page's note (the mode chosen is
    // the one the profile held at start); the effects volume down three steps,
    // each put in force at once; the music volume up to 20 and no further; up from the first row
    // wraps to the language.
    using Shown = std::vector<std::string>;
    ear.Take();
    game.Press(kLightPunch);
    const std::string displayModeNote = "@UI_THE_DISPLAY_MODE_TAKES_EFFECT_AT_THE_NEXT_START";
    constexpr std::size_t kNoteColumn = 9;  // of the options event
    EXPECT_EQ(ear.Last("eventMenuOptions"),
              (Shown{"1", "15", "15", "15", "15", "60", "2", "@UI_FULL_SCREEN", "ENGLISH", ""}));
    for (int key : {kDown, kLeft, kLeft, kLeft, kUp, kRight, kRight, kRight, kRight, kRight, kRight, kUp})
        game.Press(key);
    EXPECT_EQ(SoundCalls(), (std::vector<std::string>{"se_decide",
                                                      "se_cursor",
                                                      "volume_parameter_se=14",
                                                      "se_cursor",
                                                      "volume_parameter_se=13",
                                                      "se_cursor",
                                                      "volume_parameter_se=12",
                                                      "se_cursor",
                                                      "se_cursor",
                                                      "volume_parameter_bgm=16",
                                                      "se_cursor",
                                                      "volume_parameter_bgm=17",
                                                      "se_cursor",
                                                      "volume_parameter_bgm=18",
                                                      "se_cursor",
                                                      "volume_parameter_bgm=19",
                                                      "se_cursor",
                                                      "volume_parameter_bgm=20",
                                                      "se_cursor",
                                                      "se_cursor"}));
    EXPECT_EQ(ear.Last("eventMenuOptions"),
              (Shown{"8", "20", "12", "15", "15", "60", "2", "@UI_FULL_SCREEN", "ENGLISH", ""}));
    EXPECT_TRUE(KeyedGame::Holds("OwnerSetting.SEVolume() == 12 and OwnerSetting.BGMVolume() == 20"));
    // The effects bar (x 540 to 940 at 20) ends at 12 twentieths.
    const gfx::Image options = game.Picture();
    EXPECT_TRUE(BarYellow(At(options, 760, 204))) << "the effects bar's filled part";
    EXPECT_TRUE(BarEmpty(At(options, 800, 204))) << "the effects bar's empty part";
    EXPECT_TRUE(BarYellow(At(options, 910, 140))) << "the music bar full";
    EXPECT_EQ(Count(options, 0, kOptionsNoteTop, 1280, kOptionsNoteBottom, NoteYellow), 0) << "a note shows";

    // The rows of choices, from the language up: each steps through its choices, stops at their
    // ends and is in force at once (the status line's texts read in French; the page comes again
    // in French at once, its labels laid out anew). A window chosen where the game started full
    // screen brings the note, which stays while the window is chosen.
    const struct {
        const char* row;
        std::vector<int> keys;
        std::size_t column;  // of the options event: the row's value
        const char* shown;
        const char* holds;
        bool note;  // whether the page's note shows
    } kChoices[] = {
        {"language",
         {kRight, kRight},
         8,
         "FRANÇAIS",
         "OwnerSetting.Language() == 4 and Translator.convertMessageId('PRESS_START') == 'APPUYEZ SUR START'",
         false},
        {"display mode", {kUp, kLeft, kLeft}, 7, "@UI_WINDOWED", "OwnerSetting.DisplayMode() == 0", true},
        {"rounds", {kUp, kLeft, kLeft}, 6, "1", "OwnerSetting.Round() == 1", true},
        {"round time", {kUp, kRight, kRight, kRight}, 5, "∞", "OwnerSetting.BattleRoundTime() == 0", true},
    };
    for (const auto& choice : kChoices) {
        SCOPED_TRACE(choice.row);
        for (int key : choice.keys) {
            game.Press(key);
            ASSERT_TRUE(game.StepUntil(gravnor_test::kOptionsShown)) << game.EndLine();
        }
        const Shown shown = ear.Last("eventMenuOptions");
        ASSERT_EQ(shown.size(), 10u);
        EXPECT_EQ(shown[choice.column], choice.shown);
        EXPECT_TRUE(KeyedGame::Holds(choice.holds));
        EXPECT_EQ(shown[kNoteColumn], choice.note ? displayModeNote : "");
        game.Frames(kFadeFrames);  // the language's row restarts the screen with a fade
        EXPECT_EQ(Count(game.Picture(), 0, kOptionsNoteTop, 1280, kOptionsNoteBottom, NoteYellow) > 0, choice.note);
    }
    // The values stay for the next visit; a value the choices do not list (a round of 50 seconds)
    // shows as its number and steps to the first choice. The menu comes back in French.
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil(gravnor_test::kMenuShown)) << "no menu after the options" << game.EndLine();
    ASSERT_TRUE(KeyedGame::Holds("OwnerSetting.BattleRoundTime(50) == 50"));
    game.Press(kLightPunch);
    EXPECT_EQ(ear.Last("eventMenuOptions"),
              (Shown{"1", "20", "12", "15", "15", "50", "1", "@UI_WINDOWED", "FRANÇAIS", displayModeNote}));
    for (int key : {kUp, kUp, kUp, kUp, kLeft}) game.Press(key);
    EXPECT_EQ(ear.Last("eventMenuOptions").at(5), "30");
    game.Press(kHeavyPunch);

    // Heavy punch on the menu: the title again.
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil(gravnor_test::kTitleShown)) << "heavy punch does not leave the menu";
    EXPECT_TRUE(KeyedGame::Holds("Menu.page == nil"));

    // Versus computer: the select, side 1 the computer's.
    ear.Take();
    ASSERT_TRUE(game.ChooseOnMenu(kVersusComputer));
    ASSERT_TRUE(game.StepUntil(kSelectShown)) << "no character select after Versus computer" << game.EndLine();
    game.Frames(kAnswerFrames);
    std::vector<std::string> computerCursor;
    for (const gravnor_test::HeardEvent& event : ear.Take())
        if (event.name == "eventCharaSelCursor" && event.values.at(0) == "1") computerCursor = event.values;
    ASSERT_EQ(computerCursor.size(), 4u);
    EXPECT_EQ(computerCursor[3], "1") << "side 1 is the computer's";
    // Heavy punch with nobody decided leaves the select for the menu.
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil(gravnor_test::kMenuShown)) << "the select does not leave for the menu";

    // Exit, up from the first entry: the game is asked to stop.
    EXPECT_FALSE(application::Renderer::Instance().IsStopRequested());
    game.Press(kUp);
    game.Press(kLightPunch);
    EXPECT_TRUE(KeyedGame::Holds("Menu.page == 'exit'"));
    EXPECT_TRUE(application::Renderer::Instance().IsStopRequested()) << "Exit does not quit";
    snd::test::record(false);
    application::ExternalInterfaceHandler::SetCallWatcher(nullptr);
}

}  // namespace
