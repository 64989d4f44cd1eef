// Invitations on the hub: the command line's lobby and a friend's invitation become the invited
// lobby once the lobby's data arrives; a lobby kept out of matching, a second lobby before the
// first is cleared, any other lobby's data and an invitation during a game are ignored (the command
// line's room not taken is said); the room the player idles in is left first.
#include "online/steam_friend_invite.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "online/online_matching.h"
#include "shim/online/client.h"
#include "shim/online/test_hub.h"

namespace application {
namespace {

using shim::online::Client;
using shim::online::OnlineId;

constexpr uint64_t kInviteFrameMs = 16;
constexpr int kSignInFrames = 2000;

// The room front as a test sets it: in a room of `members`, maybe in a game; leaving counts.
class FakeMatching final : public OnlineMatching {
public:
    bool IsBusy() const override { return false; }
    int GetRoomMemberCount() const override { return members; }
    bool IsInGame() const override { return inGame; }
    void LeaveRoom() override {
        ++leaves;
        members = 0;
    }

    int members = 0;
    bool inGame = false;
    int leaves = 0;
};

class SteamFriendInviteTest : public ::testing::Test {
public:
    SteamFriendInviteTest()
        : hub_(61),
          host_(hub_.add_client("host", {.friends = {"player"}})),
          player_(hub_.add_client("player", {.friends = {"host"}})),
          invite_(player_) {}

    // Friends are resolved at sign-in: the host, made before the player, signs in again.
    void SetUp() override {
        OnlineMatching::Install(&matching_);
        hub_.disconnect(host_);
        for (int frame = 0; frame < kSignInFrames && host_.signed_in(); ++frame) Frames(1);
        hub_.reconnect(host_);
        for (int frame = 0; frame < kSignInFrames && !host_.signed_in(); ++frame) Frames(1);
        ASSERT_TRUE(host_.signed_in());
    }
    void TearDown() override { OnlineMatching::Install(nullptr); }

    void Frames(int count = 8) {
        for (int i = 0; i < count; ++i) {
            hub_.advance(kInviteFrameMs);
            host_.run_callbacks();
            player_.run_callbacks();
        }
    }
    // A public lobby of the host's with its matching type.
    OnlineId HostLobby(const char* matchingType) {
        std::optional<shim::online::LobbyCreated> created;
        host_.await_result<shim::online::LobbyCreated>(
            host_.create_lobby(shim::online::Visibility::public_lobby, 2),
            [&](const shim::online::LobbyCreated& result) { created = result; });
        Frames();
        EXPECT_TRUE(created && created->result == shim::online::Result::ok);
        const OnlineId lobby = created ? created->lobby : 0;
        host_.set_lobby_data(lobby, SteamFriendInvite::kMatchingTypeKey, matchingType);
        Frames();
        return lobby;
    }
    void Join(Client& client, OnlineId lobby) {
        std::optional<shim::online::LobbyEntered> entered;
        client.await_result<shim::online::LobbyEntered>(
            client.join_lobby(lobby), [&](const shim::online::LobbyEntered& result) { entered = result; });
        Frames();
        ASSERT_TRUE(entered && entered->response == shim::online::EnterResponse::success);
    }

    shim::online::test::Hub hub_;
    Client& host_;
    Client& player_;
    FakeMatching matching_;
    SteamFriendInvite invite_;
};

TEST_F(SteamFriendInviteTest, TheCommandLinesLobbyIsStoredOnceAndASecondWaitsForClear) {
    const OnlineId first = HostLobby("1");
    const OnlineId second = HostLobby("1");
    invite_.ConnectLobby(first);
    EXPECT_TRUE(invite_.IsConnectPending());
    Frames();
    EXPECT_EQ(invite_.InvitedLobby(), first);
    EXPECT_FALSE(invite_.IsConnectPending());

    invite_.ConnectLobby(second);
    Frames();
    EXPECT_EQ(invite_.InvitedLobby(), first) << "a second lobby before Clear";
    invite_.Clear();
    invite_.ConnectLobby(second);
    Frames();
    EXPECT_EQ(invite_.InvitedLobby(), second);
}

// The command line's room that is not taken is said in one line and waited for no more.
TEST_F(SteamFriendInviteTest, TheCommandLinesRoomNotTakenIsSaidAndNoLongerPending) {
    const OnlineId stored = HostLobby("1");
    const struct {
        const char* what;
        std::function<OnlineId()> lobby;
        const char* why;
    } cases[] = {
        {"no room's id", [] { return OnlineId{12345}; }, SteamFriendInvite::kNotARoom},
        {"no such room", [] { return shim::online::make_lobby_id(0xBAD); }, SteamFriendInvite::kNoSuchRoom},
        {"a ranked room", [&] { return HostLobby("0"); }, SteamFriendInvite::kClosedRoom},
        {"another waits", [&] { return stored; }, SteamFriendInvite::kInvitationWaiting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OnlineId lobby = c.lobby();
        if (c.why == SteamFriendInvite::kInvitationWaiting) {
            invite_.ConnectLobby(stored);
            Frames();
            ASSERT_EQ(invite_.InvitedLobby(), stored);
        }
        testing::internal::CaptureStderr();
        invite_.ConnectLobby(lobby);
        Frames();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "gravnor: +connect_lobby " + std::to_string(lobby) + ": " + c.why + "\n");
        EXPECT_FALSE(invite_.IsConnectPending());
        EXPECT_EQ(invite_.InvitedLobby(), c.why == SteamFriendInvite::kInvitationWaiting ? stored : 0u);
        invite_.Clear();
    }
}

TEST_F(SteamFriendInviteTest, AnotherLobbysDataIsNoAnswer) {
    const OnlineId own = HostLobby("1");
    Join(player_, own);
    invite_.ConnectLobby(shim::online::make_lobby_id(0xBAD));  // no such room
    Frames();
    host_.set_lobby_data(own, "note", "the room the player is in changes");
    Frames();
    EXPECT_EQ(invite_.InvitedLobby(), 0u) << "the player's own room taken for the invited one";
}

TEST_F(SteamFriendInviteTest, AFriendsInvitationLeavesTheIdleRoomFirst) {
    const OnlineId lobby = HostLobby("1");
    matching_.members = 2;
    host_.invite_friends_to_lobby(lobby);
    Frames();
    EXPECT_EQ(invite_.InvitedLobby(), lobby);
    EXPECT_EQ(matching_.leaves, 1);
}

TEST_F(SteamFriendInviteTest, AnInvitationDuringAGameIsDropped) {
    const OnlineId lobby = HostLobby("1");
    matching_.members = 2;
    matching_.inGame = true;
    host_.invite_friends_to_lobby(lobby);
    Frames();
    EXPECT_EQ(invite_.InvitedLobby(), 0u);
    EXPECT_EQ(matching_.leaves, 0);
}

}  // namespace
}  // namespace application
