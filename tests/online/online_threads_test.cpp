// The match sessions with their pump threads on, between two clients of a gravnor-service child on
// the loopback: the pump threads and the frame hooks under a flood of packets from the peer, a
// reset while a pump thread is inside its pass, a refused ticket that ends the session from inside
// the hook while the pump thread runs, and the application's shutdown with the pumps running. Run
// under ThreadSanitizer with the other threading tests.
//
// The test thread plays the render thread: it steps the lockstep and calls the frame hooks, frame
// by frame. Every wait for the network has a generous deadline; nothing is timed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/debug_log.h"
#include "match_fixture.h"
#include "online/online_device_local.h"
#include "online/online_matching_local.h"
#include "online/online_steam_match.h"
#include "online/peer_packets.h"
#include "online/steam_friend_invite.h"
#include "online/steam_stats.h"
#include "save/game_progress.h"
#include "service_process.h"
#include "shim/online/client.h"
#include "wait_until.h"

namespace application {
namespace {

using match_fixture::Player;
using shim::online::Client;
using shim::online::Config;
using shim::online::OnlineId;
using shim::online::SendMode;
using shim::online::service_process::Child;
using shim::online::service_process::ServiceFolderTest;
using Clock = std::chrono::steady_clock;

constexpr auto kPollPause = std::chrono::milliseconds(1);
// The pause after each frame, in which the network moves on. It keeps each player's packets well
// under the service's relay limit of 2,000 a second: a frame sends at most three.
constexpr auto kFramePause = std::chrono::milliseconds(4);
// The flood: packets from each player to the other, sent a few at a time with a pause, at about
// a quarter of the relay limit.
constexpr int kFloodPerSide = 2000;
constexpr int kFloodBurst = 2;
constexpr auto kFloodPause = std::chrono::milliseconds(4);
// Frames each side plays while the flood runs, at the least.
constexpr int kFloodFrames = 300;
// Lockstep frames played before a shutdown, so that both pumps are busy.
constexpr int kBusyFrames = 60;
// How long a held pump pass goes on after the reset began.
constexpr auto kHeldPassMs = std::chrono::milliseconds(50);

// Waits, running `step` between looks, until `done` holds; false when the wait is stuck (past the
// stuck deadline of wait_until.h).
template <class Done, class Step>
bool Await(Done done, Step step) {
    const auto deadline = Clock::now() + gravnor_test::StuckDeadline();
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        step();
    }
    return true;
}
template <class Done>
bool Await(Done done) {
    return Await(done, [] { std::this_thread::sleep_for(kPollPause); });
}

// The word a side feeds the lockstep for a frame, and the pair both sides must play for it.
uint32_t FedWord(int side, int32_t frame) { return static_cast<uint32_t>(frame) << 1 | static_cast<uint32_t>(side); }
uint64_t FedPair(int32_t frame) { return uint64_t{FedWord(1, frame)} << 32 | FedWord(0, frame); }

std::vector<std::byte> Bytes(const PeerPacketBytes& packet) {
    const std::span<const std::byte> view = packet.View();
    return {view.begin(), view.end()};
}

// A packet of the flood and the count a session keeps of it (none: read, answered or ignored).
struct FloodKind {
    std::vector<std::byte> bytes;
    uint64_t PeerPacketCounts::*counter;
};

// Packets the peer may send that leave the lockstep alone: the voice packets no voice chat takes,
// codes and sizes a session drops, a ping of a frame no ping had (its pong is ignored) and a probe
// of the last index (its reply is refused: no probe of that index is sent).
std::vector<FloodKind> FloodKinds(OnlineId sender, OnlineId target) {
    // A packet of `size` bytes that starts with as much of the code as fits.
    const auto withCode = [](uint32_t code, size_t size) {
        std::vector<std::byte> bytes(size, std::byte{0x5A});
        std::memcpy(bytes.data(), &code, std::min(size, sizeof code));
        return bytes;
    };
    constexpr uint32_t kUnknownCode = 999;
    constexpr size_t kVoiceBytes = 60;
    constexpr size_t kCutFrameInputBytes = 20;
    std::vector<std::byte> cutInput = Bytes(EncodeFrameWords(PeerPacketCode::kFrameInput, {}));
    cutInput.resize(kCutFrameInputBytes);
    return {
        {withCode(static_cast<uint32_t>(PeerPacketCode::kVoiceData), kVoiceBytes), &PeerPacketCounts::voice},
        {withCode(static_cast<uint32_t>(PeerPacketCode::kVoiceKeepAlive), kPeerCodeBytes), &PeerPacketCounts::voice},
        {withCode(kUnknownCode, kVoiceBytes), &PeerPacketCounts::unknownCode},
        {withCode(static_cast<uint32_t>(PeerPacketCode::kPing), 2), &PeerPacketCounts::malformed},
        {cutInput, &PeerPacketCounts::malformed},
        {withCode(static_cast<uint32_t>(PeerPacketCode::kGamePlayerData), kPeerPacketMax + 1),
         &PeerPacketCounts::oversized},
        {Bytes(EncodePing(PeerPacketCode::kPing, {.frame = -1})), nullptr},
        {Bytes(EncodeDelayProbe(PeerPacketCode::kDelayProbe,
                                {.requester = sender, .target = target, .index = OnlineSteamMatch::kProbeEntries - 1})),
         nullptr},
    };
}

// Counts the timed probe replies it is told of, and those told on another thread than the one
// that made it (the render thread).
class DelayCounter final : public OnlineSteamMatch::EventCallback {
public:
    void OnDelayMeasured(int) override {
        ++told;
        offThread += std::this_thread::get_id() != renderThread ? 1 : 0;
    }

    const std::thread::id renderThread = std::this_thread::get_id();
    int told = 0;
    int offThread = 0;
};

// What one side played: its frames and the first pair that was not the fed one.
struct Played {
    int frames = 0;
    int wrong = 0;
    std::string firstWrong;
};

class OnlineThreadsTest : public ServiceFolderTest {
protected:
    void SetUp() override {
        // The lockstep's stall and ping lines are off in the game, and would drown the test's output.
        vorlin::VrDebuggerLog::Instance().SetMask(vorlin::kLogWarning);
        ServiceFolderTest::SetUp();
        const uint16_t port = shim::online::service_process::start_service(service_, folder_);
        ASSERT_NE(port, 0);
        for (const char* name : {"owner", "guest"}) {
            Config config;
            config.data_root = folder_ / name;
            config.account = name;
            config.service = "127.0.0.1:" + std::to_string(port);
            config.sign_in_timeout_ms = Config::kSignInTimeoutMaxMs;
            clients_.push_back(std::make_unique<Client>());
            const shim::online::InitResult started = clients_.back()->start(config);
            ASSERT_TRUE(started.ok) << started.message;
            ASSERT_TRUE(clients_.back()->signed_in()) << name;
        }
        Client& owner = *clients_[0];
        Client& guest = *clients_[1];

        std::optional<shim::online::LobbyCreated> created;
        owner.await_result<shim::online::LobbyCreated>(
            owner.create_lobby(shim::online::Visibility::public_lobby, 2),
            [&](const shim::online::LobbyCreated& result) { created = result; });
        ASSERT_TRUE(Await([&] { return created.has_value(); }, [&] { RunCallbacks(); }));
        ASSERT_EQ(created->result, shim::online::Result::ok);
        lobby_ = created->lobby;
        std::optional<shim::online::LobbyEntered> entered;
        guest.await_result<shim::online::LobbyEntered>(
            guest.join_lobby(lobby_), [&](const shim::online::LobbyEntered& result) { entered = result; });
        ASSERT_TRUE(
            Await([&] { return entered.has_value() && owner.member_count(lobby_) == 2; }, [&] { RunCallbacks(); }));
        ASSERT_EQ(entered->response, shim::online::EnterResponse::success);

        owner_ = MakePumpedPlayer(owner);
        guest_ = MakePumpedPlayer(guest);
    }

    void TearDown() override {
        owner_.reset();
        guest_.reset();
        for (const std::unique_ptr<Client>& client : clients_) client->stop();
        clients_.clear();
        service_.reset();
        ServiceFolderTest::TearDown();
    }

    // A session over a client with its pump thread on, in the lobby.
    std::unique_ptr<Player> MakePumpedPlayer(Client& client) {
        std::unique_ptr<Player> player = match_fixture::MakePlayer(client, true);
        player->match->SetLobbyId(lobby_);
        return player;
    }

    void RunCallbacks() {
        for (const std::unique_ptr<Client>& client : clients_) client->run_callbacks();
        std::this_thread::sleep_for(kPollPause);
    }

    // One frame of the render thread: each side steps its lockstep with its fed word and checks
    // the pair it played, then each side's frame hook runs; then the network moves on.
    void Frame() {
        for (int side = 0; side < 2; ++side) {
            OnlineSteamMatch& match = *(side == 0 ? owner_ : guest_)->match;
            const LockstepView before = match.Lockstep();
            match.StepLockstep(FedWord(side, before.writeFrame));
            const LockstepView after = match.Lockstep();
            if (after.readFrame == before.readFrame) continue;
            Played& played = played_[side];
            ++played.frames;
            if (after.agreedPair != FedPair(before.readFrame) && played.wrong++ == 0) {
                played.firstWrong = "frame " + std::to_string(before.readFrame) + " played as " +
                                    std::to_string(after.agreedPair) + ", fed " +
                                    std::to_string(FedPair(before.readFrame));
            }
        }
        owner_->FrameEnd();
        guest_->FrameEnd();
        std::this_thread::sleep_for(kFramePause);
    }

    bool Connect() {
        owner_->match->ConnectSession(guest_->client->self_id());
        guest_->match->ConnectSession(owner_->client->self_id());
        return Await([&] { return owner_->match->IsPeerConnected() && guest_->match->IsPeerConnected(); },
                     [&] { Frame(); });
    }
    bool StartLockstep() {
        owner_->match->StartGameSync();
        guest_->match->StartGameSync();
        return Await([&] { return owner_->match->IsGameSync() && guest_->match->IsGameSync(); }, [&] { Frame(); });
    }

    // No pump thread reads the player's packets any more (and its hook is not called): a packet the
    // peer sends now stays unread. A closed session holds the peer's packets until accepted, so
    // the test accepts it first.
    void ExpectPumpStopped(Player& player, Player& peer) {
        const uint64_t received = player.match->Counts().received;
        player.client->accept_session(peer.client->self_id());
        const PeerPacketBytes ping = EncodePing(PeerPacketCode::kPing, {.frame = -1});
        ASSERT_TRUE(peer.client->send_packet(player.client->self_id(), ping.View(), SendMode::reliable,
                                             OnlineSteamMatch::kChannel));
        ASSERT_TRUE(Await([&] { return player.client->next_packet_size(OnlineSteamMatch::kChannel).has_value(); }));
        EXPECT_EQ(player.match->Counts().received, received) << "a packet was read after the pump stopped";
    }

    std::optional<Child> service_;
    std::vector<std::unique_ptr<Client>> clients_;
    OnlineId lobby_ = 0;
    std::unique_ptr<Player> owner_;
    std::unique_ptr<Player> guest_;
    std::array<Played, 2> played_{};
};

// Thousands of packets from the peer, in both directions, while both pump threads and both hooks
// drain them: each is counted where it belongs, the lockstep plays the fed words throughout, the
// player-data blocks cross whole and the owner's probe pass is told of on the render thread.
TEST_F(OnlineThreadsTest, UnderAFloodFromThePeerBothPumpAndTheLockstepKeepsAgreeing) {
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(StartLockstep());
    // The seed was taken on the render thread, where the test reads it.
    ASSERT_EQ(owner_->seeds.size(), 1u);
    EXPECT_EQ(owner_->seeds, guest_->seeds);

    std::array<std::byte, kGamePlayerDataBytes> ownerBlock{}, guestBlock{}, atOwner{}, atGuest{};
    ownerBlock.fill(std::byte{0x11});
    guestBlock.fill(std::byte{0x22});
    owner_->match->SendGamePlayerData(ownerBlock, atOwner);
    guest_->match->SendGamePlayerData(guestBlock, atGuest);
    constexpr int kProbes = 3;
    DelayCounter delays;
    owner_->match->SetEventCallback(&delays);
    owner_->match->ExpectProbeReplies(kProbes);
    for (int i = 0; i < kProbes; ++i) owner_->match->SendDelayProbe(false, i, guest_->client->self_id());

    Player* const players[] = {owner_.get(), guest_.get()};
    const std::array<PeerPacketCounts, 2> before = {owner_->match->Counts(), guest_->match->Counts()};
    // What the flood sent to each side, by counter; written by the flood thread until it is joined.
    std::array<PeerPacketCounts, 2> sent{};
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        const OnlineId ids[] = {owner_->client->self_id(), guest_->client->self_id()};
        const std::vector<FloodKind> kinds[] = {FloodKinds(ids[1], ids[0]), FloodKinds(ids[0], ids[1])};
        for (int i = 0; i < kFloodPerSide; ++i) {
            for (int to = 0; to < 2; ++to) {
                const FloodKind& kind = kinds[to][static_cast<size_t>(i) % kinds[to].size()];
                const bool went = players[1 - to]->client->send_packet(ids[to], kind.bytes, SendMode::reliable,
                                                                       OnlineSteamMatch::kChannel);
                if (went && kind.counter) ++(sent[to].*kind.counter);
                if (went) ++sent[to].received;
            }
            if (i % kFloodBurst == kFloodBurst - 1) std::this_thread::sleep_for(kFloodPause);
        }
        flooding = false;
    });
    const bool played = Await(
        [&] {
            return !flooding && played_[0].frames >= kFloodFrames && played_[1].frames >= kFloodFrames &&
                   owner_->match->IsExchangeComplete() && guest_->match->IsExchangeComplete() && delays.told == kProbes;
        },
        [&] { Frame(); });
    flood.join();
    owner_->match->SetEventCallback(nullptr);
    ASSERT_TRUE(played) << "the owner played " << played_[0].frames << " frames, the guest " << played_[1].frames
                        << "; exchanges complete: " << owner_->match->IsExchangeComplete() << ", "
                        << guest_->match->IsExchangeComplete() << "; probe replies told: " << delays.told;
    EXPECT_EQ(atOwner, guestBlock);
    EXPECT_EQ(atGuest, ownerBlock);
    EXPECT_EQ(delays.offThread, 0);

    constexpr uint64_t PeerPacketCounts::*kFloodCounters[] = {&PeerPacketCounts::voice, &PeerPacketCounts::unknownCode,
                                                              &PeerPacketCounts::malformed,
                                                              &PeerPacketCounts::oversized};
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side == 0 ? "the owner" : "the guest");
        // A send the client refuses (too much waiting to go out) is not counted.
        EXPECT_GE(sent[side].received, static_cast<uint64_t>(kFloodPerSide / 2));
        const auto counted = [&](uint64_t PeerPacketCounts::*counter) {
            return players[side]->match->Counts().*counter - before[side].*counter;
        };
        // Every packet of the flood comes in the end; the lockstep's own packets come besides.
        ASSERT_TRUE(Await([&] {
            return std::all_of(std::begin(kFloodCounters), std::end(kFloodCounters),
                               [&](auto counter) { return counted(counter) >= sent[side].*counter; });
        }));
        for (auto counter : kFloodCounters) EXPECT_EQ(counted(counter), sent[side].*counter);
        EXPECT_GE(counted(&PeerPacketCounts::received), sent[side].received);
        EXPECT_EQ(played_[side].wrong, 0) << played_[side].firstWrong;
        EXPECT_TRUE(players[side]->match->IsPeerConnected());
    }
}

// A room front over a pumped session, with the account and the invitations it asks.
struct RoomFront {
    RoomFront(Player& player)
        : stats(*player.client, progress),
          invites(*player.client),
          account(*player.client, progress, stats, invites),
          device(account),
          front(*player.client, *player.match, {*player.renderer, invites, device}) {}

    GameProgress progress;
    SteamStats stats;
    SteamFriendInvite invites;
    OnlinePlayAccountImpl account;
    OnlineDeviceImpl device;
    OnlineMatchingImpl front;
};

// A room search over the service with both pump threads on: the owner's pump answers the warm-up
// and timed probes, and the measured round trip reaches the guest's result, which the render thread
// reads, with no race between them.
TEST_F(OnlineThreadsTest, ARoomSearchsProbesAnsweredByThePumpReachTheResultsOnTheRenderThread) {
    RoomFront owner(*owner_);
    RoomFront guest(*guest_);
    const auto frame = [&] {
        owner_->FrameEnd();
        guest_->FrameEnd();
        owner.front.OnRendererEvent(kFrameEnd);
        guest.front.OnRendererEvent(kFrameEnd);
        std::this_thread::sleep_for(kFramePause);
    };
    owner.front.CreateRoom(OnlineMatching::MakeRoomOptions(nullptr, kRoomStandard));
    ASSERT_TRUE(Await([&] { return !owner.front.IsBusy(); }, frame));
    ASSERT_EQ(owner.front.GetLastError(), kMatchingErrorNone);

    // The owner's room data reach the service over its own connection, apart from the guest's
    // search: a search that comes first finds no room yet, and the guest searches again.
    const auto found = [&] {
        guest.front.SearchRoom(OnlineMatching::MakeRoomOptions(nullptr, kRoomStandard), 0, false);
        return Await([&] { return !guest.front.IsBusy(); }, frame) && guest.front.GetRoomCount() == 1;
    };
    ASSERT_TRUE(Await(found, frame)) << "error " << guest.front.GetLastError();
    ASSERT_TRUE(Await([&] { return guest.front.GetSearchResult(0).roundTripMs >= 0; }, frame));
    EXPECT_TRUE(guest.front.RoomsAreReady());
    EXPECT_LT(guest.front.GetSearchResult(0).host.measuredNetLevel, kAnyNetLevel);
}

// Reset while the owner's pump thread is inside a pass (held there in the middle of answering the
// peer's ping) returns only once that pass is over, and leaves no pump thread behind.
TEST_F(OnlineThreadsTest, AResetWaitsForThePumpPassUnderWay) {
    ASSERT_TRUE(Connect());
    // Shared with the recorder, which may outlive a failed test's body.
    struct Hold {
        std::atomic<bool> armed{false}, held{false}, resetting{false}, released{false};
    };
    const auto hold = std::make_shared<Hold>();
    // The client tells its recorder of each call on the calling thread: the pump thread's send of
    // its pong is held until the reset has begun, and a while longer.
    owner_->client->set_recorder([hold, renderThread = std::this_thread::get_id()](std::string_view line) {
        if (std::this_thread::get_id() == renderThread || !line.starts_with("send_packet") ||
            !hold->armed.exchange(false))
            return;
        hold->held = true;
        Await([&] { return hold->resetting.load(); });
        std::this_thread::sleep_for(kHeldPassMs);
        hold->released = true;
    });
    hold->armed = true;
    const PeerPacketBytes ping = EncodePing(PeerPacketCode::kPing, {.frame = -1});
    const bool sent = guest_->client->send_packet(owner_->client->self_id(), ping.View(), SendMode::reliable,
                                                  OnlineSteamMatch::kChannel);
    const bool held = sent && Await([&] { return hold->held.load(); });

    hold->resetting = true;
    if (held) owner_->match->Reset();
    const bool released = hold->released;
    owner_->client->set_recorder(nullptr);
    ASSERT_TRUE(held) << "the pump thread did not answer the ping";
    EXPECT_TRUE(released) << "Reset returned while the pump pass was under way";
    EXPECT_FALSE(owner_->match->IsPeerConnected());
    ExpectPumpStopped(*owner_, *guest_);
}

// A ticket the service refuses ends the session from inside the owner's frame hook (which holds the
// pump guard) while the owner's pump thread runs: the hook stops the pump thread and returns.
TEST_F(OnlineThreadsTest, ARefusedTicketEndsTheSessionFromInsideTheHookWhileThePumpRuns) {
    // The calls the owner's client was asked for; shared with its recorder.
    struct Calls {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    const auto calls = std::make_shared<Calls>();
    owner_->client->set_recorder([calls](std::string_view line) {
        std::lock_guard lock(calls->mutex);
        calls->lines.emplace_back(line);
    });
    const OnlineId guest = guest_->client->self_id();
    owner_->match->ConnectSession(guest);  // the owner's pump thread starts; it waits for the ticket
    AuthTicketPacket forged{.ticketLength = 96, .sender = guest, .seed = 7};
    forged.ticket.fill(std::byte{0xAB});
    ASSERT_TRUE(guest_->client->send_packet(owner_->client->self_id(), EncodeAuthTicket(forged).View(),
                                            SendMode::reliable, OnlineSteamMatch::kChannel));
    const auto closed = [&] {
        std::lock_guard lock(calls->mutex);
        return std::any_of(calls->lines.begin(), calls->lines.end(),
                           [](const std::string& line) { return line.starts_with("close_session"); });
    };
    ASSERT_TRUE(Await(closed, [&] {
        owner_->FrameEnd();
        std::this_thread::sleep_for(kFramePause);
    })) << "the refused ticket did not end the session";
    owner_->client->set_recorder(nullptr);
    EXPECT_FALSE(owner_->match->IsPeerConnected());
    EXPECT_TRUE(owner_->seeds.empty()) << "the refused ticket's seed was taken";
    ExpectPumpStopped(*owner_, *guest_);
}

// The application's shutdown while both pumps run and the lockstep sends every frame: each side's
// shutdown returns with its pump stopped, out of the lobby and the lockstep idle.
TEST_F(OnlineThreadsTest, ShutdownWithThePumpsRunningEnds) {
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(StartLockstep());
    for (int i = 0; i < kBusyFrames; ++i) Frame();

    for (Player* player : {owner_.get(), guest_.get()}) {
        player->match->Shutdown();
        EXPECT_EQ(player->match->GetSyncState(), OnlineSteamMatch::kSyncIdle);
        EXPECT_FALSE(player->match->IsPeerConnected());
        EXPECT_EQ(player->client->member_count(lobby_), 0);
    }
    ExpectPumpStopped(*owner_, *guest_);
    ExpectPumpStopped(*guest_, *owner_);
}

}  // namespace
}  // namespace application
