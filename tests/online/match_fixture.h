// Two players' match sessions on the test hub: the owner made a two-player lobby, the guest joined
// it, and each has its own session over its own client, pumped only by its frame hook. A third
// client, the stranger, is on the service but not in the room. Frames are stepped by count: the
// hub's clock moves on a frame, then each side runs its input step (the lockstep) and its frame end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/renderer.h"
#include "online/online_steam_match.h"
#include "shim/online/client.h"
#include "shim/online/test_hub.h"

namespace application::match_fixture {

inline constexpr uint64_t kFrameMs = 16;

// One player: its client, its session and the seeds its session gave the game.
struct Player {
    shim::online::Client* client = nullptr;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<OnlineSteamMatch> match;
    std::vector<uint32_t> seeds;

    // The frame's end, as the renderer calls it.
    void FrameEnd() { match->OnRendererEvent(kFrameEnd); }
};

// Makes a session over a client, pumped by its hook only unless its pump thread is asked for.
inline std::unique_ptr<Player> MakePlayer(shim::online::Client& client, bool pumpThread = false) {
    auto player = std::make_unique<Player>();
    player->client = &client;
    player->renderer = std::make_unique<Renderer>([] { return uint64_t{0}; });
    Player* raw = player.get();
    OnlineSteamMatch::Setup setup{.pumpThread = pumpThread,
                                  .seedGameRandom = [raw](uint32_t seed) { raw->seeds.push_back(seed); }};
    player->match = std::make_unique<OnlineSteamMatch>(client, *player->renderer, std::move(setup));
    return player;
}

class MatchTest : public ::testing::Test {
public:
    explicit MatchTest(uint64_t seed = 60) : hub_(seed) {}

    void SetUp() override {
        owner_ = MakePlayer(hub_.add_client("owner"));
        guest_ = MakePlayer(hub_.add_client("guest"));
        stranger_ = &hub_.add_client("stranger");
        std::optional<shim::online::LobbyCreated> created;
        owner_->client->await_result<shim::online::LobbyCreated>(
            owner_->client->create_lobby(shim::online::Visibility::public_lobby, 2),
            [&](const shim::online::LobbyCreated& result) { created = result; });
        FramesUntil([&] { return created.has_value(); });
        ASSERT_TRUE(created && created->result == shim::online::Result::ok);
        lobby_ = created->lobby;
        owner_->match->SetLobbyId(lobby_);
        guest_->match->SetLobbyId(lobby_);
        std::optional<shim::online::LobbyEntered> entered;
        guest_->client->await_result<shim::online::LobbyEntered>(
            guest_->client->join_lobby(lobby_), [&](const shim::online::LobbyEntered& result) { entered = result; });
        FramesUntil([&] { return entered.has_value() && owner_->match->GetPeer() != 0; });
        ASSERT_TRUE(entered && entered->response == shim::online::EnterResponse::success);
        ASSERT_NE(owner_->match->GetPeer(), 0u);
    }

    void TearDown() override {
        if (!HasFailure()) return;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string path = ::testing::TempDir() + info->test_suite_name() + "." + info->name() + ".trace";
        if (hub_.dump_trace(path)) std::fprintf(stderr, "the hub's trace is in %s\n", path.c_str());
    }

    // One frame: the clock moves on; each side steps its lockstep with its word (as input polling
    // does) and then ends its frame; the stranger delivers its callbacks.
    void Frame(uint32_t ownerWord = 0, uint32_t guestWord = 0) {
        hub_.advance(kFrameMs);
        owner_->match->StepLockstep(ownerWord);
        guest_->match->StepLockstep(guestWord);
        owner_->FrameEnd();
        guest_->FrameEnd();
        stranger_->run_callbacks();
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) Frame();
    }
    // Frames until the condition holds, at most `max` of them; whether it held.
    template <class Condition>
    bool FramesUntil(Condition condition, int max = 2000) {
        for (int i = 0; i < max; ++i) {
            if (condition()) return true;
            Frame();
        }
        return condition();
    }

    // The guest sends its ticket; both sides settle the handshake.
    bool Connect() {
        owner_->match->ConnectSession(guest_->client->self_id());
        guest_->match->ConnectSession(owner_->client->self_id());
        return FramesUntil([&] { return owner_->match->IsPeerConnected() && guest_->match->IsPeerConnected(); });
    }
    // Both sides start the lockstep and run until it runs on both.
    bool StartLockstep() {
        owner_->match->StartGameSync();
        guest_->match->StartGameSync();
        return FramesUntil([&] { return owner_->match->IsGameSync() && guest_->match->IsGameSync(); });
    }

    shim::online::test::Hub hub_;
    std::unique_ptr<Player> owner_;
    std::unique_ptr<Player> guest_;
    shim::online::Client* stranger_ = nullptr;
    shim::online::OnlineId lobby_ = 0;
};

}  // namespace application::match_fixture
