// The service core driven as a transport drives it: peers sign in through the real codec and the
// real sign-in and ticket crypto, and every reply is decoded as a client decodes it.
#include <gtest/gtest.h>

#include <sodium.h>

#include <map>
#include <string>
#include <vector>

#include "auth.h"
#include "seeded_keys.h"
#include "service_core.h"
#include "wire.h"

namespace shim::online::core_test {
namespace {

using wire::Message;

// Drives a ServiceCore directly, with no network and with a clock that moves when a test moves it.
// The fixture keeps one Peer for each connection: Send encodes a message and hands it to the core,
// and Pump then decodes what the core put out into the inboxes of the peers it is meant for.
// Replies are therefore in place as soon as Send returns, while whatever depends on time needs
// Advance. SignIn takes a peer through the whole handshake, and tests of refusals call Connect,
// Hello and Prove one by one. LobbyTest adds helpers that send one lobby request and check that it
// got one answer.
constexpr uint64_t kStartMs = 1'700'000'000'000;
constexpr uint64_t kFrameMs = 16;

// Accounts kept in memory, as the test hub keeps them.
class MemoryRecords : public ServiceRecords {
public:
    std::optional<AccountRecord> account_by_name(std::string_view name) override {
        for (const AccountRecord& account : accounts)
            if (account.name == name) return account;
        return std::nullopt;
    }
    std::optional<AccountRecord> account_by_id(OnlineId id) override {
        for (const AccountRecord& account : accounts)
            if (account.id == id) return account;
        return std::nullopt;
    }
    bool bind_account(const AccountRecord& account) override {
        // Name and id are each unique: with alice bound to id 1, neither alice with id 2 nor bob
        // with id 1 is accepted.
        if (account_by_name(account.name) || account_by_id(account.id)) return false;
        accounts.push_back(account);
        return true;
    }
    bool forget_account(std::string_view name) override {
        // The count of erased accounts tells whether there was one to forget.
        return std::erase_if(accounts, [&](const auto& account) { return account.name == name; }) > 0;
    }

    // Public, so that tests can look at what a sign-in did or did not bind.
    std::vector<AccountRecord> accounts;
};

// The client's end of one connection. It holds the account's secret key, and the public key is
// derived from it when a HELLO is made. The inbox grows until a test clears it, so tests that
// count messages clear it first.
struct Peer {
    ConnectionId id = 0;
    std::string name;
    OnlineId user = 0;
    SecretKey key{};
    std::vector<Message> inbox;
    // Empty while the connection lasts. Pump sets it when the core drops the peer, and output for
    // the peer after that fails the test.
    std::optional<DropReason> dropped;

    // The bodies of one type in the inbox, in arrival order.
    template <class T>
    std::vector<T> got() const {
        // The bodies are copies, so they stay valid after the inbox is cleared. Request ids are
        // left out; a test that needs one reads the inbox itself.
        std::vector<T> bodies;
        for (const Message& message : inbox)
            if (const T* body = std::get_if<T>(&message.body)) bodies.push_back(*body);
        return bodies;
    }
};

class ServiceCoreTest : public ::testing::Test {
protected:
    // libsodium has to be initialised before the keys and signatures are made. It returns 0 the
    // first time, 1 when that was already done and a negative number on failure.
    static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }

    // Opens a connection without signing in. The reference stays good while more peers are added,
    // because std::map does not move its elements. Calling it twice with the same name, serial and
    // seed gives two connections of one account.
    Peer& Connect(const std::string& name, uint32_t serial, uint8_t key_seed) {
        const ConnectionId id = ++lastConnection_;
        Peer& peer = peers_[id];
        peer.id = id;
        peer.name = name;
        peer.user = make_user_id(serial);
        // The key follows from the seed byte alone, so an account is signed in again by giving the
        // same seed, and a foreign key is made by giving another.
        peer.key = test_keys::SeededKeys(key_seed).secret_key;
        core_.connected(id, "127.0.0.1:" + std::to_string(id));
        return peer;
    }

    // Sends raw bytes as the peer, then hands out what the core answered.
    void SendBytes(Peer& peer, int channel, const std::vector<uint8_t>& bytes) {
        core_.received(peer.id, channel, bytes);
        // Delivering at once keeps the answers to one message apart from those to the next.
        Pump();
    }
    void Send(Peer& peer, wire::Body body, uint32_t request_id = 0) {
        // A request id of 0 is for messages that expect no answer of their own, so requests pass
        // another number for the core to repeat.
        const Message message{.request_id = request_id, .body = std::move(body)};
        SendBytes(peer, wire::channel_of(message.body), wire::encode(message));
    }

    // Delivers the core's output to the peers, each message decoded as a client decodes it.
    void Pump() {
        for (Outgoing& out : core_.take_output()) {
            // A connection the test never opened makes at() throw, so output sent to nobody does
            // not go unnoticed.
            Peer& peer = peers_.at(out.connection);
            // ASSERT leaves Pump and not the test: the failure is recorded, the rest of this batch
            // stays undelivered, and the test goes on.
            ASSERT_FALSE(peer.dropped) << peer.name << " got something after its drop";
            if (out.drop) {
                peer.dropped = out.reason;
                continue;
            }
            // Decoding with the direction and channel of the output holds the core's messages to
            // the same format rules as a client would.
            wire::Decoded decoded = wire::decode(out.bytes, wire::Direction::service_to_client, out.channel);
            ASSERT_TRUE(decoded) << decoded.error;
            peer.inbox.push_back(*decoded.message);
        }
    }

    // An empty name and a missing key stand for the peer's own. Tests pass others to claim
    // something the peer cannot prove, such as offering the key of seed 5 while signing with that
    // of seed 4.
    void Hello(Peer& peer, std::string name = "", std::optional<PublicKey> key = std::nullopt, uint8_t region = 0) {
        Send(peer, wire::Hello{.user = peer.user,
                               .name = name.empty() ? peer.name : name,
                               .region = region,
                               .account_key = key ? *key : public_key_of(peer.key)});
    }
    void Prove(Peer& peer) {
        // The proof has to cover the nonce of the latest challenge. With no challenge in the inbox
        // a PROVE is sent all the same, which is what the case of a PROVE before HELLO relies on.
        const auto challenges = peer.got<wire::Challenge>();
        const Nonce service_nonce = challenges.empty() ? Nonce{} : challenges.back().service_nonce;
        const Nonce client_nonce = make_nonce(random_);
        // The signature binds both nonces and the user id together. The secret half of the
        // exchange key is not kept, since no test here goes on to use it.
        Send(peer, wire::Prove{.client_nonce = client_nonce,
                               .client_exchange_key = make_kx_key_pair(random_).public_key,
                               .signature = sign_in_proof(peer.key, service_nonce, client_nonce, peer.user)});
    }

    // A peer through HELLO, CHALLENGE, PROVE and WELCOME, with an empty inbox after.
    Peer& SignIn(const std::string& name, uint32_t serial, uint8_t key_seed, uint8_t region = 0) {
        Peer& peer = Connect(name, serial, key_seed);
        Hello(peer, "", std::nullopt, region);
        Prove(peer);
        EXPECT_EQ(peer.got<wire::Welcome>().size(), 1u) << name << " did not sign in";
        // Clearing the inbox lets a test count messages from zero, without the challenge and the
        // welcome.
        peer.inbox.clear();
        return peer;
    }

    void Advance(uint64_t ms) {
        // The clock moves before the tick, so the tick already sees the new time, and the pump
        // then delivers whatever ran out. Adding to now_ directly moves the time without a tick.
        now_ += ms;
        core_.tick();
        Pump();
    }

    // The subject makes and signs the ticket by itself; the core first sees it when a verifier
    // asks about it.
    TicketBytes Ticket(const Peer& subject, int64_t age_seconds = 0) {
        // Tickets count in seconds and the clock in milliseconds. At the start time an age of 660
        // gives 1'700'000'000 - 660 = 1'699'999'340.
        const uint64_t issued = now_ / 1000 - age_seconds;
        return sign_ticket(new_ticket(subject.user, issued, random_), subject.key);
    }

    // The clock and the records are declared before core_ because the core uses them for as long
    // as it lives, and members are destroyed in reverse order.
    uint64_t now_ = kStartMs;
    MemoryRecords records_;
    // A fixed seed makes the nonces and ticket ids the same in every run. The core has a source of
    // its own with another seed, so the two sides do not draw the same numbers.
    RandomSource random_ = seeded_random_source(59);
    ServiceCore core_{records_, seeded_random_source(7), [this] { return now_; }};
    std::map<ConnectionId, Peer> peers_;
    ConnectionId lastConnection_ = 0;
};

// ---- Sign-in ------------------------------------------------------------------------------------

TEST_F(ServiceCoreTest, FirstSignInBindsTheAccountAndALaterOneReplacesTheOldConnection) {
    Peer& first = Connect("alice", 10, 1);
    Hello(first);
    ASSERT_EQ(first.got<wire::Challenge>().size(), 1u);
    // `known` is false because nobody has bound the name yet; the same HELLO further down gets
    // true.
    EXPECT_FALSE(first.got<wire::Challenge>()[0].known);
    Prove(first);
    ASSERT_EQ(first.got<wire::Welcome>().size(), 1u);
    // The welcome carries the service's own clock, which this test never moves.
    EXPECT_EQ(first.got<wire::Welcome>()[0].service_time_ms, kStartMs);
    ASSERT_EQ(records_.accounts.size(), 1u);
    EXPECT_EQ(records_.accounts[0].key, public_key_of(first.key));

    // The same serial and seed on a new connection make this the same account coming back while
    // its first connection is still open.
    Peer& again = Connect("alice", 10, 1);
    Hello(again);
    EXPECT_TRUE(again.got<wire::Challenge>()[0].known);
    // The old connection is dropped in the course of this handshake, without any tick, and its
    // notice arrives through the same pump.
    Prove(again);
    EXPECT_EQ(again.got<wire::Welcome>().size(), 1u);
    EXPECT_EQ(first.dropped, DropReason::replaced);
    EXPECT_EQ(core_.signed_in_count(), 1u);
}

TEST_F(ServiceCoreTest, SignInRefusals) {
    // This account holds the name "bound", serial 20 and the key of seed 2. The first cases below
    // clash with it in the key, the id or the name, one at a time.
    SignIn("bound", 20, 2);
    struct Case {
        const char* what;
        std::string name;
        uint32_t serial;
        uint8_t signing_seed;               // the key the proof is made with
        std::optional<uint8_t> hello_seed;  // the key the HELLO offers, when not the signing key
        bool skip_hello = false;
        uint64_t delay_ms = 0;  // before PROVE
        // Empty means that no REFUSED message comes and the drop's reason is the whole answer.
        std::optional<wire::RefusedReason> refused;
        DropReason drop = DropReason::refused;
    };
    // In the first case the HELLO offers the key of seed 3 and the proof matches it, yet the
    // account is bound to seed 2, so a proof consistent in itself is not enough. In the second the
    // name is new, but the proof is made with seed 4 for the offered key of seed 5.
    const Case cases[] = {
        {"proof under another key than the bound one", "bound", 20, 3, {}, false, 0, wire::RefusedReason::bad_proof},
        {"proof not matching the new account's key", "newcomer", 21, 4, 5, false, 0, wire::RefusedReason::bad_proof},
        {"name bound to another id", "bound", 22, 2, {}, false, 0, wire::RefusedReason::name_taken},
        {"id bound to another name", "other", 20, 2, {}, false, 0, wire::RefusedReason::id_taken},
        {"name that is no account name", "no name", 23, 6, {}, false, 0, wire::RefusedReason::bad_hello},
        {"PROVE before HELLO", "early", 24, 7, {}, true, 0, wire::RefusedReason::bad_hello},
        {"PROVE after the sign-in time",
         "late",
         25,
         8,
         {},
         false,
         ServiceCore::kSignInTimeoutMs,
         {},
         DropReason::sign_in_timeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer& peer = Connect(c.name, c.serial, c.signing_seed);
        if (!c.skip_hello)
            Hello(peer, c.name,
                  c.hello_seed ? public_key_of(test_keys::SeededKeys(*c.hello_seed).secret_key)
                               : public_key_of(peer.key));
        // The time moves without a tick, so it is the late PROVE itself that must be turned away,
        // not the tick that clears out idle connections.
        now_ += c.delay_ms;
        // A HELLO may already have ended the connection, and a dropped peer has nothing more to
        // send.
        if (!peer.dropped) Prove(peer);
        EXPECT_TRUE(peer.got<wire::Welcome>().empty());
        const auto refused = peer.got<wire::Refused>();
        if (c.refused) {
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_EQ(refused[0].reason, *c.refused);
        } else {
            EXPECT_TRUE(refused.empty());
        }
        EXPECT_EQ(peer.dropped, c.drop);
    }
    EXPECT_EQ(records_.accounts.size(), 1u) << "a refused sign-in binds nothing";
    // The account signed in at the top is still there, although several cases came with its name
    // or id.
    EXPECT_EQ(core_.signed_in_count(), 1u);
}

TEST_F(ServiceCoreTest, AFullServiceRefusesANewcomerButLetsAnAccountSignInAgain) {
    // All these accounts share the key of seed 1. That is allowed, as only names and ids have to
    // be unique.
    for (uint32_t serial = 1; serial <= ServiceCore::kSignedInMax; ++serial)
        SignIn("player" + std::to_string(serial), serial, 1);
    Peer& newcomer = Connect("newcomer", ServiceCore::kSignedInMax + 1, 2);
    Hello(newcomer);
    Prove(newcomer);
    ASSERT_EQ(newcomer.got<wire::Refused>().size(), 1u);
    EXPECT_EQ(newcomer.got<wire::Refused>()[0].reason, wire::RefusedReason::service_full);
    EXPECT_EQ(newcomer.dropped, DropReason::refused);

    // player1 is already signed in, so this connection takes the place of its old one and the
    // count stays at the limit. Without the exception a full service would keep out a player whose
    // connection broke.
    Peer& again = Connect("player1", 1, 1);
    Hello(again);
    Prove(again);
    EXPECT_EQ(again.got<wire::Welcome>().size(), 1u);
    EXPECT_EQ(core_.signed_in_count(), ServiceCore::kSignedInMax);
}

TEST_F(ServiceCoreTest, ConnectionsThatDoNotSignInAreDroppedByTheTickAndRequestsBeforeSignInAreRefused) {
    Peer& idle = Connect("idle", 30, 9);
    Send(idle, wire::LobbyCreate{.visibility = wire::Visibility::public_lobby, .max_members = 2}, 5);
    ASSERT_EQ(idle.got<wire::Error>().size(), 1u);
    EXPECT_EQ(idle.got<wire::Error>()[0].code, wire::ErrorCode::not_signed_in);
    // The error repeats the request's id, so that the sender can tell which call failed.
    EXPECT_EQ(idle.inbox[0].request_id, 5u);

    // The loop ends at the last whole frame before the limit. With a limit of 100 ms it would stop
    // at 96, where the peer must still be connected, and the next frame would come to 112 and drop
    // it.
    for (uint64_t at = 0; at + kFrameMs < ServiceCore::kSignInTimeoutMs; at += kFrameMs) Advance(kFrameMs);
    EXPECT_FALSE(idle.dropped);
    Advance(kFrameMs);
    EXPECT_EQ(idle.dropped, DropReason::sign_in_timeout);
}

// ---- Invalid messages and limits -----------------------------------------------------------------

TEST_F(ServiceCoreTest, InvalidMessagesAreCountedAnsweredWhenRequestsAndDropThePeerAtTheLimit) {
    Peer& peer = SignIn("alice", 1, 1);
    std::vector<uint8_t> bad_request = wire::encode({.request_id = 77, .body = wire::LobbyJoin{.lobby = 0}});
    // Changing the last byte leaves the request id in front of it readable, which is why the core
    // can still answer this message.
    bad_request.back() ^= 0x40;  // the lobby id is no lobby id any more
    SendBytes(peer, wire::kControlChannel, bad_request);
    ASSERT_EQ(peer.got<wire::Error>().size(), 1u);
    EXPECT_EQ(peer.got<wire::Error>()[0].code, wire::ErrorCode::malformed);
    EXPECT_EQ(peer.inbox[0].request_id, 77u);

    // Two bytes do not reach as far as a request id, so the core can count the message but has
    // nothing to answer to.
    const std::vector<uint8_t> short_message = {1, 0};
    SendBytes(peer, wire::kControlChannel, short_message);
    EXPECT_EQ(peer.inbox.size(), 1u) << "no answer without a request id";
    EXPECT_EQ(core_.invalid_messages(), 2u);

    // Two invalid messages are already counted, so the loop starts at 2 and brings the count to
    // one below the limit. With a limit of 10 it would send 7 to reach 9, and the next message
    // would make 10.
    for (int i = 2; i < ServiceCore::kInvalidMessagesMax - 1; ++i) SendBytes(peer, 1, short_message);
    EXPECT_FALSE(peer.dropped);
    SendBytes(peer, wire::kControlChannel, short_message);
    EXPECT_EQ(peer.dropped, DropReason::too_many_invalid);
    // Dropping the peer also signs its account out.
    EXPECT_EQ(core_.signed_in_count(), 0u);
}

// Records that keep no boards or files (these keep accounts only) fail every such request: each is
// answered with its failure, never left unanswered.
TEST_F(ServiceCoreTest, RequestsTheRecordsCannotAnswerGetTheirFailure) {
    Peer& peer = SignIn("alice", 1, 1);
    Send(peer, wire::BoardFind{.name = "Player Rank"}, 3);
    Send(peer, wire::EntriesGet{.board = 1, .range = Range::global, .first = 1, .last = 10}, 4);
    Send(peer, wire::ScoreUpload{.board = 1, .method = Method::force, .score = 5, .details = {}}, 5);
    Send(peer, wire::FileGet{.file = 1}, 6);
    // The mirror is no request and has no id, so its failure is silent: five messages sent, four
    // answers.
    Send(peer, wire::StatsMirror{.stats = {{"wins", 1}}});
    ASSERT_EQ(peer.inbox.size(), 4u);
    // The board search and the entries have no failure of their own in the protocol's replies here
    // and come back as errors, while the score and the file are answered with their usual reply
    // marked as failed.
    ASSERT_EQ(peer.got<wire::Error>().size(), 2u);
    EXPECT_EQ(peer.got<wire::Error>()[0].code, wire::ErrorCode::not_allowed);
    // Answers come in the order of the requests, so inbox positions 0 to 3 belong to ids 3 to 6.
    EXPECT_EQ(peer.inbox[1].request_id, 4u);
    ASSERT_EQ(peer.got<wire::ScoreResult>().size(), 1u);
    EXPECT_FALSE(peer.got<wire::ScoreResult>()[0].success);
    ASSERT_EQ(peer.got<wire::File>().size(), 1u);
    EXPECT_EQ(peer.got<wire::File>()[0].result, Result::failed);
    EXPECT_EQ(peer.inbox[3].request_id, 6u);
}

TEST_F(ServiceCoreTest, MessagesOverTheRateAreDroppedAndTenSecondsOverDisconnects) {
    Peer& peer = SignIn("alice", 1, 1);
    const Peer& other = SignIn("bob", 2, 2);
    Advance(1000);  // the sign-in's messages are earned back
    // 400 requests in one frame: the first 200 (the burst) are served.
    for (int i = 0; i < 400; ++i) Send(peer, wire::LobbyPeek{.lobby = make_id(kLobbyKind, kLobbyInstance, 1)}, 1);
    EXPECT_EQ(peer.got<wire::LobbyFindDone>().size(), 200u);

    // Staying over the limit every frame for ten seconds drops the peer; the others stay.
    for (int frame = 0; frame < 700 && !peer.dropped; ++frame) {
        Advance(kFrameMs);
        // Ten messages in each 16 ms are 625 a second, which keeps the peer over its rate.
        for (int i = 0; i < 10; ++i) Send(peer, wire::LobbyLeave{.lobby = make_id(kLobbyKind, kLobbyInstance, 1)});
    }
    EXPECT_EQ(peer.dropped, DropReason::over_limit);
    EXPECT_GE(now_ - kStartMs, 10'000u);
    // The limit is kept for each peer, so one that floods does not cost another its connection.
    EXPECT_FALSE(other.dropped);
}

TEST_F(ServiceCoreTest, RelayIsLimitedInPacketsAndInBytes) {
    struct Case {
        size_t payload;
        size_t delivered;  // of 5000 sent at once
    };
    // With 1 byte the packet limit is met first, at 4000. With 1200 bytes it is the limit of 1
    // MiB: 1048576 / 1200 is 873, and one more packet would come to 1048800 bytes.
    const Case cases[] = {{1, 4000}, {1200, (1 << 20) / 1200}};
    uint32_t serial = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        // Each case signs in a new pair, because the allowance of the last sender is used up and
        // the clock does not move to restore it.
        Peer& sender = SignIn("s" + std::to_string(serial), serial, 1);
        Peer& target = SignIn("t" + std::to_string(serial), serial + 1, 2);
        serial += 2;
        for (int i = 0; i < 5000; ++i)
            Send(sender, wire::Relay{.target = target.user,
                                     .channel = 0,
                                     .mode = wire::SendMode::unreliable,
                                     .payload = wire::Bytes(c.payload, 1)});
        EXPECT_EQ(target.got<wire::RelayIn>().size(), c.delivered);
    }
}

// ---- Relay --------------------------------------------------------------------------------------

TEST_F(ServiceCoreTest, RelayStampsTheSenderAndTellsOfAnOfflineTargetOnceASecond) {
    Peer& alice = SignIn("alice", 1, 1);
    Peer& bob = SignIn("bob", 2, 2);
    // A relay names its target and not its sender. The core fills in the sender from the
    // connection, so a peer cannot speak under another's id.
    Send(alice, wire::Relay{.target = bob.user, .channel = 5, .mode = wire::SendMode::reliable, .payload = {1, 2, 3}});
    ASSERT_EQ(bob.got<wire::RelayIn>().size(), 1u);
    EXPECT_EQ(
        bob.got<wire::RelayIn>()[0],
        (wire::RelayIn{.sender = alice.user, .channel = 5, .mode = wire::SendMode::reliable, .payload = {1, 2, 3}}));

    const OnlineId offline = make_user_id(99);
    // Sending to oneself is treated like sending to someone who is offline.
    for (OnlineId target : {offline, alice.user}) {
        alice.inbox.clear();
        // 70 frames of 16 ms are 1120 ms. The first failure is told at once and the second when a
        // second has passed, which makes two. The count is kept for each target: the second one
        // starts at 1120 ms, soon after the last notice about the first, and still gets two.
        for (int frame = 0; frame < 70; ++frame) {  // about 1.1 s
            Send(alice,
                 wire::Relay{.target = target, .channel = 0, .mode = wire::SendMode::unreliable, .payload = {9}});
            Advance(kFrameMs);
        }
        const auto failed = alice.got<wire::RelayFailed>();
        ASSERT_EQ(failed.size(), 2u);
        EXPECT_EQ(failed[0].target, target);
        EXPECT_EQ(failed[0].error, wire::SessionError::target_offline);
        EXPECT_TRUE(alice.got<wire::RelayIn>().empty()) << "nothing comes back to the sender";
    }
}

// ---- Tickets ------------------------------------------------------------------------------------

TEST_F(ServiceCoreTest, AuthCheckAnswers) {
    using enum wire::AuthResponse;
    struct Case {
        const char* what;
        // A function and not plain data, because several cases have to cancel, sign out or check
        // once before the check that counts.
        std::function<wire::AuthResponse(Peer& subject, Peer& verifier, Peer& third)> run;
        wire::AuthResponse expected;
    };
    // Each case checks a ticket of `subject` from `verifier` and gives the answer of its last check.
    auto check = [this](Peer& verifier, std::span<const uint8_t> ticket, OnlineId claimed) {
        // Emptying the inbox first makes the single result and its request id certainly those of
        // this check, and not a notice about an earlier ticket.
        verifier.inbox.clear();
        Send(verifier, wire::AuthCheck{.claimed = claimed, .ticket = {ticket.begin(), ticket.end()}}, 9);
        const auto results = verifier.got<wire::AuthResult>();
        EXPECT_EQ(results.size(), 1u);
        EXPECT_EQ(verifier.inbox.at(0).request_id, 9u);
        return results.empty() ? ok : results[0].response;
    };
    const Case cases[] = {
        {"valid", [&](Peer& s, Peer& v, Peer&) { return check(v, Ticket(s), s.user); }, ok},
        {"presented as someone else", [&](Peer& s, Peer& v, Peer& t) { return check(v, Ticket(s), t.user); }, invalid},
        {"one byte flipped",
         [&](Peer& s, Peer& v, Peer&) {
             // One changed bit is enough to make the signature fail, although the right subject is
             // claimed.
             TicketBytes ticket = Ticket(s);
             ticket[40] ^= 1;
             return check(v, ticket, s.user);
         },
         invalid},
        {"cancelled",
         [&](Peer& s, Peer& v, Peer&) {
             // The cancel reaches the core before any verifier has asked, so the core has to
             // remember it for tickets it has not yet seen.
             const TicketBytes ticket = Ticket(s);
             Send(s, wire::TicketCancel{.ticket = read_ticket(ticket)->id});
             return check(v, ticket, s.user);
         },
         cancelled},
        {"cancelled by someone else than its subject",
         [&](Peer& s, Peer& v, Peer&) {
             // The cancel comes from the verifier, who holds the ticket but is not its subject, so
             // it must change nothing.
             const TicketBytes ticket = Ticket(s);
             Send(v, wire::TicketCancel{.ticket = read_ticket(ticket)->id});
             return check(v, ticket, s.user);
         },
         ok},
        {"subject signed out",
         [&](Peer& s, Peer& v, Peer&) {
             const TicketBytes ticket = Ticket(s);
             // The core is told directly that the connection is gone, and the output this causes
             // is delivered by the pump within the check.
             core_.disconnected(s.id);
             return check(v, ticket, s.user);
         },
         subject_offline},
        {"passed on to a second verifier",
         [&](Peer& s, Peer& v, Peer& t) {
             // The first verifier to ask takes the ticket for itself. It may ask again, but a
             // third peer that shows the same bytes gets invalid, so a ticket passed on is of no
             // use.
             const TicketBytes ticket = Ticket(s);
             EXPECT_EQ(check(v, ticket, s.user), ok);
             EXPECT_EQ(check(v, ticket, s.user), ok) << "the same verifier again";
             return check(t, ticket, s.user);
         },
         invalid},
        {"11 minutes old", [&](Peer& s, Peer& v, Peer&) { return check(v, Ticket(s, 11 * 60), s.user); }, invalid},
        {"verifier is the subject", [&](Peer& s, Peer&, Peer&) { return check(s, Ticket(s), s.user); }, invalid},
    };
    // Three new accounts for each case, since some cases sign the subject out or leave a ticket
    // with a verifier.
    uint32_t serial = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer& subject = SignIn("s" + std::to_string(serial), serial, 1);
        Peer& verifier = SignIn("v" + std::to_string(serial), serial + 1, 2);
        Peer& third = SignIn("t" + std::to_string(serial), serial + 2, 3);
        serial += 3;
        EXPECT_EQ(c.run(subject, verifier, third), c.expected);
    }
}

TEST_F(ServiceCoreTest, VerifiersHearOfACancelAfterTheCheckAndOfTheSubjectSigningOut) {
    Peer& subject = SignIn("alice", 1, 1);
    Peer& verifier = SignIn("bob", 2, 2);
    // Two tickets made in the same second still have different ids, drawn from the random source,
    // so one can be cancelled without the other.
    const TicketBytes first = Ticket(subject);
    const TicketBytes second = Ticket(subject);
    // Only after a check does the core know whom to tell about a ticket, so both are checked
    // before anything happens to them.
    for (const TicketBytes& ticket : {first, second})
        Send(verifier, wire::AuthCheck{.claimed = subject.user, .ticket = {ticket.begin(), ticket.end()}}, 1);
    verifier.inbox.clear();

    Send(subject, wire::TicketCancel{.ticket = read_ticket(first)->id});
    ASSERT_EQ(verifier.inbox.size(), 1u);
    // Id 0 marks a notice the core sends by itself, as opposed to the answer to a check.
    EXPECT_EQ(verifier.inbox[0].request_id, 0u);
    EXPECT_EQ(std::get<wire::AuthResult>(verifier.inbox[0].body),
              (wire::AuthResult{.user = subject.user, .response = wire::AuthResponse::cancelled}));

    verifier.inbox.clear();
    // disconnected() bypasses Send, so its output has to be pumped by hand. The cancelled ticket
    // is no longer held and brings no second notice.
    core_.disconnected(subject.id);
    Pump();
    ASSERT_EQ(verifier.got<wire::AuthResult>().size(), 1u) << "once, for the ticket still held";
    EXPECT_EQ(verifier.got<wire::AuthResult>()[0].response, wire::AuthResponse::subject_offline);
}

// ---- Lobbies ------------------------------------------------------------------------------------

class LobbyTest : public ServiceCoreTest {
protected:
    // Makes a lobby with the owner as its first member and returns its id, or 0 when no answer
    // came. It empties the owner's inbox before and after, so messages a test still wants to see
    // must be read before the call.
    OnlineId Create(Peer& owner, wire::Visibility visibility = wire::Visibility::public_lobby, uint8_t max = 2) {
        owner.inbox.clear();
        Send(owner, wire::LobbyCreate{.visibility = visibility, .max_members = max}, 1);
        const auto created = owner.got<wire::LobbyCreated>();
        EXPECT_EQ(created.size(), 1u);
        owner.inbox.clear();
        return created.empty() ? 0 : created[0].lobby;
    }
    wire::EnterResponse Join(Peer& peer, OnlineId lobby) {
        // The inbox is emptied before the request but not after it, so a test can still look at
        // the LOBBY_STATE that came with the answer.
        peer.inbox.clear();
        Send(peer, wire::LobbyJoin{.lobby = lobby}, 2);
        const auto joined = peer.got<wire::LobbyJoined>();
        EXPECT_EQ(joined.size(), 1u);
        return joined.empty() ? wire::EnterResponse::failed : joined[0].response;
    }
    void Set(Peer& peer, OnlineId lobby, std::string key, std::string value,
             wire::DataScope scope = wire::DataScope::lobby) {
        // A change has no request id. Whether it was taken shows in the LobbyData that comes back.
        Send(peer, wire::LobbySet{.lobby = lobby, .scope = scope, .key = std::move(key), .value = std::move(value)});
    }
    std::vector<OnlineId> Find(Peer& peer, std::vector<wire::LobbyFilter> filters,
                               wire::Distance distance = wire::Distance::worldwide, uint8_t max = 50) {
        peer.inbox.clear();
        // The answer is one LobbyFound for each hit and then a LobbyFindDone, whose count has to
        // agree with the number that arrived.
        Send(peer, wire::LobbyFind{.distance = distance, .max_results = max, .filters = std::move(filters)}, 3);
        std::vector<OnlineId> found;
        for (const auto& lobby : peer.got<wire::LobbyFound>()) found.push_back(lobby.lobby);
        const auto done = peer.got<wire::LobbyFindDone>();
        EXPECT_EQ(done.size(), 1u);
        if (!done.empty()) {
            EXPECT_EQ(done[0].count, found.size());
        }
        return found;
    }
};

TEST_F(LobbyTest, LobbyDataIsTheOwnersAndMemberDataTheSendersOwn) {
    Peer& host = SignIn("host", 1, 1);
    Peer& guest = SignIn("guest", 2, 2);
    const OnlineId lobby = Create(host);
    ASSERT_TRUE(is_lobby_id(lobby));
    ASSERT_EQ(Join(guest, lobby), wire::EnterResponse::success);
    const auto state = guest.got<wire::LobbyState>();
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(state[0].owner, host.user);
    // The state sent to a joiner already lists the joiner, so host and guest make two.
    EXPECT_EQ(state[0].members.size(), 2u);
    host.inbox.clear();
    guest.inbox.clear();

    Set(host, lobby, "mode", "versus");
    // A subject equal to the lobby's id means the data of the lobby itself; for member data the
    // subject is the member's user id.
    const wire::LobbyData expected{.lobby = lobby, .subject = lobby, .data = {{"mode", "versus"}}};
    EXPECT_EQ(host.got<wire::LobbyData>(), std::vector{expected}) << "the writer gets its echo";
    EXPECT_EQ(guest.got<wire::LobbyData>(), std::vector{expected});

    host.inbox.clear();
    guest.inbox.clear();
    // The guest is no owner. It is sent the unchanged map, which puts right a client that had
    // already assumed its change.
    Set(guest, lobby, "mode", "forged");
    EXPECT_TRUE(host.inbox.empty()) << "a refused change goes to its writer only";
    EXPECT_EQ(guest.got<wire::LobbyData>(), std::vector{expected}) << "the map as it stands";

    guest.inbox.clear();
    // The message has no field for another member, so a peer can reach no member data but its own.
    Set(guest, lobby, "ready", "1", wire::DataScope::own_member);
    const wire::LobbyData member{.lobby = lobby, .subject = guest.user, .data = {{"ready", "1"}}};
    EXPECT_EQ(host.got<wire::LobbyData>(), std::vector{member});
    EXPECT_EQ(guest.got<wire::LobbyData>(), std::vector{member});

    host.inbox.clear();
    Set(host, lobby, "mode", "");
    EXPECT_TRUE(host.got<wire::LobbyData>().at(0).data.empty()) << "an empty value removes the key";
}

TEST_F(LobbyTest, DataLimits) {
    Peer& host = SignIn("host", 1, 1);
    const OnlineId lobby = Create(host);
    // 32 lobby keys fit, a 33rd does not; an existing key can still change.
    for (int i = 0; i < 32; ++i) Set(host, lobby, "k" + std::to_string(i), "v");
    host.inbox.clear();
    Set(host, lobby, "k32", "v");
    // The refused key is answered as well, with the map still at 32.
    EXPECT_EQ(host.got<wire::LobbyData>().at(0).data.size(), 32u);
    // Bytes: 32 keys of 2..3 bytes with 1-byte values hold 118; values may grow to 2048 in all.
    host.inbox.clear();
    // The old value is replaced and not added to: 118 - 1 + 255 = 372 bytes, well below 2048. This
    // shows that a full set of keys does not block a longer value.
    Set(host, lobby, "k0", std::string(255, 'x'));
    EXPECT_EQ(host.got<wire::LobbyData>().at(0).data.at(0).value.size(), 255u);

    for (int i = 0; i < 8; ++i) Set(host, lobby, "m" + std::to_string(i), "v", wire::DataScope::own_member);
    host.inbox.clear();
    // The ninth key of a member is refused, as eight is the limit there.
    Set(host, lobby, "m8", "v", wire::DataScope::own_member);
    EXPECT_EQ(host.got<wire::LobbyData>().at(0).data.size(), 8u);
    host.inbox.clear();
    // Eight keys of 2 bytes with 1-byte values are 24 bytes. The first long value brings them to
    // 24 - 1 + 255 = 278 and fits; the second would make 278 + 254 = 532, over 512.
    Set(host, lobby, "m0", std::string(255, 'a'), wire::DataScope::own_member);
    Set(host, lobby, "m1", std::string(255, 'b'), wire::DataScope::own_member);  // over 512 bytes
    const auto data = host.got<wire::LobbyData>();
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[1].data, data[0].data) << "the second change is refused";
}

TEST_F(LobbyTest, OwnershipPassesInJoinOrderAndDisconnectsAreReportedSo) {
    Peer& host = SignIn("host", 1, 1);
    Peer& second = SignIn("second", 2, 2);
    Peer& third = SignIn("third", 3, 3);
    const OnlineId lobby = Create(host, wire::Visibility::public_lobby, 4);
    Join(second, lobby);
    Join(third, lobby);
    // A member hears of those who enter after it and gets no such message for its own entry.
    EXPECT_EQ(second.got<wire::LobbyMember>().size(), 1u) << "the entry of the third";
    second.inbox.clear();
    third.inbox.clear();

    Send(host, wire::LobbyLeave{.lobby = lobby});
    // The message already names the new owner, so members need no second one to learn who took
    // over. The second peer joined before the third and is next in line.
    const wire::LobbyMember left{.lobby = lobby,
                                 .changed = host.user,
                                 .actor = host.user,
                                 .change = wire::MemberChange::left,
                                 .name = "host",
                                 .owner = second.user};
    EXPECT_EQ(second.got<wire::LobbyMember>(), std::vector{left});
    EXPECT_EQ(third.got<wire::LobbyMember>(), std::vector{left});

    third.inbox.clear();
    // A lost connection takes the member out of the lobby just as leaving does, but is reported as
    // disconnected, and ownership moves on in the same way.
    core_.disconnected(second.id);
    Pump();
    const auto gone = third.got<wire::LobbyMember>();
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].change, wire::MemberChange::disconnected);
    EXPECT_EQ(gone[0].owner, third.user);

    // The last member leaves. Joining by the old id then shows that a lobby does not outlive its
    // members.
    Send(third, wire::LobbyLeave{.lobby = lobby});
    EXPECT_EQ(Join(host, lobby), wire::EnterResponse::no_such_lobby) << "the empty lobby is gone";
}

TEST_F(LobbyTest, JoinResponses) {
    Peer& host = SignIn("host", 1, 1);
    Peer& guest = SignIn("guest", 2, 2);
    Peer& late = SignIn("late", 3, 3);
    const OnlineId lobby = Create(host);
    struct Case {
        const char* what;
        // A reference to one of the peers above, because the cases build on each other and share
        // them.
        Peer& peer;
        OnlineId lobby;
        wire::EnterResponse expected;
        bool state;  // whether LOBBY_STATE came first
    };
    // The order matters. The lobby holds two, so the guest's entry in the second case is what
    // makes it full for the last one. Joining again succeeds but sends no state, as the member
    // already has it.
    const Case cases[] = {
        {"unknown lobby", guest, make_id(kLobbyKind, kLobbyInstance, 12345), wire::EnterResponse::no_such_lobby, false},
        {"room left", guest, lobby, wire::EnterResponse::success, true},
        {"already a member", guest, lobby, wire::EnterResponse::success, false},
        {"full", late, lobby, wire::EnterResponse::full, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Join(c.peer, c.lobby), c.expected);
        EXPECT_EQ(c.peer.got<wire::LobbyState>().size(), c.state ? 1u : 0u);
        if (c.state) {
            // The state must be the first message, so that a client knows the lobby by the time it
            // reads that it has joined.
            EXPECT_TRUE(std::holds_alternative<wire::LobbyState>(c.peer.inbox[0].body));
        }
    }

    // A user is in at most four lobbies.
    for (int i = 0; i < ServiceCore::kLobbiesPerUserMax; ++i) Create(late);
    // Sent by hand because Create returns the id alone and this test needs the result.
    Send(late, wire::LobbyCreate{.visibility = wire::Visibility::public_lobby, .max_members = 2}, 1);
    EXPECT_EQ(late.got<wire::LobbyCreated>().at(0).result, wire::Result::failed);
    const OnlineId open = Create(guest, wire::Visibility::public_lobby, 4);
    // The limit counts for joining too. This lobby has room, with one member of four, so the
    // refusal is about the user and not the lobby.
    EXPECT_EQ(Join(late, open), wire::EnterResponse::failed);
}

TEST_F(LobbyTest, FindFilters) {
    Peer& host = SignIn("host", 1, 1);
    Peer& searcher = SignIn("searcher", 2, 2);
    const OnlineId lobby = Create(host);
    Set(host, lobby, "level", "7");
    // Begins with a digit but is no whole number, to show that the filter does not read it as 7.
    Set(host, lobby, "bad", "7x");
    Set(host, lobby, "mode", "versus");
    using enum wire::Compare;
    auto number = [](std::string key, wire::Compare compare, int32_t value) {
        return wire::LobbyFilter{
            .kind = wire::FilterKind::number, .key = key, .compare = compare, .number = value, .text = {}};
    };
    auto text = [](std::string key, wire::Compare compare, std::string value) {
        return wire::LobbyFilter{.kind = wire::FilterKind::text, .key = key, .compare = compare, .text = value};
    };
    struct Case {
        wire::LobbyFilter filter;
        bool listed;
    };
    // Each comparison is tried on both sides of its bound against the stored 7. The two kinds
    // treat a missing key differently: a number filter fails even for not_equal, as there is no
    // number to compare, while a text filter with not_equal passes. A value that is no number
    // fails like a missing one. Text is compared with regard to case.
    const Case cases[] = {
        {number("level", less_equal, 7), true},     {number("level", less_equal, 6), false},
        {number("level", less, 8), true},           {number("level", less, 7), false},
        {number("level", equal, 7), true},          {number("level", equal, -7), false},
        {number("level", greater, 6), true},        {number("level", greater, 7), false},
        {number("level", greater_equal, 7), true},  {number("level", greater_equal, 8), false},
        {number("level", not_equal, 6), true},      {number("level", not_equal, 7), false},
        {number("missing", not_equal, 0), false},   {number("bad", equal, 7), false},
        {number("mode", not_equal, 0), false},      {text("mode", equal, "versus"), true},
        {text("mode", not_equal, "versus"), false}, {text("mode", equal, "Versus"), false},
        {text("missing", not_equal, "x"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.key + " " + std::to_string(static_cast<int>(c.filter.compare)));
        EXPECT_EQ(Find(searcher, {c.filter}).size(), c.listed ? 1u : 0u);
    }
    // Several filters must all pass.
    EXPECT_EQ(Find(searcher, {number("level", equal, 7), text("mode", equal, "versus")}).size(), 1u);
    EXPECT_EQ(Find(searcher, {number("level", equal, 7), text("mode", equal, "coop")}).size(), 0u);
}

TEST_F(LobbyTest, FindListsOnlyOpenPublicLobbiesOfOthersInRegionAndCreationOrder) {
    // The last argument is the region: 9 for this host, 3 for the other host and the searcher, and
    // 0 for the guest.
    Peer& far_host = SignIn("farhost", 1, 1, 9);
    Peer& host = SignIn("host", 2, 2, 3);
    Peer& guest = SignIn("guest", 3, 3);
    Peer& searcher = SignIn("searcher", 4, 4, 3);
    // Created first and expected last, so the list shows that region goes before the order of
    // creation.
    const OnlineId far_lobby = Create(far_host);
    const OnlineId first = Create(host);
    // Its id is not kept; the comparison of the whole list below would fail if it appeared.
    Create(host, wire::Visibility::private_lobby);
    // With room for one, the owner alone makes the lobby full.
    const OnlineId full = Create(guest, wire::Visibility::public_lobby, 1);
    const OnlineId own = Create(searcher);
    const OnlineId second = Create(host);

    EXPECT_EQ(Find(searcher, {}), (std::vector{first, second, far_lobby})) << "same region first";
    EXPECT_EQ(Find(searcher, {}, wire::Distance::close), (std::vector{first, second}));
    // The maximum cuts the list after it is sorted, so the far lobby is the one left out.
    EXPECT_EQ(Find(searcher, {}, wire::Distance::worldwide, 2), (std::vector{first, second}));
    for (OnlineId hidden : {full, own}) {
        const auto listed = Find(searcher, {});
        EXPECT_EQ(std::count(listed.begin(), listed.end(), hidden), 0);
    }

    // PEEK answers for any lobby, private or full, and with nothing for an unknown one.
    searcher.inbox.clear();
    Send(searcher, wire::LobbyPeek{.lobby = full}, 8);
    ASSERT_EQ(searcher.got<wire::LobbyFound>().size(), 1u);
    EXPECT_EQ(searcher.got<wire::LobbyFound>()[0].owner_name, "guest");
    searcher.inbox.clear();
    Send(searcher, wire::LobbyPeek{.lobby = make_id(kLobbyKind, kLobbyInstance, 4242)}, 9);
    EXPECT_TRUE(searcher.got<wire::LobbyFound>().empty());
    // An unknown lobby still gets its closing message with a count of 0, so the request does not
    // stay open.
    EXPECT_EQ(searcher.got<wire::LobbyFindDone>().at(0).count, 0);
}

TEST_F(LobbyTest, InvitationsComeFromMembersToSignedInUsers) {
    Peer& host = SignIn("host", 1, 1);
    Peer& friend_ = SignIn("friend", 2, 2);
    Peer& stranger = SignIn("stranger", 3, 3);
    const OnlineId lobby = Create(host);
    // The stranger is signed in but no member of the lobby, so its invitation goes nowhere.
    Send(stranger, wire::LobbyInvite{.lobby = lobby, .invitee = friend_.user});
    // No account with this id has signed in, so there is nobody to deliver to.
    Send(host, wire::LobbyInvite{.lobby = lobby, .invitee = make_user_id(77)});
    EXPECT_TRUE(friend_.inbox.empty());
    Send(host, wire::LobbyInvite{.lobby = lobby, .invitee = friend_.user});
    // The core adds the inviter's id and name, which the invitation as sent does not contain.
    EXPECT_EQ(friend_.got<wire::LobbyInvited>(),
              (std::vector{wire::LobbyInvited{.lobby = lobby, .inviter = host.user, .inviter_name = "host"}}));
}

// ---- Friends ------------------------------------------------------------------------------------

TEST_F(ServiceCoreTest, FriendsResolveToBoundIdsOrZero) {
    Peer& alice = SignIn("alice", 1, 1);
    // Signing in is what binds the name bob to an id, and without it the name would resolve to 0
    // like nobody's.
    SignIn("bob", 2, 2);
    // A name that could not be an account name gets 0 like an unknown one and does not spoil the
    // rest of the request. The answer keeps the order in which the names were asked.
    Send(alice, wire::FriendsResolve{.names = {"bob", "nobody", "bad name"}}, 4);
    EXPECT_EQ(alice.got<wire::Friends>(),
              (std::vector{wire::Friends{.friends = {{"bob", make_user_id(2)}, {"nobody", 0}, {"bad name", 0}}}}));
}

}  // namespace
}  // namespace shim::online::core_test
