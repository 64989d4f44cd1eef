// The demo's Online page and room screen in the game booted in-process on OpenGL offscreen, played
// with the first player's keys from the main menu, on an account of the test's own playing on the
// service inside the game (one player): the Online entry opens the page with its rows and the room
// options from a fresh options table, and puts the demo's online team in place; up and down move
// the cursor round the rows, left and right step the round time and the net level through their
// choices into the options table; a standard room opens the room screen, fed the room's events
// and reading the room and its member through its "game" table, where light punch toggles the
// host's readiness and heavy punch leaves; a private room is invitation only; a search lists no
// room and heavy punch leaves the list; a ranked room is known as one; heavy punch brings the menu
// back. Checked where a fault
// would show: the UI events the movies are sent, the flow's state in OnlinePlay, the room movie's
// calls out and the menu sounds. The match between two games is the two-process tests' part.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "keyed_game.h"
#include "shim/online/client.h"
#include "snd/test.h"
#include "test_account.h"
#include "ui/external_interface_handler.h"
#include "ui_event_ear.h"

namespace {

using gravnor_test::KeyedGame;
using enum gravnor_test::DefaultKey;
using enum gravnor_test::MenuEntry;
using Shown = std::vector<std::string>;

// The screen: the game's 1280 x 720 picture drawn at half size.
constexpr int kWidth = 640;
constexpr int kHeight = 360;
// Frames of a fade (GameConfig.title_fade_frames) and a few more.
constexpr int kFadeFrames = 36;
// Frames the page gives a request to the service at most, and a few more.
constexpr int kRequestFrames = 30 * 60 + 60;

// The flow's state as text, for the messages of failures.
std::string FlowState() {
    lua_State* L = application::MainLuaState->MainState();
    const int top = lua_gettop(L);
    luaL_dostring(L,
                  "return tostring(OnlinePlay.state) .. ' / ' .. tostring(OnlinePlay.line) .. ' / ' .. "
                  "tostring(OnlinePlay.account) .. ' / ' .. tostring(Online.MatchLastError())");
    std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_settop(L, top);
    return " (online flow: " + text + ")";
}

// The menu sounds the sound kit was asked for, in order.
std::vector<std::string> MenuSounds() {
    std::vector<std::string> sounds;
    for (const std::string& line : snd::test::take_record()) {
        for (const char* sound : {"se_cursor", "se_decide", "se_cancel"})
            if (line.starts_with(std::string("post ") + sound + " ")) sounds.push_back(sound);
    }
    return sounds;
}

// The room movie's calls of its "game" table, by name.
std::vector<std::string> gameCalls;
void WatchGameCall(const char* method, const uikit::Value*, unsigned,
                   const application::ExternalInterfaceHandler::Answer&) {
    const std::string name = method;
    if (name.starts_with("game.")) gameCalls.push_back(name.substr(5));
}
bool Called(const std::string& name) { return std::find(gameCalls.begin(), gameCalls.end(), name) != gameCalls.end(); }

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(OnlinePage, RowsAndOptionsRespondRoomsOpenTheRoomScreenAndASearchListsItsRooms) {
    // The player's account on the service inside the game (one player).
    const gravnor_test::TestAccount account("online_page", [](shim::online::Config& config) {
        config.service = std::string(shim::online::Config::kLocalService);
        config.boards_file = std::string(GRAVNOR_DATA_DIR) + "/online/boards.txt";
    });
    ASSERT_TRUE(account.Started());
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(front->Platform(), nullptr);
    KeyedGame game(std::move(front));
    ASSERT_TRUE(game.Started());
    gravnor_test::UIEventEar ear(
        {"eventMenuPage", "eventOnlinePage", "eventSet", "eventOnlineRoomLine", "eventOnlineRoomVoice"});
    ASSERT_TRUE(game.SkipToTitle()) << "no title" << game.EndLine();
    ASSERT_TRUE(KeyedGame::Holds("rawget(_G, 'OnlinePlay') ~= nil")) << "the online flow's script did not run";

    // The page: the first row under the cursor, both options "any" as a fresh options table has
    // them, the account's state and no status yet.
    ASSERT_TRUE(game.ChooseOnMenu(kOnline)) << "no main menu" << game.EndLine();
    game.Frames(kFadeFrames);
    EXPECT_TRUE(KeyedGame::Holds("Menu.page == 'online' and OnlinePlay.state == 'page'"));
    EXPECT_EQ(ear.Last("eventMenuPage"), (Shown{"online"}));
    Shown page = ear.Last("eventOnlinePage");
    ASSERT_EQ(page.size(), 6u);
    EXPECT_EQ(page[0], "1");
    EXPECT_EQ(page[1], "ANY");
    EXPECT_EQ(page[2], "ANY");
    EXPECT_FALSE(page[3].empty()) << "the account's state";
    EXPECT_EQ(page[4], "");
    EXPECT_EQ(page[5], "") << "no rooms listed before a search";
    EXPECT_TRUE(KeyedGame::Holds("OnlinePlay.options.round_time == 4 and OnlinePlay.options.net_level == 3"));
    // The online team a room member brings: three different demo fighters.
    EXPECT_TRUE(KeyedGame::Holds(
        "OwnerSetting.OnlineTeam(0) >= 0 and OwnerSetting.OnlineTeam(1) >= 0 and OwnerSetting.OnlineTeam(2) >= 0 and "
        "OwnerSetting.OnlineTeam(0) ~= OwnerSetting.OnlineTeam(1) and "
        "OwnerSetting.OnlineTeam(1) ~= OwnerSetting.OnlineTeam(2) and "
        "OwnerSetting.OnlineTeam(0) ~= OwnerSetting.OnlineTeam(2)"));

    // The rows and options: each key's answer in the page and the options table.
    snd::test::take_record();
    snd::test::record(true);
    const struct {
        int key;
        const char* row;
        const char* roundTime;
        const char* netLevel;
        const char* options;
    } kSteps[] = {
        {kUp, "7", "ANY", "ANY", "net_level == 3"},  // up from the first row wraps to the last
        {kRight, "7", "ANY", "EXCELLENT", "net_level == 0"},
        {kRight, "7", "ANY", "GOOD OR BETTER", "net_level == 1"},
        {kLeft, "7", "ANY", "EXCELLENT", "net_level == 0"},
        {kUp, "6", "ANY", "EXCELLENT", "round_time == 4"},
        {kLeft, "6", "99", "EXCELLENT", "round_time == 3"},  // left from the first choice wraps
        {kRight, "6", "ANY", "EXCELLENT", "round_time == 4"},
        {kRight, "6", "45", "EXCELLENT", "round_time == 0"},
        {kDown, "7", "45", "EXCELLENT", "net_level == 0"},
        {kDown, "1", "45", "EXCELLENT", "round_time == 0"},  // down from the last row wraps
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.key);
        game.Press(step.key);
        page = ear.Last("eventOnlinePage");
        ASSERT_EQ(page.size(), 6u);
        EXPECT_EQ(page[0], step.row);
        EXPECT_EQ(page[1], step.roundTime);
        EXPECT_EQ(page[2], step.netLevel);
        EXPECT_TRUE(KeyedGame::Holds(std::string("OnlinePlay.options.") + step.options));
    }
    EXPECT_EQ(MenuSounds(), std::vector<std::string>(std::size(kSteps), "se_cursor"));

    // A standard room: the room screen over the menu, fed the room's events (all of them on its
    // first frame: the room, the host's member, the guest's place empty, nobody ready), which it
    // reads through "game"; the flow waits for a challenger.
    ear.Take();
    gameCalls.clear();
    application::ExternalInterfaceHandler::SetCallWatcher(&WatchGameCall);
    game.Press(kLightPunch);
    ASSERT_TRUE(
        game.StepUntil("OnlinePlay.state == 'room' and SceneConfig.online_room_scene:IsReady()", kRequestFrames))
        << game.EndLine() << FlowState();
    game.Frames(gravnor_test::kAnswerFrames);
    EXPECT_TRUE(KeyedGame::Holds("Online.MatchIsInRoom() and Online.MatchIsHost() and not Online.MatchIsInviteOnly()"));
    EXPECT_GE(ear.Count("eventSetRoomData"), 1);
    EXPECT_EQ(ear.Last("eventSetPlayerData"), (Shown{"0"}));
    EXPECT_EQ(ear.Last("eventSetPlayerDataVisible"), (Shown{"1"}));
    EXPECT_EQ(ear.Last("eventSetPreparation"), (Shown{"0", "0"}));
    EXPECT_EQ(ear.Last("eventOnlineRoomLine"), (Shown{"Waiting for a challenger."}));
    for (const char* call :
         {"OnlineRoomFeature_RoomName", "OnlineRoomFeature_Time", "OnlineRoomFeature_NetLevel",
          "OnlineRoomMemberPlayerName", "OnlineRoomMemberRankIcon", "OnlineRoomMemberMeasuredNetLevel",
          "OnlineRoomMemberRoomInWin", "OnlineRoomMemberRoomInLose", "OnlineRoomMemberOwnerTeamIcon"})
        EXPECT_TRUE(Called(call)) << call;
    application::ExternalInterfaceHandler::SetCallWatcher(nullptr);

    // Light punch: ready, shown on the host's panel; again: not ready.
    for (const char* ready : {"1", "0"}) {
        game.Press(kLightPunch);
        EXPECT_TRUE(game.StepUntil(std::string("Online.MatchIsGameReady() == ") + (*ready == '1' ? "true" : "false"),
                                   kFadeFrames));
        game.Frames(gravnor_test::kAnswerFrames);
        EXPECT_EQ(ear.Last("eventSetPreparation"), (Shown{"0", ready}));
    }

    // Voice chat: off, nobody talking; heavy kick with nobody to talk to leaves it off.
    EXPECT_EQ(ear.Last("eventOnlineRoomVoice"), (Shown{"off", "0", "0"}));
    snd::test::take_record();
    game.Press(kHeavyKick);
    EXPECT_EQ(MenuSounds(), (std::vector<std::string>{"se_cancel"}));
    EXPECT_TRUE(KeyedGame::Holds("OnlinePlay.voice == false"));
    EXPECT_EQ(ear.Last("eventOnlineRoomVoice"), (Shown{"off", "0", "0"}));

    // Heavy punch leaves the room for the page, the cursor where it was.
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil("OnlinePlay.state == 'page'")) << "heavy punch does not leave the room";
    EXPECT_TRUE(KeyedGame::Holds("not Online.MatchIsInRoom() and not SceneConfig.online_room_scene:IsRunning()"));
    EXPECT_EQ(ear.Last("eventMenuPage"), (Shown{"online"}));
    EXPECT_EQ(ear.Last("eventOnlinePage").at(0), "1");

    // A private room: invitation only; heavy punch leaves it.
    game.Press(kDown);
    game.Press(kLightPunch);
    ASSERT_TRUE(game.StepUntil("OnlinePlay.state == 'room'", kRequestFrames)) << FlowState();
    EXPECT_TRUE(KeyedGame::Holds("Online.MatchIsInRoom() and Online.MatchIsInviteOnly()"));
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil("OnlinePlay.state == 'page'")) << "heavy punch does not leave the room";
    EXPECT_EQ(ear.Last("eventOnlinePage").at(0), "2");

    // Finding rooms: the delay pass, then the list (no other player: no room), which heavy punch
    // leaves for the rows, the cursor on FIND ROOMS.
    game.Press(kDown);
    game.Press(kLightPunch);
    ASSERT_TRUE(game.StepUntil("OnlinePlay.state == 'results'", kRequestFrames)) << FlowState();
    game.Frames(gravnor_test::kAnswerFrames);
    page = ear.Last("eventOnlinePage");
    EXPECT_EQ(page.at(0), "0") << "the list has the cursor";
    EXPECT_EQ(page.at(5), "No rooms found.   HP: BACK");
    game.Press(kHeavyPunch);
    EXPECT_TRUE(KeyedGame::Holds("OnlinePlay.state == 'page'"));
    EXPECT_EQ(ear.Last("eventOnlinePage").at(0), "3");
    EXPECT_EQ(ear.Last("eventOnlinePage").at(5), "");

    // A ranked room: the flow knows its kind (its matches end as ranked ones); heavy punch leaves.
    game.Press(kDown);
    game.Press(kLightPunch);
    ASSERT_TRUE(game.StepUntil("OnlinePlay.state == 'room'", kRequestFrames)) << FlowState();
    EXPECT_TRUE(KeyedGame::Holds("Online.MatchIsInRoom() and OnlinePlay.kind == 'ranked'"));
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil("OnlinePlay.state == 'page'")) << "heavy punch does not leave the room";
    EXPECT_EQ(ear.Last("eventOnlinePage").at(0), "4");

    // Heavy punch: the menu again.
    game.Press(kHeavyPunch);
    EXPECT_TRUE(KeyedGame::Holds(gravnor_test::kMenuShown)) << "heavy punch does not bring the menu back";
    EXPECT_TRUE(KeyedGame::Holds("OnlinePlay.state == nil"));
}

}  // namespace
