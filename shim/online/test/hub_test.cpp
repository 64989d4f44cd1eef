// The test hub's network driven by raw peers: each signs in through the real codec and sign-in
// crypto over a hub link and keeps what arrives. Covers the delivery order, seeded loss and
// delays, cut links, the service's drops, injected bytes, scripted answers and the trace.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "auth.h"
#include "transport_hub.h"
#include "wire.h"

namespace shim::online::hub_test {
namespace {

using test::Direction;
using test::Fate;

// A fixed start for the network's clock, so runs do not depend on the time of day.
constexpr uint64_t kEpochMs = 1'700'000'000'000;
// Fixed, so the loss and delay draws repeat from run to run and the ranges checked below do not
// fail now and then.
constexpr uint64_t kSeed = 59;

// A peer that signs in by itself whenever its link comes up and keeps every message it receives.
class RawPeer : public LinkEvents {
public:
    // The serial gives both the user id and the seed of the random source, so a peer made with the
    // same serial has the same key and nonces in each run. TheSameSeedGivesTheSameRun needs this.
    RawPeer(HubNetwork& network, std::string name, uint32_t serial)
        : name_(std::move(name)), user_(make_user_id(serial)), random_(seeded_random_source(serial)) {
        key_ = KeyFrom(random_);
        link_ = network.make_link(network.add_peer(name_));
        // Comes last, because the callbacks it enables use the key and send through link_.
        link_->open(*this);
    }
    // Closes the link while the members its callbacks use still exist.
    ~RawPeer() override { link_->close(); }

    // Starts the sign-in on each new connection: Hello goes out, link_received answers the
    // Challenge with Prove, and Welcome sets signed_in. The flag is cleared first, as an earlier
    // sign-in does not carry over.
    void link_up() override {
        ++ups;
        signed_in = false;
        Send(wire::Hello{.user = user_, .name = name_, .region = 0, .account_key = public_key_of(key_)});
    }
    void link_received(int channel, std::span<const uint8_t> bytes) override {
        wire::Decoded decoded = wire::decode(bytes, wire::Direction::service_to_client, channel);
        ASSERT_TRUE(decoded) << decoded.error;
        // Answered here and not kept, so the inbox holds no Challenge; Welcome and later messages
        // are kept.
        if (const auto* challenge = std::get_if<wire::Challenge>(&decoded.message->body)) {
            const Nonce client_nonce = make_nonce(random_);
            // The signature covers the service's nonce, the peer's own nonce and the user id, so
            // the nonce sent must be the one that was signed. The private half of the exchange key
            // is dropped, since this peer never uses it.
            Send(wire::Prove{.client_nonce = client_nonce,
                             .client_exchange_key = make_kx_key_pair(random_).public_key,
                             .signature = sign_in_proof(key_, challenge->service_nonce, client_nonce, user_)});
            return;
        }
        if (std::holds_alternative<wire::Welcome>(decoded.message->body)) signed_in = true;
        inbox.push_back(*decoded.message);
    }
    // The data tells why the link went down: 0 after a timeout, a DropReason when the service
    // dropped the peer.
    void link_down(uint32_t disconnect_data) override {
        downs.push_back(disconnect_data);
        signed_in = false;
    }
    void link_tick() override { ++ticks; }

    // The channel follows from the kind of body. Request id 0 is used for messages whose answer is
    // not matched to them, such as the sign-in and relays.
    void Send(wire::Body body, uint32_t request_id = 0) {
        const wire::Message message{.request_id = request_id, .body = std::move(body)};
        link_->send(wire::channel_of(message.body), wire::encode(message));
    }
    void Relay(OnlineId to, SendMode mode, uint32_t number) {
        wire::Bytes payload(4);
        // Lowest byte first, whatever the host's order: 300 becomes 44, 1, 0, 0, and Relayed puts
        // it together again as 44 + 1 * 256.
        for (int i = 0; i < 4; ++i) payload[i] = static_cast<uint8_t>(number >> (8 * i));
        Send(wire::Relay{.target = to, .channel = 0, .mode = mode, .payload = payload});
    }
    // The numbers of the relayed packets received in one mode, in arrival order.
    std::vector<uint32_t> Relayed(SendMode mode) const {
        std::vector<uint32_t> numbers;
        for (const wire::Message& message : inbox) {
            const auto* in = std::get_if<wire::RelayIn>(&message.body);
            // Tests send the same numbers in both modes, so without the filter on mode a number
            // could appear twice.
            if (!in || in->mode != mode) continue;
            numbers.push_back(in->payload[0] | in->payload[1] << 8 | in->payload[2] << 16 | in->payload[3] << 24);
        }
        return numbers;
    }
    // Copies the bodies of one type in arrival order. The request ids are left behind; a test that
    // needs them reads the inbox itself.
    template <class T>
    std::vector<T> Got() const {
        std::vector<T> bodies;
        for (const wire::Message& message : inbox)
            if (const T* body = std::get_if<T>(&message.body)) bodies.push_back(*body);
        return bodies;
    }

    OnlineId user() const { return user_; }
    Link& link() { return *link_; }

    int ups = 0;
    int ticks = 0;
    bool signed_in = false;
    std::vector<uint32_t> downs;
    std::vector<wire::Message> inbox;

private:
    // Draws 32 bytes and lets libsodium derive the key pair from them, so the key depends on the
    // random source alone. The public half is dropped because link_up gets it from the secret key.
    static SecretKey KeyFrom(const RandomSource& random) {
        SecretKey secret{};
        PublicKey unused{};
        uint8_t seed[32];
        random(seed);
        crypto_sign_seed_keypair(unused.data(), secret.data(), seed);
        return secret;
    }

    std::string name_;
    OnlineId user_;
    RandomSource random_;
    SecretKey key_{};
    std::unique_ptr<Link> link_;
};

class HubNetworkTest : public ::testing::Test {
protected:
    // Writes the trace only for a failed test, where it shows what became of each message.
    void TearDown() override {
        if (!HasFailure()) return;
        const std::string path = ::testing::TempDir() + "hub_network_test.trace";
        std::ofstream(path) << network_.trace_text();
        std::fprintf(stderr, "the hub's trace is in %s\n", path.c_str());
    }

    // Peers get serials 100, 101 and so on. The network numbers them 0, 1 in the same order, and
    // tests use those numbers in set_faults, cut and inject.
    RawPeer& AddPeer(const std::string& name) {
        peers_.push_back(std::make_unique<RawPeer>(network_, name, static_cast<uint32_t>(100 + peers_.size())));
        // Handles what is due without moving the clock. With no delays set yet, the whole sign-in
        // completes here, so faults must be set after the peer is added.
        network_.advance(0);
        EXPECT_TRUE(peers_.back()->signed_in) << name << " did not sign in";
        return *peers_.back();
    }
    // Matches the type's exact name in the trace, where a message going to the service and its
    // answer have different names.
    size_t Count(Fate fate, std::string_view type) const {
        return std::count_if(network_.trace().begin(), network_.trace().end(),
                             [&](const auto& entry) { return entry.fate == fate && entry.type == type; });
    }

    HubNetwork network_{kSeed, kEpochMs};
    std::vector<std::unique_ptr<RawPeer>> peers_;  // declared after the network: gone before it
};

// ---- Delivery -------------------------------------------------------------------------------------

TEST_F(HubNetworkTest, OrderedTrafficArrivesCompleteAndInOrderUnderJitterAndLoss) {
    RawPeer& alice = AddPeer("alice");
    RawPeer& bob = AddPeer("bob");
    for (Direction direction : {Direction::client_to_service, Direction::service_to_client}) {
        for (HubNetwork::PeerId peer : {0, 1})
            network_.set_faults(peer, direction, {.loss_permille = 300, .delay_min_ms = 5, .delay_max_ms = 90});
    }
    constexpr uint32_t kPackets = 500;
    for (uint32_t i = 0; i < kPackets; ++i) {
        alice.Relay(bob.user(), SendMode::reliable, i);
        alice.Relay(bob.user(), SendMode::unreliable, i);
        // Ten packets of each mode go out per step, so the 500 pairs are spread over 50 steps and
        // the two modes mix on the same links.
        if (i % 10 == 9) network_.advance(HubNetwork::kStepMs);
    }
    // Time still has to pass for the delayed messages; the call fails if the network is not idle
    // within 10 seconds of its own clock.
    ASSERT_TRUE(network_.run_until_idle(10'000));

    std::vector<uint32_t> expected(kPackets);
    for (uint32_t i = 0; i < kPackets; ++i) expected[i] = i;
    EXPECT_EQ(bob.Relayed(SendMode::reliable), expected);

    // Unreliable packets: lost on either leg (about half arrive), never twice, and reordered.
    std::vector<uint32_t> unreliable = bob.Relayed(SendMode::unreliable);
    // A packet survives both legs with a chance of 0.7 * 0.7 = 0.49, about 245 of 500. The range
    // runs from 175 to 325.
    EXPECT_GT(unreliable.size(), kPackets * 35 / 100);
    EXPECT_LT(unreliable.size(), kPackets * 65 / 100);
    // Looks at the arrival order, so it must come before the sort that brings repeats next to each
    // other.
    EXPECT_FALSE(std::is_sorted(unreliable.begin(), unreliable.end()));
    std::sort(unreliable.begin(), unreliable.end());
    EXPECT_EQ(std::adjacent_find(unreliable.begin(), unreliable.end()), unreliable.end());

    // Only relayed packets were lost, and every loss says why.
    for (const test::TraceEntry& entry : network_.trace()) {
        if (entry.fate != Fate::lost) continue;
        EXPECT_TRUE(entry.type == "RELAY" || entry.type == "RELAY_IN") << entry.type;
        EXPECT_EQ(entry.why, "seeded loss");
    }
    // A packet lost on the way to the service is never sent on to bob, so it is lost at most once.
    // The losses of the two legs therefore add up to the packets missing.
    EXPECT_EQ(Count(Fate::lost, "RELAY") + Count(Fate::lost, "RELAY_IN"),
              kPackets - bob.Relayed(SendMode::unreliable).size());
}

TEST_F(HubNetworkTest, ADelayHoldsAMessageBackForExactlyThatLong) {
    RawPeer& alice = AddPeer("alice");
    // Two different fixed delays, so the round trip takes 100 + 40 = 140 ms and a mix-up of the
    // directions would show in the request's time.
    network_.set_faults(0, Direction::client_to_service,
                        {.loss_permille = 0, .delay_min_ms = 100, .delay_max_ms = 100});
    network_.set_faults(0, Direction::service_to_client, {.loss_permille = 0, .delay_min_ms = 40, .delay_max_ms = 40});
    const uint64_t sent = network_.now_ms();
    alice.Send(wire::LobbyCreate{.visibility = Visibility::public_lobby, .max_members = 2}, 1);
    // One millisecond short of the round trip, so the answer must not be there yet; the next
    // advance brings it in.
    network_.advance(139);
    EXPECT_TRUE(alice.Got<wire::LobbyCreated>().empty());
    network_.advance(1);
    ASSERT_EQ(alice.Got<wire::LobbyCreated>().size(), 1u);

    // Counted from the end: two entries follow the request, the last of them its answer. at_ms is
    // the time of arrival, sent + 100 for the request, not the time of sending.
    const test::TraceEntry& request = network_.trace()[network_.trace().size() - 3];
    EXPECT_EQ(request.type, "LOBBY_CREATE");
    EXPECT_EQ(request.at_ms, sent + 100);
    EXPECT_EQ(network_.trace().back().type, "LOBBY_CREATED");
    EXPECT_EQ(network_.trace().back().at_ms, sent + 140);
}

TEST_F(HubNetworkTest, TheSameSeedGivesTheSameRun) {
    // Builds the network and peers anew on each call, so the two runs share nothing but the seeds.
    auto run = [] {
        HubNetwork network(kSeed, kEpochMs);
        std::vector<std::unique_ptr<RawPeer>> peers;
        peers.push_back(std::make_unique<RawPeer>(network, "alice", 1));
        peers.push_back(std::make_unique<RawPeer>(network, "bob", 2));
        network.set_faults(1, Direction::service_to_client,
                           {.loss_permille = 200, .delay_min_ms = 0, .delay_max_ms = 50});
        network.run_until_idle(1000);
        for (uint32_t i = 0; i < 100; ++i) peers[0]->Relay(peers[1]->user(), SendMode::unreliable, i);
        peers[0]->Send(wire::LobbyCreate{.visibility = Visibility::public_lobby, .max_members = 2}, 7);
        network.run_until_idle(1000);
        // Taken before the peers close their links, so the text covers the run itself.
        const std::string text = network.trace_text();
        peers.clear();
        return text;
    };
    const std::string first = run();
    // Shows that the seeded faults really struck; without a loss, equal traces would prove little.
    EXPECT_NE(first.find("seeded loss"), std::string::npos);
    EXPECT_EQ(first, run());
}

// ---- Connections --------------------------------------------------------------------------------

TEST_F(HubNetworkTest, ACutLinkIsNoticedByBothSidesAfterThePeerTimeoutAndMendedOnTheNextAttempt) {
    RawPeer& alice = AddPeer("alice");
    AddPeer("bob");
    network_.cut(0);
    // Sent into the cut link: it vanishes with no error to the sender, and shows up below as a
    // lost entry in the trace.
    alice.Send(wire::LobbyCreate{.visibility = Visibility::public_lobby, .max_members = 2}, 1);
    // One millisecond before the timeout neither side knows: alice has had no link_down and the
    // service still counts both peers.
    network_.advance(test::Hub::kPeerTimeoutMs - 1);
    EXPECT_TRUE(alice.downs.empty());
    EXPECT_EQ(network_.core().signed_in_count(), 2u);
    network_.advance(1);
    // The service gave no reason for this loss, so the data is 0.
    EXPECT_EQ(alice.downs, std::vector<uint32_t>{0});
    EXPECT_EQ(network_.core().signed_in_count(), 1u);
    EXPECT_EQ(Count(Fate::lost, "LOBBY_CREATE"), 1u);

    // Still cut at the retry: nothing to do, so the network counts as idle.
    EXPECT_TRUE(network_.run_until_idle(0));
    // An attempt over a link that is still cut must not report link_up, so the count stays at the
    // first connection.
    network_.advance(Client::kSignInRetryMs);
    EXPECT_EQ(alice.ups, 1);
    network_.mend(0);
    // Mending does not connect by itself; the peer comes back with its next attempt, at most one
    // retry interval later.
    network_.advance(Client::kSignInRetryMs);
    EXPECT_EQ(alice.ups, 2);
    EXPECT_TRUE(alice.signed_in);
    EXPECT_EQ(network_.core().signed_in_count(), 2u);
}

TEST_F(HubNetworkTest, TheServiceDropsAfterWhatItSentAndTheLinkComesBackByItself) {
    RawPeer& alice = AddPeer("alice");
    // With up to 30 ms of jitter the drop could overtake the errors sent before it. The test shows
    // that it does not.
    network_.set_faults(0, Direction::service_to_client, {.loss_permille = 0, .delay_min_ms = 0, .delay_max_ms = 30});
    // An invalid request is answered ERROR(malformed); enough of them drop the peer.
    const std::vector<uint8_t> bad_request = {30, 0, 0, 0, 9, 0, 0, 0, 1};  // LOBBY_CREATE without its max
    // Puts raw bytes on the link, past the peer's own encoder, which is how a message that does
    // not decode can be sent.
    for (int i = 0; i < ServiceCore::kInvalidMessagesMax; ++i) network_.inject(0, bad_request, wire::kControlChannel);
    // Longer than the 30 ms of delay, so the errors and the drop have arrived.
    network_.advance(100);
    EXPECT_EQ(alice.Got<wire::Error>().size(), static_cast<size_t>(ServiceCore::kInvalidMessagesMax));
    // The service's reason travels as the disconnect data, unlike the 0 of a timeout.
    EXPECT_EQ(alice.downs, std::vector<uint32_t>{static_cast<uint32_t>(DropReason::too_many_invalid)});
    EXPECT_EQ(Count(Fate::refused, "LOBBY_CREATE"), static_cast<size_t>(ServiceCore::kInvalidMessagesMax));
    EXPECT_EQ(network_.trace().back().link, "service>alice");

    network_.advance(Client::kSignInRetryMs);
    EXPECT_EQ(alice.ups, 2);
    EXPECT_TRUE(alice.signed_in);
}

TEST_F(HubNetworkTest, StayDownClosesInOrderUntilResumed) {
    RawPeer& alice = AddPeer("alice");
    network_.set_faults(0, Direction::client_to_service, {.loss_permille = 0, .delay_min_ms = 10, .delay_max_ms = 60});
    alice.Send(wire::LobbyCreate{.visibility = Visibility::public_lobby, .max_members = 2}, 1);
    // Takes its place behind the first create, which may still be delayed on the link, and does
    // not overtake it.
    alice.link().stay_down();
    alice.Send(wire::LobbyCreate{.visibility = Visibility::public_lobby, .max_members = 2}, 2);
    // Two retry intervals would have been enough to reconnect, so `ups` still being 1 shows that
    // the link stays down.
    network_.advance(Client::kSignInRetryMs * 2);
    // The first create reached the service before the close; the second found no connection,
    // and the answers to the first found the client gone.
    EXPECT_EQ(Count(Fate::delivered, "LOBBY_CREATE"), 1u);
    EXPECT_EQ(Count(Fate::refused, "LOBBY_CREATE"), 1u);
    EXPECT_EQ(Count(Fate::refused, "LOBBY_CREATED"), 1u);
    EXPECT_EQ(network_.core().signed_in_count(), 0u);
    EXPECT_EQ(alice.ups, 1);

    alice.link().resume();
    network_.advance(100);
    EXPECT_EQ(alice.ups, 2);
    EXPECT_TRUE(alice.signed_in);
}

// ---- Scripts and refusals -------------------------------------------------------------------------

TEST_F(HubNetworkTest, ScriptedAnswersStandInForTheServiceOnce) {
    RawPeer& alice = AddPeer("alice");
    // Scripts for one kind of answer are used up in the order given: request 1 gets a failure,
    // request 2 gets no answer at all, and request 3 goes to the real service.
    network_.script_next(0, test::AnswerKind::lobby_created, static_cast<int>(Result::failed));
    network_.script_next(0, test::AnswerKind::lobby_created, test::kSwallowed);
    for (uint32_t request = 1; request <= 3; ++request)
        alice.Send(wire::LobbyCreate{.visibility = Visibility::public_lobby, .max_members = 2}, request);
    network_.advance(0);

    // Reads the inbox directly, because Got drops the request ids and only these tell which
    // request went unanswered.
    std::vector<uint32_t> answered;
    for (const wire::Message& message : alice.inbox)
        if (std::holds_alternative<wire::LobbyCreated>(message.body)) answered.push_back(message.request_id);
    EXPECT_EQ(answered, (std::vector<uint32_t>{1, 3}));
    const auto created = alice.Got<wire::LobbyCreated>();
    EXPECT_EQ(created[0].result, Result::failed);
    EXPECT_EQ(created[1].result, Result::ok);
    // The third answer names a lobby that exists in the service, so it was not made up by a
    // script.
    EXPECT_TRUE(network_.core().lobby(created[1].lobby));
    EXPECT_EQ(Count(Fate::scripted, "LOBBY_CREATE"), 2u);
}

TEST_F(HubNetworkTest, TheTraceSaysWhyTheServiceRefusedAMessage) {
    RawPeer& alice = AddPeer("alice");
    // PROVE after sign-in, and bytes with no envelope.
    alice.Send(wire::Prove{});
    network_.inject(0, std::vector<uint8_t>{1, 2, 3}, wire::kControlChannel);
    network_.advance(0);

    std::vector<std::string> why;
    for (const test::TraceEntry& entry : network_.trace())
        if (entry.fate == Fate::refused) why.push_back(entry.type + ": " + entry.why);
    ASSERT_EQ(why.size(), 2u);
    EXPECT_EQ(why[0], "PROVE: sign-in message after sign-in");
    // The trace writes ? for a type that could not be read. Only this prefix is checked, so the
    // wording of the reason may change.
    EXPECT_EQ(why[1].substr(0, 3), "?: ");
}

// ---- The hub with clients ------------------------------------------------------------------------

TEST(HubTest, ClientsStartWithTheirOptionsAndComeBackAfterALostConnection) {
    // Declared outside the hub's scope, to check after the hub is gone that its folder went with
    // it.
    std::filesystem::path folder;
    {
        test::Hub hub(kSeed);
        Client& bob = hub.add_client("bob");
        // Being a friend goes one way: alice lists bob, he does not list her. The name nobody has
        // no client in this hub and must not stop her from signing in.
        Client& alice = hub.add_client("alice", {.region = 3, .friends = {"bob", "nobody"}});
        ASSERT_TRUE(alice.signed_in());
        EXPECT_EQ(alice.persona_name(), "alice");
        // The server time counts whole seconds, so the hub's milliseconds are rounded down: 1999
        // ms adds 1.
        EXPECT_EQ(alice.server_time(), test::HubConfig{}.epoch_seconds + hub.now_ms() / 1000);
        hub.run_until_idle(1000);
        EXPECT_TRUE(alice.is_friend(bob.self_id(), 1));
        EXPECT_FALSE(bob.is_friend(alice.self_id(), 1));
        alice.create_lobby(Visibility::public_lobby, 2);
        hub.run_until_idle(1000);
        const auto lobby = std::find_if(hub.trace().begin(), hub.trace().end(),
                                        [](const auto& entry) { return entry.type == "LOBBY_CREATED"; });
        ASSERT_NE(lobby, hub.trace().end());

        std::vector<bool> sign_ins;
        // Events wait in the client until run_callbacks. The first sign-in is still queued at this
        // point, which is why the sequence expected below starts with true although the
        // subscription came later.
        alice.subscribe<SignInChanged>([&](const SignInChanged& event) { sign_ins.push_back(event.signed_in); });
        hub.disconnect(alice);
        alice.create_lobby(Visibility::public_lobby, 2);  // lost on the cut link
        hub.advance(test::Hub::kPeerTimeoutMs);
        alice.run_callbacks();
        EXPECT_FALSE(alice.signed_in());
        hub.reconnect(alice);
        // One step more than the retry interval, so the attempt and the sign-in that follows have
        // time to finish.
        hub.advance(Client::kSignInRetryMs + HubNetwork::kStepMs);
        alice.run_callbacks();
        EXPECT_TRUE(alice.signed_in());
        EXPECT_EQ(sign_ins, (std::vector<bool>{true, false, true}));

        const std::string path = ::testing::TempDir() + "hub_test_dump.trace";
        ASSERT_TRUE(hub.dump_trace(path));
        std::ifstream dumped(path);
        // Stream buffer iterators keep blanks and line ends, so the comparison covers the file's
        // exact text.
        const std::string text((std::istreambuf_iterator<char>(dumped)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, hub.trace_text());
        EXPECT_TRUE(std::any_of(hub.trace().begin(), hub.trace().end(), [](const test::TraceEntry& entry) {
            return entry.type == "LOBBY_CREATE" && entry.fate == Fate::lost && entry.why == "link cut";
        }));
        std::filesystem::remove(path);
        // The hub's folder holds every client's account folder.
        folder = alice.file_path("probe");
        // Climbs from a file of alice's to the hub's own folder, known by its prefix. The second
        // condition ends the climb at the root if no such folder is found.
        while (!folder.filename().string().starts_with("gravnor-hub-") && folder.has_relative_path())
            folder = folder.parent_path();
        // The outer alice is the client's folder in the hub, the inner one her account inside it.
        EXPECT_TRUE(std::filesystem::exists(folder / "alice" / "accounts" / "alice"));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// The recorder hears every API call and every delivered result and event, in order, and nothing
// once it is taken away.
TEST(HubTest, TheRecorderHearsCallsAndDeliveries) {
    test::Hub hub(kSeed);
    Client& alice = hub.add_client("alice");
    alice.run_callbacks();  // what the sign-in queued
    std::vector<std::string> lines;
    // Copies each line, since the view it is given need not outlast the call.
    alice.set_recorder([&](std::string_view line) { lines.emplace_back(line); });
    const CallId call = alice.create_lobby(Visibility::public_lobby, 2);
    // Waiting for a result adds no line of its own: the call gives one and the delivery in
    // run_callbacks the other, two in total.
    alice.await_result<LobbyCreated>(call, [](const LobbyCreated&) {});
    hub.run_until_idle(1000);
    alice.run_callbacks();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "create_lobby visibility=1 max=2");
    // Compares only the start of the line, up to the result, and leaves open what follows it.
    EXPECT_TRUE(lines[1].starts_with("result " + std::to_string(call) + " LobbyCreated result=1")) << lines[1];

    // An empty function takes the recorder away; leave_lobby would otherwise have added a third
    // line.
    alice.set_recorder({});
    alice.leave_lobby(make_lobby_id(1));
    EXPECT_EQ(lines.size(), 2u);
}

TEST(HubTest, BadBoardDefinitionsAreRefused) {
    EXPECT_NO_THROW(test::Hub(kSeed, {.boards = "gravnor-boards 1\nboard \"Player Rank\" desc number\n"}));
    try {
        test::Hub hub(kSeed, {.boards = "gravnor-boards 1\nboard Rank desc number\n"});
        // Reached only if the constructor did not throw, which must count as a failure.
        ADD_FAILURE() << "the hub took bad board definitions";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()).substr(0, 13), "boards.txt:2:");
    }
}

}  // namespace
}  // namespace shim::online::hub_test
