// The match session on the test hub: the handshake and the seed, strangers' and broken packets,
// the data blocks, the delay probes, and the lockstep's start, progress under loss and restarts.
#include "online/online_steam_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "match_fixture.h"
#include "online/peer_packets.h"

namespace application {
namespace {

using match_fixture::MatchTest;
using match_fixture::Player;
using shim::online::AuthResponse;
using shim::online::OnlineId;
using shim::online::SendMode;
using shim::online::test::AnswerKind;
using shim::online::test::Direction;
using shim::online::test::LinkFaults;

// Sends a packet's bytes as they stand, from any client.
void SendRaw(shim::online::Client& from, OnlineId to, std::span<const std::byte> bytes, SendMode mode) {
    ASSERT_TRUE(from.send_packet(to, bytes, mode, OnlineSteamMatch::kChannel));
}
void SendRaw(shim::online::Client& from, OnlineId to, const PeerPacketBytes& packet, SendMode mode) {
    SendRaw(from, to, packet.View(), mode);
}

// ---- The handshake ------------------------------------------------------------------------------

TEST_F(MatchTest, TheGuestsTicketConnectsBothSidesOnOneSeed) {
    owner_->match->ConnectSession(guest_->client->self_id());
    Frames(20);
    EXPECT_EQ(guest_->match->Counts().received, 0u) << "the owner's connect sends nothing";
    EXPECT_FALSE(owner_->match->IsPeerConnected());

    ASSERT_TRUE(Connect());
    ASSERT_EQ(guest_->seeds.size(), 1u);
    ASSERT_EQ(owner_->seeds.size(), 1u);
    EXPECT_EQ(owner_->seeds[0], guest_->seeds[0]);
}

TEST_F(MatchTest, ASecondConnectSendsTheSameTicketWithANewSeedThatBothTake) {
    std::vector<std::string> calls;
    guest_->client->set_recorder([&](std::string_view line) { calls.emplace_back(line); });
    ASSERT_TRUE(Connect());
    guest_->match->ConnectSession(owner_->client->self_id());
    ASSERT_TRUE(FramesUntil([&] { return owner_->seeds.size() == 2; }));
    ASSERT_EQ(guest_->seeds.size(), 2u);
    EXPECT_EQ(owner_->seeds, guest_->seeds);
    EXPECT_NE(guest_->seeds[0], guest_->seeds[1]);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "issue_ticket"), 1) << "the held ticket is sent again";
    EXPECT_TRUE(owner_->match->IsPeerConnected());
    guest_->client->set_recorder(nullptr);
}

// A ticket the service refuses ends the session, and its seed is never taken.
TEST_F(MatchTest, ARefusedTicketEndsTheSessionUnseeded) {
    for (AuthResponse refusal : {AuthResponse::subject_offline, AuthResponse::cancelled, AuthResponse::invalid}) {
        hub_.script_next(*owner_->client, AnswerKind::auth_checked, static_cast<int>(refusal));
        owner_->seeds.clear();
        owner_->match->ConnectSession(guest_->client->self_id());
        guest_->match->ConnectSession(owner_->client->self_id());
        Frames(30);
        EXPECT_FALSE(owner_->match->IsPeerConnected()) << static_cast<int>(refusal);
        EXPECT_FALSE(guest_->match->IsPeerConnected()) << static_cast<int>(refusal);
        EXPECT_TRUE(owner_->seeds.empty()) << static_cast<int>(refusal);
        guest_->match->Reset();
    }
}

// Reset (every game's end) gives the ticket back and ends the check, so the next game in the room
// connects afresh on a new ticket and a new seed, and plays.
TEST_F(MatchTest, TwoGamesInOneRoomBothConnectAndPlay) {
    for (int game = 0; game < 2; ++game) {
        ASSERT_TRUE(Connect()) << game;
        ASSERT_TRUE(StartLockstep()) << game;
        for (uint32_t f = 0; f < 120; ++f) Frame(f + 1, f + 1001);
        EXPECT_GT(owner_->match->Lockstep().readFrame, 100) << game;
        owner_->match->Reset();
        guest_->match->Reset();
        Frames(5);
    }
    ASSERT_EQ(owner_->seeds.size(), 2u);
    EXPECT_EQ(owner_->seeds, guest_->seeds);
}

// The application's shutdown closes the connection with the peer it had, though it leaves the
// lobby first.
TEST_F(MatchTest, ShutdownEndsTheSessionWithThePeer) {
    ASSERT_TRUE(Connect());
    std::vector<std::string> calls;
    owner_->client->set_recorder([&](std::string_view line) { calls.emplace_back(line); });
    owner_->match->Shutdown();
    owner_->client->set_recorder(nullptr);
    const auto closed = std::find_if(calls.begin(), calls.end(),
                                     [](const std::string& line) { return line.starts_with("close_session"); });
    ASSERT_NE(closed, calls.end());
    EXPECT_NE(*closed, "close_session 0");
    EXPECT_FALSE(owner_->match->IsPeerConnected());
    EXPECT_EQ(owner_->client->member_count(lobby_), 0);
}

// ---- Strangers and broken packets -------------------------------------------------------------------

// Room packets from a user who is not the peer are dropped and counted, whatever they claim.
TEST_F(MatchTest, AStrangersRoomPacketsChangeNothing) {
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(StartLockstep());
    Frames(10);
    const OnlineId owner = owner_->client->self_id();
    const OnlineId guest = guest_->client->self_id();
    struct Forgery {
        const char* name;
        OnlineId victim;
        PeerPacketBytes packet;
        SendMode mode;
    };
    FrameWordsPacket farAhead{.frame = 12};
    farAhead.words.fill(0xFFFF0000u);
    std::array<std::byte, kRoomMemberBytes> record{};
    record.fill(std::byte{0xEE});
    const Forgery forgeries[] = {
        {"601 claiming the guest", owner, EncodeAuthTicket({.ticketLength = 96, .sender = guest, .seed = 7}),
         SendMode::reliable},
        {"602", guest, EncodeCodeOnly(PeerPacketCode::kAuthAccepted), SendMode::reliable},
        {"802", owner, EncodeFrameWords(PeerPacketCode::kFrameInput, farAhead), SendMode::unreliable},
        {"606", owner, EncodeBlock(PeerPacketCode::kRoomMemberInfo, record), SendMode::reliable},
    };
    std::array<std::byte, kRoomMemberBytes> destination{};
    std::array<std::byte, kRoomMemberBytes> own{};
    owner_->match->SendRoomMemberInfo(own, destination);
    for (const Forgery& forgery : forgeries) {
        Player& victim = forgery.victim == owner ? *owner_ : *guest_;
        const uint64_t before = victim.match->Counts().fromStranger;
        const size_t seeds = victim.seeds.size();
        SendRaw(*stranger_, forgery.victim, forgery.packet, forgery.mode);
        Frames(3);
        EXPECT_EQ(victim.match->Counts().fromStranger, before + 1) << forgery.name;
        EXPECT_EQ(victim.seeds.size(), seeds) << forgery.name;
    }
    const std::array<std::byte, kRoomMemberBytes> untouched{};
    EXPECT_EQ(destination, untouched) << "the forged block went nowhere";
    // 805: a reply to no probe of this pass.
    const DelayProbePacket reply{.requester = guest, .target = stranger_->self_id(), .index = 0, .timed = 1};
    const uint64_t refused = guest_->match->Counts().refused;
    SendRaw(*stranger_, guest, EncodeDelayProbe(PeerPacketCode::kDelayProbeReply, reply), SendMode::reliable);
    Frames(3);
    EXPECT_EQ(guest_->match->Counts().refused, refused + 1);
    EXPECT_EQ(guest_->match->RoundTripMs(0), 0u);
    // The forged words never reached the played pairs: both sides still agree.
    for (uint32_t f = 0; f < 40; ++f) Frame(f, f);
    EXPECT_EQ(owner_->match->AgreedPair() & 0xFFFF0000FFFF0000ull, 0u);
}

// The warning names the sender and the code, at most once a second however many come.
TEST_F(MatchTest, AStrangersPacketsAreWarnedAboutAtMostOnceASecond) {
    ASSERT_TRUE(Connect());
    std::vector<std::string> warnings;
    owner_->client->set_warning_hook([&](int, std::string_view text) { warnings.emplace_back(text); });
    const OnlineId owner = owner_->client->self_id();
    for (int i = 0; i < 5; ++i)
        SendRaw(*stranger_, owner, EncodeCodeOnly(PeerPacketCode::kReadyToReceive), SendMode::reliable);
    Frames(10);
    ASSERT_EQ(warnings.size(), 1u);
    char stranger[24];
    std::snprintf(stranger, sizeof stranger, "0x%016llx", static_cast<unsigned long long>(stranger_->self_id()));
    EXPECT_EQ(warnings[0], "online: dropped packet 605 from " + std::string(stranger) + ", who is not the room's peer");
    Frames(70);
    SendRaw(*stranger_, owner, EncodeCodeOnly(PeerPacketCode::kReadyToReceive), SendMode::reliable);
    Frames(5);
    EXPECT_EQ(warnings.size(), 2u);
    EXPECT_EQ(owner_->match->Counts().fromStranger, 6u);
    owner_->client->set_warning_hook(nullptr);
}

TEST_F(MatchTest, ShortOversizedAndUnknownPacketsAreDroppedAndCounted) {
    ASSERT_TRUE(Connect());
    const OnlineId owner = owner_->client->self_id();
    const PeerPacketBytes input = EncodeFrameWords(PeerPacketCode::kFrameInput, {});
    SendRaw(*guest_->client, owner, input.View().first(20), SendMode::reliable);
    SendRaw(*guest_->client, owner, input.View().first(2), SendMode::reliable);
    std::vector<std::byte> huge(kPeerPacketMax + 1);
    const uint32_t code = 607;
    std::memcpy(huge.data(), &code, sizeof code);
    SendRaw(*guest_->client, owner, huge, SendMode::reliable);
    const PeerPacketBytes unknown = EncodePing(PeerPacketCode::kPing, {});
    std::vector<std::byte> odd(unknown.View().begin(), unknown.View().end());
    const uint32_t oddCode = 999;
    std::memcpy(odd.data(), &oddCode, sizeof oddCode);
    SendRaw(*guest_->client, owner, odd, SendMode::reliable);
    Frames(5);
    const PeerPacketCounts counts = owner_->match->Counts();
    EXPECT_EQ(counts.malformed, 2u);
    EXPECT_EQ(counts.oversized, 1u);
    EXPECT_EQ(counts.unknownCode, 1u);
    EXPECT_TRUE(owner_->match->IsPeerConnected());
}

// ---- Data blocks ---------------------------------------------------------------------------------------

TEST_F(MatchTest, BlocksCrossOnceBothSidesAreReadyAndAnEarlyOneIsKept) {
    ASSERT_TRUE(Connect());
    std::array<std::byte, kRoomMemberBytes> ownerRecord{}, guestRecord{}, atOwner{}, atGuest{};
    ownerRecord.fill(std::byte{1});
    guestRecord.fill(std::byte{2});
    // The guest's block comes before the owner names where it goes.
    guest_->match->SendRoomMemberInfo(guestRecord, atGuest);
    Frames(10);
    EXPECT_FALSE(guest_->match->IsExchangeComplete());
    owner_->match->SendRoomMemberInfo(ownerRecord, atOwner);
    ASSERT_TRUE(
        FramesUntil([&] { return owner_->match->IsExchangeComplete() && guest_->match->IsExchangeComplete(); }));
    EXPECT_EQ(atOwner, guestRecord);
    EXPECT_EQ(atGuest, ownerRecord);

    // A player-data block never lands in a member record's place, and waits for its own.
    std::array<std::byte, kRoomMemberBytes> memberAgain{};
    owner_->match->SendRoomMemberInfo(ownerRecord, memberAgain);
    std::vector<std::byte> data(kGamePlayerDataBytes, std::byte{3}), atOwnerData(kGamePlayerDataBytes),
        atGuestData(kGamePlayerDataBytes);
    guest_->match->SendGamePlayerData(
        std::span<const std::byte, kGamePlayerDataBytes>(data.data(), kGamePlayerDataBytes),
        std::span<std::byte, kGamePlayerDataBytes>(atGuestData.data(), kGamePlayerDataBytes));
    Frames(10);
    const std::array<std::byte, kRoomMemberBytes> untouched{};
    EXPECT_EQ(memberAgain, untouched);
    EXPECT_FALSE(owner_->match->IsDestinationEmpty());
    owner_->match->SendGamePlayerData(
        std::span<const std::byte, kGamePlayerDataBytes>(data.data(), kGamePlayerDataBytes),
        std::span<std::byte, kGamePlayerDataBytes>(atOwnerData.data(), kGamePlayerDataBytes));
    EXPECT_EQ(atOwnerData, data);
    EXPECT_TRUE(owner_->match->IsDestinationEmpty());
}

// ---- Delay probes -----------------------------------------------------------------------------------------

class Measured final : public OnlineSteamMatch::EventCallback {
public:
    void OnDelayMeasured(int flag) override { flags.push_back(flag); }
    std::vector<int> flags;
};

// Three warm-up replies start one timed pass of three probes; each timed reply is told once. A
// reply in the same millisecond is stored as 1; a reply for index 10 has no entry.
TEST_F(MatchTest, WarmUpsStartOneTimedPassWhoseRepliesAreEachToldOnce) {
    auto third = match_fixture::MakePlayer(*stranger_);
    Measured measured;
    guest_->match->SetEventCallback(&measured);
    const OnlineId owner = owner_->client->self_id();
    const OnlineId other = stranger_->self_id();
    // Every side runs its frame end with the clock standing still until nothing moves.
    auto settle = [&] {
        for (int pass = 0; pass < 20; ++pass) {
            hub_.advance(0);
            owner_->FrameEnd();
            guest_->FrameEnd();
            third->FrameEnd();
        }
    };
    guest_->match->SendDelayProbe(false, 0, owner);
    guest_->match->SendDelayProbe(false, 1, other);
    guest_->match->SendDelayProbe(false, 2, owner);
    guest_->match->ExpectProbeReplies(3);
    settle();
    EXPECT_EQ(measured.flags, (std::vector<int>{0, 0, 0}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(guest_->match->RoundTripMs(i), 1u) << i;

    guest_->match->SendDelayProbe(false, 10, owner);
    settle();
    EXPECT_EQ(measured.flags.size(), 3u);

    // A timed probe to the room's peer, answered after 48 ms of the clock.
    guest_->match->ResetDelayProbes();
    guest_->match->SendDelayProbe(true, 0, owner);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(measured.flags.size(), 4u);
    EXPECT_GE(guest_->match->RoundTripMs(0), 16u);
    guest_->match->SetEventCallback(nullptr);
}

// A probe is answered only to the user who sent it and named itself its requester.
TEST_F(MatchTest, AProbeNamingAnotherRequesterIsNotAnswered) {
    const OnlineId owner = owner_->client->self_id();
    const DelayProbePacket probe{.requester = guest_->client->self_id(), .target = owner, .index = 0, .timed = 0};
    SendRaw(*stranger_, owner, EncodeDelayProbe(PeerPacketCode::kDelayProbe, probe), SendMode::reliable);
    Frames(5);
    EXPECT_EQ(owner_->match->Counts().refused, 1u);
    EXPECT_EQ(guest_->match->Counts().received, 0u);
}

// ---- The lockstep --------------------------------------------------------------------------------------------

TEST(InputLockstepTest, RoundTripTimesGiveDelaysAndNetLevels) {
    const std::pair<int32_t, int> delays[] = {{0, 1},  {23, 1},  {24, 2},  {56, 2},  {57, 3},   {90, 3},
                                              {91, 4}, {123, 4}, {224, 8}, {256, 8}, {1001, 31}};
    for (auto [rtt, frames] : delays) EXPECT_EQ(InputDelayFromRtt(rtt), frames) << rtt;
    const std::pair<uint32_t, int> levels[] = {{0, 0},  {50, 0},  {51, 1},  {83, 1},
                                               {84, 2}, {133, 2}, {134, 3}, {0xFFFFFFFFu, 3}};
    for (auto [rtt, level] : levels) EXPECT_EQ(NetLevelFromRtt(rtt), level) << rtt;
}

// Right after the start (no round trip yet, half a frame of extra delay: delay 2) a side whose
// peer sends nothing writes frames 0 to 3, then waits.
TEST_F(MatchTest, AtTheStartASideWritesFramesZeroToThreeThenWaits) {
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(StartLockstep());
    for (int i = 0; i < 10; ++i) owner_->match->StepLockstep(5);
    const LockstepView view = owner_->match->Lockstep();
    EXPECT_EQ(view.readFrame, 0);
    EXPECT_EQ(view.writeFrame, 4);
    EXPECT_EQ(view.delay, 2);
    EXPECT_TRUE(view.stall);
    EXPECT_EQ(view.agreedPair, 0u);
}

TEST_F(MatchTest, StartAndStopAreIdempotentAndAnEarlyStartIsKept) {
    ASSERT_TRUE(Connect());
    guest_->match->StopGameSync();
    EXPECT_EQ(guest_->match->GetSyncState(), OnlineSteamMatch::kSyncIdle);
    EXPECT_FALSE(guest_->match->IsStalled());
    // The owner's start comes before the guest's: the guest runs as soon as it starts.
    owner_->match->StartGameSync();
    Frames(5);
    EXPECT_EQ(guest_->match->GetSyncState(), OnlineSteamMatch::kSyncIdle);
    guest_->match->StartGameSync();
    EXPECT_TRUE(guest_->match->IsGameSync());
    ASSERT_TRUE(FramesUntil([&] { return owner_->match->IsGameSync(); }));
    for (uint32_t f = 0; f < 30; ++f) Frame(f, f);
    const LockstepView running = owner_->match->Lockstep();
    owner_->match->StartGameSync();
    EXPECT_EQ(owner_->match->Lockstep().readFrame, running.readFrame);
    EXPECT_EQ(owner_->match->Lockstep().writeFrame, running.writeFrame);
    owner_->match->StopGameSync();
    owner_->match->StopGameSync();
    EXPECT_EQ(owner_->match->GetSyncState(), OnlineSteamMatch::kSyncIdle);
}

// Frames stepped with words that differ from frame to frame and from side to side, and what each
// side wrote and played of them.
struct WordsPlayed {
    std::array<std::vector<uint32_t>, 2> written;
    std::array<std::vector<uint64_t>, 2> played;
    uint32_t frame = 0;

    // Steps the test's frames, keeping each side's words written and pairs played.
    void Play(MatchTest& test, int count) {
        const std::array<Player*, 2> sides = {test.owner_.get(), test.guest_.get()};
        for (int i = 0; i < count; ++i, ++frame) {
            const std::array<uint32_t, 2> words = {frame * 2 + 1, (frame * 2 + 1) << 8};
            std::array<int32_t, 2> writeBefore{};
            for (size_t side = 0; side < 2; ++side) writeBefore[side] = sides[side]->match->Lockstep().writeFrame;
            test.Frame(words[0], words[1]);
            for (size_t side = 0; side < 2; ++side) {
                const LockstepView view = sides[side]->match->Lockstep();
                if (view.writeFrame > writeBefore[side]) written[side].push_back(words[side]);
                if (!view.stall) played[side].push_back(view.agreedPair);
            }
        }
    }

    // Both sides played the same pairs, each the two words written for its frame (side 0's the
    // owner's, side 1's the guest's); answers how many frames both played.
    size_t ExpectSamePairsOfWordsWritten() const {
        const size_t count = std::min(played[0].size(), played[1].size());
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(played[0][i], played[1][i]) << i;
            EXPECT_EQ(played[0][i], static_cast<uint64_t>(written[1][i]) << 32 | written[0][i]) << i;
            if (::testing::Test::HasFailure()) break;
        }
        return count;
    }
};

// Both sides play the same pairs, each the two words written for that frame.
TEST_F(MatchTest, BothSidesPlayTheSamePairsOfTheWordsWritten) {
    ASSERT_TRUE(Connect());
    owner_->match->StartGameSync();
    guest_->match->StartGameSync();
    WordsPlayed words;
    words.Play(*this, 300);
    EXPECT_GT(words.ExpectSamePairsOfWordsWritten(), 250u);
}

// Far players (a delay of more than the eight frames a packet carries) lose every frame input both
// ways for a while, so both sides stall with their windows closed, one further on than the other.
// Once the loss ends, the requests of the side behind are answered with words that cover its frame.
TEST_F(MatchTest, AfterManyLostFrameInputsInARowFarPlayersGoOn) {
    constexpr uint32_t kOneWayMs = 100;
    auto setGuestLink = [&](int lossPermille) {
        for (Direction direction : {Direction::client_to_service, Direction::service_to_client}) {
            hub_.set_link(
                *guest_->client, direction,
                LinkFaults{.loss_permille = lossPermille, .delay_min_ms = kOneWayMs, .delay_max_ms = kOneWayMs});
        }
    };
    setGuestLink(0);
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(StartLockstep());
    for (uint32_t f = 0; f < 200; ++f) Frame(f, f);
    ASSERT_GT(owner_->match->Lockstep().delay, kFrameHistory);
    setGuestLink(1000);
    for (uint32_t f = 0; f < 120; ++f) Frame(f, f);
    EXPECT_TRUE(owner_->match->IsStalled());
    EXPECT_TRUE(guest_->match->IsStalled());
    setGuestLink(0);
    const int32_t ownerRead = owner_->match->Lockstep().readFrame;
    const int32_t guestRead = guest_->match->Lockstep().readFrame;
    for (uint32_t f = 0; f < 400; ++f) Frame(f, f);
    EXPECT_GT(owner_->match->Lockstep().readFrame, ownerRead + 100);
    EXPECT_GT(guest_->match->Lockstep().readFrame, guestRead + 100);
}

// Far players whose delays have grown to their most: the guest hears nothing for a while, so the
// owner plays on as far as the guest's words go and writes as far as its own window lets it, then
// stalls, asking for its frame with the eight own words before it. Once the guest hears again,
// every word it is sent is still the word of its frame, and the owner still holds every own word
// the guest has not played: both go on, playing the same pairs of the words written.
TEST_F(MatchTest, AfterASilenceAtTheLargestDelayBothSidesPlayTheWordsWritten) {
    constexpr uint32_t kOneWayMs = 1000;
    auto setGuestLink = [&](Direction direction, int lossPermille) {
        hub_.set_link(*guest_->client, direction,
                      LinkFaults{.loss_permille = lossPermille, .delay_min_ms = kOneWayMs, .delay_max_ms = kOneWayMs});
    };
    for (Direction direction : {Direction::client_to_service, Direction::service_to_client}) setGuestLink(direction, 0);
    ASSERT_TRUE(Connect());
    owner_->match->StartGameSync();
    guest_->match->StartGameSync();
    WordsPlayed words;
    words.Play(*this, 600);
    ASSERT_EQ(owner_->match->Lockstep().delay, OnlineSteamMatch::kMaxDelay);
    ASSERT_EQ(guest_->match->Lockstep().delay, OnlineSteamMatch::kMaxDelay);
    setGuestLink(Direction::service_to_client, 1000);
    words.Play(*this, 400);
    setGuestLink(Direction::service_to_client, 0);
    const int32_t guestRead = guest_->match->Lockstep().readFrame;
    words.Play(*this, 1500);
    EXPECT_GT(guest_->match->Lockstep().readFrame, guestRead + 200);
    words.ExpectSamePairsOfWordsWritten();
}

// A ping whose pong cannot come before the send window closes counts as lost: the guest goes
// silent just when the owner's window will close on the frame of its next ping (the 61st written
// frame), so the owner's next step writes nothing and takes the round trip as 1001 ms.
TEST_F(MatchTest, APingTheWindowClosedOnCountsAsLost) {
    constexpr int32_t kSecondPingWrite = 1 + OnlineSteamMatch::kPingInterval;
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(StartLockstep());
    // The owner can write up to delay + 1 frames past what it can read, which is every frame the
    // guest wrote.
    ASSERT_TRUE(FramesUntil([&] {
        return guest_->match->Lockstep().writeFrame == kSecondPingWrite - owner_->match->Lockstep().delay - 2;
    }));
    // The owner alone steps until a step writes nothing.
    for (int i = 0; i < 20; ++i) {
        const int32_t written = owner_->match->Lockstep().writeFrame;
        hub_.advance(match_fixture::kFrameMs);
        owner_->match->StepLockstep(0);
        if (owner_->match->Lockstep().writeFrame == written) break;
        owner_->FrameEnd();
        guest_->FrameEnd();
    }
    const LockstepView owner = owner_->match->Lockstep();
    EXPECT_EQ(owner.writeFrame, kSecondPingWrite);
    EXPECT_EQ(owner.roundTripMs, OnlineSteamMatch::kLostPingRttMs);
    // The lost round trip widens the window: the next step writes again.
    owner_->match->StepLockstep(0);
    EXPECT_EQ(owner_->match->Lockstep().writeFrame, kSecondPingWrite + 1);
}

// The side that ends its match first has played frames the other may still lack its words of
// (they were lost on the way): after its lockstep stopped and the session was reset, as a game's
// end does, it still answers the other's requests for them, and the other plays them all.
TEST_F(MatchTest, ASideThatStoppedFirstStillAnswersForTheFramesItPlayed) {
    auto setGuestInbound = [&](int lossPermille) {
        hub_.set_link(*guest_->client, Direction::service_to_client, LinkFaults{.loss_permille = lossPermille});
    };
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(StartLockstep());
    for (uint32_t f = 0; f < 100; ++f) Frame(f, f);
    // The guest hears nothing for a while: the owner plays on as far as the guest's words go.
    setGuestInbound(1000);
    for (uint32_t f = 0; f < 60; ++f) Frame(f, f);
    const int32_t ownerPlayed = owner_->match->Lockstep().readFrame;
    ASSERT_GT(ownerPlayed, guest_->match->Lockstep().readFrame);
    owner_->match->StopGameSync();
    owner_->match->Reset();
    // What the owner sent before it stopped is lost too.
    Frames(10);
    setGuestInbound(0);
    EXPECT_TRUE(FramesUntil([&] { return guest_->match->Lockstep().readFrame >= ownerPlayed; }, 300));
    // A new lockstep forgets the old one's words.
    owner_->match->StartGameSync();
    EXPECT_EQ(owner_->match->Lockstep().writeFrame, 0);
}

}  // namespace
}  // namespace application
