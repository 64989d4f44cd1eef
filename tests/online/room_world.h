// The rooms on the test hub: players whose room fronts run over their own sessions, and hosts with
// sessions only that own lobbies made by hand and answer delay probes while they are stepped.
// Frames are stepped by count: the hub's clock moves on, then each player's session and front run
// their frame's end, in the order the renderer's hook list runs them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_online_device.h"
#include "match_fixture.h"
#include "online/online_device.h"
#include "online/online_matching_local.h"
#include "online/steam_friend_invite.h"
#include "save/online_play_record.h"
#include "shim/online/client.h"
#include "shim/online/test_hub.h"

namespace application::room_world {

using shim::online::Client;
using shim::online::OnlineId;
using shim::online::test::AnswerKind;
using shim::online::test::Hub;

inline constexpr uint64_t kRoomFrameMs = match_fixture::kFrameMs;
// Frames past the client's call time-out.
inline constexpr int kRoomTimeOutFrames = static_cast<int>(Client::kCallTimeoutMs / kRoomFrameMs) + 60;
// Frames for a lost connection to be noticed.
inline constexpr int kRoomLostConnectionFrames = static_cast<int>(Hub::kPeerTimeoutMs / kRoomFrameMs) + 60;

// The rooms' account before a test signs it in.
inline FakeOnlineDevice SignedOutDevice() {
    FakeOnlineDevice device;
    device.status = kAccountIdle;
    return device;
}

// One player with a room front over its session, its invitations and its client's call record.
struct RoomSide {
    // The client (the hub's) stops recording into the side before the side goes: a connected
    // session logs its last calls as it ends.
    ~RoomSide() {
        if (player) client().set_recorder(nullptr);
    }

    std::unique_ptr<match_fixture::Player> player;
    std::unique_ptr<SteamFriendInvite> invites;
    std::unique_ptr<OnlineMatchingImpl> front;
    std::vector<std::string> calls;

    Client& client() { return *player->client; }
    OnlineId id() { return player->client->self_id(); }
    // The recorded calls that start with the prefix, without it.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : calls)
            if (call.rfind(prefix, 0) == 0) found.push_back(call.substr(prefix.size()));
        return found;
    }
    // The "key=value" of each lobby or member data write, in order.
    std::vector<std::string> Writes(const char* kind) const {
        std::vector<std::string> writes;
        for (const std::string& call : Calls(std::string(kind) + " "))
            writes.push_back(call.substr(call.find(' ') + 1));
        return writes;
    }
};

// The hub with its players: sides with fronts, and hosts (sessions only) that own lobbies made
// by hand and answer delay probes while they are stepped.
class RoomWorld {
public:
    explicit RoomWorld(uint64_t seed = 71) : hub_(seed) {}
    ~RoomWorld() {
        if (!::testing::Test::HasFailure()) return;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string path = ::testing::TempDir() + info->test_suite_name() + "." + info->name() + ".trace";
        if (hub_.dump_trace(path)) std::fprintf(stderr, "the hub's trace is in %s\n", path.c_str());
    }

    RoomSide& AddSide(const std::string& name, const shim::online::test::ClientOptions& options = {}) {
        auto side = std::make_unique<RoomSide>();
        side->player = match_fixture::MakePlayer(hub_.add_client(name, options));
        RoomSide* raw = side.get();
        side->client().set_recorder([raw](std::string_view line) { raw->calls.emplace_back(line); });
        side->invites = std::make_unique<SteamFriendInvite>(side->client());
        side->front = std::make_unique<OnlineMatchingImpl>(
            side->client(), *side->player->match,
            OnlineMatchingImpl::Services{*side->player->renderer, *side->invites, device});
        sides_.push_back(std::move(side));
        return *sides_.back();
    }
    match_fixture::Player& AddHost(const std::string& name) {
        hosts_.push_back(match_fixture::MakePlayer(hub_.add_client(name)));
        return *hosts_.back();
    }

    // One frame: the clock, then each session's frame end followed by its front's.
    void Frame(bool stepFronts = true) {
        hub_.advance(kRoomFrameMs);
        for (auto& side : sides_) {
            side->player->FrameEnd();
            if (stepFronts) side->front->OnRendererEvent(kFrameEnd);
        }
        if (hostsAnswer) {
            for (auto& host : hosts_) host->FrameEnd();
        }
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) Frame();
    }
    bool FramesUntil(const std::function<bool()>& condition, int max = 2000) {
        for (int i = 0; i < max; ++i) {
            if (condition()) return true;
            Frame();
        }
        return condition();
    }
    // Frames until the front is idle again; whether it got there.
    bool Settle(RoomSide& side, int max = kRoomTimeOutFrames) {
        Frame();  // the step
        return FramesUntil([&] { return !side.front->IsBusy(); }, max);
    }

    // A public two-member lobby of the host with the data, made by hand.
    OnlineId MakeLobby(match_fixture::Player& host, const std::map<std::string, std::string>& data) {
        std::optional<shim::online::LobbyCreated> created;
        host.client->await_result<shim::online::LobbyCreated>(
            host.client->create_lobby(shim::online::Visibility::public_lobby, 2),
            [&](const shim::online::LobbyCreated& result) { created = result; });
        for (int i = 0; i < 100 && !created; ++i) {
            hub_.advance(kRoomFrameMs);
            host.client->run_callbacks();
        }
        EXPECT_TRUE(created && created->result == shim::online::Result::ok);
        if (!created) return 0;
        for (const auto& [key, value] : data) host.client->set_lobby_data(created->lobby, key, value);
        hub_.run_until_idle(1000);
        host.client->run_callbacks();
        return created->lobby;
    }
    // A lobby of this program: what a created standard room publishes, with changes.
    OnlineId MakeRoom(match_fixture::Player& host, std::map<std::string, std::string> changes = {}) {
        std::map<std::string, std::string> data{{"robby_name", "room"},
                                                {"beta_version", "1"},
                                                {"play_time", "4"},
                                                {"owner_id", std::to_string(host.client->self_id())},
                                                {"matching_type", "1"}};
        for (const auto& [key, value] : changes) {
            if (value.empty())
                data.erase(key);
            else
                data[key] = value;
        }
        return MakeLobby(host, data);
    }

    // The side's front creates a room of the options; whether it did.
    bool CreateRoom(RoomSide& side, const RoomOptions& options) {
        side.front->CreateRoom(options);
        return Settle(side) && side.front->GetLastError() == kMatchingErrorNone;
    }
    // The side searches with the options; whether the search ended.
    bool Search(RoomSide& side, const RoomOptions& options, bool friendsOnly = false) {
        side.front->SearchRoom(options, 0, friendsOnly);
        return Settle(side);
    }

    Hub& hub() { return hub_; }

    // Signed out until a test signs the account in, with this record when it has one.
    FakeOnlineDevice device = SignedOutDevice();
    OnlinePlayRecord record{};
    bool hostsAnswer = true;

private:
    Hub hub_;
    std::vector<std::unique_ptr<RoomSide>> sides_;
    std::vector<std::unique_ptr<match_fixture::Player>> hosts_;
};

inline RoomOptions RoomOfKind(int32_t kind) {
    RoomOptions options;
    options.kind = kind;
    return options;
}

}  // namespace application::room_world
