// Rooms a player is invited to, in the game booted in-process on OpenGL offscreen with its client
// on the test hub beside a friend's client that holds private rooms made by hand: the command
// line's room (as "+connect_lobby" asks for it) is joined from the title, a friend's invitation
// from the room the player waits in and from the main menu, each straight into the room screen;
// and the service lost in a room is said, with the page saying the player is signed out.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/renderer.h"
#include "keyed_game.h"
#include "online/steam_friend_invite.h"
#include "shim/online/client.h"
#include "shim/online/test_hub.h"
#include "ui_event_ear.h"

namespace {

using gravnor_test::KeyedGame;
using enum gravnor_test::DefaultKey;
using shim::online::OnlineId;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr uint64_t kFrameMs = 16;
// Frames for the hub to notice a lost connection, and a few more.
constexpr int kLostConnectionFrames = static_cast<int>(shim::online::test::Hub::kPeerTimeoutMs / kFrameMs) + 120;

// The hub's clock and the friend's client move with the game's frames.
class HubFrames final : public application::RendererHook {
public:
    HubFrames(shim::online::test::Hub& hub, shim::online::Client& friendClient) : hub_(hub), friend_(friendClient) {
        application::Renderer::Instance().AttachHook(*this, application::kFrameBegin);
    }
    void OnRendererEvent(uint32_t event) override {
        if (event != application::kFrameBegin) return;
        hub_.advance(kFrameMs);
        friend_.run_callbacks();
    }

private:
    shim::online::test::Hub& hub_;
    shim::online::Client& friend_;
};

// The friend's private room of this program, named.
OnlineId FriendsRoom(shim::online::test::Hub& hub, shim::online::Client& host, const std::string& name) {
    std::optional<shim::online::LobbyCreated> created;
    host.await_result<shim::online::LobbyCreated>(host.create_lobby(shim::online::Visibility::private_lobby, 2),
                                                  [&](const shim::online::LobbyCreated& result) { created = result; });
    for (int i = 0; i < 100 && !created; ++i) {
        hub.advance(kFrameMs);
        host.run_callbacks();
    }
    EXPECT_TRUE(created && created->result == shim::online::Result::ok);
    if (!created) return 0;
    const std::map<std::string, std::string> data{{"robby_name", name},
                                                  {"beta_version", "1"},
                                                  {"play_time", "1"},
                                                  {"owner_id", std::to_string(host.self_id())},
                                                  {"matching_type", "2"}};
    for (const auto& [key, value] : data) host.set_lobby_data(created->lobby, key, value);
    return created->lobby;
}

// The room screen shows the room of that name, which the player is in.
std::string InRoom(const std::string& name) {
    return "OnlinePlay.state == 'room' and Online.MatchIsInRoom() and SceneConfig.online_room_scene:IsReady() and "
           "Online.MatchRoomFeature(0).room_name == '" +
           name + "'";
}

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(RoomInvitation, TheCommandLinesRoomAndAFriendsInvitationsAreJoinedAndALostServiceIsSaid) {
    shim::online::test::Hub hub(83);
    shim::online::Client& host = hub.add_client("host", {.friends = {"player"}});
    shim::online::Client& player = hub.add_client("player", {.friends = {"host"}});
    // Friends are resolved at sign-in: the host, made before the player, signs in again.
    hub.disconnect(host);
    hub.run_until_idle(2 * shim::online::test::Hub::kPeerTimeoutMs);
    hub.reconnect(host);
    hub.run_until_idle(2 * shim::online::test::Hub::kPeerTimeoutMs);
    ASSERT_TRUE(host.signed_in());
    shim::online::set_default_client(player);

    KeyedGame game(gravnor_test::MakeOffscreenFront(kWidth, kHeight));
    ASSERT_TRUE(game.Started());
    HubFrames frames(hub, host);
    gravnor_test::UIEventEar ear({"eventMenuPage", "eventOnlinePage", "eventOnlineRoomLine"});
    ASSERT_TRUE(game.SkipToTitle()) << "no title" << game.EndLine();

    // The command line's room: from the title straight into its room screen.
    const OnlineId first = FriendsRoom(hub, host, "first");
    application::SteamFriendInvite::Instance().ConnectLobby(first);
    ASSERT_TRUE(game.StepUntil(InRoom("first"))) << game.EndLine();
    EXPECT_EQ(hub.lobby(first)->members.size(), 2u);
    EXPECT_FALSE(KeyedGame::Holds("OnlinePlay.Invited()")) << "the invitation is taken";

    // A friend's invitation while the player waits in a room: that room is left for the new one,
    // with no note on the way.
    ear.Take();
    const OnlineId second = FriendsRoom(hub, host, "second");
    host.invite_friends_to_lobby(second);
    ASSERT_TRUE(game.StepUntil(InRoom("second"))) << game.EndLine();
    EXPECT_EQ(hub.lobby(first)->members.size(), 1u) << "the first room is left";
    EXPECT_EQ(hub.lobby(second)->members.size(), 2u);
    for (const gravnor_test::HeardEvent& event : ear.Take())
        EXPECT_FALSE(event.name == "eventMenuPage" && event.values.at(0) == "note") << "a note on the way";

    // From the main menu: the Online entry opens and joins.
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil("OnlinePlay.state == 'page'")) << "heavy punch does not leave the room";
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil(gravnor_test::kMenuShown));
    const OnlineId third = FriendsRoom(hub, host, "third");
    host.invite_friends_to_lobby(third);
    ASSERT_TRUE(game.StepUntil(InRoom("third"))) << game.EndLine();
    EXPECT_TRUE(KeyedGame::Holds("Menu.page == 'online'"));

    // The service lost: the note says so, and the page under it says the player is signed out.
    ear.Take();
    hub.disconnect(player);
    ASSERT_TRUE(game.StepUntil("OnlinePlay.state == 'note'", kLostConnectionFrames)) << game.EndLine();
    const std::vector<std::string> note = ear.Last("eventMenuPage");
    ASSERT_EQ(note.size(), 3u);
    EXPECT_EQ(note[2], "The connection to the online service was lost.");
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil("OnlinePlay.state == 'page'"));
    const std::vector<std::string> page = ear.Last("eventOnlinePage");
    ASSERT_EQ(page.size(), 6u);
    EXPECT_EQ(page[3], "Signed out: the online service does not answer. The game keeps trying.");
    EXPECT_EQ(page[4], "");
}

}  // namespace
